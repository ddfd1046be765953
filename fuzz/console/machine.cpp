/*
 * Boots one emulated PC per process and puts files on its drive C:. start_machine must come before
 * write_dos_file, which writes through the DOS it boots.
 */
#include "machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace console_fuzz {

namespace {
std::string root;
void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
}  // namespace

void start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  char tmpl[] = "/tmp/qx-console-fuzz-XXXXXX";
  root = mkdtemp(tmpl);
  // Registered after root was constructed, so the handler runs before root is destroyed.
  std::atexit(remove_root);
  std::string c = root + "/c";
  std::ofstream(root + "/none.keys").flush();
  ::mkdir(c.c_str(), 0700);
  pc::machine_config cfg;
  cfg.source = "console fuzz";
  cfg.current = "C:\\";
  pc::drive_config d;
  d.letter = 'C';
  d.root = c;
  cfg.drives.push_back(d);
  cfg.console.headless = true;
  cfg.console.keys = root + "/none.keys";
  pc::boot(cfg);
  reset_console();
}

void write_dos_file(const char* path, const uint8_t* data, size_t size) {
  uint16_t handle, done;
  if (pc::dos::create_file(path, 0, handle) != 0) std::abort();
  while (size > 0) {
    // The DOS byte count is 16 bits wide, so data goes in pieces: 70000 bytes become 32768, 32768
    // and 4464. Empty input leaves an empty file.
    uint16_t n = size > 0x8000 ? 0x8000 : uint16_t(size);
    if (pc::dos::write_file(handle, data, n, done) != 0 || done != n) std::abort();
    data += n;
    size -= n;
  }
  pc::dos::close_file(handle);
}

}  // namespace console_fuzz
