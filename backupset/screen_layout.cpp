/*
 * Builds two 80 by 25 text screens as arrays of character and attribute pairs, copies one to the
 * screen, and reads the layout and colours back from the screen itself. Each image carries
 * two-character markers whose position gives a field's place and whose attributes can give its
 * colours. An image therefore has to be on the screen before get_attrs runs; it scans a snapshot
 * and blanks the markers it recognises on the live screen. Scanning again needs the image drawn
 * again, since the markers are gone.
 */
#include "backupset/screen_layout.h"

#include <cstring>
#include <memory>
#include <new>

#include "console/console.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/bios.h"
#include "pc/screen.h"

positions pos{};

void show_path_field(const positions& p, uint8_t colour, const char* text) {
  pc::screen::set_attribute(colour);
  disp_field(p.path_col, p.path_row, text, p.path_len);
}

namespace {

constexpr uint8_t base_attr = 0x1F;   // bright white on blue
constexpr uint8_t hint_attr = 0x1B;   // key hints and the blanks beside the titles
// Both images carry exactly this many markers, and the scan stops at the tenth. With one more
// marker higher up, it would return before reaching ~b in row 23 and leave the bottom row unset.
constexpr int marker_count = 10;

// Code page 437 double-line frame and single-line separator pieces.
constexpr uint8_t tl = 0xC9, tr = 0xBB, bl = 0xC8, br = 0xBC, hz = 0xCD, vt = 0xBA;
constexpr uint8_t sep_l = 0xC7, sep_r = 0xB6, sep_h = 0xC4;  // ╟ ─ ╢

struct image_builder {
  std::array<uint8_t, screen_image_size> cells{};

  constexpr image_builder() {
    for (int i = 0; i < 80 * 25; ++i) {
      cells[2 * i] = ' ';
      cells[2 * i + 1] = base_attr;
    }
    cells[screen_image_size - 1] = 0;
  }
  // Rows and columns count from 1 and the character comes first in a cell: row 9, column 8 gives
  // (8 * 80 + 7) * 2 = 1294, with its attribute at 1295.
  constexpr void put(int row, int col, uint8_t ch) { cells[((row - 1) * 80 + col - 1) * 2] = ch; }
  constexpr void paint(int row, int col, uint8_t a) { cells[((row - 1) * 80 + col - 1) * 2 + 1] = a; }
  constexpr void text(int row, int col, const char* s) {
    for (; *s != 0; ++s, ++col) put(row, col, static_cast<uint8_t>(*s));
  }
  constexpr void paint_run(int row, int col, int n, uint8_t a) {
    for (int i = 0; i < n; ++i) paint(row, col + i, a);
  }
  constexpr void frame(int top, int left, int bottom, int right) {
    for (int c = left + 1; c < right; ++c) {
      put(top, c, hz);
      put(bottom, c, hz);
    }
    for (int r = top + 1; r < bottom; ++r) {
      put(r, left, vt);
      put(r, right, vt);
    }
    put(top, left, tl);
    put(top, right, tr);
    put(bottom, left, bl);
    put(bottom, right, br);
  }
  // Replaces the frame's side pieces in this row with tees, so it has to come after the frame is
  // drawn.
  constexpr void separator(int row, int left, int right) {
    put(row, left, sep_l);
    for (int c = left + 1; c < right; ++c) put(row, c, sep_h);
    put(row, right, sep_r);
  }
  constexpr void marker(int row, int col, char letter, uint8_t a1, uint8_t a2) {
    put(row, col, '~');
    put(row, col + 1, static_cast<uint8_t>(letter));
    paint(row, col, a1);
    paint(row, col + 1, a2);
  }
};

// The main screen; the restore program's differs in the title word, the colour
// of the key hints and of the blanks beside the titles, and the colour of ~b.
constexpr std::array<uint8_t, screen_image_size> build_image(bool restore) {
  image_builder b;
  uint8_t hint = restore ? base_attr : hint_attr;
  b.frame(1, 1, 25, 80);

  b.frame(2, 6, 5, 74);
  b.text(3, 26, "QX Floppy Disk Suite -");
  b.text(3, 49, restore ? "Restore" : "Backup");
  b.text(4, 12, "F1 - Help");
  b.paint_run(4, 12, 9, hint);
  b.text(4, 30, "Edition 2.0 - DOS 3.0");
  b.text(4, 59, "Esc - Exit");
  b.paint_run(4, 59, 10, hint);

  b.frame(6, 6, 24, 39);
  b.text(7, 18, "Statistics");
  b.paint(7, 17, hint);
  b.paint(7, 28, hint);
  b.separator(8, 6, 39);
  b.separator(10, 6, 39);
  b.separator(12, 6, 39);
  b.marker(9, 8, 'p', 0x1F, 0x70);
  // Only the place of ~z and ~x matters, as the end of a field; the scan ignores their colours.
  b.marker(9, 36, 'z', 0x08, 0x08);
  b.marker(11, 8, 's', 0x70, 0x70);
  b.marker(11, 36, 'x', 0x08, 0x08);

  b.frame(6, 44, 24, 75);
  b.text(7, 53, "Files Processed");
  b.paint(7, 52, hint);
  b.separator(8, 44, 75);
  b.marker(9, 47, 'r', 0x70, 0x70);
  b.marker(9, 49, 'e', 0x4F, 0x4F);
  b.marker(9, 51, 'd', 0x70, 0x70);
  b.marker(9, 53, 'h', 0x2F, 0x2F);
  b.marker(11, 47, 'i', 0x30, 0x30);
  b.marker(23, 47, 'b', restore ? 0x70 : 0x1F, restore ? 0x70 : 0x1F);
  return b.cells;
}

// Two blanks at the ~ cell and the cell after it.
void blank_marker(int row, int col, uint8_t a) {
  pc::screen::set_attribute(a);
  goto_xy(col, row);
  pc::screen::put_text("  ");
}

}  // namespace

