/*
 * Drives the help window with key scripts and reads the page, frame and page label from the
 * emulated screen. A help file is written to a drive, split into pages at its marker lines, and
 * shown from the page that context_page selects. Without an Esc in the script, help is broken off
 * at its wait and the window stays up for the checks; with one, it closes and the screen must come
 * back. Further tests cover the search for a file that is not on C:, the limits on size and page
 * count, and the help files in the data directory.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "console/console.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/screen.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "support.h"

namespace {

using console_test::cells;
using console_test::language_file;
using console_test::runs_out_of_keys;
using console_test::slot_line;
using console_test::test_machine;

// Three pages, since a page counts only once its page marker is reached; the text before the end
// marker belongs to none. Lines starting with a tilde are index marks, counted in file order, so
// the letters a, b and c lead to pages 0, 1 and 2. Lines starting with an exclamation mark name
// the context that opens their page.
const std::string three_pages =
    "Page zero line\r\n"
    "\r\n"
    "After an empty line\r\n"
    "~ index a\r\n"
    "<PAGE>\r\n"
    "Page one line\r\n"
    "~ index b\r\n"
    "!insert\r\n"
    "<PAGE>\r\n"
    "Page two line\r\n"
    "!Path\r\n"
    "~ index c\r\n"
    "<PAGE>\r\n"
    "Trailing text never shown\r\n"
    "!erase\r\n"
    "<END>\r\n"
    "After the end\r\n";

// The three page labels are padded to six characters, so a shorter one fully covers a longer one
// and a test can compare six cells.
std::string texts() {
  return language_file({{slot_line(slot_help_title), "HELP TITLE|0"},
                        {slot_line(slot_help_keys), "KEYS|0"},
                        {slot_line(slot_help_last_page), "Last  |0"},
                        {slot_line(slot_help_first_page), "First |0"},
                        {slot_line(slot_help_other_page), "Middle|0"}});
}

// An empty help_file writes nothing, which lets a test keep the file off C: or place it elsewhere.
// Frame and text get different colours, 0x2F and 0x2E, so the checks can tell which one a cell was
// drawn with.
void boot_help(test_machine& m, const std::string& help_file, const std::string& keys) {
  m.write('C', "FLOPSAVE.LNG", texts());
  if (!help_file.empty()) m.write('C', "FLOPSAVE.HLP", help_file);
  m.boot(keys);
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  help_fra = 0x2F;
  help_txt = 0x2E;
  err_fra = err_txt = 0x4F;
}

// Searches row by row, so a text that runs over a row's end is not found.
bool screen_shows(const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (pc::screen::row_text(r).find(text) != std::string::npos) return true;
  return false;
}

// The start page comes from the context, and the keys then move from there. Moves past either end
// stay put, and a context without a marker on a page starts at page 0. An index letter beyond the
// last mark leads back to page 0, as z does from page 1.
TEST(Help, PagesMarkersAndKeys) {
  struct {
    const char* context;
    const char* keys;
    const char* first_line;  // row 6 from column 17
    const char* where;       // bottom frame at column 53
  } cases[] = {
      {"", "", "Page zero line", "First "},
      {"", "<PgDn>", "Page one line", "Middle"},
      {"", "<PgDn><PgDn>", "Page two line", "Last  "},
      {"", "<PgDn><PgDn><PgDn>", "Page two line", "Last  "},  // PgDn on the last page
      {"", "<PgUp>", "Page zero line", "First "},               // PgUp on page 0
      {"", "<Ctrl-PgDn>", "Page two line", "Last  "},
      {"", "<Ctrl-PgDn><Ctrl-PgUp>", "Page zero line", "First "},
      {"", "<PgDn><Down><F3>", "Page one line", "Middle"},  // other keys do nothing
      {"path", "", "Page two line", "Last  "},               // !Path on page 2
      {"insert", "", "Page one line", "Middle"},
      {"insert", "<PgUp>", "Page zero line", "First "},
      {"erase", "", "Page zero line", "First "},  // its marker is after the last page
      {"date", "", "Page zero line", "First "},   // no marker
      {"nosuch", "", "Page zero line", "First "},
      {"", "c", "Page two line", "Last  "},  // the third ~ line
      {"", "C", "Page two line", "Last  "},
      {"", "b", "Page one line", "Middle"},
      {"", "<PgDn>z", "Page zero line", "First "},  // no 26th marker
  };
  for (const auto& c : cases) {
    test_machine m;
    boot_help(m, three_pages, c.keys);
    // Set after the boot and before the call, because help picks its first page from it.
    std::strcpy(context_page, c.context);
    // No script here holds Esc, so the window is still open when the cells are read.
    EXPECT_TRUE(runs_out_of_keys([] { help(); })) << c.context << c.keys;
    EXPECT_EQ(cells(17, 6, int(std::strlen(c.first_line))), c.first_line) << c.context << c.keys;
    EXPECT_EQ(cells(53, 23, 6), c.where) << c.context << c.keys;
    EXPECT_EQ(pc::screen::attr_at(53, 23), 0x2F);
    EXPECT_EQ(pc::screen::attr_at(17, 6), 0x2E);
    // Marker lines steer the paging and are not drawn, and neither is text behind the last page.
    EXPECT_FALSE(screen_shows("~ index")) << c.keys;
    EXPECT_FALSE(screen_shows("Trailing text")) << c.keys;
    EXPECT_FALSE(screen_shows("<PAGE>")) << c.keys;
  }
}

// The frame spans columns 14 to 65 and rows 4 to 23, with page text from row 6, column 17.
TEST(Help, WindowFramesAndEmptyLines) {
  test_machine m;
  boot_help(m, three_pages, "");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(pc::screen::char_at(14, 4), 0xC9);
  EXPECT_EQ(pc::screen::char_at(65, 23), 0xBC);
  EXPECT_EQ(pc::screen::attr_at(14, 4), 0x2F);
  EXPECT_EQ(pc::screen::attr_at(66, 5), 0x08);  // shadow
  EXPECT_EQ(cells(37, 4, 10), "HELP TITLE");
  EXPECT_EQ(cells(16, 23, 4), "KEYS");
  // An empty line in the file keeps its row, which puts the third line on row 8. Row 9 is blank
  // because the index mark in the file draws nothing.
  EXPECT_EQ(cells(16, 7, 49), std::string(49, ' '));  // the empty line
  EXPECT_EQ(cells(17, 8, 19), "After an empty line");
  EXPECT_EQ(cells(16, 9, 49), std::string(49, ' '));
  EXPECT_FALSE(pc::screen::cursor_visible());
}

// The marked cell lies under the window, so it only survives if help saves and restores both
// character and attribute. The full path of the opened file stays in save_help_dir for the next
// call.
TEST(Help, EscClosesTheWindowAndRestoresTheScreen) {
  test_machine m;
  boot_help(m, three_pages, "<PgDn><Esc>");
  pc::screen::set_cell(20, 10, 'Q', 0x13);
  help();
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(pc::screen::char_at(20, 10), 'Q');
  EXPECT_EQ(pc::screen::attr_at(20, 10), 0x13);
  EXPECT_STREQ(save_help_dir, "C:\\flopsave.hlp");
}

// Page 0 fills its row to the frame and page 1 has five characters, so turning the page must blank
// the rest of the row. Text may use columns 17 to 64, which is 48 characters of the 60.
TEST(Help, LongLinesAreCutAndAShortPageClearsALongerOne) {
  std::string file = std::string(60, 'L') + "\r\n<PAGE>\r\nshort\r\n<PAGE>\r\n<END\r\n";
  test_machine m;
  boot_help(m, file, "<PgDn>");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(cells(17, 6, 5), "short");
  EXPECT_EQ(cells(22, 6, 43), std::string(43, ' '));  // to column 64, next to the frame
  EXPECT_EQ(pc::screen::char_at(65, 6), 0xBA);

  boot_help(m, file, "");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(cells(17, 6, 48), std::string(48, 'L'));
  EXPECT_EQ(pc::screen::char_at(65, 6), 0xBA);

  // A NUL byte ends a line's text, not the line: the next line keeps its place.
  boot_help(m, std::string("A\0b\r\n<PAGE>\r\nB\r\n<PAGE>\r\n<END\r\n", 30), "<PgDn>");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(cells(17, 6, 2), "B ");
}

// One page of 239 lines, 42 bytes a line, comes to 10038 bytes before its marker and is refused
// with a message box. The file with 120 pages is still shown, but stops at page 98, the 99th.
TEST(Help, TooBigAndTooManyPages) {
  std::string big;
  while (big.size() < 10000) big += std::string(40, 'x') + "\r\n";
  big += "<PAGE>\r\n";
  test_machine m;
  boot_help(m, big, "");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_TRUE(screen_shows("Slot 25"));  // msg_HELPTOOBIG
  EXPECT_TRUE(screen_shows("Slot 26"));

  // A key closes the message box, and help then returns without opening its window.
  boot_help(m, big, "x");
  help();
  EXPECT_EQ(windows, 0);

  std::string many;
  for (int p = 0; p < 120; ++p) many += "Page " + std::to_string(p) + "\r\n<PAGE>\r\n";
  boot_help(m, many, "<Ctrl-PgDn>");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(cells(17, 6, 8), "Page 98 ");
  EXPECT_EQ(cells(53, 23, 6), "Last  ");
}

// With restore_program 0 a line that merely starts with the end marker's first four characters
// ends the file, leaving one page. With 1 the same line is ordinary text and opens the second
// page.
TEST(Help, EndMarkerOfEachProgram) {
  const std::string file = "A\r\n<PAGE>\r\n<END here\r\nB\r\n<PAGE>\r\n<END>\r\n";
  test_machine m;
  boot_help(m, file, "<Ctrl-PgDn>");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(cells(17, 6, 2), "A ");
  // A single page is both first and last, and the label for the last page wins.
  EXPECT_EQ(cells(53, 23, 6), "Last  ");

  m.write('C', "FLOPLOAD.HLP", file);
  boot_help(m, "", "<Ctrl-PgDn>");
  // Set after the boot and before the call: it selects both the FLOPLOAD.HLP name and the stricter
  // end marker.
  restore_program = 1;
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(cells(17, 6, 9), "<END here");
  EXPECT_EQ(cells(17, 7, 1), "B");
}

// With no file on C: a box asks first; c starts the search over the drives and Esc then closes the
// window that opens.
TEST(Help, SearchOnRequestAndTheRememberedPath) {
  test_machine m;
  m.write('D', "HELP/FLOPSAVE.HLP", three_pages);
  boot_help(m, "", "c<Esc>");
  help();
  EXPECT_STREQ(save_help_dir, "D:\\HELP\\flopsave.hlp");
  EXPECT_EQ(windows, 0);
  // A second F1 opens the remembered path without asking.
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_EQ(cells(17, 6, 14), "Page zero line");

  // The file has gone: the disk error box with R or A.
  reset_console();
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  // The path is put back by hand after the reset, so help tries a remembered file that no longer
  // exists.
  std::strcpy(save_help_dir, "D:\\HELP\\flopsave.hlp");
  std::filesystem::remove(m.drive('D') / "HELP" / "FLOPSAVE.HLP");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_TRUE(screen_shows("Slot 5"));
  // DOS error 2 is file not found.
  EXPECT_TRUE(screen_shows("DOS error 2"));
}

// Refusing the search or failing it must leave no window open and no remembered path. In the third
// script c starts the search and x closes the error box that follows.
TEST(Help, NoFileAnywhere) {
  struct {
    const char* keys;
  } cases[] = {{"a"}, {"<Esc>"}, {"cx"}, {"<F1><Esc>"}};
  for (const auto& c : cases) {
    test_machine m;
    m.drive('D');
    boot_help(m, "", c.keys);
    help();
    EXPECT_EQ(windows, 0) << c.keys;
    EXPECT_EQ(save_help_dir[0], 0) << c.keys;
  }
  test_machine m;
  boot_help(m, "", "c");
  EXPECT_TRUE(runs_out_of_keys([] { help(); }));
  EXPECT_TRUE(screen_shows("Slot 5"));  // the any-key disk error box
}

}  // namespace

namespace {

using console_test::test_machine;

// Reads the pages directly, without a window. restore_program goes with the file name, since it
// decides which end marker is recognised.
TEST(ShippedHelpFiles, ReadWithinTheLimits) {
  for (auto [name, restore] : {std::pair{"flopsave.hlp", 0}, {"flopload.hlp", 1}}) {
    std::filesystem::path shipped = std::filesystem::path(QX_DATA_DIR) / name;
    // A help file that is absent from the data directory is passed over and does not fail the
    // test.
    if (!std::filesystem::exists(shipped)) continue;
    std::ifstream in(shipped, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    test_machine m;
    m.write('C', name, text.str());
    m.boot();
    restore_program = restore;
    pc::dos::text_file* f = pc::dos::text_open(name, "r");
    ASSERT_NE(f, nullptr) << name;
    std::unique_ptr<char[]> buffer(new char[help_buffer_size]);
    help_pages h;
    // help_pages only points at the buffer, so the unique_ptr has to outlive h.
    h.text = buffer.get();
    EXPECT_TRUE(read_help_pages(f, h)) << name;
    pc::dos::text_close(f);
    EXPECT_GT(h.page_count, 0) << name;
    EXPECT_LE(h.page_count, help_max_pages) << name;
  }
}

}  // namespace
