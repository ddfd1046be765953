// A machine built for one test: a fixed disk C: over a fresh host directory,
// and (for the floppy cases) a 1.44M drive A: holding an image made by
// mkfs.fat; headless console, fixed clock, the critical-error handler in place.
// The routines under test then work on the "target" drive: C:\ or A:\.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backupset/run_context.h"
#include "backupset/screen_layout.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "pc/dos.h"
#include "pc/floppy.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

enum class target_kind { fixed, floppy };

inline std::string kind_name(const testing::TestParamInfo<target_kind>& info) {
  return info.param == target_kind::fixed ? "fixed" : "floppy";
}

// The answers to the boxes come from the headless key script, as a user's keys
// would (the box's key read drops keys typed ahead). answer() starts the
// console on a script of `keys` followed by a sentinel Z; all_keys_used() is
// true when the routine took exactly those keys: the next key is the sentinel.
// A routine that wanted more keys ends the run (pc::program_exit is thrown).
class machine_test : public testing::TestWithParam<target_kind> {
 protected:
  std::filesystem::path host;  // the temporary host directory of the test
  char letter = 'C';           // the target drive
  std::string root;            // "C:\" or "A:\"

  void SetUp() override {
    char tmpl[] = "/tmp/qx-backup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host = tmpl;
    std::filesystem::create_directory(host / "c");
    std::filesystem::copy_file(std::filesystem::path(QX_DATA_DIR) / "flopsave.LNG", host / "c" / "flopsave.LNG");
    pc::machine_config cfg;
    cfg.console.headless = true;
    cfg.fixed_clock = true;
    cfg.clock_start = pc::clock::date_time{1992, 12, 20, 0, 3, 12, 45, 0};
    cfg.current = "C:\\";
    pc::drive_config c;
    c.letter = 'C';
    c.kind = pc::drive_kind::fixed;
    c.root = (host / "c").string();
    cfg.drives.push_back(c);
    if (GetParam() == target_kind::floppy) {
      std::string image = (host / "a.img").string();
      std::string cmd = "mkfs.fat -C -n QXTEST --invariant " + image + " 1440 >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) FAIL() << "mkfs.fat is needed (dosfstools): " << cmd;
      pc::drive_config a;
      a.letter = 'A';
      a.kind = pc::drive_kind::floppy_1440;
      a.image = image;
      cfg.drives.push_back(a);
      letter = 'A';
    }
    root = std::string(1, letter) + ":\\";
    pc::boot(cfg);
    reset_console();
    reset_shared_context();
    attr = attributes{};
    attr.err_fra = attr.err_txt = 0x4F;
    err_fra = err_txt = 0x4F;
    space.drive = static_cast<uint32_t>(letter - 'A' + 1);
    vcritin();
    ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
    answer("");  // a box that no test expects ends the run
  }

  void TearDown() override {
    free_msg_strings();
    vcritout();
    pc::keyboard::flush();
    pc::shutdown();
    if (letter == 'A') {  // what the routines left on the disk is a sound FAT volume
      std::string cmd = "fsck.fat -n " + (host / "a.img").string() + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << "fsck.fat -n finds faults in the image";
    }
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
  }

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

  std::string at(const std::string& rest) const { return root + rest; }

  // Through DOS, so that the same checks hold on both kinds of drive.
  bool is_dir(const std::string& path) const {
    uint16_t a = 0;
    return pc::dos::get_attributes(path.c_str(), a) == 0 && (a & pc::dos::attr_directory);
  }
  bool exists(const std::string& path) const {
    uint16_t a = 0;
    return pc::dos::get_attributes(path.c_str(), a) == 0;
  }
  void mkdir(const std::string& path) const { ASSERT_EQ(pc::dos::make_dir(path.c_str()), 0) << path; }
  void write(const std::string& path, const std::string& bytes = "x", uint16_t attrib = 0) const {
    uint16_t h = 0;
    ASSERT_EQ(pc::dos::create_file(path.c_str(), 0, h), 0) << path;
    uint16_t done = 0;
    ASSERT_EQ(pc::dos::write_file(h, bytes.data(), static_cast<uint16_t>(bytes.size()), done), 0);
    ASSERT_EQ(pc::dos::close_file(h), 0);
    if (attrib) {
      ASSERT_EQ(pc::dos::set_attributes(path.c_str(), attrib), 0);
    }
  }
  std::vector<uint8_t> read(const std::string& path) const {
    std::vector<uint8_t> out;
    uint16_t h = 0;
    if (pc::dos::open_file(path.c_str(), pc::dos::open_read, h) != 0) return out;
    uint8_t buf[512];
    uint16_t done = 0;
    while (pc::dos::read_file(h, buf, sizeof buf, done) == 0 && done) out.insert(out.end(), buf, buf + done);
    pc::dos::close_file(h);
    return out;
  }
  void protect(bool on) const {
    std::string error;
    ASSERT_TRUE(pc::floppy::set_write_protect(0, on, error)) << error;
  }
};
