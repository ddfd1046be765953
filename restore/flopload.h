// The restore program's entry and run driver (flopload.cpp): the command line,
// the set-up, the run states, the end report, and the log every module
// writes through. The run's variables are in run_context.h.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "backupset/log.h"  // log_line
#include "console/messages.h"

// The DOS program: the command line (source path, option string, by the
// count of arguments) to restore; the run result's low 8 bits back.
int flopload_main(int argc, char** argv);
// One run from set-up to the end report, called once: the run result (0, a
// negative result of run_context.h, 27, or the language loader's result).
int16_t restore(const char* upath, int16_t upath_len, const char* c_flags, int16_t c_flags_len);

// A slot's text filled with args (slot_format), as one log line.
void log_slot(int slot, std::initializer_list<slot_arg> args = {});
// A box a run without prompting does not show (no one is there to answer it):
// one log line with the box's text `what`, the object it names and the text
// of DOS error `code` (0: none), as "WHAT OBJECT (DOS ERROR)". The caller then
// takes the answer that keeps the data safe, or ends the run.
void log_unanswered(int code, const char* what, const char* object);
