/*
 * Builds throwaway DOS-like machines for console tests. Drives are folders under one temporary
 * root, and their letters collect in a list that boot turns into the machine's configuration, so
 * files and drives are prepared first and booted after. A fixed clock, headless screen and
 * scripted keys make runs repeatable. The free functions run code until its keys end, read the
 * screen back and generate language files.
 */
#include "support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "console/console.h"
#include "pc/disks/drive.h"
#include "pc/machine.h"
#include "pc/screen.h"

namespace console_test {

namespace fs = std::filesystem;

test_machine::test_machine() {
  // mkdtemp overwrites the X's in place, so the template must be a writable array.
  char tmpl[] = "/tmp/qx-console-XXXXXX";
  root_ = mkdtemp(tmpl);
  drive('C');
}

test_machine::~test_machine() {
  // The machine goes down before the folders its drives are rooted in are deleted.
  pc::shutdown();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path test_machine::drive(char letter) {
  fs::path dir = root_ / std::string(1, letter);
  // Testing for the folder also keeps each letter in the list once, however often a drive is asked
  // for.
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    letters_.push_back(letter);
  }
  return dir;
}

void test_machine::write(char letter, const std::string& path, const std::string& bytes) {
  // The path must be relative: with a leading '/', operator/ would discard the drive folder.
  fs::path file = drive(letter) / path;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

void test_machine::boot(const std::string& keys) {
  pc::shutdown();
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the boot. It sits beside the drive folders, not inside one.
  std::ofstream(root_ / "run.keys", std::ios::binary) << keys;
  pc::machine_config cfg;
  cfg.source = "console test";
  cfg.fixed_clock = true;
  cfg.clock_start = {1992, 12, 20, 0, 3, 12, 45, 0};
  cfg.current = "C:\\";
  for (char l : letters_) {
    pc::drive_config d;
    d.letter = l;
    d.kind = pc::drive_kind::fixed;
    d.root = drive(l).string();
    cfg.drives.push_back(d);
  }
  cfg.console.headless = true;
  cfg.console.keys = (root_ / "run.keys").string();
  pc::boot(cfg);
  reset_console();
}

namespace {

// A drive whose every operation fails with one device error.
class failing_backend : public pc::drive_backend {
 public:
  explicit failing_backend(uint16_t error) : error_(error) {}
  bool removable() const override { return true; }
  uint16_t media_check() override { return error_; }
  uint16_t stat(const std::string&, pc::dir_entry&) override { return error_; }
  uint16_t list(const std::string&, std::vector<pc::dir_entry>&) override { return error_; }
  uint16_t make_dir(const std::string&) override { return error_; }
  uint16_t remove_dir(const std::string&) override { return error_; }
  uint16_t remove_file(const std::string&) override { return error_; }
  uint16_t rename(const std::string&, const std::string&) override { return error_; }
  uint16_t set_attr(const std::string&, uint8_t) override { return error_; }
  uint16_t open(const std::string&, uint8_t, std::unique_ptr<pc::open_file>&) override { return error_; }
  uint16_t create(const std::string&, uint8_t, std::unique_ptr<pc::open_file>&) override { return error_; }
  uint16_t volume(pc::volume_info&) override { return error_; }

 private:
  uint16_t error_;
};

}  // namespace

void test_machine::failing_drive(char letter, uint16_t error) {
  // Drive numbers count from 0, so an uppercase 'C' gives 2.
  pc::register_drive(static_cast<uint8_t>(letter - 'A'), std::make_unique<failing_backend>(error));
}

bool runs_out_of_keys(const std::function<void()>& fn) {
  // Any other exception passes through to the caller.
  try {
    fn();
  } catch (const pc::program_exit&) {
    return true;
  }
  return false;
}

std::string cells(int col, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::screen::char_at(col + i, row));
  return s;
}

std::string language_file(const std::map<int, std::string>& replace, int lines) {
  std::string out;
  for (int n = 1; n <= lines; ++n) {
    std::string line;
    if (auto it = replace.find(n); it != replace.end())
      line = it->second;
    else if (n == 1)
      line = "VERSION 2.0";
    else if (n <= 37)
      line = "DOS error " + std::to_string(n - 1) + "|0";
    else if (n == slot_line(month_slot))
      line = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec|0";
    else
      line = "Slot " + std::to_string(n - 38) + "|0";
    out += line + "\r\n";
  }
  return out;
}

}  // namespace console_test