// A const at namespace scope is local to its file by default; the extern declarations in the
// header give these two external linkage.
const std::array<uint8_t, screen_image_size> buf = build_image(false);
const std::array<uint8_t, screen_image_size> restore_buf = build_image(true);

void put_main_screen(const std::array<uint8_t, screen_image_size>& image) {
  pc::screen::restore_rect(1, 1, 80, 25, image.data());
}

int16_t get_attrs(attributes& a, positions& p) {
  uint8_t mode = pc::bios::get_video_mode();
  if (mode == 0 || mode == 1) panic(-16);
  std::unique_ptr<uint8_t[]> screen(new (std::nothrow) uint8_t[screen_image_size]);
  if (screen == nullptr) panic(-1);
  if (!pc::screen::save_rect(1, 1, 80, 25, screen.get())) {
    screen.reset();
    panic(-1);
  }
  screen[screen_image_size - 1] = 0;
  uint8_t main_erase = 0, path_erase = 0, stats_erase = 0;
  int count = 0;
  // Leaving out row 25 keeps the look-ahead to cell + 3 inside the buffer: the last cell scanned
  // starts at 3838.
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      int cell = ((row - 1) * 80 + col - 1) * 2;
      if (screen[cell] != '~') continue;
      // A ~ before an unknown letter counts too, though it stays on the screen.
      ++count;
      uint8_t letter = screen[cell + 2];
      uint8_t a1 = screen[cell + 1], a2 = screen[cell + 3];
      // The marker's own colours are data, so ~r and ~s are blanked in the colour of the cell to
      // their left: ~r in column 47 has 70h, but column 46 gives 1Fh.
      uint8_t a0 = cell >= 2 ? screen[cell - 1] : 0;
      switch (letter) {
        case 'a':
        case 'r':
          p.top = row, p.left = col, p.right = col + 24, a.main = a1;
          // The cases d, b, e, h and i blank with this colour, so ~r has to precede them in
          // reading order; until then it is 0.
          main_erase = a0;
          blank_marker(row, col, main_erase);
          break;
        case 'p':
          p.path_row = row, p.path_col = col, a.path_inp = a1, a.path_attr = a2;
          path_erase = a1;
          blank_marker(row, col, path_erase);
          break;
        case 'z':
          // The length includes the marker's letter: ~p in column 8 and ~z in column 36 give 36 -
          // 8 + 2 = 30, columns 8 to 37. ~p has to come first, as its column is subtracted here.
          p.path_len = col - p.path_col + 2;
          blank_marker(row, col, path_erase);
          break;
        case 's':
          p.stats_row = row, p.stats_col = col, a.stats = a1;
          stats_erase = a0;
          blank_marker(row, col, stats_erase);
          break;
        case 'x':
          p.stats_len = col - p.stats_col + 2;
          blank_marker(row, col, stats_erase);
          break;
        case 'd':
          a.dc1_fra = a1, a.dc1_txt = a2;
          blank_marker(row, col, main_erase);
          break;
        case 'b':
          p.bottom = row;
          blank_marker(row, col, main_erase);
          break;
        case 'e':
          a.err_fra = a1, a.err_txt = a2;
          err_fra = a1, err_txt = a2;
          blank_marker(row, col, main_erase);
          break;
        case 'h':
          help_fra = a1, help_txt = a2;
          blank_marker(row, col, main_erase);
          break;
        case 'i':
          a.drv_fra = a1, a.drv_txt = a2, p.drive_row = row, p.drive_col = col;
          blank_marker(row, col, main_erase);
          break;
        default:
          break;
      }
      if (count == marker_count) return 0;
    }
  }
  // Freed by hand because panic ends the program, so the unique_ptr's destructor cannot be relied
  // on.
  screen.reset();
  panic(-14);
}
