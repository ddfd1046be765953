// The backup program's entry and its run: set-up, the loop over the run
// states, path entry (2), selection set-up (3), the counting pass (6), the copy
// pass (7) and the end of the run (0).
#include "backup/flopsave.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "backup/copy.h"
#include "backup/display.h"
#include "backup/nextdisk.h"
#include "backup/options.h"
#include "backup/path_entry.h"
#include "backup/run_context.h"
#include "backup/script.h"
#include "backupset/paths.h"
#include "console/console.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "pc/bios.h"
#include "pc/floppy.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/screen.h"

namespace dos = pc::dos;

namespace {

constexpr uint16_t search_files = 0x23;  // read-only, hidden and archive: normal, read-only and hidden files
constexpr size_t spec_len = 81;          // a path specification


// The answer of a hard-disk run without prompting to an error box that the
// run's own questions about files did not take (the set header, a target
// directory, the free space, the old files): Continue where the box offers
// it (what it is about counts as left out), else Abort, which ends the run as
// a bad end (158); the log names the box's object and the cause. A floppy run
// asks: someone is there to change the disks.
uint16_t answer_unattended(int response, int error, const char* special) {
  if (!no_prompt || !hard_drive) return 0;
  if (error == 0) log_line("%s", special);  // a fatal error: its text alone
  else log_file_error(special, static_cast<uint16_t>(error));
  if (response == 4 || response == 5) return 'C';
  stopped_unattended = true;
  return 'A';
}


// A specification or file path with its directory made absolute (C:DATA\*.*
// below the current directory of C:), so that a relative include, the entries
// found for it and every pattern compared with them name one directory in one
// way. A pattern without drive and directory (*.BAK) stays as it is. False when
// the result does not fit `size`.
bool absolute_path(const char* spec, char* out, size_t size) {
  path_parts p;
  split_path(spec, p);
  const char* name = spec;
  for (const char* c = spec; *c; c++)
    if (*c == '\\' || *c == '/' || *c == ':') name = c + 1;
  if (!p.drive[0] && !p.dir[0]) return static_cast<size_t>(std::snprintf(out, size, "%s", spec)) < size;
  char dir[160];
  if (!spec_directory(spec, dir, sizeof dir)) return false;
  return static_cast<size_t>(std::snprintf(out, size, "%s%s", dir, name)) < size;
}

// A specification as the log names it: absolute when it fits.
struct spec_text {
  char text[path_buf];
};
spec_text shown_spec(const char* spec) {
  spec_text t;
  if (!absolute_path(spec, t.text, sizeof t.text)) std::snprintf(t.text, sizeof t.text, "%s", spec);
  return t;
}

// A step of the directory search of an include: 0 an entry, above 0 no more,
// -51 Abort in the critical-error box (Retry searches again). A run without
// prompting asks no one: the log names the include and the cause, and the
// result is -98 (the run ends).
int16_t include_search(bool first, const char* spec, dos::find_data& fd) {
  if (!no_prompt) return search_step(first, spec, search_files, fd, attr.err_fra, attr.err_txt);
  extended_error();
  uint16_t r = first ? dos::find_first(spec, search_files, fd) : dos::find_next(fd);
  uint16_t e = extended_error();
  if (!e) return static_cast<int16_t>(r);
  log_file_error(shown_spec(spec).text, e);
  return res_bad_end;
}

// One include or exclude pattern against the absolute path of an entry.
bool pattern_matches(const char* spec, const char* fullpath, uint8_t global) {
  char abs[path_buf];
  return absolute_path(spec, abs, sizeof abs) && dos_match(abs, fullpath, global);
}

// The selection rule for an entry found for an include: a file, within the date
// filter, matched by no exclude, and not already taken by an include done.
// Includes and excludes both match as DOS matches a file specification.
bool selected(const dos::find_data& fd, const char* fullpath) {
  if (fd.attrib & dos::attr_directory) return false;
  if (date_flag && fd.date < back_date) return false;
  for (int j = 0; j < num_excludes; j++)
    if (exclude[j] && pattern_matches(exclude[j], fullpath, 1)) return false;
  for (int j = 0; j < num_includes; j++)
    if (include_processed[j] == 1 && include[j] && pattern_matches(include[j], fullpath, 0)) return false;
  return true;
}

// The full path of an entry found for `spec`: its absolute drive and directory
// and the name (what the log names and the selection compares).
bool entry_path(const char* spec, const char* name, char* out, size_t size) {
  char dir[160];
  if (!spec_directory(spec, dir, sizeof dir)) return false;
  return static_cast<size_t>(std::snprintf(out, size, "%s%s", dir, name)) < size;
}

// The answer to an error box about the path entered: A ends the run, any
// other key goes back to path entry.
void back_to_path_entry(uint16_t k, run_locals& r) {
  if (k == 'A') {
    r.Error = res_abort;
    r.program_cycle = 0;
  } else {
    r.program_cycle = 2;
  }
}

// State 2: path entry.
void path_entry_state(run_locals& r) {
  free_script_texts();
  pc::screen::set_attribute(0x17);
  char text[path_buf];
  std::snprintf(text, sizeof text, "%s", len > 0 ? user_path : bu_path);
  if (!use_script) {
    // The name part is empty when the text ends with its directory or drive
    // (looked at directly: the path-splitting rule sees only 80 characters).
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] == '\\' || text[n - 1] == '/' || text[n - 1] == ':') {
      if (std::strlen(text) + 3 <= spec_len) {
        std::strcat(text, "*.*");
      } else {
        misc_msg(1, 0, 0, 2, msg_INVALIDPATH, attr.err_fra, attr.err_txt, pr_ABORT, rk_ABORT, 0);
      }
    }
  }
  t_ct = 0;
  hdr.filesTotal = 0;
  int16_t res = getPath(text, attr, pos, use_script ? 1 : 0);
  if (res == res_abort) {
    r.Error = res_abort;
    r.program_cycle = 0;
  } else if (res == pc::key::esc_char) {
    use_script = 0;
    r.program_cycle = 1;
  } else {
    // getPath gave the path completed; its drive and directory are the backup path.
    path_parts p{};
    split_path(text, p);
    std::snprintf(bu_path, sizeof bu_path, "%s", (std::string(p.drive) + p.dir).c_str());  // fits: 79 at most
    if (use_script && !p.name[0]) {
      back_to_path_entry(misc_msg(1, 0, 0, 2, msg_NOSCRIPTFN, attr.err_fra, attr.err_txt, pr_RETRY, rk_RETRY, 0), r);
    } else {
      std::snprintf(r.filespec, sizeof r.filespec, "%s", text);
      r.program_cycle = 3;
    }
  }
  show_path_field(pos, attr.stats, r.filespec);
}

