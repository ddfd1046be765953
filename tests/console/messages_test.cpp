/*
 * Checks the text catalogue: how a language file is found, read and freed, how texts are padded,
 * cut and filled with values, and how a box borrows placeholder slots. A file holds a version
 * line, the DOS error texts and then the message slots, one to a line, so a text's place depends
 * on its line number. load_msg_strings tries the file, then searches the drives through the
 * globals lookfile, found and help_dir. The closing tests load the language file of the data
 * directory, draw boxes from it and run the search on the default machine.
 */
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "console/screen.h"
#include "support.h"

namespace {

using console_test::language_file;
using console_test::slot_line;
using console_test::test_machine;

// Looks at both tables, since a failed load must leave neither partly filled.
bool nothing_loaded() {
  for (auto* p : msg_array)
    if (p != nullptr) return false;
  for (auto* p : dos_error)
    if (p != nullptr) return false;
  return true;
}

// Conversions are matched with the arguments from left to right and checked against the argument's
// kind. What does not fit is copied to the output as it stands, so a faulty text in a language
// file shows up on the screen and reads no argument that is not there.
TEST(slot_format, FillsOnlyWhatTheArgumentsFit) {
  struct row {
    const char* text;
    std::initializer_list<slot_arg> args;
    const char* want;
  } rows[] = {
      {"%d file(s)", {arg_num(3)}, "3 file(s)"},
      {"Disk %d of %d", {arg_num(2), arg_num(5)}, "Disk 2 of 5"},
      {"Disk %d of %d", {arg_num(2)}, "Disk 2 of %d"},         // a conversion past the arguments stays
      {"%s done", {arg_num(7)}, "%s done"},                   // a text conversion for a number stays
      {"%n%p%x", {arg_num(7)}, "%n%p%x"},
      {"100%% and %ld", {arg_num(-4)}, "100% and -4"},
      {"[%-4d][%03d]", {arg_num(7), arg_num(8)}, "[7   ][008]"},
      {"%123d", {arg_num(7)}, "%123d"},                       // widths of three digits are not taken
      {"Try %s", {arg_str("1.44M")}, "Try 1.44M"},
      {"Drive %c:", {arg_char('B')}, "Drive B:"},
      {"trailing %", {arg_num(1)}, "trailing %"},
  };
  for (const auto& r : rows) {
    char out[64];
    slot_format(out, sizeof out, r.text, r.args);
    EXPECT_STREQ(out, r.want) << r.text;
  }
  // Room for five characters and the NUL. The result is the number of characters stored, 5, and
  // not the 11 that the full text would need.
  char small[6];
  EXPECT_EQ(slot_format(small, sizeof small, "%d items", {arg_num(12345)}), 5);
  EXPECT_STREQ(small, "12345");
}

// A box's placeholders stand for the texts built for it while it is shown, and
// give the slots back the texts they had, whatever the box was given.
TEST(Placeholders, StandForTheTextsOfOneBoxThenGiveThemBack) {
  // The slots must hold the very same pointers afterwards, so the test saves pointers and not
  // texts.
  test_machine m;
  m.write('C', "FLOPSAVE.LNG", language_file({{slot_line(slot_insert_disk), "Insert disk |0"}}));
  m.boot();
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  char* loaded[placeholder_count];
  for (int i = 0; i < placeholder_count; ++i) loaded[i] = msg_array[slot_placeholder + i];
  char own[] = "the caller's own text";
  const std::string wide(100, 'W');
  {
    placeholders ph;
    // Builds the text from the loaded slot and the number: "Insert disk " and "# 3".
    ph.set_numbered(0, slot_insert_disk, 3);
    // Two arguments for three conversions, so the %s stays in the text.
    ph.set(1, "Drive %c: %d %s", {arg_char('B'), arg_num(7)});
    // A text of 100 characters is cut to max_fixed_width when it is set.
    ph.set(2, wide.c_str());
    // show puts the caller's pointer itself in the slot, without a copy, so own has to live as
    // long as the box shows it.
    ph.show(3, own);
    EXPECT_STREQ(msg_text(slot_placeholder), "Insert disk # 3");
    EXPECT_STREQ(ph.text(1), "Drive B: 7 %s");
    EXPECT_EQ(std::string(msg_text(slot_placeholder + 2)), wide.substr(0, max_fixed_width));
    EXPECT_EQ(msg_array[slot_placeholder + 3], own);
  }
  for (int i = 0; i < placeholder_count; ++i) EXPECT_EQ(msg_array[slot_placeholder + i], loaded[i]) << i;
}

// A positive length makes the text exactly that long, padding with blanks or cutting. A negative
// one only cuts: -4 turns "Disk full" into "Disk", while -9 leaves "Disk" alone. Zero changes
// nothing.
TEST(ChopString, LengthRule) {
  struct {
    const char* text;
    int n;
    const char* result;
  } cases[] = {
      {"Disk full", 10, "Disk full "}, {"Disk full", -4, "Disk"}, {"Disk full", 0, "Disk full"},
      {"Disk full", 4, "Disk"},        {"Disk", -9, "Disk"},      {"", 3, "   "},
      {"Disk full", 9, "Disk full"},
  };
  for (const auto& c : cases) {
    // Padding is done in place, so the buffer needs room for the requested length and the NUL, not
    // just for the text.
    char buf[32];
    std::strcpy(buf, c.text);
    chop_string(buf, c.n);
    EXPECT_STREQ(buf, c.result) << c.text << "|" << c.n;
  }
}

// The result is 1 for a loaded file, 13 for a wrong version line and 34 for a file that ends
// before the last slot. The version is checked first and in exact case, but text after it is
// accepted. Surplus lines at the end do no harm.
TEST(LoadMsgStrings, ResultsByFile) {
  const std::string good = language_file();
  struct {
    const char* name;
    std::string file;
    int result;
  } cases[] = {
      {"a good file", good, 1},
      {"version line with a tail", language_file({{1, "VERSION 2.0 (1992)"}}), 1},
      {"lower-case version", language_file({{1, "version 2.0"}}), 13},
      {"other version", language_file({{1, "VERSION 2.1"}}), 13},
      {"short version line", language_file({{1, "VERSION"}}), 13},
      {"exactly every line", language_file({}, language_lines), 1},
      {"one line short", language_file({}, language_lines - 1), 34},
      {"only the version line", language_file({}, 1), 34},
      {"lines after the last slot are not read", language_file({}, language_lines + 10), 1},
      {"empty file", "", 34},
      {"LF line ends", [&] {
         // Drops the carriage returns, to show that a file with bare line feeds loads as well.
         std::string s = good;
         std::string out;
         for (char ch : s)
           if (ch != '\r') out += ch;
         return out;
       }(),
       1},
      {"Ctrl-Z ends the file", good.substr(0, good.size() / 2) + "\x1A" + good.substr(good.size() / 2), 34},
  };
  for (const auto& c : cases) {
    test_machine m;
    m.write('C', "FLOPSAVE.LNG", c.file);
    m.boot();
    EXPECT_EQ(load_msg_strings("flopsave.LNG"), c.result) << c.name;
    // A file that breaks off halfway has already supplied texts, and these must be given up again.
    if (c.result != 1) {
      EXPECT_TRUE(nothing_loaded()) << c.name;
    }
  }
}

TEST(LoadMsgStrings, TextsAndLengths) {
  test_machine m;
  // 107 characters in all, so the cut at 79 also removes the bar and the length.
  std::string long_line = "Long " + std::string(100, 'x') + "|0";
  // Covers odd lengths too: 9999 is held to 80, a huge negative one leaves the text whole, and the
  // digits of "+8 trailing words" are read up to the blank. The entry with a NUL byte needs its
  // size of 10 given, or the string would end at "Nul".
  m.write('C', "FLOPSAVE.LNG",
          language_file({{2, "Invalid function|0"},
                         {37, "Fail on INT 24|0"},
                         {slot_line(0), "First slot|0"},
                         {slot_line(5), "Disk full|10"},
                         {slot_line(6), "Disk full|-4"},
                         {slot_line(7), "Disk full|0"},
                         {slot_line(8), "No bar at all"},
                         {slot_line(9), "|5"},
                         {slot_line(10), "|0"},
                         {slot_line(11), long_line},
                         {slot_line(13), "Wide|9999"},
                         {slot_line(14), "Narrow|-99999999999"},
                         {slot_line(15), "Signed|+8 trailing words"},
                         {slot_line(16), std::string("Nul\0byte|0", 10)},
                         {slot_line(292), "Last slot|0"}}));
  m.boot();
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {dos_error[0], "Invalid function"},
      {dos_error[35], "Fail on INT 24"},
      {msg_array[0], "First slot"},
      {msg_array[5], "Disk full "},
      {msg_array[6], "Disk"},
      {msg_array[7], "Disk full"},
      {msg_array[8], "No bar at all"},
      {msg_array[9], "     "},
      {msg_array[10], ""},
      {msg_array[12], "Slot 12"},  // the line after an over-long one keeps its place
      {msg_array[14], "Narrow"},
      {msg_array[15], "Signed  "},
      {msg_array[16], "Nul"},
      {msg_array[17], "Slot 17"},  // a NUL byte in a line does not end the line
      {msg_array[292], "Last slot"},
      {months[0], "Jan"},
      {months[11], "Dec"},
  };
  for (const auto& c : cases) {
    // Stops the test here if a text is missing, because the string comparison below should not get
    // a null pointer as its expected text.
    ASSERT_NE(c.text, nullptr) << c.expected;
    EXPECT_STREQ(c.text, c.expected);
  }
  // The over-long line is cut to the 79 characters a line can hold.
  EXPECT_EQ(std::string(msg_array[11]), long_line.substr(0, 79));
  // A length above the screen width is held to 80.
  EXPECT_EQ(std::string(msg_array[13]), "Wide" + std::string(76, ' '));
  free_msg_strings();
  EXPECT_TRUE(nothing_loaded());
  // The month names are cleared along with the slots, so no pointer to a freed text stays behind.
  EXPECT_EQ(months[0], nullptr);
}

