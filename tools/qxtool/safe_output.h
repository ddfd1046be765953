// How qxtool writes a file the user names: never over one of its own inputs,
// and never half-way. The data goes to a temporary file beside the output,
// which is renamed into place only when everything was written; on failure
// the temporary file goes and an existing output is left as it was. An
// output that exists and is not a regular file (/dev/null, a terminal, a
// pipe) is written where it is: renaming over it would replace the device.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace qxtool {

// True when `out` exists and is the same file (device and inode) as one of
// `inputs`; `which` is then set to that input.
bool same_file_as_input(const std::string& out, const std::vector<std::string>& inputs, std::string& which);

struct safe_output {
  std::string path;       // the file the user named
  std::string temp_path;  // where the data goes until commit
  bool in_place = false;  // an existing output that is not a regular file
  std::FILE* file = nullptr;

  // Creates the temporary file beside `path` (or opens a special file
  // itself); false (errno set) on failure.
  bool open(const std::string& path);
  // Closes the temporary file and renames it to `path`; false (errno set)
  // when the close or the rename fails, in which case the temporary is removed.
  bool commit();
  // Closes and removes the temporary file, if any. Safe to call twice.
  void discard();
  ~safe_output() { discard(); }
};

}  // namespace qxtool