// A hard-disk target confirmed before the includes were known (F9 before the
// path or the script was entered) that holds one of them is refused: the set
// would be written among the files it backs up. The box (A ends the run, any
// other key goes back to path entry), or for a run without prompting the log
// and the end. True when refused.
bool refuse_held_target(run_locals& r) {
  if (!hard_drive || !valid_bu_path || !target_holds_include(hard_drive_path, nullptr)) return false;
  if (no_prompt) {
    log_line("%s %s", msg_text(msg_INVALIDPATH[0]), hard_drive_path);
    r.Error = res_bad_end;
    r.program_cycle = 0;
    return true;
  }
  context_page[0] = 0;
  back_to_path_entry(
      box_with_line(msg_INVALIDPATH, hard_drive_path, attr.err_fra, attr.err_txt, pr_NOFILES, rk_NOFILES, 1, 0), r);
  return true;
}

// State 3: selection set-up.
void selection_state(run_locals& r) {
  if (use_script) {
    // A target confirmed with F9 stays confirmed unless the script names its
    // own (load_script confirms or refuses that one).
    r.Error = load_script(r.filespec);
    if (r.Error == res_no_script) {
      uint16_t k = misc_msg(1, 0, 0, 2, msg_NOSCRIPT, attr.err_fra, attr.err_txt, pr_RETRY, rk_RETRY, 0);
      r.Error = res_ok;  // Retry and Esc go back to path entry with no result
      back_to_path_entry(k, r);
    } else if (r.Error != res_ok) {
      r.program_cycle = 0;
    } else if (!refuse_held_target(r)) {
      display_stats();
      r.program_cycle = no_prompt ? 6 : 1;
    }
    return;
  }
  size_t n = std::strlen(r.filespec);
  include[0] = new (std::nothrow) char[n + 1];
  if (!include[0]) panic(-1);
  std::memcpy(include[0], r.filespec, n + 1);
  include[1] = nullptr;
  num_includes = 1;
  num_excludes = 0;
  include_processed[0] = 0;
  std::memset(hdr.source_drives, 0, sizeof hdr.source_drives);
  hdr.source_drives[0] = r.filespec[0];
  if (!refuse_held_target(r)) r.program_cycle = 6;
}

}  // namespace

