// The headless console: the key script reader, keys handed over at waits and
// typed ahead for polls, machine commands, the transcript, and the end of the
// script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pc/bios.h"
#include "pc/console/backend.h"
#include "pc/console/keys.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/screen.h"

namespace {

using namespace pc;
using console::script_item;
using console::script_op;
using ::testing::HasSubstr;

// What a script item should parse to. `key` holds the scan code in the high byte and the character
// in the low one, so 0x1E61 is scan 0x1E with 'a'. Drive, name and text are left to
// MachineCommands, since expect_items doesn't compare them.
struct want_item {
  script_op op;
  uint16_t key;
  int line;
};

void expect_items(const std::string& text, const std::vector<want_item>& want) {
  // The count is checked first because the loop indexes `got` by the size of `want`. A mismatch
  // leaves only this helper, so the caller's later scripts still run, and the messages carry the
  // text to tell them apart.
  std::vector<script_item> got = console::parse_key_script(text, "t.keys");
  ASSERT_EQ(got.size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].op, want[i].op) << text << " item " << i;
    EXPECT_EQ(got[i].key, want[i].key) << text << " item " << i;
    EXPECT_EQ(got[i].line, want[i].line) << text << " item " << i;
  }
}

TEST(KeyScript, KeysCommentsAndTypedAheadKeys) {
  const auto K = script_op::key, T = script_op::typed_ahead;
  expect_items("ab<Enter>\n# a comment line\nY   # blanks before a comment are not keys\n<!Esc><F1>",
               {{K, 0x1E61, 1}, {K, 0x3062, 1}, {K, 0x1C0D, 1}, {K, 0x1559, 3}, {T, 0x011B, 4}, {K, 0x3B00, 4}});
  // Written blanks and <Space> give the same code, so the first line has three 0x3920 items around
  // its x. The carriage return gives no key, and key names match in lower case too.
  expect_items(" x <Space>\r\n<ctrl-pgdn><!y>", {{K, 0x3920, 1}, {K, 0x2D78, 1}, {K, 0x3920, 1}, {K, 0x3920, 1},
                                                  {K, 0x7600, 2}, {T, 0x1579, 2}});
  // The characters with a meaning of their own are written in brackets: <<>, <#> and <>> are the
  // keys '<', '#' and '>'. The bare # after x starts a comment, so the unknown name <Foo> inside
  // it is no fault.
  expect_items("<<><#><>>x#<Foo> is a comment", {{K, 0x333C, 1}, {K, 0x0423, 1}, {K, 0x343E, 1}, {K, 0x2D78, 1}});
  expect_items("\xC3\xA9\xE2\x95\x94", {{K, 0x0082, 1}, {K, 0x00C9, 1}});  // é ╔ as CP437
  expect_items("", {});
  expect_items("\n\n# nothing\n", {});
}

TEST(KeyScript, MachineCommands) {
  std::vector<script_item> items = console::parse_key_script(
      "<next A:><insert B: DISK2.IMG>\n<eject a:> <protect A: on><protect B: OFF>", "t.keys");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].op, script_op::next);
  EXPECT_EQ(items[0].drive, 0);
  EXPECT_EQ(items[1].op, script_op::insert);
  EXPECT_EQ(items[1].drive, 1);
  EXPECT_EQ(items[1].name, "DISK2.IMG");
  EXPECT_EQ(items[1].text, "<insert B: DISK2.IMG>");
  EXPECT_EQ(items[2].op, script_op::eject);
  EXPECT_EQ(items[2].line, 2);
  // Unlike the newline before <eject a:>, which gives nothing, this blank takes a place in the
  // list, so the two protect commands are items 4 and 5.
  EXPECT_EQ(items[3].op, script_op::key);  // the blank between two commands is a key
  EXPECT_EQ(items[3].key, 0x3920);
  EXPECT_EQ(items[4].op, script_op::protect);
  EXPECT_TRUE(items[4].on);
  EXPECT_FALSE(items[5].on);
  EXPECT_EQ(items[5].drive, 1);
}

