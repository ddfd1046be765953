// A fixed disk over a host directory: the DOS operations on it, its files, its
// attributes and the space it counts. Every operation on a path starts in
// resolve_parent (or resolve_dir): the confined walk (host_walk.h) opens the
// directory, and the name index (host_index.h) says which host name a DOS
// name stands for; symbolic links are never shown nor followed, so nothing
// outside the root can be reached. Attributes live in the extended attribute
// user.DOSATTRIB ("0x21"); read-only also follows the owner's write permission.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <tuple>
#include <memory>
#include <unordered_map>

#include "pc/dos.h"
#include "pc/dos_names.h"
#include "pc/disks/drive.h"
#include "pc/disks/host_index.h"
#include "pc/disks/host_names.h"
#include "pc/disks/host_time.h"
#include "pc/disks/host_walk.h"

namespace pc {
namespace {

using namespace pc::dos;
using namespace pc::host_disk;

constexpr uint16_t sector_bytes = 512;
constexpr uint32_t max_clusters = 65524;  // the most a 16-bit FAT holds
constexpr const char* attr_key = "user.DOSATTRIB";

struct host_entry {
  std::string dos;   // upper-case 8.3 name
  std::string host;  // name on the host
  struct stat st;
};

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < path.size()) {
    size_t bs = path.find('\\', start);
    if (bs == std::string::npos) bs = path.size();
    if (bs > start) out.push_back(path.substr(start, bs - start));
    start = bs + 1;
  }
  return out;
}

// s into out, cut to fit and terminated, as snprintf's "%s" puts it.
template <size_t N>
void copy_text(char (&out)[N], const std::string& s) {
  size_t n = strnlen(s.c_str(), N - 1);
  std::memcpy(out, s.c_str(), n);
  out[n] = 0;
}

// The stored form of an attribute byte: "0x" and its hex digits, as "0x%x" gives it.
int attr_text(char (&buf)[8], uint8_t attr) {
  int n = 0;
  buf[n++] = '0';
  buf[n++] = 'x';
  if (attr >= 16) buf[n++] = "0123456789abcdef"[attr >> 4];
  buf[n++] = "0123456789abcdef"[attr & 15];
  buf[n] = 0;
  return n;
}

