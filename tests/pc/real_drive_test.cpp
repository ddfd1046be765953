// A real floppy drive, with a loop device over an image file standing in for
// it: sectors read and written through DOS and the BIOS, a track formatted at
// the device's own layout (and refused at another), and a read-only device
// write-protected. A loop device needs root, and a loop device that cannot be
// attached fails the test. As an ordinary user it checks instead what such a
// user meets: a block device the user may not open is refused, with the
// permission the user lacks named.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "floppy_fixture.h"
#include "pc/bios.h"
#include "pc/disks/block_device.h"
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
  std::vector<std::string> loops;
  // A loop device over `image` (root only); "" after a failure, which fails the test.
  std::string attach(const std::string& image, bool read_only) {
    std::string dev = trimmed(sh_out("losetup -f --show " + std::string(read_only ? "-r " : "") + "'" + image +
                                     "' 2>&1"));
    EXPECT_EQ(dev.rfind("/dev/", 0), 0u) << "losetup could not attach a loop device: " << dev;
    if (dev.rfind("/dev/", 0) != 0) return "";
    loops.push_back(dev);
    return dev;
  }
  void TearDown() override {
    pc::shutdown();
    for (auto& l : loops) sh("losetup -d " + l + " 2>/dev/null");
    floppy_test::TearDown();
  }
};

// A block device of the host that this user may not read ("" when there is none).
std::string device_not_readable() {
  DIR* d = ::opendir("/dev");
  if (!d) return "";
  std::string found;
  while (dirent* e = ::readdir(d)) {
    std::string path = std::string("/dev/") + e->d_name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && ::access(path.c_str(), R_OK) != 0) {
      found = path;
      break;
    }
  }
  ::closedir(d);
  return found;
}

TEST_F(real_drive_test, SectorsFormatAndWriteProtectionOnALoopDevice) {
  if (::geteuid() != 0) {
    // What an ordinary user meets: no loop device of its own, and a device it
    // may not open is refused with the permission it lacks named.
    std::string dev = device_not_readable();
    ASSERT_FALSE(dev.empty()) << "the host has no block device this user may not read";
    std::string error;
    EXPECT_EQ(floppy::block_device::open(dev, error), nullptr);
    EXPECT_NE(error.find("cannot open " + dev), std::string::npos) << error;
    EXPECT_NE(error.find("read and write permission"), std::string::npos) << error;
    EXPECT_EQ(floppy::block_device::open(dir("plain.img"), error), nullptr);
    return;
  }
  std::string img = mkfs_image(floppy_sizes[3]);
  std::string dev = attach(img, false);
  ASSERT_FALSE(dev.empty());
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
  std::string ro = attach(img, true);
  ASSERT_FALSE(ro.empty());
  boot_floppy(pc::drive_kind::floppy_1440, ro);
  EXPECT_TRUE(floppy::write_protected(0));
  EXPECT_EQ(read_dos("A:\\FILE.BIN"), data);
  EXPECT_EQ(bios::disk_write(0, 0, 0, 1, 1, buf), bios::st_write_protect);
  EXPECT_NE(write_dos("A:\\NEW.BIN", "new"), 0);
  EXPECT_FALSE(floppy::set_write_protect(0, false, error));
}

}  // namespace
