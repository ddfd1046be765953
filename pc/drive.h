// The drive seam inside pc/: DOS (dos.cpp) resolves a DOS path to a drive and a
// canonical path and calls the drive's backend. Backends: a fixed disk over a
// host directory, a floppy drive with a FAT-12 volume over BIOS sectors.
// Canonical paths: upper-case 8.3 components joined by '\', no drive letter and
// no leading backslash; "" is the root. Backends return DOS error codes; device
// errors (19, 21, 23, 27, 31 ...) are passed up, and DOS raises int 24h for them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

struct dir_entry {
  char name[13];      // NAME.EXT (or the label, 11 characters without a dot)
  uint8_t attr;
  uint16_t time;      // DOS form
  uint16_t date;
  uint32_t size;
};

class open_file {
 public:
  virtual ~open_file() = default;
  virtual uint16_t read(uint32_t pos, void* buf, uint16_t count, uint16_t& done) = 0;
  // A short count (done < count) with result 0 means the disk is full.
  virtual uint16_t write(uint32_t pos, const void* buf, uint16_t count, uint16_t& done) = 0;
  virtual uint16_t truncate(uint32_t size) = 0;
  virtual uint32_t size() const = 0;
  virtual uint16_t get_time(uint16_t& time, uint16_t& date) = 0;
  virtual uint16_t set_time(uint16_t time, uint16_t date) = 0;  // kept on close
  virtual uint16_t close() = 0;
};

struct volume_info {
  uint16_t bytes_per_sector;
  uint8_t sectors_per_cluster;
  uint16_t total_clusters;
  uint16_t free_clusters;
  uint8_t media;      // media descriptor
};

class drive_backend {
 public:
  virtual ~drive_backend() = default;
  virtual bool removable() const = 0;
  // Called before each DOS operation; a floppy checks the change line here and
  // remounts. Returns 0 or a device error.
  virtual uint16_t media_check() { return 0; }
  virtual uint16_t stat(const std::string& path, dir_entry& out) = 0;
  // Every entry of a directory (with "." and ".." for subdirectories, and the
  // volume label in the root), in a stable order.
  virtual uint16_t list(const std::string& dir, std::vector<dir_entry>& out) = 0;
  virtual uint16_t make_dir(const std::string& path) = 0;
  virtual uint16_t remove_dir(const std::string& path) = 0;
  virtual uint16_t remove_file(const std::string& path) = 0;
  virtual uint16_t rename(const std::string& from, const std::string& to) = 0;
  virtual uint16_t set_attr(const std::string& path, uint8_t attr) = 0;
  virtual uint16_t open(const std::string& path, uint8_t mode, std::unique_ptr<open_file>& out) = 0;
  // Creates or truncates a file with `attr`.
  virtual uint16_t create(const std::string& path, uint8_t attr, std::unique_ptr<open_file>& out) = 0;
  virtual uint16_t volume(volume_info& out) = 0;
  // Writes or replaces the volume label (11 characters); "" removes it.
  virtual uint16_t set_label(const std::string& label) { (void)label; return 1; }
};

}  // namespace pc