void dos_time_from_host(time_t t, uint16_t& time, uint16_t& date) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  if (year > 2107) {
    time = uint16_t(23 << 11 | 59 << 5 | 29);
    date = uint16_t(127 << 9 | 12 << 5 | 31);
    return;
  }
  time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  date = uint16_t((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

void dos_time_of(time_t t, uint16_t& time, uint16_t& date) {
  // The entries of a directory mostly share a few times: the last answer is
  // kept, as host_time_of keeps its own.
  static time_t last_t = 0;
  static uint16_t last_time = 0, last_date = 0;
  static bool have_last = false;
  if (have_last && t == last_t) {
    time = last_time, date = last_date;
    return;
  }
  dos_time_from_host(t, time, date);
  last_t = t, last_time = time, last_date = date, have_last = true;
}

time_t host_time_of(uint16_t time, uint16_t date) {
  // Files set to one date and time come in runs: the last answer is kept.
  static uint32_t last_key = 0;
  static time_t last = 0;
  uint32_t key = uint32_t(date) << 16 | time;
  if (key == last_key && key) return last;
  last = host_time::from_local((date >> 9) + 1980, ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63,
                               (time & 31) * 2);
  last_key = key;
  return last;
}

constexpr uint32_t read_ahead = 65536;     // bytes a host read brings for block reads
constexpr uint32_t read_ahead_far = 262144;      // the same for a reader far into a large file,
constexpr uint32_t read_ahead_far_from = 1 << 20;  // this far
constexpr uint16_t read_ahead_from = 2048;  // reads of this many bytes or more are block reads
// A file written in blocks past its first bytes is written to the host in
// larger ones: the writes that follow each other are gathered, the room for
// the block is reserved on the host before the first of them is taken, and
// the block goes to the host before anything else happens on a fixed disk.
// Short writes (a log's lines) go to the host as they come.
constexpr uint32_t gather_bytes = 262144;  // the most one host write of gathered bytes takes
constexpr uint32_t gather_from = 65536;    // writes before this offset go to the host as they come

class host_drive;

class host_file : public pc::open_file {
 public:
  // `st`: the file's stat when the caller has one (else its inode number is 0).
  // `fresh`: the file was just made empty by this handle (created or cut);
  // `absent_since`: see host_drive::mark_archive.
  host_file(host_drive* d, int fd, bool writable, const struct stat& st, bool fresh = false,
            uint64_t absent_since = UINT64_MAX)
      : drive_(d), fd_(fd), writable_(writable), fresh_(fresh), absent_since_(absent_since), dev_(st.st_dev), ino_(st.st_ino),
        mtime_(st.st_ino ? st.st_mtime : 0), serial_(++opened()) {}
  ~host_file() override { close(); }
  uint16_t read(uint32_t pos, void* buf, uint16_t count, uint16_t& done) override;
  uint16_t write(uint32_t pos, const void* buf, uint16_t count, uint16_t& done) override;
  uint16_t truncate(uint32_t size) override;
  uint32_t size() const override {
    flush_if_same();
    struct stat st;
    return fstat(fd_, &st) == 0 ? uint32_t(st.st_size) : 0;
  }
  uint16_t get_time(uint16_t& time, uint16_t& date) override {
    if (time_set_) {
      time = time_, date = date_;
      return 0;
    }
    if (mtime_ && !modified_) {
      // As at the open, the way DOS keeps an open file's date.
      dos_time_of(mtime_, time, date);
      return 0;
    }
    flush_if_same();
    struct stat st;
    if (fstat(fd_, &st) != 0) return err_general_failure;
    dos_time_of(st.st_mtime, time, date);
    return 0;
  }
  uint16_t set_time(uint16_t time, uint16_t date) override {
    time_set_ = true;
    time_ = time, date_ = date;
    return 0;
  }
  uint16_t close() override;
  // What is read ahead of a file goes when the file is written or cut
  // through any of its handles.
  static void written(dev_t dev, ino_t ino);
  // The gathered writes to the host, in the order they came. Called before
  // every operation of a fixed disk other than the next write that follows
  // them, so that every handle, search and drive sees the bytes.
  static void flush_gathered() {
    if (gathering()) gathering()->put_gathered();
  }
  // The same, when they are this very file's (through any handle): a look at
  // another file need not wait for them.
  void flush_if_same() const {
    host_file* g = gathering();
    if (!g || (g != this && g->made_after(*this))) return;
    if (g == this || (g->known() && known() && g->ino_ == ino_ && g->dev_ == dev_)) g->put_gathered();
  }

 private:
  host_drive* drive_;
  int fd_;
  bool writable_;
  bool fresh_;        // made empty by this handle (created or cut)
  uint64_t absent_since_;
  bool modified_ = false;
  std::unique_ptr<char[]> ahead_;  // the last host read of a block reader
  uint64_t ahead_pos_ = 0;
  uint32_t ahead_len_ = 0;
  uint32_t ahead_size_ = 0;  // what the last host read asked for
  mutable dev_t dev_ = 0;  // the file, once a read ahead or a write needs to know it
  mutable ino_t ino_ = 0;
  time_t mtime_;  // the modification time at the open, when known
  bool read_before_ = false;
  uint64_t serial_;  // the order of the opens
  static uint64_t& opened() {
    static uint64_t n = 0;
    return n;
  }
  // This is a file made new (not cut) after `other` was opened, so not the
  // file `other` has open: no stat needed to tell.
  bool made_after(const host_file& other) const { return fresh_ && !ino_ && other.serial_ < serial_; }
  bool known() const;  // dev_ and ino_ filled
  bool others_may_read() const;
  bool time_set_ = false;
  uint16_t time_ = 0, date_ = 0;

  // The writes gathered for the host: at most one file's, one run of bytes.
  struct gathered {
    host_file* file = nullptr;
    uint64_t pos = 0;   // where buf[0] goes in the file
    uint32_t len = 0;
    uint64_t size = 0;  // the file's size with them
    std::unique_ptr<char[]> buf;
  };
  static gathered& gather() {
    static auto* g = new gathered;
    return *g;
  }
  static host_file* gathering() { return gather().file; }
  bool reserve(uint64_t pos, uint64_t len);
  bool put_gathered(struct stat* st = nullptr);
  ssize_t put(const char* buf, size_t len, uint64_t pos, int& error);
  uint64_t reserved_from_ = 0, reserved_to_ = 0;  // room the host holds for this file
  uint64_t reserved_end_ = 0;    // the furthest the host ever reserved for it
  bool no_reserve_ = false;      // the host cannot reserve room: written as it comes
  uint16_t deferred_error_ = 0;  // a gathered write the host refused, told at the next call
};

// The entries of a host directory for a search, from its index: the details
// of each come from the directory kept open, when the search reaches it.
class host_listing : public pc::dir_listing {
 public:
  host_listing(host_drive* d, dir_ref dir) : drive_(d), dir_(std::move(dir)) { lazy = true; }
  uint16_t details(size_t i, dir_entry& out) override;
  std::vector<std::string> hosts;  // the host name of each entry

 private:
  host_drive* drive_;
  dir_ref dir_;
};

class host_drive : public drive_backend {
 public:
  host_drive(int root_fd, std::string root, uint64_t capacity)
      : walk_(std::make_shared<dir_handle>(root_fd)), root_fd_(root_fd), root_(std::move(root)), capacity_(capacity) {
    id_of(root_fd_, "", AT_EMPTY_PATH, walk_.root()->id);
    report_.root = root_;
    // Drives over one host tree (a root inside another's) see each other's
    // changes as their own in the shared index, but not in their counts.
    auto inside = [](const std::string& a, const std::string& b) {
      return a == b || b == "/" || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
    };
    for (host_drive* other : live_drives())
      if (inside(root_, other->root_) || inside(other->root_, root_)) shares_tree_ = other->shares_tree_ = true;
    live_drives().push_back(this);
    uint64_t total = capacity;
    if (!total) {
      struct statvfs sv;
      total = fstatvfs(root_fd_, &sv) == 0 ? uint64_t(sv.f_blocks) * sv.f_frsize : 0;
    }
    spc_ = 4;  // 2048-byte clusters, growing as DOS does for big disks
    while (total / (uint64_t(sector_bytes) * spc_) > max_clusters && spc_ < 64) spc_ = uint8_t(spc_ * 2);
    total_clusters_ = uint32_t(std::min<uint64_t>(total / cluster_bytes(), max_clusters));
  }
  ~host_drive() override {
    auto& live = live_drives();
    live.erase(std::find(live.begin(), live.end(), this));
  }

  uint32_t cluster_bytes() const { return uint32_t(sector_bytes) * spc_; }
  uint64_t clusters_of(uint64_t size) const { return (size + cluster_bytes() - 1) / cluster_bytes(); }

  bool removable() const override { return false; }

  uint16_t stat(const std::string& path, dir_entry& out) override {
    target t;
    if (uint16_t e = resolve_parent(path, 0, change::none, t)) return e;
    if (t.comps.empty()) {
      out = {};
      out.attr = attr_directory;
      struct stat st;
      if (fstat(root_fd_, &st) == 0) dos_time_of(st.st_mtime, out.time, out.date);
      return 0;
    }
    if (!t.exists) return err_file_not_found;
    out = entry_of(t.fd(), t.he);
    return 0;
  }

  uint16_t list(const std::string& path, std::vector<dir_entry>& out) override {
    bool sub;
    dir_ref dref;
    if (uint16_t e = resolve_dir(path, sub, dref)) return e;
    int dir = dref->fd;
    out.clear();
    if (sub) {
      struct stat st;
      dir_entry d{};
      d.attr = attr_directory;
      if (fstat(dir, &st) == 0) dos_time_of(st.st_mtime, d.time, d.date);
      std::strcpy(d.name, ".");
      out.push_back(d);
      std::strcpy(d.name, "..");
      out.push_back(d);
    }
    if (const name_index::names* names = index_.of(*dref)) {
      for (const auto& [dos, n] : *names) {
        host_entry he{dos, n.host, {}};
        if (fstatat(dir, n.host.c_str(), &he.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(he.st.st_mode) || S_ISDIR(he.st.st_mode)) out.push_back(entry_of(dir, he));
      }
    }
    return 0;
  }

  uint16_t search(const std::string& path, std::unique_ptr<dir_listing>& out) override {
    bool sub;
    dir_ref dref;
    if (uint16_t e = resolve_dir(path, sub, dref)) return e;
    auto l = std::make_unique<host_listing>(this, dref);
    if (sub) {
      struct stat st;
      dir_entry d{};
      d.attr = attr_directory;
      if (fstat(dref->fd, &st) == 0) dos_time_of(st.st_mtime, d.time, d.date);
      for (const char* dots : {".", ".."}) {
        std::strcpy(d.name, dots);
        l->entries.push_back(d);
        l->hosts.emplace_back();
      }
    }
    if (const name_index::names* names = index_.of(*dref)) {
      for (const auto& [dos, n] : *names) {
        dir_entry d{};
        copy_text(d.name, dos);
        d.attr = n.is_dir ? attr_directory : 0;
        l->entries.push_back(d);
        l->hosts.push_back(n.host);
      }
    }
    out = std::move(l);
    return 0;
  }

  uint16_t make_dir(const std::string& path) override {
    target t;
    if (uint16_t e = resolve_parent(path, err_access_denied, change::names, t)) return e;
    if (t.exists) return err_access_denied;
    if (capacity_ && free_clusters() == 0) return err_access_denied;  // no cluster for it
    std::string host = host_names::from_cp437(t.name());
    if (mkdirat(t.fd(), host.c_str(), 0777) != 0) return errno_to_dos(errno, err_path_not_found);
    index_.added(*t.dir, t.name(), host, true);
    adjust_used(int64_t(cluster_bytes()));
    return 0;
  }

  uint16_t remove_dir(const std::string& path) override {
    target t;
    if (uint16_t e = resolve_parent(path, err_access_denied, change::names, t)) return e;
    if (!t.exists || !S_ISDIR(t.he.st.st_mode)) return err_path_not_found;
    if (unlinkat(t.fd(), t.he.host.c_str(), AT_REMOVEDIR) != 0) return err_access_denied;  // not empty
    walk_.forget_kept();
    index_.removed(*t.dir, t.he.dos);
    index_.removed_dir(t.he.st);
    forget_attr(t.he.st);
    adjust_used(-int64_t(cluster_bytes()));
    return 0;
  }

  uint16_t remove_file(const std::string& path) override {
    target t;
    if (uint16_t e = resolve_parent(path, err_file_not_found, change::names, t)) return e;
    if (!t.exists) return err_file_not_found;
    const host_entry& he = t.he;
    if (S_ISDIR(he.st.st_mode)) return err_access_denied;
    if (attr_of(t.fd(), he) & attr_readonly) return err_access_denied;
    if (unlinkat(t.fd(), he.host.c_str(), 0) != 0) return errno_to_dos(errno, err_file_not_found);
    tunnel_out(*t.dir, he.dos, he.host);
    index_.removed(*t.dir, he.dos);
    forget_attr(he.st);
    adjust_used(-int64_t(clusters_of(uint64_t(he.st.st_size)) * cluster_bytes()));
    return 0;
  }

  uint16_t rename(const std::string& from, const std::string& to) override {
    target f, t;
    if (uint16_t e = resolve_parent(from, err_access_denied, change::names, f)) return e;
    if (uint16_t e = resolve_parent(to, err_access_denied, change::names, t, true)) return e;
    if (!f.exists) return err_file_not_found;
    if (t.exists) return err_access_denied;
    const host_entry& he = f.he;
    bool is_dir = S_ISDIR(he.st.st_mode);
    bool same_parent = std::equal(f.comps.begin(), f.comps.end() - 1, t.comps.begin(), t.comps.end() - 1);
    if (is_dir && !same_parent) return err_access_denied;  // DOS renames directories in place only
    std::string host = is_dir ? host_names::from_cp437(t.name()) : tunnel_in(*t.dir, t.name());
    if (renameat(f.fd(), he.host.c_str(), t.fd(), host.c_str()) != 0) return errno_to_dos(errno, err_file_not_found);
    if (!is_dir) tunnel_out(*f.dir, he.dos, he.host);
    if (is_dir) walk_.forget_kept();
    index_.renamed(*f.dir, he.dos, *t.dir, t.name(), host, is_dir);
    if (is_dir) index_.touched_dir(*t.dir, host, he.st);  // a renamed directory's own times move
    return 0;
  }

  uint16_t set_attr(const std::string& path, uint8_t attr) override {
    target t;
    if (uint16_t e = resolve_parent(path, err_access_denied, change::none, t)) return e;
    if (!t.exists) return err_file_not_found;
    int dir = t.fd();
    const host_entry& he = t.he;
    bool is_dir = S_ISDIR(he.st.st_mode);
    attr &= attr_readonly | attr_hidden | attr_system | attr_archive;
    // The extended attribute is written while the file still lets us write
    // it: before its write permission goes, after it comes back.
    mode_t mode = he.st.st_mode & 07777;
    if (!is_dir) mode = (attr & attr_readonly) ? mode & ~mode_t(0222) : mode | S_IWUSR;
    int stored = load_attr(dir, he);
    if (stored < 0 && !is_dir) stored = attr_archive;  // none stored reads as archive
    if (mode == (he.st.st_mode & 07777) && stored == attr) return 0;  // as it is already
    bool locking = mode != (he.st.st_mode & 07777) && !(mode & S_IWUSR);
    if (locking) store_attr(dir, he, attr);
    if (mode != (he.st.st_mode & 07777) && fchmodat(dir, he.host.c_str(), mode, 0) != 0)
      return errno_to_dos(errno, err_file_not_found);
    if (!locking) store_attr(dir, he, attr);
    if (is_dir) index_.touched_dir(*t.dir, he.host, he.st);
    return 0;
  }

  uint16_t set_entry_time(const std::string& path, uint16_t time, uint16_t date) override {
    target t;
    if (uint16_t e = resolve_parent(path, err_access_denied, change::none, t)) return e;
    if (!t.exists) return err_file_not_found;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = host_time_of(time, date);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    if (utimensat(t.fd(), t.he.host.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return errno_to_dos(errno, err_file_not_found);
    if (S_ISDIR(t.he.st.st_mode)) index_.touched_dir(*t.dir, t.he.host, t.he.st);
    return 0;
  }

  uint16_t open(const std::string& path, uint8_t mode, std::unique_ptr<pc::open_file>& out) override {
    target t;
    if (uint16_t e = resolve_parent(path, err_access_denied, change::none, t)) return e;
    if (!t.exists) return err_file_not_found;
    const host_entry& he = t.he;
    if (!S_ISREG(he.st.st_mode)) return err_access_denied;
    bool writable = (mode & 7) != open_read;
    if (writable && (attr_of(t.fd(), he) & attr_readonly)) return err_access_denied;
    int flags = ((mode & 7) == open_read ? O_RDONLY : (mode & 7) == open_write ? O_WRONLY : O_RDWR);
    int fd = openat(t.fd(), he.host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == EACCES && !writable) index_.refused(*t.dir, he.host);
      return errno_to_dos(e, err_file_not_found);
    }
    out = std::make_unique<host_file>(this, fd, writable, he.st);
    return 0;
  }

  uint16_t create(const std::string& path, uint8_t attr, std::unique_ptr<pc::open_file>& out) override {
    target t;
    if (uint16_t e = resolve_parent(path, err_access_denied, change::names, t)) return e;
    int dir = t.fd();
    const host_entry& he = t.he;
    std::string name;
    int64_t old_clusters = 0;
    if (!t.exists) name = tunnel_in(*t.dir, t.name());
    if (t.exists) {
      if (!S_ISREG(he.st.st_mode)) return err_access_denied;
      if (attr_of(dir, he) & attr_readonly) return err_access_denied;
      name = he.host;
      old_clusters = int64_t(clusters_of(uint64_t(he.st.st_size)));
    }
    int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno_to_dos(errno, err_path_not_found);
    if (t.exists) host_file::written(he.st.st_dev, he.st.st_ino);
    if (!t.exists) index_.added(*t.dir, t.name(), name, false);
    adjust_used(-old_clusters * int64_t(cluster_bytes()));
    struct stat now{};
    attr = uint8_t((attr & (attr_readonly | attr_hidden | attr_system)) | attr_archive);
    // A new file of the archive attribute alone stores none: an absent one
    // reads as archive, to DOS and to the host's tools alike.
    bool plain = !t.exists && attr == attr_archive && fallback_.empty() && !told_no_xattrs_;
    // A new file needs its stat only to lose its write permission, or to keep
    // its attribute where the host cannot.
    if (t.exists || (attr & attr_readonly) || !fallback_.empty() || told_no_xattrs_) fstat(fd, &now);
    if (!plain) store_attr(fd, now, attr);  // before the write permission goes
    if (attr & attr_readonly) fchmod(fd, now.st_mode & 07777 & ~mode_t(0222));
    out = std::make_unique<host_file>(this, fd, true, now, true, plain ? attr_stores_ : no_epoch);
    return 0;
  }

  uint16_t volume(volume_info& out) override {
    begin_call();
    out = {};
    out.bytes_per_sector = sector_bytes;
    out.sectors_per_cluster = spc_;
    out.total_clusters = uint16_t(total_clusters_);
    if (capacity_) index_.of(*walk_.root());  // a root changed behind our back: count again
    out.free_clusters = uint16_t(free_clusters());
    out.media = 0xF8;
    return 0;
  }

  // Bytes a file now `old_size` long may grow to, as far as the disk has room.
  uint64_t room_for(uint64_t old_size, uint64_t wanted) {
    if (!capacity_) return wanted;
    uint64_t limit = (clusters_of(old_size) + free_clusters()) * cluster_bytes();
    return std::min(wanted, limit);
  }
  void size_changed(uint64_t old_size, uint64_t new_size) {
    adjust_used(int64_t(clusters_of(new_size) - clusters_of(old_size)) * int64_t(cluster_bytes()));
  }

  uint8_t attr_of(int dir, const host_entry& he) {
    bool is_dir = S_ISDIR(he.st.st_mode);
    int stored = load_attr(dir, he);
    uint8_t a;
    if (is_dir)
      a = uint8_t(attr_directory | (stored >= 0 ? stored & (attr_hidden | attr_system) : 0));
    else
      a = uint8_t(stored >= 0 ? stored & (attr_readonly | attr_hidden | attr_system | attr_archive) : attr_archive);
    if (!is_dir && !(he.st.st_mode & S_IWUSR)) a |= attr_readonly;
    return a;
  }

  // Attribute stores of this drive so far; no_epoch: a file's attribute is
  // not known to be absent.
  static constexpr uint64_t no_epoch = UINT64_MAX;
  uint64_t attr_stores() const { return attr_stores_; }

  // Sets the archive bit of a file written through `fd`, at its close: the
  // attribute it then has is kept for the lookups that follow. `absent_since`:
  // the count of stores when the file was made with no attribute; when none
  // came since (nor from another drive over the tree), it still reads as
  // archive and nothing is asked of the host.
  void mark_archive(int fd, uint64_t absent_since) {
    if (absent_since == attr_stores_ && !shares_tree_) return;
    char buf[32];
    ssize_t n = fgetxattr(fd, attr_key, buf, sizeof buf - 1);
    struct stat st{};
    int stored = -1;
    if (n > 0) {
      buf[n] = 0;
      stored = int(std::strtoul(buf, nullptr, 0) & 0xFF);
    } else if (fstat(fd, &st) == 0) {
      auto it = fallback_.find({st.st_dev, st.st_ino});
      if (it != fallback_.end()) stored = it->second;
    }
    uint8_t a = uint8_t(stored >= 0 ? stored : 0);
    if (!(a & attr_archive)) {
      if (n > 0 && fstat(fd, &st) != 0) return;
      store_attr(fd, st, uint8_t(a | attr_archive));
      return;
    }
    if (n > 0 && fstat(fd, &st) == 0) {
      if (attr_memo_.size() >= attr_memo_limit()) attr_memo_.clear();
      attr_memo_[{st.st_dev, st.st_ino}] = attr_memo{st.st_ctim, stored};
    }
  }

  // The largest file the host lets this process write, asked at the drive's
  // first reservation (the programs on it cannot change it).
  uint64_t size_limit() {
    if (!size_limit_) {
      struct rlimit rl;
      size_limit_ = getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? uint64_t(rl.rlim_cur) : UINT64_MAX;
    }
    return size_limit_;
  }

  // A change of this drive's own to a file's size, on a disk without a
  // capacity: only drives over the same tree need to know of it.
  bool counts_space() const { return capacity_ != 0; }
  void wrote() { adjust_used(0); }

  const host_names_report* host_names() const override { return &report_; }

  // The entry i of a search in directory `dir`, looked up afresh.
  uint16_t listed_details(int dir, const std::string& dos, const std::string& host, dir_entry& out) {
    begin_call();
    host_entry he{dos, host, {}};
    if (fstatat(dir, host.c_str(), &he.st, AT_SYMLINK_NOFOLLOW) != 0) return err_file_not_found;
    if (!S_ISREG(he.st.st_mode) && !S_ISDIR(he.st.st_mode)) return err_file_not_found;
    out = entry_of(dir, he);
    return 0;
  }

 private:
  host_names_report report_;  // what DOS saw and could not reach, for the machine's report
  confined_walk walk_;
  name_index index_{report_};
  int root_fd_;
  std::string root_;  // the host directory, resolved
  uint64_t capacity_;
  uint8_t spc_;
  uint32_t total_clusters_;
  int64_t used_ = -1;  // bytes in use, counted in clusters, when the disk has a capacity
  static std::vector<host_drive*>& live_drives() {
    static auto* drives = new std::vector<host_drive*>;
    return *drives;
  }
  // The stored attribute of a file as last read, with the change time then.
  struct attr_memo {
    timespec ctime;
    int stored;
  };
  // Twice the largest directory (a copy reads one and writes another), at least 1024.
  size_t attr_memo_limit() const { return std::max<size_t>(1024, 2 * index_.largest_dir()); }
  struct file_hash {
    size_t operator()(const std::pair<dev_t, ino_t>& f) const {
      return std::hash<uint64_t>()(uint64_t(f.second) * 0x9E3779B97F4A7C15ull ^ uint64_t(f.first));
    }
  };
  std::unordered_map<std::pair<dev_t, ino_t>, attr_memo, file_hash> attr_memo_;  // looked up at every call
  bool shares_tree_ = false;  // another drive's root is inside this one's, or this inside it
  std::map<std::pair<dev_t, ino_t>, uint8_t> fallback_;  // attributes where the host has no xattrs
  bool told_no_xattrs_ = false;                          // the user has been told so, once
  uint64_t attr_stores_ = 0;                             // attributes this drive stored
  uint64_t size_limit_ = 0;                              // see size_limit

  // A DOS path resolved for an operation on its last component.
  struct target {
    std::vector<std::string> comps;  // empty for the root
    dir_ref dir;                     // the directory that holds it
    host_entry he;                   // the entry, when `exists`
    bool exists = false;
    int fd() const { return dir->fd; }
    const std::string& name() const { return comps.back(); }
  };
  // What an operation does to the directory that holds its entry.
  enum class change { none, names };  // names: adds, removes or renames an entry
  // The start of every operation of this drive: the gathered writes go to
  // the host, and the directories' times are checked afresh.
  void begin_call() {
    host_file::flush_gathered();
    name_index::begin_call();
    walk_.begin_call();
  }
  // The prologue of every operation on a path: begin_call (unless
  // `same_call`), the confined walk opens the parent of `path`, and the last
  // component is looked up in it. `at_root` is the result for the root itself
  // (0: the root is a target, with no components).
  uint16_t resolve_parent(const std::string& path, uint16_t at_root, change how, target& out, bool same_call = false) {
    if (!same_call) begin_call();
    out.comps = split(path);
    if (out.comps.empty()) return at_root;
    if (uint16_t e = walk_.open_dir(out.comps, out.comps.size() - 1, index_, out.dir)) return e;
    out.exists = lookup(*out.dir, out.name(), how, out.he);
    return 0;
  }
  // The same for an operation on the directory `path` itself; `sub`: it is
  // not the root.
  uint16_t resolve_dir(const std::string& path, bool& sub, dir_ref& out) {
    begin_call();
    auto comps = split(path);
    sub = !comps.empty();
    return walk_.open_dir(comps, comps.size(), index_, out);
  }

  // The entry that DOS name stands for in a host directory, with a fresh stat
  // of it. When the entry went or changed kind behind our back, the directory
  // is scanned again. A change to the directory's names needs them current
  // first: its own change takes the directory's new times.
  bool lookup(const dir_handle& dir, const std::string& dos_name, change how, host_entry& out) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      host_entry he{dos_name, {}, {}};
      bool is_dir;
      bool own = attempt == 0 && how == change::none && index_.find_own(dir, dos_name, he.host);
      if (!own && !index_.find(dir, dos_name, he.host, is_dir)) return false;
      if (fstatat(dir.fd, he.host.c_str(), &he.st, AT_SYMLINK_NOFOLLOW) == 0 &&
          (S_ISREG(he.st.st_mode) || S_ISDIR(he.st.st_mode))) {
        out = std::move(he);
        return true;
      }
      index_.stale(dir);
    }
    return false;
  }

  // The host names of files this drive removed or renamed away in the run, by
  // directory and DOS name. A file made under that DOS name again takes the
  // host name back, so that a program replacing a file (delete it, then create
  // or rename another in its place) keeps the name the host had for it.
  std::map<std::tuple<uint32_t, uint32_t, uint64_t, std::string>, std::string> tunnel_;
  static constexpr size_t max_tunnel = 4096;
  static std::tuple<uint32_t, uint32_t, uint64_t, std::string> tunnel_key(const dir_handle& dir, const std::string& dos) {
    return {dir.id.dev_major, dir.id.dev_minor, dir.id.ino, dos};
  }
  void tunnel_out(const dir_handle& dir, const std::string& dos, const std::string& host) {
    if (tunnel_.size() >= max_tunnel) tunnel_.clear();
    tunnel_[tunnel_key(dir, dos)] = host;
  }
  // The host name for a new file of DOS name `dos` in `dir`.
  std::string tunnel_in(const dir_handle& dir, const std::string& dos) {
    if (tunnel_.empty()) return host_names::from_cp437(dos);
    auto it = tunnel_.find(tunnel_key(dir, dos));
    if (it == tunnel_.end()) return host_names::from_cp437(dos);
    std::string host = std::move(it->second);
    tunnel_.erase(it);
    // Not when the host made a file of that name meanwhile.
    struct stat st;
    if (fstatat(dir.fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
      return host_names::from_cp437(dos);
    return host;
  }

  // The running count of bytes in use follows this drive's own changes; a
  // drive over a shared tree counts again after another drive's changes.
  static uint64_t& shared_changes() {
    static uint64_t n = 0;
    return n;
  }
  uint64_t changes_seen_ = 0;
  void adjust_used(int64_t delta) {
    if (used_ >= 0) used_ += delta;
    if (!shares_tree_) return;
    bool current = changes_seen_ == shared_changes();
    ++shared_changes();
    if (current) changes_seen_ = shared_changes();
  }

  uint32_t free_clusters() {
    if (capacity_) {
      bool changed = index_.take_tree_changed();  // a directory changed behind our back
      if (shares_tree_ && changes_seen_ != shared_changes()) changed = true;
      if (used_ < 0 || changed) {
        changes_seen_ = shared_changes();
        used_ = int64_t(count_used(dup(root_fd_)));
      }
      uint64_t cap_clusters = std::min<uint64_t>(capacity_ / cluster_bytes(), total_clusters_);
      uint64_t used_clusters = uint64_t(used_) / cluster_bytes();
      return uint32_t(used_clusters >= cap_clusters ? 0 : cap_clusters - used_clusters);
    }
    struct statvfs sv;
    if (fstatvfs(root_fd_, &sv) != 0) return 0;
    return uint32_t(std::min<uint64_t>(uint64_t(sv.f_bavail) * sv.f_frsize / cluster_bytes(), total_clusters_));
  }

  // Cluster-rounded bytes of every file and directory below `dir` (closes it).
  uint64_t count_used(int dir) {
    DIR* d = fdopendir(dir);
    if (!d) {
      ::close(dir);
      return 0;
    }
    uint64_t sum = 0;
    rewinddir(d);  // a duplicated descriptor shares its position
    while (dirent* de = readdir(d)) {
      if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
      struct stat st;
      if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode)) sum += clusters_of(uint64_t(st.st_size)) * cluster_bytes();
      if (S_ISDIR(st.st_mode)) {
        sum += cluster_bytes();
        int sub = openat(dirfd(d), de->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) sum += count_used(sub);
      }
    }
    closedir(d);
    return sum;
  }

  static bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }

  // The extended attribute of `name` in `dir`, never through a link: by the
  // host's call for it where there is one, else by the descriptor's path.
  static ssize_t get_attr_at(int dir, const std::string& name, char* buf, size_t size) {
#ifdef __linux__
    static bool have_call = true;
    if (have_call) {
      struct {
        uint64_t value;
        uint32_t size;
        uint32_t flags;
      } args{uint64_t(reinterpret_cast<uintptr_t>(buf)), uint32_t(size), 0};
      constexpr long getxattrat = 464;  // the same number on every architecture
      long n = syscall(getxattrat, dir, name.c_str(), AT_SYMLINK_NOFOLLOW, attr_key, &args, sizeof args);
      if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return n;
      have_call = false;  // an older host, or one that filters the call
    }
#endif
    return lgetxattr(proc_path(dir, name).c_str(), attr_key, buf, size);
  }
  static std::string proc_path(int dir, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(dir) + "/" + name;
  }

  // The stored attribute byte, or -1 when there is none. What the extended
  // attribute said is kept while the file's change time stays the same (a
  // change of the attribute moves it), so a file is read once, not once a call.
  int load_attr(int dir, const host_entry& he) {
    auto key = std::make_pair(he.st.st_dev, he.st.st_ino);
    int stored = -1;
    auto m = attr_memo_.find(key);
    if (m != attr_memo_.end() && same_time(m->second.ctime, he.st.st_ctim)) {
      stored = m->second.stored;
    } else {
      char buf[32];
      ssize_t n = get_attr_at(dir, he.host, buf, sizeof buf - 1);
      if (n > 0) {
        buf[n] = 0;
        stored = int(std::strtoul(buf, nullptr, 0) & 0xFF);
      }
      if (attr_memo_.size() >= attr_memo_limit()) attr_memo_.clear();
      attr_memo_[key] = attr_memo{he.st.st_ctim, stored};
    }
    if (stored >= 0) return stored;
    auto it = fallback_.find(key);
    return it == fallback_.end() ? -1 : it->second;
  }
  void store_attr(int dir, const host_entry& he, uint8_t attr) {
    ++attr_stores_;
    char buf[8];
    int n = attr_text(buf, attr);
    attr_memo_.erase({he.st.st_dev, he.st.st_ino});
    if (lsetxattr(proc_path(dir, he.host).c_str(), attr_key, buf, size_t(n), 0) == 0) return;
    no_xattrs(he.st, attr);
  }
  // The same through the open file (`st` may be left empty for a new file).
  void store_attr(int fd, struct stat st, uint8_t attr) {
    ++attr_stores_;
    char buf[8];
    int n = attr_text(buf, attr);
    attr_memo_.erase({st.st_dev, st.st_ino});
    if (fsetxattr(fd, attr_key, buf, size_t(n), 0) == 0) return;
    int e = errno;
    if (st.st_ino == 0) fstat(fd, &st);
    errno = e;
    no_xattrs(st, attr);
  }
  void no_xattrs(const struct stat& st, uint8_t attr) {
    if (!told_no_xattrs_) {
      told_no_xattrs_ = true;
      std::fprintf(stderr, "note: the host file system of a fixed disk cannot keep DOS attributes (%s); "
                   "they last until the machine stops\n", std::strerror(errno));
    }
    fallback_[{st.st_dev, st.st_ino}] = attr;
  }
  void forget_attr(const struct stat& st) {
    fallback_.erase({st.st_dev, st.st_ino});
    attr_memo_.erase({st.st_dev, st.st_ino});
  }

  dir_entry entry_of(int dir, const host_entry& he) {
    dir_entry d{};
    copy_text(d.name, he.dos);
    d.attr = attr_of(dir, he);
    dos_time_of(he.st.st_mtime, d.time, d.date);
    d.size = S_ISDIR(he.st.st_mode) ? 0 : uint32_t(std::min<off_t>(he.st.st_size, 0xFFFFFFFF));
    return d;
  }
};

std::vector<host_file*>& readers() {
  static auto* r = new std::vector<host_file*>;  // the open files with a read ahead
  return *r;
}

// Whether a read ahead may hold this file's bytes (dev_ and ino_ then filled):
// a file made new after every reader was opened is not theirs.
bool host_file::others_may_read() const {
  for (host_file* f : readers())
    if (!made_after(*f)) return known();
  return false;
}

bool host_file::known() const {
  if (ino_) return true;
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  dev_ = st.st_dev, ino_ = st.st_ino;
  return true;
}

void host_file::written(dev_t dev, ino_t ino) {
  for (host_file* f : readers())
    if (f->ino_ == ino && f->dev_ == dev) f->ahead_len_ = 0;
}

uint16_t host_file::read(uint32_t pos, void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  flush_if_same();
  uint64_t end = ahead_pos_ + ahead_len_;
  if (ahead_ && pos >= ahead_pos_ && pos < end &&
      (uint64_t(pos) + count <= end || ahead_len_ < ahead_size_)) {
    // From what the last host read brought; one that came short ended at the
    // end of the file.
    done = uint16_t(std::min<uint64_t>(count, end - pos));
    std::memcpy(buf, ahead_.get() + (pos - ahead_pos_), done);
    return 0;
  }
  bool first = !read_before_;
  read_before_ = true;
  // A file's first read brings the block it starts, the way a program reads
  // a header and then the file.
  if (count < read_ahead_from && !(first && ino_)) {
    ssize_t n = pread(fd_, buf, count, off_t(pos));
    if (n < 0) return errno == EBADF ? err_access_denied : err_read_fault;
    done = uint16_t(n);
    return 0;
  }
  // A program reading in blocks: one host read for several of them.
  if (!ahead_) {
    if (!known()) {
      ssize_t n = pread(fd_, buf, count, off_t(pos));
      if (n < 0) return errno == EBADF ? err_access_denied : err_read_fault;
      done = uint16_t(n);
      return 0;
    }
    ahead_ = std::make_unique_for_overwrite<char[]>(read_ahead);
    ahead_size_ = read_ahead;
    readers().push_back(this);
  }
  if (pos >= read_ahead_far_from && ahead_size_ < read_ahead_far) {
    ahead_ = std::make_unique_for_overwrite<char[]>(read_ahead_far);  // a large file read through
    ahead_size_ = read_ahead_far;
  }
  ahead_len_ = 0;
  ssize_t n = pread(fd_, ahead_.get(), ahead_size_, off_t(pos));
  if (n < 0) return errno == EBADF ? err_access_denied : err_read_fault;
  ahead_pos_ = pos, ahead_len_ = uint32_t(n);
  done = uint16_t(std::min<uint32_t>(count, ahead_len_));
  std::memcpy(buf, ahead_.get(), done);
  return 0;
}

// One host write loop; the bytes the host took, and errno when it stopped
// short of `len` for a reason other than a full disk.
ssize_t host_file::put(const char* buf, size_t len, uint64_t pos, int& error) {
  size_t written = 0;
  error = 0;
  while (written < len) {
    ssize_t n = pwrite(fd_, buf + written, len - written, off_t(pos + written));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) error = errno;
      break;
    }
    written += size_t(n);
  }
  return ssize_t(written);
}