TEST(KeyScript, FaultsNameTheFileAndTheLine) {
  // In "<Enter\n>" the bracket is closed on the next line, which doesn't count: a name or command
  // must end on the line it starts on, and the fault names the line of its '<'.
  struct { const char* text; int line; const char* fault; } cases[] = {
      {"abc\n\n<Foo>", 3, "unknown key name <Foo>"},
      {"<!Foo>", 1, "unknown key name <!Foo>"},
      {"<Enter", 1, "without a closing"},
      {"<Enter\n>", 1, "without a closing"},
      {"<next>", 1, "takes a drive"},
      {"x\n<next 1:>", 2, "bad drive"},
      {"<eject A: now>", 1, "takes a drive"},
      {"<insert A:>", 1, "image name"},
      {"<protect A: maybe>", 1, "on or off"},
      {"a\tb", 1, "tab character"},
      {"\x01", 1, "control character"},
      {"\n\xff", 2, "not UTF-8"},
      {"\xE2\x82\xAC", 1, "code page 437"},  // the euro sign
  };
  for (const auto& c : cases) {
    try {
      console::parse_key_script(c.text, "dir/run.keys");
      // Without this a script that parses cleanly would pass unnoticed, as the checks sit in the
      // catch block. PrintToString escapes the control and non-ASCII bytes in the message.
      ADD_FAILURE() << "no fault for " << testing::PrintToString(std::string(c.text));
    } catch (const machine_error& e) {
      EXPECT_EQ(e.file, "dir/run.keys");
      EXPECT_EQ(e.line, c.line) << c.text;
      EXPECT_THAT(e.what(), HasSubstr(c.fault)) << c.text;
    }
  }
}

// The log of fake drive operations. It stands outside the fixture because the lambdas below
// capture nothing; SetUp clears it so that no test sees another's calls.
std::vector<std::string> calls;
bool fail_insert = false;

// The entries are matched by position: next, insert, eject, protect. Each logs its call before it
// answers, so a refused insert shows up in `calls` too. The table lives as long as the program, so
// the pointer given to set_drive_ops stays valid.
const console::drive_ops fake_ops = {
    [](uint8_t d, std::string&) {
      calls.push_back("next " + std::to_string(d));
      return true;
    },
    [](uint8_t d, const std::string& name, std::string& error) {
      calls.push_back("insert " + std::to_string(d) + " " + name);
      if (fail_insert) error = "no image " + name;
      return !fail_insert;
    },
    [](uint8_t d, std::string&) {
      calls.push_back("eject " + std::to_string(d));
      return true;
    },
    [](uint8_t d, bool on, std::string&) {
      calls.push_back("protect " + std::to_string(d) + (on ? " on" : " off"));
      return true;
    },
};

