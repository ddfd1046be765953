// The layout of the four floppy sizes this program writes, indexed by the
// disk-size index (0 = 360K, 1 = 720K, 2 = 1.2M, 3 = 1.44M), from the one
// table of standard formats (pc/floppy_geometry.h). Every size has 512-byte
// sectors, two heads, one reserved sector and two FAT copies.
#pragma once
#include <cstdint>

#include "pc/floppy_geometry.h"

constexpr uint16_t sector_bytes = 512;
constexpr uint16_t dir_entry_bytes = 32;

inline const pc::floppy::format_geometry& geometry(int16_t dsize) { return pc::floppy::standard_formats[dsize]; }

uint16_t cylinders(int16_t dsize);        // 40 or 80
uint16_t max_cylinder(int16_t dsize);     // 39 or 79
uint16_t track_sectors(int16_t dsize);    // 9, 9, 15, 18
uint16_t total_sectors(int16_t dsize);    // 720, 1440, 2400, 2880
uint16_t root_sect(int16_t dsize);        // first root directory sector: 2 x FAT + 1
uint16_t root_sectors(int16_t dsize);     // root entries x 32 / 512
uint16_t data_start_sect(int16_t dsize);  // 12, 14, 29, 33
uint16_t max_clust(int16_t dsize);        // 355, 714, 2372, 2848
