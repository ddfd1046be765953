// TEMPORARY stand-in for drive discovery (see pending_disk.h).
#include "backup/pending_disk.h"

#include "pc/bios.h"
#include "pc/dos.h"

DRIVE_DATA drive_data;
int16_t drives;
int16_t disk_sizes[2][4];

void get_drive_data(DRIVE_DATA* dd) {
  // Saved first because the next statement clears the whole struct, the caller's drive number
  // included.
  int16_t n = dd->drive_num;
  *dd = {};
  dd->drive_num = dd->actual_drive = n;
  bool removable = false;
  // DOS counts drives from 1 in this call, hence n + 1. A failed call is taken to mean a network
  // drive.
  bool network = pc::dos::ioctl_removable(static_cast<uint8_t>(n + 1), removable) != 0;
  if (removable && !network) {
    dd->drive_type = n <= lastfloppy() ? 1 : 0;
    dd->sector_bytes = 512;
    return;
  }
  pc::dos::free_space_info f = pc::dos::get_free_space(static_cast<uint8_t>(n + 1));
  // DOS reports an invalid drive this way; drive_type stays 0 from the clearing above.
  if (f.sectors_per_cluster == 0xFFFF) return;
  dd->drive_type = network ? 4 : 2;
  dd->sector_bytes = static_cast<int16_t>(f.bytes_per_sector);
  dd->cluster_bytes = static_cast<uint16_t>(f.bytes_per_sector * f.sectors_per_cluster);
  dd->root_offset = 2;
}

int16_t dos_ver() { return pc::dos::get_version().major; }

// Bits 6 and 7 hold the floppy count less one, which is the last drive's zero-based number: 1
// means B:.
int16_t lastfloppy() { return static_cast<int16_t>((pc::bios::equipment() >> 6) & 3); }

void get_sizes() {
  for (auto& row : disk_sizes)
    for (auto& k : row) k = 0;
  for (int d = 0; d < drives && d < 2; d++) disk_sizes[d][3] = disk_sizes[d][1] = 1;
}
