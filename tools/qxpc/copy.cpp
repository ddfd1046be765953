// copy [-r] SRC DST between the host and DOS drives, or between DOS drives,
// keeping dates, times and attributes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "command.h"
#include "pc/dos_names.h"
#include "pc/printable.h"
#include "pc/floppy.h"
#include "session.h"

using namespace pc::dos;

static int run_copy(int argc, char** argv);
static tool_command cmd{"copy", "[-r] SRC DST", "copy files host<->DOS or DOS<->DOS, keeping dates and attributes", run_copy};

namespace {

// A file's bytes: in a string (a DOS file) or in the buffer that every host
// file is read into in turn (see host_read).
struct blob {
  std::string owned;
  const char* bytes = nullptr;  // a host file's: in the shared buffer
  size_t used = 0;
  const char* data() const { return bytes ? bytes : owned.data(); }
  size_t size() const { return bytes ? used : owned.size(); }
};

struct meta {
  uint16_t time = 0, date = 0;
  uint8_t attr = attr_archive;
};

int status = 0;

// Every failure goes through one of these two: a line on stderr, and the
// command's status becomes 1.
int complain(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "qxpc: %s: %s\n", pc::printable(what).c_str(), pc::printable(why).c_str());
  status = 1;
  return 1;
}
int dos_failed(const std::string& p, uint16_t code) {
  qxpc::dos_fail(qxpc::shown(p), code);
  status = 1;
  return 1;
}

std::string join(const std::string& dir, const std::string& name, bool dos) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '/' || (dos && (last == '\\' || last == ':'))) return dir + name;
  return dir + (dos ? "\\" : "/") + name;
}

std::string leaf(const std::string& p) {
  std::string s = p;
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  size_t at = s.find_last_of("/\\:");
  return at == std::string::npos ? s : s.substr(at + 1);
}

// DOS side.
bool dos_is_dir(const std::string& p) {
  if (p.size() == 2 && p[1] == ':') return true;
  if (p.size() == 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) return true;
  uint16_t a = 0;
  return get_attributes(p.c_str(), a) == 0 && (a & attr_directory);
}

// An entry of a directory as its listing gives it: for a host directory
// readdir's type (DT_DIR and DT_REG spare a stat; anything else, a link or a
// file system that does not say, is looked at with one), for a DOS directory
// the type and attributes that find first and next give, so that neither needs
// asking again.
struct entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  int attr = -1;  // DOS attributes, -1 when not listed
  uint16_t time = 0, date = 0;  // a DOS entry's, as listed
  uint32_t size = 0;
  bool operator<(const entry& o) const { return name < o.name; }
};

// Reads a DOS file whole. `listed`: its entry as find first/next gave it
// (attributes, date, time and size), else null and they are asked for.
bool dos_read(const std::string& p, blob& out, meta& m, const entry* listed = nullptr) {
  std::string& data = out.owned;
  uint16_t h;
  if (uint16_t e = open_file(p.c_str(), open_read, h)) return !dos_failed(p, e);
  uint32_t size = 0;
  if (listed) {
    m.time = listed->time, m.date = listed->date, size = listed->size;
  } else {
    get_file_time(h, m.time, m.date);
    seek_file(h, 0, seek_end, size);
    seek_file(h, 0, seek_set, size);
  }
  data.resize(size);  // read straight into it, as far as the file goes
  size_t got = 0;
  uint16_t done, e = 0;
  while (true) {
    if (data.size() - got < 32768) data.resize(got + 32768);
    if ((e = read_file(h, data.data() + got, 32768, done)) != 0) break;
    got += done;
    if (done < 32768) break;  // a short read is the end of the file
  }
  data.resize(got);
  close_file(h);
  if (e) return !dos_failed(p, e);
  uint16_t a = 0;
  if (listed) a = uint16_t(listed->attr);
  else get_attributes(p.c_str(), a);
  m.attr = uint8_t(a & 0x27);
  return true;
}

