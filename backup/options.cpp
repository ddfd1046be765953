// State 1 of the run: the options screen. Function keys change the target,
// verify, the date filter, the floppy size, compression, script mode and the
// hard-disk target directory; C goes on, Esc ends the run after a question.
#include "backup/options.h"

#include <cstring>

#include "backup/display.h"
#include "backup/path_entry.h"
#include "backup/run_context.h"
#include "backup/script.h"
#include "backupset/paths.h"
#include "console/field.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

// Writes four bytes, terminator included. The drive counts from 1, so 3 gives "C:\"; nothing here
// checks the range.
void set_drive_root(char* path, uint32_t drive) {
  path[0] = static_cast<char>('A' + drive - 1);
  path[1] = ':';
  path[2] = '\\';
  path[3] = 0;
}

// The largest size floppy drive `drive` (1 = A:) takes; 0 when it has no row
// or takes none.
int16_t largest_size(uint32_t drive) {
  // The test for 0 matters because drive is unsigned: drive - 1 would wrap to a huge index.
  if (drive < 1 || drive > size_rows) return 0;
  for (int k = size_count - 1; k >= 0; k--)
    if (disk_sizes[drive - 1][k]) return static_cast<int16_t>(k);
  return 0;
}

// F3: the next drive that exists, from B: to Z: and then A: again.
void next_drive() {
  // 26 tries visit each letter once and end on the starting drive, so the loop stops even when no
  // other drive exists.
  for (int tries = 0; tries < 26; tries++) {
    // space.drive counts from 1 but drive_num from 0: 25 steps to 26 (Z:, drive_num 25), and 26
    // wraps to 1 (A:, drive_num 0).
    space.drive = space.drive > 25 ? 1 : space.drive + 1;
    drive_data.drive_num = static_cast<uint16_t>(space.drive - 1);
    get_drive_data(&drive_data);
    if (drive_data.drive_type != drive_none) break;
  }
  if (drive_data.drive_type == drive_floppy) {
    hard_drive = 0;
    // The size in use may not be one this drive takes, so the choice starts again from its
    // largest.
    disk_size = largest_size(space.drive);
  } else {
    hard_drive = 1;
    // The old target directory belonged to another drive. Until F9 accepts a new one, C is refused
    // in options_state.
    valid_bu_path = 0;
    set_drive_root(hard_drive_path, space.drive);
  }
}

// F6: the next size the floppy drive takes; a drive without a row, or whose
// row flags nothing, keeps its size.
void next_size() {
  if (space.drive < 1 || space.drive > size_rows) return;
  const uint16_t* row = disk_sizes[space.drive - 1];
  int k = disk_size;
  // The search starts after the current size and wraps, reaching the current one last. With four
  // sizes and only 1 and 3 flagged, 3 passes over 0 and stops at 1; a lone flagged size selects
  // itself.
  for (int step = 0; step < size_count; step++) {
    k = (k + 1) % size_count;
    if (row[k]) {
      disk_size = static_cast<int16_t>(k);
      return;
    }
  }
}

// F5: the earliest-date filter.
void date_filter() {
  std::snprintf(context_page, sizeof context_page, "%s", msg_text(slot_date_context));
  int offset = pos.path_row < 12 ? pos.path_row + 2 : pos.path_row - 8;
  const uint8_t fra = attr.dc1_fra, txt = attr.dc1_txt;
  if (draw_window(offset, pos.path_col - 1, 6, 28, fra, txt, 0, 1) != 0) panic(-1);
  pc::screen::set_attribute(txt);
  for (int k = 0; k < 4; k++) {
    goto_xy(pos.path_col + 1, offset + 1 + k);
    pc::screen::put_text(msg_text(slot_date_window_first + k));
  }
  std::memset(datestr, ' ', 8);
  datestr[8] = 0;
  cinput(pos.path_row, pos.path_col, attr.path_attr, datestr, 8, nullptr, 8, 0);
  pc::screen::set_attribute(attr.stats);
  disp_field(pos.path_col, pos.path_row, "", 9);
  if (draw_window(offset, pos.path_col - 1, 6, 28, fra, txt, 1, 1) != 0) panic(-1);
  if (datestr[0] == 0) {
    date_flag = 0;
  } else {
    back_date = convdate(datestr);
    if (back_date == 0xFFFF) {
      date_flag = 0;
      misc_msg(1, 0, 0, 1, msg_INVALIDDATE, attr.err_fra, attr.err_txt, pr_ABORT, rk_ABORT, 0);
    } else {
      date_flag = 1;
    }
  }
  display_stats();  // the date line shows the filter, or the date again
}

