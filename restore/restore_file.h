// One file of the set back onto the target (restore_file.cpp): compressed or
// stored as is, the overwrite answers, the temporary file that replaces an
// existing target, and the copy of a stored file across the disks it is
// split over. All work on the program-wide run variables (run_context.h).
#pragma once

#include <cstdint>

#include "pc/dos.h"

// The attributes of a stored file not yet read (the walk of a directory has
// them from its search; a file followed onto another disk has not).
constexpr uint16_t attrs_unread = 0xFFFF;
// What DOS gives a file created with no attributes: the archive bit alone. A
// restored file that is to have just these needs no call to set them.
constexpr uint16_t created_attrs = pc::dos::attr_archive;
// No handle of the stored file open yet: the copy or the expander opens it.
constexpr int32_t not_held = -1;

// Restores the stored file src (its directory on the disk src_dir, ending in
// a backslash; prefix_len as for restore_dir; attrs its attributes from the
// directory search, or attrs_unread) to its target: 0 restored (a split file
// up to its last part), -59 passed over (kept, or failed and counted in
// bad_files), -51 abort, -12 the target is full.
int16_t restore_file(const char* src, const char* src_dir, int16_t prefix_len, uint16_t attrs = attrs_unread);
// Copies the stored file src to dst, following a split file onto the next
// disks, and gives dst the date, time and attributes of src (attrs, or read
// from src when attrs_unread): 0, -51, -2, -3, -5, -6, -12, -27, or a captured
// DOS error code; dst deleted after a failure. held: a handle of src already
// open (at any position), which the copy takes over and closes, or not_held.
int16_t copy_file(const char* src, const char* dst, uint16_t attrs = attrs_unread, int32_t held = not_held);
// True when the file at src goes on on the next disk of the set (the rule of
// the copy and the expander).
bool file_continues(const char* src);
// The attributes of the stored file src that the restored file takes
// (read-only, hidden, system, archive) into a. After a failure the box asks:
// Continue (also without prompting, logged) takes the archive bit alone, 0;
// Abort gives -51.
int16_t source_attributes(const char* src, uint16_t& a);
// The attributes the restored file takes: attrs masked, or read from src by
// source_attributes when attrs_unread. 0 or -51.
int16_t target_attributes(const char* src, uint16_t attrs, uint16_t& a);