// Freeing the texts while a placeholder slot shows a caller's own text (a run
// ended from inside such a box) frees the loaded text, never the caller's.
TEST(LoadMsgStrings, FreeingLeavesACallersPlaceholderTextAlone) {
  test_machine m;
  m.write('C', "FLOPSAVE.LNG", language_file());
  m.boot();
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  char own[] = "Insert disk # 3";
  // Puts a caller's array in the slot by hand, as a box does while it is shown. Freeing this
  // pointer would be an error, since it was not allocated.
  msg_array[slot_placeholder] = own;
  free_msg_strings();
  EXPECT_EQ(msg_array[slot_placeholder], nullptr);
  EXPECT_TRUE(nothing_loaded());
  EXPECT_STREQ(own, "Insert disk # 3");
}

// C: holds only a file of another name, so the search goes on to D: and down two directories.
// help_dir ends in a backslash, ready for a file name to be added.
TEST(LoadMsgStrings, FoundOnAnotherDriveByTheSearch) {
  test_machine m;
  m.drive('C');
  m.write('C', "TOOLS/README.TXT", "not it");
  m.write('D', "TOOLS/LANG/FLOPSAVE.LNG", language_file());
  m.write('D', "AAA/OTHER.TXT", "x");
  m.boot();
  EXPECT_EQ(load_msg_strings("flopsave.LNG"), 1);
  EXPECT_STREQ(help_dir, "D:\\TOOLS\\LANG\\");
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(lookfile, "flopsave.LNG");
  // The text shows that the file was loaded after the search and not merely found.
  EXPECT_STREQ(msg_array[1], "Slot 1");
}

