// Floppy machines for the tests: images made by the real tools at test time,
// a machine with C: and a floppy drive A:, and the int 24h handler that
// records what DOS reported.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/dos.h"
#include "pc/disks/fat12.h"
#include "pc/floppy.h"
#include "pc/machine.h"
#include "pc_fixture.h"

namespace pc_test {

// Runs a shell command; its exit status.
inline int sh(const std::string& cmd) {
  std::string full = "MTOOLS_SKIP_CHECK=1 " + cmd;
  int r = std::system(full.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Output of a shell command.
inline std::string sh_out(const std::string& cmd) {
  std::string full = "MTOOLS_SKIP_CHECK=1 " + cmd;
  std::FILE* p = popen(full.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The host refuses to write more than `bytes` into any file while it lives
// (the file-size limit, as a full host disk would refuse): writes past it
// fail with EFBIG instead of raising SIGXFSZ.
struct file_size_limit {
  rlimit old{};
  explicit file_size_limit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit l = old;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
  }
};

struct floppy_size {
  const char* name;   // "1.44M"
  unsigned kb;
  pc::drive_kind drive;
  int format_index;
};
inline const floppy_size floppy_sizes[4] = {
    {"360K", 360, pc::drive_kind::floppy_360, 0},
    {"720K", 720, pc::drive_kind::floppy_720, 1},
    {"1.2M", 1200, pc::drive_kind::floppy_1200, 2},
    {"1.44M", 1440, pc::drive_kind::floppy_1440, 3},
};

struct critical_record {
  int calls = 0;
  uint16_t ax = 0, di = 0;
  uint8_t answer = pc::dos::crit_fail;
};
inline critical_record& critical() {
  static critical_record r;
  return r;
}
inline uint8_t record_critical(uint16_t ax, uint16_t di) {
  critical().calls++;
  critical().ax = ax;
  critical().di = di;
  return critical().answer;
}

class floppy_test : public machine_test {
 protected:
  std::string dir(const std::string& name) { return root + "/" + name; }
  pc::machine_config config(pc::drive_kind kind, const std::string& image, const std::string& dos = "5.0") {
    pc::machine_config cfg;
    cfg.source = "test";
    cfg.dos = dos;
    pc::drive_config a;
    a.letter = 'A';
    a.kind = kind;
    a.image = image;
    pc::drive_config c = fixed('C', root + "/c");
    sh("mkdir -p '" + root + "/c'");
    cfg.drives = {a, c};
    cfg.current = "C:\\";
    return cfg;
  }
  void boot_floppy(pc::drive_kind kind, const std::string& image, const std::string& dos = "5.0") {
    pc::boot(config(kind, image, dos), false);
  }
  void install_handler() {
    critical() = critical_record{};
    pc::dos::set_vector(0x24, pc::dos::handler_address(record_critical));
  }
  // An image formatted by mkfs.fat with a fixed serial.
  std::string mkfs_image(const floppy_size& s, const std::string& name = "a.img") {
    std::string img = dir(name);
    EXPECT_EQ(sh("mkfs.fat --invariant -i 1234ABCD -C '" + img + "' " + std::to_string(s.kb) + " >/dev/null"), 0);
    return img;
  }
};

}  // namespace pc_test
