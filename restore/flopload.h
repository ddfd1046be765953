// The restore program's run: its program-wide variables (start values in
// reset_restore_context), its result codes, and the routines by which its
// modules meet. hdr, space and hard_drive are the shared ones of
// backup/shared/run_context.h.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "backup/shared/header.h"
#include "backup/shared/run_context.h"
#include "backup/shared/screen_layout.h"
#include "backup/shared/stats.h"
#include "compress/compr_head.h"
#include "disk/discovery.h"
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

// Slots of the language file the restore program alone uses, past the common ones.
constexpr int slot_short_set = 299;    // "%d of %d": files the walk met, files of the set
constexpr int slot_tmp_left = 300;     // "%s": a TMPn.$$$ left by a restore cut short
constexpr int slot_data_kept = 301;    // "%s": where restored data stays after a failed rename
constexpr int slot_stray_piece = 302;  // "%s": a piece that no set header continues

constexpr unsigned copy_buf_size = 8192;
constexpr int target_path_size = 128;  // longest target or source path taken, with its NUL

// Command line and settings.
extern char user_path[82];
extern int16_t len;
extern char command_flags[82];
extern int16_t flag_len;
extern char source_path[93];      // X:\ or the hard-disk set directory, with its backslash
extern int16_t disk_wanted;       // the disk the run expects next
extern char set_est[27];          // est of disk 1
extern char* target_paths[26];    // target directory per position of hdr.source_drives
extern int16_t no_prompt;
extern uint8_t verify_flag, save_verify;
extern int16_t overwrite_mode;    // 0 PROMPT, 1 OVER, 2 SKIP
extern int16_t overwrite_flag;    // 0 none, 1 this file, 2 every file
extern int16_t skip_flag;         // 0 none, 1 this file, 2 every file
extern int16_t bad_files;
extern uint32_t files_met;        // files of the set the walk came to (restored, kept, failed or refused)
extern uint32_t bytes_restored;
extern int16_t line;              // next row of the file list
extern int16_t tmp_number;        // number of the last TMPn.$$$ name taken
extern char tmp_checked_dir[target_path_size];  // the last target directory searched for TMPn.$$$ left over
extern char final_target[target_path_size];     // the name the file being restored takes when whole
// The split file of the disk before, whose next piece the disk in the drive
// holds (empty: none goes on onto it), and the one that goes on from it.
extern char arrived_path[hdr_split_len + 1];
extern char continued_path[hdr_split_len + 1];
extern pc::dos::text_file* logfile;  // "flopload.MSG" (null when it cannot be created)
extern char file_name[compr_name_size + 1];  // the target name restore_file lists (not TMPn.$$$)
extern compr_head file_head;
extern int16_t file_compressed;

struct rs_date {
  int16_t year, day, month;
};
struct rs_time {
  int16_t minutes, hours, hundredths, seconds;
};
extern rs_date date;
extern rs_time ttime;

// Every variable above (and the shared ones) to its start value; frees the
// target paths of an earlier run.
void reset_restore_context();

// The DOS program: the command line to restore, the run result back.
int flopload_main(int argc, char** argv);
int16_t restore(const char* upath, int16_t upath_len, const char* c_flags, int16_t c_flags_len);

// One log line (CR LF added); nothing when there is no log.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A slot's text filled with args (slot_format), as one log line.
void log_slot(int slot, std::initializer_list<slot_arg> args = {});

// Progress display.
void display_rstats();
void show_file_line(int msgno, const char* file_name);

// Option string, options menu, targets, path entry.
void read_options();
// The options menu: 0 continue, -55 confirmed exit, -51 abort.
int16_t options_menu();
// Asks the target directory of every source drive: 0, 27 Esc, -51 abort.
int16_t ask_targets();
// Frees every entry of target_paths.
void free_targets();
int16_t getPathRS(char* path, attributes& attr, positions& pos, char letter, int16_t type);

// Disks of the set.
int16_t nextDiskRS();
int16_t readHeaderRS(struct space& sp, struct hdr& h, attributes& attr);
// The header of a hard-disk source, read and checked as disk 1's is: 0,
// 27 (Esc at the bad-header box), -51.
int16_t check_source_header();
int16_t check_space();
// The restore-disk state: 0 the disk is done (the last disk when hdr says
// so), -51, -12, -98.
int16_t restore_disk();
int16_t restore_dir(const char* path, int16_t prefix_len);

// Files.
int16_t restore_file(const char* src, const char* src_dir, int16_t prefix_len);
int16_t copy_file(const char* src, const char* dst);
int16_t expand_file(const char* src, const char* dst);
// True when the file at src goes on on the next disk of the set (the rule of
// the copy and the expander).
bool file_continues(const char* src);

// Names read from a set. A plain DOS name: 1 to 8 characters, optionally a
// dot and 1 to 3 more, none of them a control character, blank or one of
// "*+,/:;<=>?[\]|, not "." or "..", not a device name (CON, NUL, AUX, PRN,
// COM1-4, LPT1-3, CLOCK$ with any extension).
bool safe_dos_name(const char* name);
// The target path of the file `name` in the disk directory `src_dir`
// (ending in a backslash; its character at prefix_len is the source drive
// letter) into out (target_path_size): the letter's target directory, then
// the directories after the letter, then the name. False when the letter is
// not a source drive of the set with a target, or the path does not fit.
bool target_of(const char* src_dir, int16_t prefix_len, const char* name, char* out);
// Shows that a name read from the set is refused (the box, Continue or
// Abort), logs it, counts it as bad: -59, or -51 after Abort.
int16_t refuse_name(const char* what);
