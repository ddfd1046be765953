// The copy pass's per-file routines (copy.cpp): storing a file unchanged, the
// steps that storing a file unchanged and compressed share, the writes that go
// on on the next disk, the error boxes about a file, and the files window's
// rows. The file's own state (ffblk, curr_path, splitNum ...) is in
// run_context.h.
//
// The run's records, hdr, space and attr, are program-wide: every routine
// here, compress_file and the statistics work on those. Two routines take them
// as parameters as well, as their callers call them, and every caller passes
// the program-wide records: bufile, whose steps (and writeBlock) use the
// program-wide ones, and nextDiskBU (nextdisk.h), which uses its parameters
// for its own boxes and headers while the floppy layer it calls is handed the
// drive (target_drive) and draws in the program-wide attr.
#pragma once

#include <cstdint>

#include "backup/run_context.h"
#include "backupset/header.h"
#include "backupset/screen_layout.h"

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

// The file being stored and its open handles (no_handle while closed): what
// the steps bufile and compress_file share work on.
struct stored_file {
  const char* infile;
  const char* outfile;
  uint16_t source = no_handle;
  uint16_t target = no_handle;
  uint16_t attrib = 0;  // the source's DOS attributes, which the target gets at the end
};
// The steps bufile and compress_file share. Each gives 0 to go on with the
// next step, else the result that ends the file.
// Steps 2 to 5, numbered alike in both: 2 the source's attributes into
// f.attrib (when they cannot be read, the Continue/Abort/Retry box: Continue
// takes 20h, archive; -51), 3 open f.infile for reading (the DOS error that
// says why, or -5), 4 create f.outfile, an existing file replaced (-6), 5 Esc
// waiting asks whether to stop (-51 for Y).
int16_t opening_step(int step, stored_file& f);
// The six steps after the last write, by place (bufile's 8 to 13,
// compress_file's 11 to 16): 0 the target gets the source's date and time and
// both are closed; 1 the open check, with verify every file, else when
// check_count is 10 (the first file finished on a disk) and then every
// eleventh (-6 when it does not open); 2 the target gets f.attrib (when that
// fails, the box: Continue sets f.attrib to 20h; -51; a run without prompting
// goes on and the log says so); 3 a file that went on on a later disk
// (splitNum above 0) ends on this one: the header says so, split_end_path =
// outfile (-51); 4 the statistics; 5 a floppy exactly full while a file is
// still to come (an empty one too): its header is written and the next disk
// prepared (-51; a full hard disk keeps the file, the next write finds it full).
int16_t closing_step(int place, stored_file& f);
// Every way out: after a failure (result not 0) the files still open are
// closed and outfile is deleted on the current target.
void end_stored_file(stored_file& f, int16_t result);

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
// True while selected files are still to come after the current one.
bool files_to_come();
// Stores one file unchanged (outfile replaced), going on on new disks as
// needed: 0, a DOS error code, -2, -3, -4, -5, -6, -12, -48, -51 or -98. The
// records passed are the program-wide ones (see above).
int16_t bufile(const char* infile, const char* outfile, struct space& space, struct hdr& hdr, attributes& attr,
               uint16_t buffer_size);
// Writes buf_bytes bytes of buf to the open target. A full floppy closes the
// piece and goes on on the next disk (target replaced); a full hard disk gives
// -12, a short write with room left -48. tmp_bytes_copied (may be null) gets
// the bytes written. 0, a DOS error code, -3, -6, -12, -48, -51 or -98.
int16_t writeBlock(uint16_t& source, uint16_t& target, const char* outfile, uint16_t& attrib, const uint8_t* buf,
                   uint16_t buf_bytes, uint32_t* tmp_bytes_copied);
