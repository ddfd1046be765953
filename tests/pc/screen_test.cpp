// The text screen and BIOS video: console writes, saved rectangles, scrolling,
// the cursor and code page 437.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/screen.h"

namespace {

using namespace pc;

// Every cell different, so that a misplaced cell shows.
void fill_pattern() {
  // The letter steps by 1 per column and by 7 per row, the attribute by 1 for both, so a shift of
  // one row or column changes both bytes. r + c reaches 105 at most on 80 by 25, so the mask cuts
  // nothing off.
  for (int r = 1; r <= screen::rows; ++r)
    for (int c = 1; c <= screen::columns; ++c)
      screen::set_cell(c, r, uint8_t('A' + (r * 7 + c) % 26), uint8_t((r + c) & 0x7F));
}

// Copies character and attribute of each cell, so comparing two results checks both.
std::vector<uint8_t> whole_screen() {
  std::vector<uint8_t> v(screen::rows * screen::columns * 2);
  EXPECT_TRUE(screen::save_rect(1, 1, screen::columns, screen::rows, v.data()));
  return v;
}

// Both end columns are included, and rows and columns count from 1.
std::string row_ascii(int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += char(screen::char_at(c, row));
  return s;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { screen::reset(); }
};

TEST_F(ScreenTest, WindowSaveDrawRestoreLeavesTheScreenAsItWas) {
  // A window at row 5, column 20, 6 high and 30 wide, with its shadow: columns
  // 20 to 51 and rows 5 to 11 are saved (32 x 7 cells, two bytes each).
  fill_pattern();
  std::vector<uint8_t> before = whole_screen();
  std::vector<uint8_t> saved(32 * 7 * 2);
  ASSERT_TRUE(screen::save_rect(20, 5, 51, 11, saved.data()));
  EXPECT_EQ(saved[0], screen::char_at(20, 5));
  EXPECT_EQ(saved[1], screen::attr_at(20, 5));
  // Offset (1 * 32 + 3) * 2 = 70 is the second saved row, fourth column. The next check reads
  // offset 447, the last of the 448 bytes.
  EXPECT_EQ(saved[(1 * 32 + 3) * 2], screen::char_at(23, 6));     // row by row
  EXPECT_EQ(saved[(6 * 32 + 31) * 2 + 1], screen::attr_at(51, 11));

  screen::set_attribute(0x1E);
  for (int r = 5; r <= 11; ++r) {
    // The BIOS cursor counts from 0, so column 19 is screen column 20. The 32 characters end at
    // column 51 and stay inside the saved rectangle.
    screen::set_bios_cursor(uint8_t(r - 1), 19);
    screen::put_text(std::string(32, '\xCD').c_str());
  }
  // Proves the drawing changed something; otherwise the comparison after the restore would pass
  // without a restore.
  EXPECT_NE(whole_screen(), before);
  ASSERT_TRUE(screen::restore_rect(20, 5, 51, 11, saved.data()));
  EXPECT_EQ(whole_screen(), before);
}

TEST_F(ScreenTest, RectanglesOutsideTheScreenAreRefused) {
  // Larger than the whole screen, so even a rectangle accepted by mistake fits in it.
  uint8_t buf[82 * 26 * 2];
  // The first four each push one edge a single step past its limit; the last two have right before
  // left and bottom before top.
  struct { int l, t, r, b; } bad[] = {{0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 10}, {1, 1, 10, 26},
                                      {10, 1, 9, 10}, {1, 10, 10, 9}};
  for (auto c : bad) {
    EXPECT_FALSE(screen::save_rect(c.l, c.t, c.r, c.b, buf)) << c.l << "," << c.t << "," << c.r << "," << c.b;
    EXPECT_FALSE(screen::restore_rect(c.l, c.t, c.r, c.b, buf));
  }
  // The bounds are inclusive: equal corners make one cell, here the last on the screen.
  EXPECT_TRUE(screen::save_rect(80, 25, 80, 25, buf));
}

TEST_F(ScreenTest, TextGoesAtTheCursorInTheCurrentAttribute) {
  screen::set_attribute(0x4F);
  screen::set_bios_cursor(2, 9);  // row 3, column 10
  screen::put_text("ABC");
  EXPECT_EQ(row_ascii(3, 10, 12), "ABC");
  EXPECT_EQ(screen::attr_at(10, 3), 0x4F);
  // The cell after the text keeps the attribute that the reset left.
  EXPECT_EQ(screen::attr_at(13, 3), 0x07);
  EXPECT_EQ(screen::cursor_col(), 13);
  EXPECT_EQ(screen::cursor_row(), 3);

  // The return puts X over column 1 of row 3. The cursor is then in column 2, so Y in column 1
  // shows that a newline also goes back to the left edge.
  screen::put_text("\rX\nY\tZ");
  EXPECT_EQ(screen::char_at(1, 3), 'X');
  EXPECT_EQ(screen::char_at(1, 4), 'Y');
  EXPECT_EQ(screen::char_at(9, 4), 'Z');  // tab to column 9
  screen::put_printf("%03d", 7);
  EXPECT_EQ(row_ascii(4, 10, 12), "007");
}

TEST_F(ScreenTest, WritingTheLastCellDoesNotScrollButTheNextCharacterDoes) {
  screen::set_cell(1, 1, 'T', 0x07);
  // Zero-based 24, 78 is row 25, column 79, so the two characters fill the last two cells.
  screen::set_bios_cursor(24, 78);
  screen::put_text("\xBC\xBB");  // the bottom-right corner of a frame
  EXPECT_EQ(screen::char_at(1, 1), 'T');
  EXPECT_EQ(screen::char_at(80, 25), 0xBB);
  // The cursor stays on the last column after filling it; the wrap waits for the next character.
  EXPECT_EQ(screen::cursor_col(), 80);
  screen::put_text("!");  // wraps: the screen scrolls up one row
  EXPECT_EQ(screen::char_at(80, 24), 0xBB);
  EXPECT_EQ(screen::char_at(1, 25), '!');

  screen::set_bios_cursor(24, 0);
  // A newline on the bottom row scrolls at once, which carries L up to row 24.
  screen::put_text("L\n");
  EXPECT_EQ(screen::char_at(1, 24), 'L');
  EXPECT_EQ(screen::cursor_row(), 25);
  EXPECT_EQ(screen::cursor_col(), 1);
}

// A string written at once leaves the cells and the cursor as the same
// characters written one by one: runs across the last column, the wrap and
// scroll after it, controls inside a run.
TEST_F(ScreenTest, TextAtOnceMatchesTextCharacterByCharacter) {
  struct start {
    uint8_t row, col;
    std::string text;
  };
  const std::vector<start> cases = {
      {3, 10, "plain text in the middle of a row"},
      {5, 70, "runs past the last column onto the next row"},
      {24, 75, "wraps at the bottom: the screen scrolls"},
      {7, 0, std::string(80, '\xCD') + "after a full row"},
      {9, 76, "ab\tc\rd\ne\af"},
      {11, 79, "x"},
  };
  for (const start& c : cases) {
    // Each run refills the screen and sets attribute and cursor again, so the second does not
    // start from what the first left. For the start at 5, 70 the first ten characters fill columns
    // 71 to 80 of row 6 and the rest go to row 7.
    auto write = [&](bool at_once) {
      fill_pattern();
      screen::set_attribute(0x1E);
      screen::set_bios_cursor(c.row, c.col);
      if (at_once)
        screen::put_text(c.text.c_str());
      else
        for (char ch : c.text) screen::put_char(uint8_t(ch));
      std::vector<uint8_t> v = whole_screen();
      // The cursor joins the cells in one vector, so a single comparison covers both.
      v.push_back(uint8_t(screen::cursor_row()));
      v.push_back(uint8_t(screen::cursor_col()));
      return v;
    };
    EXPECT_EQ(write(true), write(false)) << c.text;
  }
}

TEST_F(ScreenTest, TextWithTheCursorParkedOffScreenIsDropped) {
  fill_pattern();
  std::vector<uint8_t> before = whole_screen();
  bios::set_cursor_position(0, 255, 255);
  // The newline is part of the check: it must not scroll the screen either.
  screen::put_text("lost\n");
  EXPECT_EQ(whole_screen(), before);
}

TEST_F(ScreenTest, ClearBlanksInTheCurrentAttributeAndHomesTheCursor) {
  fill_pattern();
  screen::set_attribute(0x17);
  screen::set_bios_cursor(10, 10);
  screen::clear();
  // Samples rows 1, 13 and 25 at columns 1 and 80, which takes in the four corners.
  for (int r = 1; r <= 25; r += 12)
    for (int c = 1; c <= 80; c += 79) {
      EXPECT_EQ(screen::char_at(c, r), ' ');
      EXPECT_EQ(screen::attr_at(c, r), 0x17);
    }
  EXPECT_EQ(screen::cursor_col(), 1);
  EXPECT_EQ(screen::cursor_row(), 1);
}

TEST_F(ScreenTest, BiosScrollMovesOnlyTheRectangle) {
  // Gives LM, MN, NO and OP in columns 11-12 of rows 3 to 6; for example column 11, row 3 is 'A' +
  // 11 = 'L'. Cell 1,1 has remainder -1 and so holds '@'.
  auto original = [](int c, int r) { return char('A' + (r + c - 3) % 26); };
  // Function 6 moves the rows up and 7 moves them down; the freed rows are blanked in the
  // attribute passed to the call.
  struct step {
    uint8_t function, lines;
    const char* rows[4];  // columns 11-12 of rows 3-6 afterwards ('.' = blank in 1Fh)
  };
  const step steps[] = {
      {6, 1, {"MN", "NO", "OP", ".."}},
      {7, 1, {"..", "LM", "MN", "NO"}},
      {6, 2, {"NO", "OP", "..", ".."}},
      {6, 0, {"..", "..", "..", ".."}},  // 0 clears
      {7, 9, {"..", "..", "..", ".."}},  // more than its height clears
  };
  for (const step& s : steps) {
    screen::reset();
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) screen::set_cell(c, r, uint8_t(original(c, r)), 0x07);
    bios::scroll(s.function, s.lines, 0x1F, 2, 10, 5, 11);  // 0-based rows 2-5, columns 10-11
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        char ch = char(screen::char_at(c, r));
        if (r >= 3 && r <= 6 && c >= 11 && c <= 12) {
          char want = s.rows[r - 3][c - 11];
          EXPECT_EQ(ch == ' ' ? '.' : ch, want) << "function " << int(s.function) << " lines " << int(s.lines)
                                                << " at " << c << "," << r;
          if (want == '.') {
            EXPECT_EQ(screen::attr_at(c, r), 0x1F);
          }
        } else {
          EXPECT_EQ(ch, original(c, r)) << "cell " << c << "," << r << " outside the rectangle moved";
        }
      }
  }
}

