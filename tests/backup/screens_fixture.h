// A machine for the tests of the backup program's screens: fixed drives C:
// and D: over fresh host directories (more drives on request), the shipped
// language file, the main screen shown and read by get_attrs, the run context
// at its start values and the log open as C:\FLOPSAVE.MSG. Answers to boxes
// and fields come from the headless key script, as a user's keys would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backup/run_context.h"
#include "backup/script.h"
#include "backupset/screen_layout.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/screen.h"

// n cells of a screen row from col, as UTF-8 text.
inline std::string cells(int col, int row, int n) {
  std::string out;
  for (int c = col; c < col + n; c++)
    pc::screen::append_utf8(out, pc::screen::cp437_to_unicode(pc::screen::char_at(c, row)));
  return out;
}

class screens_test : public testing::Test {
 protected:
  std::filesystem::path host;
  std::vector<pc::drive_config> extra;  // drives beyond C: and D:, set before start()
  std::string current = "C:\\";

  void SetUp() override {
    char tmpl[] = "/tmp/qx-screens-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host = tmpl;
    std::filesystem::create_directory(host / "c");
    std::filesystem::create_directory(host / "d");
    std::filesystem::copy_file(std::filesystem::path(QX_DATA_DIR) / "flopsave.LNG", host / "c" / "flopsave.LNG");
  }

  // Boots the machine; call from the test once `extra` and `current` are set.
  void start() {
    pc::machine_config cfg;
    cfg.console.headless = true;
    cfg.fixed_clock = true;
    cfg.clock_start = pc::clock::date_time{1992, 12, 20, 0, 3, 12, 45, 0};
    cfg.current = current;
    for (char l : {'C', 'D'}) {
      pc::drive_config d;
      d.letter = l;
      d.kind = pc::drive_kind::fixed;
      d.root = (host / std::string(1, static_cast<char>(l + 32))).string();
      cfg.drives.push_back(d);
    }
    for (auto& d : extra) cfg.drives.push_back(d);
    pc::boot(cfg);
    reset_console();
    put_main_screen(buf);
    get_attrs(attr, pos);
    reset_backup_context();
    vcritin();
    ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
    logfile = pc::dos::text_open("C:\\FLOPSAVE.MSG", "w");
    ASSERT_NE(logfile, nullptr);
    answer("");
    started = true;
  }

  void TearDown() override {
    if (started) {
      if (logfile) pc::dos::text_close(logfile);
      logfile = nullptr;
      free_script_texts();
      free_msg_strings();
      vcritout();
      pc::keyboard::flush();
      pc::shutdown();
    }
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
  }

  // Starts the console on a key script of `keys` and a sentinel Z.
  void answer(const std::string& keys) {
    std::string script = (host / "keys.txt").string();
    std::ofstream(script) << keys << "Z";
    pc::console_config cc;
    cc.headless = true;
    cc.keys = script;
    cc.transcript = (host / "screens.txt").string();
    pc::start_console(cc);
  }
  // The screens shown at the key waits since answer(), as text.
  std::string screens() {
    pc::stop_console();
    std::ifstream in(host / "screens.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool all_keys_used() { return (pc::keyboard::wait_key() & 0xFF) == 'Z'; }

  // The log as written so far (closed and reopened for appending).
  std::string log() {
    pc::dos::text_close(logfile);
    logfile = nullptr;
    std::ifstream in(host / "c" / "FLOPSAVE.MSG", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    logfile = pc::dos::text_open("C:\\FLOPSAVE.MSG", "a");
    return text;
  }

  void host_file(const std::string& rel, const std::string& bytes = "x") {
    std::filesystem::path p = host / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

 private:
  bool started = false;
};
