// Subcommands of the shell tools. Each command file defines one static
// `tool_command` object; main() dispatches on the first argument.
#pragma once
#include <string>
#include <vector>

struct tool_command {
  const char* name;     // word typed after the tool's name
  const char* usage;    // one line: the arguments
  const char* summary;  // one line: what it does
  int (*run)(int argc, char** argv);  // argv[0] is the command word; returns the exit status
  tool_command(const char* name, const char* usage, const char* summary, int (*run)(int, char**));
};

// Prints "usage: TOOL NAME USAGE" on stderr and returns 2.
int tool_usage(const tool_command& cmd);

// Global options given before the command word: each `--drive SPEC` (qxpc).
const std::vector<std::string>& drive_options();
// Text printed after the command list by --help; each tool may define it (null: none).
const char* tool_notes();
