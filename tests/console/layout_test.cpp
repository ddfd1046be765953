/*
 * Checks the two stored main screens and the scan that reads the program's layout out of them. An
 * image holds 80 by 25 cells of character and attribute, in which a tilde followed by a letter
 * marks a place and carries its colours. put_main_screen draws an image, then get_attrs scans the
 * screen, fills the attributes and positions, sets the global error and help colours and blanks
 * the markers. The cell tests pin the images themselves; the scan tests pin the values, the point
 * where scanning stops and the fatal exit for a screen without usable markers.
 */
#include <set>
#include <string>
#include <utility>

#include "backupset/screen_layout.h"
#include "console/console.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "support.h"

namespace {

using console_test::cells;
using console_test::test_machine;

using image = std::array<uint8_t, screen_image_size>;
// Columns and rows count from 1 and a cell takes two bytes, so column 47, row 9 is at (8 * 80 +
// 46) * 2 = 1372. The last cell starts at 3998.
uint8_t ch_of(const image& im, int col, int row) { return im[((row - 1) * 80 + col - 1) * 2]; }
// The attribute is the byte right after the character.
uint8_t attr_of(const image& im, int col, int row) { return im[((row - 1) * 80 + col - 1) * 2 + 1]; }
std::string text_of(const image& im, int col, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(ch_of(im, col + i, row));
  return s;
}

// One table serves both images, because they must give the same layout. The fields expected as 0
// are also 0 in the structs that the callers pass in. Lengths run to the end of the closing
// marker: the path field starts at column 8 and its marker ends at column 37, giving 30.
void expect_layout_values(const attributes& a, const positions& p) {
  const std::pair<const char*, std::pair<int, int>> fields[] = {
      {"main", {a.main, 0x70}},       {"mwin", {a.mwin, 0}},           {"swin", {a.swin, 0}},
      {"path_inp", {a.path_inp, 0x1F}}, {"path_attr", {a.path_attr, 0x70}}, {"err_fra", {a.err_fra, 0x4F}},
      {"err_txt", {a.err_txt, 0x4F}}, {"hlp_fra", {a.hlp_fra, 0}},     {"hlp_txt", {a.hlp_txt, 0}},
      {"dc1_fra", {a.dc1_fra, 0x70}}, {"dc1_txt", {a.dc1_txt, 0x70}},  {"drv_fra", {a.drv_fra, 0x30}},
      {"drv_txt", {a.drv_txt, 0x30}}, {"stats", {a.stats, 0x70}},
      {"left", {p.left, 47}},         {"right", {p.right, 71}},        {"top", {p.top, 9}},
      {"bottom", {p.bottom, 23}},     {"path_row", {p.path_row, 9}},   {"path_col", {p.path_col, 8}},
      {"path_len", {p.path_len, 30}}, {"stats_row", {p.stats_row, 11}}, {"stats_col", {p.stats_col, 8}},
      {"stats_len", {p.stats_len, 30}}, {"dc1_row", {p.dc1_row, 0}},   {"dc1_col", {p.dc1_col, 0}},
      {"drive_row", {p.drive_row, 11}}, {"drive_col", {p.drive_col, 47}},
  };
  for (const auto& [name, v] : fields) EXPECT_EQ(v.first, v.second) << name;
  EXPECT_EQ(err_fra, 0x4F);
  EXPECT_EQ(err_txt, 0x4F);
  // Help colours reach the globals only: hlp_fra and hlp_txt in the struct are expected to be 0.
  EXPECT_EQ(help_fra, 0x2F);
  EXPECT_EQ(help_txt, 0x2F);
}

// Pins sample frame cells, the titles and the ten markers of the backup image.
TEST(ScreenImage, BackupImageCells) {
  const image& im = buf;
  // The 2000 cells fill bytes 0 to 3999, and one zero byte follows them.
  EXPECT_EQ(im[4000], 0);
  struct {
    int col, row;
    uint8_t ch;
  } frame[] = {
      {1, 1, 0xC9},  {2, 1, 0xCD},  {80, 1, 0xBB},  {1, 13, 0xBA}, {80, 13, 0xBA}, {1, 25, 0xC8}, {80, 25, 0xBC},
      {6, 2, 0xC9},  {74, 2, 0xBB}, {6, 5, 0xC8},   {74, 5, 0xBC}, {6, 3, 0xBA},   {74, 4, 0xBA},
      {6, 6, 0xC9},  {39, 6, 0xBB}, {6, 24, 0xC8},  {39, 24, 0xBC}, {6, 20, 0xBA},
      {6, 8, 0xC7},  {7, 8, 0xC4},  {39, 8, 0xB6},  {6, 10, 0xC7}, {38, 10, 0xC4}, {39, 12, 0xB6},
      {44, 6, 0xC9}, {75, 6, 0xBB}, {44, 24, 0xC8}, {75, 24, 0xBC}, {44, 8, 0xC7}, {60, 8, 0xC4}, {75, 8, 0xB6},
      {44, 10, 0xBA}, {55, 3, ' '}, {48, 3, ' '},
  };
  for (const auto& f : frame) EXPECT_EQ(ch_of(im, f.col, f.row), f.ch) << f.col << "," << f.row;
  EXPECT_EQ(text_of(im, 49, 3, 6), "Backup");
  EXPECT_EQ(text_of(im, 12, 4, 9), "F1 - Help");
  EXPECT_EQ(text_of(im, 59, 4, 10), "Esc - Exit");
  EXPECT_EQ(text_of(im, 18, 7, 10), "Statistics");
  EXPECT_EQ(text_of(im, 53, 7, 15), "Files Processed");
  // The key hints have a colour of their own, exactly as wide as the text: nine columns for F1 and
  // ten for Esc. Columns 11 and 21 are back at 0x1F.
  for (int c = 12; c <= 20; ++c) EXPECT_EQ(attr_of(im, c, 4), 0x1B) << c;
  for (int c = 59; c <= 68; ++c) EXPECT_EQ(attr_of(im, c, 4), 0x1B) << c;
  // These blanks sit right beside the headings, columns 17 and 28 around Statistics and 52 before
  // Files Processed. They carry the hint colour, although nothing shows in them.
  for (int c : {17, 28, 52}) {
    EXPECT_EQ(attr_of(im, c, 7), 0x1B) << c;
    EXPECT_EQ(ch_of(im, c, 7), ' ') << c;
  }
  EXPECT_EQ(attr_of(im, 18, 7), 0x1F);
  EXPECT_EQ(attr_of(im, 11, 4), 0x1F);
  EXPECT_EQ(attr_of(im, 21, 4), 0x1F);
  // a1 is the attribute under the tilde and a2 the one under the letter. They can differ: the p
  // marker carries 0x1F for typing and 0x70 for the path at rest.
  struct {
    int row, col;
    char letter;
    uint8_t a1, a2;
  } markers[] = {
      {9, 47, 'r', 0x70, 0x70}, {9, 49, 'e', 0x4F, 0x4F}, {9, 51, 'd', 0x70, 0x70}, {9, 53, 'h', 0x2F, 0x2F},
      {9, 8, 'p', 0x1F, 0x70},  {9, 36, 'z', 0x08, 0x08}, {11, 8, 's', 0x70, 0x70}, {11, 36, 'x', 0x08, 0x08},
      {11, 47, 'i', 0x30, 0x30}, {23, 47, 'b', 0x1F, 0x1F},
  };
  int tildes = 0;
  for (int i = 0; i < 80 * 25; ++i) tildes += im[2 * i] == '~';
  // Exactly ten, so the table above lists every marker and no stray tilde is in the image.
  EXPECT_EQ(tildes, 10);
  for (const auto& mk : markers) {
    EXPECT_EQ(ch_of(im, mk.col, mk.row), '~');
    EXPECT_EQ(ch_of(im, mk.col + 1, mk.row), uint8_t(mk.letter));
    EXPECT_EQ(attr_of(im, mk.col, mk.row), mk.a1) << mk.letter;
    EXPECT_EQ(attr_of(im, mk.col + 1, mk.row), mk.a2) << mk.letter;
  }
  // A0 is the cell just left of a marker. The r marker is coloured 0x70 but is later blanked in
  // 0x1F, the colour found here.
  EXPECT_EQ(attr_of(im, 46, 9), 0x1F);  // A0 of ~r
  EXPECT_EQ(attr_of(im, 7, 11), 0x1F);  // A0 of ~s
}

// Collects the differing cells and compares whole sets, so a missing difference fails as well as
// an extra one. Seven characters differ, because Restore is one letter longer than Backup and
// replaces the blank after it.
TEST(ScreenImage, RestoreImageDiffersOnlyWhereListed) {
  std::set<std::pair<int, int>> chars, attrs;  // (row, col)
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      if (ch_of(buf, c, r) != ch_of(restore_buf, c, r)) chars.insert({r, c});
      if (attr_of(buf, c, r) != attr_of(restore_buf, c, r)) attrs.insert({r, c});
    }
  std::set<std::pair<int, int>> want_chars, want_attrs;
  for (int c = 49; c <= 55; ++c) want_chars.insert({3, c});
  for (int c = 12; c <= 20; ++c) want_attrs.insert({4, c});
  for (int c = 59; c <= 68; ++c) want_attrs.insert({4, c});
  for (int c : {17, 28, 52}) want_attrs.insert({7, c});
  // The b marker has 0x70 here and 0x1F in the backup image, which must not change the layout that
  // get_attrs reads.
  want_attrs.insert({23, 47});
  want_attrs.insert({23, 48});
  EXPECT_EQ(chars, want_chars);
  EXPECT_EQ(attrs, want_attrs);
  EXPECT_EQ(text_of(restore_buf, 49, 3, 7), "Restore");
  EXPECT_EQ(attr_of(restore_buf, 12, 4), 0x1F);
  EXPECT_EQ(attr_of(restore_buf, 47, 23), 0x70);
  EXPECT_EQ(restore_buf[4000], 0);
}

