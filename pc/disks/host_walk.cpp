// The confined walk (its contract is in host_walk.h).
#include "pc/disks/host_walk.h"

#include <fcntl.h>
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

// A file system whose paths of open directories the host keeps current: not
// one over a network, nor layers of others changed beneath it.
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

}  // namespace

confined_walk::confined_walk(dir_ref root, std::string root_path)
    : root_(std::move(root)), root_path_(std::move(root_path)) {
  if (root_path_ == "/") root_path_.clear();  // joined with "/" and the path below it
}

// The directories on the way stay open between calls, kept by their DOS
// path. Each use of one first checks that it still stands where it was
// found: the deepest kept directory on the way by the path the host has for
// it, or, where that does not show it there, each kept directory by its name
// in its parent (not a link, nor another directory put in its place). So the
// walk stays inside the root as a fresh one does.
uint16_t confined_walk::open_dir(const std::vector<std::string>& comps, size_t n, walk_names& names, dir_ref& out) {
  dir_ref cur = root_;
  size_t i = 0;
  std::string key;
  if (kept_dir* kept = deepest_kept(comps, n, i, key)) {
    if (kept->checked == call_ || (kept->local && at_its_path(*kept->dir))) {
      kept->checked = call_;
      cur = kept->dir;
    } else {
      i = 0, key.clear();
    }
  }
  for (; i < n; ++i) {
    if (i) key += '\\';
    key += comps[i];
    auto kept = dirs_.find(key);
    if (kept != dirs_.end()) {
      dir_id now;
      if (id_of(cur->fd, kept->second.host.c_str(), 0, now) && now == kept->second.dir->id) {
        kept->second.checked = call_;
        cur = kept->second.dir;
        continue;
      }
      forget_kept_below(key);
    }
    uint16_t error = 0;
    std::string host;
    dir_ref next = step(cur, comps[i], key, names, host, error);
    if (!next) return error;
    if (dirs_.size() >= max_kept_dirs) dirs_.clear();
    dirs_[key] = kept_dir{host, next, local_file_system(next->fd), call_};
    cur = std::move(next);
  }
  out = std::move(cur);
  return 0;
}

// The deepest directory kept on the way to the first `n` components, its
// depth and its DOS path; null when the first is not kept.
confined_walk::kept_dir* confined_walk::deepest_kept(const std::vector<std::string>& comps, size_t n, size_t& depth,
                                                     std::string& key) {
  kept_dir* found = nullptr;
  std::string path;
  for (size_t i = 0; i < n && !dirs_.empty(); ++i) {
    if (i) path += '\\';
    path += comps[i];
    auto it = dirs_.find(path);
    if (it == dirs_.end()) break;
    found = &it->second, depth = i + 1, key = path;
  }
  return found;
}

// Whether the host has the open directory `dir` at the root's path joined
// with its path below the root: the path the host tells for an open
// directory is where it is now, by its real names, without links.
bool confined_walk::at_its_path(const dir_handle& dir) const {
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir.fd);
  char buf[4096];
  ssize_t n = readlink(link, buf, sizeof buf);
  size_t want = root_path_.size() + 1 + dir.host_path.size();
  if (n <= 0 || size_t(n) != want || dir.host_path.empty()) return false;
  return std::memcmp(buf, root_path_.data(), root_path_.size()) == 0 && buf[root_path_.size()] == '/' &&
         std::memcmp(buf + root_path_.size() + 1, dir.host_path.data(), dir.host_path.size()) == 0;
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

}  // namespace pc::host_disk
