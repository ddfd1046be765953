// The restore program's entry, run set-up, run states, end report and log.
#include "restore/flopload.h"

#include <cctype>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "backupset/paths.h"
#include "backupset/screen_layout.h"
#include "console/console.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "pc/screen.h"
#include "restore/disk_walk.h"
#include "restore/display.h"
#include "restore/options.h"
#include "restore/run_context.h"

void log_slot(int slot, std::initializer_list<slot_arg> args) {
  if (!logfile) return;
  char text[300];
  slot_format(text, sizeof text, msg_text(slot), args);
  log_line("%s", text);
}

void log_unanswered(int code, const char* what, const char* object) {
  const char* dos = code >= 1 && code <= dos_error_count ? dos_error[code - 1] : nullptr;
  if (dos) log_line("%s %s (%s)", what, object, dos);
  else log_line("%s %s", what, object);
}

namespace {

// The answer of a run without prompting to an error box that the restore's
// own steps do not answer first (make_path's, a fatal error's): the log names
// the box's object and cause, Continue where the box offers it, else Abort,
// which ends the run as a bad end (158), not as a user's abort.
uint16_t answer_unattended(int response, int error, const char* special) {
  if (!no_prompt) return 0;
  if (error == 0) log_line("%s", special);  // a fatal error: its text alone
  else log_unanswered(error, msg_text(slot_disk_or_file_error), special);
  if (response == 4 || response == 5) return 'C';
  stopped_unattended = true;
  return 'A';
}

// The run states.
enum : int16_t {
  st_end = 0,
  st_options,
  st_next_disk,
  st_targets,
  st_space,
  st_restore_disk,
  st_finished,
};

void upper(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// The source drive named by user_path (set-up step 9).
void choose_source() {
  std::strcpy(source_path, "A:\\");
  space.drive = 1;
  drive_data.drive_num = 0;
  if (user_path[0]) {
    int n = user_path[0] - 'A';
    drive_data.drive_num = static_cast<uint16_t>(n);
    if (n >= 0 && n < 26) get_drive_data(&drive_data);
    else drive_data.drive_type = drive_none;
    if (drive_data.drive_type == 0) {
      log_slot(slot_source_drive_missing);
      drive_data.drive_num = 0;
    } else if (drive_data.drive_type == 1) {
      source_path[0] = user_path[0];
      space.drive = static_cast<uint32_t>(n + 1);
      return;
    } else {
      hard_drive = 1;
      std::strcpy(source_path, user_path);
      space.drive = static_cast<uint32_t>(n + 1);
      return;
    }
  }
  get_drive_data(&drive_data);
}

// Whether the walk came to fewer files than the set's header counts; if so
// the log says how many.
bool set_ends_short() {
  if (files_met >= hdr.filesTotal) return false;
  log_slot(slot_short_set, {arg_num(static_cast<int>(files_met)), arg_num(hdr.filesTotal)});
  return true;
}

// The closing log line and the box of the end state; the result.
int16_t end_report(int16_t result) {
  // The log line comes first, so that a run cut while its box waits (the
  // terminal closed, Ctrl-C) has said how it ended. A run without prompting
  // does not wait on its box: no one is there to press a key. The box is left
  // on the screen for whoever comes to it, and the log line says the same.
  auto box = [](const uint16_t* msg, uint8_t fra, uint8_t txt) {
    misc_msg(1, 0, 0, 2, msg, fra, txt, pr_ABORT, rk_ABORT, no_prompt ? 1 : 0);
  };
  // Files passed over before a run ended otherwise are counted all the same.
  const bool ended_early = result == res_abort || result == rs_esc || result == rs_bad_end || result == rs_disk_full;
  if (ended_early && bad_files != 0) log_slot(slot_restore_ended_bad, {arg_num(bad_files)});
  switch (result) {
    case res_abort:
    case rs_esc:  // Esc at the disk prompt of an unattended run is an abort too
      log_slot(slot_aborted_by_user);
      box(msg_USERABORT, attr.err_fra, attr.err_txt);
      break;
    case rs_bad_end:
      log_line("%s %s.", msg_text(slot_restore_stopped), msg_text(slot_run_not_complete));
      box(msg_BADEND, attr.err_fra, attr.err_txt);
      break;
    case rs_disk_full:
      log_line("%s %s", msg_text(slot_target_full), msg_text(slot_cannot_go_on));
      box(msg_DISKFULL, attr.err_fra, attr.err_txt);
      break;
    case rs_options_exit:
      log_slot(slot_ended_from_options);
      break;
    default:
      if (bad_files != 0) {
        log_slot(slot_restore_ended_bad, {arg_num(bad_files)});
        box(msg_BADFILES, attr.err_fra, attr.err_txt);
        result = rs_bad_files;
      } else {
        log_line("%s, %s", msg_text(slot_restore_complete), msg_text(slot_without_errors));
        box(msg_GOODEND, attr.dc1_fra, attr.dc1_txt);
      }
  }
  return result;
}

}  // namespace

int16_t restore(const char* upath, int16_t upath_len, const char* c_flags, int16_t c_flags_len) {
  // 1. Console, critical-error handler, screen layout.
  reset_console();
  restore_program = 1;
  vcritin();
  set_unattended_answer(answer_unattended);
  save_help_dir[0] = 0;
  get_attrs(attr, pos);
  // 2, 3. Header, space and the arguments.
  reset_restore_context();
  from_padded_strcpy(user_path, upath, static_cast<size_t>(upath_len < 81 ? upath_len : 81));
  from_padded_strcpy(command_flags, c_flags, static_cast<size_t>(c_flags_len < 81 ? c_flags_len : 81));
  upper(user_path);
  upper(command_flags);
  len = static_cast<int16_t>(std::strlen(user_path));
  flag_len = static_cast<int16_t>(std::strlen(command_flags));
  // 4. The language file.
  int16_t loaded = load_msg_strings("flopsave.LNG");
  if (loaded != 1) {
    vcritout();
    pc::screen::clear();
    pc::screen::put_text("Error Opening flopsave.LNG  - File Must Reside On System \r\n");
    pc::screen::put_text("Press Any Key To Continue\r\n");
    // No one is there to press it in a run without prompting: the text stays shown.
    if (says_no_prompt(command_flags)) no_prompt = 1;
    else getkey();
    set_unattended_answer(nullptr);
    return loaded;
  }
  // 5. DOS version.
  if (dos_ver() < 3) panic(-19);
  // 6. Flags, start time, file list, verify.
  overwrite_flag = skip_flag = 0;
  pc::dos::date_info d = pc::dos::get_date();
  pc::dos::time_info t = pc::dos::get_time();
  date = {static_cast<int16_t>(d.year), static_cast<int16_t>(d.day), static_cast<int16_t>(d.month)};
  ttime = {t.minute, t.hour, t.hundredths, t.second};
  line = static_cast<int16_t>(pos.top);
  verify_flag = 1;
  save_verify = pc::dos::get_verify() ? 1 : 0;
  pc::dos::set_verify(true);
  // 7. The log; the run goes on without one when it cannot be created.
  logfile = pc::dos::text_open("flopload.MSG", "w");
  // 8. Options.
  hard_drive = 0;
  source_path[0] = 0;
  read_options();
  // 9, 10. Source, statistics.
  choose_source();
  display_rstats();
  disk_wanted = 1;
  bytes_restored = 0;

  // 11. The run states.
  int16_t result = 0;
  int16_t program_cycle = no_prompt ? st_next_disk : st_options;
  int16_t after_disk = st_targets;  // after disk 1: the targets, or (asked again) the space check
  while (program_cycle != st_end) {
    switch (program_cycle) {
      case st_options: {  // the options menu
        after_disk = st_targets;
        int16_t r = options_menu();
        if (r != 0) {
          result = r;
          program_cycle = st_end;
        } else if (hard_drive) {
          // The set directory's header, checked as disk 1's is, before the targets.
          r = check_source_header();
          if (r == res_abort) {
            result = r;
            program_cycle = st_end;
          } else {
            program_cycle = r == 0 ? st_targets : st_options;
          }
        } else {
          program_cycle = st_next_disk;
        }
        break;
      }
      case st_next_disk: {  // ask for disk_wanted and check its header
        int16_t r = nextDiskRS();
        if (r == rs_esc) {
          if (no_prompt) {
            result = rs_esc;
            program_cycle = st_end;
          } else {
            program_cycle = st_options;
          }
        } else if (r != 0) {
          result = r == rs_bad_end ? r : static_cast<int16_t>(res_abort);  // bad end: an unattended run met a bad set
          program_cycle = st_end;
        } else {
          program_cycle = disk_wanted == 1 ? after_disk : int16_t{st_space};
        }
        break;
      }
      case st_targets: {  // a target directory per source drive
        int16_t r = ask_targets();
        if (r == rs_esc) {
          disk_wanted = 1;
          after_disk = st_targets;
          program_cycle = st_next_disk;
        } else if (r != 0) {
          result = res_abort;
          program_cycle = st_end;
        } else {
          program_cycle = st_space;
        }
        break;
      }
      case st_space:  // free space on the targets
        if (int16_t r = check_space()) {
          // Abort at a drive's error box ends the run as aborted, not as full.
          result = r == rs_bad_end || r == res_abort ? r : static_cast<int16_t>(rs_disk_full);
          program_cycle = st_end;
        } else {
          program_cycle = st_restore_disk;
        }
        break;
      case st_restore_disk: {  // every file of the disk, then its split file
        // A floppy changed since its header was read (at the target prompt,
        // say) is not the disk asked for: it is asked for again.
        if (!hard_drive) {
          int16_t c = disk_changed();
          if (c == res_abort) {
            result = c;
            program_cycle = st_end;
            break;
          }
          if (c != 0) {
            program_cycle = st_next_disk;
            after_disk = st_space;
            break;
          }
        }
        int16_t r = restore_disk();
        if (r == 1) break;  // the split file changed disk: walk the disk now in the drive
        if (r == res_abort || r == rs_disk_full || r == rs_bad_end) {
          result = r;
          program_cycle = st_end;
        } else if (r != 0) {
          result = rs_bad_end;
          program_cycle = st_end;
        } else if ((hdr.status & hs_last_disk) && !set_ends_short()) {
          program_cycle = st_finished;
        } else if (hard_drive || (hdr.status & hs_last_disk)) {
          // A hard-disk set is one directory; without the last-disk mark its
          // backup did not end. A set that holds fewer files than its header
          // counts was cut short. What it holds is restored; the run is not complete.
          if (!(hdr.status & hs_last_disk)) set_ends_short();
          result = rs_bad_end;
          program_cycle = st_end;
        } else {
          ++disk_wanted;
          program_cycle = st_next_disk;
        }
        break;
      }
      case st_finished:
      default:
        result = 0;
        program_cycle = st_end;
        break;
    }
  }

  // The end: report, give back, close, put back.
  set_unattended_answer(nullptr);
  if (stopped_unattended && result == res_abort) result = rs_bad_end;  // no user aborted it
  result = end_report(result);
  free_targets();
  free_msg_strings();
  if (logfile) pc::dos::text_close(logfile);
  logfile = nullptr;
  vcritout();
  pc::dos::set_verify(save_verify != 0);
  return result;
}

int flopload_main(int argc, char** argv) {
  // 1, 2. The restore main screen, the caller's attribute kept.
  pc::screen::clear();
  uint8_t saved = pc::screen::attribute();
  pc::screen::set_bios_cursor(0, 0);
  put_main_screen(restore_buf);
  // 3. Source path and option string by the count of arguments.
  const char* upath = "";
  const char* flags = "";
  if (argc == 2) {
    if (argv[1][0] == '/') {
      upath = "A:";
      flags = argv[1];
    } else {
      upath = argv[1];
    }
  } else if (argc == 3) {
    upath = argv[1];
    flags = argv[2];
  }
  size_t ul = std::strlen(upath), fl = std::strlen(flags);
  int16_t result = restore(upath, static_cast<int16_t>(ul > 81 ? 81 : ul), flags,
                           static_cast<int16_t>(fl > 81 ? 81 : fl));
  // 4. Back to the caller's screen; a run without prompting leaves its end report shown.
  pc::screen::set_attribute(saved);
  if (!no_prompt) pc::screen::clear();
  return result & 0xFF;
}
