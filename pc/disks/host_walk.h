// The confined walk of a fixed disk over a host directory: how a canonical DOS
// path becomes an open host directory.
//
// Contract: every directory the walk hands out is the host directory of the
// drive or one below it, reached by its own name from its parent as that
// parent is now. It never follows a symbolic link (each step opens with
// O_DIRECTORY | O_NOFOLLOW, relative to the parent's descriptor) and no name
// leaves the directory it is looked up in (the DOS names come from the name
// index, which holds the host names of regular files and directories only;
// "." and ".." are never among them). A directory kept open between calls is
// used again only after a check, in that very operation, that it still stands
// at its name in its parent (itself checked so): by its name there, or by the
// host's change notices of its parent. So no DOS path reaches outside the
// drive's host directory, whatever the host does to the tree meanwhile.
#pragma once
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/disks/host_notices.h"

namespace pc::host_disk {

// What tells one host directory from another, even after its inode number
// was given to a new one.
struct dir_id {
  uint32_t dev_major = 0, dev_minor = 0;
  uint64_t ino = 0;
  int64_t born_sec = 0;  // birth time, where the host file system keeps it
  uint32_t born_nsec = 0;
  bool operator==(const dir_id&) const = default;
};

// A directory's modification and change times, as one stat saw them.
struct dir_times {
  timespec mtime{}, ctime{};
  bool known = false;  // the host gave both
};

// The identity of the directory `name` in `dir` (AT_EMPTY_PATH: of `dir`
// itself), and its times in `times` when given; false when it is not a
// directory, or a symbolic link.
bool id_of(int dir, const char* name, int flags, dir_id& out, dir_times* times = nullptr);

// An open host directory, shared by the walk's kept directories, the name
// index's users and the searches that go through it.
struct dir_handle {
  int fd;
  dir_id id;
  std::string dos_path;   // canonical DOS path when it was opened ("" the root)
  std::string host_path;  // below the drive's root, joined by '/' ("" the root)
  explicit dir_handle(int f) : fd(f) {}
  dir_handle(const dir_handle&) = delete;
  dir_handle& operator=(const dir_handle&) = delete;
  ~dir_handle();
};
using dir_ref = std::shared_ptr<dir_handle>;

// `dir` and `name` joined by '/' (a host path below the root).
std::string host_path(const std::string& dir, const std::string& name);
// A DOS error for a failed host call (`not_found` for ENOENT).
uint16_t errno_to_dos(int e, uint16_t not_found);

// What the walk asks of the drive's names.
class walk_names {
 public:
  virtual ~walk_names() = default;
  // The host name of the DOS name `dos` in `dir`, and whether it is a directory.
  virtual bool find(const dir_handle& dir, const std::string& dos, std::string& host, bool& is_dir) = 0;
  // The name found in `dir` led to no directory: the names of `dir` no longer hold.
  virtual void stale(const dir_handle& dir) = 0;
  // The host refused to open the directory `host` of `dir` (permissions).
  virtual void refused(const dir_handle& dir, const std::string& host) = 0;
  // The walk saw the times of `dir` in this operation (a stat of it, by its
  // name in its parent or by its descriptor): they stand for the names' own
  // check of it in the same operation.
  virtual void seen(const dir_handle& dir, const dir_times& times) = 0;
};

class confined_walk {
 public:
  explicit confined_walk(dir_ref root) : root_(std::move(root)) {}
  confined_walk(const confined_walk&) = delete;
  confined_walk& operator=(const confined_walk&) = delete;
  const dir_ref& root() const { return root_; }
  // The directory of the first `n` components of a canonical DOS path, or
  // err_path_not_found (or the host's refusal) when there is none.
  uint16_t open_dir(const std::vector<std::string>& comps, size_t n, walk_names& names, dir_ref& out);
  // The kept directories are found afresh (this drive removed or renamed one).
  void forget_kept() { dirs_.clear(); }
  // A drive's operation starts: a kept directory is checked again at its
  // next use (within one operation, once).
  void begin_call() { ++call_; }

 private:
  struct kept_dir {
    std::string host;  // its name in its parent
    dir_ref dir;
    bool watched;      // its parent was watched before it was found
    uint64_t checked;  // the operation in which it was last found where it was
  };
  static constexpr size_t max_kept_dirs = 256;
  dir_ref root_;
  std::unordered_map<std::string, kept_dir> dirs_;  // by DOS path
  uint64_t call_ = 1;  // the drive's operations, counted
  dir_notices notices_;

  dir_ref step(const dir_ref& cur, const std::string& dos, const std::string& key, walk_names& names,
               std::string& host, uint16_t& error);
  bool still_there(const dir_ref& parent, kept_dir& kept, walk_names& names);
  void forget_kept_below(const std::string& key);
};

}  // namespace pc::host_disk
