// A machine built in the test over temporary host directories.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/dos.h"
#include "pc/machine.h"

namespace pc_test {

// Lets a test work on files from both sides of the machine: straight in a host directory, or
// through DOS calls. The fixture makes a new host directory for each test, and boot() turns it
// into drive C:. SetUp does not boot, so a test calls boot() itself before using the DOS helpers.
// The directory helper returns an empty string on failure, which SetUp rejects.
inline std::string make_temp_dir() {
  char tmpl[] = "/tmp/qxpc-test-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// The assertion returns only from this helper; the calling test records the failure and runs on.
inline void write_host(const std::string& path, const std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

inline std::string read_host(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
inline bool host_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Reads a whole DOS file; "<error N>" when it cannot be opened.
inline std::string read_dos(const char* path) {
  uint16_t h;
  if (uint16_t e = pc::dos::open_file(path, pc::dos::open_read, h)) return "<error " + std::to_string(e) + ">";
  std::string out;
  char buf[512];
  uint16_t done;
  while (pc::dos::read_file(h, buf, sizeof buf, done) == 0 && done) out.append(buf, done);
  pc::dos::close_file(h);
  return out;
}

// Returns the DOS error of the create or the write, 0 for success. The count passed on is 16 bits
// wide, so data must stay below 65536 bytes.
inline uint16_t write_dos(const char* path, const std::string& data, uint16_t* written = nullptr) {
  uint16_t h, done = 0;
  if (uint16_t e = pc::dos::create_file(path, 0, h)) return e;
  uint16_t e = pc::dos::write_file(h, data.data(), uint16_t(data.size()), done);
  if (written) *written = done;
  pc::dos::close_file(h);
  return e;
}

class machine_test : public ::testing::Test {
 protected:
  std::string root;  // host directory of drive C:
  void SetUp() override {
    root = make_temp_dir();
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override {
    // The machine stops before its drive directories go. The chmod lets rm empty directories that
    // a test made read-only.
    pc::shutdown();
    std::string cmd = "chmod -R u+w '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", root.c_str());
  }
  pc::drive_config fixed(char letter, const std::string& dir, uint64_t capacity = 0) {
    pc::drive_config d;
    d.letter = letter;
    d.kind = pc::drive_kind::fixed;
    d.root = dir;
    d.capacity = capacity;
    return d;
  }
  // Boots a DOS 5 machine with C: over `root` and the extra drives given.
  void boot(std::vector<pc::drive_config> extra = {}, const std::string& dos = "5.0", uint64_t capacity = 0) {
    pc::machine_config cfg;
    cfg.source = "test";
    cfg.dos = dos;
    cfg.drives = {fixed('C', root, capacity)};
    for (auto& d : extra) cfg.drives.push_back(d);
    cfg.current = "C:\\";
    pc::boot(cfg, false);
  }
};

}  // namespace pc_test
