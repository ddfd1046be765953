// The restore program's option string, options menu, target directories and
// path entry window (options.cpp).
#pragma once

#include <cstdint>

#include "backupset/screen_layout.h"

// Reads command_flags into no_prompt, verify_flag (switching DOS verify) and
// overwrite_mode; an unknown letter or value is logged. No result.
void read_options();
// Whether the option string `flags` asks for a run without prompting (/NON,
// the last N option deciding), read as read_options reads it; nothing set.
bool says_no_prompt(const char* flags);
// The options menu (source drive, verify, source directory): 0 continue,
// -55 confirmed exit, -51 abort. Sets space.drive, source_path, hard_drive.
int16_t options_menu();
// Takes a target directory for every source drive of hdr into target_paths
// (asked in getPathRS, or the drive's root without prompting): 0, 27 Esc
// (the targets are freed), -51 abort.
int16_t ask_targets();
// The path entry window, on the records a and p it is given: edits `path`
// (81 bytes; type 0 the target of drive `letter`, 1 the source directory on
// the source drive), completes and checks it; 0 with `path` accepted, 27 Esc
// (path unchanged), -51 abort.
int16_t getPathRS(char* path, attributes& a, positions& p, char letter, int16_t type);
