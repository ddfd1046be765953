// TEMPORARY minimal screens until the real display, path entry, options and
// script routines arrive through main; this file is deleted then. Enough of
// each for a hard-disk backup run from the terminal or a key script.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "backup/flopsave.h"
#include "backup/pending_disk.h"
#include "backup/shared/paths.h"
#include "console/field.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/screen.h"

namespace dos = pc::dos;

void display_stats() { goto_xy(0, 0); }

void log_line(const char* fmt, ...) {
  if (!logfile) return;
  va_list ap;
  va_start(ap, fmt);
  dos::text_vprintf(logfile, fmt, ap);
  va_end(ap);
  dos::text_puts("\n", logfile);
}

void end_report(int16_t badfiles, int16_t Error) {
  auto box = [](const uint16_t* msg, uint8_t fra, uint8_t txt) {
    misc_msg(1, 0, 0, 2, msg, fra, txt, pr_ABORT, rk_ABORT, 0);
  };
  uint8_t ef = static_cast<uint8_t>(attr.err_fra), et = static_cast<uint8_t>(attr.err_txt);
  if (badfiles > 0) {
    box(msg_BBADFILES, ef, et);
    log_line(msg_text(243), badfiles);
  } else if (Error == 0) {
    box(msg_BGOODEND, static_cast<uint8_t>(attr.dc1_fra), static_cast<uint8_t>(attr.dc1_txt));
    log_line("%s", msg_text(246));
  } else if (Error == res_abort) {
    box(msg_USERABORT, ef, et);
    log_line("%s", msg_text(244));
  } else if (Error == res_options_esc) {
    log_line("%s", msg_text(245));
  } else if (Error == res_internal) {
    box(msg_INTERR, ef, et);
    log_line("%s ", msg_text(34));
  } else if (Error == res_disk_full) {
    box(msg_DISKFULL, ef, et);
    log_line("%s %s", msg_text(59), msg_text(60));
  } else {
    box(msg_BBADEND, ef, et);
    log_line("%s %s.", msg_text(76), msg_text(72));
  }
}

int16_t getPath(char* hdr_path, attributes& a, positions& p, int16_t type) {
  static const char mask[] = "\r\"\t/[]|<>+=;, ";
  for (;;) {
    char text[81];
    std::memset(text, ' ', 79);
    text[79] = 0;
    const char* start = type == 2 && hdr_path[0] && hdr_path[1] == ':' ? hdr_path + 2 : hdr_path;
    size_t n = std::min<size_t>(std::strlen(start), 79);
    std::memcpy(text, start, n);
    int k = cinput(p.path_row, p.path_col, static_cast<uint8_t>(a.path_attr), text, p.path_len, mask, 79,
                   type == 2 ? static_cast<int>(n) : 0);
    goto_xy(0, 0);
    if (k == 27) return 27;
    char full[160];
    if (type == 2) {
      size_t l = std::strlen(text);
      if (l == 0 || text[l - 1] != '\\') std::strcat(text, "\\");
      std::snprintf(full, sizeof full, "%c:%s%s", static_cast<char>('A' + space.drive - 1),
                    text[0] == '\\' ? "" : "\\", text);
      if (std::strlen(full) <= 3) {
        if (misc_msg(1, 0, 0, 2, msg_NOROOT, a.err_fra, a.err_txt, pr_NOFILES, rk_RETRY, 0) == 'A')
          return res_abort;
        continue;
      }
      if (std::strlen(full) >= sizeof hard_drive_path) continue;
    } else {
      path_parts q;
      split_path(text, q);
      std::snprintf(full, sizeof full, "%s", text);
      if (!q.name[0] && !q.ext[0] && type == 0) std::strcat(full, "*.*");
      if (std::strlen(full) > 81) {
        if (misc_msg(1, 0, 0, 2, msg_INVALIDPATH, a.err_fra, a.err_txt, pr_NOFILES, rk_NOFILES, 0) == 'A')
          return res_abort;
        continue;
      }
    }
    std::strcpy(hdr_path, full);
    return 0;
  }
}