// Gives each test a fresh directory, an empty screen and keyboard, and the fake drives. A test
// calls start with a script, paints with show, reads keys through the BIOS calls, and then looks
// at the transcript or the exit status.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's files.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("qx_headless_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    calls.clear();
    fail_insert = false;
    console::set_drive_ops(&fake_ops);
    screen::reset();
    keyboard::reset();
  }
  void TearDown() override {
    // The console stops first, while the drive operations are still set and the directory with its
    // transcript still exists.
    console::stop();
    console::set_drive_ops(nullptr);
    keyboard::reset();
    std::filesystem::remove_all(dir_);
  }

  console_config start(const std::string& script) {
    // Binary mode keeps the script's bytes as given. The stream is a temporary, so the file is
    // closed and complete at the end of this statement, before console::start reads it.
    std::ofstream(dir_ / "run.keys", std::ios::binary) << script;
    console_config cfg;
    cfg.headless = true;
    cfg.keys = (dir_ / "run.keys").string();
    cfg.transcript = (dir_ / "run.screens").string();
    console::start(cfg);
    return cfg;
  }

  std::string transcript() {
    std::ifstream in(dir_ / "run.screens", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The transcript block of a screen whose first row is `first` and the rest blank.
  static std::string block(const std::string& title, const std::string& first) {
    // A block has 25 rows: the first row with its newline, then 24 empty ones. Blank rows are
    // expected without trailing spaces.
    return "--- " + title + " ---\n" + first + "\n" + std::string(24, '\n');
  }

  void show(const char* text) {
    screen::clear();
    screen::put_text(text);
  }

  // Waits for a key when the script has none left to give and returns the status carried by the
  // program_exit that ends the run. If a key does come back, the test fails and gets -1.
  int expect_exit() {
    try {
      bios::read_key();
    } catch (const program_exit& e) {
      return e.status;
    }
    ADD_FAILURE() << "the run did not end";
    return -1;
  }

  std::filesystem::path dir_;
};

TEST_F(Headless, KeysAtWaitsTypedAheadKeysAtPollsAndTheTranscript) {
  // Wait 1 takes Y. Wait 2 runs <next A:> and then takes Enter, so both stand in one transcript
  // title. <!Esc> goes to a poll, x to wait 3, and the insert runs with the poll that finds <!F1>.
  start("Y<next A:><Enter>\n<!Esc>x<insert A: TWO.IMG><!F1>");
  uint16_t k = 0;
  show("\xC9\xCD\xBB first");
  EXPECT_EQ(bios::read_key(), 0x1559);
  EXPECT_FALSE(bios::key_waiting(&k));  // a key for a wait is not typed ahead
  show("second");
  EXPECT_EQ(bios::read_key(), 0x1C0D);
  EXPECT_EQ(calls, std::vector<std::string>{"next 0"});
  ASSERT_TRUE(bios::key_waiting(&k));
  EXPECT_EQ(k, 0x011B);
  EXPECT_TRUE(bios::key_waiting(&k));  // still there: a poll does not take it
  EXPECT_EQ(bios::read_key(), 0x011B);  // from the buffer, no wait
  EXPECT_FALSE(bios::key_waiting(&k));
  show("third");
  EXPECT_EQ(bios::read_key(), 0x2D78);
  ASSERT_TRUE(bios::key_waiting(&k));  // the command before a typed-ahead key runs when it is taken
  EXPECT_EQ(k, 0x3B00);
  // The insert is already logged after the poll alone, before read_key takes the F1 from the
  // buffer.
  EXPECT_EQ(calls, (std::vector<std::string>{"next 0", "insert 0 TWO.IMG"}));
  EXPECT_EQ(bios::read_key(), 0x3B00);
  bios::tone(300, 100);
  show("last");
  testing::internal::CaptureStderr();
  EXPECT_EQ(expect_exit(), console::script_end_status);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("run.keys"));
  // Five keys were read, but Esc and F1 came from the buffer and don't count as waits. Y, Enter
  // and x were waits 1 to 3, so the read that finds the script empty is wait 4.
  EXPECT_THAT(err, HasSubstr("used up at wait 4"));
  console::stop();
  // Each wait shows the screen as it stood when the program asked for the key, while typed-ahead
  // keys and beeps get a line without a screen. The code page 437 bytes C9 CD BB come out as the
  // UTF-8 box characters.
  EXPECT_EQ(transcript(), block("wait 1: Y", "\u2554\u2550\u2557 first") +
                              block("wait 2: <next A:> <Enter>", "second") +
                              "[typed ahead <!Esc>]\n" +
                              block("wait 3: x", "third") +
                              "[<insert A: TWO.IMG> typed ahead <!F1>]\n"
                              "[beep 300 Hz 100 ms]\n" +
                              block("wait 4: key script used up", "last") +
                              block("end", "last"));
}

TEST_F(Headless, APollingLoopThatGetsNoKeyIsEnded) {
  start("a\n<Enter>");
  EXPECT_EQ(bios::read_key(), 0x1E61);
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    // The next item is an Enter meant for a wait, so no poll can ever take it. Only the
    // program_exit thrown from key_waiting leaves this loop; without it the test would hang.
    while (!bios::key_waiting()) {
    }
  } catch (const program_exit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, console::script_end_status);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("run.keys:2: the program polls the keyboard"));
}

