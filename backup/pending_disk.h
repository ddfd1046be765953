// TEMPORARY stand-in for drive discovery until disk/discovery.h arrives
// through main; deleted then. Only what the backup run's set-up and copy step
// read: the target drive's kind and cluster size, the floppy count and sizes.
#pragma once
#include <cstdint>

#include "pc/farptr.h"

struct DRIVE_DATA {
  int16_t drive_num;     // 0 = A:
  int16_t actual_drive;
  int16_t drive_type;    // 0 none, 1 floppy, 2 fixed, 4 network, 8 joined/substituted
  int16_t sector_bytes;
  uint16_t cluster_bytes; // 0 for floppies
  pc::far_ptr current_dir;
  int16_t root_offset;
};

extern DRIVE_DATA drive_data;
extern int16_t drives;
extern int16_t disk_sizes[2][4];

void get_drive_data(DRIVE_DATA* dd);
int16_t dos_ver();
int16_t lastfloppy();
void get_sizes();
