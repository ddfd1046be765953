// The terminal console under tmux: a probe (this test binary, run with the
// disabled probe test) draws boxes in colours and echoes key words; the test
// types keys with send-keys and reads the pane with capture-pane -e.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "pc/bios.h"
#include "pc/console/backend.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/screen.h"

namespace {

using namespace pc;
using ::testing::HasSubstr;
using ::testing::Not;

void text_at(int col, int row, uint8_t attr, const char* s) {
  screen::set_bios_cursor(uint8_t(row - 1), uint8_t(col - 1));
  screen::set_attribute(attr);
  screen::put_text(s);
}

// Run inside tmux by the tests below; not a test of its own.
TEST(TerminalProbe, DISABLED_Run) {
  if (const char* machine = std::getenv("QX_PROBE_MACHINE")) {
    boot(load_machine(machine));  // a machine with a terminal console and floppy drives
  } else {
    screen::reset();
    keyboard::reset();
    console_config cfg;  // the terminal
    console::start(cfg);
  }
  text_at(1, 1, 0x1E, "\xC9\xCD\xCD\xCD\xCD\xBB");  // yellow on blue
  text_at(1, 2, 0x1E, "\xBA");
  text_at(2, 2, 0x4F, "OK!!");                     // bright white on red
  text_at(6, 2, 0x1E, "\xBA");
  text_at(1, 3, 0x1E, "\xC8\xCD\xCD\xCD\xCD\xBC");
  text_at(1, 4, 0x82, "blink");                    // blinking green
  text_at(1, 5, 0x07, "\x01\x03\x1F\x7F\xB0\xDB");
  text_at(79, 25, 0x1E, "\xCD\xBC");             // the bottom-right cell, as a full-screen frame has it
  char line[40];
  std::snprintf(line, sizeof line, "PID %d READY", int(getpid()));
  text_at(1, 7, 0x07, line);
  for (int n = 1;; ++n) {
    bios::set_cursor_position(0, 255, 255);
    uint16_t k = bios::read_key();
    std::snprintf(line, sizeof line, "KEY %d %04X", n, k);
    text_at(1, 8 + (n - 1) % 15, 0x07, line);
    if (k == 0x1071) break;          // q
    if (k == 0x1474) std::terminate();  // t: the path of an uncaught exception
  }
  shutdown();
  console::stop();
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A captured pane row (capture-pane -e) as cells with their SGR state.
struct pane_cell {
  std::string glyph;
  int fg = 39, bg = 49;
  bool bold = false, blink = false;
  bool bright_fg(int base) const { return fg == base + 60 || (fg == base && bold); }
};

std::vector<pane_cell> parse_row(const std::string& row) {
  std::vector<pane_cell> cells;
  pane_cell state;
  for (size_t i = 0; i < row.size();) {
    if (row[i] == '\033' && i + 1 < row.size() && row[i + 1] == '[') {
      size_t end = row.find_first_of("ABCDEFGHJKmsu", i + 2);
      if (end == std::string::npos) break;
      if (row[end] == 'm') {
        std::vector<int> ps;
        std::string body = row.substr(i + 2, end - i - 2);
        size_t a = 0;
        do {
          size_t b = body.find(';', a);
          ps.push_back(std::atoi(body.substr(a, b == std::string::npos ? b : b - a).c_str()));
          a = b == std::string::npos ? b : b + 1;
        } while (a != std::string::npos);
        for (size_t k = 0; k < ps.size(); ++k) {
          int v = ps[k];
          if (v == 0) state = pane_cell{};
          else if (v == 1) state.bold = true;
          else if (v == 22) state.bold = false;
          else if (v == 5) state.blink = true;
          else if (v == 25) state.blink = false;
          else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) state.fg = v;
          else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) state.bg = v;
          else if ((v == 38 || v == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
            int n = ps[k + 2];  // 256 colours: 0-7 normal, 8-15 bright
            int code = n < 8 ? 30 + n : n < 16 ? 90 + n - 8 : 0;
            if (v == 48) code += 10;
            (v == 38 ? state.fg : state.bg) = code;
            k += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    size_t len = 1;
    auto b = static_cast<uint8_t>(row[i]);
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
    pane_cell c = state;
    c.glyph = row.substr(i, len);
    cells.push_back(c);
    i += len;
  }
  return cells;
}

std::string pane_line(const std::string& pane, int row) {  // 1-based
  size_t at = 0;
  for (int r = 1; r < row && at != std::string::npos; ++r) {
    at = pane.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return "";
  return pane.substr(at, pane.find('\n', at) - at);
}

class TerminalUnderTmux : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) FAIL() << "tmux is needed";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // A server of its own for every test: when the tests run in one process,
    // a new server on the name just killed can meet the old one still going.
    static int serial = 0;
    socket_ = "qx-term-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    std::string probe = std::string(self) + " --gtest_filter=TerminalProbe.DISABLED_Run"
                        " --gtest_also_run_disabled_tests --gtest_brief=1 2>/dev/null; echo probe exit \\$?; sleep 60";
    std::string term = GetParam()[0] ? std::string(" TERM=") + GetParam() : "";
    term += extra_env();
    ASSERT_EQ(tmux("-f /dev/null new-session -d -x 80 -y 25 -s probe \"env LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0" + term + " sh -c '" +
                   probe + "'\"" + extra_tmux()),
              "");
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server");
  }

  virtual std::string extra_env() { return ""; }
  virtual std::string extra_tmux() { return ""; }
  // The pane's command runs under SHELL: an account whose login shell is
  // nologin would otherwise end the pane at once.
  std::string tmux(const std::string& args) {
    return run("env -u TMUX SHELL=/bin/sh tmux -L " + socket_ + " " + args + " 2>&1");
  }
  std::string pane(bool escapes = false) { return tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t probe"); }
  void keys(const std::string& k) { tmux("send-keys -t probe " + k); }

  // Waits until the pane shows `what` (or fails after 10 s).
  bool await(const std::string& what) {
    for (int i = 0; i < 200; ++i) {
      if (pane().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the pane never showed \"" << what << "\":\n" << pane();
    return false;
  }

  std::string socket_;
};

TEST_P(TerminalUnderTmux, BoxesColoursAndKeys) {
  ASSERT_TRUE(await("READY"));
  std::string plain = pane();
  EXPECT_THAT(plain, HasSubstr("\u2554\u2550\u2550\u2550\u2550\u2557\n\u2551OK!!\u2551\n\u255A\u2550\u2550\u2550\u2550\u255D"));
  EXPECT_THAT(plain, HasSubstr("\u263A\u2665\u25BC\u2302\u2591\u2588"));  // CP437 glyphs of 01h 03h 1Fh 7Fh B0h DBh
  std::string last = pane_line(plain, 25);
  EXPECT_EQ(last.substr(last.size() - 6), "\u2550\u255D") << "the bottom-right cell: " << last;
  EXPECT_EQ(pane_line(plain, 1).substr(0, 3), "\u2554") << "the screen scrolled";

  // Colours: 1Eh yellow on blue, 4Fh bright white on red, 82h blinking green.
  std::string colour = pane(true);
  std::vector<pane_cell> row1 = parse_row(pane_line(colour, 1)), row2 = parse_row(pane_line(colour, 2)),
                         row4 = parse_row(pane_line(colour, 4));
  ASSERT_GE(row1.size(), 6u);
  ASSERT_GE(row2.size(), 6u);
  ASSERT_GE(row4.size(), 5u);
  EXPECT_EQ(row1[0].glyph, "\u2554");
  EXPECT_TRUE(row1[0].bright_fg(33)) << row1[0].fg << " bold " << row1[0].bold;
  EXPECT_EQ(row1[0].bg, 44);
  EXPECT_EQ(row2[1].glyph, "O");
  EXPECT_TRUE(row2[1].bright_fg(37)) << row2[1].fg << " bold " << row2[1].bold;
  EXPECT_EQ(row2[1].bg, 41);
  EXPECT_TRUE(row2[5].bright_fg(33));
  EXPECT_EQ(row2[5].bg, 44);
  EXPECT_TRUE(row4[0].blink);
  EXPECT_EQ(row4[0].fg, 32);
  EXPECT_FALSE(row4[0].bold);

  keys("F1");
  EXPECT_TRUE(await("KEY 1 3B00"));
  keys("C-NPage");
  EXPECT_TRUE(await("KEY 2 7600"));
  keys("Escape Enter");  // Esc then Enter at once: the stand-in for Ctrl-Enter
  EXPECT_TRUE(await("KEY 3 1C0A"));
  keys("Up a");
  EXPECT_TRUE(await("KEY 5 1E61"));
  EXPECT_THAT(pane(), HasSubstr("KEY 4 4800"));

  // F12 opens the drive menu over the screen; Esc closes it and reaches no program.
  keys("F12");
  EXPECT_TRUE(await("Esc closes"));
  keys("Escape");
  for (int i = 0; i < 100 && pane().find("Esc closes") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_THAT(pane(), Not(HasSubstr("Esc closes")));
  EXPECT_THAT(pane(), HasSubstr("\u2551OK!!\u2551"));
  keys("x");
  EXPECT_TRUE(await("KEY 6 2D78"));  // neither F12 nor the Esc came through

  keys("q");
  EXPECT_TRUE(await("probe exit 0"));
  EXPECT_THAT(pane(), Not(HasSubstr("OK!!")));  // the terminal's own screen is back
}

TEST_P(TerminalUnderTmux, ASignalRestoresTheTerminal) {
  ASSERT_TRUE(await("READY"));
  std::string p = pane();
  size_t at = p.find("PID ");
  ASSERT_NE(at, std::string::npos);
  int pid = std::atoi(p.c_str() + at + 4);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_TRUE(await("probe exit 143"));
  EXPECT_THAT(pane(), Not(HasSubstr("OK!!")));
}

TEST_P(TerminalUnderTmux, AnUncaughtExceptionRestoresTheTerminal) {
  ASSERT_TRUE(await("READY"));
  keys("t");
  EXPECT_TRUE(await("probe exit 134"));  // SIGABRT
  EXPECT_THAT(pane(), Not(HasSubstr("OK!!")));
}

// tmux passes modified keys on when told to: the console's request for
// modifyOtherKeys then gives Ctrl-Enter and Ctrl-Esc words of their own.
class ExtendedKeysUnderTmux : public TerminalUnderTmux {
 protected:
  std::string extra_tmux() override { return " \\; set -s extended-keys on"; }
};

TEST_P(ExtendedKeysUnderTmux, CtrlEnterAndCtrlEscArriveAsTheirOwnKeys) {
  ASSERT_TRUE(await("READY"));
  keys("C-Enter");
  EXPECT_TRUE(await("KEY 1 1C0A"));
  keys("C-Escape");
  EXPECT_TRUE(await("KEY 2 0100"));
  keys("Enter");
  EXPECT_TRUE(await("KEY 3 1C0D"));
  keys("Escape");
  EXPECT_TRUE(await("KEY 4 011B"));
  keys("q");
  EXPECT_TRUE(await("probe exit 0"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, ExtendedKeysUnderTmux, ::testing::Values(""),
                         [](const auto&) { return std::string("tmux_default"); });

// The drive menu on a machine with a floppy drive whose folder holds two disks.
class DriveMenuUnderTmux : public TerminalUnderTmux {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("qx_menu_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "floppies");
    std::filesystem::create_directories(dir_ / "c");
    for (const char* name : {"disk1.img", "disk2.img"})
      std::filesystem::resize_file((std::ofstream(dir_ / "floppies" / name), dir_ / "floppies" / name), 1474560);
    std::ofstream(dir_ / "menu.toml") << "[drive.A]\nkind = \"1.44M\"\ndisks = \"floppies\"\n"
                                         "[drive.C]\nkind = \"fixed\"\nroot = \"c\"\n";
    TerminalUnderTmux::SetUp();
  }
  void TearDown() override {
    TerminalUnderTmux::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::string extra_env() override { return " QX_PROBE_MACHINE=" + (dir_ / "menu.toml").string(); }
  std::filesystem::path dir_;
};

TEST_P(DriveMenuUnderTmux, ActsOnTheDriveAndLeavesTheScreen) {
  ASSERT_TRUE(await("READY"));
  keys("F12");
  ASSERT_TRUE(await("Esc closes"));
  EXPECT_THAT(pane(), HasSubstr("1. disk1.img"));
  EXPECT_THAT(pane(), HasSubstr("2. disk2.img"));
  keys("2");
  EXPECT_TRUE(await("A: disk2.img  disk 2 of 2"));
  keys("P");
  EXPECT_TRUE(await("disk 2 of 2  write-protected"));
  keys("P");
  for (int i = 0; i < 100 && pane().find("write-protected") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_THAT(pane(), Not(HasSubstr("write-protected")));
  keys("E");
  EXPECT_TRUE(await("A: empty"));
  keys("Escape");
  keys("x");
  EXPECT_TRUE(await("KEY 1 2D78"));  // the menu's keys reached no program
  EXPECT_THAT(pane(), HasSubstr("\u2551OK!!\u2551"));
  EXPECT_THAT(pane(), Not(HasSubstr("Esc closes")));
  keys("q");
  EXPECT_TRUE(await("probe exit 0"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, DriveMenuUnderTmux, ::testing::Values(""),
                         [](const auto&) { return std::string("tmux_default"); });

// tmux's own terminal type (16 colours and more), and "screen" (8 colours, bold for bright).
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalUnderTmux, ::testing::Values("", "screen"),
                         [](const auto& info) { return std::string(info.param[0] ? info.param : "tmux_default"); });

}  // namespace