TEST_F(Headless, FlushDropsTypedAheadKeys) {
  start("<!a><!b>c");
  // No poll has come before this, yet both typed-ahead keys must go. If flush emptied only what
  // polls had already fetched, the read below would give 'a' (0x1E61) instead of 'c'.
  keyboard::flush();
  EXPECT_EQ(bios::read_key(), 0x2E63);
}

TEST_F(Headless, AFailingMachineCommandEndsTheRun) {
  fail_insert = true;
  // The command belongs to the second wait and runs before b is handed over. Its failure ends the
  // run there, and the drive's error text goes to stderr and into the title of that wait.
  start("a\n<insert A: NONE.IMG>b");
  EXPECT_EQ(bios::read_key(), 0x1E61);
  testing::internal::CaptureStderr();
  EXPECT_EQ(expect_exit(), console::script_end_status);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("run.keys:2: <insert A: NONE.IMG> failed: no image NONE.IMG"));
  EXPECT_THAT(transcript(), HasSubstr("--- wait 2: <insert A: NONE.IMG> failed: no image NONE.IMG ---\n"));
}

TEST_F(Headless, ABadScriptStartsNothing) {
  std::ofstream(dir_ / "bad.keys") << "<Enter>\n<Entr>\n";
  console_config cfg;
  cfg.headless = true;
  cfg.keys = (dir_ / "bad.keys").string();
  cfg.transcript = (dir_ / "bad.screens").string();
  try {
    console::start(cfg);
    ADD_FAILURE() << "started";
  } catch (const machine_error& e) {
    EXPECT_EQ(e.file, cfg.keys);
    EXPECT_EQ(e.line, 2);
    EXPECT_THAT(e.what(), HasSubstr("<Entr>"));
  }
  // The whole script is parsed before the transcript is created, so a fault on its second line
  // leaves no file behind, although the first line is good.
  EXPECT_FALSE(std::filesystem::exists(cfg.transcript));
  testing::internal::CaptureStderr();
  EXPECT_EQ(expect_exit(), console::script_end_status);  // no console: a wait ends the run
  testing::internal::GetCapturedStderr();
}

TEST_F(Headless, AScriptLongerThanTheLimitIsRefusedUnread) {
  // A file one byte too long, and a device that never ends.
  std::ofstream(dir_ / "long.keys") << std::string(console::max_key_script_bytes + 1, 'x');
  // /dev/zero has no end and no useful file size, so the limit has to hold while reading; a check
  // of the size beforehand would not stop it.
  for (std::string path : {(dir_ / "long.keys").string(), std::string("/dev/zero")}) {
    console_config cfg;
    cfg.headless = true;
    cfg.keys = path;
    try {
      console::start(cfg);
      ADD_FAILURE() << path << " started";
    } catch (const machine_error& e) {
      EXPECT_EQ(e.file, path);
      EXPECT_THAT(e.what(), HasSubstr("longer than 4 MiB")) << path;
    }
  }
}

// Scripts whose every '<' would send a reader that looks ahead from each one
// to the end of the line: each parses in one pass. No time is measured; such
// a reader takes the better part of a minute over them, this one a moment.
TEST(KeyScript, LongLinesParseInOnePass) {
  std::string pairs;
  for (int i = 0; i < 200'000; ++i) pairs += "<Down>x";
  // Each "<Down>x" gives two items, so 200,000 of them make 400,000; the final newline adds none.
  EXPECT_EQ(console::parse_key_script(pairs + "\n", "t.keys").size(), 400'000u);
  // Both texts are exactly max_key_script_bytes long. The first has its only '>' at the very end;
  // the second has all of them on the next line, where they close nothing.
  for (std::string text : {std::string(console::max_key_script_bytes - 1, '<') + ">",
                           std::string(console::max_key_script_bytes / 2, '<') + "\n" +
                               std::string(console::max_key_script_bytes / 2 - 1, '>')})
    EXPECT_THROW(console::parse_key_script(text, "t.keys"), machine_error);
}

TEST_F(Headless, AMissingScriptIsAFault) {
  console_config cfg;
  cfg.headless = true;
  cfg.keys = (dir_ / "none.keys").string();
  EXPECT_THROW(console::start(cfg), machine_error);
}

}  // namespace
