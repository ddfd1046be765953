// The floppy layer's program-wide state: what a program sets before it calls
// the layer (the target drive, the size in force, verify) and what the layer
// leaves (the bad sectors of the last format, the cause of an Abort at its
// error box), each with its start value, and the one reset of them. The drive
// tables (drive_data, drives, disk_sizes) are drive discovery's, in
// discovery.h (included here), which the restore program links alone. The
// label stamp is label_disk's: the disk number and the date go in, the
// clock's date and time come out (label.h).
#pragma once
#include <cstdint>

#include "disk/discovery.h"

extern uint8_t target_drive;  // the drive the layer works on, 1 = A: (start 1)
extern int16_t disk_size;     // size index of the disk in it, size_360k to size_1440k (start 0)
extern int16_t verify_flag;   // 1: writes verified, and format_disk verifies every track (start 1)
extern int16_t num_errors;    // bad sectors found by the last format_disk (start 0)
// The DOS error (dos_error[abort_cause - 1]) that the layer's last error box
// named, when the user answered it with Abort; 0 when that box named none or
// was answered otherwise (start 0). The layer has no log: the program that
// ends its run on the abort logs the cause, on drive target_drive.
extern uint16_t abort_cause;

// Every variable above to its start value.
void reset_disk_target();

// A date and a time of day as the clock gave them (month 1-12): the label
// stamp's, and the backup program's run date and time.
struct run_date {
  int16_t year, month, day;
};
struct run_time {
  int16_t hour, minute, second;
};

// Asks DOS twice for the DPB of target_drive, so that DOS rebuilds it from the
// disk after a direct write; the answer is ignored.
void get_DPB();
