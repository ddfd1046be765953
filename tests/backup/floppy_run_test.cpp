// Whole runs of flopsave onto floppy sets: the program run headless on a
// machine written by the test, its disks taken from the drive's magazine,
// every disk left read back with mtools and checked with fsck.fat -n, the
// files rebuilt from the set byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}
int run(const std::string& cmd) {
  int r = std::system(cmd.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}
std::string output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(r());
  return s;
}
// Text that compresses well: lines of a few words.
std::string words(size_t n, unsigned seed) {
  static const char* w[] = {"alpha", "beta", "gamma", "delta", "floppy", "backup", "disk", "sector"};
  std::mt19937 r(seed);
  std::string s;
  while (s.size() < n) {
    for (int i = 0; i < 12; ++i) s += std::string(w[r() % 8]) + (i == 11 ? "\r\n" : " ");
  }
  s.resize(n);
  return s;
}

// The set header record of an image (397 bytes; "" when there is none).
struct header {
  int disk = -1, num = -1, status = -1;
  std::string start, end;
};

class floppy_run : public ::testing::Test {
 protected:
  fs::path host;
  void SetUp() override {
    char tmpl[] = "/tmp/qx-floppyrun-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host = tmpl;
    fs::create_directories(host / "c");
    fs::create_directories(host / "mag");
    fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.LNG", host / "c" / "flopsave.LNG");
    fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.hlp", host / "c" / "flopsave.hlp");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(host, ec);
  }
  // Runs flopsave on a machine with C: and a floppy drive A: of `kind`.
  int flopsave(const std::string& kind, const std::string& keys) {
    write_file(host / "qxpc.toml", "dos = \"5.0\"\nclock = \"1992-12-20T03:12:45\"\ncurrent = 'C:\\'\n"
                                   "[drive.C]\nkind = \"fixed\"\nroot = \"c\"\n"
                                   "[drive.A]\nkind = \"" + kind + "\"\ndisks = \"mag\"\n"
                                   "[console]\nmode = \"headless\"\nkeys = \"run.keys\"\ntranscript = \"run.screens\"\n");
    write_file(host / "run.keys", keys);
    return run("cd '" + host.string() + "' && QXPC=qxpc.toml timeout 120 '" FLOPSAVE_PATH "' >/dev/null 2>&1");
  }
  std::vector<fs::path> disks() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(host / "mag"))
      if (e.path().extension() == ".img") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string mtools(const std::string& cmd) { return output("MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1"); }
  header header_of(const fs::path& img) {
    std::string h = mtools("mtype -i '" + img.string() + "' '::/BACKUPKZ.{@}'");
    header out;
    if (h.size() != 397) return out;
    out.disk = uint8_t(h[0]);
    out.num = uint8_t(h[1]);
    out.status = uint8_t(h[8]);
    out.start = h.substr(115, h.find('\0', 115) - 115);
    out.end = h.substr(243, h.find('\0', 243) - 243);
    return out;
  }
  // fsck.fat -n: lines beyond the banner, the summary and the two remarks on
  // a boot sector without an extended BPB (docs/floppy.md).
  std::string fsck_faults(const fs::path& img) {
    std::string out = output("fsck.fat -n '" + img.string() + "' 2>&1");
    if (out.rfind("fsck.fat ", 0) != 0) return "fsck.fat did not run: " + out;
    std::string faults;
    size_t at = out.find('\n') + 1;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string l = out.substr(at, end - at);
      at = end + 1;
      bool accepted = l.empty() || l == "Leaving filesystem unchanged." ||
                      l == "Label '' stored in boot sector is not valid." ||
                      l == "  Auto-removing label from boot sector." ||
                      (l.rfind("Volume label '", 0) == 0 &&
                       l.find("' stored in root directory and label '' stored in boot sector and different.") !=
                           std::string::npos) ||
                      l == "  Auto-copying volume label from root directory to boot sector." ||
                      (l.rfind(img.string() + ": ", 0) == 0 && l.find(" clusters") != std::string::npos);
      if (!accepted) faults += l + "\n";
    }
    return faults;
  }
  // Every disk: sound, labelled with its number, and copied out whole by mcopy.
  void check_disks(const std::vector<fs::path>& set) {
    for (size_t i = 0; i < set.size(); ++i) {
      SCOPED_TRACE(set[i].string());
      EXPECT_EQ(fsck_faults(set[i]), "");
      char label[40];
      std::snprintf(label, sizeof label, "QX%02d 122092", int(i + 1));
      EXPECT_NE(mtools("mdir -i '" + set[i].string() + "' ::").find(label), std::string::npos);
      fs::path copy = host / ("copy" + std::to_string(i + 1));
      fs::create_directories(copy);
      EXPECT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + set[i].string() + "' '::/*' '" + copy.string() +
                    "' >/dev/null 2>&1"),
                0);
    }
  }
  std::string log() { return read_file(host / "c" / "FLOPSAVE.MSG"); }
};