// The include that path entry offers next (the command line's, else the one
// last entered); none when the run takes its includes from a script.
const char* offered_include() {
  if (use_script || script_loaded) return nullptr;
  return len > 0 ? user_path : bu_path;
}

// F9: the hard-disk target directory, typed, made or emptied on request.
void target_directory(int16_t& program_cycle, int16_t& Error) {
  if (!hard_drive) {
    misc_msg(1, 0, 0, 1, msg_ROOTONLY, attr.err_fra, attr.err_txt, pr_CONTONLY, rk_CONTONLY, 0);
    return;
  }
  int16_t reset_dest = 0;
  for (;;) {
    reset_dest = 0;
    int16_t r = getPath(hard_drive_path, attr, pos, 2);
    if (r == res_abort) {
      Error = res_abort;
      program_cycle = 0;
      break;
    }
    if (r == pc::key::esc_char) {
      reset_dest = 1;
      break;
    }
    char dir[128];
    std::snprintf(dir, sizeof dir, "%s", hard_drive_path);
    size_t n = std::strlen(dir);
    if (n > 3) dir[n - 1] = 0;
    int found = attribute_test(dir);
    if (found > 0) {
      char none[1] = "";
      if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, static_cast<uint16_t>(found), none) == 'A') {
        Error = res_abort;
        program_cycle = 0;
      } else {
        reset_dest = 1;
      }
      break;
    }
    if (found == 0 && target_holds_include(hard_drive_path, offered_include())) {
      // Refused as a script's target is, before its files are offered for
      // erasing; the typed text stays to be corrected.
      context_page[0] = 0;
      if (box_with_line(msg_INVALIDPATH, hard_drive_path, attr.err_fra, attr.err_txt, pr_NOFILES, rk_NOFILES, 1, 0) ==
          'A') {
        Error = res_abort;
        program_cycle = 0;
        break;
      }
      valid_bu_path = 0;
      continue;
    }
    if (found != 0) {  // no such directory: make it?
      context_page[0] = 0;
      uint16_t key = misc_msg(1, 0, 0, 1, msg_CREATEDIR, attr.err_fra, attr.err_txt, pr_CREATEDIR, rk_CREATEDIR, 0);
      if (key == 'A') {
        Error = res_abort;
        program_cycle = 0;
        break;
      }
      if (key == 'C') {
        int16_t made = make_path(hard_drive_path);
        if (made == res_no_memory) panic(-1);
        if (made == res_abort) {
          Error = res_abort;
          program_cycle = 0;
          break;
        }
        if (made == res_no_dir) made = target_dir_failed(hard_drive_path);  // a full disk is named
        if (made == res_abort) {
          Error = res_abort;
          program_cycle = 0;
          break;
        }
        if (made == res_no_dir || made == res_disk_full) {
          context_page[0] = 0;
          // A full disk: which directory, and why; else the path is not usable.
          const uint16_t full_lines[] = {slot_placeholder, msg_DISKFULL[0], 0};
          char text[160];
          cannot_create_text(text, sizeof text, hard_drive_path);
          uint16_t key = box_with_line(made == res_disk_full ? full_lines : msg_INVALIDPATH, text, attr.err_fra,
                                       attr.err_txt, pr_NOFILES, rk_NOFILES, 1, 0);
          forget_full_dir();  // said here: the run goes on
          if (key == 'A') {
            Error = res_abort;
            program_cycle = 0;
          } else {
            reset_dest = 1;
          }
          break;
        }
        continue;  // made: shown again for confirmation
      }
      valid_bu_path = 0;
      set_drive_root(hard_drive_path, space.drive);
      continue;
    }
    if (tree(hard_drive_path, file_found) != res_file_found) break;  // exists and holds no file
    uint16_t key = erase_dir_question(pr_ERASEDIR, rk_CREATEDIR);
    if (key == 'A') {
      Error = res_abort;
      program_cycle = 0;
      break;
    }
    if (key == 'C') {
      if (empty_target_dir() != 0) {
        Error = res_abort;
        program_cycle = 0;
      }
      break;
    }
    valid_bu_path = 0;
    set_drive_root(hard_drive_path, space.drive);
  }
  if (program_cycle == 0) return;
  if (reset_dest) {
    valid_bu_path = 0;
    set_drive_root(hard_drive_path, space.drive);
    show_path_field(pos, attr.path_attr, hard_drive_path);
  } else {
    valid_bu_path = 1;
  }
  display_stats();
}

}  // namespace

