// DOS's disk buffers in emulated memory, laid out for the configured DOS
// version, and the sector cache the FAT driver reads and writes through. The
// memory is the cache's only record of what a buffer holds: a buffer whose
// drive byte is FFh is empty, whatever it held before.
//
// Buffer header, DOS 3.x (data at +10h):
//   +00h far pointer to the next header (offset FFFFh: the last one)
//   +04h drive (0 = A:, FFh empty)   +05h flags (below)
//   +06h sector (16-bit)   +08h FAT copies   +09h sectors between copies
//   +0Ah far pointer to the drive's DPB (0)   +0Eh unused
// Buffer header, DOS 4 and later (data at +14h; each list in one segment):
//   +00h next header offset   +02h previous header offset
//   +04h drive   +05h flags   +06h sector (32-bit)   +0Ah FAT copies
//   +0Bh sectors between copies (16-bit)   +0Dh far pointer to the DPB (0)
// Flags: 02h FAT sector, 04h directory sector, 08h data sector, 40h dirty.
//
// List of Lists + 13h (3.0) or + 12h (3.1 and later) holds a far pointer to:
//   3.x: the first header of the chain.
//   4.00 / 4.01: the buffer-information record: +00h far pointer to the array
//     of hash-chain heads, +04h their number, +06h far pointer to the
//     look-ahead buffer (0), +0Ah its sector count (0); 4.00: +0Ch 0, +0Dh EMS
//     handle, +0Fh EMS physical page; 4.01: +0Ch 1, +18h EMS handle, +1Ah EMS
//     physical page (handle 0: buffers in conventional memory). A chain head
//     is 8 bytes: +0 EMS logical page (FFFFh without EMS), +2 far pointer to
//     the chain's least recently used header, +6 dirty buffers, +7 0. Sector
//     n lives in chain n mod the number of chains; each chain is circular.
//   5.0 and later: +00h far pointer to the least recently used header of the
//     one circular list, +04h dirty buffers, +06h look-ahead (0), +0Ah 0,
//     +0Ch 1 when the buffers are in the high memory area.
#pragma once
#include <cstdint>

#include "pc/farptr.h"
#include "pc/machine.h"

namespace pc::dos_buffers {

enum : uint8_t { flag_fat = 0x02, flag_dir = 0x04, flag_data = 0x08, flag_dirty = 0x40 };

// Sector I/O of a drive for the cache; results are DOS error codes (0, 19 ... 31).
using sector_reader = uint16_t (*)(uint8_t drive, uint32_t sector, uint8_t* buf512);
using sector_writer = uint16_t (*)(uint8_t drive, uint32_t sector, const uint8_t* buf512);
void set_io(sector_reader reader, sector_writer writer);

// Machine start: lays out the buffers for cfg.dos (in EMS when
// cfg.buffers_in_ems under DOS 4, in the HMA when cfg.dos_high under DOS 5 and
// later) and writes their pointer into the List of Lists.
void boot(const machine_config& cfg, far_ptr list_of_lists);
int buffer_count();

// FAT copies of a drive, kept in its FAT buffers so that writing one back
// writes every copy.
void set_fat_copies(uint8_t drive, uint8_t copies, uint16_t sectors_per_fat);

// Reads `n` bytes at `offset` of a sector through the buffers (`kind` one of
// the flag_ kinds). Returns a DOS error code.
uint16_t read(uint8_t drive, uint32_t sector, uint8_t kind, uint16_t offset, void* dst, uint16_t n);
// Writes into the buffered sector and marks it dirty; `whole` when the caller
// replaces all 512 bytes, so the sector need not be read first.
uint16_t write(uint8_t drive, uint32_t sector, uint8_t kind, uint16_t offset, const void* src, uint16_t n,
               bool whole = false);
// The same for only the bits set in `mask` (n bytes) of each byte, the others
// kept as the buffer holds them: a read and a write in one lookup.
uint16_t write_bits(uint8_t drive, uint32_t sector, uint8_t kind, uint16_t offset, const void* src, const void* mask,
                    uint16_t n);
// For transfers of `count` whole sectors from `first` that bypass the buffers:
// after a direct read, the buffered copies (the newer ones) of any of them
// over their place in `dst`; after a direct write, the buffered copies
// replaced by the sectors written and no longer dirty.
void cached(uint8_t drive, uint32_t first, uint32_t count, uint8_t* dst);
void replace_cached(uint8_t drive, uint32_t first, uint32_t count, const uint8_t* src);
// Writes every dirty buffer of the drive; the first error stops it.
uint16_t flush(uint8_t drive);
// Empties every buffer of the drive without writing it.
void drop(uint8_t drive);

}  // namespace pc::dos_buffers
