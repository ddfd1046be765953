// The backup program's run: its program-wide variables (the run context, with
// their start values in reset_backup_context), its result codes, and the
// routines by which its modules meet. The variables shared with the restore
// program (hdr, space, hard_drive, hard_drive_path, bu_path) are declared in
// backup/shared/run_context.h; the floppy layer's (target drive, disk_size,
// verify_flag) in disk/target.h.
#pragma once

#include <cstdint>

#include "backup/shared/header.h"
#include "backup/shared/run_context.h"
#include "backup/shared/screen_layout.h"
#include "compress/compr_head.h"
#include "disk/format.h"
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
// -58 and res_file_found -60 are in run_context.h, res_abort -51 (exit 205) in
// console/msgbox.h, res_format_failed -56 (formatting failed) in disk/format.h.

constexpr int max_specs = 25;      // includes, and excludes
constexpr uint32_t max_set_files = 0xFFFF;  // files one set can hold: the header counts them in 16 bits
constexpr int max_path_texts = 50; // texts the script reader allocates

// Command line.
extern char user_path[82];         // path specification or script file name (81 characters)
extern char command_flags[10];     // option string (9 characters)
extern int16_t len, flag_len;      // their lengths after the copy

extern pc::dos::text_file* logfile;  // "FLOPSAVE.MSG"

extern int16_t valid_bu_path;      // 1: the hard-disk target directory was checked and confirmed
extern int16_t main_size;          // size chosen for the run
extern int16_t compression;
extern int16_t save_verify;        // DOS's verify switch as the run found it, put back at the end
extern int16_t date_flag;          // earliest-date filter on
extern char datestr[9];            // MM/DD/YY
extern uint16_t back_date;         // DOS date of datestr
extern int16_t use_script, script_loaded, no_prompt;
extern int16_t format_opt, format_all, erase_opt, erase_prev, stop_msg;

extern char* include[max_specs];
extern char* exclude[max_specs];
extern int16_t num_includes, num_excludes;
extern int16_t include_processed[max_specs];  // -1 nothing to copy, 0 pending, 1 done
extern char* path_pointers[max_path_texts];   // every text the script reader allocated
extern int16_t path_count;
extern int16_t includes_left_out;            // script includes passed over with Continue (their directory is missing)

extern uint32_t t_ct;              // bytes selected by the counting pass
extern uint32_t bytes_copied;      // source bytes processed so far
extern uint32_t bytes_compressed;  // bytes they occupy on the target
extern int16_t line;               // next row of the files window

// Date and time last read (set-up, a file stored unchanged, a disk labelled),
// shown by the statistics box.
extern run_date date;
extern run_time ttime;

// Every variable above (and the shared ones of run_context.h and the floppy
// layer's of disk/target.h) to its start value.
void reset_backup_context();

// Statistics box, files window, end report and log (display.cpp).
void display_stats();                         // redraws the statistics box, cursor off screen
void end_report(int16_t badfiles, int16_t Error);  // state 0, step 1: box and log line
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));  // one log line, CR LF added

// Path entry field (path_entry.cpp): type 0 path specification, 1 script file
// name, 2 hard-disk target directory. 0 accepted (hdr_path changed), 27 Esc, -51 Abort.
int16_t getPath(char* hdr_path, attributes& attr, positions& pos, int16_t type);
// True when the set header's full path fits DOS in directory `dir` (a full
// path ending in a backslash): a hard-disk target any longer is refused.
bool set_header_fits(const char* dir);

// State 1: the options screen (options.cpp). Sets the next state and Error.
void options_state(int16_t& program_cycle, int16_t& Error);

// Script reader (script.cpp): 0, -59, -12 (the target's disk is full), -98 or -51.
int16_t load_script(const char* script_pathname);

// Disk sequencing (nextdisk.cpp): 0 ready, 27 Esc at the request, -51 abort.
int16_t nextDiskBU(struct space& space, struct hdr& hdr, attributes& attr);
// State 4, the disk-count question, and state 5, the first disk of the set
// (nextdisk.cpp). Each sets the next state and Error.
void disk_count_state(int16_t& program_cycle, int16_t& Error);
void first_disk_state(int16_t& program_cycle, int16_t& Error);