TEST_F(ScreenTest, BiosScrollClipsAtTheScreenEdge) {
  screen::set_cell(80, 25, 'Z', 0x07);
  screen::set_cell(80, 24, 'Y', 0x07);
  // The far corner 200, 200 is cut back to 24, 79, which leaves rows 24 and 25 of column 80: Z
  // moves up over Y and a blank follows.
  bios::scroll(6, 1, 0x07, 23, 79, 200, 200);
  EXPECT_EQ(screen::char_at(80, 24), 'Z');
  EXPECT_EQ(screen::char_at(80, 25), ' ');
}

TEST_F(ScreenTest, CursorPositionShapeAndHiding) {
  uint8_t row, col, start, end;
  bios::set_cursor_position(0, 4, 9);
  bios::get_cursor(0, row, col, start, end);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 9);
  EXPECT_EQ(start, 6);  // colour mode: lines 6 to 7
  EXPECT_EQ(end, 7);
  EXPECT_TRUE(screen::cursor_visible());
  EXPECT_EQ(screen::cursor_col(), 10);
  EXPECT_EQ(screen::cursor_row(), 5);

  bios::set_cursor_shape(2, 7);  // insert shape
  bios::get_cursor(0, row, col, start, end);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 7);

  bios::set_cursor_position(0, 255, 255);  // parked off screen: hidden
  EXPECT_FALSE(screen::cursor_visible());
  // The screen reports column 0 for a parked cursor, while the BIOS call below still returns the
  // 255 it was given.
  EXPECT_EQ(screen::cursor_col(), 0);
  bios::get_cursor(0, row, col, start, end);
  EXPECT_EQ(row, 255);
  EXPECT_EQ(col, 255);

  // Brings the cursor back on screen first, so that the shape alone accounts for its being hidden.
  bios::set_cursor_position(0, 0, 0);
  bios::set_cursor_shape(0x20, 0);  // start line bit 5: cursor off
  EXPECT_FALSE(screen::cursor_visible());
}

