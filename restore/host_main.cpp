// flopload on the host: boots the PC in force and runs the restore program on
// it with the command line; the DOS exit code is the process status.
#include <cstdio>
#include <cstring>

#include "pc/machine.h"
#include "restore/flopload.h"

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf(
        "Usage: flopload [SOURCE] [OPTIONS]\n"
        "Restores a backup set made by flopsave, on the emulated PC.\n"
        "OPTIONS is one argument: /N{ON|OFF} /V{ON|OFF} /O{PROMPT|OVER|SKIP} run\n"
        "together (/NON/OOVER) or quoted ('/NON /OOVER'); with more than two\n"
        "arguments the program ignores them all.\n\n"
        "The PC is described by the TOML file named in the environment variable\n"
        "QXPC, else by qxpc.toml in the current directory, else the built-in\n"
        "default machine is used (qxpc machine prints the machine in force).\n"
        "Documents, in docs/ of the sources or share/doc/qx/ of an installed suite:\n"
        "guide.md (a walk through the suite), backup.md (both programs' runs, logs\n"
        "and exit codes), machine.md (the machine description), floppy.md (disk\n"
        "images), terminal.md (keys in the terminal). The help file\n"
        "flopload.hlp is F1 in the program; the log of a run is flopload.MSG in the\n"
        "current DOS directory.\n");
    return 0;
  }
  // The program ignores every argument of a command line of more than two;
  // said here, since options given apart look taken.
  if (argc > 3)
    std::fprintf(stderr,
                 "flopload: %d arguments given, and all ignored: give the options as one argument "
                 "(/NON/OOVER or '/NON /OOVER')\n",
                 argc - 1);
  return pc::run_program(argc, argv, flopload_main);
}
