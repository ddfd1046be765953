// The statistics box, the files window, the log lines and the end report.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "backup/display.h"
#include "backup/flopsave.h"
#include "backup/shared/stats.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/screen.h"

namespace {

const char* month_name(int month) {
  return (month >= 1 && month <= 12 && months[month - 1]) ? months[month - 1] : "";
}

// Share of part in whole as "%5.1f%%", five blanks and the sign while whole is 0.
void percent(char* out, size_t size, uint32_t part, uint32_t whole) {
  if (whole > 0)
    std::snprintf(out, size, "%5.1f%%", static_cast<double>(part) * 100.0 / static_cast<double>(whole));
  else
    std::snprintf(out, size, "     ");
}

}  // namespace

void display_stats() {
  const int col = pos.stats_col, row = pos.stats_row;
  const int w = pos.stats_len - 2;
  char text[160], num[32];
  auto put = [&](int offset) { printstats(col, row + offset, text, attr, w); };

  if (date_flag)
    std::snprintf(text, sizeof text, "%s%s   ", msg_text(159), datestr);
  else
    std::snprintf(text, sizeof text, "%02d %s %02d:%02d:%02d %4d", date.day, month_name(date.month), ttime.hour,
                  ttime.minute, ttime.second, date.year);
  put(0);
  std::snprintf(text, sizeof text, "%s %8lu", msg_text(141), static_cast<unsigned long>(hdr.bytesTotal));
  put(2);
  std::snprintf(text, sizeof text, "%s %8lu", msg_text(142), static_cast<unsigned long>(bytes_copied));
  put(3);
  percent(num, sizeof num, bytes_copied, hdr.bytesTotal);
  std::snprintf(text, sizeof text, "%% %s%s", msg_text(143), num);
  put(4);
  if (compression) {
    // Saving: the share of the source bytes that storing them spared.
    if (bytes_copied > 0)
      std::snprintf(num, sizeof num, "%5.1f%%",
                    (static_cast<double>(bytes_copied) - static_cast<double>(bytes_compressed)) * 100.0 /
                        static_cast<double>(bytes_copied));
    else
      std::snprintf(num, sizeof num, "     ");
    std::snprintf(text, sizeof text, "%% %s%s", msg_text(227), num);
  } else {
    std::snprintf(text, sizeof text, "%23s", "");
  }
  put(5);
  if (!hard_drive) {
    char disk[8], count[8];
    if (hdr.numDisks == 0) {
      std::strcpy(disk, "  ");
      std::strcpy(count, "  ");
    } else {
      std::snprintf(disk, sizeof disk, "%02d", hdr.diskNum);
      if (hdr.diskNum > hdr.numDisks)
        std::strcpy(count, "??");
      else
        std::snprintf(count, sizeof count, "%02d", hdr.numDisks);
    }
    std::snprintf(text, sizeof text, "%s%s%s%s", msg_text(144), disk, msg_text(44), count);
  } else {
    text[0] = 0;  // printstats fills the line with blanks
  }
  put(6);
  std::snprintf(text, sizeof text, "%s", msg_text(verify_flag ? 145 : 153));
  put(7);
  std::snprintf(text, sizeof text, "%s %5u", msg_text(146), static_cast<unsigned>(hdr.filesTotal));
  put(8);
  std::snprintf(text, sizeof text, "%s", msg_text(compression ? 225 : 224));
  put(9);
  char letter = hard_drive ? hard_drive_path[0] : static_cast<char>('A' + space.drive - 1);
  std::snprintf(text, sizeof text, "%s%c:", msg_text(147), letter);
  put(10);
  std::snprintf(text, sizeof text, "%s", msg_text(hard_drive ? 257 : 256));
  put(11);
  if (!hard_drive) {
    int size = (disk_size >= 0 && disk_size <= 3) ? disk_size : 0;
    std::snprintf(text, sizeof text, "%s%s", msg_text(179), msg_text(180 + size));
  } else {
    std::snprintf(text, sizeof text, "%s", hard_drive_path);
  }
  put(12);
  goto_xy(0, 0);
}

