/*
 * Checks the message box, the critical error box and the fatal exit on an emulated text screen,
 * with keys taken from a script. A test boots a machine, calls the box function and compares
 * screen cells, the open window count and the returned key. Box texts come from a language file
 * that is written before the boot and loaded after it, because message lists hold slot numbers.
 * The last argument of misc_msg picks the step: 1 opens, 2 waits on an open box, 3 closes, 0 does
 * the three in one call. A box stays up for inspection when the script runs out at its wait.
 */
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/field.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "support.h"

namespace {

using console_test::cells;
using console_test::language_file;
using console_test::runs_out_of_keys;
using console_test::slot_line;
using console_test::test_machine;

// The expected geometry hangs on this length: 30 characters, a blank on either side and the frame
// make a box 34 wide.
const std::string line30 = "123456789012345678901234567890";

// A machine with the language file (slot 21 is 30 characters long) and a help file.
void boot_with_texts(test_machine& m, const std::string& keys) {
  m.write('C', "FLOPSAVE.LNG",
          language_file({{slot_line(msg_STOP[0]), line30 + "|0"},
                         {slot_line(msg_STOP[1]), "Second line|0"},
                         {slot_line(pr_CONTINUE[0]), "A Abort  C Continue|0"},
                         {slot_line(slot_disk_or_file_error), "Disk error|0"},
                         {slot_line(pr_RETRY[0]), "R Retry  A Abort|0"}}));
  // The key tests press F1 inside a box, and help needs this file to open a page that Esc can
  // close.
  m.write('C', "FLOPSAVE.HLP", "Help page\r\n<PAGE>\r\n<END>\r\n");
  m.boot(keys);
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
}

// Packs the 2000 cells row by row, character in the low byte and attribute in the high byte, since
// the shift binds tighter than the or. Comparing two snapshots shows whether closing a box put
// back both text and colours.
std::vector<uint16_t> snapshot() {
  std::vector<uint16_t> s;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) s.push_back(uint16_t(pc::screen::char_at(c, r) | pc::screen::attr_at(c, r) << 8));
  return s;
}

// Opens and closes a box in separate calls, so the screen can be read in between. The column is
// (80 - 34) / 2 = 23, which puts the right edge at 23 + 34 - 1 = 56; the height is three lines
// times two plus the frame rows, ending on row 14.
TEST(MiscMsg, CentredBoxGeometryAndLines) {
  test_machine m;
  boot_with_texts(m, "");
  auto before = snapshot();
  EXPECT_EQ(misc_msg(1, 0, 0, 2, msg_STOP, 0x4E, 0x4F, pr_CONTINUE, rk_CONTINUE, 1), 0);
  EXPECT_EQ(windows, 1);
  // Three lines, spacing 2, longest 30: row 7, column 23, height 8, width 34.
  EXPECT_EQ(pc::screen::char_at(23, 7), 0xC9);
  EXPECT_EQ(pc::screen::char_at(56, 7), 0xBB);
  EXPECT_EQ(pc::screen::char_at(23, 14), 0xC8);
  EXPECT_EQ(pc::screen::char_at(56, 14), 0xBC);
  EXPECT_EQ(pc::screen::attr_at(23, 7), 0x4E);
  // The shadow lies one column right of the frame and starts one row below its top.
  EXPECT_EQ(pc::screen::attr_at(57, 8), 0x08);  // shadow
  // Text starts two columns inside the box: the frame at 23, a blank at 24, the first character at
  // 25.
  EXPECT_EQ(cells(25, 8, 30), line30);
  EXPECT_EQ(cells(34, 10, 11), "Second line");  // centred: 25 + (30 - 11) / 2
  // The prompt is 19 characters long, so it is centred at 25 + (30 - 19) / 2 = 30, with the
  // division rounding down.
  EXPECT_EQ(cells(30, 12, 19), "A Abort  C Continue");
  EXPECT_EQ(pc::screen::attr_at(34, 10), 0x4F);
  EXPECT_EQ(cells(24, 9, 32), std::string(32, ' '));  // the blank row between lines
  EXPECT_EQ(misc_msg(1, 0, 0, 2, msg_STOP, 0x4E, 0x4F, pr_CONTINUE, rk_CONTINUE, 3), 0);
  EXPECT_EQ(windows, 0);
  // The saved cells must cover the shadow as well as the box, or this comparison fails.
  EXPECT_EQ(snapshot(), before);
}

