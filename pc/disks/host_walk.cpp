// The confined walk (its contract is in host_walk.h).
#include "pc/disks/host_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/dos.h"

namespace pc::host_disk {

using namespace pc::dos;

bool id_of(int dir, const char* name, int flags, dir_id& out, dir_times* times) {
  struct statx sx;
  unsigned mask = STATX_TYPE | STATX_INO | STATX_BTIME | (times ? STATX_MTIME | STATX_CTIME : 0);
  if (statx(dir, name, flags | AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) return false;
  if (!S_ISDIR(sx.stx_mode)) return false;
  if (times && (sx.stx_mask & (STATX_MTIME | STATX_CTIME)) == (STATX_MTIME | STATX_CTIME)) {
    times->known = true;
    times->mtime = {sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)};
    times->ctime = {sx.stx_ctime.tv_sec, long(sx.stx_ctime.tv_nsec)};
  }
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


// The directories on the way stay open between calls, kept by their DOS
// path. The first use of one in an operation checks that it still stands at
// its name in its parent (checked before it): by the host's notices where
// its parent was watched before it was found, else by its name there (not a
// link, nor another directory put in its place, nor one moved there from
// elsewhere). So the walk stays inside the root as a fresh one does.
uint16_t confined_walk::open_dir(const std::vector<std::string>& comps, size_t n, walk_names& names, dir_ref& out) {
  dir_ref cur = root_;
  if (n && notices_.changed(call_))  // a directory renamed or removed next to a watched one
    for (auto& [path, kept] : dirs_) kept.watched = false;
  std::string key;
  for (size_t i = 0; i < n; ++i) {
    if (i) key += '\\';
    key += comps[i];
    auto kept = dirs_.find(key);
    if (kept != dirs_.end()) {
      kept_dir& k = kept->second;
      if (k.checked == call_ || k.watched || still_there(cur, k, names)) {
        k.checked = call_;
        cur = k.dir;
        continue;
      }
      forget_kept_below(key);
    }
    // The parent is watched before the directory is found in it, so that no
    // change after the walk goes unnoticed.
    bool watched = notices_.watching(cur->fd, cur->id);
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
bool confined_walk::still_there(const dir_ref& parent, kept_dir& kept, walk_names& names) {
  bool watched = notices_.watching(parent->fd, parent->id);  // before the check, as for a new one
  dir_id now;
  dir_times times;
  dir_notices::count_check();
  if (!id_of(parent->fd, kept.host.c_str(), 0, now, &times) || !(now == kept.dir->id)) return false;
  names.seen(*kept.dir, times);  // the same directory: its names need no stat of their own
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
  dir_times times;
  if (!id_of(next, "", AT_EMPTY_PATH, d->id, &times)) return nullptr;
  d->dos_path = key;
  d->host_path = host_path(cur->host_path, host);
  names.seen(*d, times);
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

}  // namespace pc::host_disk
