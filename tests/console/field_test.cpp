/*
 * Feeds scripted keystrokes to cinput and checks its return code, the edited buffer, the cells it
 * draws and the cursor shape. The table test lets the editor finish with Enter or Esc and then
 * compares the buffer. The view test and most of the shape checks let the script run dry inside
 * cinput, so the screen and cursor can be read while the field is still open.
 */
#include <cstring>
#include <string>
#include <tuple>

#include "console/field.h"
#include "pc/bios.h"
#include "pc/screen.h"
#include "support.h"

namespace {

using console_test::cells;
using console_test::runs_out_of_keys;
using console_test::test_machine;

// The text blank-filled to max_len, as the callers hand it over.
std::string field(const std::string& text, int max_len) { return text + std::string(max_len - text.size(), ' '); }

struct edit_case {
  const char* name;
  std::string text;  // passed in, blank-filled to max_len
  int str_len, max_len, curs_pos;
  const char* mask;
  const char* keys;
  int result;
  std::string after;
};

// Digit i is i % 10, so a slice of the screen shows which part of a long text is in view.
std::string digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char('0' + i % 10);
  return s;
}

TEST(Cinput, EditsByTable) {
  const std::string abc = "ABCDEFGHIJ";
  // In the scrolled case the view is 20 wide and the cursor at 50, so the view starts at 31. Home
  // goes to that left edge and Q lands on 31; the next Home returns to 31, the one after it to 0,
  // where R lands. In the view-edge case four Rights reach 4, x fills it, two Lefts go from 5 to
  // 3, and y lands there.
  const edit_case cases[] = {
      {"typed letters are upper-cased", "", 10, 10, 0, "", "a<Enter>", 13, "A"},
      {"masked character only beeps", "", 10, 10, 0, "*?", "*b?<Enter>", 13, "B"},
      {"insert into a full field beeps", "ABCDE", 5, 5, 0, "", "<Ins>Z<Enter>", 13, "ABCDE"},
      {"insert moves the rest right", "ABC", 5, 5, 1, "", "<Ins>Z<Enter>", 13, "AZBC"},
      {"overwrite at the last position stays there", "ABCDE", 5, 5, 4, "", "ZY<Enter>", 13, "ABCDY"},
      {"end on a full field is the last position", abc, 5, 10, 0, "", "<End><End><End>Z<Enter>", 13, "ABCDEFGHIZ"},
      {"end after the text", "ABC", 10, 10, 0, "", "<End>D<Enter>", 13, "ABCD"},
      {"esc gives the text as passed", "hello", 10, 10, 0, "", "XX<Del><Esc>", 27, "hello"},
      {"enter on blanks gives an empty text", "", 10, 10, 3, "", "<Enter>", 13, ""},
      {"del pulls the rest left", "ABCD", 10, 10, 1, "", "<Del><Enter>", 13, "ACD"},
      {"backspace removes the character before", "ABCD", 10, 10, 2, "", "<Backspace><Enter>", 13, "ACD"},
      {"backspace at the start does nothing", "ABCD", 10, 10, 0, "", "<Backspace><Enter>", 13, "ABCD"},
      {"ctrl-end blanks the rest", "ABCDEF", 10, 10, 2, "", "<Ctrl-End><Enter>", 13, "AB"},
      {"ctrl-home blanks everything", "ABCDEF", 10, 10, 4, "", "<Ctrl-Home>Q<Enter>", 13, "Q"},
      {"home twice from a scrolled view", digits(79), 20, 79, 50, "", "<Home>Q<Home><Home>R<Enter>", 13,
       "R" + digits(79).substr(1, 30) + "Q" + digits(79).substr(32)},
      {"left and right across the view edge", "ABCDEFGH", 4, 8, 0, "", "<Right><Right><Right><Right>x<Left><Left>y<Enter>",
       13, "ABCYXFGH"},
      {"a view wider than the text keeps the cursor inside it", "AB", 10, 3, 0, "",
       "<Right><Right><Right><Right><Right>Z<Enter>", 13, "ABZ"},
      {"other keys only beep", "AB", 5, 5, 0, "", "<Tab><F5><Up>C<Enter>", 13, "CB"},
      {"F1 opens the help viewer", "", 5, 5, 0, "", "<F1><Esc>a<Enter>", 13, "A"},
  };
  for (const auto& c : cases) {
    test_machine m;
    m.write('C', "FLOPSAVE.HLP", "Help page\r\n<PAGE>\r\n<END>\r\n");
    m.boot(c.keys);
    // The edit happens in place, so the buffer must be writable and hold max_len characters;
    // std::string adds the terminator behind them.
    std::string buf = field(c.text, c.max_len);
    int r = cinput(5, 10, 0x70, buf.data(), c.str_len, c.mask, c.max_len, c.curs_pos);
    EXPECT_EQ(r, c.result) << c.name;
    // Going through c_str() stops at the first NUL. The size of buf stays max_len, so comparing
    // buf itself would fail even where the text was trimmed correctly.
    EXPECT_EQ(std::string(buf.c_str()), c.after) << c.name;
  }
}

TEST(Cinput, LongTextViewStartsAtTheCursor) {
  test_machine m;
  m.boot();
  std::string buf = digits(79) + " ";
  buf.resize(79);
  EXPECT_TRUE(runs_out_of_keys([&] { cinput(5, 10, 0x70, buf.data(), 20, "", 79, 50); }));
  // Positions 31 to 50 are shown, the cursor on the last column of the view.
  EXPECT_EQ(cells(10, 5, 20), digits(79).substr(31, 20));
  EXPECT_EQ(pc::screen::attr_at(10, 5), 0x70);
  // The view starts at column 10 and the cursor is on its 20th cell, so 10 + 19 = 29.
  EXPECT_EQ(pc::screen::cursor_col(), 29);
  EXPECT_EQ(pc::screen::cursor_row(), 5);
}

TEST(Cinput, CursorShapeFollowsTheModeAndIsPutBack) {
  test_machine m;
  m.boot("<Ins>");
  // Shape 4 to 5 differs from the editing shapes checked here, so finding it again afterwards
  // proves that it was restored.
  pc::bios::set_cursor_shape(4, 5);
  std::string buf = field("", 5);
  uint8_t row, col, start, end;
  // The script ends before cinput can return, so the shape read next is the editing one.
  EXPECT_TRUE(runs_out_of_keys([&] { cinput(5, 10, 0x70, buf.data(), 5, "", 5, 0); }));
  pc::bios::get_cursor(0, row, col, start, end);
  EXPECT_EQ(start, 2);  // insert, colour screen
  EXPECT_EQ(end, 7);

  m.boot("<Enter>");
  pc::bios::set_cursor_shape(4, 5);
  buf = field("", 5);
  cinput(5, 10, 0x70, buf.data(), 5, "", 5, 0);
  pc::bios::get_cursor(0, row, col, start, end);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 5);

  // Monochrome: overwrite lines 11 to 12, insert 3 to 12.
  for (auto [keys, s, e] : {std::tuple{"", 11, 12}, {"<Ins>", 3, 12}}) {
    m.boot(keys);
    // The mode has to be set before cinput runs, because the shape it picks depends on it.
    pc::bios::set_video_mode(7);
    buf = field("", 5);
    EXPECT_TRUE(runs_out_of_keys([&] { cinput(5, 10, 0x70, buf.data(), 5, "", 5, 0); }));
    pc::bios::get_cursor(0, row, col, start, end);
    EXPECT_EQ(start, s) << keys;
    EXPECT_EQ(end, e) << keys;
  }
}

}  // namespace
