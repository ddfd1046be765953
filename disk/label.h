// The set's volume label on each disk, and emptying DOS's disk buffers of the
// target drive after the disk layer has written sectors behind DOS's back.
#pragma once
#include <cstdint>

#include "disk/target.h"

// Writes the label QXnn MMDDYY (disk_num and date as passed) into the root of
// the disk at disk_size: into the existing label entry, else the first free
// entry; date and time get the clock's date and time, the entry's time stamp;
// then clear_buffers. 0 (also when the root has no room: nothing written), -51
// or 27 from the boxes msg_ROOTERR_READ and msg_ROOTERR.
int16_t label_disk(uint16_t disk_num, run_date& date, run_time& time);
// Marks every buffer of the target drive in DOS's buffer chains empty (drive
// FFh, flags 0), in the layout of the DOS version (3.0, 3.1-3.x, 4.00, 4.01,
// 5 and later; EMS chains mapped in and the mapping put back; the HMA made
// addressable when DOS keeps its buffers there), then get_DPB. Dirty buffers
// are dropped, not written.
void clear_buffers();
// Make the high memory area addressable through the XMS driver (A20 on), and
// put the A20 line back as enable_hma found it.
void enable_hma();
void disable_hma();