// Room on the host for the bytes [pos, pos + len) of this file, reserved
// without changing its size, so that a gathered write cannot fail for want of
// space when it reaches the host. False where the host has no room or cannot
// reserve it; such writes then go to the host as they come, and a full disk
// shows at the write that does not fit.
bool host_file::reserve(uint64_t pos, uint64_t len) {
  if (no_reserve_) return false;
  // A limit on the size of the files this process writes is told by the
  // write that crosses it, which a reservation does not see.
  uint64_t end = pos + len;
  if (end > drive_->size_limit()) return false;
  if (pos >= reserved_from_ && end <= reserved_to_) return true;
  bool extends = pos >= reserved_from_ && pos <= reserved_to_ && reserved_to_ > reserved_from_;
  uint64_t from = extends ? reserved_to_ : pos;
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(end - from)) != 0) {
    // Unsupported here, or the host is nearly full: this file is written as
    // it comes from now on.
    no_reserve_ = true;
    return false;
  }
  if (!extends) reserved_from_ = pos;
  reserved_to_ = end;
  reserved_end_ = std::max(reserved_end_, end);
  return true;
}

// `st`, when given, is filled with the file's stat after the write (true).
bool host_file::put_gathered(struct stat* st) {
  gathered& g = gather();
  g.file = nullptr;
  int error;
  ssize_t n = put(g.buf.get(), g.len, g.pos, error);
  // Room was reserved for these bytes, so only a failing host refuses them;
  // the program hears of it at its next call on this file.
  if (uint32_t(n) < g.len && !deferred_error_) deferred_error_ = error == EIO || !error ? err_write_fault : err_access_denied;
  g.len = 0;
  bool have = false;
  if (st && fstat(fd_, st) == 0) have = true, dev_ = st->st_dev, ino_ = st->st_ino;
  if (others_may_read()) host_file::written(dev_, ino_);
  return have;
}

