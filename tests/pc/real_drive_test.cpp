// A real floppy drive, with a loop device over an image file standing in for
// it: sectors read and written through DOS and the BIOS, a track formatted at
// the device's own layout (and refused at another), a read-only device
// write-protected, and a bad sector through device-mapper's error target.
// Loop devices and device-mapper need root: as an ordinary user, or where
// the machine has no loop or device-mapper support, the tests are skipped
// with the reason printed, and say so.
#include <unistd.h>

#include <vector>

#include "floppy_fixture.h"
#include "pc/bios.h"
#include "pc/disks/floppy_drive.h"

namespace {

using namespace pc_test;
namespace bios = pc::bios;
namespace floppy = pc::floppy;

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<uint8_t> ids_of(uint8_t cyl, uint8_t head, uint8_t sectors) {
  std::vector<uint8_t> t;
  for (uint8_t s = 1; s <= sectors; ++s) t.insert(t.end(), {cyl, head, s, 2});
  return t;
}

class real_drive_test : public floppy_test {
 protected:
  std::vector<std::string> loops, maps;
  // A loop device over `image` ("" with the reason in `why` when the machine forbids it).
  std::string attach(const std::string& image, bool read_only, std::string& why) {
    if (::geteuid() != 0) {
      why = "a loop device standing in for a floppy drive needs root (losetup); not exercised as this user";
      return "";
    }
    std::string dev = trimmed(sh_out("losetup -f --show " + std::string(read_only ? "-r " : "") + "'" + image +
                                     "' 2>&1"));
    if (dev.rfind("/dev/", 0) != 0) {
      why = "losetup could not attach a loop device here: " + dev;
      return "";
    }
    loops.push_back(dev);
    return dev;
  }
  void TearDown() override {
    pc::shutdown();
    for (auto& m : maps) sh("dmsetup remove " + m + " 2>/dev/null");
    for (auto& l : loops) sh("losetup -d " + l + " 2>/dev/null");
    floppy_test::TearDown();
  }
};

TEST_F(real_drive_test, SectorsFormatAndWriteProtectionOnALoopDevice) {
  std::string img = mkfs_image(floppy_sizes[3]), why;
  std::string dev = attach(img, false, why);
  if (dev.empty()) GTEST_SKIP() << why;
  boot_floppy(pc::drive_kind::floppy_1440, dev);
  EXPECT_FALSE(floppy::write_protected(0));
  std::string data(30000, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 512);
  ASSERT_EQ(write_dos("A:\\FILE.BIN", data), 0);
  EXPECT_EQ(read_dos("A:\\FILE.BIN"), data);
  // A track at the device's own layout formats; another layout is refused.
  auto ids = ids_of(40, 1, 18);
  EXPECT_EQ(bios::disk_format_track(0, 1, 40, 18, ids.data()), bios::st_ok);
  auto dd = ids_of(41, 0, 9);
  EXPECT_EQ(bios::disk_format_track(0, 0, 41, 9, dd.data()), bios::st_media_type);
  uint8_t buf[512];
  ASSERT_EQ(bios::disk_read(0, 1, 40, 18, 1, buf), bios::st_ok);
  EXPECT_EQ(buf[0], 0xF6);
  EXPECT_EQ(buf[511], 0xF6);
  // The drive's disk copied to an image file (the drive let go of it first,
  // as the device is held exclusively): the same bytes, no sidecar.
  std::string error;
  ASSERT_TRUE(floppy::eject(0, error)) << error;
  pc::shutdown();
  ASSERT_TRUE(floppy::convert_image(dev, dir("copy.img"), error)) << error;
  EXPECT_EQ(read_host(dir("copy.img")), read_host(img));
  EXPECT_FALSE(host_exists(dir("copy.img.meta")));
  boot_floppy(pc::drive_kind::floppy_1440, dev);
  // A disk swapped by hand is inserted again: the change line, and the device opened anew.
  ASSERT_TRUE(floppy::insert(0, dev.substr(dev.rfind('/') + 1), error)) << error;
  EXPECT_TRUE(floppy::change_line(0));
  EXPECT_EQ(read_dos("A:\\FILE.BIN"), data);
  pc::shutdown();
  // What went to the device is in the image file: mtools reads the file.
  EXPECT_EQ(sh_out("mtype -i '" + img + "' ::/FILE.BIN"), data);
  const size_t track = (size_t(40) * 2 + 1) * 18 * 512;
  EXPECT_EQ(read_host(img).substr(track, 18 * 512), std::string(18 * 512, '\xF6'));

  // A read-only device is a write-protected disk.
  std::string ro = attach(img, true, why);
  ASSERT_FALSE(ro.empty()) << why;
  boot_floppy(pc::drive_kind::floppy_1440, ro);
  EXPECT_TRUE(floppy::write_protected(0));
  EXPECT_EQ(read_dos("A:\\FILE.BIN"), data);
  EXPECT_EQ(bios::disk_write(0, 0, 0, 1, 1, buf), bios::st_write_protect);
  EXPECT_NE(write_dos("A:\\NEW.BIN", "new"), 0);
  EXPECT_FALSE(floppy::set_write_protect(0, false, error));
}

TEST_F(real_drive_test, ABadSectorOfTheDeviceReadsWithACrcError) {
  std::string img = mkfs_image(floppy_sizes[3]), why;
  std::string dev = attach(img, false, why);
  if (dev.empty()) GTEST_SKIP() << why;
  // Sector 100 unreadable: linear before and after it, the error target on it.
  std::string name = "qxtest" + std::to_string(::getpid());
  std::string table = "0 100 linear " + dev + " 0\n100 1 error\n101 2779 linear " + dev + " 101\n";
  std::string out = sh_out("printf '" + table + "' | dmsetup create " + name + " 2>&1");
  if (!host_exists("/dev/mapper/" + name))
    GTEST_SKIP() << "device-mapper's error target is not available here (dmsetup: " << trimmed(out)
                 << "); a bad sector of a real drive is not exercised";
  maps.push_back(name);
  boot_floppy(pc::drive_kind::floppy_1440, "/dev/mapper/" + name);
  uint8_t buf[18 * 512];
  // Logical sector 100 is cylinder 2, head 1, sector 11.
  EXPECT_EQ(bios::disk_read(0, 1, 2, 10, 1, buf), bios::st_ok);
  EXPECT_EQ(bios::disk_read(0, 1, 2, 11, 1, buf), bios::st_crc);
  EXPECT_EQ(bios::disk_read(0, 1, 2, 12, 1, buf), bios::st_ok);
  EXPECT_EQ(pc::dos::absolute_read(0, 100, 1, buf), 0x1004);
  EXPECT_EQ(pc::dos::absolute_read(0, 99, 1, buf), 0);
  // Copied to an image file, the sector is a bad sector of its sidecar.
  std::string error;
  ASSERT_TRUE(floppy::eject(0, error)) << error;
  ASSERT_TRUE(floppy::convert_image("/dev/mapper/" + name, dir("copy.img"), error)) << error;
  EXPECT_NE(read_host(dir("copy.img.meta")).find("bad = [[2, 1, 11]]"), std::string::npos);
}

}  // namespace
