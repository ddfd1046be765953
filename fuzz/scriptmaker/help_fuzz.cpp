// The script maker's help topic reader over any file content: every topic the
// form asks for, and one named by the input's first line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "scriptmaker/form.h"

namespace {

std::string machine_root;  // the host directory of the machine, removed at exit

// Runs once per process; later inputs find `started` set and share the same machine and drive.
void start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  char tmpl[] = "/tmp/qx-planedit-fuzz-XXXXXX";
  std::string root = mkdtemp(tmpl);
  machine_root = root;
  // The handler captures nothing, so it finds the directory through machine_root. The machine is
  // shut down before its drive's files are removed.
  std::atexit([] {
    pc::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(machine_root, ec);
  });
  std::string c = root + "/c";
  std::ofstream(root + "/none.keys").flush();
  ::mkdir(c.c_str(), 0700);
  pc::machine_config cfg;
  cfg.source = "planedit fuzz";
  cfg.current = "C:\\";
  pc::drive_config d;
  d.letter = 'C';
  d.root = c;
  cfg.drives.push_back(d);
  cfg.console.headless = true;
  cfg.console.keys = root + "/none.keys";
  pc::boot(cfg);
}

void write_dos_file(const char* path, const uint8_t* data, size_t size) {
  uint16_t handle, done;
  if (pc::dos::create_file(path, 0, handle) != 0) std::abort();
  while (size > 0) {
    // The write count is 16 bits wide, so a long input goes in pieces: 70000 bytes become 32768,
    // 32768 and 4464.
    uint16_t n = size > 0x8000 ? 0x8000 : uint16_t(size);
    if (pc::dos::write_file(handle, data, n, done) != 0 || done != n) std::abort();
    data += n;
    size -= n;
  }
  pc::dos::close_file(handle);
}

// Reads one topic and traps unless the result is 0 or 1 and the text stays within help_lines lines
// of help_width characters.
void check(const char* topic) {
  std::string title;
  std::vector<std::string> lines;
  uint16_t rc = form::read_help_topic("C:\\PLANEDIT.HLP", topic, title, lines);
  if (rc > 1) __builtin_trap();
  if (lines.size() > size_t(form::help_lines)) __builtin_trap();
  for (const std::string& l : lines)
    if (l.size() > size_t(form::help_width)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_machine();
  write_dos_file("C:\\PLANEDIT.HLP", data, size);
  for (const char* t : {"FILENAME", "NONSTOP", "DISKSIZE", "VERIFY", "DATEFILT", "COMPRESS", "ERASEOPT", "FORMOPT",
                        "TARGETDR", "INCLUDE", "EXCLUDE", "PAUSEHLP", ""})
    check(t);
  // The topic ends at the first CR or LF within the first 40 bytes; with neither, find_first_of
  // gives npos and substr keeps them all. A zero byte ends it sooner, as check takes a C string.
  std::string first(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
  check(first.substr(0, first.find_first_of("\r\n")).c_str());
  return 0;
}
