/*
 * Prints the configuration that machine_wanted settles on, without going through start() to boot
 * it; a rejected configuration gives exit status 2.
 */
#include <cstdio>

#include "command.h"
#include "pc/machine.h"
#include "session.h"

static int run_machine(int argc, char**);
static tool_command cmd{"machine", "", "print the machine in force (QXPC, ./qxpc.toml, built-in, --drive)", run_machine};

static int run_machine(int argc, char**) {
  if (argc != 1) return tool_usage(cmd);
  pc::machine_config cfg;
  if (!qxpc::machine_wanted(cfg)) return 2;
  std::fputs(pc::describe_machine(cfg).c_str(), stdout);
  return 0;
}
