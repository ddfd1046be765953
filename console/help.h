// The help viewer: pages of a plain-text help file in a framed window, opened
// at the page of the help context in force.
#pragma once
#include <cstdint>

#include "pc/dos.h"

constexpr int context_count = 13;
constexpr int help_buffer_size = 9500;  // bytes of page text
constexpr int help_max_pages = 99;

// The context names, in table order; the last is the empty context.
extern const char* const context_string[context_count];
// The context in force: one of context_string, or empty.
extern char context_page[11];
// The full path under which the help file was last opened; empty at start.
extern char save_help_dir[100];

// The pages of a help file as read into the text buffer.
struct help_pages {
  char* text = nullptr;                // help_buffer_size bytes: page lines, each ending in a line feed
  int pages[help_max_pages + 1] = {};  // offset of each page's first line; -1 after the last page
  int page_count = 0;
  int help_index[26] = {};             // page of the index marker of each letter a to z (0: unset)
  int context_index[context_count] = {};  // page of each context's marker (0: unset)
};

// Reads the lines of an open help file into h (h.text holds help_buffer_size
// bytes): markers, pages, up to the end marker ("<END", or "<END>" in the
// restore program). False when the text does not fit into the buffer. After the
// 99th page the rest of the file is not read.
bool read_help_pages(pc::dos::text_file* f, help_pages& h);
// Shows page (0 to page_count - 1; others show an empty page) in the help window
// with the page position slot (10 last, 11 first, 12 other) in its bottom frame.
void show_help_page(const help_pages& h, int page);

// The help file of the program (flopsave.hlp, or flopload.hlp in the restore
// program).
const char* help_file_name();

// Opens the help file (remembered path, current directory, or a search of the
// hard-disk drives on request), shows the page of context_page and pages through
// it until Esc. A help call inside the viewer's own boxes returns at once.
void help();