uint16_t host_file::write(uint32_t pos, const void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  if (!writable_) return err_access_denied;
  gathered& g = gather();
  bool follows = g.file == this && pos == g.pos + g.len;
  if (g.file && !follows) flush_gathered();
  if (deferred_error_) {
    uint16_t e = deferred_error_;
    deferred_error_ = 0;
    return e;
  }
  // A disk with a capacity counts the clusters a write takes; one without
  // lets the host say when it is full.
  bool counted = drive_->counts_space();
  uint64_t old = follows ? g.size : counted ? size() : 0;
  uint64_t may = count;
  if (counted) {
    uint64_t end = std::max<uint64_t>(old, uint64_t(pos) + count);
    uint64_t room = drive_->room_for(old, end);
    may = room <= pos ? 0 : std::min<uint64_t>(count, room - pos);
  }
  uint64_t end = uint64_t(pos) + may;
  // Past a file's first bytes the writes that follow a block join it. A
  // file's first bytes go to the host as they come: gathering them would
  // reserve room for a whole block for every small file and give back the
  // rest at its close, which on a host disk that discards freed blocks costs
  // more than the writes it spares.
  bool joins = pos >= gather_from && (follows || count >= read_ahead_from);
  if (may == count && joins) {
    if (follows && g.len + count > gather_bytes) flush_gathered(), follows = false;
    // A new block starts here, with the room for all of it reserved first.
    if (!follows && reserve(pos, gather_bytes)) {
      if (!g.buf) g.buf = std::make_unique_for_overwrite<char[]>(gather_bytes);
      g.file = this, g.pos = pos, g.len = 0, g.size = old;  // the size counts on a disk with a capacity
      follows = true;
    }
    if (follows) {
      std::memcpy(g.buf.get() + g.len, buf, count);
      g.len += count;
      g.size = std::max(g.size, end);
      modified_ = true;
      if (counted) drive_->size_changed(old, g.size);
      else drive_->wrote();
      done = count;
      return 0;
    }
  }
  int error = 0;
  size_t written = 0;
  bool put_run = false;
  if (follows && may && g.len + may <= gather_bytes) {
    // What came before goes first, in the same host write: a short write
    // after a file's blocks (its end) costs no call of its own.
    std::memcpy(g.buf.get() + g.len, buf, size_t(may));
    uint32_t run = g.len;
    g.file = nullptr, g.len = 0;
    ssize_t n = put(g.buf.get(), run + size_t(may), g.pos, error);
    put_run = true;
    if (n >= ssize_t(run)) {
      written = size_t(n) - run;
    } else {
      if (!deferred_error_) deferred_error_ = error == EIO || !error ? err_write_fault : err_access_denied;
      written = size_t(put(static_cast<const char*>(buf), may, pos, error));
    }
  } else {
    if (gathering() == this) flush_gathered();  // what came before goes first
    written = size_t(put(static_cast<const char*>(buf), may, pos, error));
  }
  if (written) modified_ = true;
  if ((written || put_run) && others_may_read()) host_file::written(dev_, ino_);
  if (counted) drive_->size_changed(old, std::max(old, uint64_t(pos) + written));
  else if (written) drive_->wrote();
  done = uint16_t(written);
  if (error) return error == EIO ? err_write_fault : err_access_denied;
  return 0;
}