// Writes a new DOS file from the pieces that next(data, n) gives (n 0 at the
// end; false when the source fails, which it reports). A file whose write or
// source fails is removed, so no half file is left behind.
template <class Next>
bool dos_write_from(const std::string& p, const meta& m, Next next) {
  uint16_t h;
  if (uint16_t e = create_file(p.c_str(), 0, h)) return !dos_failed(p, e);
  auto give_up = [&] {
    close_file(h);
    delete_file(p.c_str());
  };
  const char* data;
  size_t length;
  while (true) {
    if (!next(data, length)) {
      give_up();
      return false;
    }
    if (length == 0) break;
    for (size_t at = 0; at < length;) {
      uint16_t n = uint16_t(std::min<size_t>(32768, length - at)), done = 0;
      if (uint16_t e = write_file(h, data + at, n, done)) {
        give_up();
        return !dos_failed(p, e);
      }
      if (done < n) {
        give_up();
        return !complain(qxpc::shown(p), "disk full");
      }
      at += done;
    }
  }
  set_file_time(h, m.time, m.date);
  if (uint16_t e = close_file(h)) return !dos_failed(p, e);
  // A new file is archive only already; other attributes are set after the
  // close (read-only would refuse the close's directory update).
  if (m.attr != attr_archive)
    if (uint16_t e = set_attributes(p.c_str(), m.attr)) return !dos_failed(p, e);
  return true;
}

bool dos_write(const std::string& p, const blob& data, const meta& m) {
  bool given = false;
  return dos_write_from(p, m, [&](const char*& d, size_t& n) {
    d = data.data(), n = given ? 0 : data.size();
    given = true;
    return true;
  });
}

// The entries of a DOS directory that match `pattern`; an error other than
// "no more files" (a drive not ready, an unreadable disk, a damaged directory)
// is reported and gives false.
bool dos_list(const std::string& dir, const std::string& pattern, bool dirs, std::vector<entry>& out) {
  out.clear();
  find_data fd{};
  std::string spec = join(dir, pattern, true);
  uint16_t mask = uint16_t(attr_hidden | attr_system | (dirs ? attr_directory : 0));
  uint16_t e = find_first(spec.c_str(), mask, fd);
  for (; e == 0; e = find_next(fd))
    if (std::strcmp(fd.name, ".") && std::strcmp(fd.name, ".."))
      out.push_back({fd.name, static_cast<unsigned char>((fd.attrib & attr_directory) ? DT_DIR : DT_REG), fd.attrib,
                     fd.time, fd.date, fd.size});
  if (e == err_no_more_files || e == err_file_not_found) return true;
  return !dos_failed(dir, e);
}

// Date, time and attributes of a DOS directory, as its parent lists it.
bool dos_dir_meta(const std::string& p, meta& m) {
  find_data fd{};
  std::string s = p;
  while (s.size() > 3 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  if (s.size() <= 3 || find_first(s.c_str(), attr_hidden | attr_system | attr_directory, fd) != 0) return false;
  m.time = fd.time, m.date = fd.date, m.attr = uint8_t(fd.attrib & 0x27);
  return true;
}

// Host side.
bool host_is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void dos_stamp(time_t t, meta& m) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
  m.time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  m.date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

time_t host_stamp(const meta& m) {
  std::tm tm{};
  tm.tm_year = (m.date >> 9) + 80, tm.tm_mon = ((m.date >> 5) & 15) - 1, tm.tm_mday = m.date & 31;
  tm.tm_hour = m.time >> 11, tm.tm_min = (m.time >> 5) & 63, tm.tm_sec = (m.time & 31) * 2, tm.tm_isdst = -1;
  return mktime(&tm);
}

// The buffer host files are read into, one after another: mapped with its
// pages populated in one go, and kept for the next file, so that a tree costs
// a mapping per size it grows to rather than one (and its page faults) per file.
struct read_buffer {
  char* bytes = nullptr;
  size_t capacity = 0;
  // Room for `n` bytes; false (errno set) when no memory can be had.
  bool reserve(size_t n) {
    if (n <= capacity) return true;
    size_t want = std::max<size_t>(n, 256 * 1024);
    want = std::max(want, capacity * 2);
    void* mp = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mp == MAP_FAILED) return false;
    if (bytes) munmap(bytes, capacity);
    bytes = static_cast<char*>(mp), capacity = want;
    return true;
  }
};
read_buffer host_buffer;