// Draws either image on a new machine, because the scan changes the screen it reads.
TEST(GetAttrs, BothImagesGiveTheLayoutValues) {
  for (const image* im : {&buf, &restore_buf}) {
    test_machine m;
    m.boot();
    put_main_screen(*im);
    attributes a{};
    positions p{};
    EXPECT_EQ(get_attrs(a, p), 0);
    expect_layout_values(a, p);
    // A marker left on the screen would be visible to the user as a tilde and a letter.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) EXPECT_NE(pc::screen::char_at(c, r), '~') << c << "," << r;
    // Markers are blanked in their erase colours.
    struct {
      int col, row;
      uint8_t attr;
    } blanks[] = {{8, 9, 0x1F}, {9, 9, 0x1F}, {36, 9, 0x1F}, {37, 9, 0x1F}, {8, 11, 0x1F}, {37, 11, 0x1F},
                  {47, 9, 0x1F}, {54, 9, 0x1F}, {47, 11, 0x1F}, {48, 23, 0x1F}};
    for (const auto& b : blanks) {
      EXPECT_EQ(pc::screen::char_at(b.col, b.row), ' ') << b.col << "," << b.row;
      EXPECT_EQ(pc::screen::attr_at(b.col, b.row), b.attr) << b.col << "," << b.row;
    }
    // Everything else is the image.
    EXPECT_EQ(cells(49, 3, 6), im == &buf ? "Backup" : "Restor");
    EXPECT_EQ(pc::screen::attr_at(12, 4), attr_of(*im, 12, 4));
  }
}

