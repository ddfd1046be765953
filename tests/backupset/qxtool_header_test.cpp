// qxtool header over host files made with the record writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "backupset/header.h"
#include "sample_header.h"

namespace {

// What one run of the tool left behind. A status of -1 means that popen failed or the shell did
// not end by a normal exit; no test expects it, so it fails every status check.
struct tool_result {
  int status;
  std::string out;
};

// `limit`: a shell prefix that the tool runs under (a command that runs it).
tool_result run_tool(const std::string& file, const std::string& limit = "") {
  // The parentheses put the prefix and the tool under one redirection, so error messages of both
  // land in `out`. The single quotes keep the shell off the braces in the file name; a path with a
  // quote of its own would break the command.
  std::string cmd = "(" + limit + std::string(QXTOOL_PATH) + " header '" + file + "') 2>&1";
  tool_result r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  int st = pclose(p);
  // pclose returns a wait status, not an exit code, so the code has to be extracted before a test
  // can compare it with 0, 1 or 2.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class qxtool_header : public testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qx-header-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Writes the first `size` bytes of the stored record; `size` must not exceed hdr_size, the
  // length of `rec`. Each call replaces the same file, so a path from an earlier call then shows
  // the new header.
  std::string file_of(const struct hdr& h, size_t size = hdr_size) {
    uint8_t rec[hdr_size];
    hdr_store(h, rec);
    std::string path = (dir / "BACKUPKZ.{@}").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(rec), static_cast<std::streamsize>(size));
    return path;
  }
};

// Turns the sample, disk 2 of 3, into a set of a single disk; path, est and the split paths keep
// the sample's values.
struct hdr one_disk_set() {
  struct hdr h = sample();
  h.diskNum = 1;
  h.numDisks = 1;
  h.filesTotal = 3;
  h.bytesTotal = 20000;
  h.status = 8;
  std::strcpy(h.source_drives, "C");
  return h;
}

