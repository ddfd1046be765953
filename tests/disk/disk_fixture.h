// A machine for the floppy-layer tests: C: with the shipped language file and
// floppy drives over images made at test time, a headless console whose key
// script answers the boxes, the critical-error handler in place, the call log
// on, and the run variables at their start values with A: as the target.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "disk/target.h"
#include "floppy_fixture.h"
#include "pc/call_log.h"
#include "pc/machine.h"
#include "pc/keyboard.h"

namespace disk_test {

using pc::call_log::service;

class disk_machine : public pc_test::floppy_test {
 protected:
  // Boots cfg with a headless console on the key script `keys` (then a
  // sentinel Z), the texts loaded and the run set up for target A:.
  void boot_machine(pc::machine_config cfg, const std::string& keys = "") {
    pc_test::sh("cp '" QX_DATA_DIR "/flopsave.LNG' '" + root + "/c/flopsave.LNG'");
    cfg.console.headless = true;
    cfg.fixed_clock = true;
    cfg.clock_start = pc::clock::date_time{1992, 12, 20, 0, 3, 12, 45, 0};
    write_keys(keys);
    cfg.console.keys = dir("keys.txt");
    cfg.console.transcript = dir("screens.txt");
    pc::boot(cfg);
    reset_console();
    reset_disk_target();
    reset_discovery();
    attr = attributes{};
    attr.err_fra = attr.err_txt = 0x4F;
    attr.dc1_fra = 0x1F, attr.dc1_txt = 0x1E;
    err_fra = err_txt = 0x4F;
    target_drive = 1;
    drives = uint16_t(lastfloppy() + 1);
    get_sizes();
    vcritin();
    ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
    pc::call_log::enable(true);
    pc::call_log::clear();
    booted = true;
  }
  // One floppy drive A: of `kind` holding `image` ("" = empty), at DOS `dos`.
  void boot_a(pc::drive_kind kind, const std::string& image, const std::string& keys = "",
              const std::string& dos = "5.0") {
    boot_machine(config(kind, image, dos), keys);
  }
  // Ends the machine: the texts freed, the handler and the call log off.
  void stop() {
    if (booted) {
      pc::call_log::enable(false);
      free_msg_strings();
      vcritout();
      pc::keyboard::flush();
      booted = false;
    }
    pc::shutdown();
  }
  void TearDown() override {
    stop();
    floppy_test::TearDown();
  }
  // Starts the key script afresh: `keys`, then the sentinel.
  void answer(const std::string& keys) {
    write_keys(keys);
    pc::console_config cc;
    cc.headless = true;
    cc.keys = dir("keys.txt");
    cc.transcript = dir("screens.txt");
    pc::start_console(cc);
  }
  // True when the routine took exactly the keys given: the next is the sentinel.
  bool all_keys_used() { return (pc::keyboard::wait_key() & 0xFF) == 'Z'; }
  // The screens of the key waits so far, as text.
  std::string screens() {
    pc::stop_console();
    return pc_test::read_host(dir("screens.txt"));
  }
  // Calls in the log that match.
  int count(const std::function<bool(const pc::call_log::call&)>& match) {
    int n = 0;
    for (const auto& c : pc::call_log::calls()) n += match(c) ? 1 : 0;
    return n;
  }
  int count13(uint8_t function) {
    return count([&](const auto& c) { return c.what == service::int13 && c.function == function; });
  }
  std::string blank(const std::string& name, pc::floppy::media m) {
    std::string err, path = dir(name);
    EXPECT_TRUE(pc::floppy::create_image(path, m, -1, err)) << err;
    return path;
  }
  // A volume label as DOS lists it ("<none>" without one).
  std::string dos_label() {
    pc::dos::find_data fd;
    if (pc::dos::find_first("A:\\*.*", pc::dos::attr_volume, fd)) return "<none>";
    std::string n;
    for (const char* c = fd.name; *c; ++c)
      if (*c != '.') n += *c;
    return n;
  }
  // fsck.fat -n on an image this program wrote: every line it prints beyond
  // its banner, the summary and the two remarks that a boot sector without an
  // extended BPB draws (docs/floppy.md). Empty when the disk is sound.
  std::string fsck_faults(const std::string& image) {
    std::string out = pc_test::sh_out("fsck.fat -n '" + image + "' 2>&1");
    if (out.rfind("fsck.fat ", 0) != 0) return "fsck.fat did not run: " + out;
    std::string faults;
    size_t at = out.find('\n') + 1;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string l = out.substr(at, end - at);
      at = end + 1;
      bool label_line = l == "Label '' stored in boot sector is not valid." ||
                        l == "  Auto-removing label from boot sector." ||
                        (l.rfind("Volume label '", 0) == 0 &&
                         l.find("' stored in root directory and label '' stored in boot sector and different.") !=
                             std::string::npos) ||
                        l == "  Auto-copying volume label from root directory to boot sector.";
      bool summary = l.rfind(image + ": ", 0) == 0 && l.find(" clusters") != std::string::npos;
      if (!label_line && !summary && !l.empty() && l != "Leaving filesystem unchanged.") faults += l + "\n";
    }
    return faults;
  }

  bool booted = false;

 private:
  void write_keys(const std::string& keys) { pc_test::write_host(dir("keys.txt"), keys + "Z"); }
};

}  // namespace disk_test