namespace {

// The answer to a box over a selection that cannot be backed up: A ends the
// run, R and Esc go back to path entry.
void answer_selection_box(uint16_t k, run_locals& r) {
  if (k != 'A') script_loaded = 0;
  back_to_path_entry(k, r);
}

// More files selected than a set header can count: the box (A ends the run,
// R and Esc go back to path entry) and the log say how many and how to split
// them; an unattended run ends without waiting.
void refuse_selection(run_locals& r, uint32_t count) {
  char number[12], t174[100];
  std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(count));
  std::snprintf(t174, sizeof t174, msg_text(slot_TOOMANYFILES), number);
  log_line("%s %s", t174, msg_text(slot_SPLITFILES));
  if (no_prompt) {
    r.Error = res_bad_end;
    r.program_cycle = 0;
    return;
  }
  placeholders ph;
  ph.show(0, t174);
  uint16_t k = misc_msg(1, 0, 0, 2, msg_TOOMANYFILES, attr.err_fra, attr.err_txt, pr_NOFILES, rk_NOFILES, 0);
  answer_selection_box(k, r);
}

}  // namespace

// State 6: the counting pass.
void counting_state(run_locals& r) {
  if (hard_drive && !valid_bu_path) {
    log_no_target_dir();
    r.Error = res_bad_end;
    r.program_cycle = 0;
    return;
  }
  int16_t stop = 0;  // the result that ends the pass: -51, or -98 unattended
  bool aborted = false;
  uint32_t selected_files = 0;  // counted past the header's 16 bits, so that too many is told
  for (int i = 0; i < num_includes && !aborted; i++) {
    include_processed[i] = -1;
    include_files[i] = 0;
    dos::find_data fd{};
    int16_t s = include_search(true, include[i], fd);
    if (s < 0) {
      stop = s;
      aborted = true;
      break;
    }
    if (s > 0) {
      if (s == dos::err_file_not_found || s == dos::err_path_not_found || s == dos::err_no_more_files) {
        log_nothing_selected(shown_spec(include[i]).text);
      } else {
        // The directory could not be listed (the host refuses it): its files
        // are left out, and the log names the include and DOS's cause.
        log_skipped(shown_spec(include[i]).text, dos_error_text(static_cast<uint16_t>(s)));
        includes_left_out++;
      }
      continue;
    }
    while (s == 0) {
      char full[path_buf];
      if (entry_path(include[i], fd.name, full, sizeof full) && selected(fd, full)) {
        t_ct += fd.size;
        selected_files++;
        include_files[i]++;
        include_processed[i] = 0;
      }
      // A retry after a failed step repeats that step only: no entry is counted twice.
      s = include_search(false, include[i], fd);
      if (s < 0) {
        stop = s;
        aborted = true;
      }
    }
    if (aborted) break;
    if (include_processed[i] == 0) include_processed[i] = 1;
    else log_nothing_selected(shown_spec(include[i]).text);
  }
  if (aborted) {
    r.Error = stop;
    r.program_cycle = 0;
    return;
  }
  for (int i = 0; i < num_includes; i++)
    if (include_processed[i] != -1) include_processed[i] = 0;
  if (selected_files > max_set_files) {
    refuse_selection(r, selected_files);
    return;
  }
  hdr.filesTotal = static_cast<uint16_t>(selected_files);
  if (hdr.filesTotal == 0) {
    if (no_prompt) {
      // No one is there to enter other files: the run ends, the lines above
      // ("Nothing selected by ...") saying why, and no set is made.
      r.Error = res_bad_end;
      r.program_cycle = 0;
      return;
    }
    uint16_t k = misc_msg(1, 0, 0, 2, use_script ? msg_NOFILESSCR : msg_NOFILES, attr.dc1_fra, attr.dc1_txt,
                          pr_NOFILES, rk_NOFILES, 0);
    answer_selection_box(k, r);
    return;
  }
  std::snprintf(hdr.path, sizeof hdr.path, "%s", bu_path);
  hdr.bytesTotal = t_ct;
  r.program_cycle = hard_drive ? 7 : 4;
}

