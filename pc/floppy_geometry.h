// The standard floppy formats, one row each: the track layout the BIOS and the
// disk images use, and the BPB a formatter writes for it. Two heads, 512-byte
// sectors, one reserved sector and two FATs throughout.
#pragma once
#include <cstdint>

#include "pc/machine.h"

namespace pc::floppy {

struct format_geometry {
  uint16_t kilobytes;
  uint8_t cylinders;
  uint8_t sectors;              // per track
  bool high_density;
  uint8_t bios_type;            // int 13h 08h drive type of a drive made for it
  uint8_t media;                // media descriptor
  uint8_t sectors_per_cluster;
  uint16_t root_entries;
  uint8_t sectors_per_fat;
  constexpr uint32_t total_sectors() const { return uint32_t(cylinders) * 2 * sectors; }
};

// Index 0 = 360K, 1 = 720K, 2 = 1.2M, 3 = 1.44M (the order of drive_kind).
inline constexpr format_geometry standard_formats[4] = {
    {360, 40, 9, false, 1, 0xFD, 2, 112, 2},    // DS/DD 5.25"
    {720, 80, 9, false, 3, 0xF9, 2, 112, 3},    // DS/DD 3.5"
    {1200, 80, 15, true, 2, 0xF9, 1, 224, 7},   // DS/HD 5.25"
    {1440, 80, 18, true, 4, 0xF0, 1, 224, 9},   // DS/HD 3.5"
};
inline constexpr int format_count = 4;

// The format a floppy drive of `kind` is made for (its largest); -1 for a
// drive that is not a floppy.
constexpr int native_format(drive_kind kind) {
  return is_floppy_kind(kind) ? int(kind) - int(drive_kind::floppy_360) : -1;
}
// The standard format of an image of `bytes`, or -1.
constexpr int format_of_size(uint64_t bytes) {
  for (int i = 0; i < format_count; ++i)
    if (bytes == uint64_t(standard_formats[i].kilobytes) * 1024) return i;
  return -1;
}

}  // namespace pc::floppy
