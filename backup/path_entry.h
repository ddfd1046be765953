// The path entry field of the backup program (path_entry.cpp).
#pragma once

#include <cstdint>

#include "backupset/screen_layout.h"

// The field of `type`: 0 path specification, 1 script file name, 2 hard-disk
// target directory. 0 accepted: hdr_path holds the path completed
// (complete_path) to drive, absolute directory and, for types 0 and 1, the
// name, in at most 79 characters; 27 Esc, -51 Abort.
int16_t getPath(char* hdr_path, attributes& attr, positions& pos, int16_t type);
// True when the set header's full path fits DOS in directory `dir` (a full
// path ending in a backslash): a hard-disk target any longer is refused.
bool set_header_fits(const char* dir);
