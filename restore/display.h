// The restore program's progress display (display.cpp): the statistics box
// and the file list of the main screen. Both use the program-wide run
// variables (run_context.h), attr and pos.
#pragma once

// Redraws the whole statistics box from the run's values (start time, byte
// totals and share, disk numbers, verify, source), then puts the cursor at
// column 0, row 0. No result.
void display_rstats();
// Adds the line "label (slot msgno), file_name right-aligned in 12" to the
// file list at row `line`, scrolling the list once it is full. No result.
void show_file_line(int msgno, const char* file_name);
