// compr_head: the 24-byte header at the start of every piece of a compressed
// file, read and written byte by byte at its offsets.
#pragma once

#include <cstdint>

constexpr unsigned compr_head_size = 24;
constexpr unsigned compr_sig_size = 7;
constexpr unsigned compr_name_size = 13;
constexpr unsigned ch_signature = 0;  // 7 bytes: 02h 03h 05h 07h 0Bh 0Dh 00h
constexpr unsigned ch_filename = 7;   // 13 bytes: NAME.EXT, NUL-terminated
constexpr unsigned ch_crc_low = 20;   // 16-bit little-endian: CRC bits 0 to 15
constexpr unsigned ch_crc_high = 22;  // 16-bit little-endian: CRC bits 16 to 31

extern const uint8_t compr_signature[compr_sig_size];

struct compr_head {
  uint8_t signature[compr_sig_size];
  char filename[compr_name_size];
  uint16_t crc_low;
  uint16_t crc_high;
};

// Fills h from the 24 bytes at p.
void compr_head_load(const uint8_t* p, compr_head& h);
// Writes h as 24 bytes at p.
void compr_head_store(const compr_head& h, uint8_t* p);
// A header of a new file: the signature, name (cut to 12 characters and
// NUL-terminated, the rest of the field zero) and the CRC's start value.
compr_head compr_head_make(const char* name);
// True when the first six bytes at p are the signature (how a stored file is
// recognised as compressed; the seventh byte is not tested).
bool compr_head_is_signed(const uint8_t* p);
