#include "disk/geometry.h"

#include "pc/floppy.h"

const disk_layout layouts[4] = {
    {0xFD, 2, 112, 2},  // 360K
    {0xF9, 2, 112, 3},  // 720K
    {0xF9, 1, 224, 7},  // 1.2M
    {0xF0, 1, 224, 9},  // 1.44M
};

uint16_t cylinders(int16_t dsize) { return pc::floppy::standard_formats[dsize].cylinders; }
uint16_t max_cylinder(int16_t dsize) { return uint16_t(cylinders(dsize) - 1); }
uint16_t track_sectors(int16_t dsize) { return pc::floppy::standard_formats[dsize].sectors; }
uint16_t total_sectors(int16_t dsize) { return uint16_t(cylinders(dsize) * 2 * track_sectors(dsize)); }
uint16_t root_sect(int16_t dsize) { return uint16_t(2 * layouts[dsize].fat_sectors + 1); }
uint16_t root_sectors(int16_t dsize) { return uint16_t(layouts[dsize].root_entries * dir_entry_bytes / sector_bytes); }
uint16_t data_start_sect(int16_t dsize) { return uint16_t(root_sect(dsize) + root_sectors(dsize)); }
uint16_t max_clust(int16_t dsize) {
  return uint16_t((total_sectors(dsize) - data_start_sect(dsize)) / layouts[dsize].cluster_sectors + 1);
}
