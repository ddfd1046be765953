// The script reader over any file content, every box answered with C. What
// it leaves must be a consistent run: bounded lists of terminated texts that
// the reader recorded for release, a sorted include list, a target that is no
// drive root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/run_context.h"
#include "backup/script.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "disk/discovery.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

std::filesystem::path root;

void start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  char tmpl[] = "/tmp/qx-script-fuzz-XXXXXX";
  root = mkdtemp(tmpl);
  std::filesystem::create_directories(root / "c" / "WORK");
  std::filesystem::create_directories(root / "d");
  std::ofstream(root / "keys") << std::string(3000, 'C');
  pc::machine_config cfg;
  cfg.source = "script fuzz";
  cfg.current = "C:\\WORK";
  for (char l : {'C', 'D'}) {
    pc::drive_config d;
    d.letter = l;
    d.root = (root / std::string(1, static_cast<char>(l + 32))).string();
    cfg.drives.push_back(d);
  }
  pc::drive_config a;
  a.letter = 'A';
  a.kind = pc::drive_kind::floppy_1440;
  cfg.drives.push_back(a);
  cfg.console.headless = true;
  cfg.console.keys = (root / "keys").string();
  pc::boot(cfg);
  reset_console();
  vcritin();
  reset_discovery();
  drives = static_cast<uint16_t>(lastfloppy() + 1);
  get_sizes();
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // at most some 1400 lines, each answered by one of the keys
  start_machine();
  pc::console_config cc;
  cc.headless = true;
  cc.keys = (root / "keys").string();
  pc::start_console(cc);
  reset_backup_context();
  space.drive = 1;
  drive_data = {};
  get_drive_data(&drive_data);
  std::strcpy(hard_drive_path, "A:\\");
  {
    std::ofstream out(root / "c" / "RUN.SCR", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  int16_t r = load_script("C:\\RUN.SCR");
  check(r == 0 || r == -51 || r == -98);
  check(num_includes >= 0 && num_includes <= max_specs && num_excludes >= 0 && num_excludes <= max_specs);
  check(path_count == num_includes + num_excludes);
  for (int k = 0; k < num_includes; k++) {
    check(include[k] && std::strlen(include[k]) < 160);
    if (k > 0 && r == 0) check(static_cast<unsigned char>(include[k - 1][0]) <= static_cast<unsigned char>(include[k][0]));
  }
  for (int k = 0; k < num_excludes; k++) check(exclude[k] && std::strlen(exclude[k]) < 160);
  check(strnlen(hard_drive_path, sizeof hard_drive_path) < sizeof hard_drive_path);
  if (hard_drive) {
    size_t n = std::strlen(hard_drive_path);
    check(n > 3 && hard_drive_path[n - 1] == '\\');
  }
  check(disk_size >= 0 && disk_size <= 3);
  check(strnlen(datestr, sizeof datestr) < sizeof datestr);
  free_script_texts();
  // Targets the input made are not kept from one input to the next.
  std::error_code ec;
  for (const char* drive : {"c", "d"})
    for (const auto& e : std::filesystem::directory_iterator(root / drive, ec))
      if (e.path().filename() != "WORK" && e.path().filename() != "RUN.SCR") std::filesystem::remove_all(e.path(), ec);
  return 0;
}
