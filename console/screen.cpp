/*
 * Draws text and framed windows through the BIOS and screen layers, and reads keys. Callers use
 * 1-based coordinates, which are converted to 0-based just before each BIOS call. Windows form a
 * stack: opening one saves the cells beneath it in winbuff and closing puts them back, so they
 * must be closed in reverse order. Key input shares pending_scan, which carries the second half of
 * an extended key from one read_char call to the next.
 */
#include "console/screen.h"

#include <cstring>
#include <new>

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

uint8_t* winbuff[max_windows + 1] = {};
int16_t windows = 0;

namespace {

int pending_scan = -1;  // scan code of an extended key, handed out by the next read_char

// Clips a rectangle (inclusive) to the screen; false when nothing is left.
bool clip(int& left, int& top, int& right, int& bottom) {
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (right > pc::screen::columns) right = pc::screen::columns;
  if (bottom > pc::screen::rows) bottom = pc::screen::rows;
  return left <= right && top <= bottom;
}

void cell(int col, int row, uint8_t ch, uint8_t a) {
  if (col >= 1 && col <= pc::screen::columns && row >= 1 && row <= pc::screen::rows) pc::screen::set_cell(col, row, ch, a);
}

// Keeps the character and changes only its attribute, so text under a shadow stays readable.
void shade(int col, int row) {
  if (col >= 1 && col <= pc::screen::columns && row >= 1 && row <= pc::screen::rows)
    pc::screen::set_cell(col, row, pc::screen::char_at(col, row), shadow_attr);
}

}  // namespace

void reset_screen_state() {
  for (auto& b : winbuff) {
    delete[] b;
    b = nullptr;
  }
  windows = 0;
  pending_scan = -1;
}

void goto_xy(int x, int y) {
  if (x == 0 && y == 0) {
    pc::bios::set_cursor_position(0, 255, 255);
    return;
  }
  pc::bios::set_cursor_position(0, static_cast<uint8_t>(y - 1), static_cast<uint8_t>(x - 1));
}

void scroll(int direction, int top, int bottom, int left, int right, uint8_t attr) {
  pc::bios::scroll(static_cast<uint8_t>(direction), 1, attr, static_cast<uint8_t>(top - 1),
                   static_cast<uint8_t>(left - 1), static_cast<uint8_t>(bottom - 1), static_cast<uint8_t>(right - 1));
}

uint8_t onecolor(int fore, int back) {
  // Bit 4 of fore moves to bit 7: fore 1Eh on back 1 gives 80h + 10h + 0Eh = 9Eh.
  return static_cast<uint8_t>((fore & 0x10) * 8 + (back & 7) * 16 + (fore & 0x0F));
}

void beep() { pc::bios::tone(300, 100); }

int read_char() {
  if (pending_scan >= 0) {
    int scan = pending_scan;
    pending_scan = -1;
    return scan;
  }
  uint16_t key = pc::bios::read_key();
  uint8_t ch = pc::key::char_of(key);
  uint8_t scan = pc::key::scan_of(key);
  // E0h with scan code 0 is an ordinary character, so nothing is left pending for it.
  if (ch == 0 || (ch == pc::key::grey_char && scan != 0)) pending_scan = scan;  // extended: the scan code follows
  return ch;
}

int getkey() {
  while (pc::bios::key_waiting()) pc::bios::read_key();
  // A scan code left over from an earlier key would otherwise be returned as the new key.
  pending_scan = -1;
  int ch = read_char();
  // pending_scan stays set, so the caller's next read_char returns the scan code without waiting.
  if (ch == pc::key::grey_char && pending_scan >= 0) ch = 0;  // a grey key reads as any extended key
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  return ch;
}

void disp_field(int x, int y, const char* string, int len) {
  if (len < 1) return;
  if (len > 127) len = 127;
  int room = pc::screen::columns - x + 1;  // never wrap onto the next row
  if (len > room) len = room;
  if (len < 1) return;
  char text[128];
  // strnlen stops at len, so string needs no terminator when it fills the field; the rest becomes
  // blanks that overwrite older text.
  int n = static_cast<int>(strnlen(string, len));
  std::memcpy(text, string, n);
  std::memset(text + n, ' ', len - n);
  text[len] = 0;
  goto_xy(x, y);
  pc::screen::put_text(text);
}

// The geometry is not stored, so closing must pass the same position and size as opening, or the
// saved cells go back to the wrong place. At row 4, column 30, 18 by 22, the saved area is rows 4
// to 22 and columns 30 to 53: 456 cells, 912 bytes.
int draw_window(int tlr, int tlc, int ht, int wdt, uint8_t fra_attr, uint8_t txt_attr, int mode, int shadow) {
  // The saved area: the window and its shadow, clipped to the screen.
  int left = tlc, top = tlr, right = tlc + wdt + 1, bottom = tlr + ht;
  bool on_screen = clip(left, top, right, bottom);
  if (mode != 0) {
    if (windows <= 0 || windows > max_windows) return 0;
    if (winbuff[windows] != nullptr) {
      if (on_screen) pc::screen::restore_rect(left, top, right, bottom, winbuff[windows]);
      delete[] winbuff[windows];
      winbuff[windows] = nullptr;
      --windows;
    }
    return 0;
  }
  if (windows >= max_windows) return 1;
  // A window wholly off the screen still gets a small buffer, because closing takes a non-null
  // entry as an open window.
  size_t cells = on_screen ? size_t(right - left + 1) * size_t(bottom - top + 1) : 1;
  ++windows;
  winbuff[windows] = new (std::nothrow) uint8_t[cells * 2];
  if (winbuff[windows] == nullptr) {
    --windows;
    return 1;
  }
  // Must precede all drawing, or the window itself would be saved as background.
  if (on_screen) pc::screen::save_rect(left, top, right, bottom, winbuff[windows]);

  int last_col = tlc + wdt - 1, last_row = tlr + ht - 1;
  for (int c = tlc; c <= last_col; ++c) {
    uint8_t top_ch = c == tlc ? 0xC9 : c == last_col ? 0xBB : 0xCD;     // ╔ ═ ╗
    uint8_t bottom_ch = c == tlc ? 0xC8 : c == last_col ? 0xBC : 0xCD;  // ╚ ═ ╝
    cell(c, tlr, top_ch, fra_attr);
    cell(c, last_row, bottom_ch, fra_attr);
  }
  for (int r = tlr + 1; r <= last_row - 1; ++r) {
    cell(tlc, r, 0xBA, fra_attr);  // ║
    cell(last_col, r, 0xBA, fra_attr);
    for (int c = tlc + 1; c <= last_col - 1; ++c) cell(c, r, ' ', txt_attr);
  }
  if (shadow == 1) {
    for (int c = tlc + 1; c <= tlc + wdt + 1; ++c) shade(c, tlr + ht);
    for (int r = tlr + 1; r <= tlr + ht; ++r) {
      shade(tlc + wdt, r);
      shade(tlc + wdt + 1, r);
    }
  }
  pc::screen::set_attribute(fra_attr);
  return 0;
}
