// The on-disk layout of the four floppy sizes this program writes, indexed by
// the disk-size index (0 = 360K, 1 = 720K, 2 = 1.2M, 3 = 1.44M). Cylinders and
// sectors per track come from the emulated PC's table of standard formats;
// this table adds what the FAT-12 layout needs. Every size has 512-byte
// sectors, two heads, one reserved sector and two FAT copies.
#pragma once
#include <cstdint>

struct disk_layout {
  uint8_t media;            // media descriptor
  uint8_t cluster_sectors;  // sectors per cluster
  uint16_t root_entries;
  uint16_t fat_sectors;     // sectors per FAT copy
};
extern const disk_layout layouts[4];

constexpr uint16_t sector_bytes = 512;
constexpr uint16_t dir_entry_bytes = 32;

uint16_t cylinders(int16_t dsize);        // 40 or 80
uint16_t max_cylinder(int16_t dsize);     // 39 or 79
uint16_t track_sectors(int16_t dsize);    // 9, 9, 15, 18
uint16_t total_sectors(int16_t dsize);    // 720, 1440, 2400, 2880
uint16_t root_sect(int16_t dsize);        // first root directory sector: 2 x FAT + 1
uint16_t root_sectors(int16_t dsize);     // root entries x 32 / 512
uint16_t data_start_sect(int16_t dsize);  // 12, 14, 29, 33
uint16_t max_clust(int16_t dsize);        // 355, 714, 2372, 2848
