// The drive seam inside pc/: DOS (dos/services.cpp) resolves a DOS path to a drive and a
// canonical path and calls the drive's backend. Backends: a fixed disk over a
// host directory, a floppy drive with a FAT-12 volume over BIOS sectors.
// Canonical paths: upper-case 8.3 components joined by '\', no drive letter and
// no leading backslash; "" is the root. Backends return DOS error codes; device
// errors (19, 21, 23, 27, 31 ...) are passed up, and DOS raises int 24h for them.
#pragma once
#include <cstdint>
#include <map>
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
  // FAT geometry for the Drive Parameter Block (a fixed disk over a host
  // directory leaves the defaults, which DOS fills with plausible values).
  uint16_t reserved_sectors = 1;
  uint8_t fats = 2;
  uint16_t root_entries = 512;
  uint16_t sectors_per_fat = 0;   // 0: DOS derives it from the cluster count
};

// A directory's entries for one find first/next search, in a stable order.
// When `lazy`, an entry carries only its name and the directory bit until the
// search reaches it and `details` looks it up.
class dir_listing {
 public:
  virtual ~dir_listing() = default;
  std::vector<dir_entry> entries;
  bool lazy = false;
  // Fresh size, date and attributes of entries[i]; err_file_not_found when
  // the entry went meanwhile.
  virtual uint16_t details(size_t i, dir_entry& out) = 0;
};

// Why DOS cannot reach an entry of a host directory.
enum class unreachable_kind {
  link,      // a symbolic link: never followed, so no DOS path leads out of the drive
  socket,
  fifo,
  device,    // a character or block device
  other,     // neither a file nor a directory of any kind above
  refused,   // the host refuses to read it (permissions)
  too_deep,  // a directory below DOS's deepest path (dos_names::max_dir_path)
  no_alias,  // every short alias of its directory is taken
};

// What DOS saw of a fixed disk's host directory during the run: the host
// names it showed under a short alias and the entries it could not reach.
// Paths are relative to `root`, joined by '/'.
struct host_names_report {
  std::string root;                                      // the host directory
  std::map<std::string, std::string> aliases;            // host path -> DOS path (no drive)
  std::map<std::string, unreachable_kind> unreachable;   // host path -> why
};

class drive_backend {
 public:
  virtual ~drive_backend() = default;
  virtual bool removable() const = 0;
  // Called before each DOS operation; a floppy checks the change line here and
  // remounts. Returns 0 or a device error.
  virtual uint16_t media_check() { return 0; }
  // 32h get DPB: a floppy writes its dirty buffers, forgets what it knows of
  // the disk (boot sector, buffered sectors) and mounts it afresh. Returns 0 or
  // a DOS error (a device error, or 31 for a disk without a valid BPB).
  virtual uint16_t rebuild() { return 0; }
  virtual uint16_t stat(const std::string& path, dir_entry& out) = 0;
  // Every entry of a directory (with "." and ".." for subdirectories, and the
  // volume label in the root), in a stable order.
  virtual uint16_t list(const std::string& dir, std::vector<dir_entry>& out) = 0;
  // The entries of a directory for find first/next. By default `list`, each
  // entry after the first looked up again by its path with `stat`.
  virtual uint16_t search(const std::string& dir, std::unique_ptr<dir_listing>& out);
  virtual uint16_t make_dir(const std::string& path) = 0;
  virtual uint16_t remove_dir(const std::string& path) = 0;
  virtual uint16_t remove_file(const std::string& path) = 0;
  virtual uint16_t rename(const std::string& from, const std::string& to) = 0;
  virtual uint16_t set_attr(const std::string& path, uint8_t attr) = 0;
  // Whether set_attr finds the entry before anything else can fail: a name
  // that is not there fails as a look-up does (file or path not found), never
  // with a device error such as write protect. DOS then sets attributes in one
  // step; otherwise it looks the entry up first, as the disk is read before
  // its directory is written.
  virtual bool set_attr_finds_first() const { return true; }
  // The date and time of an entry, a directory included (DOS form).
  virtual uint16_t set_entry_time(const std::string& path, uint16_t time, uint16_t date) {
    (void)path, (void)time, (void)date;
    return 1;
  }
  virtual uint16_t open(const std::string& path, uint8_t mode, std::unique_ptr<open_file>& out) = 0;
  // Creates or truncates a file with `attr`.
  virtual uint16_t create(const std::string& path, uint8_t attr, std::unique_ptr<open_file>& out) = 0;
  virtual uint16_t volume(volume_info& out) = 0;
  // Writes or replaces the volume label (11 characters); "" removes it.
  virtual uint16_t set_label(const std::string& label) { (void)label; return 1; }
  // Interrupts 25h / 26h: logical sectors, bypassing DOS's buffers. Returns 0 or
  // AX as the interrupt does (AL critical-error code, AH BIOS status). A drive
  // over a host directory has no sectors: 0103h (bad command).
  virtual uint16_t read_sectors(uint32_t first, uint16_t count, void* buf) {
    (void)first, (void)count, (void)buf;
    return 0x0103;
  }
  virtual uint16_t write_sectors(uint32_t first, uint16_t count, const void* buf) {
    (void)first, (void)count, (void)buf;
    return 0x0103;
  }
  // A drive over a host directory: what it showed and could not show so far.
  virtual const host_names_report* host_names() const { return nullptr; }
};

// The machine's drives, by number (0 = A:). DOS finds a drive's backend here.
// The fixed disks are registered by the machine at boot; network drives with a
// host directory too; SUBST and JOIN letters have no backend of their own.
void register_drive(uint8_t drive, std::unique_ptr<drive_backend> backend);  // replaces any
drive_backend* drive_at(uint8_t drive);  // null when the letter has no backend
void clear_drives();

// A fixed disk over the host directory `root` (absolute); capacity 0 = what the
// host file system has. Null when `root` is not a directory.
std::unique_ptr<drive_backend> make_host_drive(const std::string& root, uint64_t capacity);

// The same disk with every write refused as on a write-protected disk (error
// 19, a device error DOS passes to int 24h); reads go through.
std::unique_ptr<drive_backend> make_read_only(std::unique_ptr<drive_backend> inner);

struct machine_config;
// The floppy layer's part of the boot, defined there: registers a backend for
// every floppy drive of `cfg` (kinds floppy_*) and fills the disk-buffer pointer
// of the List of Lists. The machine calls it after DOS's tables (List of Lists,
// CDS, DPBs for every drive of `cfg`) are built, and before the console starts.
// May throw machine_error for a drive it cannot set up.
void boot_floppy_drives(const machine_config& cfg);

}  // namespace pc
