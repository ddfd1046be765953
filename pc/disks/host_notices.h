// The host's change notices (inotify) of renames and removals of
// subdirectories in the directories that hold the ones a walk keeps open:
// while none came, a kept directory found after a watch on its parent is
// still where it was found, and the walk need not check it by its name.
//
// The notices cost the process's exit a wait while the kernel tears them down
// (an SRCU grace period: under a millisecond in most runs, up to some 25 ms
// in a third of them); a check by name costs a stat for each kept directory
// on the way at every operation. So a run takes them only once its walks have
// checked by name about as long as that wait lasts on the average: a short
// run has none and no wait, and a long one spends at most about twice what it
// would knowing its length ahead. Only on local file systems, whose every
// change the notices report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>

namespace pc::host_disk {

struct dir_id;

// The process takes the notices once its walks have checked kept directories
// by name `checks` times (0: from the start). The default is about where the
// checks cost what the notices cost the process's exit.
void take_notices_after(uint64_t checks);

// One walk's part of the notices.
class dir_notices {
 public:
  // A kept directory was checked by its name.
  static void count_check();
  // Whether a notice came since the last call (read once in an operation,
  // `call`): every kept directory is then checked by its name again. False
  // while the process takes no notices.
  bool changed(uint64_t call);
  // Watches the directory open as `fd` (once until the next notice); false
  // while the process takes no notices, or where the host gives none.
  bool watching(int fd, const dir_id& id);

 private:
  static constexpr size_t max_watched = 1024;
  uint64_t read_in_ = 0;     // the operation that last read the notices
  uint64_t generation_ = 0;  // of the notices, when last read
  // The directories watched (or found unwatchable) since the last notice.
  std::map<std::tuple<uint32_t, uint32_t, uint64_t, int64_t, uint32_t>, bool> watched_;
};

}  // namespace pc::host_disk