// With the centre flag at 0 the row and column arguments are used as given. The prompt list adds
// no line here, so the height is two text lines plus two frame rows, and the last corner is at
// column 5 + 34 - 1 = 38, row 3 + 4 - 1 = 6.
TEST(MiscMsg, PlacedBoxWithSpacingOne) {
  test_machine m;
  boot_with_texts(m, "");
  misc_msg(0, 3, 5, 1, msg_STOP, 0x70, 0x70, pr_OPTIONS, rk_ABORT, 1);
  // Two lines, spacing 1: height 4, width 34 from row 3, column 5.
  EXPECT_EQ(pc::screen::char_at(5, 3), 0xC9);
  EXPECT_EQ(pc::screen::char_at(38, 6), 0xBC);
  EXPECT_EQ(cells(7, 4, 30), line30);
  // Lines are still centred inside a placed box: 7 + (30 - 11) / 2 = 16.
  EXPECT_EQ(cells(16, 5, 11), "Second line");
  misc_msg(0, 3, 5, 1, msg_STOP, 0x70, 0x70, pr_OPTIONS, rk_ABORT, 3);
}

// A box needs four columns besides its text, so 79 characters would make it 83 wide. Cutting the
// shown text to 74 gives a width of 78 and leaves two columns free on the right.
TEST(MiscMsg, LinesWiderThanTheScreenAreCutSoTheFrameStaysOnIt) {
  test_machine m;
  const std::string wide(79, 'W');  // the longest text a language line holds
  m.write('C', "FLOPSAVE.LNG",
          language_file({{slot_line(msg_STOP[0]), wide + "|0"}, {slot_line(msg_STOP[1]), "Second line|0"},
                         {slot_line(pr_CONTINUE[0]), "A Abort  C Continue|0"}}));
  m.boot("");
  ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
  misc_msg(1, 0, 0, 2, msg_STOP, 0x4E, 0x4F, pr_CONTINUE, rk_CONTINUE, 1);
  // 74 characters: the frame from column 1 to 78, the text from column 3.
  EXPECT_EQ(pc::screen::char_at(1, 7), 0xC9);
  EXPECT_EQ(pc::screen::char_at(78, 7), 0xBB);
  EXPECT_EQ(pc::screen::char_at(1, 8), 0xBA);
  EXPECT_EQ(pc::screen::char_at(78, 8), 0xBA);
  // The 76 cells between the frame columns are a blank, the 74 characters in columns 3 to 76, and
  // a blank in column 77.
  EXPECT_EQ(cells(2, 8, 76), " " + std::string(74, 'W') + " ");
  EXPECT_STREQ(msg_text(msg_STOP[0]), wide.c_str());  // the catalogue keeps its text
  misc_msg(1, 0, 0, 2, msg_STOP, 0x4E, 0x4F, pr_CONTINUE, rk_CONTINUE, 3);
}

// Keys outside the list are passed over, letters come back in upper case, and an extended key
// comes back with its scan code in the high byte, as F5 does with 0x3F00. The rk_ABORT rows take
// F5, q and z alike.
TEST(MiscMsg, KeyAcceptance) {
  struct {
    // In the first row Esc is itself an accepted answer, as the second row shows with 27. Getting
    // C therefore proves that the help window used up the Esc.
    const uint16_t* keys;
    const char* script;
    uint16_t expected;
  } cases[] = {
      {rk_CONTINUE, "xq<F1><Esc>c", 'C'},  // F1 opens help (Esc closes it), the box waits on
      {rk_CONTINUE, "r<Esc>", 27},
      {rk_ABORT, "<F5>", 0x3F00},
      {rk_ABORT, "q", 'Q'},
      {rk_ABORT, "<F1><Esc>z", 'Z'},  // F1 is never returned
      {rk_OPTIONS, "<F2>x<F9>", 0x4300},
      {rk_OVERWRITE, "5a", 'A'},
      {rk_CONFIRMEXIT, "<Enter>n", 'N'},
  };
  for (const auto& c : cases) {
    test_machine m;
    boot_with_texts(m, c.script);
    auto before = snapshot();
    // Step 0 opens, waits and closes, so no window is left and the screen is as it was before.
    EXPECT_EQ(misc_msg(1, 0, 0, 2, msg_STOP, 0x4F, 0x4F, pr_CONTINUE, c.keys, 0), c.expected) << c.script;
    EXPECT_EQ(windows, 0) << c.script;
    EXPECT_EQ(snapshot(), before) << c.script;
  }
}

