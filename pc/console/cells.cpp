/*
 * Holds the emulated text screen as pairs of character and attribute bytes, with one cursor, text
 * attribute and mode shared by all the functions. Text goes through put_text to put_one, which
 * acts on controls, wraps and scrolls, while the cell and rectangle calls reach the cells
 * directly. A change to a row raises its version through touched, and the backend is told through
 * changed. Cell and rectangle coordinates are 1-based for callers; the stored cursor and the array
 * indexes are 0-based. Conversion between code page 437 and Unicode is here too.
 */
#include "pc/screen.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/bios.h"
#include "pc/console/backend.h"

namespace pc::screen {
namespace {

// The index is the character byte. row_text reads the table forwards and unicode_to_cp437 searches
// it backwards, so the order of the entries matters.
constexpr char32_t cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h shows as a blank
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct state {
  uint8_t cells[rows][columns][2];  // character, attribute
  uint8_t attr = 0x07;
  uint8_t row = 0, col = 0;         // BIOS cursor, 0-based
  // While set, the cursor stays on the last column and the wrap waits for the next character, so
  // filling the bottom row does not scroll the screen by itself.
  bool wrap_pending = false;        // the last column was written
  uint8_t shape_start = 6, shape_end = 7;
  uint8_t video_mode = 3;
};
state s;
uint64_t versions[rows];  // of each row, from one count for the whole screen
// One shared count gives each change a number larger than any before it, so a row whose version is
// the same as before has not been touched.
uint64_t version_count = 0;
void touched(int r) { versions[r] = ++version_count; }  // 0-based row

bool on_screen() { return s.row < rows && s.col < columns; }
// A rectangle that reaches past an edge is refused whole, not clipped; bios::scroll clips its own
// before calling.
bool in_rect(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= columns && bottom <= rows && left <= right && top <= bottom;
}
void changed() { console::screen_changed(); }

void fill_row(int r, uint8_t attr) {  // 0-based row
  touched(r);
  for (int c = 0; c < columns; ++c) {
    s.cells[r][c][0] = ' ';
    s.cells[r][c][1] = attr;
  }
}

// Keeps the column. On the bottom row the cursor stays and the text moves up instead.
void line_feed() {
  if (s.row + 1 < rows) {
    ++s.row;
  } else {
    scroll_rect(1, 1, columns, rows, 1, s.attr);
  }
}

// The characters put_one writes as they are: all but the end of the text and
// the controls it acts on.
constexpr auto plain = [] {
  std::array<bool, 256> t{};
  // Must exclude the controls that put_one acts on; one left in would be stored as a character by
  // the fast path of put_text. Zero is excluded so that a run stops at the end of the text.
  for (int c = 0; c < 256; ++c) t[c] = c != 0 && c != '\r' && c != '\n' && c != '\a' && c != '\t';
  return t;
}();

void put_one(uint8_t ch) {
  // With the cursor parked off screen everything is dropped, the bell included, until the cursor
  // is set back.
  if (!on_screen()) return;
  switch (ch) {
    case '\r':
      s.col = 0;
      s.wrap_pending = false;
      return;
    // Also returns to the first column, unlike 0Ah in bios::teletype, which keeps it.
    case '\n':
      s.col = 0;
      s.wrap_pending = false;
      line_feed();
      return;
    case '\a':
      bios::tone(800, 100);
      return;
    case '\t': {
      // From column 10 the stop is 16, so six blanks are written. At the right edge the column
      // never reaches the stop, and only the pending wrap ends the loop.
      int next = (s.col / 8 + 1) * 8;
      while (s.col < next && !s.wrap_pending) put_one(' ');
      return;
    }
    default:
      break;
  }
  // The wrap put off by an earlier character happens now, before this one is stored.
  if (s.wrap_pending) {
    s.wrap_pending = false;
    s.col = 0;
    line_feed();
  }
  s.cells[s.row][s.col][0] = ch;
  s.cells[s.row][s.col][1] = s.attr;
  touched(s.row);
  if (s.col + 1 < columns) {
    ++s.col;
  } else {
    s.wrap_pending = true;
  }
}

}  // namespace

void put_text(const char* str) {
  while (*str) {
    // A run of plain characters that stays on the cursor's row goes straight
    // into the cells; controls, a pending wrap and the last column go one by one.
    if (!s.wrap_pending && on_screen()) {
      // Done before the run is known to hold a character, so a version can rise with no cell
      // changed.
      touched(s.row);
      uint8_t(*cell)[2] = s.cells[s.row];
      const uint8_t attr = s.attr;
      int c = s.col;
      // Stops short of the last column, which is left to put_one because it has to set the pending
      // wrap there.
      for (; c + 1 < columns; ++c) {
        uint8_t ch = static_cast<uint8_t>(*str);
        if (!plain[ch]) break;
        cell[c][0] = ch;
        cell[c][1] = attr;
        ++str;
      }
      s.col = static_cast<uint8_t>(c);
      // The run may have ended at the terminator; without this test put_one would store it and the
      // pointer would step past the end.
      if (!*str) break;
    }
    put_one(static_cast<uint8_t>(*str++));
  }
  changed();
}

void put_char(uint8_t ch) {
  put_one(ch);
  changed();
}

int put_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first formatting uses up `ap`, so a second pass needs its own copy.
  va_copy(ap2, ap);
  // Most texts fit the buffer on the stack and are formatted once.
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  // n leaves out the terminator: 255 characters still fit, 256 go to the heap buffer. A negative n
  // is a formatting error, returned with nothing written.
  if (n < 0 || static_cast<size_t>(n) < sizeof small) {
    va_end(ap2);
    if (n >= 0) put_text(small);
    return n;
  }
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
  va_end(ap2);
  put_text(buf.data());
  return n;
}

