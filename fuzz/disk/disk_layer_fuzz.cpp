// The floppy layer on an arbitrary disk: the disk test, then (for a disk it
// takes as formatted) the label written into its root and the disk erased,
// DOS's buffers emptied after each. The input is the start of the image; the
// rest is zeros, the size following the BPB's sector count as the emulated PC
// lays out an image (360K, 720K, 1.2M, else 1.44M). Every box is answered
// with Abort from a headless key script. Nothing may crash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/msgbox.h"
#include "disk/discovery.h"
#include "disk/disktest.h"
#include "disk/label.h"
#include "disk/target.h"
#include "pc/floppy.h"
#include "pc/machine.h"

namespace {

std::string work;
pc::drive_kind booted = pc::drive_kind::fixed;

void remove_work() {
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
}

// A key script of Abort answers, started afresh for every input.
void start_keys() {
  pc::console_config cc;
  cc.headless = true;
  cc.keys = work + "/keys.txt";
  pc::start_console(cc);
}

// A machine with an empty floppy drive of `kind` and a fixed disk C:.
void start(pc::drive_kind kind) {
  if (work.empty()) {
    char tmpl[] = "/tmp/qx-disk-fuzz-XXXXXX";
    work = mkdtemp(tmpl);
    ::mkdir((work + "/c").c_str(), 0700);
    std::ofstream(work + "/keys.txt") << std::string(64, 'A');
    std::atexit(remove_work);
  }
  if (booted == kind) return;
  if (booted != pc::drive_kind::fixed) pc::shutdown();
  pc::machine_config cfg;
  cfg.source = "disk layer fuzz";
  cfg.dos = "5.0";
  cfg.current = "C:\\";
  cfg.fixed_clock = true;
  pc::drive_config c;
  c.letter = 'C';
  c.root = work + "/c";
  pc::drive_config a;
  a.letter = 'A';
  a.kind = kind;
  cfg.drives = {a, c};
  pc::boot(cfg, false);
  reset_console();
  reset_disk_target();
  reset_discovery();
  drives = uint16_t(lastfloppy() + 1);
  get_sizes();
  target_drive = 1;
  vcritin();
  booted = kind;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t total = size > 0x14 ? uint32_t(data[0x13] | data[0x14] << 8) : 0;
  struct {
    uint32_t sectors;
    pc::drive_kind kind;
  } sizes[] = {{720, pc::drive_kind::floppy_360},
               {1440, pc::drive_kind::floppy_720},
               {2400, pc::drive_kind::floppy_1200},
               {2880, pc::drive_kind::floppy_1440}};
  auto pick = sizes[3];
  for (auto& s : sizes)
    if (s.sectors == total) pick = s;
  std::vector<uint8_t> image(size_t(pick.sectors) * 512, 0);
  std::copy(data, data + std::min(size, image.size()), image.begin());
  start(pick.kind);
  start_keys();
  std::string error;
  if (!pc::floppy::insert_bytes(0, std::move(image), error)) std::abort();
  try {
    int16_t status = test_disk();
    if (status > 0) {
      disk_size = int16_t((status >> disk_size_shift) & 3);
      run_date date{};
      run_time time{};
      label_disk(1, date, time);
      erase_disk();
      clear_buffers();
      test_disk();
    }
  } catch (const pc::program_exit&) {
    // The key script ran out: a box kept asking. Nothing to check.
  }
  pc::stop_console();
  return 0;
}
