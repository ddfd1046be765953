// The statistics box, the files window, the end report and the log lines of
// a backup run (display.cpp). Every log line ends with CR LF; with no log open
// nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backupset/log.h"  // log_line

void display_stats();                         // redraws the statistics box, cursor off screen
void end_report(int16_t badfiles, int16_t Error);  // state 0, step 1: log lines, then the box

// Takes the next row of the files window (line, then the next): below
// pos.bottom the window scrolls up one row and the last row is given again.
int16_t next_file_row();
// One line of the files window on `row`, in attr.main, the cursor after it:
// the text of label_slot and the name right-aligned in 12 columns. A file
// keeps its row while its line changes (compressed, then stored unchanged).
// Labels: 226 stored compressed, 164 stored unchanged, 165 continued.
void show_file(int16_t row, int16_t label_slot, const char* name);

void log_start();                                     // hdr.est
void log_bad_script_line(const char* script_line);    // slot_bad_script_line and the line
void log_nothing_selected(const char* spec);          // slot_nothing_selected and the include
void log_no_target_dir();                             // slots 288 : 285 286
void log_disk_ready();                                // slot_disk_ready with hdr.diskNum, hdr.numDisks
void log_stored(bool compressed, const char* source, const char* target);  // slot_compressed or slot_stored
void log_continued(const char* name);                 // slot_continued and the name
// Slot 247 with the source path, and the cause in parentheses when one is
// given (its trailing ';', ':' or '.' dropped): "... C:\A.TXT (Access denied)".
void log_skipped(const char* source, const char* cause = nullptr);
// "A disk or file error occurred: PATH (cause)": a run without prompting
// went on past an error box about PATH that no one was there to answer.
void log_file_error(const char* path, uint16_t code);
// The DOS text of error `code` as the error box shows it (1 to 36; any other
// value: the text of 36).
const char* dos_error_text(uint16_t code);

// Shows the box of `msg` (misc_msg centred, with `spacing` and `cmd`) while its
// slot_placeholder stands for `text` (cut to the widest line a box holds). The key.
uint16_t box_with_line(const uint16_t* msg, const char* text, uint8_t fra, uint8_t txt, const uint16_t* prompt,
                       const uint16_t* keys, int spacing, int cmd);
// "Cannot create DIR:" (slot_cannot_create) into out.
void cannot_create_text(char* out, size_t size, const char* dir);

// A target directory `dir` could not be made: when its drive (space.drive) has
// no free byte, the log says that `dir` cannot be created, the end report's
// full-disk box names it too, and the result is -12; otherwise -58 (the
// caller's own handling). -51 after Abort while the drive is measured.
int16_t target_dir_failed(const char* dir);
void forget_full_dir();  // at the start of a run

// The question msg_ERASEDIR about the target directory hard_drive_path, which
// it names under its first line; the caller's prompt and keys. The key.
uint16_t erase_dir_question(const uint16_t* prompt, const uint16_t* keys);
// Deletes every file below hard_drive_path (its subdirectories stay) and logs
// that it did; each failure shows the critical-error box (Retry, Abort). 0 or -51.
int16_t empty_target_dir();