// The wait skips x, takes a and returns without closing. Closing is a call of its own, so the
// caller can keep the box up while it acts on the answer.
TEST(MiscMsg, WaitOnAnOpenBoxLeavesItOpen) {
  test_machine m;
  boot_with_texts(m, "xa");
  misc_msg(1, 0, 0, 2, msg_STOP, 0x4F, 0x4F, pr_CONTINUE, rk_CONTINUE, 1);
  EXPECT_EQ(misc_msg(1, 0, 0, 2, msg_STOP, 0x4F, 0x4F, pr_CONTINUE, rk_CONTINUE, 2), 'A');
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(pc::screen::char_at(23, 7), 0xC9);
  EXPECT_FALSE(pc::screen::cursor_visible());
  misc_msg(1, 0, 0, 2, msg_STOP, 0x4F, 0x4F, pr_CONTINUE, rk_CONTINUE, 3);
  EXPECT_EQ(windows, 0);
}

TEST(MiscMsg, ConfirmExit) {
  test_machine m;
  boot_with_texts(m, "xqy");
  EXPECT_EQ(confirm_exit(0x4F, 0x4F), 'Y');
}

// The response number decides which keys end the box. Here 1 takes R or A, 4 takes C or A and
// refuses R, 5 takes C or R, 0 and 2 pass over R and C until A, and -51 takes q. After F1 the r is
// read at once, with no Esc needed first.
TEST(CriticalError, KeysByResponse) {
  struct {
    int response;
    const char* script;
    uint16_t expected;
  } cases[] = {
      {1, "cxr", 'R'}, {1, "a", 'A'},  {4, "rc", 'C'},  {4, "ra", 'A'},   {5, "xc", 'C'},
      {5, "r", 'R'},   {-51, "q", 'Q'}, {0, "rca", 'A'}, {2, "rca", 'A'}, {1, "<F1>r", 'R'},
  };
  for (const auto& c : cases) {
    test_machine m;
    boot_with_texts(m, c.script);
    // A writable array, because critical_error can shorten the extra line in the caller's buffer.
    char extra[] = "";
    EXPECT_EQ(critical_error(0x4F, 0x4E, 0, c.response, pr_RETRY, 2, extra), c.expected)
        << c.response << " " << c.script;
    EXPECT_EQ(windows, 0);
    // The call leaves the output attribute at its second argument, even though the box is gone.
    EXPECT_EQ(pc::screen::attribute(), 0x4E);
  }
}

// An extended key that ends an any-key box is read whole: its scan code is not
// left over as a typed character for the next reader.
TEST(CriticalError, ExtendedKeyEndingTheBoxIsReadWhole) {
  // A scan code left behind would arrive in the input field as a letter: 4Dh of Right is M and 3Fh
  // of F5 is a question mark. The field would then not be empty when Enter, 13, ends it.
  for (const char* key : {"<Right>", "<F5>"}) {
    test_machine m;
    boot_with_texts(m, std::string(key) + "<Enter>");
    char extra[] = "";
    EXPECT_NE(critical_error(0x4F, 0x4E, 0, -51, pr_ABORT, 2, extra), 0) << key;
    char text[6] = "     ";
    EXPECT_EQ(cinput(5, 10, 0x70, text, 5, "", 5, 0), 13) << key;
    EXPECT_STREQ(text, "") << key;
  }
}

// This box has two blanks on either side of its text, so the width is 36 + 6 = 42 and text starts
// at 19 + 3 = 22. The extra line is cut from 40 to 36 characters.
TEST(CriticalError, BoxLinesAndLongExtraLine) {
  test_machine m;
  boot_with_texts(m, "");
  char extra[] = "C:\\A_VERY\\LONG\\PATH\\TO\\SOME\\FILE.TXT1234";  // 40 characters
  ASSERT_EQ(std::strlen(extra), 40u);
  // With no key to read, the call is broken off at its wait and the box stays on the screen for
  // the checks below.
  EXPECT_TRUE(runs_out_of_keys([&] { critical_error(0x4F, 0x4E, 0, 1, pr_RETRY, 2, extra); }));
  // The cut is made in the caller's own buffer, so the text is shorter after the call too.
  EXPECT_EQ(std::string(extra), "C:\\A_VERY\\LONG\\PATH\\TO\\SOME\\FILE.TXT");
  // Four lines, longest 36: row 8, column 19, height 9, width 42; lines on rows 9, 11, 13, 15.
  EXPECT_EQ(pc::screen::char_at(19, 8), 0xC9);
  EXPECT_EQ(pc::screen::char_at(60, 16), 0xBC);
  EXPECT_EQ(cells(22 + (36 - 10) / 2, 9, 10), "Disk error");
  EXPECT_EQ(cells(22 + (36 - 11) / 2, 11, 11), "DOS error 2");
  EXPECT_EQ(cells(22, 13, 36), extra);
  EXPECT_EQ(cells(22 + (36 - 16) / 2, 15, 16), "R Retry  A Abort");
}

