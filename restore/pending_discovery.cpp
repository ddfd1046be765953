// Stand-in for drive discovery and the statistics line until the floppy
// layer's and the screens' versions are in the tree: the drive type from the
// removable-media query and the BIOS floppy count, the DOS major version.
#include <cstdio>
#include <cstring>

#include "pc/bios.h"
#include "console/screen.h"
#include "pc/screen.h"
#include "restore/flopload.h"

DRIVE_DATA drive_data;

void get_drive_data(DRIVE_DATA* dd) {
  int16_t n = dd->drive_num;
  *dd = DRIVE_DATA{};
  dd->drive_num = n;
  uint8_t keep = pc::dos::current_disk();
  uint8_t letters = pc::dos::select_disk(keep);
  if (n < 0 || n >= letters) return;
  pc::dos::select_disk(static_cast<uint8_t>(n));
  bool exists = pc::dos::current_disk() == n;
  pc::dos::select_disk(keep);
  if (!exists) return;
  dd->actual_drive = n;
  dd->root_offset = 2;
  bool removable = false;
  if (pc::dos::ioctl_removable(static_cast<uint8_t>(n + 1), removable) != 0) return;
  if (!removable) {
    dd->drive_type = 2;
    return;
  }
  uint16_t eq = pc::bios::equipment();
  int floppies = (eq & 1) ? ((eq >> 6) & 3) + 1 : 0;
  dd->drive_type = n < floppies ? 1 : 0;
}

int16_t dos_ver() { return pc::dos::get_version().major; }

void printstats(int col, int row, const char* m, const attributes& a, int bytestopack) {
  char text[84];
  if (bytestopack < 0) bytestopack = 0;
  if (bytestopack > 80) bytestopack = 80;
  std::snprintf(text, sizeof text, " %-*.*s ", bytestopack, bytestopack, m);
  pc::screen::set_attribute(static_cast<uint8_t>(a.stats));
  disp_field(col, row, text, bytestopack + 2);
}
