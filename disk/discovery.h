// Drive discovery: what each drive letter is (from DOS's List of Lists, its
// Current Directory Structure and the Drive Parameter Blocks), how many floppy
// drives the BIOS reports and which disk sizes each of them takes.
#pragma once
#include <cstdint>

#include "pc/farptr.h"

// One drive as the programs see it (16 bytes).
struct DRIVE_DATA {
  uint16_t drive_num;      // drive asked about, 0 = A: (set by the caller)
  uint16_t actual_drive;   // drive that holds the data, 0 = A:; differs for SUBST and JOIN
  uint16_t drive_type;     // drive_* below
  uint16_t sector_bytes;   // bytes per sector, from the drive's DPB
  uint16_t cluster_bytes;  // bytes per cluster; 0 for floppies and unusable drives
  pc::far_ptr current_dir; // current-directory text inside DOS's CDS entry (C:\DATA)
  uint16_t root_offset;    // position of the root backslash in that text
};
static_assert(sizeof(DRIVE_DATA) == 16);

// drive_type: 0 no usable drive, 1 floppy, 2 fixed disk; bits 4 and 8 survive
// only for network drives and entries that are not physical.
enum : uint16_t {
  drive_none = 0,
  drive_floppy = 1,    // also the CDS physical bit before classification
  drive_fixed = 2,
  drive_network = 4,
  drive_redirected = 8,  // joined, substituted, or its text names another drive
};

// Disk-size index of the geometry tables, disk_sizes and the size names.
enum : uint16_t { size_360k = 0, size_720k = 1, size_1200k = 2, size_1440k = 3 };
constexpr uint16_t size_count = 4;
constexpr uint16_t size_rows = 2;  // disk_sizes has rows for A: and B: only

extern DRIVE_DATA drive_data;                   // the drive the program works on
extern uint16_t drives;                         // floppy drives: lastfloppy() + 1
extern uint16_t disk_sizes[size_rows][size_count];  // [drive][size] 1 when the drive takes the size

// Start values: drive_data all zero, drives 0, no size flagged.
void reset_discovery();

// Fills *dd for dd->drive_num. A drive beyond DOS's last drive gets every
// other field 0 (current_dir null); a physical drive ends as 0, 1 or 2.
void get_drive_data(DRIVE_DATA* dd);
// DOS major version (function 30h).
uint16_t dos_ver();
// Floppy drives minus one, from bits 6-7 of the BIOS equipment word.
uint16_t lastfloppy();
// Fills disk_sizes from int 13h 08h for floppy drives 0 to drives - 1 that
// have a row (a third or fourth drive reported by the BIOS gets none).
void get_sizes();