// The hard-disk target directory, confirmed or set back to the drive root.
static void target_dialog(int16_t& program_cycle, int16_t& Error) {
  char root[4] = {hard_drive_path[0], ':', '\\', 0};
  for (;;) {
    int16_t r = getPath(hard_drive_path, attr, pos, 2);
    if (r == res_abort) {
      Error = res_abort;
      program_cycle = 0;
      return;
    }
    if (r == 27) break;
    char test[sizeof hard_drive_path];
    std::snprintf(test, sizeof test, "%s", hard_drive_path);
    if (std::strlen(test) > 3) test[std::strlen(test) - 1] = 0;
    uint16_t at;
    if (dos::get_attributes(test, at) != 0) {
      uint16_t k = misc_msg(1, 0, 0, 2, msg_CREATEDIR, attr.err_fra, attr.err_txt, pr_CREATEDIR, rk_CREATEDIR, 0);
      if (k == 'A') {
        Error = res_abort;
        program_cycle = 0;
        return;
      }
      if (k == 'C') {
        int16_t m = make_path(hard_drive_path);
        if (m == res_abort) {
          Error = res_abort;
          program_cycle = 0;
          return;
        }
        if (m != 0) break;
      } else {
        std::strcpy(hard_drive_path, root);
      }
      continue;
    }
    if (tree(hard_drive_path, file_found) == res_file_found) {
      uint16_t k = misc_msg(1, 0, 0, 2, msg_ERASEDIR, attr.dc1_fra, attr.dc1_txt, pr_ERASEDIR, rk_CREATEDIR, 0);
      if (k == 'A') {
        Error = res_abort;
        program_cycle = 0;
        return;
      }
      if (k != 'C') {
        std::strcpy(hard_drive_path, root);
        continue;
      }
      tree(hard_drive_path, delete_file);
    }
    valid_bu_path = 1;
    return;
  }
  valid_bu_path = 0;
  std::strcpy(hard_drive_path, root);
}

void options_state(int16_t& program_cycle, int16_t& Error) {
  if (script_loaded && no_prompt) {
    program_cycle = 6;
    return;
  }
  if (!hard_drive_path[0]) {
    std::snprintf(hard_drive_path, sizeof hard_drive_path, "%c:\\", static_cast<char>('A' + space.drive - 1));
    valid_bu_path = 1;
  }
  display_stats();
  misc_msg(0, pos.drive_row, pos.drive_col, 1, msg_OPTIONS, attr.drv_fra, attr.drv_txt, pr_OPTIONS, rk_OPTIONS, 1);
  for (bool done = false; !done;) {
    uint16_t k = misc_msg(0, pos.drive_row, pos.drive_col, 1, msg_OPTIONS, attr.drv_fra, attr.drv_txt, pr_OPTIONS,
                          rk_OPTIONS, 2);
    switch (k) {
      case 0x3D00:  // F3: next target drive
        do {
          space.drive = space.drive > 25 ? 1 : space.drive + 1;
          drive_data.drive_num = static_cast<int16_t>(space.drive - 1);
          get_drive_data(&drive_data);
        } while (drive_data.drive_type == 0);
        hard_drive = drive_data.drive_type == 1 ? 0 : 1;
        valid_bu_path = 0;
        std::snprintf(hard_drive_path, sizeof hard_drive_path, "%c:\\", static_cast<char>('A' + space.drive - 1));
        break;
      case 0x3E00:  // F4: verify
        verify_flag = static_cast<int16_t>(1 - verify_flag);
        dos::set_verify(verify_flag != 0);
        break;
      case 0x3F00: {  // F5: earliest date
        char text[9] = "        ";
        cinput(pos.path_row, pos.path_col, static_cast<uint8_t>(attr.path_attr), text, 8, "", 8, 0);
        std::snprintf(datestr, sizeof datestr, "%s", text);
        if (!datestr[0]) {
          date_flag = 0;
        } else {
          back_date = convdate(datestr);
          date_flag = back_date != 0xFFFF;
        }
        break;
      }
      case 0x4100:  // F7: compression
        compression = static_cast<int16_t>(1 - compression);
        break;
      case 0x4200:  // F8: script mode
        use_script = 1;
        program_cycle = 2;
        done = true;
        break;
      case 0x4300:  // F9: the hard-disk target directory
        if (!hard_drive) {
          misc_msg(1, 0, 0, 2, msg_ROOTONLY, attr.err_fra, attr.err_txt, pr_CONTONLY, rk_CONTONLY, 0);
        } else {
          target_dialog(program_cycle, Error);
          if (program_cycle == 0) done = true;
        }
        break;
      case 'C':
        done = true;
        if (hard_drive && !valid_bu_path) {
          misc_msg(1, 0, 0, 2, msg_USEF9, attr.err_fra, attr.err_txt, pr_CONTONLY, rk_CONTONLY, 0);
          program_cycle = 1;
        } else {
          program_cycle = script_loaded ? 6 : 2;
        }
        break;
      case 27:
        done = true;
        Error = res_options_esc;
        program_cycle = confirm_exit(attr.err_fra, attr.err_txt) == 'Y' ? 0 : 1;
        if (program_cycle) Error = res_ok;
        break;
    }
    display_stats();
  }
  misc_msg(0, pos.drive_row, pos.drive_col, 1, msg_OPTIONS, attr.drv_fra, attr.drv_txt, pr_OPTIONS, rk_OPTIONS, 3);
}

int16_t load_script(const char*) { return res_no_script; }
