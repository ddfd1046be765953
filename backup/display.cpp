// The statistics box, the files window, the log lines and the end report.
#include "backup/display.h"

#include <cstdio>
#include <cstring>

#include "backup/run_context.h"
#include "backupset/paths.h"
#include "backupset/stats.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/screen.h"

namespace {

// A month outside 1 to 12, or a table entry that is still null, gives an empty string, so the
// result can go straight into a text without a check.
const char* month_name(int month) {
  return (month >= 1 && month <= 12 && months[month - 1]) ? months[month - 1] : "";
}

// Share of part in whole as "%5.1f%%", five blanks and the sign while whole is 0.
void percent(stat_text& t, uint32_t part, uint32_t whole) {
  // The product is formed in double because part * 100 in 32 bits would wrap once part passes
  // about 42.9 million. 1 of 3 gives 33.3%.
  if (whole > 0)
    t.fixed1(static_cast<double>(part) * 100.0 / static_cast<double>(whole)).chr('%');
  else
    t.blanks(5);
}

}  // namespace

void display_stats() {
  const int col = pos.stats_col, row = pos.stats_row;
  const int w = pos.stats_len - 2;
  auto put = [&](int offset, const stat_text& t) { printstats(col, row + offset, t.c_str(), attr, w); };

  if (date_flag)
    put(0, stat_text().str(msg_text(slot_files_dated_from)).str(datestr).blanks(3));
  else
    put(0, stat_text().stamp(date.day, month_name(date.month), ttime.hour, ttime.minute, ttime.second, date.year));
  put(2, stat_text().str(msg_text(slot_total_bytes)).chr(' ').num(static_cast<long>(hdr.bytesTotal), 8));
  put(3, stat_text().str(msg_text(slot_bytes_backed_up)).chr(' ').num(static_cast<long>(bytes_copied), 8));
  {
    stat_text t;
    t.str("% ").str(msg_text(slot_share_backed_up));
    percent(t, bytes_copied, hdr.bytesTotal);
    put(4, t);
  }
  {
    stat_text t;
    if (compression) {
      // Saving: the share of the source bytes that storing them spared.
      t.str("% ").str(msg_text(slot_share_saved));
      if (bytes_copied > 0)
        t.fixed1((static_cast<double>(bytes_copied) - static_cast<double>(bytes_compressed)) * 100.0 /
                 static_cast<double>(bytes_copied))
            .chr('%');
      else
        t.blanks(5);
    } else {
      t.blanks(23);
    }
    put(5, t);
  }
  {
    stat_text t;  // on a hard disk: empty, printstats fills the line with blanks
    if (!hard_drive) {
      t.str(msg_text(slot_disk_number));
      if (hdr.numDisks == 0)
        t.blanks(2).str(msg_text(slot_of_disks)).blanks(2);
      else if (hdr.diskNum > hdr.numDisks)
        t.num(hdr.diskNum, 2, '0').str(msg_text(slot_of_disks)).str("??");
      else
        t.num(hdr.diskNum, 2, '0').str(msg_text(slot_of_disks)).num(hdr.numDisks, 2, '0');
    }
    put(6, t);
  }
  put(7, stat_text().str(msg_text(verify_flag ? slot_verify_on : slot_verify_off)));
  put(8, stat_text().str(msg_text(slot_files_selected)).chr(' ').num(hdr.filesTotal, 5));
  put(9, stat_text().str(msg_text(compression ? slot_compression_on : slot_compression_off)));
  char letter = hard_drive ? hard_drive_path[0] : static_cast<char>('A' + space.drive - 1);
  put(10, stat_text().str(msg_text(slot_target_drive)).chr(letter).chr(':'));
  put(11, stat_text().str(msg_text(hard_drive ? slot_target_hard : slot_target_floppy)));
  if (!hard_drive) {
    int size = (disk_size >= 0 && disk_size <= 3) ? disk_size : 0;
    put(12, stat_text().str(msg_text(slot_disk_size)).str(msg_text(slot_size_name_first + size)));
  } else {
    put(12, stat_text().str(hard_drive_path));
  }
  goto_xy(0, 0);
}

int16_t next_file_row() {
  if (line <= static_cast<int16_t>(pos.bottom)) return line++;
  scroll(6, pos.top, pos.bottom, pos.left, pos.right, attr.main);
  return static_cast<int16_t>(pos.bottom);
}

