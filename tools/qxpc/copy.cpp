// copy [-r] SRC DST between the host and DOS drives, or between DOS drives,
// keeping dates, times and attributes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "command.h"
#include "pc/dos_names.h"
#include "session.h"

using namespace pc::dos;

static int run_copy(int argc, char** argv);
static tool_command cmd{"copy", "[-r] SRC DST", "copy files host<->DOS or DOS<->DOS, keeping dates and attributes", run_copy};

namespace {

struct meta {
  uint16_t time = 0, date = 0;
  uint8_t attr = attr_archive;
};

int status = 0;

int complain(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "qxpc: %s: %s\n", what.c_str(), why.c_str());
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

bool dos_read(const std::string& p, std::string& data, meta& m) {
  uint16_t h, a = 0;
  if (uint16_t e = open_file(p.c_str(), open_read, h)) return !qxpc::dos_fail(qxpc::shown(p), e);
  get_file_time(h, m.time, m.date);
  char buf[32768];
  uint16_t done, e;
  data.clear();
  while ((e = read_file(h, buf, sizeof buf, done)) == 0 && done) data.append(buf, done);
  close_file(h);
  if (e) return !qxpc::dos_fail(qxpc::shown(p), e);
  get_attributes(p.c_str(), a);
  m.attr = uint8_t(a & 0x27);
  return true;
}

bool dos_write(const std::string& p, const std::string& data, const meta& m) {
  uint16_t h;
  if (uint16_t e = create_file(p.c_str(), 0, h)) return !qxpc::dos_fail(qxpc::shown(p), e);
  size_t at = 0;
  while (at < data.size()) {
    uint16_t n = uint16_t(std::min<size_t>(32768, data.size() - at)), done = 0;
    if (uint16_t e = write_file(h, data.data() + at, n, done)) {
      close_file(h);
      return !qxpc::dos_fail(qxpc::shown(p), e);
    }
    if (done < n) {
      close_file(h);
      delete_file(p.c_str());
      return !complain(qxpc::shown(p), "disk full");
    }
    at += done;
  }
  set_file_time(h, m.time, m.date);
  if (uint16_t e = close_file(h)) return !qxpc::dos_fail(qxpc::shown(p), e);
  if (uint16_t e = set_attributes(p.c_str(), m.attr)) return !qxpc::dos_fail(qxpc::shown(p), e);
  return true;
}

std::vector<std::string> dos_list(const std::string& dir, const std::string& pattern, bool dirs) {
  std::vector<std::string> out;
  find_data fd{};
  std::string spec = join(dir, pattern, true);
  uint16_t mask = uint16_t(attr_hidden | attr_system | (dirs ? attr_directory : 0));
  for (uint16_t e = find_first(spec.c_str(), mask, fd); e == 0; e = find_next(fd))
    if (std::strcmp(fd.name, ".") && std::strcmp(fd.name, "..")) out.push_back(fd.name);
  return out;
}

// Host side.
bool host_is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_read(const std::string& p, std::string& data, meta& m) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return !complain(p, std::strerror(errno));
  struct stat st;
  fstat(fd, &st);
  data.clear();
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, size_t(n));
  char a[16] = {};
  ssize_t an = fgetxattr(fd, "user.DOSATTRIB", a, sizeof a - 1);
  ::close(fd);
  if (n < 0) return !complain(p, std::strerror(errno));
  m.attr = an > 0 ? uint8_t(std::strtoul(a, nullptr, 0) & 0x27) : uint8_t(attr_archive);
  if (!(st.st_mode & S_IWUSR)) m.attr |= attr_readonly;
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
  m.time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  m.date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  return true;
}

bool host_write(const std::string& p, const std::string& data, const meta& m) {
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
  std::tm tm{};
  tm.tm_year = (m.date >> 9) + 80, tm.tm_mon = ((m.date >> 5) & 15) - 1, tm.tm_mday = m.date & 31;
  tm.tm_hour = m.time >> 11, tm.tm_min = (m.time >> 5) & 63, tm.tm_sec = (m.time & 31) * 2, tm.tm_isdst = -1;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = mktime(&tm);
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
  ::close(fd);
  return true;
}

std::vector<std::string> host_list(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool is_dir(const std::string& p) { return qxpc::is_dos_path(p) ? dos_is_dir(p) : host_is_dir(p); }

void copy_file(const std::string& from, const std::string& to) {
  std::string data;
  meta m;
  bool ok = qxpc::is_dos_path(from) ? dos_read(from, data, m) : host_read(from, data, m);
  if (!ok) return;
  ok = qxpc::is_dos_path(to) ? dos_write(to, data, m) : host_write(to, data, m);
  if (ok) std::printf("%s -> %s\n", qxpc::shown(from).c_str(), qxpc::shown(to).c_str());
}

void copy_tree(const std::string& from, const std::string& to) {
  bool from_dos = qxpc::is_dos_path(from), to_dos = qxpc::is_dos_path(to);
  if (!is_dir(to)) {
    if (to_dos) {
      if (uint16_t e = make_dir(to.c_str())) {
        qxpc::dos_fail(qxpc::shown(to), e);
        return;
      }
    } else if (::mkdir(to.c_str(), 0777) != 0) {
      complain(to, std::strerror(errno));
      return;
    }
  }
  std::vector<std::string> names = from_dos ? dos_list(from, "*.*", true) : host_list(from);
  for (const std::string& n : names) {
    std::string src = join(from, n, from_dos), target_name = n;
    if (to_dos) {
      if (!pc::dos_names::valid_83(n) || pc::dos_names::is_device(n)) {
        complain(src, "not a DOS name, skipped");
        continue;
      }
      target_name = pc::dos_names::upper(n);
    }
    std::string dst = join(to, target_name, to_dos);
    if (is_dir(src)) copy_tree(src, dst);
    else copy_file(src, dst);
  }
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
  std::string from = args[0], to = args[1];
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
    std::string dst = is_dir(to) && !name.empty() ? join(to, to_dos ? pc::dos_names::upper(name) : name, to_dos) : to;
    copy_tree(from, dst);
    return status;
  }
  // A DOS source may name several files with wildcards.
  std::vector<std::string> sources;
  if (qxpc::is_dos_path(from) && from.find_first_of("*?") != std::string::npos) {
    size_t at = from.find_last_of("\\/:");
    std::string dir = from.substr(0, at + 1);
    for (const std::string& n : dos_list(dir, from.substr(at + 1), false)) sources.push_back(dir + n);
    if (sources.empty()) return qxpc::dos_fail(qxpc::shown(from), err_file_not_found);
    if (!is_dir(to)) return complain(qxpc::shown(to), "several files need a directory to go to");
  } else {
    sources.push_back(from);
  }
  for (const std::string& src : sources) {
    std::string name = leaf(src);
    if (to_dos && !qxpc::is_dos_path(src)) {
      if (!pc::dos_names::valid_83(name)) {
        complain(src, "not a DOS name");
        continue;
      }
      name = pc::dos_names::upper(name);
    }
    copy_file(src, is_dir(to) ? join(to, name, to_dos) : to);
  }
  return status;
}