// Opens a host file to copy, with its size and its DOS date, time and
// attributes; -1 (reported) when it cannot be read.
int host_open(const std::string& p, struct stat& st, meta& m) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return complain(p, std::strerror(errno)), -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return complain(p, "not a regular file"), -1;
  }
  char a[16] = {};
  ssize_t an = fgetxattr(fd, "user.DOSATTRIB", a, sizeof a - 1);
  m.attr = an > 0 ? uint8_t(std::strtoul(a, nullptr, 0) & 0x27) : uint8_t(attr_archive);
  if (!(st.st_mode & S_IWUSR)) m.attr |= attr_readonly;
  dos_stamp(st.st_mtime, m);
  return fd;
}

// Reads a whole host file (of the size it had when opened: one that shrinks
// meanwhile reads short) into the shared buffer, and closes it.
bool host_read(const std::string& p, int fd, const struct stat& st, blob& data) {
  ssize_t n = 0;
  size_t got = 0, length = size_t(st.st_size);
  if (length > 0 && !host_buffer.reserve(length)) {
    int e = errno;
    ::close(fd);
    return !complain(p, std::strerror(e));
  }
  while (got < length && (n = ::read(fd, host_buffer.bytes + got, length - got)) > 0) got += size_t(n);
  int e = n < 0 ? errno : 0;
  ::close(fd);
  if (e) return !complain(p, std::strerror(e));
  data.bytes = host_buffer.bytes ? host_buffer.bytes : "", data.used = got;
  return true;
}

// Whether a host file may go to DOS path `to` in pieces as it is read, rather
// than read whole first: only onto a floppy drive whose image is another file.
// A fixed disk may be the very directory the file is in, and writing the file
// would then change what is still to be read.
bool streams_to(const struct stat& src, const std::string& to) {
  auto drive = uint8_t(std::toupper(static_cast<unsigned char>(to[0])) - 'A');
  if (!pc::floppy::is_floppy(drive)) return false;
  std::string image = pc::floppy::current_image(drive);
  if (image.empty()) return true;
  static std::string known;  // the image last looked at, and what it is
  static struct stat image_st;
  if (image != known) {
    if (::stat(image.c_str(), &image_st) != 0) return false;
    known = image;
  }
  return image_st.st_dev != src.st_dev || image_st.st_ino != src.st_ino;
}

// A host file onto a DOS path, in pieces where it may be (streams_to), else
// read whole first.
bool host_to_dos(const std::string& from, const std::string& to) {
  meta m;
  struct stat st;
  int fd = host_open(from, st, m);
  if (fd < 0) return false;
  if (!streams_to(st, to)) {
    blob data;
    return host_read(from, fd, st, data) && dos_write(to, data, m);
  }
  static char piece[65536];
  size_t left = size_t(st.st_size);  // one that grows is read as far as its size was
  bool ok = dos_write_from(to, m, [&](const char*& d, size_t& n) {
    d = piece, n = 0;
    if (left == 0) return true;
    ssize_t r = ::read(fd, piece, std::min(left, sizeof piece));
    if (r < 0) return !complain(from, std::strerror(errno));
    n = size_t(r);
    left = r ? left - n : 0;
    return true;
  });
  ::close(fd);
  return ok;
}

// Date, time and hidden and system bits of a host directory.
void host_dir_meta(const std::string& p, meta& m) {
  struct stat st;
  m.attr = 0;
  if (::stat(p.c_str(), &st) != 0) return;
  dos_stamp(st.st_mtime, m);
  char a[16] = {};
  if (getxattr(p.c_str(), "user.DOSATTRIB", a, sizeof a - 1) > 0)
    m.attr = uint8_t(std::strtoul(a, nullptr, 0) & (attr_hidden | attr_system));
}

