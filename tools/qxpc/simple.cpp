// mkdir, del, type, free, attrib.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "session.h"

using namespace pc::dos;

namespace {

// The directory part of a DOS spec, with its separator ("C:\DIR\").
std::string dir_of(const std::string& spec) {
  // The colon counts as a separator, so "C:X.TXT" gives "C:" and a bare "X.TXT" gives an empty
  // string.
  size_t at = spec.find_last_of("\\/:");
  return at == std::string::npos ? "" : spec.substr(0, at + 1);
}

// The files a DOS path names (wildcards allowed), as full DOS paths; directories
// only when `mask` asks for them.
std::vector<std::string> matches(const std::string& spec, uint16_t mask) {
  // A search returns bare names, so each gets the directory of the spec in front. The list is
  // complete before a caller deletes or changes anything, which keeps those changes out of a
  // running search.
  std::vector<std::string> out;
  find_data fd{};
  // Any nonzero code ends the loop, an error as well as the end of the matches.
  for (uint16_t e = find_first(spec.c_str(), mask, fd); e == 0; e = find_next(fd))
    if (std::strcmp(fd.name, ".") && std::strcmp(fd.name, "..") && (!(fd.attrib & attr_directory) || (mask & attr_directory)))
      out.push_back(dir_of(spec) + fd.name);
  return out;
}

}  // namespace

static int run_mkdir(int argc, char** argv);
static tool_command mkdir_cmd{"mkdir", "PATH", "make a DOS directory", run_mkdir};
static int run_mkdir(int argc, char** argv) {
  if (argc != 2) return tool_usage(mkdir_cmd);
  // Arguments are counted before the machine boots, so bad usage costs no start.
  if (!qxpc::start()) return 2;
  std::string path = qxpc::dos_arg(argv[1]);
  if (uint16_t e = make_dir(path.c_str())) return qxpc::dos_fail(qxpc::shown(path), e);
  return 0;
}

static int run_del(int argc, char** argv);
static tool_command del_cmd{"del", "PATH", "delete DOS files (wildcards allowed)", run_del};
static int run_del(int argc, char** argv) {
  if (argc != 2) return tool_usage(del_cmd);
  if (!qxpc::start()) return 2;
  std::string spec = qxpc::dos_arg(argv[1]);
  uint16_t a = 0;
  // A directory stands for the files in it: "C:\DIR" becomes "C:\DIR\*.*". A spec whose attributes
  // cannot be read stays as typed.
  if (get_attributes(spec.c_str(), a) == 0 && (a & attr_directory)) spec += "\\*.*";
  // With mask 0 a DOS search passes over hidden and system files, so del leaves them alone.
  auto files = matches(spec, 0);
  // Converts the argument again, since spec may now end in "\*.*", which the user did not type.
  if (files.empty()) return qxpc::dos_fail(qxpc::shown(qxpc::dos_arg(argv[1])), err_file_not_found);
  // One failure does not stop the rest; the status is 1 if at least one file could not be deleted.
  int status = 0;
  for (const std::string& f : files)
    if (uint16_t e = delete_file(f.c_str())) status = qxpc::dos_fail(qxpc::shown(f), e);
  return status;
}

static int run_type(int argc, char** argv);
static tool_command type_cmd{"type", "PATH", "write a DOS file to standard output", run_type};
static int run_type(int argc, char** argv) {
  if (argc != 2) return tool_usage(type_cmd);
  if (!qxpc::start()) return 2;
  uint16_t h;
  std::string path = qxpc::dos_arg(argv[1]);
  if (uint16_t e = open_file(path.c_str(), open_read, h)) return qxpc::dos_fail(qxpc::shown(path), e);
  char buf[4096];
  uint16_t done;
  // Declared outside the loop because it tells the two endings apart: 0 with done at 0 is the end
  // of the file, nonzero a failed read. A file of 10000 bytes takes reads of 4096, 4096 and 1808,
  // then one of 0.
  uint16_t e;
  while ((e = read_file(h, buf, sizeof buf, done)) == 0 && done > 0) std::fwrite(buf, 1, done, stdout);
  close_file(h);
  return e ? qxpc::dos_fail(qxpc::shown(path), e) : 0;
}