void show_file(int16_t label_slot, const char* name) {
  if (line > pos.bottom) {
    scroll(6, pos.top, pos.bottom, pos.left, pos.right, static_cast<uint8_t>(attr.main));
    line = static_cast<int16_t>(pos.bottom);
  }
  char text[160];
  std::snprintf(text, sizeof text, "%s%12s", msg_text(label_slot), name ? name : "");
  int width = static_cast<int>(pos.right) - static_cast<int>(pos.left) + 1;
  int n = static_cast<int>(std::strlen(text));
  pc::screen::set_attribute(static_cast<uint8_t>(attr.main));
  disp_field(pos.left, line, text, n < width ? n : width);
  line++;
  goto_xy(0, 0);
}

void log_line(const char* fmt, ...) {
  if (!logfile) return;
  va_list ap;
  va_start(ap, fmt);
  pc::dos::text_vprintf(logfile, fmt, ap);
  va_end(ap);
  pc::dos::text_puts("\n", logfile);
}

void log_start() { log_line("%s", hdr.est); }

void log_bad_script_line(const char* script_line) { log_line("%s %s", msg_text(277), script_line); }

void log_nothing_selected(const char* spec) { log_line("%s %s", msg_text(276), spec); }

void log_no_target_dir() { log_line("%s : %s %s", msg_text(288), msg_text(285), msg_text(286)); }

void log_disk_ready() {
  char text[160];
  slot_format(text, sizeof text, msg_text(248), {arg_num(hdr.diskNum), arg_num(hdr.numDisks)});
  log_line("%s", text);
}

void log_stored(bool compressed, const char* source, const char* target) {
  log_line("%s %s to %s", msg_text(compressed ? 226 : 164), source, target);
}

void log_continued(const char* name) { log_line("%s %s", msg_text(165), name); }

void log_skipped(const char* source) {
  char text[300];
  slot_format(text, sizeof text, msg_text(247), {arg_str(source)});
  log_line("%s", text);
}

namespace {

void report_box(const uint16_t* msg, uint8_t fra, uint8_t txt) {
  misc_msg(1, 0, 0, 2, msg, fra, txt, pr_ABORT, rk_ABORT, 0);
}

// The box and log line of an ending other than a good run, an abort or Esc on
// the options screen.
void report_bad_end(int16_t Error) {
  const uint8_t ef = static_cast<uint8_t>(attr.err_fra), et = static_cast<uint8_t>(attr.err_txt);
  if (Error == res_internal) {
    report_box(msg_INTERR, ef, et);
    log_line("%s ", msg_text(34));
  } else if (Error == res_disk_full) {
    report_box(msg_DISKFULL, ef, et);
    log_line("%s %s", msg_text(59), msg_text(60));
  } else {
    report_box(msg_BBADEND, ef, et);
    log_line("%s %s.", msg_text(76), msg_text(72));
  }
}

bool bad_end(int16_t Error) { return Error != res_ok && Error != res_abort && Error != res_options_esc; }

}  // namespace

void end_report(int16_t badfiles, int16_t Error) {
  const uint8_t ef = static_cast<uint8_t>(attr.err_fra), et = static_cast<uint8_t>(attr.err_txt);
  if (badfiles > 0) {
    report_box(msg_BBADFILES, ef, et);
    char text[160];
    slot_format(text, sizeof text, msg_text(243), {arg_num(badfiles)});
    log_line("%s", text);
    // Skipped files do not hide an ending that left the set incomplete.
    if (bad_end(Error)) report_bad_end(Error);
    return;
  }
  switch (Error) {
    case res_ok:
      report_box(msg_BGOODEND, static_cast<uint8_t>(attr.dc1_fra), static_cast<uint8_t>(attr.dc1_txt));
      log_line("%s", msg_text(246));
      break;
    case res_abort:
      report_box(msg_USERABORT, ef, et);
      log_line("%s", msg_text(244));
      break;
    case res_options_esc:
      log_line("%s", msg_text(245));
      break;
    default:
      report_bad_end(Error);
      break;
  }
}
