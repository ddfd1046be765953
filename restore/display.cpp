// The restore program's statistics box and file list.
#include <cstdio>
#include <cstring>

#include "backupset/screen_layout.h"
#include "backupset/stats.h"
#include "console/messages.h"
#include "console/screen.h"
#include "pc/screen.h"
#include "restore/display.h"
#include "restore/run_context.h"

// Paints the run variables straight onto the main screen, keeping no copy of its own. The
// statistics box is rewritten in place, row by row at fixed offsets from its top, so it can be
// redrawn at any time, while the file list grows by one row a call through the shared counter
// line.
void display_rstats() {
  const int w = pos.stats_len - 2;
  const int col = pos.stats_col, row = pos.stats_row;
  auto put = [&](int offset, const stat_text& t) { printstats(col, row + offset, t.c_str(), attr, w); };
  stat_text blanks;
  blanks.blanks(w);
  // A month outside 1 to 12, or one with no name, gives an empty string instead of a read outside
  // months.
  const char* month = date.month >= 1 && date.month <= 12 && months[date.month - 1] ? months[date.month - 1] : "";
  put(0, stat_text().stamp(date.day, month, ttime.hours, ttime.minutes, ttime.seconds, date.year));
  put(2, stat_text().str(msg_text(slot_total_bytes)).chr(' ').num(static_cast<long>(hdr.bytesTotal), 8));
  put(3, stat_text().str(msg_text(slot_bytes_restored)).chr(' ').num(static_cast<long>(bytes_restored), 8));
  // A zero total shows 0.0 instead of dividing by zero; 50 of 200 bytes gives 25.0.
  double share = hdr.bytesTotal > 0 ? bytes_restored * 100.0 / hdr.bytesTotal : 0.0;
  put(4, stat_text().str("% ").str(msg_text(slot_share_restored)).fixed1(share).chr('%'));
  if (hard_drive) {
    put(5, blanks);
  } else {
    stat_text t;
    t.str(msg_text(slot_disk_number));
    if (hdr.numDisks == 0)
      t.blanks(2).str(msg_text(slot_of_disks)).blanks(2);
    else if (hdr.diskNum > hdr.numDisks)
      t.num(disk_wanted, 2, '0').str(msg_text(slot_of_disks)).str("??");
    else
      t.num(disk_wanted, 2, '0').str(msg_text(slot_of_disks)).num(hdr.numDisks, 2, '0');
    put(5, t);
  }
  printstats(col, row + 6, msg_text(verify_flag ? slot_verify_on : slot_verify_off), attr, w);
  printstats(col, row + 7, msg_text(hard_drive ? slot_source_hard : slot_source_floppy), attr, w);
  // Drive numbers start at 1, so 1 gives A and 2 gives B.
  char letter = hard_drive ? source_path[0] : static_cast<char>('A' + space.drive - 1);
  put(8, stat_text().str(msg_text(slot_source_drive)).chr(letter).chr(':'));
  printstats(col, row + 9, hard_drive ? source_path : blanks.c_str(), attr, w);
  goto_xy(0, 0);
}

void show_file_line(int msgno, const char* file_name) {
  pc::screen::set_attribute(attr.main);
  // Once full, line stays at pos.bottom + 1, so every later call scrolls and writes on the bottom
  // row.
  if (line <= pos.bottom) {
    goto_xy(pos.left, line);
    ++line;
  } else {
    scroll(6, pos.top, pos.bottom, pos.left, pos.right, attr.main);
    goto_xy(pos.left, pos.bottom);
  }
  char text[100];
  std::snprintf(text, sizeof text, "%s%12s", msg_text(msgno), file_name);
  pc::screen::put_text(text);
  goto_xy(0, 0);
}