// Error n uses the nth DOS text and the table ends at 36, so 50 has to be held to the last entry
// instead of indexing past it.
TEST(CriticalError, ErrorNumberAboveTheTableShowsEntry36) {
  test_machine m;
  boot_with_texts(m, "");
  char extra[] = "";
  EXPECT_TRUE(runs_out_of_keys([&] { critical_error(0x4F, 0x4E, 0, 1, pr_RETRY, 50, extra); }));
  bool shown = false;
  for (int r = 1; r <= 25; ++r) shown |= pc::screen::row_text(r).find("DOS error 36") != std::string::npos;
  EXPECT_TRUE(shown);
}

// Error 24h is the DOS critical error vector. vcritin puts a handler there, which must be in place
// before the failing call, and vcritout puts the old one back.
TEST(CriticalHandler, RecordsTheExtendedErrorOnceAndRestoresTheVector) {
  test_machine m;
  m.drive('D');
  m.boot();
  m.failing_drive('D', pc::dos::err_write_protect);
  pc::far_ptr before = pc::dos::get_vector(0x24);
  vcritin();
  EXPECT_FALSE(pc::dos::get_vector(0x24) == before);
  uint16_t handle;
  // Reading the error also clears it, so this drops anything recorded earlier. The same rule makes
  // the second read after the failure give 0.
  extended_error();
  EXPECT_NE(pc::dos::create_file("D:\\NEW.TXT", 0, handle), 0);
  EXPECT_EQ(extended_error(), pc::dos::err_write_protect);
  EXPECT_EQ(extended_error(), 0);
  vcritout();
  EXPECT_TRUE(pc::dos::get_vector(0x24) == before);
}

// With restore_program 0 the texts are fixed ones, while with 1 they come from the loaded slots.
// The status is the error cut to a byte: -19 gives 237, -16 gives 240 and -14 gives 242.
TEST(Panic, PrintsTheFatalTextWaitsAndEndsWithTheErrorAsStatus) {
  struct {
    int restore;
    int error;
    const char* text;
  } cases[] = {
      {0, -19, "Need MSDOS 3.0+ or PCDOS 3.2+"},
      {0, -1, "Not enough memory to continue"},
      {0, -16, "Cannot run in 40 column mode"},
      {0, -14, "Not enough screen symbols"},
      {1, -19, "Slot 4"},
      {1, -1, "Slot 1"},
  };
  for (const auto& c : cases) {
    test_machine m;
    boot_with_texts(m, "x");
    restore_program = c.restore;
    // No byte value equals -1, so the check fails if panic returns without ending the program.
    int status = -1;
    try {
      panic(c.error);
    } catch (const pc::program_exit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, uint8_t(c.error)) << c.text;  // a failure's status, never a good run's 0
    EXPECT_EQ(cells(1, 2, int(std::strlen(c.text))), c.text);
    EXPECT_EQ(cells(1, 3, 30), "Press any key to return to DOS");
    EXPECT_EQ(pc::screen::attr_at(1, 2), 0x07);
    EXPECT_EQ(msg_array[4], nullptr);  // the texts are freed
    EXPECT_EQ(dos_error[0], nullptr);
  }
}

// Runs without a loaded language file and with an empty key script.
TEST(Panic, WaitsForAKeyFirst) {
  test_machine m;
  m.boot("");
  int status = -1;
  try {
    panic(-19);
  } catch (const pc::program_exit& e) {
    status = e.status;
  }
  EXPECT_NE(status, 0);  // the key script ran out at the wait
}

// A run no one attends: the unattended answer gets the text, no key is
// waited for (the key script is empty), the status is the fatal error's.
TEST(Panic, AnsweredByTheUnattendedAnswerWaitsForNoKey) {
  // Static, so that the lambda can write them without capturing. Their values outlive a run of the
  // test, hence the clear before use.
  static std::string told;
  static int response;
  test_machine m;
  m.boot("");
  told.clear();
  set_unattended_answer([](int r, int error, const char* special) -> uint16_t {
    response = r;
    told = std::to_string(error) + " " + special;
    return 'A';
  });
  int status = -1;
  try {
    panic(-1);
  } catch (const pc::program_exit& e) {
    status = e.status;
  }
  // Taken out again so that the answer does not outlive this test.
  set_unattended_answer(nullptr);
  EXPECT_EQ(status, 255);
  // A fatal error asks as an any-key box, response -51, with error number 0 and the whole message
  // in the special text.
  EXPECT_EQ(response, -51);
  EXPECT_EQ(told, "0 Not enough memory to continue");
  EXPECT_NE(cells(1, 3, 30), "Press any key to return to DOS");
}

}  // namespace
