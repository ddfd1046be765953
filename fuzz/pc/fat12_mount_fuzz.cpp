// Mounts an arbitrary floppy image and walks it through DOS: every directory
// listed, every file read, free space and the DPB asked for, then a few writes.
// The input is the start of the image; the rest is zeros. The image's size
// follows the BPB's sector count (360K, 720K, 1.2M, else 1.44M). The machine
// is started once per drive kind and kept; each input is a disk held in memory,
// inserted as a disk change. Nothing may crash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/floppy.h"
#include "pc/machine.h"

namespace {

std::string work;
pc::drive_kind booted = pc::drive_kind::fixed;

void remove_work() {
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
}

void walk(const std::string& dir, int depth) {
  if (depth > 6) return;
  pc::dos::find_data fd;
  std::vector<std::pair<std::string, uint8_t>> entries;
  std::string spec = dir + "*.*";
  for (uint16_t e = pc::dos::find_first(spec.c_str(), 0x37, fd); e == 0 && entries.size() < 200;
       e = pc::dos::find_next(fd))
    entries.emplace_back(fd.name, fd.attrib);
  for (auto& [name, attr] : entries) {
    if (name == "." || name == "..") continue;
    std::string path = dir + name;
    if (attr & pc::dos::attr_directory) {
      walk(path + "\\", depth + 1);
      continue;
    }
    uint16_t h, done;
    if (pc::dos::open_file(path.c_str(), pc::dos::open_read, h)) continue;
    char buf[4096];
    for (int i = 0; i < 64 && pc::dos::read_file(h, buf, sizeof buf, done) == 0 && done; ++i) {
    }
    pc::dos::close_file(h);
  }
}

// A machine with an empty floppy drive of `kind` and a fixed disk C:.
void start(pc::drive_kind kind) {
  if (work.empty()) {
    char tmpl[] = "/tmp/qx-fat12-fuzz-XXXXXX";
    work = mkdtemp(tmpl);
    ::mkdir((work + "/c").c_str(), 0700);
    std::atexit(remove_work);
  }
  if (booted == kind) return;
  if (booted != pc::drive_kind::fixed) pc::shutdown();
  pc::machine_config cfg;
  cfg.source = "fat12 fuzz";
  cfg.dos = "5.0";
  cfg.current = "C:\\";
  pc::drive_config c;
  c.letter = 'C';
  c.root = work + "/c";
  pc::drive_config a;
  a.letter = 'A';
  a.kind = kind;
  cfg.drives = {a, c};
  pc::boot(cfg, false);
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
  size_t image_size = size_t(pick.sectors) * 512;
  std::vector<uint8_t> image(image_size, 0);
  std::copy(data, data + std::min(size, image_size), image.begin());
  start(pick.kind);
  std::string error;
  if (!pc::floppy::insert_bytes(0, std::move(image), error)) std::abort();

  walk("A:\\", 0);
  pc::dos::get_free_space(1);
  pc::far_ptr dpb;
  pc::dos::get_dpb(1, dpb);
  uint16_t h, done;
  if (pc::dos::create_file("A:\\NEW.TXT", 0, h) == 0) {
    std::string text(3000, 'x');
    pc::dos::write_file(h, text.data(), uint16_t(text.size()), done);
    pc::dos::close_file(h);
  }
  pc::dos::make_dir("A:\\NEWDIR");
  pc::dos::delete_file("A:\\NEW.TXT");
  walk("A:\\", 0);
  return 0;
}
