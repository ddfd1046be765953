// The restore program's statistics box and file list.
#include <cstdio>
#include <cstring>

#include "console/messages.h"
#include "console/screen.h"
#include "pc/screen.h"
#include "restore/flopload.h"

void display_rstats() {
  const int w = pos.stats_len - 2;
  const int col = pos.stats_col, row = pos.stats_row;
  char m[160];
  char blanks[84];
  std::snprintf(blanks, sizeof blanks, "%*s", w > 0 ? w : 0, "");
  const char* month = date.month >= 1 && date.month <= 12 && months[date.month - 1] ? months[date.month - 1] : "";
  std::snprintf(m, sizeof m, "%02d %s %02d:%02d:%02d %4d", date.day, month, ttime.hours, ttime.minutes, ttime.seconds,
                date.year);
  printstats(col, row, m, attr, w);
  std::snprintf(m, sizeof m, "%s %8lu", msg_text(141), static_cast<unsigned long>(hdr.bytesTotal));
  printstats(col, row + 2, m, attr, w);
  std::snprintf(m, sizeof m, "%s %8lu", msg_text(166), static_cast<unsigned long>(bytes_restored));
  printstats(col, row + 3, m, attr, w);
  double share = hdr.bytesTotal > 0 ? bytes_restored * 100.0 / hdr.bytesTotal : 0.0;
  std::snprintf(m, sizeof m, "%% %s%5.1f%%", msg_text(167), share);
  printstats(col, row + 4, m, attr, w);
  if (hard_drive) {
    printstats(col, row + 5, blanks, attr, w);
  } else {
    char num[8], of[8];
    if (hdr.numDisks == 0) {
      std::strcpy(num, "  ");
      std::strcpy(of, "  ");
    } else {
      std::snprintf(num, sizeof num, "%02d", disk_wanted);
      if (hdr.diskNum > hdr.numDisks) std::strcpy(of, "??");
      else std::snprintf(of, sizeof of, "%02d", hdr.numDisks);
    }
    std::snprintf(m, sizeof m, "%s%s%s%s", msg_text(144), num, msg_text(44), of);
    printstats(col, row + 5, m, attr, w);
  }
  printstats(col, row + 6, msg_text(verify_flag ? 145 : 153), attr, w);
  printstats(col, row + 7, msg_text(hard_drive ? 263 : 262), attr, w);
  char letter = hard_drive ? source_path[0] : static_cast<char>('A' + space.drive - 1);
  std::snprintf(m, sizeof m, "%s%c:", msg_text(168), letter);
  printstats(col, row + 8, m, attr, w);
  printstats(col, row + 9, hard_drive ? source_path : blanks, attr, w);
  goto_xy(0, 0);
}

void show_file_line(int msgno, const char* file_name) {
  pc::screen::set_attribute(static_cast<uint8_t>(attr.main));
  if (line <= pos.bottom) {
    goto_xy(pos.left, line);
    ++line;
  } else {
    scroll(6, pos.top, pos.bottom, pos.left, pos.right, static_cast<uint8_t>(attr.main));
    goto_xy(pos.left, pos.bottom);
  }
  char text[100];
  std::snprintf(text, sizeof text, "%s%12s", msg_text(msgno), file_name);
  pc::screen::put_text(text);
  goto_xy(0, 0);
}
