/*
 * Prints a directory listing in the DOS layout: volume label, directory heading, entries in the
 * order the search gives them, then totals and free space. run_dir turns its argument into one
 * search pattern, which drives both the heading and the entries. The session has to be started
 * before the first DOS call, the one for the current drive. A device error in the label search or
 * at the start of the entry search ends the command through dos_fail.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"
#include "session.h"
#include "with_commas.h"

static int run_dir(int argc, char** argv);
static tool_command cmd{"dir", "[PATH]", "list a DOS directory as DOS does", run_dir};

namespace {

// Unpacks DOS date and time words: hour from bit 11, minutes from bit 5, year since 1980 from bit
// 9, month from bit 5. Time 0x73C0 with date 0x1C65 prints "03-05-94   2:30p". Hours 0 and 12 both
// show as 12.
void print_time(uint16_t time, uint16_t date) {
  int h = time >> 11, m = (time >> 5) & 63;
  std::printf("%02d-%02d-%02d  %2d:%02d%c", (date >> 5) & 15, date & 31, ((date >> 9) + 80) % 100, h % 12 == 0 ? 12 : h % 12,
              m, h < 12 ? 'a' : 'p');
}

}  // namespace

static int run_dir(int argc, char** argv) {
  if (argc > 2) return tool_usage(cmd);
  if (!qxpc::start()) return 2;
  using namespace pc::dos;
  std::string arg = argc == 2 ? qxpc::dos_arg(argv[1]) : "";
  char drive = char('A' + current_disk());
  if (qxpc::is_dos_path(arg)) drive = char(std::toupper(static_cast<unsigned char>(arg[0])));
  // A directory lists its entries; anything else is a pattern.
  std::string spec = arg;
  uint16_t a = 0;
  // Also true for a path that ends in a slash, such as C:\DOS\, which then needs no attribute
  // lookup.
  bool is_root = arg.empty() || arg == std::string(1, arg[0]) + ":" || arg.back() == '\\' || arg.back() == '/';
  if (is_root || (get_attributes(arg.c_str(), a) == 0 && (a & attr_directory))) {
    // No backslash goes after a bare "C:", since "C:*.*" means the drive's current directory and
    // "C:\*.*" its root.
    if (!spec.empty() && spec.back() != '\\' && spec.back() != ':' && spec.back() != '/') spec += "\\";
    spec += "*.*";
  }
  find_data lab{};
  std::string root = std::string(1, drive) + ":\\*.*";
  // Device errors (an empty drive, an unformatted disk) end the listing as DOS ends it.
  auto device_error = [](uint16_t e) { return e != 0 && e != err_file_not_found && e != err_no_more_files; };
  uint16_t le = find_first(root.c_str(), attr_volume, lab);
  if (device_error(le)) return qxpc::dos_fail(std::string(1, drive) + ":", le);
  if (le == 0) {
    std::string l = lab.name;
    // A label longer than 8 characters comes back with a dot like a file name: "MYDISKVO.L01"
    // becomes "MYDISKVOL01".
    if (l.size() > 8 && l[8] == '.') l.erase(8, 1);
    std::printf(" Volume in drive %c is %s\n", drive, qxpc::listed(l).c_str());
  } else {
    std::printf(" Volume in drive %c has no label\n", drive);
  }
  // The directory shown: the pattern without its last component, made absolute.
  std::string dir_part = spec.substr(0, spec.find_last_of("\\/:") + 1);
  char cur[64] = {};
  // Drives count from 1 for A: here, but from 0 in current_disk.
  get_current_dir(uint8_t(drive - 'A' + 1), cur);
  std::string given = dir_part.size() >= 2 && dir_part[1] == ':' ? dir_part.substr(2) : dir_part;
  std::string where;
  // A relative path is put behind the current directory: "SUB\" in DOS gives "\DOS\SUB\". In the
  // root cur is empty, and the test below avoids a double backslash.
  if (given.empty() || (given[0] != '\\' && given[0] != '/')) {
    where.append("\\").append(cur);
    if (cur[0] && !given.empty()) where.append("\\");
  }
  where.append(given);
  for (char& c : where)
    if (c == '/') c = '\\';
    else c = char(std::toupper(static_cast<unsigned char>(c)));
  if (where.size() > 1 && where.back() == '\\') where.pop_back();
  std::printf(" Directory of %c:%s\n\n", drive, qxpc::listed(where).c_str());
  find_data fd{};
  uint16_t e = find_first(spec.c_str(), attr_directory, fd);
  if (device_error(e)) return qxpc::dos_fail(qxpc::shown(arg), e);
  unsigned files = 0, dirs = 0;
  uint64_t bytes = 0;
  for (; e == 0; e = find_next(fd)) {
    std::string n = fd.name, base = n, ext;
    size_t dot = n.find('.');
    // "." and ".." stay whole in the name column instead of being split at their dot.
    if (dot != std::string::npos && n != "." && n != "..") base = n.substr(0, dot), ext = n.substr(dot + 1);
    // Padded by characters: a code page letter is one, in UTF-8 more bytes.
    std::printf("%s%*s %s%*s ", qxpc::listed(base).c_str(), int(8 - std::min<size_t>(base.size(), 8)), "",
                qxpc::listed(ext).c_str(), int(3 - std::min<size_t>(ext.size(), 3)), "");
    if (fd.attrib & attr_directory) {
      std::printf("%-14s", "   <DIR>");
      ++dirs;
    } else {
      std::printf("%14s", with_commas(fd.size).c_str());
      ++files;
      bytes += fd.size;
    }
    std::printf(" ");
    print_time(fd.time, fd.date);
    std::printf("\n");
  }
  // An empty search is no device error, so the totals still follow and the command returns 0.
  if (files + dirs == 0) std::printf("File not found\n");
  free_space_info fs = get_free_space(uint8_t(drive - 'A' + 1));
  // DOS reports an invalid drive as 0xFFFF sectors per cluster. The cast comes first so that the
  // whole product is computed in 64 bits.
  uint64_t free_bytes = fs.sectors_per_cluster == 0xFFFF ? 0 : uint64_t(fs.free_clusters) * fs.sectors_per_cluster * fs.bytes_per_sector;
  std::printf("%10u file(s) %14s bytes\n", files + dirs, with_commas(bytes).c_str());
  std::printf("%33s bytes free\n", with_commas(free_bytes).c_str());
  return 0;
}
