// The 80 x 25 text screen: a buffer of cells (code page 437 character and
// attribute) with the console calls the programs use, and the cursor that BIOS
// video moves. Coordinates here are 1-based (column 1..80, row 1..25).
#pragma once
#include <cstdint>
#include <string>

namespace pc::screen {

constexpr int columns = 80;
constexpr int rows = 25;

// Writes text at the cursor in the current attribute and moves the cursor on
// (wrapping at the right edge, scrolling at the bottom); CR returns to column
// 1, LF moves down a row, BEL sounds the speaker.
void put_text(const char* s);
void put_char(uint8_t ch);
// printf into put_text.
int put_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void set_attribute(uint8_t attr);
uint8_t attribute();

// Saves the rectangle (inclusive) into `buf`, two bytes per cell (character,
// attribute) row by row; restore puts it back. False when out of the screen.
bool save_rect(int left, int top, int right, int bottom, uint8_t* buf);
bool restore_rect(int left, int top, int right, int bottom, const uint8_t* buf);

// Fills the screen with blanks in the current attribute; cursor to 1,1.
void clear();

// Direct cell access (1-based).
uint8_t char_at(int col, int row);
uint8_t attr_at(int col, int row);
void set_cell(int col, int row, uint8_t ch, uint8_t attr);

// Cursor (1-based; 0 means hidden/off screen) and shape, shared with BIOS video.
int cursor_col();
int cursor_row();
bool cursor_visible();

// One row as UTF-8 text (CP437 shown as Unicode), trailing blanks kept.
std::string row_text(int row);
// CP437 character to its Unicode code point.
char32_t cp437_to_unicode(uint8_t ch);

// Blank screen in attribute 07h, cursor at 1,1, normal shape. Called at boot.
void reset();

}  // namespace pc::screen
