// The restore's walk of one set directory over a set made from the input: the
// header record, then entries (kind, name, data) that become the directories
// and stored files below it. Every target directory lies in C:\T\; the run
// must write nothing outside it (drive D: and the rest of C: stay as they
// were), and every name it restores must be a plain DOS name. A box takes
// C from the key script; a box that wants another key ends the input.
//
// Entry: kind byte (bit 0: directory), name length byte, name (a path below
// the set directory, parts split by backslashes), then for a file a 16-bit
// little-endian length and that many data bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "restore/disk_walk.h"
#include "restore/run_context.h"

namespace {

namespace fs = std::filesystem;

fs::path root;  // host directory of the machine
std::string keys_file;

void boot_once() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  char tmpl[] = "/tmp/qx-restore-fuzz-XXXXXX";
  root = mkdtemp(tmpl);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  fs::create_directories(root / "c");
  fs::create_directories(root / "d");
  fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.LNG", root / "c" / "flopsave.LNG");
  keys_file = (root / "c.keys").string();
  std::ofstream(keys_file) << std::string(64, 'C');
  pc::machine_config cfg;
  cfg.source = "restore fuzz";
  cfg.current = "C:\\";
  for (char l : {'C', 'D'}) {
    pc::drive_config d;
    d.letter = l;
    d.root = (root / std::string(1, static_cast<char>(l - 'A' + 'a'))).string();
    cfg.drives.push_back(d);
  }
  cfg.console.headless = true;
  cfg.console.keys = keys_file;
  pc::boot(cfg);
  reset_console();
  restore_program = 1;
  vcritin();
  if (load_msg_strings("flopsave.LNG") != 1) std::abort();
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  uint16_t h = 0, done = 0;
  if (pc::dos::create_file(path.c_str(), 0, h) != 0) return;  // a name DOS does not take
  pc::dos::write_file(h, data, static_cast<uint16_t>(size), done);
  pc::dos::close_file(h);
}

// Every host file below dir, relative to the machine's root.
void expect_only(const fs::path& dir, const fs::path& allowed) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    fs::path rel = e.path().lexically_relative(root);
    std::string r = rel.string();
    if (r == "c/flopsave.LNG" || r == "c/S" || r == "c/T") continue;
    if (r.rfind("c/S/", 0) == 0) continue;
    if (r.rfind(allowed.string(), 0) != 0) std::abort();  // written outside the targets
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot_once();
  std::error_code ec;
  fs::remove_all(root / "c" / "S", ec);
  fs::remove_all(root / "c" / "T", ec);
  fs::create_directories(root / "c" / "S");
  fs::create_directories(root / "c" / "T");

  // The set: header, then the entries.
  uint8_t raw[hdr_size] = {};
  std::memcpy(raw, data, size < hdr_size ? size : hdr_size);
  write_file("C:\\S\\BACKUPKZ.{@}", raw, hdr_size);
  size_t at = size < hdr_size ? size : hdr_size;
  for (int entries = 0; at + 2 <= size && entries < 64; ++entries) {
    uint8_t kind = data[at], n = data[at + 1];
    at += 2;
    if (at + n > size) break;
    std::string name = "C:\\S\\" + std::string(reinterpret_cast<const char*>(data + at), n);
    at += n;
    if (name.find('\0') != std::string::npos) continue;
    if (kind & 1) {
      pc::dos::make_dir(name.c_str());
      continue;
    }
    if (at + 2 > size) break;
    size_t len = data[at] | data[at + 1] << 8;
    at += 2;
    if (len > size - at) len = size - at;
    write_file(name, data + at, len);
    at += len;
  }

  // The run: a set directory, a target in C:\T\ for each letter of the set.
  reset_screen_state();
  reset_msgbox_state();
  reset_restore_context();
  pc::console_config cc;
  cc.headless = true;
  cc.keys = keys_file;
  pc::start_console(cc);
  pc::keyboard::flush();
  attr = attributes{};
  attr.err_fra = attr.err_txt = attr.dc1_fra = attr.dc1_txt = 0x4F;
  pos = positions{1, 25, 10, 20, 3, 10, 30, 8, 6, 34, 0, 0, 0, 0};
  hard_drive = 1;
  std::strcpy(source_path, "C:\\S\\");
  space.drive = 3;
  no_prompt = 1;
  overwrite_mode = 1;
  try {
    if (readHeaderRS(space, hdr, attr) == 0) {
      for (int i = 0; i < 26; ++i) {
        char l = hdr.source_drives[i];
        if (l < 'A' || l > 'Z') continue;
        target_paths[i] = static_cast<char*>(std::malloc(8));
        std::snprintf(target_paths[i], 8, "C:\\T\\%c\\", l);
      }
      for (int walks = 0; walks < 4 && restore_disk() == 1; ++walks) {
      }
    }
  } catch (const pc::program_exit&) {
    // a box wanted a key the script does not hold
  }
  free_targets();
  expect_only(root / "c", "c/T/");
  expect_only(root / "d", "d/never");
  return 0;
}
