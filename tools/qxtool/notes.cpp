// Text that qxtool --help prints after its commands.
#include "command.h"

// Returns one string literal, joined from the adjacent pieces, so the caller has nothing to free.
// Backslashes are doubled in the source: C:\\DOC\\* prints as C:\DOC\*. The text is kept by hand,
// so a change in behaviour has to be repeated here: status 3, for example, is exit_no_gain in
// pack, and the rule that a PATTERN with a colon or backslash matches whole paths is the test in
// rescue::selected.
const char* tool_notes() {
  // The leading newline leaves a gap between these notes and whatever was printed before them.
  return "\n"
         "Exit status: 0 done; 1 failed (a message says what); 2 bad usage;\n"
         "3 (pack only) compression does not pay: the file would not shrink, so\n"
         "nothing is written, as the backup program then stores it unchanged.\n"
         "\n"
         "pack and unpack never write over one of their inputs, and write OUT only\n"
         "when everything succeeded: an existing OUT is left as it was on failure.\n"
         "\n"
         "list and extract: 0 when every selected file is whole, 1 when some is not\n"
         "(each is named with what is wrong) or a disk of the set is missing, 2 for bad\n"
         "usage, also for sources of more than one set without --set. A PATTERN without\n"
         "':' or '\\' matches file names (*.TXT), else whole DOS paths (C:\\DOC\\*).\n"
         "Compressed files are checked by a CRC that covers only the first half of\n"
         "every 8192 bytes. See docs/rescue.md.\n"
         "\n"
         "script TREE --to X:\\DIR\\NAME [/LINE]...: the flopsave scripts for every directory\n"
         "below the DOS path TREE, read through the machine (--drive options, else QXPC,\n"
         "./qxpc.toml or the built-in one): NAME.SCR, or NAME1.SCR, NAME2.SCR... when the\n"
         "tree needs more than 25 includes or 65,535 files (--max-files N: fewer). Each\n"
         "/LINE (/BA:, /BD:\\SAVE\\, /CON, /NON, /XC:\\TMP\\*.*...) goes into every script;\n"
         "numbered scripts with a hard-disk target each get a directory of their own below\n"
         "it. Exit 0 written; 1 nothing written, or a directory left out (each is named);\n"
         "2 bad usage or a line the backup would refuse.\n";
}