namespace {

// Copy pass, one include: 0 when the pass goes on, else the result that ends the run.
int16_t copy_include(int i, run_locals& r) {
  // The set directory of the include: from its absolute directory, so that a
  // relative one (C:DATA\*.*) lands where the restore walks (C\WORK\DATA\).
  char dir[160];
  bool fits = spec_directory(include[i], dir, sizeof dir);
  char root[4] = {static_cast<char>('A' + space.drive - 1), ':', '\\', 0};
  int n = std::snprintf(curr_path, sizeof curr_path, "%s%c%s", hard_drive ? hard_drive_path : root, dir[0],
                        dir + 2);
  fits = fits && static_cast<size_t>(n) < sizeof curr_path;
  int16_t made = fits ? make_path(curr_path) : int16_t{res_no_dir};
  if (made == res_no_memory) panic(-1);
  if (made == res_no_dir && fits) {
    if (hard_drive) {
      made = target_dir_failed(curr_path);  // a full disk ends the run, saying so
      if (made == res_disk_full) return res_disk_full;
    } else {
      if (getFreeSpace(space, attr) != 0) return res_abort;
      if (space.free_space == 0) {  // a full floppy: the directories go on the next disk
        if (writeHeader(space, hdr, attr) != 0 || move_to_next_disk() != 0) return res_abort;
        made = make_path(curr_path);
        if (made == res_no_memory) panic(-1);
      }
    }
  }
  if (made == res_abort) return res_abort;
  if (made == res_no_dir) {
    // The include's files cannot be stored: they count as bad, and the log
    // says so and why (DOS's refusal of the directory).
    include_processed[i] = -1;
    r.badfiles = static_cast<int16_t>(r.badfiles + include_files[i]);
    files_taken += uint32_t(include_files[i]);  // done with: no disk is asked for them
    uint16_t cause = fits ? dos::last_error() : uint16_t{dos::err_path_not_found};
    log_skipped(shown_spec(include[i]).text, dos_error_text(cause));
    return res_ok;
  }
  if (getFreeSpace(space, attr) != 0) return res_abort;
  if (space.free_space == 0 && files_to_come()) {
    if (hard_drive) return res_disk_full;  // the set ends here
    if (writeHeader(space, hdr, attr) != 0) return res_abort;
    if (move_to_next_disk() != 0) return res_abort;
  }
  int16_t s;
  for (;;) {
    s = include_search(true, include[i], ffblk);
    if (s < 0) return s;
    if (s == 0) break;
    if (no_prompt) {
      // The files counted for it are gone, and no one is there to look: they
      // count as bad, and the log names the include.
      r.badfiles = static_cast<int16_t>(r.badfiles + include_files[i]);
      files_taken += uint32_t(include_files[i]);
      log_skipped(shown_spec(include[i]).text, msg_text(msg_NOFILES[0]));
      include_processed[i] = 1;
      return res_ok;
    }
    uint16_t k = misc_msg(1, 0, 0, 2, msg_NOFILES, attr.dc1_fra, attr.dc1_txt, pr_NOFILES, rk_NOFILES, 0);
    if (k == 'A') return res_abort;
  }
  while (s == 0) {
    char infile[path_buf];
    if (entry_path(include[i], ffblk.name, infile, sizeof infile) && selected(ffblk, infile)) {
      int16_t res = copy_file_step(infile, next_file_row(), r.badfiles);
      if (res != res_ok) return res;
    }
    if (abort_asked()) return res_abort;
    s = include_search(false, include[i], ffblk);
    if (s < 0) return s;
  }
  include_processed[i] = 1;
  return res_ok;
}

}  // namespace

