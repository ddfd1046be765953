// The help viewer: pages of a plain-text help file in a framed window, opened
// at the page of the help context in force.
#pragma once
#include <cstdint>

constexpr int context_count = 13;
constexpr int help_buffer_size = 9500;  // bytes of page text
constexpr int help_max_pages = 99;

// The context names, in table order; the last is the empty context.
extern const char* const context_string[context_count];
// The context in force: one of context_string, or empty.
extern char context_page[11];
// The full path under which the help file was last opened; empty at start.
extern char save_help_dir[100];

// The help file of the program (flopsave.hlp, or flopload.hlp in the restore
// program).
const char* help_file_name();

// Opens the help file (remembered path, current directory, or a search of the
// hard-disk drives on request), shows the page of context_page and pages through
// it until Esc. A help call inside the viewer's own boxes returns at once.
void help();
