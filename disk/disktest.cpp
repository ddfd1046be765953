#include "disk/disktest.h"

#include <cstdio>
#include <string>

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
#include "pc/le.h"
#include "pc/screen.h"

namespace {

using namespace disk_internal;
using pc::le::ld16;




// Does the tree below dir (ending in a backslash) hold a file? Hidden and
// system files count: a disk that holds only those is not empty.
bool holds_files(const std::string& dir, bool root = true) {
  pc::dos::find_data fd{};
  uint16_t mask = pc::dos::attr_directory | pc::dos::attr_hidden | pc::dos::attr_system;
  uint16_t e = pc::dos::find_first((dir + "*.*").c_str(), mask, fd);
  // A directory that cannot be searched holds what no one can see, which is
  // as good as files: a disk cut short in its format shows the fill bytes as
  // entries, and must be asked about and erased, not taken as empty. (A
  // subdirectory always has its "." entry; an empty root answers "no more
  // files" or "file not found".)
  if (e != 0 && (!root || (e != pc::dos::err_no_more_files && e != pc::dos::err_file_not_found))) return true;
  for (; e == 0; e = pc::dos::find_next(fd)) {
    if (fd.name[0] == '.') continue;
    if (!(fd.attrib & pc::dos::attr_directory)) return true;
    if (holds_files(dir + fd.name + "\\", false)) return true;
  }
  return false;
}


// Waits for one of the keys M or Esc (want_more) or Esc alone.
uint16_t wait_page_key(bool want_more) {
  for (;;) {
    goto_xy(0, 0);
    int k = getkey();
    if (k == 0) {
      read_char();  // the scan code of an extended key
      continue;
    }
    if (k == pc::key::esc_char) return pc::key::esc_char;
    if (want_more && k == 'M') return 'M';
  }
}

}  // namespace

int16_t test_disk() {
  uint8_t boot[sector_bytes];
  // 1: the boot sector through the BIOS.
  for (;;) {
    uint8_t st = pc::bios::disk_read(bios_drive(), 0, 0, 1, 1, boot);
    if (st == 0) break;
    if (st == pc::bios::st_address_mark || st == pc::bios::st_not_found || st == pc::bios::st_crc)
      return 0;  // no readable sector: not formatted
    if (st == pc::bios::st_changed) {
      reset_disk();
      continue;
    }
    if (retry_box(msg_DRVNOTRDY) == 'A') return res_abort;
  }
  // 2: formatted; the size from the media byte and the sectors per track.
  int16_t result = disk_formatted;
  int16_t dsize;
  switch (boot[0x15]) {
    case 0xF0: dsize = 3; break;
    case 0xFD: dsize = 0; break;
    case 0xF9:
      if (ld16(boot + 0x18) == 9)
        dsize = 1;
      else if (ld16(boot + 0x18) == 15)
        dsize = 2;
      else
        return 0;
      break;
    default: return 0;
  }
  result |= int16_t(dsize << disk_size_shift);
  // 3: formatted or erased by this program.
  if (has_signature(boot)) result |= disk_ours;
  // 4: the FAT must be readable.
  uint8_t* fb = empty_fat(dsize);
  if (!fb) panic(-1);
  while (read_fat(fb, dsize) != 0) {
    if (retry_box(msg_FATERROR) == 'A') {
      free_fat(fb);
      return res_abort;
    }
  }
  free_fat(fb);
  // 5: any file on the disk.
  std::string root = std::string(1, drive_letter()) + ":\\";
  extended_error();  // the walk leaves no recorded error behind for a later box
  if (holds_files(root)) result |= disk_has_files;
  extended_error();
  return result;
}

int16_t show_dir() {
  // 1-3: the window, its separators and titles.
  if (draw_window(4, 30, 18, 22, attr.dc1_fra, attr.dc1_txt, 0, 1)) panic(-1);
  char sep[23];
  sep[0] = char(0xCC);
  for (int i = 1; i <= 20; ++i) sep[i] = char(0xCD);
  sep[21] = char(0xB9);
  sep[22] = 0;
  pc::screen::set_attribute(attr.dc1_fra);
  disp_field(30, 7, sep, 22);
  disp_field(30, 18, sep, 22);
  pc::screen::set_attribute(attr.dc1_txt);
  char text[80];
  disp_field(34, 5, msg_text(slot_files_on_disk), 17);
  std::snprintf(text, sizeof text, msg_text(slot_in_drive), drive_letter());
  disp_field(34, 6, text, 17);
  disp_field(34, 19, msg_text(slot_more), 17);
  disp_field(34, 20, msg_text(slot_close), 17);

  // 4-6: the entries, ten to a page.
  std::string spec = std::string(1, drive_letter()) + ":\\*.*";
  pc::dos::find_data fd{};
  int row = 8;
  int on_page = 0;
  bool closed = false;
  for (uint16_t e = pc::dos::find_first(spec.c_str(), pc::dos::attr_directory, fd); e == 0;
       e = pc::dos::find_next(fd)) {
    std::snprintf(text, sizeof text, "%-12s %5s", fd.name, (fd.attrib & pc::dos::attr_directory) ? "<DIR>" : "");
    disp_field(32, row++, text, 18);
    if (++on_page < 10) continue;
    if (wait_page_key(true) == pc::key::esc_char) {
      closed = true;
      break;
    }
    for (int r = 8; r <= 17; ++r) disp_field(32, r, "", 18);
    row = 8;
    on_page = 0;
  }
  if (!closed) wait_page_key(false);
  // 7: close.
  if (draw_window(4, 30, 18, 22, attr.dc1_fra, attr.dc1_txt, 1, 1)) panic(-1);
  return 27;
}

int16_t erase_disk() {
  if (int16_t r = write_boot()) return r;
  uint8_t* fb = empty_fat(disk_size);
  if (!fb) panic(-1);
  int16_t r = erase_fat(fb);
  free_fat(fb);
  if (r) return r;
  r = write_empty_root();
  if (r) return r;
  get_DPB();
  return r;
}