// Copy routines (copy.cpp), shared with the compressor.
constexpr uint16_t no_handle = 0xFFFF;  // a DOS file handle that is not open
constexpr int path_buf = 129;           // a full DOS path of at most 128 characters and its NUL
constexpr size_t dos_path_chars = 66;   // the longest full path DOS takes: "X:\" and 63 characters
extern int16_t splitNum;                // times the current file went on on a new disk
extern int16_t file_compressed;         // 1 while the compressor writes: continuation pieces begin with file_head
extern compr_head file_head;            // compressed-file header of the current file
extern int16_t check_count;             // files finished since the last open check
extern pc::dos::find_data ffblk;        // directory entry of the file the copy pass is on
extern char curr_path[path_buf];        // target directory of the include being copied
extern uint32_t files_taken;            // selected files the copy pass has begun, the current one too

// The DOS error of a failure just met: the one the critical-error handler
// recorded (the record is cleared), else DOS's last error.
uint16_t failure_code();
// The error box about one file of the copy pass: critical_error with
// `response`, `prompt`, `code` as its DOS error and `special` as its extra
// line. A run without prompting has no one to answer it: the answer is
// `unattended` at once, and the log names `path` and the cause (nothing is
// logged for a null `path`: the caller's own line says what became of the file).
uint16_t file_error_box(int response, const uint16_t* prompt, uint16_t code, char* special, const char* path,
                        uint16_t unattended);
extern uint16_t skip_cause;  // the DOS error of a file a copy routine gave up after Continue (res_file_skipped)
extern bool piece_found_full;  // a continuation piece found its fresh disk without room for its header
// The clock into date and ttime.
void read_run_clock();
// Reads the keys waiting; Esc asks msg_ABORTCOPY. True when the answer is Y.
bool abort_asked();
// The per-file step of the copy pass: stores the file of ffblk, found as
// infile, into curr_path (its line on `row` of the files window). 0 to go on
// with the next file (stored, or skipped and counted in badfiles), else the
// result that ends the run.
int16_t copy_file_step(const char* infile, int16_t row, int16_t& badfiles);
// The current floppy is full: the disk number moves on (numDisks with it when
// passed), the next disk is prepared and curr_path made on it. 0 or -51.
int16_t move_to_next_disk();
// The last steps of storing a file, the same for a stored and a compressed
// one. A file that went on on a later disk ends on this one (split_num above
// 0): the header says so (split_end_path = path). 0 or -51.
int16_t note_split_end(struct space& sp, struct hdr& h, attributes& at, int16_t split_num, const char* path);
// True while selected files are still to come after the current one.
bool files_to_come();
// A floppy exactly full after a file while a file is still to come (an empty
// one too): its header is written and the next disk prepared (a full hard
// disk keeps the file; the next write finds it full). 0 or -51.
int16_t next_disk_if_full(struct space& sp, struct hdr& h, attributes& at);
// Takes the next row of the files window, scrolling the window when it is full.
int16_t next_file_row();
// Stores one file unchanged (outfile replaced), going on on new disks as needed:
// 0, a DOS error code, -2, -3, -4, -5, -6, -12, -48, -51 or -98.
int16_t bufile(const char* infile, const char* outfile, struct space& space, struct hdr& hdr, attributes& attr,
               uint16_t buffer_size);
// Writes buf_bytes bytes of buf to the open target. A full floppy closes the
// piece and goes on on the next disk (target replaced); a full hard disk gives
// -12, a short write with room left -48. tmp_bytes_copied (may be null) gets
// the bytes written. 0, a DOS error code, -3, -6, -12, -48, -51 or -98.
int16_t writeBlock(uint16_t& source, uint16_t& target, const char* outfile, uint16_t& attrib, const uint8_t* buf,
                   uint16_t buf_bytes, uint32_t* tmp_bytes_copied);
// Stores one file compressed (compress_file.cpp): 0, -2, -4, -5, -6, -12, -51,
// -57 (store it unchanged instead), -98, or a result of writeBlock.
int16_t compress_file(const char* input_file, const char* output_file);

// The locals of backup that its states share.
struct run_locals {
  int16_t program_cycle;  // the run state
  int16_t Error;          // the result so far
  int16_t badfiles;       // files skipped after an error
  char filespec[82];      // the accepted path specification (81 characters)
  uint16_t buffer_size;   // copy buffer, 8192 bytes
};
// State 6, the counting pass, and state 7, the copy pass (flopsave.cpp), over
// the include and exclude lists; each sets the next state and Error.
void counting_state(run_locals& r);
void copy_state(run_locals& r);

// The program's main as DOS calls it (flopsave.cpp): the result's low 8 bits are the exit code.
int flopsave_main(int argc, char** argv);
// The run (flopsave.cpp).
int16_t backup(const char* upath, int16_t upath_len, const char* c_flags, int16_t c_flags_len);