// A tree with a 1.5 MB file onto 360K disks: every blank disk of the magazine
// formatted (answer 2 once), the big file split over five disks (statuses 1,
// 4, 4, 4, then 2 and the last-disk bit), its pieces in disk order the file.
TEST_F(floppy_run, big_file_split_over_360k_disks) {
  std::string big = random_bytes(1500000, 1);
  write_file(host / "c" / "SRC" / "BIG.DAT", big);
  write_file(host / "c" / "SRC" / "SMALL.TXT", "small file\r\n");
  std::string keys = "CC:\\SRC\\*.*<Enter>" "C" "C2";
  for (int i = 2; i <= 5; ++i) keys += "<next A:>C";
  keys += "<Enter>";
  ASSERT_EQ(flopsave("360K", keys), 0) << read_file(host / "run.screens");
  std::vector<fs::path> set = disks();
  ASSERT_EQ(set.size(), 5u);
  int statuses[5] = {1, 4, 4, 4, 2 | 8};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    header h = header_of(set[i]);
    EXPECT_EQ(h.disk, i + 1);
    EXPECT_EQ(h.num, 5);
    EXPECT_EQ(h.status, statuses[i]);
  }
  EXPECT_EQ(header_of(set[0]).start, "A:\\C\\SRC\\BIG.DAT");
  EXPECT_EQ(header_of(set[4]).end, "A:\\C\\SRC\\BIG.DAT");
  check_disks(set);
  std::string joined;
  for (int i = 1; i <= 5; ++i) joined += read_file(host / ("copy" + std::to_string(i)) / "C" / "SRC" / "BIG.DAT");
  EXPECT_TRUE(joined == big) << joined.size();
  EXPECT_EQ(read_file(host / "copy5" / "C" / "SRC" / "SMALL.TXT"), "small file\r\n");
  std::string l = log();
  for (int i = 1; i <= 5; ++i)
    EXPECT_NE(l.find("Disk " + std::to_string(i) + " of 5 is ready.\r\n"), std::string::npos) << l;
  std::string s = read_file(host / "run.screens");
  size_t asked = 0;
  for (size_t at = 0; (at = s.find("is not formatted.", at)) != std::string::npos; ++at) ++asked;
  EXPECT_EQ(asked, 1u);  // answer 2 holds for every later blank disk
}

// 1.44M disks with compression: a set estimated at two disks that fits on
// one ends as "1 of 1"; a set that needs two carries the compressed file over
// and the rescue tool rebuilds every file from the images.
TEST_F(floppy_run, compressed_sets_on_144m_disks) {
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    size_t disks;
    int last_num;
  } cases[] = {
      {"fits on one", {{"TEXT.TXT", words(2950000, 2)}, {"A.TXT", "a\r\n"}}, 1, 1},
      {"needs two", {{"RAND.BIN", random_bytes(1300000, 3)}, {"TEXT.TXT", words(1500000, 4)}}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(host / "c" / "SRC");
    fs::remove_all(host / "mag");
    fs::create_directories(host / "mag");
    for (const auto& f : c.files) write_file(host / "c" / "SRC" / f.first, f.second);
    std::string keys = "<F7>CC:\\SRC\\*.*<Enter>" "C" "C2";
    for (size_t i = 2; i <= c.disks; ++i) keys += "<next A:>C";
    keys += "<Enter>";
    ASSERT_EQ(flopsave("1.44M", keys), 0) << read_file(host / "run.screens");
    std::vector<fs::path> set = disks();
    ASSERT_EQ(set.size(), c.disks);
    header last = header_of(set.back());
    EXPECT_EQ(last.num, c.last_num);
    EXPECT_EQ(last.status & 8, 8);
    check_disks(set);
    std::string cmd = "'" QXTOOL_PATH "' extract";
    for (const auto& d : set) cmd += " '" + d.string() + "'";
    fs::path out = host / "out";
    fs::remove_all(out);
    ASSERT_EQ(run(cmd + " --to '" + out.string() + "' >/dev/null 2>&1"), 0);
    for (const auto& f : c.files) EXPECT_TRUE(read_file(out / "C" / "SRC" / f.first) == f.second) << f.first;
    EXPECT_NE(log().find("Compressed"), std::string::npos);
  }
}

// A disk of the running set put in again when the next is asked for is
// refused; the run goes on with the right disk and the first disk is intact.
TEST_F(floppy_run, disk_of_the_running_set_put_in_again) {
  std::string big = random_bytes(500000, 5);
  write_file(host / "c" / "SRC" / "BIG.DAT", big);
  std::string keys = "CC:\\SRC\\*.*<Enter>" "C" "C2"
                     "<insert A: disk001.img>C"  // disk 1 again: refused
                     "C"                         // asked for disk 2 again
                     "<next A:>C<Enter>";
  ASSERT_EQ(flopsave("360K", keys), 0) << read_file(host / "run.screens");
  std::vector<fs::path> set = disks();
  ASSERT_EQ(set.size(), 2u);
  EXPECT_NE(read_file(host / "run.screens").find("The disk in the drive is disk # 1"), std::string::npos);
  EXPECT_EQ(header_of(set[0]).status, 1);
  EXPECT_EQ(header_of(set[1]).status, 2 | 8);
  check_disks(set);
  EXPECT_TRUE(read_file(host / "copy1" / "C" / "SRC" / "BIG.DAT") + read_file(host / "copy2" / "C" / "SRC" / "BIG.DAT") ==
              big);
}

// Esc at the request for a later disk ends the run as an abort (exit 205);
// the disk already written keeps its header, without the last-disk bit.
TEST_F(floppy_run, esc_at_a_later_disk_aborts_the_run) {
  write_file(host / "c" / "SRC" / "BIG.DAT", random_bytes(500000, 6));
  ASSERT_EQ(flopsave("360K", "CC:\\SRC\\*.*<Enter>" "C" "C2" "<Esc><Enter>"), 205)
      << read_file(host / "run.screens");
  std::vector<fs::path> set = disks();
  ASSERT_EQ(set.size(), 1u);
  header h = header_of(set[0]);
  EXPECT_EQ(h.disk, 1);
  EXPECT_EQ(h.status, 1);
  EXPECT_EQ(fsck_faults(set[0]), "");
}

}  // namespace