void set_attribute(uint8_t attr) { s.attr = attr; }
uint8_t attribute() { return s.attr; }

// `buf` needs two bytes per cell, row by row: a rectangle of 10 by 3 takes 60. On false it is left
// untouched.
bool save_rect(int left, int top, int right, int bottom, uint8_t* buf) {
  if (!in_rect(left, top, right, bottom)) return false;
  for (int r = top - 1; r < bottom; ++r)
    for (int c = left - 1; c < right; ++c) {
      *buf++ = s.cells[r][c][0];
      *buf++ = s.cells[r][c][1];
    }
  return true;
}

// Takes the layout that save_rect writes. The cursor and the current attribute stay as they are.
bool restore_rect(int left, int top, int right, int bottom, const uint8_t* buf) {
  if (!in_rect(left, top, right, bottom)) return false;
  for (int r = top - 1; r < bottom; ++r) {
    touched(r);
    for (int c = left - 1; c < right; ++c) {
      s.cells[r][c][0] = *buf++;
      s.cells[r][c][1] = *buf++;
    }
  }
  changed();
  return true;
}

void clear() {
  for (int r = 0; r < rows; ++r) fill_row(r, s.attr);
  s.row = s.col = 0;
  s.wrap_pending = false;
  changed();
}

uint8_t char_at(int col, int row) {
  if (col < 1 || col > columns || row < 1 || row > rows) return 0;
  return s.cells[row - 1][col - 1][0];
}

uint8_t attr_at(int col, int row) {
  if (col < 1 || col > columns || row < 1 || row > rows) return 0;
  return s.cells[row - 1][col - 1][1];
}

// Leaves the cursor and a pending wrap alone; a position outside the screen is ignored.
void set_cell(int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 1 || col > columns || row < 1 || row > rows) return;
  s.cells[row - 1][col - 1][0] = ch;
  s.cells[row - 1][col - 1][1] = attr;
  touched(row - 1);
  changed();
}

// Counting starts at 1, so 0 means a row outside the screen or one not touched yet.
uint64_t row_version(int row) { return row < 1 || row > rows ? 0 : versions[row - 1]; }

int cursor_col() { return on_screen() ? s.col + 1 : 0; }
int cursor_row() { return on_screen() ? s.row + 1 : 0; }
bool cursor_visible() { return on_screen() && !(s.shape_start & 0x20); }  // bit 5: cursor off

