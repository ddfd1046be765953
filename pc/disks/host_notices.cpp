// The host's change notices of the kept directories (see host_notices.h).
#include "pc/disks/host_notices.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>

#include "pc/disks/host_walk.h"

namespace pc::host_disk {

namespace {

// The host's notices, one instance for the process: every notice of a
// directory's change counts one generation.
class dir_watch {
 public:
  static dir_watch& get() {
    static dir_watch* w = new dir_watch;  // never destroyed: drives may outlive it at exit
    return *w;
  }
  bool usable() const { return fd_ >= 0; }
  // Watches the directory open as `dir`; false when the host cannot.
  bool watch(int dir) {
    if (fd_ < 0) return false;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir);
    return inotify_add_watch(fd_, path, IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                            IN_ONLYDIR) >= 0;
  }
  // The generation after the notices that have come.
  uint64_t generation() {
    if (fd_ < 0) return generation_;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // A file renamed or deleted leaves the directories where they were.
        if (ev->mask & (IN_ISDIR | IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
          ++generation_;
        at += ssize_t(sizeof(inotify_event) + ev->len);
      }
    }
    return generation_;
  }

 private:
  dir_watch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  int fd_;
  uint64_t generation_ = 1;
};

// A file system whose every change the host's notices report: not one over
// a network, nor layers of others changed beneath it.
bool local_file_system(int dir) {
  struct statfs sf;
  if (fstatfs(dir, &sf) != 0) return false;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

uint64_t notices_after = 10000;  // checks by name, a stat each: some 5 to 10 ms
uint64_t& name_checks() {  // of the process's walks
  static uint64_t n = 0;
  return n;
}

}  // namespace

void take_notices_after(uint64_t checks) { notices_after = checks; }

void dir_notices::count_check() { ++name_checks(); }

bool dir_notices::changed(uint64_t call) {
  if (name_checks() < notices_after || read_in_ == call) return false;
  read_in_ = call;
  uint64_t g = dir_watch::get().generation();
  if (g == generation_) return false;
  watched_.clear();  // a watched directory may have gone: every watch is made again
  generation_ = g;
  return true;
}

bool dir_notices::watching(int fd, const dir_id& id) {
  if (name_checks() < notices_after || !dir_watch::get().usable() || !local_file_system(fd)) return false;
  auto key = std::make_tuple(id.dev_major, id.dev_minor, id.ino, id.born_sec, id.born_nsec);
  auto w = watched_.find(key);
  if (w != watched_.end()) return w->second;
  if (watched_.size() >= max_watched) watched_.clear();
  bool ok = dir_watch::get().watch(fd);
  watched_[key] = ok;
  return ok;
}

}  // namespace pc::host_disk
