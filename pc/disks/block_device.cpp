// Real floppy drives: a block device read and written by its sectors, or a
// Linux floppy controller's device through LibDsk's `floppy` driver.
#include "pc/disks/block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>  // libdsk.h uses size_t without including it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libdsk.h>

#include "pc/bios.h"
#include "pc/disks/archived_image.h"
#include "pc/floppy_geometry.h"

namespace pc::floppy {
namespace {

using namespace pc::bios;

constexpr size_t sector_size = 512;
constexpr unsigned floppy_major = 2;  // Linux's floppy controller devices (/dev/fd*)

// Whether an ID table lays sectors 1..count of 512 bytes, each once, with the
// track's own cylinder and head.
bool plain_ids(uint8_t cyl, uint8_t head, uint8_t count, const uint8_t* ids) {
  std::vector<bool> seen(size_t(count) + 1, false);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = ids + i * 4;
    if (e[0] != cyl || e[1] != head || e[2] < 1 || e[2] > count || e[3] != 2 || seen[e[2]]) return false;
    seen[e[2]] = true;
  }
  return count > 0;
}

// A buffer aligned for O_DIRECT.
struct aligned {
  uint8_t* p = nullptr;
  explicit aligned(size_t n) {
    void* m = nullptr;
    if (::posix_memalign(&m, 4096, n ? n : 1) == 0) p = static_cast<uint8_t*>(m);
  }
  ~aligned() { std::free(p); }
};

// Any block device of a floppy's size: sectors at their logical offsets. It
// is opened with O_DIRECT where the device takes it, so that every sector is
// read from the medium (a read error is that sector's, not its page's) and a
// write is on the disk when it returns; and exclusively, so that a device the
// host has mounted is not written under it.
class raw_device : public block_device {
 public:
  int fd = -1;
  std::string path;
  ~raw_device() override {
    if (fd >= 0) ::close(fd);
  }
  off_t offset(uint8_t cyl, uint8_t head, uint8_t sector) const {
    return (off_t(cyl * 2 + head) * sectors + (sector - 1)) * off_t(sector_size);
  }
  uint8_t read(uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buf, uint8_t& done) override {
    done = 0;
    aligned one(sector_size);
    for (; done < count; ++done) {  // a sector at a time: the first bad one ends the run
      if (!one.p || ::pread(fd, one.p, sector_size, offset(cyl, head, uint8_t(sector + done))) != ssize_t(sector_size))
        return st_crc;
      std::memcpy(buf + size_t(done) * sector_size, one.p, sector_size);
    }
    return st_ok;
  }
  uint8_t write(uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, const uint8_t* buf,
                uint8_t& done) override {
    done = 0;
    if (read_only) return st_write_protect;
    aligned one(sector_size);
    for (; done < count; ++done) {
      if (!one.p) return st_crc;
      std::memcpy(one.p, buf + size_t(done) * sector_size, sector_size);
      if (::pwrite(fd, one.p, sector_size, offset(cyl, head, uint8_t(sector + done))) != ssize_t(sector_size))
        return errno == EROFS || errno == EPERM || errno == EACCES ? st_write_protect : st_crc;
    }
    return st_ok;
  }
  uint8_t format(uint8_t cyl, uint8_t head, uint8_t count, const uint8_t* ids, bool high_density,
                 uint8_t fill) override {
    if (read_only) return st_write_protect;
    if (count != sectors || high_density != (sectors > 10) || !plain_ids(cyl, head, count, ids)) {
      std::fprintf(stderr, "note: %s formats only tracks of its own layout (%u sectors of 512 bytes, %s density), "
                   "not %u sectors at %s density\n", path.c_str(), unsigned(sectors), sectors > 10 ? "high" : "double",
                   unsigned(count), high_density ? "high" : "double");
      return st_media_type;
    }
    std::vector<uint8_t> track(size_t(count) * sector_size, fill);
    uint8_t done = 0;
    return write(cyl, head, 1, count, track.data(), done);
  }
};

// A floppy controller's drive through LibDsk, which seeks, reads, writes and
// formats tracks itself.
class fdc_device : public block_device {
 public:
  DSK_PDRIVER d = nullptr;
  DSK_GEOMETRY g{};
  std::string path;
  ~fdc_device() override {
    if (d) dsk_close(&d);
  }
  uint8_t read(uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buf, uint8_t& done) override {
    for (done = 0; done < count; ++done)
      if (dsk_err_t e = dsk_pread(d, &g, buf + size_t(done) * sector_size, cyl, head, uint8_t(sector + done)))
        return bios_status_of(e);
    return st_ok;
  }
  uint8_t write(uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, const uint8_t* buf,
                uint8_t& done) override {
    done = 0;
    if (read_only) return st_write_protect;
    for (; done < count; ++done)
      if (dsk_err_t e = dsk_pwrite(d, &g, buf + size_t(done) * sector_size, cyl, head, uint8_t(sector + done)))
        return bios_status_of(e);
    return st_ok;
  }
  uint8_t format(uint8_t cyl, uint8_t head, uint8_t count, const uint8_t* ids, bool high_density,
                 uint8_t fill) override {
    if (read_only) return st_write_protect;
    std::vector<DSK_FORMAT> f(count);
    for (int i = 0; i < count; ++i)
      f[i] = {ids[i * 4], ids[i * 4 + 1], ids[i * 4 + 2], size_t(128) << (ids[i * 4 + 3] & 7)};
    DSK_GEOMETRY fg = g;
    fg.dg_sectors = count;
    fg.dg_datarate = high_density ? RATE_HD : RATE_SD;
    if (dsk_err_t e = dsk_pformat(d, &fg, cyl, head, f.data(), fill)) {
      if (e == DSK_ERR_BADMEDIA || e == DSK_ERR_BADPARM || e == DSK_ERR_NOTIMPL) {
        std::fprintf(stderr, "note: %s cannot format %u sectors at %s density (%s)\n", path.c_str(), unsigned(count),
                     high_density ? "high" : "double", dsk_strerror(e));
        return st_media_type;
      }
      return bios_status_of(e);
    }
    if (plain_ids(cyl, head, count, ids)) g = fg;  // what the disk now holds
    return st_ok;
  }
};

// Opens a device exclusively (a device the host has mounted fails with
// EBUSY), with O_DIRECT where the device takes it and its logical blocks are
// sectors of 512 bytes (direct reads of a sector need that).
int open_exclusive(const std::string& path, int mode) {
  int fd = ::open(path.c_str(), mode | O_EXCL | O_DIRECT | O_CLOEXEC);
  int block = 0;
  if (fd >= 0 && ::ioctl(fd, BLKSSZGET, &block) == 0 && block > int(sector_size)) {
    ::close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd < 0 && errno == EINVAL) fd = ::open(path.c_str(), mode | O_EXCL | O_CLOEXEC);
  return fd;
}

std::unique_ptr<block_device> open_fdc(const std::string& path, std::string& error) {
  auto dev = std::make_unique<fdc_device>();
  dev->path = path;
  dsk_err_t e = dsk_open(&dev->d, path.c_str(), "floppy", nullptr);
  if (e != DSK_ERR_OK) {
    error = "cannot open the floppy drive " + path + " (" + dsk_strerror(e) + ")";
    return nullptr;
  }
  // The layout of the disk in it, from its boot sector; a disk without one
  // (new, or not DOS's) is taken as the standard layout of a 1.44M disk.
  if (dsk_getgeom(dev->d, &dev->g) != DSK_ERR_OK || dev->g.dg_secsize != sector_size || dev->g.dg_heads != 2)
    dg_stdformat(&dev->g, FMT_1440K, nullptr, nullptr);
  dev->cylinders = uint8_t(dev->g.dg_cylinders);
  dev->sectors = uint8_t(dev->g.dg_sectors);
  int index = format_of_size(uint64_t(dev->cylinders) * 2 * dev->sectors * sector_size);
  dev->kind = index >= 0 ? media_for_format(index) : media::d35_hd;
  unsigned char st3 = 0;
  if (dsk_drive_status(dev->d, &dev->g, 0, &st3) == DSK_ERR_OK && (st3 & DSK_ST3_RO)) dev->read_only = true;
  return dev;
}

}  // namespace