// Any position is stored unchecked, since one outside the screen is how a program hides the
// cursor. Dropping the pending wrap makes the next character land at the new position.
void set_bios_cursor(uint8_t row, uint8_t col) {
  s.row = row;
  s.col = col;
  s.wrap_pending = false;
  changed();
}

void get_bios_cursor(uint8_t& row, uint8_t& col) {
  row = s.row;
  col = s.col;
}

void set_cursor_shape(uint8_t start, uint8_t end) {
  s.shape_start = start;
  s.shape_end = end;
  changed();
}

void get_cursor_shape(uint8_t& start, uint8_t& end) {
  start = s.shape_start;
  end = s.shape_end;
}

// Clears the screen even when the mode stays the same, and resets the attribute, cursor and cursor
// shape.
void set_mode(uint8_t mode) {
  s.video_mode = mode;
  s.attr = 0x07;
  for (int r = 0; r < rows; ++r) fill_row(r, 0x07);
  s.row = s.col = 0;
  s.wrap_pending = false;
  if (mode == 7) {
    s.shape_start = 11;  // monochrome adapter: 14 scan lines per cell
    s.shape_end = 12;
  } else {
    s.shape_start = 6;   // colour adapter: 8 scan lines per cell
    s.shape_end = 7;
  }
  changed();
}

uint8_t mode() { return s.video_mode; }

// Positive `lines` moves the text up, negative moves it down, and 0 or more than the height blanks
// the whole rectangle. The cursor does not move.
void scroll_rect(int left, int top, int right, int bottom, int lines, uint8_t attr) {
  if (!in_rect(left, top, right, bottom)) return;
  int height = bottom - top + 1;
  int n = lines < 0 ? -lines : lines;
  if (n == 0 || n > height) n = height;
  auto move_row = [&](int to, int from) {  // 0-based rows
    std::memmove(&s.cells[to][left - 1][0], &s.cells[from][left - 1][0], size_t(right - left + 1) * 2);
  };
  auto blank_row = [&](int r) {
    for (int c = left - 1; c < right; ++c) {
      s.cells[r][c][0] = ' ';
      s.cells[r][c][1] = attr;
    }
  };
  for (int r = top - 1; r < bottom; ++r) touched(r);
  if (lines >= 0) {
    // Copies from the top down so that no row is overwritten before it is read. For rows 5 to 10
    // and 2 lines, indexes 4 to 7 take 6 to 9, then 8 and 9 are blanked.
    for (int r = top - 1; r + n < bottom; ++r) move_row(r, r + n);
    for (int r = bottom - n; r < bottom; ++r) blank_row(r);
  } else {
    // Moving down, the copy runs from the bottom up for the same reason.
    for (int r = bottom - 1; r - n >= top - 1; --r) move_row(r, r - n);
    for (int r = top - 1; r < top - 1 + n; ++r) blank_row(r);
  }
  changed();
}

// Gives one character per cell, trailing blanks included, so the length in bytes can exceed the
// column count. A row outside the screen gives an empty string.
std::string row_text(int row) {
  std::string out;
  if (row < 1 || row > rows) return out;
  for (int c = 0; c < columns; ++c) append_utf8(out, cp437[s.cells[row - 1][c][0]]);
  return out;
}

char32_t cp437_to_unicode(uint8_t ch) { return cp437[ch]; }

bool unicode_to_cp437(char32_t cp, uint8_t& ch) {
  if (cp >= 0x20 && cp < 0x7F) {
    ch = static_cast<uint8_t>(cp);
    return true;
  }
  // Byte 0 is skipped because it shares the blank's code point. The result can be below 20h:
  // U+263A gives 01h, which parse_key_script refuses. When nothing matches, `ch` is not set.
  for (int i = 1; i < 256; ++i)
    if (cp437[i] == cp && i != 0x20) {
      ch = static_cast<uint8_t>(i);
      return true;
    }
  return false;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2502, for example, becomes E2 94 82.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Row versions are not set back, so they keep rising across a reset.
void reset() { set_mode(3); }

}  // namespace pc::screen
