// The backup program's run (flopsave.cpp): its states, the counting and copy
// passes, and the entry DOS calls. The run's variables are in run_context.h,
// each other module's routines in its own header.
#pragma once

#include <cstdint>

// The locals of backup that its states share.
struct run_locals {
  int16_t program_cycle;  // the run state
  int16_t Error;          // the result so far
  int16_t badfiles;       // files skipped after an error
  char filespec[82];      // the accepted path specification (81 characters)
  uint16_t buffer_size;   // copy buffer, 8192 bytes
};
// State 6, the counting pass, and state 7, the copy pass, over the include
// and exclude lists; each sets the next state and Error.
void counting_state(run_locals& r);
void copy_state(run_locals& r);

// The program's main as DOS calls it: the result's low 8 bits are the exit code.
int flopsave_main(int argc, char** argv);
// The run: 0, or the result that ended it (run_context.h).
int16_t backup(const char* upath, int16_t upath_len, const char* c_flags, int16_t c_flags_len);
