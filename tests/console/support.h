// A machine for the console tests: fixed drives over temporary host
// directories, a headless console with a key script, the console library reset.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/messages.h"

namespace console_test {

class test_machine {
 public:
  test_machine();
  ~test_machine();
  // The host directory of a fixed drive (made on first use; C: always exists).
  std::filesystem::path drive(char letter);
  // Writes a host file under drive `letter` (path relative to its root, '/' separated).
  void write(char letter, const std::string& path, const std::string& bytes);
  // Boots with the drives made so far and the key script `keys`; resets the console.
  void boot(const std::string& keys = "");
  // Replaces the backend of drive `letter` after boot.
  void failing_drive(char letter, uint16_t error);

 private:
  std::filesystem::path root_;
  std::vector<char> letters_;
};

// Runs fn and reports whether the key script ran out inside it (the run ends
// through pc::program_exit); the screen is left as it was at that wait.
bool runs_out_of_keys(const std::function<void()>& fn);

// Characters of a row from col, n cells, as bytes (code page 437).
std::string cells(int col, int row, int n);

// A language file: version line, 36 DOS error lines "DOS error N|0", msg_count slot
// lines "Slot N|0" (slot 278: the month names), with lines replaced by number
// (1-based file line) and `lines` lines in all (language_lines by default).
std::string language_file(const std::map<int, std::string>& replace = {}, int lines = language_lines);
constexpr int slot_line(int slot) { return slot + 38; }

}  // namespace console_test