// State 7: the copy pass.
void copy_state(run_locals& r) {
  // A hard-disk set has one header, written here before any file so that its
  // room is taken and a run cut short leaves a set without the last-disk mark;
  // the record is written again in place when the set is complete.
  files_taken = 0;
  if (hard_drive && writeHeader(space, hdr, attr) != 0) {
    r.Error = res_abort;
    r.program_cycle = 0;
    return;
  }
  for (int i = 0; i < num_includes; i++) {
    if (include_processed[i] == -1) continue;
    int16_t res = copy_include(i, r);
    if (res == res_disk_full && hard_drive) {
      // The set ends with the files stored whole (the one cut short is gone)
      // and is not complete: its header keeps the record written above,
      // without the last-disk mark, so that no reader takes it as whole.
      r.Error = res;
      r.program_cycle = 0;
      return;
    }
    if (res != res_ok) {
      r.Error = res;
      r.program_cycle = 0;
      return;
    }
  }
  hdr.status |= hs_last_disk;
  if (!hard_drive) hdr.numDisks = hdr.diskNum;  // the last disk carries the true count
  r.Error = writeHeader(space, hdr, attr);
  r.program_cycle = 0;
}

namespace {

// State 0: the end of the run.
int16_t end_state(run_locals& r) {
  set_unattended_answer(nullptr);
  if (stopped_unattended && r.Error == res_abort) r.Error = res_bad_end;  // no user aborted it
  // A disk whose image another program deleted, cut or replaced took its
  // part of the set with it: the run cannot end as a good one (the machine
  // checks each disk's file when the drive lets go of it, and the one in the
  // drive now).
  if (!pc::floppy::take_lost_disks().empty() && !hard_drive && r.Error == res_ok) r.Error = res_disk_lost;
  // An include passed over because its directory is missing counts as one
  // left out, beside the files skipped after errors.
  int16_t left_out = static_cast<int16_t>(r.badfiles + (r.Error == res_ok ? includes_left_out : 0));
  end_report(left_out, r.Error);
  // A run that left files out is no success, though it went to its end.
  if (left_out > 0 && r.Error == res_ok) r.Error = res_bad_files;
  free_script_texts();
  free_msg_strings();
  if (logfile) dos::text_close(logfile);
  logfile = nullptr;
  dos::set_verify(save_verify != 0);
  vcritout();
  return r.Error;
}

}  // namespace

