// planedit on the host: boots the emulated PC in force and runs the script
// maker on it; its DOS exit code is the process status.
#include <cstdio>
#include <cstring>

#include "pc/machine.h"
#include "scriptmaker/planedit.h"

// Prints a usage text when the first argument is --help or -h, and otherwise gives the arguments
// and planedit_main to pc::run_program, whose result becomes the process status. The usage text
// comes before that call, so it needs no emulated machine.
int main(int argc, char** argv) {
  // Just the first argument is looked at. Anything else goes on to run_program without a message
  // from here, and planedit_main ignores its own arguments.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "planedit: the script maker of the QX floppy backup suite. Its form writes a\n"
        "script file (QXBACKUP.SCR unless another name is typed) that 'flopsave FILE S'\n"
        "runs unattended. It takes no arguments.\n"
        "\n"
        "It runs on the emulated PC in force: the machine description named by the\n"
        "environment variable QXPC, else qxpc.toml in the current directory, else the\n"
        "built-in default machine ('qxpc machine' prints it). Relative script names are\n"
        "relative to that machine's current DOS directory.\n"
        "\n"
        "F1 shows help on the field from PLANEDIT.HLP, looked for in the current DOS\n"
        "directory and then on the fixed drives from C: up.\n"
        "\n"
        "Documents: docs/machine.md (machine descriptions), docs/terminal.md (keys),\n"
        "docs/help-files.md (the help file), docs/guide.md (a walk through the suite),\n"
        "in the source tree and installed under share/doc/qx.\n");
    return 0;
  }
  return pc::run_program(argc, argv, planedit_main);
}