// Swaps the letter of the r marker in place; the position and colours stay, so the full set of
// expected values must come out.
TEST(GetAttrs, LetterAStandsForR) {
  test_machine m;
  m.boot();
  put_main_screen(buf);
  pc::screen::set_cell(48, 9, 'a', 0x70);
  attributes a{};
  positions p{};
  get_attrs(a, p);
  expect_layout_values(a, p);
}

// The extra tilde makes eleven, and the b marker is the last in reading order. The scan ends
// before it, while the i marker on row 11 is still read.
TEST(GetAttrs, AnEarlierTildeStopsTheScanBeforeB) {
  test_machine m;
  m.boot();
  put_main_screen(buf);
  pc::screen::set_cell(30, 3, '~', 0x1F);  // in the title row
  attributes a{};
  positions p{};
  // A value no marker would give, so a field left alone can be told from one that was written.
  p.bottom = 99;
  get_attrs(a, p);
  EXPECT_EQ(p.bottom, 99);                     // ~b was not reached
  EXPECT_EQ(pc::screen::char_at(47, 23), '~');  // and is still there
  EXPECT_EQ(p.drive_row, 11);
}

// A screen without usable markers ends the program through the fatal text, which waits for the key
// x in the script.
TEST(GetAttrs, FatalScreens) {
  struct {
    const char* name;
    bool clear;
    const char* text;
  } cases[] = {
      {"no markers", true, "Not enough screen symbols"},
      {"markers only on row 25", false, "Not enough screen symbols"},
  };
  for (const auto& c : cases) {
    test_machine m;
    m.boot("x");
    if (c.clear) pc::screen::clear();
    else put_main_screen(buf);
    if (!c.clear) {
      // Move every marker to row 25, which is not scanned.
      put_main_screen(buf);
      for (int r = 1; r <= 24; ++r)
        for (int col = 1; col <= 80; ++col)
          if (pc::screen::char_at(col, r) == '~') pc::screen::set_cell(col, r, '-', 0x1F);
      // Ten tildes, as many as a good screen has, so the failure comes from their row and not from
      // their number.
      for (int k = 0; k < 10; ++k) pc::screen::set_cell(2 + 3 * k, 25, '~', 0x1F);
    }
    int status = -1;
    attributes a{};
    positions p{};
    try {
      get_attrs(a, p);
    } catch (const pc::program_exit& e) {
      status = e.status;
    }
    // The status is one byte: 256 - 14 = 242.
    EXPECT_EQ(status, 242) << c.name;  // the fatal error's own status (-14)
    EXPECT_EQ(cells(1, 2, int(std::string(c.text).size())), c.text) << c.name;
  }
}

}  // namespace
