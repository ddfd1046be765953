// The FAT-12 driver against the independent tools: volumes made by mkfs.fat
// and mformat are read, trees our DOS writes pass fsck.fat and come back
// through mcopy, damaged volumes give DOS errors, and device errors reach the
// int 24h handler with their codes.
#include <sys/stat.h>

#include <map>
#include <random>

#include "floppy_fixture.h"
#include "pc/disks/drive.h"

namespace {

using namespace pc_test;
using namespace pc::dos;

std::string pattern(size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(r());
  return s;
}

// "U/T clusters" of fsck.fat -n, and its exit status.
struct fsck_result {
  int status;
  unsigned used = 0, total = 0;
  std::string text;
};
fsck_result fsck(const std::string& img) {
  fsck_result r;
  r.text = sh_out("fsck.fat -n '" + img + "' 2>&1; echo \"rc=$?\"");
  size_t rc = r.text.rfind("rc=");
  r.status = std::atoi(r.text.c_str() + rc + 3);
  size_t slash = r.text.find("/", r.text.find("files, "));
  if (slash != std::string::npos) {
    r.used = unsigned(std::atoi(r.text.c_str() + r.text.find("files, ") + 7));
    r.total = unsigned(std::atoi(r.text.c_str() + slash + 1));
  }
  return r;
}

std::vector<std::string> names_in(const char* spec, uint16_t attrs) {
  std::vector<std::string> out;
  find_data fd;
  for (uint16_t e = find_first(spec, attrs, fd); e == 0; e = find_next(fd)) out.push_back(fd.name);
  return out;
}

class fat12_sizes : public floppy_test, public ::testing::WithParamInterface<floppy_size> {};

TEST_P(fat12_sizes, ReadsVolumesOfMkfsAndMformat) {
  const floppy_size& s = GetParam();
  std::string data = pattern(20000, 7);
  write_host(dir("DATA.BIN"), data);
  write_host(dir("HELLO.TXT"), "hello, floppy\r\n");
  for (int maker = 0; maker < 2; ++maker) {
    std::string img = dir(maker ? "mformat.img" : "mkfs.img");
    if (maker)
      ASSERT_EQ(sh("mformat -C -N 1234abcd -f " + std::to_string(s.kb) + " -v QXTEST -i '" + img + "' ::"), 0);
    else
      mkfs_image(s, "mkfs.img");
    ASSERT_EQ(sh("mmd -i '" + img + "' ::/SUB && mcopy -i '" + img + "' '" + dir("HELLO.TXT") + "' ::/HELLO.TXT && mcopy -i '" +
                 img + "' '" + dir("DATA.BIN") + "' ::/SUB/DATA.BIN"),
              0);
    fsck_result before = fsck(img);
    boot_floppy(s.drive, img);
    SCOPED_TRACE(img);
    EXPECT_EQ(read_dos("A:\\HELLO.TXT"), "hello, floppy\r\n");
    EXPECT_TRUE(read_dos("A:\\SUB\\DATA.BIN") == data);
    EXPECT_EQ(names_in("A:\\*.*", attr_directory), (std::vector<std::string>{"SUB", "HELLO.TXT"}));
    if (maker) {
      EXPECT_EQ(names_in("A:\\*.*", attr_volume), std::vector<std::string>{"QXTEST"});
    }
    free_space_info f = get_free_space(1);
    EXPECT_EQ(f.bytes_per_sector, 512);
    EXPECT_EQ(f.total_clusters, before.total);
    EXPECT_EQ(f.total_clusters - f.free_clusters, before.used);
    pc::shutdown();
  }
}

TEST_P(fat12_sizes, TreeWrittenByDosPassesFsckAndComesBackThroughMcopy) {
  const floppy_size& s = GetParam();
  std::string img = dir("new.img");
  std::string error;
  ASSERT_TRUE(pc::floppy::create_image(img, pc::floppy::native_media(s.drive), s.format_index, error)) << error;
  {
    auto v = pc::fat12::empty_volume(s.format_index, 0x12345678, "");
    std::FILE* f = std::fopen(img.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(v.data(), 1, v.size(), f);
    std::fclose(f);
  }
  boot_floppy(s.drive, img);
  std::map<std::string, std::string> want;  // host path below the tree -> contents
  ASSERT_EQ(make_dir("A:\\DOCS"), 0);
  ASSERT_EQ(make_dir("A:\\DOCS\\DEEP"), 0);
  const size_t sizes[] = {0, 1, 511, 512, 513, 1024, 4095, 20000, 65535};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string name = "F" + std::to_string(i) + ".BIN";
    want["DOCS/DEEP/" + name] = pattern(sizes[i], unsigned(i));
    ASSERT_EQ(write_dos(("A:\\DOCS\\DEEP\\" + name).c_str(), want["DOCS/DEEP/" + name]), 0) << name;
  }
  // Forty entries grow DOCS past its first cluster; ten are deleted again.
  for (int i = 0; i < 40; ++i) {
    std::string name = "N" + std::to_string(i) + ".TXT";
    ASSERT_EQ(write_dos(("A:\\DOCS\\" + name).c_str(), "entry " + std::to_string(i)), 0);
    if (i % 4 == 0) ASSERT_EQ(delete_file(("A:\\DOCS\\" + name).c_str()), 0);
    else want["DOCS/" + name] = "entry " + std::to_string(i);
  }
  ASSERT_EQ(rename_file("A:\\DOCS\\N1.TXT", "A:\\MOVED.TXT"), 0);
  want["MOVED.TXT"] = want["DOCS/N1.TXT"];
  want.erase("DOCS/N1.TXT");
  {
    uint16_t h;
    ASSERT_EQ(open_file("A:\\MOVED.TXT", open_read, h), 0);
    ASSERT_EQ(set_file_time(h, uint16_t(15 << 11 | 4 << 5 | 3), uint16_t(12 << 9 | 12 << 5 | 20)), 0);
    ASSERT_EQ(close_file(h), 0);
  }
  ASSERT_EQ(set_attributes("A:\\MOVED.TXT", attr_readonly | attr_archive), 0);
  EXPECT_EQ(delete_file("A:\\MOVED.TXT"), err_access_denied);
  EXPECT_EQ(remove_dir("A:\\DOCS"), err_access_denied);
  ASSERT_EQ(make_dir("A:\\GONE"), 0);
  ASSERT_EQ(remove_dir("A:\\GONE"), 0);
  ASSERT_EQ(pc::drive_at(0)->set_label("QX01 122092"), 0);
  free_space_info f = get_free_space(1);
  pc::shutdown();

  fsck_result r = fsck(img);
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(r.total - r.used, f.free_clusters);
  std::string out = dir("out");
  ASSERT_EQ(sh("mkdir '" + out + "' && mcopy -s -n -i '" + img + "' '::/*' '" + out + "/'"), 0);
  for (auto& [path, data] : want) {
    std::string got = read_host(out + "/" + path);
    EXPECT_TRUE(got == data) << path << ": " << got.size() << " bytes back of " << data.size();
  }
  EXPECT_EQ(sh_out("ls -R '" + out + "' | grep -c '\\.'"), std::to_string(want.size()) + "\n");
  EXPECT_NE(sh_out("mlabel -s -i '" + img + "' ::").find("QX01 122092"), std::string::npos);
  EXPECT_NE(sh_out("mattrib -i '" + img + "' ::/MOVED.TXT").find("R"), std::string::npos);
  EXPECT_NE(sh_out("mdir -i '" + img + "' ::/MOVED.TXT").find("1992-12-20  15:04"), std::string::npos)
      << sh_out("mdir -i '" + img + "' ::/MOVED.TXT");
}

INSTANTIATE_TEST_SUITE_P(all, fat12_sizes, ::testing::ValuesIn(floppy_sizes),
                         [](const auto& info) { return std::to_string(info.param.kb) + "K"; });

TEST_F(floppy_test, FullDiskGivesShortWriteAndStaysConsistent) {
  std::string img = mkfs_image(floppy_sizes[0]);
  boot_floppy(pc::drive_kind::floppy_360, img);
  uint16_t h, done;
  ASSERT_EQ(create_file("A:\\FILL.BIN", 0, h), 0);
  std::string chunk = pattern(32768, 3);
  uint32_t total = 0;
  for (;;) {
    ASSERT_EQ(write_file(h, chunk.data(), uint16_t(chunk.size()), done), 0);
    total += done;
    if (done < chunk.size()) break;
  }
  ASSERT_EQ(close_file(h), 0);
  free_space_info f = get_free_space(1);
  EXPECT_EQ(f.free_clusters, 0);
  EXPECT_EQ(total, uint32_t(f.total_clusters) * 1024);
  EXPECT_EQ(write_dos("A:\\MORE.TXT", "x", &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(make_dir("A:\\SUB"), err_access_denied);  // no cluster for the directory
  pc::shutdown();
  EXPECT_EQ(fsck(img).status, 0);
}

// Find first/next with the directory bit lists files and directories in
// directory order: no label, no hidden file, no deleted entry.
TEST_F(floppy_test, RootListedInDirectoryOrder) {
  std::string img = mkfs_image(floppy_sizes[3]);
  std::string i = " -i '" + img + "' ";
  ASSERT_EQ(sh("mlabel" + i + "::QX01 && echo z | mcopy" + i + "- ::/Z.TXT && echo g | mcopy" + i +
               "- ::/GONE.TXT && mmd" + i + "::/M && echo a | mcopy" + i + "- ::/A.TXT && echo h | mcopy" + i +
               "- ::/HID.TXT && mattrib" + i + "+h ::/HID.TXT && mdel" + i + "::/GONE.TXT"),
            0);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  std::string seen;
  find_data fd;
  for (uint16_t e = find_first("A:\\*.*", attr_directory, fd); e == 0; e = find_next(fd))
    seen += std::string(fd.name) + ((fd.attrib & attr_directory) ? "/ " : " ");
  EXPECT_EQ(seen, "Z.TXT M/ A.TXT ");
}

// Byte patches on a mkfs.fat 1.44M volume holding A.TXT (cluster 2), B.TXT
// (cluster 3) and SUB (cluster 4) with SUB\C.TXT (cluster 5).
struct damage {
  const char* what;
  std::vector<std::pair<long, std::vector<uint8_t>>> patches;
  const char* path;  // what is read afterwards
};

constexpr long fat1 = 512, root_dir = 19 * 512, data0 = 33 * 512;
const damage damages[] = {
    {"chain loops back on itself", {{fat1 + 3, {0x02, 0xF0, 0xFF}}}, "A:\\A.TXT"},  // 2 -> 2
    {"chain leaves the volume", {{fat1 + 3, {0xF0, 0xFE, 0xFF}}}, "A:\\A.TXT"},     // 2 -> EF0h
    {"first cluster beyond the volume", {{root_dir + 26, {0x00, 0x0F}}}, "A:\\A.TXT"},
    {"cluster used by two files", {{root_dir + 32 + 26, {0x02, 0x00}}}, "A:\\B.TXT"},
    {"directory inside itself", {{data0 + 2 * 512 + 64 + 11, {0x10}}, {data0 + 2 * 512 + 64 + 26, {0x04, 0x00}}},
     "A:\\SUB\\C.TXT\\X.TXT"},
    {"bytes per sector 0", {{11, {0x00, 0x00}}}, "A:\\A.TXT"},
    {"no clusters", {{0x13, {0x20, 0x00}}}, "A:\\A.TXT"},
    {"FAT too small for the volume", {{0x16, {0x01, 0x00}}}, "A:\\A.TXT"},
};

TEST_F(floppy_test, DamagedVolumesGiveDosErrorsAndStayInsideTheImage) {
  for (const damage& d : damages) {
    SCOPED_TRACE(d.what);
    sh("rm -f '" + dir("a.img") + "'");
    std::string img = mkfs_image(floppy_sizes[3]);
    write_host(dir("A.TXT"), std::string(500, 'a'));
    write_host(dir("B.TXT"), "b");
    write_host(dir("C.TXT"), "c");
    ASSERT_EQ(sh("cd '" + root + "' && mcopy -i a.img A.TXT B.TXT :: && mmd -i a.img ::/SUB && mcopy -i a.img C.TXT ::/SUB"), 0);
    std::FILE* f = std::fopen(img.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    for (auto& [off, bytes] : d.patches) {
      std::fseek(f, off, SEEK_SET);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
    boot_floppy(pc::drive_kind::floppy_1440, img);
    install_handler();
    EXPECT_EQ(read_dos(d.path), "<error 31>");
    // Writing on the damaged volume fails or stays within the image.
    write_dos("A:\\NEW.TXT", std::string(5000, 'n'));
    delete_file("A:\\A.TXT");
    delete_file("A:\\B.TXT");
    write_dos("A:\\SUB\\C.TXT\\Y.TXT", "y");
    names_in("A:\\SUB\\*.*", 0xFF);
    pc::shutdown();
    struct stat st;
    ASSERT_EQ(stat(img.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1474560);
  }
}

TEST_F(floppy_test, DeviceErrorsReachTheHandlerWithTheirCodes) {
  std::string img = mkfs_image(floppy_sizes[3]);
  std::string blank = dir("blank.img");
  std::string error;
  ASSERT_TRUE(pc::floppy::create_image(blank, pc::floppy::media::d35_hd, -1, error));
  struct {
    const char* what;
    std::string image;
    bool protect;
    uint16_t code;
  } cases[] = {
      {"write protected", img, true, err_write_protect},
      {"empty drive", "", false, err_not_ready},
      {"unformatted disk", blank, false, err_sector_not_found},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    boot_floppy(pc::drive_kind::floppy_1440, c.image);
    if (c.protect) {
      ASSERT_TRUE(pc::floppy::set_write_protect(0, true, error));
    }
    install_handler();
    EXPECT_EQ(write_dos("A:\\X.TXT", "x"), c.code);
    EXPECT_GE(critical().calls, 1);
    EXPECT_EQ(critical().di, c.code - 19);
    EXPECT_EQ(critical().ax & 0xFF, 0);     // drive A:
    EXPECT_EQ(critical().ax & 0x8000, 0);   // a disk error
    if (c.protect) {
      // Retry after the tab is moved succeeds.
      critical().answer = crit_retry;
      critical().calls = 0;
      ASSERT_TRUE(pc::floppy::set_write_protect(0, false, error));
      EXPECT_EQ(write_dos("A:\\X.TXT", "x"), 0);
      EXPECT_EQ(read_dos("A:\\X.TXT"), "x");
    }
    pc::shutdown();
  }
}

// Attributes on a disk that refuses writes: a name that is not there is "not
// found", as DOS finds it reading the directory; only a file that is there
// meets the refusal, through the critical-error handler.
TEST_F(floppy_test, SettingAttributesOnADiskThatRefusesWritesLooksTheNameUpFirst) {
  std::string img = mkfs_image(floppy_sizes[3]);
  ASSERT_EQ(sh("mcopy -i '" + img + "' /dev/null ::/THERE.TXT"), 0);
  sh("mkdir -p '" + dir("d") + "' && : > '" + dir("d") + "/THERE.TXT'");
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, img);
  pc::drive_config d = fixed('D', dir("d"));
  d.read_only = true;
  cfg.drives.push_back(d);
  pc::boot(cfg, false);
  std::string error;
  ASSERT_TRUE(pc::floppy::set_write_protect(0, true, error)) << error;
  struct {
    const char* path;
    uint16_t code;
    bool handler;
  } cases[] = {
      {"A:\\GONE.TXT", err_file_not_found, false},   {"A:\\NO\\GONE.TXT", err_path_not_found, false},
      {"A:\\THERE.TXT", err_write_protect, true},    {"D:\\GONE.TXT", err_file_not_found, false},
      {"D:\\THERE.TXT", err_write_protect, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    install_handler();
    EXPECT_EQ(set_attributes(c.path, attr_hidden), c.code);
    EXPECT_EQ(critical().calls > 0, c.handler);
  }
  pc::shutdown();
}

TEST_F(floppy_test, DiskChangeMountsTheNewDisk) {
  std::string mag = dir("mag");
  ASSERT_EQ(sh("mkdir '" + mag + "'"), 0);
  for (const char* n : {"d1.img", "d2.img"}) {
    ASSERT_EQ(sh("mkfs.fat --invariant -C '" + mag + "/" + n + "' 720 >/dev/null"), 0);
    write_host(dir(n) + ".txt", n);
    ASSERT_EQ(sh("mcopy -i '" + mag + "/" + n + "' '" + dir(n) + ".txt' ::/" + std::string(n, 2) + ".TXT"), 0);
  }
  pc::machine_config cfg = config(pc::drive_kind::floppy_720, "");
  cfg.drives[0].disks = mag;
  pc::boot(cfg, false);
  EXPECT_EQ(read_dos("A:\\D1.TXT"), "d1.img");
  std::string error;
  ASSERT_TRUE(pc::floppy::insert_next(0, error)) << error;
  EXPECT_EQ(pc::floppy::magazine_index(0), 1);
  EXPECT_EQ(read_dos("A:\\D1.TXT"), "<error 2>");
  EXPECT_EQ(read_dos("A:\\D2.TXT"), "d2.img");
  // A handle of the disk that left is not written to the new one.
  uint16_t h, done;
  ASSERT_EQ(open_file("A:\\D2.TXT", open_read_write, h), 0);
  ASSERT_TRUE(pc::floppy::insert(0, "d1.img", error)) << error;
  EXPECT_NE(write_file(h, "zz", 2, done), 0);
  close_file(h);
  EXPECT_EQ(read_dos("A:\\D1.TXT"), "d1.img");
  pc::shutdown();
  EXPECT_EQ(fsck(mag + "/d1.img").status, 0);
}

// Bytes of the first FAT of an image (1.44M layout: sectors 1-9).
std::string fat_bytes(const std::string& img) { return read_host(img).substr(fat1, 9 * 512); }

// A.TXT of 10 clusters (2-11) on a mkfs.fat 1.44M volume, then a damage to its
// chain: DOS must neither change the damaged chain nor lend any cluster the
// chain reaches to a new file.
TEST_F(floppy_test, DamagedChainsAreLeftAsFoundAndLendNoCluster) {
  const struct {
    const char* what;
    long offset;                 // into the first FAT
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"chain loops (FAT[11] = 5)", fat1 + 16, {0x05, 0x00}},     // entry 11: high nibbles of bytes 16-17
      {"chain runs into a free cluster (FAT[6] = 0)", fat1 + 9, {0x00, 0x00}},  // entry 6: bytes 9, low nibble of 10
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sh("rm -f '" + dir("a.img") + "'");
    std::string img = mkfs_image(floppy_sizes[3]);
    write_host(dir("A.TXT"), std::string(5000, 'a'));
    ASSERT_EQ(sh("cd '" + root + "' && mcopy -i a.img A.TXT ::"), 0);
    std::string fat = read_host(img);
    std::FILE* f = std::fopen(img.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, c.offset, SEEK_SET);
    if (c.offset == fat1 + 16) {  // entry 11 is odd: keep entry 10's nibble in byte 16
      uint8_t b16 = uint8_t(fat[size_t(c.offset)]);
      uint8_t patch[2] = {uint8_t((b16 & 0x0F) | 0x50), 0x00};
      std::fwrite(patch, 1, 2, f);
    } else {  // entry 6 is even: byte 9 and the low nibble of byte 10
      uint8_t b10 = uint8_t(fat[size_t(c.offset) + 1]);
      uint8_t patch[2] = {0x00, uint8_t(b10 & 0xF0)};
      std::fwrite(patch, 1, 2, f);
    }
    std::fclose(f);
    std::string damaged_fat = fat_bytes(img);

    boot_floppy(pc::drive_kind::floppy_1440, img);
    install_handler();
    EXPECT_EQ(delete_file("A:\\A.TXT"), err_general_failure);
    std::string data = pattern(3000, 5);
    EXPECT_EQ(write_dos("A:\\NEW.BIN", data), 0);
    pc::shutdown();

    // The damaged chain is as it was; the new file shares no cluster with it.
    std::string after = fat_bytes(img);
    EXPECT_EQ(after.substr(0, 18), damaged_fat.substr(0, 18));
    EXPECT_EQ(sh_out("mtype -i '" + img + "' ::/NEW.BIN"), data);
    std::string report = fsck(img).text;
    EXPECT_EQ(report.find("NEW.BIN"), std::string::npos) << report;
  }
}

// A write that fails part-way (a track of the disk unformatted) leaves a file
// whose chain holds its data and no more, and reports the failure.
TEST_F(floppy_test, WriteThatFailsPartWayLeavesSizeAndChainAgreeing) {
  std::string img = mkfs_image(floppy_sizes[3]);
  // Track 3 (cylinder 1, head 1: sectors 54-71, clusters 23-40) unformatted.
  std::string tracks;
  for (int t = 0; t < 160; ++t) tracks += std::string(t ? ", " : "") + (t == 3 ? "0" : "18");
  write_host(img + ".meta", "media = \"3.5HD\"\ncylinders = 80\nsectors = 18\ntracks = [" + tracks + "]\n");
  boot_floppy(pc::drive_kind::floppy_1440, img);
  install_handler();
  uint16_t h, done = 0;
  ASSERT_EQ(create_file("A:\\BIG.BIN", 0, h), 0);
  std::string data = pattern(30000, 9);
  EXPECT_EQ(write_file(h, data.data(), uint16_t(data.size()), done), err_sector_not_found);
  EXPECT_LT(done, data.size());
  close_file(h);
  free_space_info fs = get_free_space(1);
  pc::shutdown();
  fsck_result r = fsck(img);
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(r.used, fs.total_clusters - fs.free_clusters);
  std::string kept = sh_out("mtype -i '" + img + "' ::/BIG.BIN");
  EXPECT_EQ(kept, data.substr(0, kept.size()));
}

// What a DOS call reports done is in the image file when the call returns,
// though the image is read through a mapping and writes are merged per call:
// the tools see the file while the machine still runs.
TEST_F(floppy_test, WhatACallReportsDoneIsInTheImageFile) {
  std::string img = mkfs_image(floppy_sizes[3]);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  std::string data = pattern(20000, 11);
  uint16_t h, done;
  ASSERT_EQ(create_file("A:\\SEEN.BIN", 0, h), 0);
  ASSERT_EQ(write_file(h, data.data(), uint16_t(data.size()), done), 0);
  // The whole sectors of the data went straight to the disk: the file holds them.
  EXPECT_NE(read_host(img).find(data.substr(0, 19968)), std::string::npos);
  ASSERT_EQ(close_file(h), 0);
  EXPECT_EQ(sh_out("mtype -i '" + img + "' ::/SEEN.BIN"), data);
  EXPECT_EQ(fsck(img).status, 0);
  // And the other way: what the image file holds is what DOS reads.
  ASSERT_EQ(make_dir("A:\\SUB"), 0);
  EXPECT_EQ(sh("mdir -i '" + img + "' ::/SUB >/dev/null"), 0);
  pc::shutdown();
}

}  // namespace