void show_file(int16_t row, int16_t label_slot, const char* name) {
  pc::screen::set_attribute(attr.main);
  goto_xy(pos.left, row);
  pc::screen::put_printf("%s%12s", msg_text(label_slot), name);
}

void log_start() { log_line("%s", hdr.est); }

void log_bad_script_line(const char* script_line) { log_line("%s %s", msg_text(slot_bad_script_line), script_line); }

void log_nothing_selected(const char* spec) { log_line("%s %s", msg_text(slot_nothing_selected), spec); }

void log_no_target_dir() {
  log_line("%s : %s %s", msg_text(slot_directory_not_found), msg_text(slot_needs_directory),
           msg_text(slot_not_drive_root));
}

void log_disk_ready() {
  char text[160];
  slot_format(text, sizeof text, msg_text(slot_disk_ready), {arg_num(hdr.diskNum), arg_num(hdr.numDisks)});
  log_line("%s", text);
}

void log_stored(bool compressed, const char* source, const char* target) {
  log_line("%s %s to %s", msg_text(compressed ? slot_compressed : slot_stored), source, target);
}

void log_continued(const char* name) { log_line("%s %s", msg_text(slot_continued), name); }

void log_skipped(const char* source, const char* cause) {
  char text[300];
  slot_format(text, sizeof text, msg_text(slot_skipped_after_error), {arg_str(source)});
  if (!cause || !cause[0]) {
    log_line("%s", text);
    return;
  }
  size_t n = std::strlen(cause);
  while (n > 0 && std::strchr(" ;:.", cause[n - 1])) n--;
  log_line("%s (%.*s)", text, static_cast<int>(n), cause);
}

const char* dos_error_text(uint16_t code) {
  if (code < 1 || code > dos_error_count) code = dos_error_count;
  return dos_error[code - 1] ? dos_error[code - 1] : "";
}

void log_file_error(const char* path, uint16_t code) {
  if (path && path[0]) log_line("%s %s (%s)", msg_text(slot_disk_or_file_error), path, dos_error_text(code));
  else log_line("%s %s", msg_text(slot_disk_or_file_error), dos_error_text(code));
}

uint16_t box_with_line(const uint16_t* msg, const char* text, uint8_t fra, uint8_t txt, const uint16_t* prompt,
                       const uint16_t* keys, int spacing, int cmd) {
  constexpr size_t widest = 74;  // the widest line of a centred box whose frame stays on the screen
  char shown[path_buf + 80];
  std::snprintf(shown, sizeof shown, "%s", text);
  if (std::strlen(shown) > widest) shown[widest] = 0;
  placeholders ph;
  ph.show(0, shown);
  return misc_msg(1, 0, 0, spacing, msg, fra, txt, prompt, keys, cmd);
}

namespace {

char full_dir[path_buf];  // the target directory that a full disk left unmade ("": none)

}  // namespace

void cannot_create_text(char* out, size_t size, const char* dir) {
  slot_format(out, size, msg_text(slot_cannot_create), {arg_str(dir)});
}

int16_t target_dir_failed(const char* dir) {
  if (getFreeSpace(space, attr) != 0) return res_abort;
  if (space.free_space != 0) return res_no_dir;
  char text[path_buf + 80];
  cannot_create_text(text, sizeof text, dir);
  log_line("%s", text);
  std::snprintf(full_dir, sizeof full_dir, "%s", dir);
  return res_disk_full;
}

void forget_full_dir() { full_dir[0] = 0; }

uint16_t erase_dir_question(const uint16_t* prompt, const uint16_t* keys) {
  const uint16_t lines[] = {msg_ERASEDIR[0], slot_placeholder, msg_ERASEDIR[1], msg_ERASEDIR[2], 0};
  return box_with_line(lines, hard_drive_path, attr.dc1_fra, attr.dc1_txt, prompt, keys, 1, 0);
}

namespace {

// One old file below the target: its attributes cleared first (a set's files
// keep their sources' read-only, hidden and system bits, which DOS would not
// delete), then deleted. 0, or the DOS error that kept it.
int16_t delete_old_file(const char* path) {
  extended_error();
  pc::dos::set_attributes(path, 0);
  if (pc::dos::delete_file(path) == 0) return 0;
  uint16_t e = extended_error();
  if (!e) e = pc::dos::last_error();
  return static_cast<int16_t>(e ? e : uint16_t{pc::dos::err_access_denied});
}

}  // namespace

