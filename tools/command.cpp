/*
 * Collects the subcommands linked into a tool and runs the one named on the command line. Command
 * objects register themselves during static initialization, so the list is filled before main()
 * starts. main() then strips the leading drive options into a shared list, which a command reads
 * through drive_options(), and looks up the next word by exact match.
 */
#include "command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/printable.h"

namespace {
// A function-local static is built on first call, so a command object in another source file can
// register whatever the initialization order between files.
std::vector<const tool_command*>& commands() {
  static std::vector<const tool_command*> list;
  return list;
}
std::string tool_name = "tool";
std::vector<std::string> drives;
}  // namespace

const std::vector<std::string>& drive_options() { return drives; }

// A tool with notes for --help defines its own.
[[gnu::weak]] const char* tool_notes() { return nullptr; }

tool_command::tool_command(const char* n, const char* u, const char* s, int (*r)(int, char**))
    : name(n), usage(u), summary(s), run(r) {
  // Stores the object's address, not a copy, so a command must live as long as the program.
  commands().push_back(this);
}

int tool_usage(const tool_command& cmd) {
  std::fprintf(stderr, "usage: %s %s %s\n", tool_name.c_str(), cmd.name, cmd.usage);
  return 2;
}

static void list_commands(std::FILE* to) {
  std::fprintf(to, "usage: %s [--drive SPEC]... COMMAND [ARGS]\n\ncommands:\n", tool_name.c_str());
  for (const tool_command* c : commands())
    std::fprintf(to, "  %-8s %-30s %s\n", c->name, c->usage, c->summary);
}

int main(int argc, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  tool_name = pc::printable(slash ? slash + 1 : argv[0]);
  // Each pass drops two words: with "tool --drive X ls f", argc goes from 5 to 3 and argv[1]
  // becomes "ls". A final --drive without a value is left to be looked up as a command.
  while (argc >= 3 && !std::strcmp(argv[1], "--drive")) {
    drives.push_back(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc >= 2 && !std::strncmp(argv[1], "--drive=", 8)) {
    drives.push_back(argv[1] + 8);
    --argc;
    ++argv;
  }
  if (argc < 2) {
    list_commands(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    list_commands(stdout);
    if (const char* notes = tool_notes()) std::fputs(notes, stdout);
    return 0;
  }
  for (const tool_command* c : commands())
    if (!std::strcmp(c->name, argv[1])) {
      try {
        // Shifted by one so that argv[0] is the command word; "ls f" arrives with argc 2.
        return c->run(argc - 1, argv + 1);
      } catch (const pc::program_exit& e) {  // the machine stopped (a disk in use by another program)
        pc::shutdown();
        return e.status;
      }
    }
  std::fprintf(stderr, "%s: unknown command '%s'\n", tool_name.c_str(), pc::printable(argv[1]).c_str());
  list_commands(stderr);
  return 2;
}
