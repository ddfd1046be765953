// qxtool list SOURCE... and qxtool extract SOURCE... --to DIR: whole backup
// sets from disk images and set directories, in any order, damaged or
// incomplete. Exit 0 when every selected file is (or came out) whole, 1 when
// some did not or a disk is missing, 2 for bad usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "pc/disks/host_names.h"
#include "pc/printable.h"
#include "rescue.h"

namespace {

using rescue::backup_set;
using rescue::scan_result;
using rescue::set_file;

// Printed once at the end of a run when at least one file was shown with "*". By its own wording,
// damage in bytes 0 to 4095 of an 8192-byte stretch is caught, while damage in bytes 4096 to 8191
// can go unseen.
const char* const crc_note =
    "  * whole by its CRC, which covers only the first half of every 8192 bytes: damage in a\n"
    "    second half can pass unseen. Plain files carry no check value at all.\n";

// Filled by parse for both commands; to, partial and force can be set by extract alone. An empty
// patterns list selects every file.
struct options {
  std::vector<std::string> sources;
  std::vector<std::string> patterns;
  std::string to;
  std::string set;
  // Kept apart from the text of set, so that an empty name given with --set= still counts as a
  // choice.
  bool have_set = false;
  bool partial = false;
  bool force = false;
  bool quiet = false;
};

// The work directory for image copies, removed on every way out.
struct work_dir {
  // Stays empty when the directory could not be made; both commands test this before they scan.
  // One object owns the directory, so it must not be copied: the copy's destructor would remove
  // the directory too.
  std::string path;
  work_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/qxtool-XXXXXX";
    // mkdtemp replaces the six X in place, which is why it gets the string's own buffer.
    if (::mkdtemp(t.data())) path = t;
  }
  ~work_dir() {
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // must not leave a destructor.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// Text from a disk as it is printed: bytes outside printable ASCII (CP437
// letters, or control bytes of a damaged directory) as \xNN, so that nothing
// read from a set reaches the terminal as a control sequence.
std::string shown(const std::string& t) { return pc::printable(t); }

void progress(const options& o, size_t at, size_t total, const std::string& what) {
  static const bool tty = ::isatty(2);
  if (o.quiet || !tty) return;
  std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", at, total, pc::printable_utf8(what).c_str());
  if (at == total) std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

// Disk numbers in the order of the pieces, such as "2,3" for a file that begins on disk 2 and ends
// on disk 3.
std::string disks_of(const set_file& f) {
  std::string t;
  for (const rescue::piece& p : f.pieces) t += (t.empty() ? "" : ",") + std::to_string(p.disk);
  return t;
}

void print_set_head(const scan_result& r, const backup_set& s) {
  if (s.no_header)
    std::printf("set directory %s without a readable set header: its files are taken by the directory layout,\n"
                "  compressed files by their own headers; whether the set is complete cannot be known\n",
                shown(r.sources[size_t(s.disk_source[1])].given).c_str());
  else if (s.hard_disk) std::printf("set \"%s\": hard-disk set\n", shown(s.est).c_str());
  else
    std::printf("set \"%s\": %d disk%s%s\n", shown(s.est).c_str(), s.count, s.count == 1 ? "" : "s",
                s.count_known ? "" : " or more (the last disk, with the end mark, is not among the sources)");
  for (int k = 1; k <= s.count; ++k) {
    int src = s.disk_source[size_t(k)];
    if (src < 0) std::printf("  disk %-3d missing\n", k);
    else if (!s.hard_disk) std::printf("  disk %-3d %s\n", k, pc::printable_utf8(r.sources[size_t(src)].given).c_str());
    else std::printf("  from     %s\n", pc::printable_utf8(r.sources[size_t(src)].given).c_str());
  }
  for (const std::string& n : s.notes) std::printf("  note: %s\n", shown(n).c_str());
  for (int k = 1; k <= s.count; ++k) {
    int src = s.disk_source[size_t(k)];
    if (src >= 0)
      for (const std::string& n : r.sources[size_t(src)].notes) std::printf("  disk %d: %s\n", k, shown(n).c_str());
  }
}

// What is wrong with the set as a whole, beyond its files: sources of its
// stamp that hold another set, entries of its disks that were passed over, a
// backup that did not end, fewer files than its headers count. Printed;
// false when there is any.
bool set_is_sound(const scan_result& r, const backup_set& s, size_t bytes_whole, bool every_file) {
  bool sound = s.missing.empty() && !s.no_header && s.shared_stamp.empty();
  for (const std::string& n : s.shared_stamp) std::printf("  SAME STAMP: %s\n", shown(n).c_str());
  for (int k = 1; k <= s.count; ++k) {
    int src = s.disk_source[size_t(k)];
    if (src >= 0 && !r.sources[size_t(src)].notes.empty()) sound = false;
  }
  if (s.no_header) return false;
  if (!s.ended) {
    std::printf("  the backup of this set did not end: %s\n",
                s.hard_disk ? "its header lacks the end mark" : "no disk among the sources carries the end mark");
    sound = false;
  }
  if (s.files.size() < s.files_total) {
    std::printf("  the set is short: its header counts %u files (%u bytes), %zu were found", unsigned(s.files_total),
                unsigned(s.bytes_total), s.files.size());
    if (every_file) std::printf(" (%zu bytes whole)", bytes_whole);
    std::printf("\n");
    sound = false;
  }
  return sound;
}

// Sources that could not be read, or hold no set header: told, never silent.
bool print_unusable(const scan_result& r) {
  bool any = false;
  for (const rescue::source& s : r.sources)
    if (!s.problem.empty()) {
      std::printf("%s: cannot be read: %s\n", pc::printable_utf8(s.given).c_str(), pc::printable_utf8(s.problem).c_str());
      any = true;
    }
  for (int i : r.headerless) {
    const rescue::source& s = r.sources[size_t(i)];
    std::printf("%s: no usable set header (%s); its %zu stored files are in no set and not taken\n",
                pc::printable_utf8(s.given).c_str(),
                s.notes.empty() ? "the record has no set identification" : shown(s.notes[0]).c_str(), s.entries.size());
    any = true;
  }
  return any;
}

// Parses SOURCE... and the options; false after a usage message.
bool parse(int argc, char** argv, bool extract, options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (extract && a == "--to" && i + 1 < argc) o.to = argv[++i];
    else if (extract && a.rfind("--to=", 0) == 0) o.to = a.substr(5);
    else if (a == "--set" && i + 1 < argc) o.set = argv[++i], o.have_set = true;
    else if (a.rfind("--set=", 0) == 0) o.set = a.substr(6), o.have_set = true;
    else if (extract && a == "--partial") o.partial = true;
    else if (extract && a == "--force") o.force = true;
    else if (a == "-q" || a == "--quiet") o.quiet = true;
    else if (a.rfind("--", 0) == 0 && a != "--") {
      std::fprintf(stderr, "qxtool %s: unknown option %s\n", argv[0], shown(a).c_str());
      return false;
    } else if (a == "--") {
      while (++i < argc) o.patterns.push_back(argv[i]);
    }
    // A source is a host file or directory that exists, a host path or an
    // image name; anything else (and everything after "--") is a pattern.
    else if (o.patterns.empty() && (::access(a.c_str(), F_OK) == 0 || a.find('/') != std::string::npos ||
                                    (a.size() > 4 && a.compare(a.size() - 4, 4, ".img") == 0)))
      o.sources.push_back(a);
    else o.patterns.push_back(a);
  }
  if (o.sources.empty()) {
    std::fprintf(stderr, "qxtool %s: no source (disk images or set directories) given\n", argv[0]);
    return false;
  }
  if (extract && o.to.empty()) {
    std::fprintf(stderr, "qxtool extract: --to DIR is needed\n");
    return false;
  }
  return true;
}

// The sets that are wanted: the one named by --set, else all.
bool choose_sets(const scan_result& r, const options& o, std::vector<const backup_set*>& out) {
  for (const backup_set& s : r.sets)
    if (!o.have_set || s.est == o.set) out.push_back(&s);
  if (o.have_set && out.empty()) {
    std::fprintf(stderr, "qxtool: no set \"%s\" among the sources; found:", shown(o.set).c_str());
    for (const backup_set& s : r.sets) std::fprintf(stderr, " \"%s\"", shown(s.est).c_str());
    std::fputc('\n', stderr);
    return false;
  }
  return true;
}

// What list and extract do first: the arguments, a work directory, the scan
// of the sources and the sets chosen. -1 when all went well, else the exit
// status.
struct scanned {
  options o;
  work_dir work;
  scan_result r;
  std::vector<const backup_set*> sets;
};

int scan_sources(int argc, char** argv, bool extract, const tool_command& cmd, scanned& s) {
  if (!parse(argc, argv, extract, s.o)) return tool_usage(cmd);
  if (s.work.path.empty()) {
    std::fprintf(stderr, "qxtool %s: cannot make a temporary directory: %s\n", extract ? "extract" : "list",
                 std::strerror(errno));
    return 1;
  }
  s.r = rescue::scan(s.o.sources, s.work.path);
  return choose_sets(s.r, s.o, s.sets) ? -1 : 2;
}

// Declared ahead because the command object needs the function, and the function needs the object
// for its usage text.
int run_list(int argc, char** argv);
const tool_command list_cmd("list", "SOURCE... [--set EST] [-q] [PATTERN...]",
                            "list the sets on disk images and set directories, every file and whether it is whole",
                            run_list);

int run_list(int argc, char** argv) {
  scanned sc;
  if (int st = scan_sources(argc, argv, false, list_cmd, sc); st >= 0) return st;
  const options& o = sc.o;
  const scan_result& r = sc.r;
  const std::vector<const backup_set*>& sets = sc.sets;
  bool all_whole = !print_unusable(r);
  bool crc_used = false;
  size_t total = 0, at = 0;
  for (const backup_set* s : sets) total += s->files.size();
  for (const backup_set* s : sets) {
    print_set_head(r, *s);
    if (!s->missing.empty()) all_whole = false;
    size_t listed = 0, whole = 0, bytes_whole = 0;
    std::printf("  %-34s %10s  %-16s  %-4s  %-10s %-11s %s\n", "file", "bytes", "date", "attr", "kind", "on disks",
                "can be rebuilt");
    for (const set_file& f : s->files) {
      progress(o, ++at, total, shown(f.dos_path()));
      if (!rescue::selected(f, o.patterns)) continue;
      ++listed;
      rescue::outcome oc;
      if (!f.refused) oc = rescue::rebuild(r, f, nullptr);
      else oc.problem = f.problems[0];
      const std::string size = oc.whole ? std::to_string(oc.bytes) : "-";
      std::printf("  %-34s %10s  %s  %s  %-10s disk %-6s %s%s\n", shown(f.dos_path()).c_str(), size.c_str(),
                  rescue::date_text(f.date, f.time).c_str(),
                  rescue::attr_text(f.attr).c_str(), f.compressed ? "compressed" : "stored", disks_of(f).c_str(),
                  oc.whole ? "whole" : "NOT WHOLE: ", oc.whole ? (oc.checked_by_crc ? "*" : "") : shown(oc.problem).c_str());
      if (oc.whole) ++whole, bytes_whole += size_t(oc.bytes);
      else all_whole = false;
      crc_used |= oc.checked_by_crc;
    }
    std::printf("  %zu file%s listed, %zu whole", listed, listed == 1 ? "" : "s", whole);
    if (!s->missing.empty()) {
      std::printf("; disks missing:");
      for (int k : s->missing) std::printf(" %d", k);
      std::printf(" (their files are not known)");
    }
    std::printf("\n");
    if (!set_is_sound(r, *s, bytes_whole, o.patterns.empty())) all_whole = false;
  }
  if (crc_used) std::fputs(crc_note, stdout);
  if (r.sets.empty() && r.headerless.empty()) std::printf("no backup set found\n");
  return all_whole && !r.sets.empty() ? 0 : 1;
}

// ---- extract ----

// The host side of extract: directories and files below DIR only, every
// component opened without following a symbolic link, and named as the
// machine names a host file that DOS made (code page 437 bytes as UTF-8), so
// that a rescued tree has the names a restore gives.
struct target_tree {
  int root = -1;
  bool force = false;
  bool attr_warned = false;

  // Opens (making it when missing) the directory DIR/X/DIR... for `f`; -1 and
  // `error` set when it cannot be had.
  int open_dir(const set_file& f, std::string& error) {
    std::vector<std::string> comps{std::string(1, f.letter)};
    for (size_t at = 0; at < f.dir.size();) {
      size_t bs = f.dir.find('\\', at);
      comps.push_back(f.dir.substr(at, bs - at));
      at = bs + 1;
    }
    int fd = ::dup(root);
    for (const std::string& c : comps) {
      if (!rescue::valid_dos_name(c) && !(c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z')) {
        error = "directory name '" + c + "' refused";
        ::close(fd);
        return -1;
      }
      const std::string host = pc::host_names::from_cp437(c);
      if (::mkdirat(fd, host.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot make directory " + c + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
      }
      int next = ::openat(fd, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      if (next < 0) {
        error = c + " is not a directory (or a symbolic link, which is not followed)";
        return -1;
      }
      fd = next;
    }
    return fd;
  }

  // Sets date, time and attributes on the open file.
  void finish(int fd, const set_file& f) {
    // Unpacks the DOS fields. Date 0x1994 gives 12 + 80 = 92 for 1992, month 12 - 1 = 11 for
    // December, and day 20; time 0x1980 gives 3 hours and 12 minutes. Seconds are stored halved.
    // The result is taken as local time, with mktime deciding on summer time. Must run after the
    // last write, which would set a new modification time.
    struct tm t {};
    t.tm_year = 80 + (f.date >> 9);
    t.tm_mon = ((f.date >> 5) & 15) - 1;
    t.tm_mday = f.date & 31;
    t.tm_hour = f.time >> 11;
    t.tm_min = (f.time >> 5) & 63;
    t.tm_sec = (f.time & 31) * 2;
    t.tm_isdst = -1;
    time_t when = std::mktime(&t);
    if (when != time_t(-1)) {
      struct timespec ts[2] = {{when, 0}, {when, 0}};
      ::futimens(fd, ts);
    }
    const uint8_t keep = f.attr & 0x27;  // read-only, hidden, system, archive
    char buf[8];
    int n = std::snprintf(buf, sizeof buf, "0x%x", keep);
    // The attributes are stored as hex text, such as 0x21 for read-only plus archive. Failure is
    // told once per run, and only when a hidden or system bit is lost.
    if (::fsetxattr(fd, "user.DOSATTRIB", buf, size_t(n), 0) != 0 && (keep & 0x06) && !attr_warned) {
      std::printf("note: this host file system keeps no extended attributes: hidden and system "
                  "attributes are not kept (read-only is)\n");
      attr_warned = true;
    }
    struct stat st;
    // Comes last because setting a user attribute needs write permission on the file. Only the
    // write bits are cleared; the other mode bits stay as they were.
    if ((keep & 0x01) && ::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & ~mode_t(0222));
  }
};

// Borrows the descriptor: run_extract opens it and closes it, since it must still set the date and
// check the result of close.
struct fd_sink : rescue::sink {
  int fd;
  explicit fd_sink(int f) : fd(f) {}
  bool write(const uint8_t* data, size_t n) override {
    // write may take fewer bytes than asked, so the rest is offered again. A signal only repeats
    // the call; a result of 0 counts as failure, as it would otherwise loop forever.
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= size_t(w);
    }
    return true;
  }
};

// Puts the temporary file `tmp` in `dir` under `name`: over an existing file
// only with --force. False with `error` set.
bool place(int dir, const std::string& tmp, const std::string& name, bool force, std::string& error) {
  // renameat replaces an existing file in one step. linkat fails with EEXIST when the name is
  // taken, so a file that appeared after the caller's own check is still not overwritten. On
  // failure errno goes into the message before unlinkat can change it, and the temporary file is
  // removed.
  if (force) {
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0) return true;
  } else if (::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) == 0) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return true;
  }
  error = errno == EEXIST ? name + " exists; not overwritten (--force replaces it)"
                          : "cannot write " + name + ": " + std::strerror(errno);
  ::unlinkat(dir, tmp.c_str(), 0);
  return false;
}

int run_extract(int argc, char** argv);
const tool_command extract_cmd("extract",
                               "SOURCE... --to DIR [--set EST] [--partial] [--force] [-q] [PATTERN...]",
                               "rebuild every file that can be had from a set under DIR/X/PATH", run_extract);

int run_extract(int argc, char** argv) {
  scanned sc;
  if (int st = scan_sources(argc, argv, true, extract_cmd, sc); st >= 0) return st;
  const options& o = sc.o;
  const scan_result& r = sc.r;
  const std::vector<const backup_set*>& sets = sc.sets;
  if (sets.size() > 1) {
    std::fprintf(stderr, "qxtool extract: the sources hold %zu sets; choose one with --set:\n", sets.size());
    for (const backup_set* s : sets) std::fprintf(stderr, "  --set \"%s\"\n", shown(s->est).c_str());
    return 2;
  }
  bool all_whole = !print_unusable(r);
  if (sets.empty()) {
    std::printf("no backup set found\n");
    return 1;
  }
  const backup_set& s = *sets[0];
  target_tree tree;
  tree.force = o.force;
  {
    std::error_code ec;  // DIR and its parents, when missing
    std::filesystem::create_directories(o.to, ec);
  }
  tree.root = ::open(o.to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tree.root < 0) {
    std::fprintf(stderr, "qxtool extract: cannot open %s: %s\n", shown(o.to).c_str(), std::strerror(errno));
    return 1;
  }
  if (!o.quiet) print_set_head(r, s);
  else  // what was passed over is named even when quiet
    for (int k = 1; k <= s.count; ++k)
      if (s.disk_source[size_t(k)] >= 0)
        for (const std::string& n : r.sources[size_t(s.disk_source[size_t(k)])].notes)
          std::printf("  disk %d: %s\n", k, shown(n).c_str());
  if (!s.missing.empty()) all_whole = false;
  size_t total = 0, at = 0, good = 0, bad = 0, bytes_whole = 0;
  bool crc_used = false;
  for (const set_file& f : s.files) total += rescue::selected(f, o.patterns);
  for (const set_file& f : s.files) {
    if (!rescue::selected(f, o.patterns)) continue;
    progress(o, ++at, total, shown(f.dos_path()));
    std::string error;
    rescue::outcome oc;
    int dir = -1;
    if (f.refused) error = f.problems[0];
    else if ((dir = tree.open_dir(f, error)) >= 0) {
      const std::string host_name = pc::host_names::from_cp437(f.name);
      struct stat st;
      if (!o.force && ::fstatat(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        error = f.name + " exists; not overwritten (--force replaces it)";
      } else {
        std::string tmp = ".qxtool-" + std::to_string(::getpid()) + "-" + std::to_string(at);
        int fd = ::openat(dir, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) error = "cannot create a file in its directory: " + std::string(std::strerror(errno));
        else {
          fd_sink out(fd);
          oc = rescue::rebuild(r, f, &out);
          if (oc.whole || o.partial) tree.finish(fd, f);
          bool closed = ::close(fd) == 0;
          if (!closed && oc.whole) oc.whole = false, oc.problem = "cannot write the rebuilt file";
          if (oc.whole) {
            if (!place(dir, tmp, host_name, o.force, error)) oc.whole = false;
          } else {
            error = oc.problem;
            std::string kept;
            if (o.partial && oc.bytes > 0) {
              if (place(dir, tmp, host_name + ".partial", o.force, kept)) error += "; its readable part is kept as " + f.name + ".partial";
              else error += "; " + kept;
            } else ::unlinkat(dir, tmp.c_str(), 0);
          }
        }
      }
      ::close(dir);
    }
    if (oc.whole && error.empty()) {
      ++good;
      bytes_whole += size_t(oc.bytes);
      crc_used |= oc.checked_by_crc;
      if (!o.quiet)
        std::printf("  whole%s %s (%llu bytes)\n", oc.checked_by_crc ? "*" : " ", shown(f.dos_path()).c_str(),
                    static_cast<unsigned long long>(oc.bytes));
    } else {
      ++bad;
      all_whole = false;
      std::printf("  NOT WHOLE %s: %s\n", shown(f.dos_path()).c_str(), shown(error).c_str());
    }
  }
  ::close(tree.root);
  std::printf("%zu file%s whole, %zu not", good, good == 1 ? "" : "s", bad);
  if (!s.missing.empty()) {
    std::printf("; disks missing:");
    for (int k : s.missing) std::printf(" %d", k);
    std::printf(" (their files are not known)");
  }
  std::printf("\n");
  if (!set_is_sound(r, s, bytes_whole, o.patterns.empty())) all_whole = false;
  if (crc_used && !o.quiet) std::fputs(crc_note, stdout);
  return all_whole ? 0 : 1;
}

}  // namespace