int16_t empty_target_dir() {
  for (;;) {
    int16_t d = tree(hard_drive_path, delete_old_file);
    if (d == 0) break;
    char none[1] = "";
    if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, d, none) == 'A')
      return res_abort;
  }
  char text[path_buf + 80];
  slot_format(text, sizeof text, msg_text(slot_old_files_deleted), {arg_str(hard_drive_path)});
  log_line("%s", text);
  return res_ok;
}

namespace {

// The end report's box waits for a key, except in a run without prompting:
// no one is there to press one, so the box is left on the screen for whoever
// comes to it (the program then keeps the screen as it is), and the log line
// says the same.
void report_box(const uint16_t* msg, uint8_t fra, uint8_t txt) {
  misc_msg(1, 0, 0, 2, msg, fra, txt, pr_ABORT, rk_ABORT, no_prompt ? 1 : 0);
}

// The log line of an ending other than a good run, an abort or Esc on the
// options screen.
void log_bad_end(int16_t Error) {
  if (Error == res_internal) log_line("%s ", msg_text(slot_internal_error));
  else if (Error == res_disk_full) log_line("%s %s", msg_text(slot_target_full), msg_text(slot_cannot_go_on));
  else if (Error == res_disk_lost) log_line("%s", msg_text(slot_DISKLOST));
  else log_line("%s %s.", msg_text(slot_backup_stopped), msg_text(slot_run_not_complete));
}

// The box of such an ending.
void show_bad_end(int16_t Error) {
  if (Error == res_internal) {
    report_box(msg_INTERR, attr.err_fra, attr.err_txt);
  } else if (Error == res_disk_full && full_dir[0]) {
    // The directory that could not be made on the full disk, named first.
    char text[path_buf + 80];
    cannot_create_text(text, sizeof text, full_dir);
    const uint16_t lines[] = {slot_placeholder, msg_DISKFULL[0], msg_DISKFULL[1], 0};
    box_with_line(lines, text, attr.err_fra, attr.err_txt, pr_ABORT, rk_ABORT, 2, no_prompt ? 1 : 0);
  } else if (Error == res_disk_full) {
    report_box(msg_DISKFULL, attr.err_fra, attr.err_txt);
  } else if (Error == res_disk_lost) {
    report_box(msg_DISKLOST, attr.err_fra, attr.err_txt);
  } else {
    report_box(msg_BBADEND, attr.err_fra, attr.err_txt);
  }
}

// The three codes excluded here have their own cases in end_report.
bool bad_end(int16_t Error) { return Error != res_ok && Error != res_abort && Error != res_options_esc; }

// The abort line; before it, the cause that the floppy layer's error box named
// when its Abort ended the run (a write-protected disk, in which drive).
void log_aborted() {
  if (abort_cause) {
    const char drive[] = {static_cast<char>('A' + target_drive - 1), ':', 0};
    log_file_error(drive, abort_cause);
  }
  log_line("%s", msg_text(slot_aborted_by_user));
}

}  // namespace

void end_report(int16_t badfiles, int16_t Error) {
  // Every log line of the ending is written before a box waits, so that a
  // run cut at its end box (the terminal closed, Ctrl-C) has said how it ended.
  if (badfiles > 0) {
    char text[160];
    slot_format(text, sizeof text, msg_text(slot_backup_ended_skipped), {arg_num(badfiles)});
    log_line("%s", text);
    // Skipped files do not hide an ending that left the set incomplete, nor
    // an abort.
    if (bad_end(Error)) log_bad_end(Error);
    if (Error == res_abort) log_aborted();
    report_box(msg_BBADFILES, attr.err_fra, attr.err_txt);
    if (bad_end(Error)) show_bad_end(Error);
    return;
  }
  switch (Error) {
    case res_ok:
      log_line("%s", msg_text(slot_backup_completed));
      report_box(msg_BGOODEND, attr.dc1_fra, attr.dc1_txt);
      break;
    case res_abort:
      log_aborted();
      report_box(msg_USERABORT, attr.err_fra, attr.err_txt);
      break;
    case res_options_esc:
      log_line("%s", msg_text(slot_ended_from_options));
      break;
    default:
      log_bad_end(Error);
      show_bad_end(Error);
      break;
  }
}
