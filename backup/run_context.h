// The backup program's run context: every program-wide variable of a run with
// the value the run's set-up gives it (after the colon), the run's result
// codes, and the one reset that restores them all.
//
// Also program-wide, from the libraries below: hdr, space, hard_drive,
// hard_drive_path, bu_path and logfile ("FLOPSAVE.MSG") (backupset/run_context.h),
// the floppy layer's target drive, disk_size, verify_flag and num_errors (disk/target.h),
// all reset here too; attr and pos (backupset/screen_layout.h, found by
// get_attrs at set-up); drives, drive_data and disk_sizes (disk/discovery.h,
// filled at set-up).
//
// Records as parameters or program-wide: getPath takes attr and pos; which
// routines of the copy pass and the disk sequencing take hdr, space and attr
// is said once, in copy.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backupset/header.h"
#include "backupset/run_context.h"
#include "compress/compr_head.h"
#include "disk/target.h"
#include "pc/dos.h"

// Result codes of the backup run (DOS exit code: the low 8 bits). Positive
// values are DOS extended error codes captured by the critical-error handler.
enum : int16_t {
  res_source_read = -2,     // a source file cannot be read
  res_target_write = -3,    // a target file cannot be written
  res_source_open = -5,     // a source file cannot be opened
  res_file_skipped = -4,    // Continue chosen inside a copy routine: the file is skipped as bad
  res_target_create = -6,   // a target file cannot be created or reopened
  res_disk_full = -12,      // the hard-disk target is full            (exit 244)
  res_bad_files = -36,      // the run went to its end, with files skipped or refused (exit 220)
  res_internal = -48,       // a write stopped short with room left     (exit 208)
  res_options_esc = -55,    // Esc on the options screen, confirmed     (exit 201)
  res_no_script = -59,      // the script file cannot be opened
  res_disk_lost = -61,      // another program deleted, cut or replaced a disk's image (exit 195)
  res_bad_end = -98,        // a split file failed, no confirmed target (exit 158)
};
// res_ok 0, res_no_memory -1, res_bad_header -42, res_no_saving -57, res_no_dir
// -58 and res_file_found -60 are in backupset/run_context.h, res_abort -51 (exit 205) in
// console/msgbox.h, res_format_failed -56 (formatting failed) in disk/format.h.
// A fatal stop (console/msgbox.h, panic) ends with its error as the status:
// 255 no memory, 240 40 columns, 242 screen symbols, 237 DOS before 3.0.

constexpr int max_specs = 25;      // includes, and excludes
constexpr uint32_t max_set_files = 0xFFFF;  // files one set can hold: the header counts them in 16 bits
constexpr int max_path_texts = 50; // texts the script reader allocates

// Command line.
constexpr uint16_t no_handle = 0xFFFF;  // a DOS file handle that is not open
constexpr int path_buf = 129;           // a full DOS path of at most 128 characters and its NUL
constexpr size_t dos_path_chars = 66;   // the longest full path DOS takes: "X:\" and 63 characters

// Command line.
extern char user_path[82];         // path specification or script file name (81 characters): ""
extern char command_flags[10];     // option string (9 characters): ""
extern int16_t len, flag_len;      // their lengths after the copy: 0

// Settings.
extern int16_t valid_bu_path;      // 1: the hard-disk target directory was checked and confirmed: 0
extern int16_t main_size;          // size chosen for the run: 0
extern int16_t compression;        // 0
extern int16_t save_verify;        // DOS's verify switch as the run found it, put back at the end: 0
extern int16_t date_flag;          // earliest-date filter on: 0
extern char datestr[9];            // MM/DD/YY: ""
extern uint16_t back_date;         // DOS date of datestr: 0
extern int16_t use_script, script_loaded, no_prompt;                // 0
extern int16_t format_opt, format_all, erase_opt, erase_prev, stop_msg;  // 0

// The selection.
extern char* include[max_specs];   // all null
extern char* exclude[max_specs];   // all null
extern int16_t num_includes, num_excludes;    // 0
extern int16_t include_processed[max_specs];  // -1 nothing to copy, 0 pending, 1 done: all 0
extern int16_t include_files[max_specs];      // files the counting pass selected per include: all 0
extern char* path_pointers[max_path_texts];   // every text the script reader allocated: all null
extern int16_t path_count;                    // 0
extern int16_t includes_left_out;  // script includes passed over with Continue (their directory is missing): 0

// Counts and the screen.
extern uint32_t t_ct;              // bytes selected by the counting pass: 0
extern uint32_t bytes_copied;      // source bytes processed so far: 0
extern uint32_t bytes_compressed;  // bytes they occupy on the target: 0
extern int16_t line;               // next row of the files window: pos.top
// Date and time last read (set-up, a file stored unchanged, a disk labelled),
// shown by the statistics box: zero.
extern run_date date;
extern run_time ttime;
// Abort given for no one in an unattended run: a bad end, not the user's: false
extern bool stopped_unattended;

// The file the copy pass is on (copy.cpp, compress_file.cpp).
extern int16_t splitNum;                // times the current file went on on a new disk: 0
extern int16_t file_compressed;         // 1 while the compressor writes: continuation pieces begin with file_head: 0
extern compr_head file_head;            // compressed-file header of the current file: zero
extern int16_t check_count;             // files finished since the last open check: 0
extern pc::dos::find_data ffblk;        // directory entry of the file the copy pass is on: zero
extern char curr_path[path_buf];        // target directory of the include being copied: ""
extern uint32_t files_taken;            // selected files the copy pass has begun, the current one too: 0
extern uint16_t skip_cause;  // the DOS error of a file a copy routine gave up after Continue (res_file_skipped): 0
extern bool piece_found_full;  // a continuation piece found its fresh disk without room for its header: false

// Every variable above, and the shared ones and the floppy layer's, to its
// start value. Frees nothing: a run's lists are freed by free_script_texts.
void reset_backup_context();
