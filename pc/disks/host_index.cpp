// The name index of the fixed disks (see host_index.h).
#include "pc/disks/host_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/dos_names.h"
#include "pc/disks/host_names.h"

namespace pc::host_disk {

// Maps DOS names to host entries for a few host directories at a time, in one index the drives
// share. A look-up through of() gets the kept names while the directory's times match the stored
// ones; otherwise scan() reads the directory again, with the earlier aliases fed back for reuse.
// find_own() answers from memory alone. After a drive's own change, added(), removed() and
// renamed() edit the kept names and store the new times. begin_call() has to open each operation,
// or times checked in the previous one would pass as current.
struct indexed_dir {
  timespec mtime{}, ctime{};
  name_index::names names;
  uint64_t used = 0;     // when it was last looked up (the index's clock)
  uint64_t checked = 0;  // the operation in which its times were last found current
};

namespace {

using dir_key = std::pair<dev_t, ino_t>;
constexpr size_t max_indexed_dirs = 8;

// What is kept of a directory dropped from the index.
struct dropped_dir {
  timespec mtime, ctime;
  std::unordered_map<std::string, std::string> aliases;  // host name -> alias
};

// The index and what it dropped, shared by every drive of the machine.
// (Never destroyed: the last drive may go at the program's exit, after them.)
struct shared_index {
  // Entries of a std::map stay put when others come or go, so a pointer from of() lasts until that
  // directory's own entry is erased or rescanned.
  std::map<dir_key, indexed_dir> dirs;
  std::map<dir_key, dropped_dir> dropped;
  uint64_t clock = 0;
  uint64_t call = 1;  // the drives' operations, counted
  size_t users = 0;
};
shared_index& shared() {
  static auto* index = new shared_index;
  return *index;
}

// makedev packs the two numbers into the form st_dev has, so these keys match the ones removed_dir
// and touched_dir build from a struct stat.
dir_key key_of(const dir_id& id) { return {makedev(id.dev_major, id.dev_minor), ino_t(id.ino)}; }

// The DOS name is the host name as it stands (no other host name can take it).
bool own_name(const std::string& dos, const std::string& host) { return host_names::from_cp437(dos) == host; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

unreachable_kind why_not_file(unsigned char type) {
  switch (type) {
    case DT_LNK: return unreachable_kind::link;
    case DT_SOCK: return unreachable_kind::socket;
    case DT_FIFO: return unreachable_kind::fifo;
    case DT_CHR:
    case DT_BLK: return unreachable_kind::device;
    default: return unreachable_kind::other;
  }
}

// The aliases among a directory's names (host name -> alias).
void aliases_of(const name_index::names& names, std::unordered_map<std::string, std::string>& out) {
  for (auto& [dos, n] : names)
    if (n.alias) out.emplace(n.host, dos);
}

}  // namespace

name_index::name_index(host_names_report& report) : report_(report) { ++shared().users; }

name_index::~name_index() {
  shared_index& s = shared();
  // Only the maps are emptied; the clock and the operation count run on for a drive made later.
  if (--s.users == 0) s.dirs.clear(), s.dropped.clear();  // the machine's drives are gone
}

void name_index::note(const dir_handle& dir, const std::string& name, unreachable_kind why) {
  report_.unreachable.emplace(host_path(dir.host_path, name), why);
}

void name_index::refused(const dir_handle& dir, const std::string& host) {
  note(dir, host, unreachable_kind::refused);
}

void name_index::begin_call() { ++shared().call; }

void name_index::seen(const dir_handle& dir, const dir_times& times) {
  if (!times.known) return;
  shared_index& s = shared();
  auto it = s.dirs.find(key_of(dir.id));
  // A mismatch changes nothing here: the entry stays unchecked, and of() finds the difference with
  // its own fstat and rescans.
  if (it != s.dirs.end() && same_time(it->second.mtime, times.mtime) && same_time(it->second.ctime, times.ctime))
    it->second.checked = s.call;
}

const name_index::names* name_index::of(const dir_handle& dir) {
  shared_index& s = shared();
  dir_key key = key_of(dir.id);
  auto it = s.dirs.find(key);
  if (it != s.dirs.end() && it->second.checked == s.call) {
    it->second.used = ++s.clock;
    return &it->second.names;
  }
  struct stat ds;
  // The times are taken before the names are read, so a host change during the scan can still show
  // as a difference in a later operation.
  if (fstat(dir.fd, &ds) != 0) return nullptr;
  if (it != s.dirs.end() && same_time(it->second.mtime, ds.st_mtim) && same_time(it->second.ctime, ds.st_ctim)) {
    it->second.used = ++s.clock;
    it->second.checked = s.call;
    return &it->second.names;
  }
  // The aliases the directory had hold while their names are there.
  std::unordered_map<std::string, std::string> aliases;
  if (it != s.dirs.end()) {
    tree_changed_ = true;
    aliases_of(it->second.names, aliases);
  } else {
    auto d = s.dropped.find(key);
    if (d != s.dropped.end()) {
      // Being dropped is no change in itself; only times that moved while the directory was out of
      // the index count as one.
      if (!same_time(d->second.mtime, ds.st_mtim) || !same_time(d->second.ctime, ds.st_ctim)) tree_changed_ = true;
      aliases = std::move(d->second.aliases);
      s.dropped.erase(d);
    }
    // Reached only for a directory not yet in the index; a rescan reuses its own entry. With eight
    // held, a ninth pushes out the one with the smallest `used`.
    if (s.dirs.size() >= max_indexed_dirs) {  // no index is in use across this call
      auto oldest = std::min_element(s.dirs.begin(), s.dirs.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      // A directory is never in both maps, as indexing it erases its dropped record, so this one
      // starts with no aliases.
      dropped_dir& gone = s.dropped[oldest->first];
      gone.mtime = oldest->second.mtime, gone.ctime = oldest->second.ctime;
      aliases_of(oldest->second.names, gone.aliases);
      s.dirs.erase(oldest);
    }
  }
  indexed_dir& ix = s.dirs[key];
  ix.used = ++s.clock;
  ix.checked = s.call;
  ix.names.clear();
  ix.mtime = ds.st_mtim, ix.ctime = ds.st_ctim;
  if (!scan(dir, ix, aliases)) {
    // A half-filled entry must not stay, since its times and `checked` would make it pass as
    // complete.
    s.dirs.erase(key);
    return nullptr;
  }
  largest_dir_ = std::max(largest_dir_, ix.names.size());
  return &ix.names;
}

// Reads the host names of `dir` into `ix`, noting what DOS cannot reach.
bool name_index::scan(const dir_handle& dir, indexed_dir& ix, const std::unordered_map<std::string, std::string>& aliases) {
  // closedir closes the descriptor it was given, so the stream gets a copy and dir.fd stays open
  // for the caller.
  int copy = dup(dir.fd);
  DIR* d = copy < 0 ? nullptr : fdopendir(copy);
  if (!d) {
    if (copy >= 0) ::close(copy);
    return false;
  }
  // The copy shares its read position with dir.fd; without going back to the start, a second scan
  // could begin at the end and find nothing.
  lseek(copy, 0, SEEK_SET);
  rewinddir(d);
  std::vector<host_names::entry> found;
  while (dirent* de = readdir(d)) {
    const char* name = de->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    unsigned char type = de->d_type;
    // Some file systems leave the type out. The stat does not follow links, so a link is still
    // seen as one.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        note(dir, name, unreachable_kind::refused);
        continue;
      }
      type = static_cast<unsigned char>(IFTODT(st.st_mode));
    }
    if (type == DT_DIR || type == DT_REG) found.push_back({name, type == DT_DIR});
    else note(dir, name, why_not_file(type));  // links are never followed
  }
  closedir(d);
  for (host_names::named& n : host_names::assign(std::move(found), &aliases)) {
    if (n.dos.empty()) {
      note(dir, n.host, unreachable_kind::no_alias);
      continue;
    }
    // In the root, whose path is empty, "DOOM" stays "DOOM"; in "GAMES" it becomes "GAMES\DOOM".
    std::string dos_path = dir.dos_path.empty() ? n.dos : dir.dos_path + "\\" + n.dos;
    // A directory too deep is noted but still enters the index below, so its DOS name stays taken.
    if (n.is_dir && dos_path.size() > dos_names::max_dir_path) note(dir, n.host, unreachable_kind::too_deep);
    else if (n.alias) report_.aliases[host_path(dir.host_path, n.host)] = dos_path;
    // Worked out before the next line moves both strings away. "README.TXT" is its own name;
    // "readme.txt" has the same DOS name but is not, as the host name differs in case.
    bool own = !n.alias && own_name(n.dos, n.host);
    ix.names.emplace(std::move(n.dos), name{std::move(n.host), n.is_dir, n.alias, own});
  }
  return true;
}

bool name_index::find(const dir_handle& dir, const std::string& dos, std::string& host, bool& is_dir) {
  const names* ix = of(dir);
  if (!ix) return false;
  auto it = ix->find(dos);
  if (it == ix->end()) return false;
  host = it->second.host;
  is_dir = it->second.is_dir;
  return true;
}

bool name_index::find_own(const dir_handle& dir, const std::string& dos, std::string& host) {
  shared_index& s = shared();
  auto it = s.dirs.find(key_of(dir.id));
  if (it == s.dirs.end()) return false;
  auto n = it->second.names.find(dos);
  if (n == it->second.names.end() || !n->second.own) return false;
  // Counts as a use, so a directory served only from here is not the first to be dropped.
  it->second.used = ++s.clock;
  host = n->second.host;
  return true;
}

void name_index::stale(const dir_handle& dir) {
  shared().dirs.erase(key_of(dir.id));
  // Set here because the old times go with the entry, leaving of() nothing to compare at the next
  // scan.
  tree_changed_ = true;
}

namespace {

// A drive's own change to directory `dir`: `change` edits its names, which
// then take the directory's new times so that they still hold.
template <class F>
void own_change(const dir_handle& dir, F change) {
  shared_index& s = shared();
  auto it = s.dirs.find(key_of(dir.id));
  // With no names kept there is nothing to edit; the next of() scans and finds the change itself.
  if (it == s.dirs.end()) return;
  struct stat ds;
  if (fstat(dir.fd, &ds) != 0) {
    s.dirs.erase(it);
    return;
  }
  change(it->second.names);
  // Without the new times, the next check would take the drive's own change for the host's, rescan
  // and set tree_changed_.
  it->second.mtime = ds.st_mtim, it->second.ctime = ds.st_ctim;
  it->second.checked = s.call;
}

void add_name(name_index::names& names, const std::string& dos, const std::string& host, bool is_dir) {
  // An entry already under this DOS name is left as it is.
  names.try_emplace(dos, name_index::name{host, is_dir, false, own_name(dos, host)});
}

}  // namespace

void name_index::added(const dir_handle& dir, const std::string& dos, const std::string& host, bool is_dir) {
  own_change(dir, [&](names& n) { add_name(n, dos, host, is_dir); });
}

void name_index::removed(const dir_handle& dir, const std::string& dos) {
  own_change(dir, [&](names& n) { n.erase(dos); });
}

void name_index::renamed(const dir_handle& from, const std::string& from_dos, const dir_handle& to,
                         const std::string& to_dos, const std::string& host, bool is_dir) {
  // Two directories each have times to renew; within one, both edits go under a single fstat.
  if (!(from.id == to.id)) {
    removed(from, from_dos);
    added(to, to_dos, host, is_dir);
    return;
  }
  own_change(to, [&](names& n) {
    // The old name goes first: if both DOS names are equal, as when only the host name's case
    // changes, add_name would otherwise keep the old entry.
    n.erase(from_dos);
    add_name(n, to_dos, host, is_dir);
  });
}

// The host may give the inode number to a new directory, which must not find these names under its
// key.
void name_index::removed_dir(const struct stat& st) { shared().dirs.erase({st.st_dev, st.st_ino}); }

void name_index::touched_dir(const dir_handle& parent, const std::string& host, const struct stat& before) {
  auto& dirs = shared().dirs;
  auto it = dirs.find({before.st_dev, before.st_ino});
  if (it == dirs.end()) return;
  struct stat now;
  // Names that did not hold before the change must not take the new times, which would hide the
  // host's change; the entry goes instead.
  if (!same_time(it->second.mtime, before.st_mtim) || !same_time(it->second.ctime, before.st_ctim) ||
      fstatat(parent.fd, host.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    dirs.erase(it);
    return;
  }
  it->second.mtime = now.st_mtim, it->second.ctime = now.st_ctim;
}

}  // namespace pc::host_disk
