/*
 * Opening leaves one of two states: in_place with the stream on the named path, or temp_path with
 * the stream on a new file in the same directory. Committing uses that state to choose between a
 * plain close and a close followed by a rename. Discarding clears it, and open does so first, so
 * one object can serve several outputs in turn.
 */
#include "safe_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qxtool {

bool same_file_as_input(const std::string& out, const std::vector<std::string>& inputs, std::string& which) {
  struct stat o;
  if (::stat(out.c_str(), &o) != 0) return false;
  for (const std::string& in : inputs) {
    struct stat i;
    // stat follows symbolic links, so links to an input match too; an input it fails on is
    // skipped.
    if (::stat(in.c_str(), &i) == 0 && i.st_dev == o.st_dev && i.st_ino == o.st_ino) {
      which = in;
      return true;
    }
  }
  return false;
}

bool safe_output::open(const std::string& p) {
  discard();
  path = p;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    file = std::fopen(p.c_str(), "wb");
    in_place = file != nullptr;
    return in_place;
  }
  size_t slash = p.rfind('/');
  // "out/a.bin" gives "out/.a.bin.XXXXXX" and "a.bin" gives ".a.bin.XXXXXX"; rename cannot cross
  // filesystems.
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string templ = dir + "." + base + ".XXXXXX";
  int fd = ::mkstemp(templ.data());
  if (fd < 0) return false;
  temp_path = templ;
  // mkstemp makes the file private; give it the mode a new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  file = ::fdopen(fd, "w+b");
  if (!file) {
    // The cleanup calls may overwrite the errno from fdopen.
    int e = errno;
    ::close(fd);
    discard();
    errno = e;
    return false;
  }
  return true;
}

bool safe_output::commit() {
  if (in_place) {
    bool ok = std::fflush(file) == 0;
    // A successful fclose must not hide why the flush failed; if fclose fails too, its errno
    // stands.
    int e = errno;
    if (std::fclose(file) != 0) ok = false;
    else errno = e;
    file = nullptr;
    in_place = false;
    return ok;
  }
  if (temp_path.empty()) return false;
  bool ok = true;
  if (file) {
    ok = std::fflush(file) == 0;
    int e = errno;
    if (std::fclose(file) != 0) ok = false;
    else errno = e;
    file = nullptr;
  }
  if (ok && ::rename(temp_path.c_str(), path.c_str()) == 0) {
    // With the name cleared, the destructor's discard has nothing to unlink.
    temp_path.clear();
    return true;
  }
  int e = errno;
  discard();
  errno = e;
  return false;
}

void safe_output::discard() {
  if (file) std::fclose(file);
  file = nullptr;
  in_place = false;
  if (!temp_path.empty()) ::unlink(temp_path.c_str());
  temp_path.clear();
}

}  // namespace qxtool
