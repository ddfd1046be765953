#include "disk/discovery.h"

#include <cstring>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/mem.h"

namespace {

namespace mem = pc::mem;

// List of Lists offsets: DOS 3.0, then 3.1 and later.
constexpr uint16_t lol_cds_30 = 0x17, lol_cds = 0x16;
constexpr uint16_t lol_last_30 = 0x1B, lol_last = 0x21;

// CDS entry: 81 bytes before DOS 4, 88 from DOS 4 on.
constexpr uint16_t cds3_size = 81, cds4_size = 88;
constexpr uint16_t cds_flags = 0x43;      // flags word
constexpr uint16_t cds_dpb = 0x45;        // far pointer to the drive's DPB
constexpr uint16_t cds_backslash = 0x4F;  // offset of the root backslash in the path
constexpr uint16_t cds_network = 0x8000, cds_physical = 0x4000, cds_joined = 0x2000, cds_subst = 0x1000;

// DPB offsets.
constexpr uint16_t dpb_sector_bytes = 2;    // 16-bit
constexpr uint16_t dpb_cluster_mask = 4;    // sectors per cluster - 1

}  // namespace

DRIVE_DATA drive_data;
uint16_t drives;
uint16_t disk_sizes[size_rows][size_count];

void reset_discovery() {
  drive_data = DRIVE_DATA{};
  drives = 0;
  std::memset(disk_sizes, 0, sizeof disk_sizes);
}

void get_drive_data(DRIVE_DATA* dd) {
  // 1-2: version, List of Lists, CDS array and the number of drive letters.
  pc::dos::version_info v = pc::dos::get_version();
  pc::far_ptr lol = pc::dos::list_of_lists();
  bool dos30 = v.major == 3 && v.minor == 0;
  pc::far_ptr cds = mem::peek_far(lol + (dos30 ? lol_cds_30 : lol_cds));
  uint8_t last = mem::peek8(lol + (dos30 ? lol_last_30 : lol_last));

  // 3: beyond the last drive letter, nothing.
  if (dd->drive_num >= last) {
    uint16_t asked = dd->drive_num;
    *dd = DRIVE_DATA{};
    dd->drive_num = asked;
    return;
  }

  // 4: the drive's CDS entry and its flags.
  pc::far_ptr entry = cds + uint16_t(dd->drive_num * (v.major >= 4 ? cds4_size : cds3_size));
  uint16_t flags = mem::peek16(entry + cds_flags);
  bool network = flags & cds_network;
  bool physical = flags & cds_physical;
  dd->drive_type = 0;
  if (physical) dd->drive_type |= drive_floppy;
  if (network) dd->drive_type |= drive_network;
  if (flags & (cds_joined | cds_subst)) dd->drive_type |= drive_redirected;

  // 5: the path text names the drive that holds the data.
  dd->current_dir = entry;
  uint8_t first = mem::peek8(entry);
  if (!network && first >= 'A' && first <= 'Z')
    dd->actual_drive = uint16_t(first - 'A');
  else
    dd->actual_drive = dd->drive_num;
  if (dd->actual_drive != dd->drive_num) dd->drive_type |= drive_redirected;

  // 6: root offset, sector and cluster size from the DPB.
  dd->root_offset = mem::peek16(entry + cds_backslash);
  pc::far_ptr dpb = mem::peek_far(entry + cds_dpb);
  if (is_null(dpb)) {
    dd->sector_bytes = 0;
    dd->cluster_bytes = 0;
  } else {
    dd->sector_bytes = mem::peek16(dpb + dpb_sector_bytes);
    dd->cluster_bytes = uint16_t((mem::peek8(dpb + dpb_cluster_mask) + 1) * dd->sector_bytes);
  }

  // 7: a local physical drive is a floppy, a fixed disk or nothing.
  if (physical && !network) {
    bool removable = false;
    if (pc::dos::ioctl_removable(uint8_t(dd->actual_drive + 1), removable)) {
      dd->drive_type = drive_none;
      dd->cluster_bytes = 0;
    } else if (!removable) {
      dd->drive_type = drive_fixed;
    } else {
      uint16_t eq = pc::bios::equipment();
      bool floppies = eq & 1;                    // bit 0: floppy drives present
      uint16_t last_floppy = (eq >> 6) & 3;      // bits 6-7: floppy drives - 1
      dd->drive_type = (floppies && dd->drive_num <= last_floppy) ? drive_floppy : drive_none;
      dd->cluster_bytes = 0;
    }
  }
}

uint16_t dos_ver() { return pc::dos::get_version().major; }

uint16_t lastfloppy() { return uint16_t((pc::bios::equipment() >> 6) & 3); }

void get_sizes() {
  // 1: nothing flagged.
  std::memset(disk_sizes, 0, sizeof disk_sizes);
  // 2: every floppy drive that has a row, by the drive type the BIOS reports.
  for (uint16_t d = 0; d < drives && d < size_rows; ++d) {
    pc::bios::drive_parameters p{};
    pc::bios::disk_get_parameters(uint8_t(d), p);  // asked twice; the second answer counts
    if (pc::bios::disk_get_parameters(uint8_t(d), p)) {
      disk_sizes[d][size_360k] = 1;  // an older BIOS without the call
      continue;
    }
    switch (p.drive_type) {
      case 2:  // 1.2M drive
        disk_sizes[d][size_1200k] = 1;
        disk_sizes[d][size_360k] = 1;
        break;
      case 3:  // 720K drive
        disk_sizes[d][size_720k] = 1;
        break;
      case 4:  // 1.44M drive
        disk_sizes[d][size_1440k] = 1;
        disk_sizes[d][size_720k] = 1;
        break;
      default:  // 1 (360K drive) and anything unknown
        disk_sizes[d][size_360k] = 1;
        break;
    }
  }
}
