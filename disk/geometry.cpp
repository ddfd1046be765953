/*
 * Derives floppy sector positions and counts from the format table; at 1.44M the root starts at 2
 * * 9 + 1 = 19.
 */
#include "disk/geometry.h"

uint16_t cylinders(int16_t dsize) { return geometry(dsize).cylinders; }
uint16_t max_cylinder(int16_t dsize) { return uint16_t(cylinders(dsize) - 1); }
uint16_t track_sectors(int16_t dsize) { return geometry(dsize).sectors; }
uint16_t total_sectors(int16_t dsize) { return uint16_t(geometry(dsize).total_sectors()); }
uint16_t root_sect(int16_t dsize) { return uint16_t(2 * geometry(dsize).sectors_per_fat + 1); }
uint16_t root_sectors(int16_t dsize) { return uint16_t(geometry(dsize).root_entries * dir_entry_bytes / sector_bytes); }
uint16_t data_start_sect(int16_t dsize) { return uint16_t(root_sect(dsize) + root_sectors(dsize)); }
// Numbering starts at 2, so the highest is the count plus 1: at 360K, (720 - 12) / 2 + 1 = 355.
uint16_t max_clust(int16_t dsize) {
  return uint16_t((total_sectors(dsize) - data_start_sect(dsize)) / geometry(dsize).sectors_per_cluster + 1);
}
