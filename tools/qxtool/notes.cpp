// Text that qxtool --help prints after its commands.
#include "command.h"

const char* tool_notes() {
  return "\n"
         "Exit status: 0 done; 1 failed (a message says what); 2 bad usage;\n"
         "3 (pack only) compression does not pay: the file would not shrink, so\n"
         "nothing is written, as the backup program then stores it unchanged.\n"
         "\n"
         "pack and unpack never write over one of their inputs, and write OUT only\n"
         "when everything succeeded: an existing OUT is left as it was on failure.\n";
}