std::unique_ptr<block_device> block_device::open(const std::string& path, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
    error = path + " is not a block device";
    return nullptr;
  }
  if (major(st.st_rdev) == floppy_major) return open_fdc(path, error);
  auto dev = std::make_unique<raw_device>();
  dev->path = path;
  dev->fd = open_exclusive(path, O_RDWR);
  if (dev->fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    dev->fd = open_exclusive(path, O_RDONLY);  // a device the host lets us only read: write-protected
    dev->read_only = true;
  }
  if (dev->fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno) +
            (errno == EBUSY ? " (the host has it mounted or in use)"
                            : errno == EACCES ? " (a user needs read and write permission on the device: the group "
                                                "that owns it, such as disk or floppy)"
                                              : "");
    return nullptr;
  }
  int ro = 0;
  if (::ioctl(dev->fd, BLKROGET, &ro) == 0 && ro) dev->read_only = true;
  uint64_t bytes = 0;
  if (::ioctl(dev->fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
  int index = format_of_size(bytes);
  if (index < 0) {
    error = path + ": " + std::to_string(bytes) + " bytes is not the size of a floppy disk (360K 720K 1.2M 1.44M)";
    return nullptr;
  }
  dev->kind = media_for_format(index);
  dev->cylinders = standard_formats[index].cylinders;
  dev->sectors = standard_formats[index].sectors;
  return dev;
}

}  // namespace pc::floppy