TEST_F(ScreenTest, VideoModes) {
  uint8_t cols = 0;
  EXPECT_EQ(bios::get_video_mode(&cols), 3);
  EXPECT_EQ(cols, 80);
  screen::set_cell(5, 5, 'x', 0x4E);
  bios::set_video_mode(7);
  EXPECT_EQ(bios::get_video_mode(), 7);
  // Setting a mode also clears the screen.
  EXPECT_EQ(screen::char_at(5, 5), ' ');
  uint8_t row, col, start, end;
  bios::get_cursor(0, row, col, start, end);
  EXPECT_EQ(start, 11);  // monochrome: lines 11 to 12
  EXPECT_EQ(end, 12);
  bios::set_video_mode(0x13);  // a graphics mode this PC lacks: ignored
  EXPECT_EQ(bios::get_video_mode(), 7);
}

TEST_F(ScreenTest, TeletypeKeepsAttributesAndHandlesControls) {
  screen::set_cell(1, 1, ' ', 0x1E);
  bios::set_cursor_position(0, 0, 0);
  bios::teletype('a');
  EXPECT_EQ(screen::char_at(1, 1), 'a');
  // Teletype output keeps the attribute already in the cell, unlike put_text, which writes the
  // current one.
  EXPECT_EQ(screen::attr_at(1, 1), 0x1E);
  bios::teletype('b');
  // Backspace moves from column 3 back to column 2, so c replaces b.
  bios::teletype(0x08);
  bios::teletype('c');
  EXPECT_EQ(screen::char_at(2, 1), 'c');
  bios::teletype('\r');
  bios::teletype('\n');
  EXPECT_EQ(screen::cursor_row(), 2);
  EXPECT_EQ(screen::cursor_col(), 1);
}