void options_state(int16_t& program_cycle, int16_t& Error) {
  if (script_loaded && no_prompt) {
    program_cycle = 6;
    return;
  }
  int16_t done = 0;
  const int trow = pos.drive_row, tcol = pos.drive_col;
  const uint8_t fra = attr.drv_fra, txt = attr.drv_txt;
  context_page[0] = 0;
  if (hard_drive_path[0] == 0) {
    set_drive_root(hard_drive_path, space.drive);
    valid_bu_path = 1;
  }
  display_stats();
  misc_msg(0, trow, tcol, 1, msg_OPTIONS, fra, txt, pr_OPTIONS, rk_OPTIONS, 1);
  while (!done) {
    context_page[0] = 0;
    uint16_t key = misc_msg(0, trow, tcol, 1, msg_OPTIONS, fra, txt, pr_OPTIONS, rk_OPTIONS, 2);
    switch (key) {
      case pc::key::f3:
        next_drive();
        display_stats();
        break;
      case pc::key::f4:
        verify_flag = static_cast<int16_t>(1 - verify_flag);
        pc::dos::set_verify(verify_flag != 0);
        display_stats();
        break;
      case pc::key::f5:
        date_filter();
        break;
      case pc::key::f6:
        if (!hard_drive) {
          next_size();
          display_stats();
        }
        break;
      case pc::key::f7:
        compression = static_cast<int16_t>(1 - compression);
        display_stats();
        break;
      case pc::key::f8:
        use_script = 1;
        program_cycle = 2;
        done = 1;
        break;
      case pc::key::f9:
        target_directory(program_cycle, Error);
        if (program_cycle == 0) done = 1;
        break;
      case 'C':
        done = 1;
        if (hard_drive && !valid_bu_path) {
          misc_msg(1, 0, 0, 1, msg_USEF9, attr.err_fra, attr.err_txt, pr_CONTONLY, rk_CONTONLY, 0);
          program_cycle = 1;
        } else {
          program_cycle = static_cast<int16_t>(script_loaded ? 6 : 2);
        }
        break;
      case pc::key::esc_char: {
        done = 1;
        int16_t before = Error;
        Error = res_options_esc;
        if (confirm_exit(attr.err_fra, attr.err_txt) == 'Y') {
          program_cycle = 0;
        } else {
          Error = before;  // not confirmed: the run goes on as it was
          program_cycle = 1;
        }
        break;
      }
    }
  }
  misc_msg(0, trow, tcol, 1, msg_OPTIONS, fra, txt, pr_OPTIONS, rk_OPTIONS, 3);
}
