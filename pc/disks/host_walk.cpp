// The confined walk (its contract is in host_walk.h).
#include "pc/disks/host_walk.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/dos.h"

namespace pc::host_disk {

using namespace pc::dos;

bool id_of(int dir, const char* name, int flags, dir_id& out) {
  struct statx sx;
  if (statx(dir, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return false;
  if (!S_ISDIR(sx.stx_mode)) return false;
  out = {sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino, 0, 0};
  if (sx.stx_mask & STATX_BTIME) out.born_sec = sx.stx_btime.tv_sec, out.born_nsec = sx.stx_btime.tv_nsec;
  return true;
}

dir_handle::~dir_handle() { ::close(fd); }

std::string host_path(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

uint16_t errno_to_dos(int e, uint16_t not_found) {
  switch (e) {
    case ENOENT: return not_found;
    case ENOTDIR: return err_path_not_found;
    case EMFILE:
    case ENFILE: return err_too_many_open_files;
    case EIO: return err_general_failure;
    default: return err_access_denied;
  }
}

namespace {

// Renames and removals of subdirectories in the directories that hold the
// ones a walk keeps open, from the host's change notices: while none came,
// a kept directory is still where it was found. One instance for the process;
// every notice of a directory's change counts one generation, and a walk that
// sees a new one checks its kept directories afresh.
//
// The notices cost the process's exit a wait while the host tears them down
// (an SRCU grace period, up to some 25 ms); a check by name costs a stat. So
// a run takes the notices only once it has checked kept directories by their
// names so often that the checks would cost it more than that wait.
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

uint64_t notices_after = 10000;  // checks by name (a stat each, some 10 ms) before the notices pay
uint64_t& name_checks() {  // of the process's walks
  static uint64_t n = 0;
  return n;
}

}  // namespace

void take_notices_after(uint64_t checks) { notices_after = checks; }

// The directories on the way stay open between calls, kept by their DOS
// path. The first use of one in an operation checks that it still stands at
// its name in its parent (checked before it): by the host's notices where
// its parent was watched before it was found, else by its name there (not a
// link, nor another directory put in its place, nor one moved there from
// elsewhere). So the walk stays inside the root as a fresh one does.
uint16_t confined_walk::open_dir(const std::vector<std::string>& comps, size_t n, walk_names& names, dir_ref& out) {
  dir_ref cur = root_;
  if (n && !dirs_.empty()) take_notices();
  std::string key;
  for (size_t i = 0; i < n; ++i) {
    if (i) key += '\\';
    key += comps[i];
    auto kept = dirs_.find(key);
    if (kept != dirs_.end()) {
      kept_dir& k = kept->second;
      if (k.checked == call_ || k.watched || still_there(cur, k)) {
        k.checked = call_;
        cur = k.dir;
        continue;
      }
      forget_kept_below(key);
    }
    // The parent is watched before the directory is found in it, so that no
    // change after the walk goes unnoticed.
    bool watched = watching(cur);
    uint16_t error = 0;
    std::string host;
    dir_ref next = step(cur, comps[i], key, names, host, error);
    if (!next) return error;
    if (dirs_.size() >= max_kept_dirs) dirs_.clear();
    dirs_[key] = kept_dir{host, next, watched, call_};
    cur = std::move(next);
  }
  out = std::move(cur);
  return 0;
}

// A kept directory without a watch on its parent: its name in `parent` still
// stands for it.
bool confined_walk::still_there(const dir_ref& parent, kept_dir& kept) {
  bool watched = watching(parent);  // before the check, as for a new one
  dir_id now;
  ++name_checks();
  if (!id_of(parent->fd, kept.host.c_str(), 0, now) || !(now == kept.dir->id)) return false;
  kept.watched = watched;
  return true;
}

// One step down: the directory DOS calls `dos` in `cur`, opened afresh.
dir_ref confined_walk::step(const dir_ref& cur, const std::string& dos, const std::string& key, walk_names& names,
                            std::string& host, uint16_t& error) {
  error = err_path_not_found;
  int next = -1;
  for (int attempt = 0; attempt < 2 && next < 0; ++attempt) {
    bool is_dir;
    if (!names.find(*cur, dos, host, is_dir) || !is_dir) return nullptr;
    // O_DIRECTORY | O_NOFOLLOW: a link or file put in its place is refused.
    next = openat(cur->fd, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      int e = errno;
      if (e == EACCES) names.refused(*cur, host);
      error = errno_to_dos(e, err_path_not_found);
      return nullptr;
    }
    if (next < 0) names.stale(*cur);  // changed behind our back: scan again
  }
  if (next < 0) return nullptr;
  auto d = std::make_shared<dir_handle>(next);
  if (!id_of(next, "", AT_EMPTY_PATH, d->id)) return nullptr;
  d->dos_path = key;
  d->host_path = host_path(cur->host_path, host);
  return d;
}

// A kept directory that no longer stands at its name, with those found below it.
void confined_walk::forget_kept_below(const std::string& key) {
  for (auto it = dirs_.begin(); it != dirs_.end();) {
    const std::string& k = it->first;
    bool below = k.size() > key.size() && k.compare(0, key.size(), key) == 0 && k[key.size()] == '\\';
    it = (k == key || below) ? dirs_.erase(it) : std::next(it);
  }
}

// Watches a directory for renames and removals of its subdirectories, once,
// when the run takes the host's notices; false when it does not or the host
// cannot.
bool confined_walk::watching(const dir_ref& dir) {
  if (name_checks() < notices_after || !dir_watch::get().usable() || !local_file_system(dir->fd)) return false;
  take_notices();
  const dir_id& id = dir->id;
  auto key = std::make_tuple(id.dev_major, id.dev_minor, id.ino, id.born_sec, id.born_nsec);
  auto w = watched_.find(key);
  if (w != watched_.end()) return w->second;
  if (watched_.size() >= 4 * max_kept_dirs) watched_.clear();
  bool ok = dir_watch::get().watch(dir->fd);
  watched_[key] = ok;
  return ok;
}

// After a notice of a change, every kept directory is checked by its name
// again, and every watch made again (a watched directory may have gone).
// The notices are read once in an operation, where it needs them.
void confined_walk::take_notices() {
  if (name_checks() < notices_after || notices_read_ == call_) return;
  notices_read_ = call_;
  uint64_t g = dir_watch::get().generation();
  if (g == watch_generation_) return;
  for (auto& [path, kept] : dirs_) kept.watched = false;
  watched_.clear();
  watch_generation_ = g;
}

}  // namespace pc::host_disk