TEST_F(qxtool_header, prints_every_field_of_a_valid_header) {
  tool_result r = run_tool(file_of(one_disk_set()));
  EXPECT_EQ(r.status, 0) << r.out;
  // The newline closes each value, so "diskNum 1" cannot match a 12. Status 8 is binary 1000: bit
  // 0 is clear, hence the note beside split_start_path.
  for (const char* line : {"diskNum           1\n", "numDisks          1\n", "filesTotal        3\n",
                           "bytesTotal        20000\n", "status            8 (last disk)\n",
                           "path              \"C:\\DOC\\\"\n", "est               \"20 Dec 03:12:45 1992\"\n",
                           "split_start_path  \"A:\\C\\DOC\\BIG.{01\" (not in use: bit 0 clear)\n", "source_drives     \"C\"\n",
                           "readHeader        accepted\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
}

TEST_F(qxtool_header, names_why_a_header_is_refused) {
  const struct {
    uint8_t disk, disks, status;
    const char* est;
    size_t size;
    const char* reason;
    // Rows that leave this out expect 1. The two rows with numDisks 0 look for the same sentence,
    // but only the one with diskNum 1 expects exit status 0.
    int exit_status = 1;
  } cases[] = {
      {3, 2, 0, "x", hdr_size, "not accepted: numDisks is below diskNum"},
      {1, 1, 5, "x", hdr_size, "not accepted: status is not one of 0, 1, 2, 3, 4, 8, 10"},
      {1, 1, 0, "", hdr_size, "not accepted: est is empty"},
      // A set directory's header: valid for the restore that reads it there.
      {1, 0, 8, "x", hdr_size, "a restore from a set directory (no count checks) accepts it", 0},
      {2, 0, 8, "x", hdr_size, "a restore from a set directory (no count checks) accepts it"},
      {1, 1, 8, "x", 396, "fewer than the 397 of a record"},
  };
  for (const auto& c : cases) {
    struct hdr h = one_disk_set();
    h.diskNum = c.disk;
    h.numDisks = c.disks;
    h.status = c.status;
    // An empty est only sets the first byte to zero; the rest of the sample's date stays behind it
    // in `h`.
    std::strcpy(h.est, c.est);
    tool_result r = run_tool(file_of(h, c.size));
    EXPECT_EQ(r.status, c.exit_status) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.reason << " in\n" << r.out;
  }
}

TEST_F(qxtool_header, shows_unprintable_bytes_and_bytes_after_the_record) {
  struct hdr h = one_disk_set();
  // X is no hex digit, so the escape ends at FF and the string is three bytes: 01, FF and X.
  std::strcpy(h.est, "\x01\xFFX");
  std::string path = file_of(h);
  std::ofstream(path, std::ios::binary | std::ios::app) << "tail";
  tool_result r = run_tool(path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("est               \"\\x01\\xFFX\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("extra bytes       4 after the record"), std::string::npos) << r.out;
}

TEST_F(qxtool_header, reads_only_the_record_of_a_long_file) {
  // A 3 GiB file (sparse): the tool's peak resident size stays far below
  // it (measured, not limited, since a sanitizer's shadow memory takes no
  // address-space limit); reading the whole file would hold all of it.
  std::string path = file_of(one_disk_set());
  // The cast comes before the shift because 3 << 30 does not fit a 32-bit int.
  std::filesystem::resize_file(path, uint64_t(3) << 30);
  std::string peak = (dir / "peak.txt").string();
  // The peak goes to a file of its own, apart from the tool's output; time passes on the tool's
  // exit status.
  tool_result r = run_tool(path, "/usr/bin/time -f %M -o '" + peak + "' ");
  EXPECT_EQ(r.status, 0) << r.out;
  std::ifstream peak_file(peak);
  long peak_kb = -1;
  peak_file >> peak_kb;
  EXPECT_GT(peak_kb, 0) << "GNU time (Debian package time) gave no peak";
  // The bound is 262144 KB, while the whole file would take 3145728 KB.
  EXPECT_LT(peak_kb, 256 * 1024) << "KB at the peak";
  EXPECT_NE(r.out.find("(3221225472 bytes)"), std::string::npos) << r.out;
  // 3221225472 less the 397 bytes of the record.
  EXPECT_NE(r.out.find("extra bytes       3221225075 after the record"), std::string::npos) << r.out;
}

TEST_F(qxtool_header, a_file_that_cannot_be_read) {
  // Exit status 2 keeps an unreadable path apart from a header that was read and refused, which
  // gives 1.
  for (const std::string& path : {(dir / "NONE").string(), dir.string()}) {  // missing; a directory
    tool_result r = run_tool(path);
    EXPECT_EQ(r.status, 2) << path << "\n" << r.out;
    EXPECT_NE(r.out.find("qxtool header: cannot "), std::string::npos) << path << "\n" << r.out;
  }
}

// The verdict on a hard-disk set's header is the restore's own rule: a set
// directory has no disk before or after it.
TEST_F(qxtool_header, a_hard_disk_set_header_is_judged_by_the_restore_rule) {
  const struct {
    uint8_t status;
    // Statuses 2 and 10 are in the list of valid ones that the refusal message prints, yet are
    // refused here.
    bool accepted;
  } cases[] = {{8, true}, {0, true}, {1, true}, {5, false}, {6, false}, {10, false}, {2, false}};
  for (const auto& c : cases) {
    struct hdr h = one_disk_set();
    h.numDisks = 0;
    h.status = c.status;
    tool_result r = run_tool(file_of(h));
    EXPECT_EQ(r.status, c.accepted ? 0 : 1) << r.out;  // valid where it is read: in its set directory
    EXPECT_NE(r.out.find(c.accepted ? "a restore from a set directory (no count checks) accepts it"
                                    : "a restore from a set directory does not accept it either"),
              std::string::npos)
        << int(c.status) << "\n" << r.out;
  }
}

}  // namespace
