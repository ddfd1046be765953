// Backup sets made for the restore tests, and flopload run as a whole process
// on a machine described for the test. A set is written the way the set
// layout has it: the header record by hdr_store, compressed files by the
// compressor core behind their 24-byte header, into a host directory (a
// hard-disk set) or onto FAT images made by mkfs.fat and filled by mtools
// (a floppy set). The run reads its keys from a script; the test reads the
// exit status, the screens at every key wait, the log and the files left.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backupset/header.h"
#include "compress/compr_head.h"
#include "compress/crc32.h"
#include "compress/lzw.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

inline bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Data that compresses well, different for every seed.
inline bytes sample_data(size_t n, unsigned seed = 1) {
  bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("ABCDEFGH \r\n"[(x >> 16) % 11]);
  }
  return b;
}

// The code stream of `data` as the compressor core writes it.
inline bytes code_stream(const bytes& data) {
  struct io_state {
    const bytes* in;
    size_t at = 0;
    bytes out;
  } st{&data, 0, {}};
  compress_io io{};
  io.read = [](void* c, uint8_t* buf, unsigned size, unsigned* count) {
    auto* s = static_cast<io_state*>(c);
    size_t n = std::min<size_t>(size, s->in->size() - s->at);
    std::memcpy(buf, s->in->data() + s->at, n);
    s->at += n;
    *count = static_cast<unsigned>(n);
    return 0;
  };
  io.write = [](void* c, const uint8_t* buf, unsigned count) {
    static_cast<io_state*>(c)->out.insert(static_cast<io_state*>(c)->out.end(), buf, buf + count);
    return 0;
  };
  io.ctx = &st;
  io.gain_check = false;
  auto e = std::make_unique<lzw_encoder>();
  EXPECT_EQ(compress_stream(*e, io), 0);
  return st.out;
}

// The 24-byte header naming `name`, carrying `crc`.
inline bytes compr_header(const char* name, uint32_t crc) {
  compr_head h = compr_head_make(name);
  h.crc_low = static_cast<uint16_t>(crc);
  h.crc_high = static_cast<uint16_t>(crc >> 16);
  bytes raw(compr_head_size);
  compr_head_store(h, raw.data());
  return raw;
}

inline uint32_t crc_of(const bytes& data) { return crc32_file(data.data(), data.size()); }

// A whole compressed file: header with the file's CRC, then its codes.
inline bytes compressed_file(const char* name, const bytes& data) {
  bytes out = compr_header(name, crc_of(data));
  bytes codes = code_stream(data);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

// The pieces of a compressed file split after `cut` bytes of its codes: each
// piece begins with a header; the first carries the start value of the CRC,
// the last the file's CRC.
inline std::vector<bytes> compressed_pieces(const char* name, const bytes& data, const std::vector<size_t>& cuts) {
  bytes codes = code_stream(data);
  std::vector<bytes> pieces;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t to = i < cuts.size() ? cuts[i] : codes.size();
    bytes p = compr_header(name, i < cuts.size() ? 0xFFFFFFFFu : crc_of(data));
    p.insert(p.end(), codes.begin() + static_cast<long>(from), codes.begin() + static_cast<long>(to));
    pieces.push_back(p);
    from = to;
  }
  return pieces;
}

// A header of a hard-disk set (disk 1 of 0, last disk) or of floppy disk k.
inline struct hdr set_header(const char* est, const char* drives, uint8_t disk = 1, uint8_t disks = 0,
                             uint8_t status = hs_last_disk, uint16_t files = 1, uint32_t total = 1) {
  struct hdr h {};
  h.diskNum = disk;
  h.numDisks = disks;
  h.filesTotal = files;
  h.bytesTotal = total;
  h.status = status;
  std::snprintf(h.est, sizeof h.est, "%s", est);
  std::memcpy(h.source_drives, drives, std::strlen(drives) > 26 ? 26 : std::strlen(drives));
  return h;
}

inline bytes header_bytes(const struct hdr& h) {
  bytes raw(hdr_size);
  hdr_store(h, raw.data());
  return raw;
}

inline void write_host(const fs::path& p, const bytes& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                          static_cast<std::streamsize>(data.size()));
}

inline bytes read_host(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const fs::path& p) {
  bytes b = read_host(p);
  return std::string(b.begin(), b.end());
}

// DOS attributes of a host file as the fixed disk keeps them (a file without
// them reads as archive).
inline int host_attrib(const fs::path& p) {
  char v[16] = {};
  if (getxattr(p.c_str(), "user.DOSATTRIB", v, sizeof v - 1) <= 0) return 0x20;
  return static_cast<int>(std::strtol(v, nullptr, 16));
}
inline bool set_host_attrib(const fs::path& p, int a) {
  char v[16];
  std::snprintf(v, sizeof v, "0x%x", a);
  return setxattr(p.c_str(), "user.DOSATTRIB", v, std::strlen(v), 0) == 0;
}

// dosfstools live in sbin, which an ordinary user's PATH may lack.
constexpr const char* sbin_path = "PATH=\"$PATH:/usr/sbin:/sbin\" ";

