#include "disk/format.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "disk/internal/boxes.h"
#include "disk/target.h"
#include "disk/fat.h"
#include "disk/geometry.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

using namespace disk_internal;

constexpr uint8_t vector_1e = 0x1E;   // diskette parameter table
constexpr uint8_t size_code_512 = 2;  // sector size code of the ID table
constexpr int attempts = 3;



// Row 14 of the progress window: "Formatting" or "Verifying", head, track.
void show_track(int slot, int head, int cyl) {
  char text[80];
  std::snprintf(text, sizeof text, msg_text(slot_track_progress), msg_text(slot), head, cyl);
  pc::screen::set_attribute(attr.dc1_txt);
  disp_field(27, 14, text, 30);
  goto_xy(0, 0);
}

}  // namespace

uint16_t abs_sect(uint16_t head, uint16_t cyl, uint16_t sect) {
  uint16_t spt = track_sectors(disk_size);
  // Both heads of a cylinder come before the next cylinder: at 1.44M, head 1, cylinder 1, sector 1
  // is 18 * 1 * 2 + 18 * 1 + 1 - 1 = 54.
  return uint16_t(spt * cyl * 2 + spt * head + sect - 1);
}

int16_t abs_2_clust(uint16_t head, uint16_t cyl, uint16_t sect) {
  uint16_t s = abs_sect(head, cyl, sect);
  if (s < data_start_sect(disk_size) || s >= total_sectors(disk_size)) return -1;
  // Data clusters are numbered from 2: at 1.44M sector 54 lies in cluster (54 - 33) / 1 + 2 = 23.
  return int16_t((s - data_start_sect(disk_size)) / geometry(disk_size).sectors_per_cluster + 2);
}

int16_t format_disk() {
  const uint8_t drive = bios_drive();
  const uint16_t spt = track_sectors(disk_size);
  const uint16_t last_cyl = max_cylinder(disk_size);
  int16_t result = 0;
  bool window_open = false;
  bool vector_changed = false;
  pc::far_ptr kept_vector{};
  uint8_t* ids = nullptr;
  uint8_t* fat = nullptr;
  int program_cycle = 1;

  // 1: recalibrate, the track buffer, a seek to cylinder 1.
  reset_disk();
  uint8_t* track = new (std::nothrow) uint8_t[spt * sector_bytes + 16];
  if (!track) panic(-1);
  pc::bios::disk_read(drive, 0, 1, 1, 1, track);

  while (program_cycle) {
    switch (program_cycle) {
      case 1: {  // 2: the media type for this size; the BIOS's parameter table into 1Eh
        bool takes_1200 = drive < size_rows && disk_sizes[drive][size_1200k];
        program_cycle = 2;
        if (disk_size != 0 || takes_1200) {
          pc::far_ptr table{};
          if (pc::bios::disk_set_media_type(drive, uint8_t(spt), uint8_t(last_cyl), table)) {
            result = res_format_failed;  // the drive cannot format this size
            program_cycle = 0;
            break;
          }
          kept_vector = pc::dos::get_vector(vector_1e);
          pc::dos::set_vector(vector_1e, table);
          vector_changed = true;
        }
        break;
      }
      case 2: {  // 3-4: ID table, FAT image, progress window
        ids = new (std::nothrow) uint8_t[spt * 4];
        fat = empty_fat(disk_size);
        if (!ids || !fat) panic(-1);
        if (draw_window(11, 23, 5, 36, attr.dc1_fra, attr.dc1_txt, 0, 1)) panic(-1);
        window_open = true;
        char text[80];
        std::snprintf(text, sizeof text, msg_text(slot_formatting_in), msg_text(slot_size_name_first + disk_size),
                      char('A' + drive));
        pc::screen::set_attribute(attr.dc1_txt);
        disp_field(25, 12, text, 32);
        goto_xy(0, 0);
        num_errors = 0;
        program_cycle = 3;
        break;
      }
      case 3: {  // 5: every track, cylinder by cylinder, head 0 then head 1
        program_cycle = 4;
        for (uint16_t cyl = 0; cyl <= last_cyl && program_cycle == 4; ++cyl) {
          for (uint8_t head = 0; head < 2; ++head) {
            for (uint16_t s = 0; s < spt; ++s) {
              uint8_t* id = ids + s * 4;
              id[0] = uint8_t(cyl), id[1] = head, id[2] = uint8_t(s + 1), id[3] = size_code_512;
            }
            show_track(slot_formatting, head, cyl);
            uint8_t st = 1;
            for (int a = 0; a < attempts && st; ++a) st = pc::bios::disk_format_track(drive, head, uint8_t(cyl), uint8_t(spt), ids);
            while (st) {
              uint16_t key = disk_error_box(msg_FMATERR, st);
              if (key != 'R') {
                result = box_answer(key);
                break;
              }
              st = pc::bios::disk_format_track(drive, head, uint8_t(cyl), uint8_t(spt), ids);
            }
            if (st) {
              program_cycle = 0;
              break;
            }
            if (!verify_flag && cyl != 0) continue;
            show_track(slot_verifying, head, cyl);
            st = 1;
            for (int a = 0; a < attempts && st; ++a) st = pc::bios::disk_read(drive, head, uint8_t(cyl), 1, uint8_t(spt), track);
            if (st == 0) continue;
            if (cyl == 0 || num_errors >= max_bad_sectors) {
              result = res_format_failed;
              program_cycle = 0;
              break;
            }
            for (uint16_t s = 1; s <= spt; ++s) {  // sector by sector: which ones are bad
              uint8_t ss = 1;
              for (int a = 0; a < attempts && ss; ++a) {
                std::memset(track, 0, sector_bytes);
                ss = pc::bios::disk_read(drive, head, uint8_t(cyl), uint8_t(s), 1, track);
              }
              if (ss == 0) continue;
              ++num_errors;
              int16_t c = abs_2_clust(head, cyl, s);
              if (c >= 0) put_fat_entry(fat, uint16_t(c), 0xFF7);
            }
          }
        }
        break;
      }
      case 4: {  // 6: the boot sector
        int16_t r = write_boot();
        if (r) {
          result = r == pc::key::esc_char ? int16_t(res_format_failed) : r;
          program_cycle = 0;
        } else {
          program_cycle = 5;
        }
        break;
      }
      case 5:  // 7: both FAT copies
        program_cycle = 6;
        while (write_fat(fat, disk_size) != 0) {
          uint16_t key = retry_box(msg_WFATERROR);
          if (key == 'R') continue;
          result = key == 'A' ? int16_t(res_abort) : int16_t(res_format_failed);
          program_cycle = 0;
          break;
        }
        break;
      case 6:  // 8: the empty root decides the result
        result = write_empty_root();
        program_cycle = 0;
        break;
    }
  }

  // 9: every way out.
  if (window_open && draw_window(11, 23, 5, 36, attr.dc1_fra, attr.dc1_txt, 1, 1)) panic(-1);
  delete[] track;
  delete[] ids;
  free_fat(fat);
  if (vector_changed) pc::dos::set_vector(vector_1e, kept_vector);
  reset_disk();
  return result;
}