static int run_free(int argc, char** argv);
static tool_command free_cmd{"free", "[DRIVE:]", "free space of a DOS drive", run_free};
static int run_free(int argc, char** argv) {
  if (argc > 2) return tool_usage(free_cmd);
  if (!qxpc::start()) return 2;
  // DOS numbers drives from 1 here, with 0 for the current drive: "c:" gives 67 - 65 + 1 = 3.
  uint8_t drive = 0;
  if (argc == 2) {
    if (!qxpc::is_dos_path(argv[1])) return tool_usage(free_cmd);
    drive = uint8_t(std::toupper(static_cast<unsigned char>(argv[1][0])) - 'A' + 1);
  }
  free_space_info fs = get_free_space(drive);
  // current_disk counts from 0 for A:, unlike drive, hence the - 1 on one side only.
  char letter = char('A' + (drive ? drive - 1 : current_disk()));
  // 0xFFFF in the sectors per cluster is how DOS reports a failed call; the other fields mean
  // nothing then.
  if (fs.sectors_per_cluster == 0xFFFF) return qxpc::dos_fail(std::string(1, letter) + ":", last_error());
  // Held in 64 bits so the byte totals below are multiplied in 64 bits too: 4 sectors of 512 bytes
  // make 2048, and 1000 free clusters 2048000 bytes.
  uint64_t cluster = uint64_t(fs.sectors_per_cluster) * fs.bytes_per_sector;
  std::printf("%c: %llu bytes free of %llu bytes (%u of %u clusters of %llu bytes)\n", letter,
              (unsigned long long)(fs.free_clusters * cluster), (unsigned long long)(fs.total_clusters * cluster),
              fs.free_clusters, fs.total_clusters, (unsigned long long)cluster);
  return 0;
}

static int run_attrib(int argc, char** argv);
static tool_command attrib_cmd{"attrib", "[+R|-R|+H|-H|+S|-S|+A|-A]... PATH",
                               "show or change DOS file attributes (wildcards allowed)", run_attrib};
static int run_attrib(int argc, char** argv) {
  uint16_t set = 0, clear = 0;
  std::string given;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Two characters with a leading sign are always read as a switch, so an unknown letter ends in
    // usage and is not tried as a path.
    if (a.size() == 2 && (a[0] == '+' || a[0] == '-')) {
      const char* bits = "RHSA";
      const char* at = std::strchr(bits, std::toupper(static_cast<unsigned char>(a[1])));
      if (!at) return tool_usage(attrib_cmd);
      // Must keep the order of the letters in bits, as the position found there is the index here:
      // "+h" finds 1, attr_hidden.
      static const uint8_t masks[] = {attr_readonly, attr_hidden, attr_system, attr_archive};
      uint16_t bit = masks[at - bits];
      (a[0] == '+' ? set : clear) |= bit;
    } else if (!path) {
      given = qxpc::dos_arg(argv[i]);
      // Points into given, which stays unchanged from here on: a second path ends in usage.
      path = given.c_str();
    } else {
      return tool_usage(attrib_cmd);
    }
  }
  if (!path) return tool_usage(attrib_cmd);
  if (!qxpc::start()) return 2;
  // A name without wildcards may be a directory, whose attributes DOS 5 sets too.
  bool one = !std::strpbrk(path, "*?");
  auto files = matches(path, uint16_t(attr_hidden | attr_system | (one ? attr_directory : 0)));
  if (files.empty()) return qxpc::dos_fail(qxpc::shown(path), err_file_not_found);
  int status = 0;
  for (const std::string& f : files) {
    uint16_t attr = 0;
    if (uint16_t e = get_attributes(f.c_str(), attr)) {
      status = qxpc::dos_fail(qxpc::shown(f), e);
      continue;
    }
    if (set | clear) {
      // When a letter is both set and cleared, clearing wins. 0x27 keeps only the R, H, S and A
      // bits, so the directory bit is never passed back. From 0x21, "+H -A" gives 0x23, then 0x03.
      if (uint16_t e = set_attributes(f.c_str(), uint16_t((attr | set) & ~clear & 0x27)))
        status = qxpc::dos_fail(qxpc::shown(f), e);
      continue;
    }
    std::printf("%c  %c%c%c     %s\n", attr & attr_archive ? 'A' : ' ', attr & attr_system ? 'S' : ' ',
                attr & attr_hidden ? 'H' : ' ', attr & attr_readonly ? 'R' : ' ', qxpc::shown(f).c_str());
  }
  return status;
}