uint16_t host_file::truncate(uint32_t new_size) {
  if (!writable_) return err_access_denied;
  flush_gathered();  // the host's writes in the order they came
  uint64_t old = size();
  if (new_size > old && drive_->room_for(old, new_size) < new_size) return 0;  // no room: stays
  if (ftruncate(fd_, off_t(new_size)) != 0) return err_access_denied;
  reserved_from_ = reserved_to_ = reserved_end_ = 0;  // the host let go of the room past the end
  modified_ = true;
  if (others_may_read()) host_file::written(dev_, ino_);
  drive_->size_changed(old, new_size);
  return 0;
}

uint16_t host_file::close() {
  if (fd_ < 0) return 0;
  // This file's gathered bytes go first; another's too when the close
  // writes to the host, to keep the host's writes in the order they came.
  struct stat st;
  bool have_st = false;
  if (gathering() == this) have_st = put_gathered(reserved_end_ ? &st : nullptr);
  else if (time_set_ || modified_) flush_gathered();
  uint16_t result = deferred_error_;
  if (reserved_end_) {
    // The room reserved past the file's end goes back to the host (a cut to
    // the same size lets go of it).
    if ((have_st || fstat(fd_, &st) == 0) && uint64_t(st.st_size) < reserved_end_) {
      int cut = ftruncate(fd_, st.st_size);  // a failure leaves only room taken
      (void)cut;
    }
  }
  if (time_set_) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = host_time_of(time_, date_);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    if (futimens(fd_, ts) != 0) result = err_access_denied;
  }
  if (modified_) drive_->mark_archive(fd_, absent_since_);
  ::close(fd_);
  fd_ = -1;
  if (ahead_) {
    auto& r = readers();
    r.erase(std::find(r.begin(), r.end(), this));
    ahead_.reset();
  }
  return result;
}

uint16_t host_listing::details(size_t i, dir_entry& out) {
  return drive_->listed_details(dir_->fd, entries[i].name, hosts[i], out);
}

}  // namespace

std::unique_ptr<drive_backend> make_host_drive(const std::string& root, uint64_t capacity) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  char* real = ::realpath(root.c_str(), nullptr);
  std::string resolved = real ? real : root;
  std::free(real);
  return std::make_unique<host_drive>(fd, resolved, capacity);
}

}  // namespace pc