int16_t backup(const char* upath, int16_t upath_len, const char* c_flags, int16_t c_flags_len) {
  reset_backup_context();
  reset_console();
  forget_full_dir();
  run_locals r{};
  // 1, 2: the run's locals, space and hdr at their start values.
  r.buffer_size = 8192;
  r.Error = 0;
  r.badfiles = 0;
  // 3: the command line.
  from_padded_strcpy(user_path, upath, std::min<size_t>(upath_len > 0 ? upath_len : 0, 81));
  from_padded_strcpy(command_flags, c_flags, std::min<size_t>(c_flags_len > 0 ? c_flags_len : 0, 9));
  len = static_cast<int16_t>(std::strlen(user_path));
  flag_len = static_cast<int16_t>(std::strlen(command_flags));
  // 4: the critical-error handler (the copy routines' own state is at its
  // start values from the reset).
  vcritin();
  set_unattended_answer(answer_unattended);
  // 5, 6: screen layout and language file.
  get_attrs(attr, pos);
  int16_t loaded = load_msg_strings("flopsave.LNG");
  if (loaded != 1) {
    // A script run without prompting has no one to press the key: the text
    // stays shown and the run ends with the loader's code.
    const bool script_run = flag_len > 0 && std::toupper(static_cast<unsigned char>(command_flags[0])) == 'S';
    const bool unasked = script_run && script_says_no_prompt(user_path);
    vcritout();
    pc::screen::clear();
    pc::screen::put_text("Error Opening FLOPSAVE.LNG  - File Must Reside On System \n");
    if (unasked) {
      no_prompt = 1;
    } else {
      pc::screen::put_text("Press Any Key To Continue");
      getkey();
    }
    set_unattended_answer(nullptr);
    return loaded;
  }
  // 7: DOS 3 or later.
  if (dos_ver() < 3) panic(-19);
  // 8, 9: the files window's first row (pos is known now) and the verify flag.
  line = static_cast<int16_t>(pos.top);
  save_verify = dos::get_verify() ? 1 : 0;
  verify_flag = 1;
  dos::set_verify(true);
  // 10, 11: floppy drives and the target drive A:.
  drives = static_cast<int16_t>(lastfloppy() + 1);
  space.drive = 1;
  drive_data.drive_num = static_cast<int16_t>(space.drive - 1);
  get_drive_data(&drive_data);
  std::snprintf(hard_drive_path, sizeof hard_drive_path, "%c:\\", static_cast<char>(space.drive + 64));
  valid_bu_path = 0;
  // 12: trailing blanks, control characters and bytes above '~' off the path.
  for (int n = len - 1; n >= 0; n--) {
    unsigned char c = static_cast<unsigned char>(user_path[n]);
    if (c > ' ' && c <= '~') break;
    user_path[n] = 0;
  }
  len = static_cast<int16_t>(std::strlen(user_path));
  // 13: floppy sizes; the largest the target drive takes. The table has a row
  // for A: and B: only.
  std::memset(disk_sizes, 0, sizeof disk_sizes);
  get_sizes();
  disk_size = 0;
  if (space.drive >= 1 && space.drive <= 2)
    for (int k = 3; k >= 0; k--)
      if (disk_sizes[space.drive - 1][k] == 1) {
        disk_size = static_cast<int16_t>(k);
        break;
      }
  main_size = disk_size;
  // 14, 15: settings and the date filter are at their start values from the
  // reset; the clock gives the set's date.
  read_run_clock();
  // 16: the set's identification.
  char est[64];
  std::snprintf(est, sizeof est, "%02d %s %02d:%02d:%02d %4d", date.day,
                date.month >= 1 && date.month <= 12 && months[date.month - 1] ? months[date.month - 1] : "",
                ttime.hour, ttime.minute, ttime.second, date.year);
  std::memcpy(hdr.est, est, sizeof hdr.est - 1);
  hdr.est[sizeof hdr.est - 1] = 0;
  // 17: the log.
  logfile = dos::text_open("FLOPSAVE.MSG", "w");
  log_start();
  // 18, 19: the first state; a script named on the command line.
  r.program_cycle = 1;
  if (flag_len > 0 && std::toupper(static_cast<unsigned char>(command_flags[0])) == 'S') {
    r.Error = load_script(user_path);
    if (r.Error == res_ok) {
      use_script = 1;
      display_stats();
    } else if (r.Error == res_no_script) {
      uint16_t k = misc_msg(1, 0, 0, 2, msg_NOSCRIPT, attr.err_fra, attr.err_txt, pr_CONTINUE, rk_CONTINUE, 0);
      if (k == 'A') {
        r.Error = res_abort;
        r.program_cycle = 0;
      } else {
        r.Error = res_ok;
        use_script = 0;
      }
    } else {
      if (r.Error != res_bad_end && r.Error != res_disk_full) r.Error = res_abort;
      r.program_cycle = 0;
    }
  }
  try {
    for (;;) {
      switch (r.program_cycle) {
        case 0:
          return end_state(r);
        case 1:
          options_state(r.program_cycle, r.Error);
          break;
        case 2:
          path_entry_state(r);
          break;
        case 3:
          selection_state(r);
          break;
        case 4:
          disk_count_state(r.program_cycle, r.Error);
          break;
        case 5:
          first_disk_state(r.program_cycle, r.Error);
          break;
        case 6:
          counting_state(r);
          break;
        case 7:
          copy_state(r);
          break;
        default:
          r.Error = res_internal;
          r.program_cycle = 0;
          break;
      }
    }
  } catch (const pc::program_exit&) {
    // A fatal stop (panic) on the way: DOS keeps the verify setting and the
    // vector it had before the run.
    dos::set_verify(save_verify != 0);
    vcritout();
    set_unattended_answer(nullptr);
    throw;
  }
}

int flopsave_main(int argc, char** argv) {
  uint8_t saved_attr = pc::screen::attribute();
  put_main_screen(buf);
  int16_t result = argc == 3 ? backup(argv[1], static_cast<int16_t>(std::strlen(argv[1])), argv[2],
                                      static_cast<int16_t>(std::strlen(argv[2])))
                             : backup("*.*", 3, "B", 1);
  pc::screen::set_attribute(saved_attr);
  pc::bios::set_cursor_shape(6, 7);
  if (!no_prompt) pc::screen::clear();  // a run without prompting leaves its end report shown
  return static_cast<uint8_t>(result);
}
