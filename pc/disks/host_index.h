// The name index of the fixed disks over host directories: the DOS names of
// each host directory (host_names gives them), kept from its last scan and
// updated in place by the drives' own changes, so that an alias stays what it
// was for the run whatever a drive adds or removes beside it. A directory's
// names hold while its times are the ones the index last saw (after the
// drives' own changes too); else the host changed the directory behind our
// back and it is scanned again.
//
// One index serves every fixed disk of the machine, so that a change made
// through one drive is an own change to a drive over the same tree. It keeps
// the names of the directories used last, not of every directory of a run:
// past a few, the one used longest ago goes, with its times kept so that a
// change behind our back is still seen when it is scanned again, and with its
// aliases, which hold for the run while their names are there. So the names
// held are bounded by the largest directories (and the aliases given out).
//
// What is checked when: a directory's times at its first use in each
// operation of a drive (begin_call starts one), not again within it (a stat
// of it by the walk in that operation counts as its check); a DOS
// name that is its host name as it stands (upper case, 8.3), which no host
// change can give to another entry, without a look at the directory at all
// (find_own): the caller's stat of the entry tells whether it is still there.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

#include "pc/disks/drive.h"
#include "pc/disks/host_walk.h"

struct stat;

namespace pc::host_disk {

struct indexed_dir;  // one directory's names with the times they hold for

class name_index : public walk_names {
 public:
  struct name {
    std::string host;
    bool is_dir;
    bool alias = false;  // the DOS name is an alias of the host name
    bool own = false;    // the DOS name is the host name as it stands
  };
  using names = std::map<std::string, name>;  // by DOS name

  // One drive's view; what its scans show and cannot reach goes to `report`.
  explicit name_index(host_names_report& report);
  ~name_index() override;  // the last drive's takes the shared index with it
  name_index(const name_index&) = delete;
  name_index& operator=(const name_index&) = delete;

  // A drive's operation starts: a directory's times are checked again at
  // its next use.
  static void begin_call();
  // The names of `dir`, scanned when new or no longer holding; null when the
  // directory cannot be read.
  const names* of(const dir_handle& dir);
  // The host name the DOS name `dos` stands for in `dir`.
  bool find(const dir_handle& dir, const std::string& dos, std::string& host, bool& is_dir) override;
  // The same, without a look at the directory, where the index has `dos` as
  // the own name of a host entry: right as long as the caller finds an entry
  // of that host name in `dir` (else `stale` and `find`). False where it
  // cannot tell so.
  bool find_own(const dir_handle& dir, const std::string& dos, std::string& host);
  // The names of `dir` no longer hold (an entry went or changed kind).
  void stale(const dir_handle& dir) override;
  void refused(const dir_handle& dir, const std::string& host) override;
  // Times of `dir` the walk saw in this operation: where they are the ones
  // its names hold for, they need no other check in it.
  void seen(const dir_handle& dir, const dir_times& times) override;

  // This drive's own changes to `dir`, made after a look-up in it (which
  // made its names hold just before): they take the directory's new times.
  void added(const dir_handle& dir, const std::string& dos, const std::string& host, bool is_dir);
  void removed(const dir_handle& dir, const std::string& dos);
  // `from_dos` in `from` became `to_dos` (host name `host`) in `to`.
  void renamed(const dir_handle& from, const std::string& from_dos, const dir_handle& to, const std::string& to_dos,
               const std::string& host, bool is_dir);
  // This drive removed the directory whose stat was `st`.
  void removed_dir(const struct stat& st);
  // This drive changed the times or attributes of the directory `host` in
  // `parent`, whose stat before the change was `before`: its names still hold
  // if they held.
  void touched_dir(const dir_handle& parent, const std::string& host, const struct stat& before);

  // Whether a scan found a directory changed behind our back since the last
  // call (the space in use is to be counted again).
  bool take_tree_changed() {
    bool changed = tree_changed_;
    tree_changed_ = false;
    return changed;
  }
  // Names in the largest directory indexed so far.
  size_t largest_dir() const { return largest_dir_; }

 private:
  host_names_report& report_;
  bool tree_changed_ = false;
  size_t largest_dir_ = 0;
  void note(const dir_handle& dir, const std::string& name, unreachable_kind why);
  bool scan(const dir_handle& dir, indexed_dir& ix, const std::unordered_map<std::string, std::string>& aliases);
};

}  // namespace pc::host_disk