TEST(Cp437, GlyphsAsUnicode) {
  struct { uint8_t ch; char32_t cp; } cases[] = {
      {0x00, U' '}, {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'}, {0x1F, U'\u25BC'},
      {0x41, U'A'}, {0x7F, U'\u2302'}, {0x81, U'\u00FC'}, {0x9E, U'\u20A7'}, {0xB3, U'\u2502'},
      {0xBA, U'\u2551'}, {0xBB, U'\u2557'}, {0xC8, U'\u255A'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto c : cases) EXPECT_EQ(screen::cp437_to_unicode(c.ch), c.cp) << std::hex << int(c.ch);
  // Every character but 00h (a blank) has its own code point, and maps back.
  for (int ch = 1; ch < 256; ++ch) {
    uint8_t back = 0;
    // If two characters shared a code point, the way back could give only one of them, and the
    // other would fail here.
    ASSERT_TRUE(screen::unicode_to_cp437(screen::cp437_to_unicode(uint8_t(ch)), back)) << ch;
    EXPECT_EQ(back, ch);
  }
  uint8_t none;
  EXPECT_FALSE(screen::unicode_to_cp437(U'\u20AC', none));  // the euro sign is not in CP437
}

TEST(Cp437, RowTextIsUtf8) {
  // This test does not use the fixture, so it resets the screen itself.
  screen::reset();
  screen::set_bios_cursor(0, 0);
  screen::put_text("\xC9\xCD\xBB \x01 ok");
  std::string row = screen::row_text(1);
  // The lengths are in bytes: three frame glyphs take 9, the face 3, the two blanks and "ok" 4,
  // which makes 16.
  EXPECT_EQ(row.substr(0, 16), "\u2554\u2550\u2557 \u263A ok");
  EXPECT_EQ(row.size(), 16u + 72);  // 8 cells in 16 bytes of UTF-8, then 72 blanks kept
}

}  // namespace