bool host_write(const std::string& p, const blob& data, const meta& m) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return !complain(p, std::strerror(errno));
  size_t at = 0;
  while (at < data.size()) {
    ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0) {
      ::close(fd);
      return !complain(p, std::strerror(errno));
    }
    at += size_t(n);
  }
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = host_stamp(m);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  futimens(fd, ts);
  char a[8];
  int an = std::snprintf(a, sizeof a, "0x%x", m.attr);
  fsetxattr(fd, "user.DOSATTRIB", a, size_t(an), 0);  // where the host has them
  if (m.attr & attr_readonly) {
    struct stat st;
    fstat(fd, &st);
    fchmod(fd, st.st_mode & 07555);
  }
  if (::close(fd) != 0) return !complain(p, std::strerror(errno));
  return true;
}

// The entries of a host directory in name order.
bool host_list(const std::string& dir, std::vector<entry>& out) {
  out.clear();
  DIR* d = opendir(dir.c_str());
  if (!d) return !complain(dir, std::strerror(errno));
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back({e->d_name, e->d_type, -1});
  closedir(d);
  std::sort(out.begin(), out.end());
  return true;
}

bool is_dir(const std::string& p) { return qxpc::is_dos_path(p) ? dos_is_dir(p) : host_is_dir(p); }

// `listed`: a DOS source's entry as its listing gave it.
void copy_file(const std::string& from, const std::string& to, const entry* listed = nullptr) {
  bool ok;
  if (qxpc::is_dos_path(from)) {
    blob data;
    meta m;
    ok = dos_read(from, data, m, listed && listed->attr >= 0 ? listed : nullptr) && (qxpc::is_dos_path(to) ? dos_write(to, data, m) : host_write(to, data, m));
  } else {
    ok = host_to_dos(from, to);  // host to host is refused before
  }
  if (ok) std::printf("%s -> %s\n", qxpc::shown(from).c_str(), qxpc::shown(to).c_str());
}

// Host directories on the way down (device and inode), so that a link back up
// the tree is refused instead of followed for ever.
std::set<std::pair<dev_t, ino_t>> host_path;

// Gives a copied directory the date, time and attributes of its source.
void copy_dir_meta(const std::string& from, const std::string& to) {
  meta m;
  if (qxpc::is_dos_path(from)) {
    if (!dos_dir_meta(from, m)) return;  // a drive's root has none
  } else {
    host_dir_meta(from, m);
  }
  if (qxpc::is_dos_path(to)) {
    if (to.size() <= 3) return;
    if (uint16_t e = set_entry_time(to.c_str(), m.time, m.date)) dos_failed(to, e);
    if (m.attr & (attr_hidden | attr_system))
      if (uint16_t e = set_attributes(to.c_str(), m.attr & (attr_hidden | attr_system))) dos_failed(to, e);
  } else {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = host_stamp(m);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, to.c_str(), ts, 0) != 0) complain(to, std::strerror(errno));
    if (m.attr & (attr_hidden | attr_system)) {
      char a[8];
      int an = std::snprintf(a, sizeof a, "0x%x", m.attr & (attr_hidden | attr_system));
      setxattr(to.c_str(), "user.DOSATTRIB", a, size_t(an), 0);  // where the host has them
    }
  }
}

