// qxtool header FILE: prints every field of a set header file (a host file) and
// says whether the backup program's readHeader accepts it, with the same check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "backupset/header.h"
#include "command.h"
#include "pc/printable.h"

namespace {

// A text field as it would be used: up to its NUL, in quotes; bytes that are
// not printable shown as \xNN.
std::string shown(const char* s) { return "\"" + pc::printable(s) + "\""; }

// Names the low four bits in bit order, joined by commas: 0x09 gives "continues on the next disk,
// last disk".
std::string status_text(uint8_t status) {
  static const char* const bits[] = {"continues on the next disk", "ends a file from the previous disk",
                                     "middle piece of a file", "last disk"};
  std::string out;
  for (int b = 0; b < 4; ++b)
    if (status & (1 << b)) {
      if (!out.empty()) out += ", ";
      out += bits[b];
    }
  // The upper four bits have no names and share one phrase: 0x10 alone gives "unknown bits", 0x18
  // gives "last disk, unknown bits".
  if (status & 0xF0) out += out.empty() ? "unknown bits" : ", unknown bits";
  return out.empty() ? "no bit" : out;
}

int run(int argc, char** argv) {
  if (argc != 2) return -1;
  // Only the record itself is read, however long the file is.
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "qxtool header: cannot open %s\n", pc::printable(argv[1]).c_str());
    return 2;
  }
  struct stat st {};
  std::vector<uint8_t> bytes(hdr_size);
  size_t got = 0;
  bool failed = ::fstat(fd, &st) != 0;
  while (!failed && got < hdr_size) {
    ssize_t r = ::read(fd, bytes.data() + got, hdr_size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failed = true;
    if (r <= 0) break;
    got += size_t(r);
  }
  ::close(fd);
  if (failed) {  // a directory opens but fails on the first read
    std::fprintf(stderr, "qxtool header: cannot read %s\n", pc::printable(argv[1]).c_str());
    return 2;
  }
  bytes.resize(got);
  // The file's length as the host has it; what a device or pipe gives is what was read.
  uint64_t size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : got;
  std::printf("file              %s (%llu bytes)\n", pc::printable_utf8(argv[1]).c_str(),
              static_cast<unsigned long long>(size));
  if (bytes.size() < hdr_size) {
    std::printf("readHeader        not accepted: the file holds %zu bytes, fewer than the %zu of a record "
                "(the read fails)\n",
                bytes.size(), hdr_size);
    return 1;
  }
  struct hdr h;
  hdr_load(bytes.data(), h);
  std::printf("diskNum           %u\n", h.diskNum);
  std::printf("numDisks          %u\n", h.numDisks);
  std::printf("filesTotal        %u\n", h.filesTotal);
  std::printf("bytesTotal        %u\n", static_cast<unsigned>(h.bytesTotal));
  std::printf("status            %u (%s)\n", h.status, status_text(h.status).c_str());
  std::printf("path              %s\n", shown(h.path).c_str());
  std::printf("est               %s\n", shown(h.est).c_str());
  std::printf("split_start_path  %s%s\n", shown(h.split_start_path).c_str(),
              (h.status & hs_split_start) ? "" : " (not in use: bit 0 clear)");
  std::printf("split_end_path    %s%s\n", shown(h.split_end_path).c_str(),
              (h.status & hs_split_end) ? "" : " (not in use: bit 1 clear)");
  std::printf("source_drives     %s\n", shown(h.source_drives).c_str());
  if (size > hdr_size)
    std::printf("extra bytes       %llu after the record (not read)\n",
                static_cast<unsigned long long>(size - hdr_size));
  hdr_fault fault = hdr_check(h);
  if (fault == hf_none) {
    std::printf("readHeader        accepted\n");
    return 0;
  }
  std::printf("readHeader        not accepted: %s\n", hdr_fault_text(fault));
  hdr_fault dir_fault = hdr_check(h, hk_hard_disk);
  if (dir_fault == hf_none)
    std::printf("hard-disk set     a restore from a set directory (no count checks) accepts it\n");
  else
    std::printf("hard-disk set     a restore from a set directory does not accept it either: %s\n",
                hdr_fault_text(dir_fault));
  // A set directory's own header (disk 1 of no count) is valid where it is
  // read: by a restore from that directory.
  return dir_fault == hf_none && h.numDisks == 0 && h.diskNum == 1 ? 0 : 1;
}

// Declared first because the command object below takes its address, while its body needs that
// object for the usage message.
int run_checked(int argc, char** argv);
const tool_command command("header", "FILE", "print and check a set header file (BACKUPKZ.{@})", run_checked);

int run_checked(int argc, char** argv) {
  int r = run(argc, argv);
  return r < 0 ? tool_usage(command) : r;
}

}  // namespace
