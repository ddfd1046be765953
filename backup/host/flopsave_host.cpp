// The flopsave executable: boots the emulated PC in force and runs the backup
// program on it, the rest of the command line passed as DOS passes it. The
// process exit status is the program's DOS exit code.
#include <cstdio>
#include <cstring>

#include "backup/flopsave.h"
#include "compress/large_page_table.h"
#include "backup/run_context.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "flopsave: the floppy backup program, run on the emulated PC.\n"
        "  flopsave [PATH OPTIONS]   PATH a file specification (C:\\DOC\\*.*), OPTIONS e.g. B;\n"
        "                            S makes PATH a script file. Every argument goes to the program,\n"
        "                            which takes exactly two: with one, or three or more, it ignores\n"
        "                            them and starts as if given *.* B.\n"
        "The machine: the TOML description named by QXPC, else qxpc.toml in the current\n"
        "directory, else the built-in default machine ('qxpc machine' prints it).\n"
        "Documents, in docs/ of the sources or share/doc/qx/ of an installed suite:\n"
        "backup.md (running a backup), machine.md (the machine description),\n"
        "floppy.md (disk images), terminal.md (keys in the terminal).\n");
    return 0;
  }
  // The program ignores the arguments of a command line of one or of more
  // than two; said here, since a path alone looks taken.
  if (argc != 1 && argc != 3)
    std::fprintf(stderr, "flopsave: %d argument%s given, and ignored: the program takes PATH and OPTIONS "
                 "(e.g. C:\\DOC\\*.* B, or C:\\RUN.SCR S)\n",
                 argc - 1, argc == 2 ? "" : "s");
  use_large_page_table();
  return pc::run_program(argc, argv, flopsave_main) & 0xFF;
}
