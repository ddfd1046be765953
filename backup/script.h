// The script reader (script.cpp): a script file turned into the run's
// settings and its include and exclude lists.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the script file into the selection and the settings: 0, -59 (it
// cannot be opened), -12 (the target's disk is full), -98 or -51.
int16_t load_script(const char* script_pathname);

// Whether the tree of the hard-disk target directory `target` (absolute,
// ending in a backslash) holds the directory of an include of the run, or of
// the file pattern `offered` (null or empty: none): a set made there would
// empty or overwrite the files it is to back up, and such a target is refused.
bool target_holds_include(const char* target, const char* offered);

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
