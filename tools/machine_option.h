// The machine a shell tool works on: the --drive options given before the
// command word, else the machine in force (QXPC, ./qxpc.toml, built-in).
#pragma once
#include <cstdint>

#include "pc/machine.h"

namespace tool_machine {

// The machine the tool would boot; false, with a line "TOOL: ..." or
// "FILE:LINE: ..." on stderr, when the description or an option is bad.
bool wanted(pc::machine_config& cfg, const char* tool);
// Boots that machine without a console; false, with a message, when it
// cannot start.
bool start(const char* tool);
// What the started machine's fixed disks showed under aliases and could not
// reach, as a program's end reports it (pc::report_host_names): the line on
// stderr and the names file in the current directory, unless the machine
// says report_names = false.
void report_names();
// The text of a DOS error code, as DOS names it ("Path not found").
const char* dos_error_text(uint16_t code);

}  // namespace tool_machine