// The result 2 is the DOS number for file not found, and found ends at -1.
TEST(LoadMsgStrings, NotFoundAnywhere) {
  test_machine m;
  m.drive('D');
  m.boot();
  EXPECT_EQ(load_msg_strings("flopsave.LNG"), 2);
  EXPECT_EQ(found, -1);
  EXPECT_TRUE(nothing_loaded());
}

// The file is on D: and would be found, so the result 2 shows that Esc broke the search off.
TEST(LoadMsgStrings, EscStopsTheDriveSearch) {
  test_machine m;
  m.write('D', "FLOPSAVE.LNG", language_file());
  m.boot("<!Esc>");
  EXPECT_EQ(load_msg_strings("flopsave.LNG"), 2);
}

// Drives count from 0 for A:, so D: is 3. F: exists but lies behind the gap and is not reached.
// The current drive must be the same after the call, whether it was C: or D:.
TEST(Search, LastDriveStopsAtTheFirstGap) {
  test_machine m;
  m.drive('D');
  m.drive('F');
  m.boot();
  EXPECT_EQ(lastdrive(), 3);  // D:, E: is missing
  EXPECT_EQ(pc::dos::current_disk(), 2);
  pc::dos::select_disk(3);
  EXPECT_EQ(lastdrive(), 3);
  EXPECT_EQ(pc::dos::current_disk(), 3);
}

