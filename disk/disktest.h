// What is in the target drive (target_drive, target.h), its root directory shown in a
// window, and emptying a formatted disk.
#pragma once
#include <cstdint>

// test_disk bits; bits 4 and 5 hold the disk-size index.
enum : int16_t {
  disk_formatted = 1,
  disk_ours = 2,        // boot sector carries this program's signature
  disk_has_files = 4,   // a file anywhere on the disk, hidden and system ones too
};
constexpr int16_t disk_size_shift = 4;

// Examines the disk: 0 when it is not formatted in a size of ours (it needs
// formatting), -51 after Abort in a box (msg_DRVNOTRDY, msg_FATERROR), else
// the bits above with the size index in bits 4-5.
int16_t test_disk();
// The root's files and directories (not hidden or system ones) in a window,
// ten at a time: M for the next page, Esc to close. Returns 27.
int16_t show_dir();
// New boot sector, every cluster freed (bad ones stay), empty root, get_DPB,
// at disk_size. 0, or the first non-zero result: -51, 27.
int16_t erase_disk();