void copy_tree(const std::string& from, const std::string& to) {
  bool from_dos = qxpc::is_dos_path(from), to_dos = qxpc::is_dos_path(to);
  struct stat here {};
  if (!from_dos) {
    if (::stat(from.c_str(), &here) != 0) {
      complain(from, std::strerror(errno));
      return;
    }
    if (!host_path.insert({here.st_dev, here.st_ino}).second) {
      complain(from, "the directory holds itself (a link back up the tree), not copied");
      return;
    }
  }
  std::vector<entry> entries;
  bool listed = from_dos ? dos_list(from, "*.*", true, entries) : host_list(from, entries);
  if (listed && !is_dir(to)) {
    if (to_dos) {
      if (uint16_t e = make_dir(to.c_str())) {
        dos_failed(to, e);
        listed = false;
      }
    } else if (::mkdir(to.c_str(), 0777) != 0) {
      complain(to, std::strerror(errno));
      listed = false;
    }
  }
  // Host names that fold to one DOS name: the first (in name order) is copied,
  // the others are refused, so nothing copied is overwritten.
  std::map<std::string, std::string> taken;
  for (const entry& here_entry : listed ? entries : std::vector<entry>{}) {
    const std::string& n = here_entry.name;
    std::string src = join(from, n, from_dos), target_name = n;
    if (from_dos && !to_dos) target_name = qxpc::host_name_of(n);
    if (to_dos && !from_dos) {
      if (!qxpc::dos_name_of(n, target_name)) {
        complain(src, "not a DOS name, skipped");
        continue;
      }
      auto [at, fresh] = taken.emplace(target_name, src);
      if (!fresh) {
        complain(src, "folds to the DOS name " + qxpc::host_name_of(target_name) + " as " + at->second +
                          " does; not copied");
        continue;
      }
    }
    std::string dst = join(to, target_name, to_dos);
    bool dir = here_entry.type == DT_DIR || (here_entry.type != DT_REG && is_dir(src));
    if (dir) copy_tree(src, dst);
    else copy_file(src, dst, &here_entry);
  }
  if (listed) copy_dir_meta(from, to);
  if (!from_dos) host_path.erase({here.st_dev, here.st_ino});
}

}  // namespace

static int run_copy(int argc, char** argv) {
  bool recursive = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-r")) recursive = true;
    else args.push_back(argv[i]);
  }
  if (args.size() != 2) return tool_usage(cmd);
  std::string from = qxpc::dos_arg(args[0]), to = qxpc::dos_arg(args[1]);
  if (!qxpc::is_dos_path(from) && !qxpc::is_dos_path(to)) {
    std::fprintf(stderr, "qxpc: copy: one of SRC and DST must be a DOS path (X:...)\n");
    return 2;
  }
  if (!qxpc::start()) return 2;
  status = 0;
  bool to_dos = qxpc::is_dos_path(to);
  if (is_dir(from)) {
    if (!recursive) return complain(qxpc::shown(from), "is a directory (use -r)");
    std::string name = leaf(from);  // "" for a drive's root: its entries go straight into DST
    if (name == "." || name == "..") name.clear();  // DIR/. : the entries of DIR
    if (to_dos && !qxpc::is_dos_path(from) && !qxpc::dos_name_of(name, name)) name = pc::dos_names::upper(name);
    if (!to_dos && qxpc::is_dos_path(from)) name = qxpc::host_name_of(name);
    std::string dst = is_dir(to) && !name.empty() ? join(to, name, to_dos) : to;
    copy_tree(from, dst);
    return status;
  }
  // A DOS source may name several files with wildcards.
  std::vector<std::pair<std::string, entry>> sources;  // with the entry listed (attr -1: not listed)
  if (qxpc::is_dos_path(from) && from.find_first_of("*?") != std::string::npos) {
    size_t at = from.find_last_of("\\/:");
    std::string dir = from.substr(0, at + 1);
    std::vector<entry> names;
    if (!dos_list(dir, from.substr(at + 1), false, names)) return status;
    for (const entry& n : names) sources.push_back({dir + n.name, n});
    if (sources.empty()) return dos_failed(from, err_file_not_found);
    if (!is_dir(to)) return complain(qxpc::shown(to), "several files need a directory to go to");
  } else {
    sources.push_back({from, entry{}});
  }
  for (const auto& [src, listed] : sources) {
    std::string name = leaf(src);
    if (to_dos && !qxpc::is_dos_path(src)) {
      if (!qxpc::dos_name_of(name, name)) {
        complain(src, "not a DOS name");
        continue;
      }
    }
    if (!to_dos && qxpc::is_dos_path(src)) name = qxpc::host_name_of(name);
    copy_file(src, is_dir(to) ? join(to, name, to_dos) : to, &listed);
  }
  return status;
}
