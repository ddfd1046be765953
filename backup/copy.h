// The copy pass's per-file routines (copy.cpp): storing a file unchanged, the
// writes that go on on the next disk, the error boxes about a file, and the
// files window's rows. The compressor (compress_file.h) shares them. The
// file's own state (ffblk, curr_path, splitNum ...) is in run_context.h.
#pragma once

#include <cstdint>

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
