// CRC-32 check value of the compressed-file format. Polynomial EDB88320h,
// data bits shifted into the top of the accumulator, no final inversion, and
// each call feeds only the first half of the buffer it is given. Written sets
// carry values made this way, so the definition is kept bit for bit.
#pragma once

#include <cstdint>

extern uint16_t crc_reg_hi;  // accumulator bits 16 to 31
extern uint16_t crc_reg_lo;  // accumulator bits 0 to 15

// Starts a check value: accumulator FFFFFFFFh.
void crc32_init();

// Feeds the first (count + 1) / 2 bytes of buff into the accumulator.
void crc32_calc(const uint8_t* buff, unsigned count);

// The accumulator as one word (crc_reg_hi:crc_reg_lo).
uint32_t crc32_value();

// Check value of a whole file held in memory: crc32_init, then crc32_calc on
// consecutive 8192-byte blocks from its start, the last block shorter.
uint32_t crc32_file(const uint8_t* data, uint64_t size);

// One-bit definition of the step (bits of each byte least significant first);
// slow, kept as the reference that the table-driven form is proven against.
uint32_t crc32_bitwise(uint32_t acc, const uint8_t* data, uint64_t n);
