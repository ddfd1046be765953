// The restore program's run context: every program-wide variable of a run
// with the value the run's set-up gives it, the run's result codes and
// language-file slots of its own, and the one reset that restores them all.
//
// Also program-wide, from the libraries below: hdr, space, hard_drive and
// logfile ("flopload.MSG", null when it cannot be created), in
// backupset/run_context.h and reset here too; attr and pos
// (backupset/screen_layout.h, found by get_attrs at set-up), drive_data
// (disk/discovery.h, filled when the source is chosen).
//
// Records as parameters or program-wide: readHeaderRS takes space, hdr and
// attr, and getPathRS attr and pos, as parameters, as the backup's routines
// they parallel do (both still read hard_drive, source_path and no_prompt
// from here). Every other routine of the restore works on the program-wide
// variables.
#pragma once

#include <cstdint>

#include "backupset/header.h"
#include "backupset/run_context.h"
#include "compress/compr_head.h"
#include "pc/dos.h"

// Run results (DOS exit code: the low 8 bits). Positive values are DOS
// extended error codes captured by the critical-error handler.
enum : int16_t {
  rs_truncated = -1,     // expand: the data ended before the end code
  rs_read_failed = -2,   // a read failed
  rs_write_failed = -3,  // a write failed
  rs_open_failed = -5,   // the source cannot be opened, or a part's header read
  rs_create_failed = -6, // the target cannot be created
  rs_disk_full = -12,    // the target is full, or the space check failed  (exit 244)
  rs_attr_failed = -27,  // the attributes of the target cannot be set
  rs_bad_files = -36,    // the set was read to its end with bad files      (exit 220)
  rs_bad_crc = -56,      // the CRC of an expanded file does not match
  rs_decode_error = -57, // compressed data that cannot be decoded
  rs_options_exit = -55, // the user left from the options menu              (exit 201)
  rs_passed_over = -59,  // a file was passed over (kept, or failed and skipped)
  rs_bad_end = -98,      // restoring a directory failed                     (exit 158)
  rs_esc = 27,           // Esc at the disk prompt of an unattended run      (exit 27)
};
// res_ok 0, res_bad_header -42 and res_abort -51 (exit 205) are in run_context.h.
// A fatal stop (console/msgbox.h, panic) ends with its error as the status:
// 255 no memory, 240 40 columns, 242 screen symbols, 237 DOS before 3.0.

constexpr unsigned copy_buf_size = 8192;  // bytes a read or write of a restored file moves at most
constexpr int target_path_size = 128;  // longest target or source path taken, with its NUL

// Command line and settings. Start values after the colon.
extern char user_path[82];        // first argument, upper-cased: ""
extern int16_t len;               // its length: 0
extern char command_flags[82];    // the option string, upper-cased: ""
extern int16_t flag_len;          // its length: 0
extern char source_path[93];      // X:\ or the hard-disk set directory, with its backslash: ""
extern int16_t no_prompt;         // /NON, a run without prompting: 0
extern bool stopped_unattended;   // an error box answered Abort for no one in a run without prompting: false
extern uint8_t verify_flag;       // DOS verify wanted for the run: 1
extern uint8_t save_verify;       // the DOS verify switch found at start: 0
extern int16_t overwrite_mode;    // /O: 0 PROMPT, 1 OVER, 2 SKIP: 0

// The set and its disks.
extern int16_t disk_wanted;       // the disk the run expects next: 1
extern char set_est[27];          // est of disk 1: ""
extern char* target_paths[26];    // heap target directory per position of hdr.source_drives: all null
// By drive number (1 = A:): a target drive DOS does not know, found by
// check_space for the disk in hand: all false.
extern bool drive_missing[27];
// The split file of the disk before, whose next piece the disk in the drive
// holds (empty: none goes on onto it), and the one that goes on from it: "".
extern char arrived_path[hdr_split_len + 1];
extern char continued_path[hdr_split_len + 1];

// Files and counts.
extern int16_t overwrite_flag;    // 0 none, 1 this file, 2 every file: 0
extern int16_t skip_flag;         // 0 none, 1 this file, 2 every file: 0
extern int16_t bad_files;         // files passed over after a failure, or refused: 0
extern uint32_t files_met;        // files of the set the walk came to (restored, kept, failed or refused): 0
extern uint32_t bytes_restored;   // bytes written to restored files: 0
extern int16_t tmp_number;        // number of the last TMPn.$$$ name taken: 0
extern char tmp_checked_dir[target_path_size];  // the last target directory searched for TMPn.$$$ left over: ""
extern char final_target[target_path_size];     // the name the file being restored takes when whole: ""
extern char file_name[compr_name_size + 1];     // the target name restore_file lists (not TMPn.$$$): ""
extern compr_head file_head;                    // the first 24 bytes of the file being restored: zero
extern int16_t file_compressed;                 // 1: that file is stored compressed: 0

// Screen.
extern int16_t line;                 // next row of the file list: pos.top

struct rs_date {
  int16_t year, day, month;
};
struct rs_time {
  int16_t minutes, hours, hundredths, seconds;
};
extern rs_date date;   // the start of the run, taken at set-up: zero
extern rs_time ttime;

// Every variable above, and hdr, space and hard_drive, to its start value;
// frees the target paths of an earlier run.
void reset_restore_context();
// Frees every entry of target_paths and sets it to null.
void free_targets();
