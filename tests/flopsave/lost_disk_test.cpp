// A floppy backup during which another program deletes, replaces or cuts
// short the image of a disk already written: the run does not end as a good one, it says that
// the disk's data is lost in a box and the log, and exits 195.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "backup/flopsave.h"
#include "backup/run_context.h"
#include "pc/console/backend.h"
#include "pc/floppy.h"
#include "pc/machine.h"

namespace fs = std::filesystem;

namespace {

// What another program does to the set's first disk once it is written,
// before the next goes in: 1 deletes it, 2 puts a copy in its place, 3 cuts
// it to 64 KiB. The key script's first <next A:> puts that disk in, the
// second takes it out.
int change = 0;
int nexts = 0;

bool next_after_change(uint8_t drive, std::string& error) {
  std::string img = pc::floppy::current_image(drive);
  if (++nexts != 2) return pc::floppy::insert_next(drive, error);
  if (change == 1) ::unlink(img.c_str());
  if (change == 2) fs::copy_file(img, img + ".new"), fs::rename(img + ".new", img);
  if (change == 3 && ::truncate(img.c_str(), 64 * 1024) != 0) error = "cannot cut " + img;
  return pc::floppy::insert_next(drive, error);
}
const pc::console::drive_ops changing_ops = {next_after_change, pc::floppy::insert, pc::floppy::eject,
                                             pc::floppy::set_write_protect};

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A machine for a floppy backup of C:\SRC (2 MB stored as it is: two disks)
// onto the magazine of A:, headless with `keys`; its host folder.
fs::path boot_backup(const std::string& keys) {
  char tmpl[] = "/tmp/qx-lost-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  fs::path host = tmpl;
  fs::create_directories(host / "c" / "SRC");
  fs::create_directories(host / "floppies");
  fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.LNG", host / "c" / "flopsave.LNG");
  {
    std::ofstream big(host / "c" / "SRC" / "RAND.BIN", std::ios::binary);  // two disks' worth, stored
    uint32_t x = 12345;
    for (int i = 0; i < 2000000; ++i) big.put(char((x = x * 1103515245u + 12345u) >> 24));
  }
  std::ofstream(host / "c" / "RUN.SCR", std::ios::binary)
      << "/BA:\r\n/S1.4M\r\n/FALL\r\n/EALL\r\n/COFF\r\n/NON\r\n/IC:\\SRC\\*.*\r\n";
  std::ofstream(host / "keys.txt") << keys << "\n";
  pc::machine_config cfg;
  cfg.fixed_clock = true;
  cfg.current = "C:\\";
  pc::drive_config a, cd;
  a.letter = 'A';
  a.kind = pc::drive_kind::floppy_1440;
  a.disks = (host / "floppies").string();
  cd.letter = 'C';
  cd.root = (host / "c").string();
  cfg.drives = {a, cd};
  cfg.console.headless = true;
  cfg.console.keys = (host / "keys.txt").string();
  cfg.console.transcript = (host / "run.screens").string();
  pc::boot(cfg);
  return host;
}

// Runs flopsave over C:\RUN.SCR with drive operations `ops`; its status, and what it said on stderr.
int run_backup(const pc::console::drive_ops& ops, std::string& said) {
  pc::console::set_drive_ops(&ops);
  char prog[] = "FLOPSAVE", path[] = "C:\\RUN.SCR", flags[] = "S";
  char* argv[] = {prog, path, flags, nullptr};
  testing::internal::CaptureStderr();
  int status = flopsave_main(3, argv);
  said = testing::internal::GetCapturedStderr();
  pc::console::set_drive_ops(nullptr);
  pc::shutdown();
  return status;
}

TEST(LostDisk, ADiskDeletedReplacedOrCutDuringTheRunEndsItAsLost) {
  for (int c : {0, 1, 2, 3}) {
    SCOPED_TRACE(c);
    fs::path host = boot_backup("C<next A:>C<next A:>C<Enter>");
    ASSERT_FALSE(host.empty());
    change = c;
    nexts = 0;
    std::string said;
    int status = run_backup(changing_ops, said);
    std::string log = text_of(host / "c" / "FLOPSAVE.MSG"), screens = text_of(host / "run.screens");
    const char* lost = "A disk of the set was deleted, cut or replaced; its data is lost.";
    if (c == 0) {
      EXPECT_EQ(status, 0) << said;
      EXPECT_EQ(log.find(lost), std::string::npos) << log;
    } else {
      EXPECT_EQ(status, 195) << said;
      EXPECT_NE(log.find(lost), std::string::npos) << log;
      EXPECT_EQ(log.find("without errors"), std::string::npos) << log;
      EXPECT_NE(screens.find(lost), std::string::npos);
      EXPECT_NE(said.find(c == 3 ? "disk002.img was cut short by another program"
                                 : "disk002.img was deleted or replaced by another program"),
                std::string::npos)
          << said;
    }
    std::error_code ec;
    fs::remove_all(host, ec);
  }
}

}  // namespace
