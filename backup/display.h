// The files window and the log lines of a backup run, beside display_stats,
// end_report and log_line of flopsave.h. Every log line ends with CR LF; with
// no log open nothing is written.
#pragma once

#include <cstdint>

// One line of the files window at row `line` (then the next row), in
// attr.main: the text of label_slot and the name right-aligned in 12 columns.
// Below pos.bottom the window scrolls up one row and the line goes on the last.
// Labels: 226 stored compressed, 164 stored unchanged, 165 continued.
void show_file(int16_t label_slot, const char* name);

void log_start();                                     // hdr.est
void log_bad_script_line(const char* script_line);    // slot 277 and the line
void log_nothing_selected(const char* spec);          // slot 276 and the include
void log_no_target_dir();                             // slots 288 : 285 286
void log_disk_ready();                                // slot 248 with hdr.diskNum, hdr.numDisks
void log_stored(bool compressed, const char* source, const char* target);  // slot 226 or 164
void log_continued(const char* name);                 // slot 165 and the name
void log_skipped(const char* source);                 // slot 247 with the source path