inline int shell(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A floppy disk image of the set: mkfs.fat, then files by mtools.
struct floppy_image {
  fs::path image;
  explicit floppy_image(fs::path p, int kilobytes = 1440) : image(std::move(p)) {
    fs::create_directories(image.parent_path());
    fs::remove(image);
    EXPECT_EQ(shell(std::string(sbin_path) + "mkfs.fat -C --invariant -n QXTEST '" + image.string() + "' " + std::to_string(kilobytes) +
                    " >/dev/null 2>&1"),
              0);
  }
  // path: DOS path from the root without the drive ("C\\DOC\\A.TXT").
  void put(const std::string& path, const bytes& data, const std::string& attrib = "") {
    fs::path tmp = image.string() + ".put";
    write_host(tmp, data);
    std::string unix_path = path;
    for (char& c : unix_path)
      if (c == '\\') c = '/';
    std::string dir;
    for (size_t i = unix_path.find('/'); i != std::string::npos; i = unix_path.find('/', i + 1)) {
      dir = unix_path.substr(0, i);
      shell("MTOOLS_SKIP_CHECK=1 mmd -D s -i '" + image.string() + "' '::/" + dir + "' >/dev/null 2>&1");
    }
    EXPECT_EQ(shell("MTOOLS_SKIP_CHECK=1 mcopy -o -i '" + image.string() + "' '" + tmp.string() + "' '::/" +
                    unix_path + "'"),
              0)
        << path;
    if (!attrib.empty()) {
      EXPECT_EQ(shell("MTOOLS_SKIP_CHECK=1 mattrib -i '" + image.string() + "' " + attrib + " '::/" + unix_path + "'"),
                0);
    }
    fs::remove(tmp);
  }
  void header(const struct hdr& h) { put("BACKUPKZ.{@}", header_bytes(h)); }
};

struct run_result {
  int status = -1;
  std::string screens;  // every screen at every key wait
  std::string log;      // flopload.MSG
  std::string err;
};

class restore_run : public testing::Test {
 public:
  fs::path host;  // the test's host directory: the machine file, keys, screens
  fs::path c;     // drive C: (the current drive, the language and help files)
  fs::path d;     // drive D:
  fs::path floppies;  // the magazine of drive A:
  std::string current = "C:\\";
  std::string extra_drives;  // more TOML for the machine
  std::string floppy_kind;   // drive A: (360K, 720K, 1.2M, 1.44M)

  void SetUp() override {
    char tmpl[] = "/tmp/qx-restore-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host = tmpl;
    current = "C:\\";
    extra_drives.clear();
    floppy_kind = "1.44M";
    c = host / "c";
    d = host / "d";
    floppies = host / "floppies";
    fs::create_directories(c);
    fs::create_directories(d);
    fs::create_directories(floppies);
    fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.LNG", c / "flopsave.LNG");
    fs::copy_file(fs::path(QX_DATA_DIR) / "flopload.hlp", c / "flopload.hlp");
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) {
      fs::remove_all(host, ec);
    } else {
      std::fprintf(stderr, "kept %s\n", host.c_str());
    }
  }

  // A floppy image of the magazine, in name order.
  floppy_image disk(int n, int kilobytes = 1440) {
    char name[32];
    std::snprintf(name, sizeof name, "disk%02d.img", n);
    return floppy_image(floppies / name, kilobytes);
  }

  // Runs flopload with `args` (DOS command line words) and the key script.
  run_result run(const std::string& args, const std::string& keys) {
    std::ofstream(host / "qxpc.toml") << "dos = \"5.0\"\n"
                                      << "clock = \"1992-12-20T03:12:45\"\n"
                                      << "current = '" << current << "'\n"
                                      << "[drive.A]\nkind = \"" << floppy_kind << "\"\ndisks = \"floppies\"\n"
                                      << "[drive.C]\nkind = \"fixed\"\nroot = \"c\"\n"
                                      << "[drive.D]\nkind = \"fixed\"\nroot = \"d\"\n"
                                      << extra_drives << "[console]\nmode = \"headless\"\n"
                                      << "keys = \"run.keys\"\ntranscript = \"run.screens\"\n";
    std::ofstream(host / "run.keys") << keys;
    std::string cmd = "cd '" + host.string() + "' && QXPC='" + (host / "qxpc.toml").string() + "' '" +
                      FLOPLOAD_PATH + "' " + args + " >'" + (host / "run.out").string() + "' 2>'" +
                      (host / "run.err").string() + "'";
    run_result r;
    r.status = shell(cmd);
    r.screens = read_text(host / "run.screens");
    r.log = read_text(c / "FLOPLOAD.MSG");
    r.err = read_text(host / "run.err");
    return r;
  }

  // The keys of a run with prompting (no /NON) up to the restore: from the
  // options menu to the set directory C:\SAVE\ (F3 drive C:, F5 and its
  // name, C), then the target C:\ of drive C: taken as offered.
  static constexpr const char* asked_save = "<F3><F5>SAVE<Enter>C<Enter>";
  // The same for a floppy set: the options menu, disk 1, the target of C:.
  static constexpr const char* asked_floppy = "CC<Enter>";

  // A hard-disk set in C:\SAVE\ (host c/SAVE).
  fs::path save() { return c / "SAVE"; }
  void hd_header(const struct hdr& h) { write_host(save() / "BACKUPKZ.{@}", header_bytes(h)); }
};

// Counts the occurrences of `what` in `text`.
inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}
