// The script reader (script.cpp) and its helpers that the run and the path
// field share.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the script file into the selection and the settings: 0, -59 (it
// cannot be opened), -12 (the target's disk is full), -98 or -51.
int16_t load_script(const char* script_pathname);

// Whether the script's last valid N line is /NON: read before the script is
// taken, so that a box met on an earlier line (or before the script is read at
// all) knows that no one will answer it. False when the file cannot be opened.
bool script_says_no_prompt(const char* script_pathname);

// Empties the selection lists: every text the script reader allocated
// (path_pointers, from the last to the first) and every other include or
// exclude text (new[] blocks of the run, state 3's copy of the accepted path)
// released once; every pointer null, the counts, path_count,
// includes_left_out and script_loaded 0, every include_processed entry 0.
void free_script_texts();

// The current directory of drive (1 = A:) from its root backslash on, ending
// in a backslash: "\" for the root.
void current_directory(int drive, char* out, size_t size);

// The drive and directory of a file specification as an absolute path ending
// in a backslash: a relative directory (C:DATA\*.*) is joined to the current
// directory of its drive, a missing drive is the current drive. False when the
// result does not fit `size`.
bool spec_directory(const char* spec, char* out, size_t size);
