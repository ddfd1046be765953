#include "pc/bios.h"
#include "pc/console/backend.h"
#include "pc/screen.h"

namespace pc::bios {

void set_video_mode(uint8_t mode) {
  if (mode == 2 || mode == 3 || mode == 7) screen::set_mode(mode);  // the 80-column text modes
}

uint8_t get_video_mode(uint8_t* columns) {
  if (columns) *columns = screen::columns;
  return screen::mode();
}

void set_cursor_shape(uint8_t start, uint8_t end) { screen::set_cursor_shape(start, end); }

void set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {
  if (page != 0) return;  // one display page
  screen::set_bios_cursor(row, col);
}

void get_cursor(uint8_t page, uint8_t& row, uint8_t& col, uint8_t& start, uint8_t& end) {
  (void)page;
  screen::get_bios_cursor(row, col);
  screen::get_cursor_shape(start, end);
}

void scroll(uint8_t function, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
            uint8_t right) {
  if (function != 6 && function != 7) return;
  // The BIOS clips a rectangle that reaches past the screen to its edge.
  if (bottom >= screen::rows) bottom = screen::rows - 1;
  if (right >= screen::columns) right = screen::columns - 1;
  if (top > bottom || left > right) return;
  int n = lines > bottom - top + 1 ? 0 : lines;
  screen::scroll_rect(left + 1, top + 1, right + 1, bottom + 1, function == 6 ? n : -n, attr);
}

void teletype(uint8_t ch) {
  uint8_t row, col;
  screen::get_bios_cursor(row, col);
  if (row >= screen::rows || col >= screen::columns) return;  // cursor parked off screen
  switch (ch) {
    case 0x07:
      tone(800, 100);
      return;
    case 0x08:
      if (col > 0) screen::set_bios_cursor(row, col - 1);
      return;
    case 0x0D:
      screen::set_bios_cursor(row, 0);
      return;
    case 0x0A:
      break;
    default:
      // Teletype keeps the attribute of the cell it writes.
      screen::set_cell(col + 1, row + 1, ch, screen::attr_at(col + 1, row + 1));
      if (++col < screen::columns) {
        screen::set_bios_cursor(row, col);
        return;
      }
      col = 0;
      break;
  }
  if (row + 1 < screen::rows) {
    screen::set_bios_cursor(row + 1, col);
  } else {
    // New bottom row in the attribute of the cell under the cursor.
    screen::scroll_rect(1, 1, screen::columns, screen::rows, 1, screen::attr_at(col + 1, row + 1));
    screen::set_bios_cursor(row, col);
  }
}

void tone(unsigned hz, unsigned ms) { console::beep(hz, ms); }

}  // namespace pc::bios