// The result is 1 for a file in that directory, 0 for none and -1 for a drive that fails. A
// failure is also left in found, where the callers further up can see it.
TEST(Search, FileSearchResults) {
  test_machine m;
  m.drive('D');
  m.write('C', "DOCS/FLOPSAVE.HLP", "x");
  m.boot();
  m.failing_drive('D', pc::dos::err_not_ready);
  // The critical error handler must be in place before a failing drive is touched.
  vcritin();
  std::strcpy(lookfile, "FLOPSAVE.HLP");
  found = 0;
  EXPECT_EQ(filesearch("C:\\DOCS\\"), 1);
  EXPECT_STREQ(help_dir, "C:\\DOCS\\");
  EXPECT_EQ(filesearch("C:\\"), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(filesearch("D:\\"), -1);
  EXPECT_EQ(found, -1);
}

// Both A and B lead to a file of the wanted name. The deep one under A is reported, because the
// search finishes A's tree before it looks at B.
TEST(Search, DirSearchIsDepthFirstAndSkipsDirectoriesWithOtherBits) {
  test_machine m;
  m.write('C', "A/B/C/WANTED.TXT", "x");
  m.write('C', "B/WANTED.TXT", "x");
  m.write('C', "ARCH/ARCHIVED.TXT", "x");
  m.boot();
  // The hidden bit makes the attribute 12h, which is no longer equal to the plain directory value
  // 10h.
  ASSERT_EQ(pc::dos::set_attributes("C:\\ARCH", pc::dos::attr_hidden), 0);
  struct {
    const char* name;
    int found;
    const char* dir;
  } cases[] = {
      {"WANTED.TXT", 1, "C:\\A\\B\\C\\"},  // the tree of A comes before B
      {"ARCHIVED.TXT", -1, nullptr},       // ARCH has another bit than 10h: not entered
      {"MISSING.TXT", -1, nullptr},
  };
  for (const auto& c : cases) {
    std::strcpy(lookfile, c.name);
    // Set up anew for each case, starting at the root.
    char dir[100] = "C:\\";
    dirsearch(dir);
    // found still holds 1 from the first case when the second starts, so the -1 comes from the new
    // search.
    EXPECT_EQ(found, c.found) << c.name;
    if (c.dir != nullptr) {
      EXPECT_STREQ(help_dir, c.dir) << c.name;
    }
  }
}

// A drive that is not ready must not end the search: D: fails, and the file is then found on E:.
TEST(Search, NotReadyDriveIsPassedOver) {
  test_machine m;
  m.drive('D');
  m.write('E', "LANG/FLOPSAVE.LNG", language_file());
  m.boot();
  m.failing_drive('D', pc::dos::err_not_ready);
  vcritin();
  EXPECT_EQ(load_msg_strings("flopsave.LNG"), 1);
  EXPECT_STREQ(help_dir, "E:\\LANG\\");
}

// The shipped language file, on C: of a new test machine.
std::string shipped_language_file() {
  // Opened in binary, so line ends reach the test machine unchanged.
  std::ifstream in(std::filesystem::path(QX_DATA_DIR) / "flopsave.LNG", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An absent file gives an empty text, for which the load returns 34, so the test fails instead of
// being skipped.
TEST(ShippedLanguageFile, Loads) {
  test_machine m;
  m.write('C', "FLOPSAVE.LNG", shipped_language_file());
  m.boot();
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  for (int i = 0; i < msg_count; ++i) EXPECT_NE(msg_array[i], nullptr) << i;
  for (int i = 0; i < 12; ++i) EXPECT_GT(std::strlen(months[i]), 0u) << i;
}

// Every box built from the shipped texts lies wholly on the screen, frame and
// shadow included, and shows each of its lines in full. Placeholder slots stand
// for a run-time line of 40 characters.
TEST(ShippedLanguageFile, EveryBoxFitsTheScreen) {
  test_machine m;
  m.write('C', "FLOPSAVE.LNG", shipped_language_file());
  m.boot();
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  char runtime[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  // Declared after the machine and after the load, so it is destroyed first and gives back the
  // loaded texts while the machine still exists.
  placeholders ph;
  for (int i = 0; i < placeholder_count; ++i) ph.show(i, runtime);
  // Rows with center 1 leave the place to misc_msg. The two option menus are placed at row 9,
  // column 47, which is the left and top that the main screen's markers give.
  struct box {
    const char* name;
    const uint16_t *msg, *prompts;
    int spacing, center, row, col;
  } boxes[] = {
      {"NOHELP", msg_NOHELP, pr_CONTINUE, 2, 1, 0, 0},         {"HELPTOOBIG", msg_HELPTOOBIG, pr_ABORT, 2, 1, 0, 0},
      {"INVALIDPATH", msg_INVALIDPATH, pr_NOFILES, 2, 1, 0, 0}, {"CREATEDIR", msg_CREATEDIR, pr_CREATEDIR, 2, 1, 0, 0},
      {"NEWDISK", msg_NEWDISK, pr_CONTINUE, 2, 1, 0, 0},       {"BADHDR", msg_BADHDR, pr_RETRY, 2, 1, 0, 0},
      {"WRONGDISK", msg_WRONGDISK, pr_CONTINUE, 2, 1, 0, 0},   {"OVERWRITE", msg_OVERWRITE, pr_OVERWRITE, 2, 1, 0, 0},
      {"STOP", msg_STOP, pr_ABORTCOPY, 2, 1, 0, 0},            {"USERABORT", msg_USERABORT, pr_ABORT, 2, 1, 0, 0},
      {"BADEND", msg_BADEND, pr_ABORT, 2, 1, 0, 0},            {"DISKFULL", msg_DISKFULL, pr_ABORT, 2, 1, 0, 0},
      {"BADFILES", msg_BADFILES, pr_ABORT, 2, 1, 0, 0},        {"GOODEND", msg_GOODEND, pr_ABORT, 2, 1, 0, 0},
      {"CONFIRMEXIT", msg_CONFIRMEXIT, pr_CONFIRMEXIT, 2, 1, 0, 0},
      {"INVALIDDATE", msg_INVALIDDATE, pr_ABORT, 2, 1, 0, 0},  {"NOFILES", msg_NOFILES, pr_NOFILES, 2, 1, 0, 0},
      {"ABORTCOPY", msg_ABORTCOPY, pr_ABORTCOPY, 2, 1, 0, 0},  {"BBADFILES", msg_BBADFILES, pr_ABORT, 2, 1, 0, 0},
      {"INTERR", msg_INTERR, pr_ABORT, 2, 1, 0, 0},            {"BBADEND", msg_BBADEND, pr_ABORT, 2, 1, 0, 0},
      {"BGOODEND", msg_BGOODEND, pr_ABORT, 2, 1, 0, 0},        {"OPTIONS", msg_OPTIONS, pr_OPTIONS, 1, 0, 9, 47},
      {"ROPTIONS", msg_ROPTIONS, pr_OPTIONS, 1, 0, 9, 47},     {"BADDRIVE", msg_BADDRIVE, pr_RETRY, 2, 1, 0, 0},
      {"BADFNAME", msg_BADFNAME, pr_CONTINUE, 2, 1, 0, 0},     {"NUMDISKS", msg_NUMDISKS, pr_CONTINUE, 1, 1, 0, 0},
      {"DRVNOTRDY", msg_DRVNOTRDY, pr_RETRY, 2, 1, 0, 0},      {"FATERROR", msg_FATERROR, pr_RETRY, 2, 1, 0, 0},
      {"WRONGSIZE", msg_WRONGSIZE, pr_WRONGSIZE, 2, 1, 0, 0},  {"FORMATOPT", msg_FORMATOPT, pr_OPTIONS, 2, 1, 0, 0},
      {"ERASEOPT", msg_ERASEOPT, pr_OPTIONS, 2, 1, 0, 0},      {"PREVBACK", msg_PREVBACK, pr_OPTIONS, 2, 1, 0, 0},
      {"BOOTERR", msg_BOOTERR, pr_RETRY, 2, 1, 0, 0},          {"WFATERROR", msg_WFATERROR, pr_RETRY, 2, 1, 0, 0},
      {"FMATERR", msg_FMATERR, pr_RETRY, 2, 1, 0, 0},          {"ROOTERR", msg_ROOTERR, pr_RETRY, 2, 1, 0, 0},
      {"BADDISK", msg_BADDISK, pr_BADDISK, 2, 1, 0, 0},        {"ROOTERR_READ", msg_ROOTERR_READ, pr_RETRY, 2, 1, 0, 0},
      {"BADCRC", msg_BADCRC, pr_CONTINUE, 2, 1, 0, 0},         {"DECODEERR", msg_DECODEERR, pr_CONTINUE, 2, 1, 0, 0},
      {"NOSCRIPT", msg_NOSCRIPT, pr_RETRY, 2, 1, 0, 0},        {"ERASEDIR", msg_ERASEDIR, pr_ERASEDIR, 2, 1, 0, 0},
      {"NOFILESSCR", msg_NOFILESSCR, pr_NOFILES, 2, 1, 0, 0},  {"ROOTONLY", msg_ROOTONLY, pr_CONTONLY, 2, 1, 0, 0},
      {"NOSCRIPTFN", msg_NOSCRIPTFN, pr_RETRY, 2, 1, 0, 0},    {"ILLEGALDRIVE", msg_ILLEGALDRIVE, pr_ILLEGALDRIVE, 2, 1, 0, 0},
      {"BADPARAM", msg_BADPARAM, pr_CONTINUE, 2, 1, 0, 0},     {"RROOTONLY", msg_RROOTONLY, pr_CONTONLY, 2, 1, 0, 0},
      {"NOROOT", msg_NOROOT, pr_NOFILES, 2, 1, 0, 0},          {"USEF9", msg_USEF9, pr_CONTONLY, 2, 1, 0, 0},
      {"DEFAULTUSED", msg_DEFAULTUSED, pr_CONTABORT, 1, 1, 0, 0}, {"BADPATH", msg_BADPATH, pr_CONTINUE, 2, 1, 0, 0},
  };
  for (const auto& b : boxes) {
    // Clears corners and shadow cells of the box before, which would otherwise be counted again.
    pc::screen::clear();
    misc_msg(b.center, b.row, b.col, b.spacing, b.msg, 0x4F, 0x4F, b.prompts, rk_ABORT, 1);
    int corners = 0, shadow = 0;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        uint8_t ch = pc::screen::char_at(c, r);
        corners += ch == 0xC9 || ch == 0xBB || ch == 0xC8 || ch == 0xBC;
        shadow += pc::screen::attr_at(c, r) == 0x08;
      }
    EXPECT_EQ(corners, 4) << b.name;
    EXPECT_GT(shadow, 0) << b.name;
    // A list of slot numbers ends with 0, so slot 0 cannot be part of one.
    for (const uint16_t* list : {b.msg, b.prompts})
      for (; *list != 0; ++list) {
        bool whole = false;
        // The whole text has to stand in one row, so a line that was cut to fit fails here.
        for (int r = 1; r <= 25; ++r) whole |= pc::screen::row_text(r).find(msg_array[*list]) != std::string::npos;
        EXPECT_TRUE(whole) << b.name << ": slot " << *list << " '" << msg_array[*list] << "'";
      }
    // Closed before the next round, so the window count starts from 0 for the next box.
    misc_msg(b.center, b.row, b.col, b.spacing, b.msg, 0x4F, 0x4F, b.prompts, rk_ABORT, 3);
    EXPECT_EQ(windows, 0) << b.name;
  }
}

}  // namespace

namespace {

// A new user's first run: the built-in machine, started in any host directory,
// finds the shipped language and help files through the programs' own search.
TEST(DefaultMachine, FindsTheShippedFilesByTheSearch) {
  namespace fs = std::filesystem;
  // Kept so that the process can return to it; the current directory is shared by the tests that
  // run in this process.
  fs::path old = fs::current_path();
  // The process number keeps two test runs at the same time out of each other's directory.
  fs::path work = fs::temp_directory_path() / ("qx-default-" + std::to_string(::getpid()));
  fs::create_directories(work);
  fs::current_path(work);
  pc::machine_config cfg = pc::default_machine();
  pc::boot(cfg, false);
  // This test does not use test_machine, so it resets the console, sets up the error handler and
  // cleans up by itself.
  reset_console();
  vcritin();
  EXPECT_EQ(load_msg_strings("flopsave.LNG"), 1);
  EXPECT_STREQ(help_dir, "D:\\");  // the data drive, after the empty C:
  // filesearch takes the file name from this global. Its result of 1 shows that the help file lies
  // in the directory where the language file was found.
  std::strcpy(lookfile, "flopload.hlp");
  EXPECT_EQ(filesearch(help_dir), 1);
  free_msg_strings();
  vcritout();
  pc::shutdown();
  // Leaves the work directory before it is removed, so the process is not left standing in a
  // deleted one.
  fs::current_path(old);
  fs::remove_all(work);
}

}  // namespace
