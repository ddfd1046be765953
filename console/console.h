// Program-wide state of the console library that both programs share: the
// colour scheme (colours.h), the program flavour, and the one reset that gives
// every variable of the library its start value.
#pragma once
#include <cstdint>

#include "console/colours.h"

// 0 for the backup program, 1 for the restore program. The restore program sets
// it at start (after reset_console): its panic prints language slots 1 to 4,
// its help file is flopload.hlp and its help text ends at "<END>".
extern int restore_program;

// Start values for every program-wide variable of the library: no window open
// (saved areas left by an earlier run are freed), texts freed, no help context,
// no remembered help file, no search result, no recorded critical error,
// restore_program 0, every colour 0 (attr included).
void reset_console();

// The parts of reset_console, one per module.
void reset_screen_state();
void reset_msgbox_state();
void reset_help_state();
