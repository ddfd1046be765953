// The script maker in the test's own process: the name check, the day counts
// of the date field, and the colours of the form, read from the emulated
// screen where the key script leaves it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/screen.h"
#include "scriptmaker/form.h"
#include "scriptmaker/planedit.h"

namespace {

namespace fs = std::filesystem;

// Spaces before or after the whole name, or just after the drive, are let through, but one inside
// a name is refused. A dot or two dots may stand for a directory on the way, never for the last
// part, which must name a file.
TEST(NameCheck, DosNamesWithDriveAndPath) {
  struct {
    const char* name;
    int valid;
  } cases[] = {
      {"C:\\BACKUP\\RUN.SCR", 1}, {"RUN.SCR", 1}, {"run.scr", 1}, {"QXBACKUP.SCR      ", 1},
      {"   RUN.SCR", 1}, {"C:  RUN.SCR", 1}, {"C:RUN.SCR", 1}, {"\\RUN.SCR", 1}, {"C:/DIR/RUN.SCR", 1},
      {"A:\\", 0}, {"C:\\DIR\\", 0}, {"C:\\DIR\\..", 0}, {"C:\\DIR\\.", 0}, {"..\\RUN.SCR", 1},
      {"C:\\.\\A\\..\\RUN.SCR", 1}, {"", 0}, {"   ", 0}, {"C:", 0}, {"C:\\\\RUN.SCR", 0},
      {"ABCDEFGH.IJK", 1}, {"ABCDEFGHI.SCR", 0}, {"RUN.SCRX", 0}, {"RUN.", 1}, {".SCR", 0},
      {"RUN.S.R", 0}, {"RUN SCR", 0}, {"RUN.SCR X", 0}, {"R?N.SCR", 0}, {"R*.SCR", 0}, {"RUN+1", 0},
      {"@!#$%&'(.)-_", 1}, {"`{}", 1}, {"A\xE9.SCR", 0}, {"C:\\DIR NAME\\RUN.SCR", 0},
      {"RUN.SCR\\", 0},
      {"1:RUN.SCR", 1},  // any character before a colon is taken for a drive; DOS refuses it later
  };
  for (const auto& c : cases) EXPECT_EQ(NAMEVALID(c.name), c.valid) << '"' << c.name << '"';
  // Only the first 78 characters count: a bad character beyond them is not seen.
  std::string long_path = "C:";
  // The drive takes 2 characters and eight directories of 9 each take 72, so the last four
  // characters bring the path from 74 to exactly 78.
  for (int i = 0; i < 8; ++i) long_path += "\\DIRECTRY";
  long_path += "\\A.S";  // 78 characters
  ASSERT_EQ(long_path.size(), 78u);
  // The question mark is character 79 here and goes unseen. In the next check it takes the place
  // of character 78 and makes the name bad.
  EXPECT_EQ(NAMEVALID((long_path + "?").c_str()), 1);
  EXPECT_EQ(NAMEVALID((long_path.substr(0, 77) + "?").c_str()), 0);
}

// Day 1 is 1 January 1980, and 0 means that the date does not exist or lies outside 1980 to 1999.
// For 1 March 1991, 11 years of 365 days give 4015, the leap days of 1980, 1984 and 1988 add 3,
// and 31 + 28 + 1 add 60: 4078 in all.
TEST(DateField, DayCountsOfTheYearsAScriptHolds) {
  struct {
    int y, m, d;
    int32_t count;
  } cases[] = {
      {1980, 1, 1, 1}, {1980, 2, 29, 60}, {1980, 12, 31, 366}, {1981, 1, 1, 367}, {1991, 3, 1, 4078},
      {1999, 12, 31, 7305}, {1981, 2, 29, 0}, {1991, 4, 31, 0}, {1991, 13, 1, 0}, {1991, 0, 1, 0},
      {1991, 1, 0, 0}, {1979, 12, 31, 0}, {2000, 1, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form::day_count(c.y, c.m, c.d), c.count) << c.y << '-' << c.m << '-' << c.d;
    // Zero has no date to turn back into, so only real counts make the return trip through
    // date_of.
    if (c.count == 0) continue;
    int y, m, d;
    form::date_of(c.count, y, m, d);
    // Packing the three parts into one number, 19910301 for 1 March 1991, compares them in a
    // single check.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.count;
  }
}

// A machine with C: over a temporary directory, planedit run there until the
// key script is used up.
class FormScreen : public ::testing::Test {
 protected:
  // mkdtemp writes the finished name into its argument, so the template has to be a writable
  // array. The key file lies beside the subdirectory c, not in it, which keeps drive C: empty
  // until the form writes something.
  void SetUp() override {
    char tmpl[] = "/tmp/qx-planedit-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "c");
  }
  // The machine is shut down first, while the directory behind its drive C: still exists.
  void TearDown() override {
    pc::shutdown();
    fs::remove_all(root_);
  }
  // Comes back with the form's last screen still in place for attr and char_at. A test may call it
  // again: the key file is then rewritten and the machine booted anew on the same directory.
  void run(const std::string& keys) {
    std::ofstream(root_ / "run.keys", std::ios::binary) << keys;
    pc::machine_config cfg;
    cfg.source = "planedit test";
    cfg.current = "C:\\";
    pc::drive_config c;
    c.letter = 'C';
    c.root = (root_ / "c").string();
    cfg.drives.push_back(c);
    cfg.console.headless = true;
    cfg.console.keys = (root_ / "run.keys").string();
    pc::boot(cfg);
    // The expected way out is the program_exit thrown when the keys run out. A plain return means
    // the keys closed the form, so the screen would not be the one the test wants; FAIL leaves
    // only this function, not the calling test.
    try {
      planedit_main(1, nullptr);
      FAIL() << "the form ended before the key script";
    } catch (const pc::program_exit&) {
    }
  }
  // Row comes first here, but the pc::screen calls take the column first, as the direct calls of
  // char_at in the tests do.
  static uint8_t attr(int row, int col) { return pc::screen::attr_at(col, row); }
  fs::path root_;
};

TEST_F(FormScreen, HelpTopicsAreReadByNameInAnyCase) {
  std::string longline(300, 'x');
  std::ofstream(root_ / "c" / "TOPICS.HLP", std::ios::binary)
      << "; a comment before the first topic\r\n:ONE First Topic\r\nline one\r\n; not shown\r\n\r\n"
      << longline << "\r\nafter the long line\r\n:two   Second\r\nonly line\r\n:ONEMORE Not one\r\nx\r\n";
  // The help file is named by a DOS path, so a machine with drive C: has to be running before it
  // can be read.
  run("");
  struct {
    const char* topic;
    uint16_t rc;
    const char* title;
    std::vector<std::string> lines;
  } cases[] = {
      {"one", 0, "First Topic", {"line one", "", std::string(60, 'x'), "after the long line"}},
      {"TWO", 0, "Second", {"only line"}},
      {"ONEMORE", 0, "Not one", {"x"}},
      {"ON", 1, "", {}},
      {"THREE", 1, "", {}},
  };
  // The whole topic word must match: ON does not find ONE, and ONE does not stop at ONEMORE.
  // Comment lines are dropped, blank lines kept, and the line of 300 characters is cut to 60 with
  // the rest discarded.
  for (const auto& c : cases) {
    std::string title;
    std::vector<std::string> lines;
    EXPECT_EQ(form::read_help_topic("C:\\TOPICS.HLP", c.topic, title, lines), c.rc) << c.topic;
    EXPECT_EQ(title, c.title) << c.topic;
    EXPECT_EQ(lines, c.lines) << c.topic;
  }
  std::string title;
  std::vector<std::string> lines;
  // A missing file gives 2, which sets it apart from a file without the topic, which gives 1.
  EXPECT_EQ(form::read_help_topic("C:\\NONE.HLP", "ONE", title, lines), 2);
}

TEST_F(FormScreen, KeyHintsTitleAndMessageStandOut) {
  run("");
  // The column ranges follow from the label lengths: Ctrl-Enter fills 10 columns, 5 to 14, and
  // -Complete the next 9, 15 to 23.
  for (int c = 5; c <= 14; ++c) EXPECT_EQ(attr(25, c), form::attr_bright) << "Ctrl-Enter, column " << c;
  for (int c = 15; c <= 23; ++c) EXPECT_EQ(attr(25, c), form::attr_screen) << "-Complete, column " << c;
  for (int c = 40; c <= 47; ++c) EXPECT_EQ(attr(25, c), form::attr_bright) << "Ctrl-Esc, column " << c;
  for (int c = 48; c <= 52; ++c) EXPECT_EQ(attr(25, c), form::attr_screen) << "-Exit, column " << c;
  EXPECT_EQ(attr(25, 66), form::attr_bright);
  EXPECT_EQ(attr(25, 67), form::attr_bright);
  EXPECT_EQ(attr(25, 68), form::attr_screen);
  EXPECT_EQ(attr(1, 28), form::attr_bright);
  EXPECT_EQ(attr(2, 19), form::attr_bright);
  EXPECT_EQ(attr(2, 63), form::attr_bright);
  // The file name field is being edited, its cursor after the name; the other fields wait.
  for (int c = 15; c <= 74; ++c) ASSERT_EQ(attr(3, c), form::attr_current) << "file name, column " << c;
  EXPECT_EQ(attr(3, 75), form::attr_screen);
  EXPECT_EQ(pc::screen::cursor_row(), 3);
  // The field starts at column 15, so a cursor at 27 has a name of 12 characters before it.
  EXPECT_EQ(pc::screen::cursor_col(), 27);
  EXPECT_EQ(attr(11, 18), form::attr_field);
  EXPECT_EQ(attr(14, 3), form::attr_field);
  EXPECT_EQ(attr(24, 78), form::attr_field);
  EXPECT_EQ(attr(4, 37), form::attr_screen);  // no choice made yet
}

TEST_F(FormScreen, TheChosenChoiceIsHighlightedAndShownInTheField) {
  // Disk Size: 1.4M chosen and left; Verify Data: OFF being chosen.
  run("<Enter>O<Enter>11<Enter>OO");
  // A choice made in a field already left has the waiting field's colour; the one still being
  // chosen, on row 6, has the current colour.
  for (int c = 61; c <= 64; ++c) EXPECT_EQ(attr(5, c), form::attr_field) << "1.4M, column " << c;
  for (int c : {37, 47, 54, 68}) EXPECT_EQ(attr(5, c), form::attr_screen) << "column " << c;
  EXPECT_EQ(pc::screen::char_at(29, 5), '1');
  EXPECT_EQ(pc::screen::char_at(32, 5), 'M');
  EXPECT_EQ(attr(6, 47), form::attr_current);
  EXPECT_EQ(attr(6, 37), form::attr_screen);
  EXPECT_EQ(pc::screen::char_at(29, 6), 'O');
  // The second letter is what tells OFF from ON, since both begin with O.
  EXPECT_EQ(pc::screen::char_at(30, 6), 'F');
  EXPECT_EQ(pc::screen::cursor_row(), 6);
  EXPECT_EQ(pc::screen::cursor_col(), 29);
}

// The Up keys first take the cursor away from the lower fields, so finding it on row 8 shows that
// Ctrl-Enter moved it there.
TEST_F(FormScreen, ARequiredFieldLeftBlankKeepsTheCursor) {
  // Ctrl-Enter with Compress Files blank: the cursor goes to it.
  run("<Enter>O<Enter>D<Enter>O<Enter><Up><Up><Up><Up><Ctrl-Enter>");
  EXPECT_EQ(pc::screen::cursor_row(), 8);
  EXPECT_EQ(pc::screen::cursor_col(), 29);
  EXPECT_EQ(attr(8, 29), form::attr_current);
  // Refusing the form must also leave no script file behind on drive C:.
  EXPECT_TRUE(fs::is_empty(root_ / "c"));
}

TEST_F(FormScreen, TheKeyPromptShowsOnlyWhileItWaits) {
  run("<Enter>O<Enter>D<Enter>O<Enter><Enter>O<Enter>A<Enter>P<Enter><Enter><Tab>");
  EXPECT_EQ(pc::screen::char_at(24, 12), ' ');
  // One more Tab than in the first run brings up the prompt, and the keys end while it waits, so
  // it is still on the screen.
  run("<Enter>O<Enter>D<Enter>O<Enter><Enter>O<Enter>A<Enter>P<Enter><Enter><Tab><Tab>");
  std::string row;
  for (int c = 24; c <= 58; ++c) row += char(pc::screen::char_at(c, 12));
  EXPECT_EQ(row, "Press Any Key To Create Script File");
  // The prompt's 35 characters fill columns 24 to 58; blanks on both sides show that nothing else
  // adjoins it.
  EXPECT_EQ(pc::screen::char_at(23, 12), ' ');
  EXPECT_EQ(pc::screen::char_at(59, 12), ' ');
}

}  // namespace
