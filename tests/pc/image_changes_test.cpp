// A disk only read is left as it was; images changed behind the machine's
// back by another program: an image cut
// short while it is in the drive (and mapped) never kills the machine; the
// sectors that are gone are sector not found, through int 24h as any device
// error. An image deleted, replaced or cut while in the drive is found when
// the drive lets go of it, or asked about.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "floppy_fixture.h"
#include "pc/bios.h"

namespace {

using namespace pc_test;
namespace bios = pc::bios;
namespace floppy = pc::floppy;
using namespace pc::dos;

// A disk that is only read (a restore's, a listing's) keeps its file as it
// was: its modification time and its holes. Its first write allocates the
// file whole, so that a full host disk cannot fault a write into the mapping.
TEST_F(floppy_test, ADiskOnlyReadKeepsItsFileAsItWas) {
  std::string img = dir("sparse.img");
  ASSERT_EQ(sh("truncate -s 1474560 '" + img + "' && mkfs.fat --invariant '" + img +
               "' >/dev/null && printf 'kept' >'" + dir("K.TXT") + "' && mcopy -i '" + img + "' '" +
               dir("K.TXT") + "' ::K.TXT"), 0);
  const timespec old[2] = {{915148800, 0}, {915148800, 0}};  // 1999-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, img.c_str(), old, 0), 0);
  struct stat before {}, after {};
  ASSERT_EQ(::stat(img.c_str(), &before), 0);
  ASSERT_LT(uint64_t(before.st_blocks) * 512, 1474560u);  // the fixture has holes
  boot_floppy(pc::drive_kind::floppy_1440, img);
  EXPECT_EQ(read_dos("A:\\K.TXT"), "kept");
  pc::shutdown();
  ASSERT_EQ(::stat(img.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_blocks, before.st_blocks);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  ASSERT_EQ(write_dos("A:\\W.TXT", "new"), 0);
  pc::shutdown();
  ASSERT_EQ(::stat(img.c_str(), &after), 0);
  EXPECT_GE(uint64_t(after.st_blocks) * 512, 1474560u);
  EXPECT_NE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(floppy_test, AnImageCutShortReadsAsSectorNotFoundPastTheCut) {
  const size_t keep = 64 * 1024;  // cylinders 0 and 1 and part of 2 of a 1.44M disk
  struct {
    const char* what;
    uint8_t cyl;  // where the access lands
    bool write;
    uint8_t status;
  } cases[] = {
      {"read before the cut", 0, false, bios::st_ok},
      {"read past the cut", 79, false, bios::st_not_found},
      {"write past the cut", 60, true, bios::st_not_found},
      {"write before the cut", 1, true, bios::st_ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = mkfs_image(floppy_sizes[3], std::string(c.what) + ".img");
    boot_floppy(pc::drive_kind::floppy_1440, img);
    std::vector<uint8_t> buf(18 * 512, 0x33);
    uint8_t done = 0;
    bios::disk_read(0, 0, 0, 1, 1, buf.data(), &done);  // the change line
    ASSERT_EQ(bios::disk_read(0, 1, 79, 1, 18, buf.data(), &done), 0);  // mapped and read once
    ASSERT_EQ(::truncate(img.c_str(), off_t(keep)), 0);  // another program cuts it
    testing::internal::CaptureStderr();
    uint8_t st = c.write ? bios::disk_write(0, 0, c.cyl, 1, 18, buf.data(), &done)
                         : bios::disk_read(0, 0, c.cyl, 1, 18, buf.data(), &done);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, c.status);
    if (c.status) {
      EXPECT_EQ(done, 0);
      EXPECT_NE(said.find("cut short by another program"), std::string::npos) << said;
      // Known from now on, also for a sector the copy did not touch.
      EXPECT_EQ(bios::disk_read(0, 1, 40, 1, 1, buf.data(), &done), bios::st_not_found);
    }
    pc::shutdown();
    EXPECT_EQ(read_host(img).size(), keep);  // never grown back by a write past the cut
  }
}

TEST_F(floppy_test, AFileOnACutImageFailsThroughTheCriticalErrorHandler) {
  std::string img = mkfs_image(floppy_sizes[3]);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  std::vector<char> buf(32 * 1024, 'q');
  uint16_t h = 0, done = 0;
  ASSERT_EQ(create_file("A:\\BIG.DAT", 0, h), 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(write_file(h, buf.data(), uint16_t(buf.size()), done), 0);  // 640 KiB
  ASSERT_EQ(close_file(h), 0);
  install_handler();
  ASSERT_EQ(open_file("A:\\BIG.DAT", open_read, h), 0);
  ASSERT_EQ(read_file(h, buf.data(), uint16_t(buf.size()), done), 0);
  ASSERT_EQ(::truncate(img.c_str(), 100 * 1024), 0);
  testing::internal::CaptureStderr();
  uint16_t e = 0;
  for (int i = 0; i < 20 && !e; ++i) e = read_file(h, buf.data(), uint16_t(buf.size()), done);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(e, err_sector_not_found);
  EXPECT_GE(critical().calls, 1);
  EXPECT_EQ(critical().di, err_sector_not_found - 19);
  close_file(h);
}

// A cut inside a page of the mapping: a write past the cut but within that
// page would not fault. The image is looked at again when DOS next begins an
// operation on the drive, so a write after it is refused, not lost.
TEST_F(floppy_test, AWriteIntoThePageOfACutAfterADosCallIsRefused) {
  std::string img = mkfs_image(floppy_sizes[3]);
  boot_floppy(pc::drive_kind::floppy_1440, img);
  std::vector<uint8_t> buf(512, 0x44);
  uint8_t done = 0;
  bios::disk_read(0, 0, 0, 1, 1, buf.data(), &done);  // the change line
  ASSERT_EQ(bios::disk_write(0, 0, 1, 1, 1, buf.data(), &done), 0);  // the file found whole
  const size_t keep = 64 * 1024 + 512;  // inside the 17th page; sector (3, 1, 4) starts there
  ASSERT_EQ(::truncate(img.c_str(), off_t(keep)), 0);
  uint16_t a = 0;
  get_attributes("A:\\NONE.TXT", a);  // any DOS call on the drive
  testing::internal::CaptureStderr();
  EXPECT_EQ(bios::disk_write(0, 1, 3, 4, 1, buf.data(), &done), bios::st_not_found);  // head 1, cylinder 3, sector 4
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cut short by another program"), std::string::npos) << said;
  pc::shutdown();
  EXPECT_EQ(read_host(img).size(), keep);
}

TEST_F(floppy_test, ADiskWhoseImageIsDeletedReplacedOrCutIsFoundLost) {
  struct {
    const char* what;
    int change;  // 0 none, 1 deleted, 2 another file renamed over it, 3 cut to 64 KiB
    bool let_go;  // the next disk goes in before the question
    bool written = true;  // X.TXT written on disk001 before the change
  } cases[] = {
      {"untouched, next disk", 0, true},   {"deleted, next disk", 1, true},
      {"replaced, next disk", 2, true},    {"deleted, still in the drive", 1, false},
      {"replaced, still in the drive", 2, false}, {"cut, next disk", 3, true},
      // Only read: nothing that was written is lost with the file.
      {"only read, deleted", 1, true, false}, {"only read, cut, still in the drive", 3, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string mag = dir(std::string("mag ") + c.what);
    ASSERT_EQ(sh("mkdir -p '" + mag + "'"), 0);
    std::string error;
    for (const char* n : {"disk001.img", "disk002.img", "other.tmp"})
      ASSERT_EQ(sh("mkfs.fat --invariant -C '" + mag + "/" + n + "' 1440 >/dev/null"), 0);
    pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
    cfg.drives[0].disks = mag;
    pc::boot(cfg, false);
    if (c.written) {
      ASSERT_EQ(write_dos("A:\\X.TXT", "data"), 0);  // written on disk001
    } else {
      EXPECT_EQ(read_dos("A:\\NONE.TXT"), "<error 2>");  // the disk is read (its root searched)
    }
    std::string first = mag + "/disk001.img";
    if (c.change == 1) {
      ASSERT_EQ(::unlink(first.c_str()), 0);
    }
    if (c.change == 3) {
      ASSERT_EQ(::truncate(first.c_str(), 64 * 1024), 0);
    }
    if (c.change == 2) {
      ASSERT_EQ(::rename((mag + "/other.tmp").c_str(), first.c_str()), 0);
    }
    testing::internal::CaptureStderr();
    if (c.let_go) {
      ASSERT_TRUE(floppy::insert(0, "disk002.img", error)) << error;
    }
    std::vector<uint8_t> lost = floppy::take_lost_disks();
    std::string said = testing::internal::GetCapturedStderr();
    bool is_lost = c.change && c.written;
    EXPECT_EQ(lost, is_lost ? std::vector<uint8_t>{0} : std::vector<uint8_t>{});
    const char* says = c.change == 3 ? "cut short by another program" : "deleted or replaced by another program";
    EXPECT_EQ(said.find(says) != std::string::npos, is_lost) << said;
    EXPECT_TRUE(floppy::take_lost_disks().empty());  // each disk told once
    pc::shutdown();
    EXPECT_FALSE(host_exists(first + ".meta"));  // no sidecar made beside another file
  }
}

// The disk in the drive put in again, its image now unusable (its sidecar
// damaged by another program): the insert fails and the drive is empty, and
// DOS sees the change, so that nothing of the old disk is taken from its
// buffers as still there.
TEST_F(floppy_test, AFailedInsertOfTheDiskInTheDriveLeavesTheDriveEmptyAndChanged) {
  std::string mag = dir("mag again");
  ASSERT_EQ(sh("mkdir -p '" + mag + "' && mkfs.fat --invariant -C '" + mag + "/disk001.img' 1440 >/dev/null"), 0);
  pc::machine_config cfg = config(pc::drive_kind::floppy_1440, "");
  cfg.drives[0].disks = mag;
  pc::boot(cfg, false);
  ASSERT_EQ(write_dos("A:\\X.TXT", "data"), 0);
  ASSERT_EQ(read_dos("A:\\X.TXT"), "data");
  ASSERT_EQ(pc::bios::disk_change_line(0), 0);  // the access took the change
  ASSERT_EQ(sh("printf 'media = \"8in\"\\n' >'" + mag + "/disk001.img.meta'"), 0);
  std::string error;
  EXPECT_FALSE(floppy::insert(0, "disk001.img", error));
  EXPECT_NE(error.find("media must be"), std::string::npos) << error;
  EXPECT_EQ(pc::bios::disk_change_line(0), pc::bios::st_changed);
  EXPECT_NE(read_dos("A:\\X.TXT"), "data");  // not from the buffers of a disk that is gone
  pc::shutdown();
}

}  // namespace
