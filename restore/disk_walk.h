// The disks of a set (disk_walk.cpp): the disk prompt and the header check,
// the space check, the walk of a disk and of its directories, and the checks
// of every name the walk reads from the set. All but readHeaderRS work on the
// program-wide run variables (run_context.h).
#pragma once

#include <cstdint>

#include "backupset/screen_layout.h"

// Asks for disk disk_wanted (no prompt for a set directory without
// prompting), reads and checks its header into hdr: 0 accepted (logged),
// 27 Esc, -51 abort, -98 a set directory without prompting whose header is
// not valid or names another disk.
int16_t nextDiskRS();
// Reads the source's header file into h, on the records it is given, and
// checks it (the counts for diskettes only), the split paths rewritten to
// the source drive: 0, -42 not a valid header (without prompting also a
// header that cannot be opened or read, logged), -51 abort.
int16_t readHeaderRS(struct space& sp, struct hdr& h, attributes& attr);
// Whether the floppy in the drive is still the disk whose header is in hdr
// (the user may change disks at any prompt): 0 it is, 1 it is not or its
// header cannot be read, -51 abort at a box on the way.
int16_t disk_changed();
// The header of a hard-disk source, read and checked as disk 1's is: 0,
// 27 (Esc at the bad-header box), -51.
int16_t check_source_header();
// Measures every drive a target directory lies on: 0, -12 one is full, the
// non-zero result of getFreeSpace, or -98 a device error without prompting.
// Marks in drive_missing the drives DOS does not know.
int16_t check_space();
// The restore-disk state: every letter directory of the disk in the drive,
// then the file split at its end: 0 the disk is done (the last disk when hdr
// says so), 1 the split file changed disk (walk the disk now in the drive),
// -51, -12, -98.
int16_t restore_disk();
// Restores the disk directory `path` (ending in a backslash; its character
// at prefix_len is the source drive letter) and all below it: 0, -51, -12,
// -98, or the non-zero result of make_path.
int16_t restore_dir(const char* path, int16_t prefix_len);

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
// Abort; without prompting logged with its cause), logs it, counts it as
// bad: -59, or -51 after Abort.
int16_t refuse_name(const char* what);
