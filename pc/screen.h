// The 80 x 25 text screen: a buffer of cells (code page 437 character and
// attribute) with the console calls the programs use, and the cursor that BIOS
// video moves. Coordinates here are 1-based (column 1..80, row 1..25).
#pragma once
#include <cstdint>
#include <string>

namespace pc::screen {

constexpr int columns = 80;
constexpr int rows = 25;

// Writes text at the cursor in the current attribute and moves the cursor on.
// CR returns to column 1; LF starts the next row at column 1 (text-mode
// output); TAB moves to the next multiple of 8 columns; BEL sounds the
// speaker; every other byte is shown as its CP437 glyph. Writing the last
// column leaves the cursor there with a pending wrap: the next character
// wraps (and scrolls at the bottom row), so drawing the bottom-right cell of
// a frame does not scroll the screen. Text written while the cursor is off
// the screen (hidden) is dropped.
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
// A number that changes whenever any cell of the row (1-based) is written,
// never the same for two states of a row; 0 off the screen.
uint64_t row_version(int row);

// Cursor (1-based; 0 means hidden/off screen) and shape, shared with BIOS video.
int cursor_col();
int cursor_row();
// On the screen and not switched off by the shape (start line bit 5).
bool cursor_visible();
// BIOS cursor position, 0-based, as set (row 255, col 255 parks it off screen).
void set_bios_cursor(uint8_t row, uint8_t col);
void get_bios_cursor(uint8_t& row, uint8_t& col);
// Cursor shape: start and end scan lines (start bit 5 hides the cursor).
void set_cursor_shape(uint8_t start, uint8_t end);
void get_cursor_shape(uint8_t& start, uint8_t& end);
// Video mode (3 colour, 7 monochrome). Setting it clears the screen in 07h,
// homes the cursor and gives the mode's normal cursor shape.
void set_mode(uint8_t mode);
uint8_t mode();
// Scrolls the 1-based inclusive rectangle up (lines > 0) or down (lines < 0)
// by |lines|, filling with blanks in `attr`; 0 or more than its height clears it.
void scroll_rect(int left, int top, int right, int bottom, int lines, uint8_t attr);

// One row as UTF-8 text (CP437 shown as Unicode), trailing blanks kept.
std::string row_text(int row);
// CP437 character to its Unicode code point (00h shows as a blank, 01h-1Fh
// and 7Fh as their glyphs), and back (false for a code point CP437 lacks).
char32_t cp437_to_unicode(uint8_t ch);
bool unicode_to_cp437(char32_t cp, uint8_t& ch);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Blank screen in attribute 07h, mode 3, cursor at 1,1, normal shape. Called at boot.
void reset();

}  // namespace pc::screen
