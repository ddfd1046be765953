// What the qxpc commands share: the machine they work on and the two kinds of
// path they take (a DOS path names a drive, X:...; anything else is the host's).
#pragma once
#include <cstdint>
#include <string>

#include "pc/dos.h"
#include "pc/machine.h"

namespace qxpc {

// Boots the machine (the --drive options, else the machine in force) without a
// console. False, with a message printed, when it cannot start.
bool start();
// The machine start() would boot; false, with a message printed, when the
// description or an option is bad.
bool machine_wanted(pc::machine_config& cfg);
bool is_dos_path(const std::string& p);
// "C:\DIR\FILE" for messages: the path with its drive letter upper-cased, a
// DOS path's code page 437 letters in UTF-8; control characters as \xNN, and
// in a host path every byte outside printable ASCII.
std::string shown(const std::string& p);
// A DOS path typed on the host (UTF-8) as DOS takes it, in code page 437;
// any other path, or one with a character outside the code page, unchanged.
std::string dos_arg(const std::string& p);
// A name of a DOS directory as a host name (code page 437 letters in UTF-8),
// and a host name as the DOS name it is copied to: false when it is none.
std::string host_name_of(const std::string& dos);
// A DOS name or label as a listing shows it: host_name_of, with control
// characters as \xNN (a disk from elsewhere may hold any bytes in a name).
std::string listed(const std::string& dos);
bool dos_name_of(const std::string& host, std::string& dos);
// One line on stderr: "qxpc: WHAT: TEXT OF DOS ERROR CODE".
int dos_fail(const std::string& what, uint16_t code);
const char* dos_error_text(uint16_t code);

}  // namespace qxpc
