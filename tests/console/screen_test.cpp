/*
 * Checks the console library's windows, fields, colours, scrolling and key input by running them
 * on an emulated PC and reading the screen back cell by cell. A test_machine must be booted before
 * the screen or keyboard is used, and boot also supplies the key script. The window tests fill the
 * screen with a pattern and compare whole snapshots, so a wrong cell anywhere shows up.
 */
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "pc/screen.h"
#include "support.h"

namespace {

using console_test::cells;
using console_test::runs_out_of_keys;
using console_test::test_machine;

// Every cell (character, attribute) of the screen.
std::vector<uint16_t> snapshot() {
  // Row by row, character in the low byte and attribute in the high byte. Cell (c, r) is at index
  // (r - 1) * 80 + c - 1, so column 50 of row 7 is entry 529.
  std::vector<uint16_t> s;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) s.push_back(uint16_t(pc::screen::char_at(c, r) | pc::screen::attr_at(c, r) << 8));
  return s;
}

// A screen full of distinct content, so that a restore is seen.
void fill_screen() {
  // Each row is the one above shifted by seven letters, so cells put back one row or column off do
  // not match.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) pc::screen::set_cell(c, r, uint8_t('A' + (r * 7 + c) % 26), uint8_t(r + c));
}

TEST(Screen, WindowFrameInteriorShadowAndRestore) {
  test_machine m;
  m.boot();
  fill_screen();
  auto before = snapshot();
  // Row 5, column 20, 6 rows by 30 columns: the frame covers rows 5 to 10 and columns 20 to 49.
  // The frame's attribute comes before the interior's, and the 0 after them opens the window.
  ASSERT_EQ(draw_window(5, 20, 6, 30, 0x4F, 0x1E, 0, 1), 0);
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(pc::screen::attribute(), 0x4F);
  struct cell_case {
    int col, row;
    uint8_t ch, attr;
  } expected[] = {
      {20, 5, 0xC9, 0x4F}, {21, 5, 0xCD, 0x4F}, {49, 5, 0xBB, 0x4F},   // top row
      {20, 6, 0xBA, 0x4F}, {49, 9, 0xBA, 0x4F},                          // sides
      {20, 10, 0xC8, 0x4F}, {35, 10, 0xCD, 0x4F}, {49, 10, 0xBC, 0x4F},  // bottom row
      {21, 6, ' ', 0x1E}, {48, 9, ' ', 0x1E},                            // interior
  };
  for (const auto& e : expected) {
    EXPECT_EQ(pc::screen::char_at(e.col, e.row), e.ch) << e.col << "," << e.row;
    EXPECT_EQ(pc::screen::attr_at(e.col, e.row), e.attr) << e.col << "," << e.row;
  }
  // The shadow: row 11 from column 21 to 51, columns 50 and 51 from row 6; characters kept.
  for (int c = 21; c <= 51; ++c) EXPECT_EQ(pc::screen::attr_at(c, 11), 0x08) << c;
  for (int r = 6; r <= 11; ++r) {
    EXPECT_EQ(pc::screen::attr_at(50, r), 0x08) << r;
    EXPECT_EQ(pc::screen::attr_at(51, r), 0x08) << r;
  }
  EXPECT_EQ(pc::screen::char_at(50, 7), before[(7 - 1) * 80 + 50 - 1] & 0xFF);
  // Outside the saved area nothing changed: column 20 of row 11, column 52, row 12.
  auto after_open = snapshot();
  for (auto [c, r] : {std::pair{20, 11}, {52, 7}, {30, 12}, {19, 5}, {50, 5}, {51, 5}})
    EXPECT_EQ(after_open[(r - 1) * 80 + c - 1], before[(r - 1) * 80 + c - 1]) << c << "," << r;

  ASSERT_EQ(draw_window(5, 20, 6, 30, 0x4F, 0x1E, 1, 1), 0);
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(winbuff[1], nullptr);
  EXPECT_EQ(snapshot(), before);
}

TEST(Screen, SevenWindowsAtMostAndCloseInReverseOrder) {
  test_machine m;
  m.boot();
  fill_screen();
  std::vector<std::vector<uint16_t>> screens{snapshot()};
  for (int k = 0; k < 7; ++k) {
    // Each window overlaps the one before, one row lower and two columns further right, so the
    // cells it covers include parts of earlier windows. screens[k] is the screen with k windows
    // open.
    ASSERT_EQ(draw_window(2 + k, 3 + 2 * k, 8, 20, 0x70, 0x70, 0, 1), 0) << k;
    screens.push_back(snapshot());
  }
  EXPECT_EQ(windows, 7);
  // An eighth window is refused with 1, leaving count and screen alone.
  EXPECT_EQ(draw_window(1, 1, 5, 5, 0x4F, 0x4F, 0, 1), 1);
  EXPECT_EQ(windows, 7);
  EXPECT_EQ(snapshot(), screens[7]);
  for (int k = 6; k >= 0; --k) {
    ASSERT_EQ(draw_window(2 + k, 3 + 2 * k, 8, 20, 0x70, 0x70, 1, 1), 0);
    EXPECT_EQ(snapshot(), screens[k]) << k;
  }
  // Closing with no window open does nothing.
  EXPECT_EQ(draw_window(2, 3, 8, 20, 0x70, 0x70, 1, 1), 0);
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(snapshot(), screens[0]);
}

TEST(Screen, WindowReachingPastTheEdgeIsClipped) {
  test_machine m;
  m.boot();
  fill_screen();
  auto before = snapshot();
  ASSERT_EQ(draw_window(20, 70, 6, 11, 0x70, 0x70, 0, 1), 0);  // right column 80, shadow and bottom row off screen
  EXPECT_EQ(pc::screen::char_at(70, 20), 0xC9);
  EXPECT_EQ(pc::screen::char_at(80, 20), 0xBB);
  // The bottom border is in row 20 + 6 - 1 = 25, the last on the screen, so it is still drawn; the
  // shadow would start beyond row 25 and column 80.
  EXPECT_EQ(pc::screen::char_at(70, 25), 0xC8);
  ASSERT_EQ(draw_window(20, 70, 6, 11, 0x70, 0x70, 1, 1), 0);
  EXPECT_EQ(snapshot(), before);
}

TEST(Screen, DispFieldCutsOrFills) {
  test_machine m;
  m.boot();
  struct {
    const char* text;
    int len;
    const char* shown;  // the cells from column 10, 7 of them
  } cases[] = {
      {"ABC", 5, "ABC  xx"},
      {"ABC", 2, "ABxxxxx"},
      {"", 3, "   xxxx"},
      {"ABCDEFG", 7, "ABCDEFG"},
  };
  for (const auto& c : cases) {
    for (int col = 10; col < 17; ++col) pc::screen::set_cell(col, 3, 'x', 0x07);
    pc::screen::set_attribute(0x1E);
    disp_field(10, 3, c.text, c.len);
    EXPECT_EQ(cells(10, 3, 7), c.shown) << c.text << " " << c.len;
    EXPECT_EQ(pc::screen::attr_at(10, 3), 0x1E);
  }
  // At the right edge the field stops at column 80 and row 4 is untouched.
  pc::screen::set_cell(1, 4, 'y', 0x07);
  disp_field(78, 3, "ABCDEF", 6);
  EXPECT_EQ(cells(78, 3, 3), "ABC");
  EXPECT_EQ(pc::screen::char_at(1, 4), 'y');
}

TEST(Screen, OnecolorGotoAndScroll) {
  struct {
    int fore, back;
    uint8_t attr;
  } colours[] = {{14, 1, 0x1E}, {30, 1, 0x9E}, {15, 0, 0x0F}, {0, 7, 0x70}, {31, 15, 0xFF}, {7, 9, 0x17}};
  // A foreground of 16 or more sets the top bit, and only the low three bits of the background
  // count: (30, 1) gives 0x80 + 0x10 + 14 = 0x9E, and background 9 becomes 1.
  for (const auto& c : colours) EXPECT_EQ(onecolor(c.fore, c.back), c.attr) << c.fore << "," << c.back;

  test_machine m;
  m.boot();
  goto_xy(5, 3);
  EXPECT_TRUE(pc::screen::cursor_visible());
  EXPECT_EQ(pc::screen::cursor_col(), 5);
  EXPECT_EQ(pc::screen::cursor_row(), 3);
  goto_xy(0, 0);
  EXPECT_FALSE(pc::screen::cursor_visible());

  for (int r = 1; r <= 5; ++r) pc::screen::set_cell(3, r, uint8_t('0' + r), 0x07);
  scroll(6, 2, 4, 2, 4, 0x70);  // rows 2-4 up by one
  // Row 2's digit is lost, 3 and 4 move up, and row 4 is blanked with the last argument as its
  // attribute; rows 1 and 5 lie outside the area.
  EXPECT_EQ(cells(3, 1, 1) + cells(3, 2, 1) + cells(3, 3, 1) + cells(3, 4, 1) + cells(3, 5, 1), "134 5");
  EXPECT_EQ(pc::screen::attr_at(3, 4), 0x70);
  scroll(7, 2, 4, 2, 4, 0x1F);  // and down again
  EXPECT_EQ(cells(3, 2, 1) + cells(3, 3, 1) + cells(3, 4, 1), " 34");
  EXPECT_EQ(pc::screen::attr_at(3, 2), 0x1F);
}

TEST(Screen, GetkeyUpperCasesAndSplitsExtendedKeys) {
  test_machine m;
  m.boot("a<F1>Z<Left><Enter>");
  EXPECT_EQ(getkey(), 'A');
  EXPECT_EQ(getkey(), 0);
  // An extended key takes two reads: getkey returns 0, then read_char must fetch the scan code
  // before the next getkey.
  EXPECT_EQ(read_char(), 0x3B);
  EXPECT_EQ(getkey(), 'Z');
  EXPECT_EQ(getkey(), 0);
  EXPECT_EQ(read_char(), 0x4B);
  EXPECT_EQ(getkey(), 13);
  EXPECT_TRUE(runs_out_of_keys([] { getkey(); }));
}

TEST(Screen, GetkeyDiscardsTypedAheadKeys) {
  test_machine m;
  m.boot("<!x><!y>b");
  EXPECT_EQ(getkey(), 'B');
}

}  // namespace
