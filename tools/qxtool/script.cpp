// qxtool script TREE --to FILE [--max-files N] [/LINE]...: the script files
// that back up every directory below the DOS path TREE with flopsave, one
// include line X:\DIR\*.* per directory that holds a file the backup selects.
// A script takes at most 25 includes (the reader keeps no more) and selects at
// most 65,535 files (the set header counts them in 16 bits); a tree that needs
// more is cut into FILE1.SCR, FILE2.SCR... in the order of the walk. The tree
// is read through the emulated PC's DOS, so the names are those DOS lists.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backupset/paths.h"
#include "command.h"
#include "machine_option.h"
#include "with_commas.h"
#include "pc/dos.h"
#include "pc/disks/host_names.h"
#include "pc/dos_names.h"
#include "pc/machine.h"
#include "pc/printable.h"

namespace {

int run_script(int argc, char** argv);
const tool_command script_cmd("script", "TREE --to FILE [--max-files N] [/LINE]...",
                              "write the flopsave scripts that back up every directory below a DOS path",
                              run_script);

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
constexpr size_t max_includes = 25;   // the script reader keeps no more
constexpr size_t max_excludes = 25;
constexpr uint32_t max_set_files = 65535;  // the set header's 16-bit file count
constexpr uint32_t max_listed = 65535;    // entries a DOS directory search reaches
constexpr size_t max_dos_path = pc::dos_names::max_dir_path;  // of a directory below a drive's root
constexpr size_t max_line = 126;      // the reader takes 127 characters with the line end
constexpr uint16_t select_mask = pc::dos::attr_hidden | pc::dos::attr_system | pc::dos::attr_directory;

void fail_line(const std::string& text) { std::fprintf(stderr, "qxtool script: %s\n", text.c_str()); }

// A DOS text (CP437 bytes) as the terminal shows it; control bytes as \xNN.
std::string shown(const std::string& dos) { return pc::printable_utf8(pc::host_names::from_cp437(dos)); }

// A command-line argument (UTF-8) as DOS bytes, as the machine takes a host
// name; false when it holds a character code page 437 lacks, is not UTF-8, or
// has a character beyond ASCII that the code page shows in a control byte's
// place (a smiley as 01h): each ASCII byte stays itself, so the bytes below
// 80h out and in must be as many.
bool to_dos(const std::string& utf8, std::string& out) {
  if (!pc::host_names::to_cp437(utf8, out)) return false;
  auto ascii = [](const std::string& s) {
    return std::count_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  return ascii(out) == ascii(utf8);
}

// A path as DOS takes it: upper case, '/' as '\\'.
std::string dos_path(std::string s) {
  s = pc::dos_names::upper(s);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// "1 file", "2 files", with thousands marked.
std::string count_of(uint64_t n, const char* one, const char* many) {
  return with_commas(n) + " " + (n == 1 ? one : many);
}

const pc::drive_config* drive_of(char letter) {
  for (const pc::drive_config& d : pc::machine().drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

// An absolute DOS directory X:\A\B as "X:\A\B\" (upper case); false, with the
// reason, for a relative path, a wildcard, a "." or ".." component or an
// empty one (X:\A\\B).
bool directory_path(const std::string& text, std::string& out, std::string& why) {
  std::string p = dos_path(text);
  if (p.size() < 2 || p[1] != ':' || p[0] < 'A' || p[0] > 'Z') {
    why = "is not a DOS path (such as C:\\ or C:\\DOC)";
    return false;
  }
  if (p.size() == 2) p += '\\';
  if (p[2] != '\\') {
    why = "is relative to a current directory: give it from the root (" + p.substr(0, 2) + "\\...)";
    return false;
  }
  if (p.find_first_of("*?") != std::string::npos) {
    why = "holds a wildcard: name one directory";
    return false;
  }
  if (p.back() != '\\') p += '\\';
  for (size_t at = 3; at < p.size();) {
    size_t end = p.find('\\', at);
    std::string part = p.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") {
      why = "has an empty, '.' or '..' component";
      return false;
    }
    at = end + 1;
  }
  out = p;
  return true;
}

// Is the directory X:\DIR\ one DOS takes as a current directory (as the
// reader tests an include's directory)? 0, or the DOS error. The drive's
// current directory is left as it was: excludes are read relative to it.
uint16_t accepted_directory(const std::string& dir) {
  if (dir.size() <= 3 && dir[2] == '\\') {
    pc::dos::free_space_info fs = pc::dos::get_free_space(uint8_t(dir[0] - 'A' + 1));
    return fs.sectors_per_cluster == 0xFFFF ? pc::dos::err_invalid_drive : 0;
  }
  char saved[80] = {};
  if (uint16_t e = pc::dos::get_current_dir(uint8_t(dir[0] - 'A' + 1), saved)) return e;
  uint16_t e = pc::dos::set_current_dir(dir.substr(0, dir.size() - 1).c_str());
  std::string back = dir.substr(0, 2) + "\\" + saved;
  pc::dos::set_current_dir(back.c_str());
  return e;
}

struct settings {
  std::string tree;                  // X:\DIR\ ending in a backslash
  std::string to;                    // the script file as given, DOS bytes
  uint32_t max_files = max_set_files;
  std::vector<std::string> lines;    // the other lines, upper-cased, in order
  std::vector<std::string> excludes; // as the reader stores them
  bool date_filter = false;
  uint16_t back_date = 0;
  std::string hard_target;           // a hard-disk B value X:\DIR\, or ""
};

// One script line given on the command line: checked as the reader would take
// it, so that an unattended run does not stop at a refused line.
bool take_line(const std::string& arg, settings& s, std::string& why) {
  std::string line;
  if (!to_dos(arg, line)) {
    why = "holds a character DOS names cannot have";
    return false;
  }
  line = pc::dos_names::upper(line);
  if (line.size() < 3) {
    why = "is not a script line (/ + letter + value, such as /CON)";
    return false;
  }
  if (line.size() > max_line) {
    why = "is longer than the " + std::to_string(max_line) + " characters a script line holds";
    return false;
  }
  if (line.find(' ') != std::string::npos) {
    why = "holds a blank: the value follows the letter without one (/CON)";
    return false;
  }
  const char letter = line[1];
  const std::string value = line.substr(2);
  auto one_of = [&](std::initializer_list<const char*> values) {
    for (const char* v : values)
      if (value == v) return true;
    std::string list;
    for (const char* v : values) list += (list.empty() ? "" : " or ") + std::string("/") + letter + v;
    why = "is not a value the backup takes: " + list;
    return false;
  };
  switch (letter) {
    case 'C':
    case 'N':
    case 'V':
      if (!one_of({"ON", "OFF"})) return false;
      break;
    case 'E':
    case 'F':
      if (!one_of({"PROMPT", "ALL"})) return false;
      break;
    case 'S':
      if (!one_of({"360K", "720K", "1.2M", "1.4M"})) return false;
      break;
    case 'D': {
      uint16_t d = convdate(value.substr(0, 8).c_str());
      if (value.size() > 8 || d == 0xFFFF) {
        why = "is not a date MM/DD/YY from 1980 on";
        return false;
      }
      s.date_filter = true;
      s.back_date = d;
      break;
    }
    case 'B': {
      const pc::drive_config* d = value[0] >= 'A' && value[0] <= 'Z' ? drive_of(value[0]) : nullptr;
      if (!d) {
        why = "names no drive of this machine";
        return false;
      }
      s.hard_target.clear();
      if (!pc::is_floppy_kind(d->kind)) {
        std::string dir;
        if (!directory_path(value, dir, why) || dir.size() <= 3) {
          if (dir.size() <= 3 && why.empty()) why = "is the root of a hard disk";
          why += ": a hard-disk target is a directory such as " + std::string(1, value[0]) + ":\\SAVE\\";
          return false;
        }
        s.hard_target = dir;
        line = "/B" + dir;
      }
      break;
    }
    case 'X': {
      if (s.excludes.size() == max_excludes) {
        why = "is one exclude too many: a script keeps " + std::to_string(max_excludes);
        return false;
      }
      char stored[200];  // as flopsave's reader stores it
      bool no_drive = script_spec(value.c_str(), stored, sizeof stored) == completion::no_drive;
      std::string text = stored;
      std::string dir = no_drive ? text.substr(0, 2) + "\\" : text.substr(0, text.rfind('\\') + 1);
      if (accepted_directory(dir) != 0) {
        why = "names a directory this machine does not have (" + shown(dir) + ")";
        return false;
      }
      s.excludes.push_back(text);
      break;
    }
    case 'I':
      why = "is an include: the includes are the directories of the tree";
      return false;
    default:
      why = "is not an option of a script (B C D E F N S V X)";
      return false;
  }
  s.lines.push_back(line);
  return true;
}

struct tree_dir {
  std::string path;    // X:\DIR\ .
  uint32_t files;      // files the backup selects in it
  size_t deepest;      // its path below the root (DIR): its files lie one name below that
};

struct walk_result {
  std::vector<tree_dir> dirs;
  uint32_t empty_dirs = 0;            // no selected file: no include
  uint32_t filtered = 0;              // files the date or an exclude leaves out
  std::vector<std::string> system;    // system files: never selected
  std::vector<std::string> unreachable;  // directory and why
  std::string target_skipped;         // the hard-disk target, when it lies in the tree
};

// Depth first, in the order DOS lists each directory.
void walk(const std::string& dir, const settings& s, walk_result& w) {
  if (!s.hard_target.empty() && dir.compare(0, s.hard_target.size(), s.hard_target) == 0) {
    w.target_skipped = dir;
    return;
  }
  if (uint16_t e = accepted_directory(dir)) {
    w.unreachable.push_back(shown(dir) + ": " + tool_machine::dos_error_text(e) + " (DOS does not take it as a directory)");
    return;
  }
  std::vector<std::string> subdirs;
  uint32_t files = 0;
  size_t deepest = 0;
  pc::dos::find_data fd{};
  std::string spec = dir + "*.*";
  uint16_t e = pc::dos::find_first(spec.c_str(), select_mask, fd);
  uint32_t entries = 0;
  for (; e == 0; e = pc::dos::find_next(fd)) {
    ++entries;
    std::string name = fd.name;
    if (name == "." || name == ".." || (fd.attrib & pc::dos::attr_volume)) continue;
    std::string path = dir + name;
    if (fd.attrib & pc::dos::attr_directory) {
      subdirs.push_back(path + "\\");
    } else if (fd.attrib & pc::dos::attr_system) {
      w.system.push_back(shown(path));
    } else {
      bool out = s.date_filter && fd.date < s.back_date;
      // As flopsave matches an exclude: as DOS matches a file specification.
      for (size_t k = 0; !out && k < s.excludes.size(); ++k) out = dos_match(s.excludes[k].c_str(), path.c_str(), 1);
      if (out) {
        ++w.filtered;
      } else {
        ++files;
        deepest = dir.size() > 3 ? dir.size() - 4 : 0;  // "X:\" and the last backslash left out
      }
    }
  }
  if (e != pc::dos::err_no_more_files && e != pc::dos::err_file_not_found) {
    w.unreachable.push_back(shown(dir) + ": " + tool_machine::dos_error_text(e) + " (DOS cannot list it)");
    return;
  }
  if (entries >= max_listed)
    w.unreachable.push_back(shown(dir) + ": DOS lists the first " + count_of(max_listed, "entry", "entries") +
                            " of a directory, and this one may hold more: split it on the host");
  if (files) w.dirs.push_back({dir, files, deepest});
  else ++w.empty_dirs;
  for (const std::string& sub : subdirs) walk(sub, s, w);
}

// The name part of the script file X:\DIR\NAME.EXT.
std::string stem_of(const std::string& to) {
  std::string leaf = to.substr(to.rfind('\\') + 1);
  return leaf.substr(0, leaf.find('.'));
}

struct script_file {
  std::string path;   // DOS path
  std::string stem;   // its name without the extension
  size_t first = 0, count = 0;  // its directories in walk_result::dirs
  uint32_t files = 0;
};

// The name of script k (1-based) of `total`: FILE itself when one script is
// enough, else FILE's name with the number before the extension (.SCR when
// FILE has none). False, with the reason, when that is not an 8.3 name.
bool script_name(const std::string& to, size_t k, size_t total, script_file& out, std::string& why) {
  size_t slash = to.rfind('\\');
  std::string dir = to.substr(0, slash + 1), leaf = to.substr(slash + 1);
  size_t dot = leaf.find('.');
  std::string name = leaf.substr(0, dot), ext = dot == std::string::npos ? ".SCR" : leaf.substr(dot);
  if (!pc::dos_names::valid_83(name + ext)) {
    why = shown(leaf) + " is not a DOS file name (at most 8 characters, a dot and 3)";
    return false;
  }
  if (total > 1) name += std::to_string(k);
  std::string file = name + ext;
  if (!pc::dos_names::valid_83(file) || pc::dos_names::is_device(file)) {
    why = total > 1 ? "the scripts' names such as " + shown(name + ext) + " would not be DOS names: give --to a name of at most " +
                          std::to_string(8 - std::to_string(total).size()) + " characters"
                    : shown(leaf) + " is a device name";
    return false;
  }
  out.path = dir + file;
  out.stem = name;
  return true;
}

bool exists(const std::string& path) {
  uint16_t a = 0;
  return pc::dos::get_attributes(path.c_str(), a) == 0;
}

// The script text, lines ending in CR LF.
std::string script_text(const settings& s, const walk_result& w, const script_file& f, size_t k, size_t total) {
  std::string t = "; qxtool script " + std::to_string(k) + " of " + std::to_string(total) + " for " + s.tree + ": " +
                  count_of(f.count, "directory", "directories") + ", " + count_of(f.files, "file", "files") + "\r\n";
  for (const std::string& line : s.lines) {
    if (total > 1 && !s.hard_target.empty() && line == "/B" + s.hard_target)
      t += "/B" + s.hard_target + f.stem + "\\\r\n";  // each set in a directory of its own
    else
      t += line + "\r\n";
  }
  for (size_t i = f.first; i < f.first + f.count; ++i) t += "/I" + w.dirs[i].path + "*.*\r\n";
  return t;
}

// Writes `text` to the DOS file `path`; false, with a message, on failure (a
// partly written file is deleted).
bool write_dos_file(const std::string& path, const std::string& text) {
  uint16_t h = 0;
  if (uint16_t e = pc::dos::create_file(path.c_str(), 0, h)) {
    fail_line("cannot write " + shown(path) + ": " + tool_machine::dos_error_text(e));
    return false;
  }
  uint16_t e = 0, done = 0;
  for (size_t at = 0; at < text.size() && e == 0; at += done) {
    uint16_t n = uint16_t(std::min<size_t>(text.size() - at, 32768));
    e = pc::dos::write_file(h, text.data() + at, n, done);
    if (e == 0 && done < n) e = 0xFFFF;  // a short write: the disk is full
  }
  uint16_t c = pc::dos::close_file(h);
  if (e == 0 && c == 0) return true;
  pc::dos::delete_file(path.c_str());
  fail_line("cannot write " + shown(path) + ": " +
            (e == 0xFFFF ? std::string("the disk is full") : tool_machine::dos_error_text(e ? e : c)));
  return false;
}

int usage_error(const std::string& text) {
  fail_line(text);
  return tool_usage(script_cmd);
}

int run_script(int argc, char** argv) {
  std::string tree_arg, to_arg, max_arg;
  std::vector<std::string> line_args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--to" || a == "--max-files") && i + 1 < argc) (a == "--to" ? to_arg : max_arg) = argv[++i];
    else if (!a.empty() && a[0] == '/') line_args.push_back(a);
    else if (tree_arg.empty() && !a.empty() && a[0] != '-') tree_arg = a;
    else return usage_error("unexpected argument '" + a + "'");
  }
  if (tree_arg.empty() || to_arg.empty()) return tool_usage(script_cmd);
  settings s;
  if (!max_arg.empty()) {
    char* end = nullptr;
    unsigned long n = std::strtoul(max_arg.c_str(), &end, 10);
    if (*end || max_arg[0] == '-' || n < 1 || n > max_set_files)
      return usage_error("--max-files takes a count from 1 to 65535");
    s.max_files = uint32_t(n);
  }
  if (!tool_machine::start("qxtool")) return exit_usage;

  std::string why, dos;
  if (!to_dos(tree_arg, dos) || !directory_path(dos, s.tree, why))
    return usage_error("TREE '" + tree_arg + "' " + (why.empty() ? "holds a character DOS names cannot have" : why));
  if (!drive_of(s.tree[0])) return usage_error("TREE: this machine has no drive " + s.tree.substr(0, 2) + " (see qxpc machine)");
  if (uint16_t e = accepted_directory(s.tree))
    return usage_error("TREE " + shown(s.tree) + ": " + tool_machine::dos_error_text(e));
  if (!to_dos(to_arg, dos)) return usage_error("--to '" + to_arg + "' holds a character DOS names cannot have");
  s.to = dos_path(dos);
  if (s.to.size() < 4 || s.to[1] != ':' || s.to[2] != '\\' || s.to[0] < 'A' || s.to[0] > 'Z' || s.to.back() == '\\' ||
      s.to.find_first_of("*?") != std::string::npos)
    return usage_error("--to names the script as a DOS file, such as E:\\TREE.SCR");
  if (!drive_of(s.to[0])) return usage_error("--to: this machine has no drive " + s.to.substr(0, 2));
  for (const std::string& a : line_args)
    if (!take_line(a, s, why)) return usage_error("the line " + a + " " + why);
  if (!s.hard_target.empty() && s.tree.compare(0, s.hard_target.size(), s.hard_target) == 0)
    return usage_error("TREE " + shown(s.tree) + " lies in the backup's target " + shown(s.hard_target));

  walk_result w;
  walk(s.tree, s, w);
  for (const tree_dir& d : w.dirs)
    if (d.files > s.max_files) {
      fail_line(shown(d.path) + " alone holds " + count_of(d.files, "file", "files") + ", more than the " +
                count_of(s.max_files, "file", "files") + " one backup set may hold; nothing written. Split it on the host into "
                "smaller directories, or back it up with includes by name (" + shown(d.path) + "A*.*, ...)");
      return exit_failed;
    }
  if (w.dirs.empty()) {
    fail_line("no file below " + shown(s.tree) + " that a backup would select; nothing written");
    for (const std::string& u : w.unreachable) fail_line("left out: " + u);
    tool_machine::report_names();
    return exit_failed;
  }

  // The directories in walk order, cut where a script would take a 26th
  // include or more files than a set counts. Numbered scripts with a
  // hard-disk target put each set one directory deeper, which can leave a
  // deep directory without room on the target: the cut is made again then.
  std::vector<script_file> scripts;
  std::vector<tree_dir> kept;
  std::vector<std::string> too_deep;
  for (size_t numbered_depth = 0;;) {
    // Below the target's root a file lies at TARGET\C\DIR\NAME.EXT, in a
    // directory DOS takes as long as TARGET\C\DIR does not pass its deepest path.
    size_t prefix = (s.hard_target.empty() ? 0 : s.hard_target.size() - 3 + numbered_depth) + 2;
    scripts.assign(1, {});
    kept.clear();
    too_deep.clear();
    for (const tree_dir& d : w.dirs) {
      if (prefix + d.deepest > max_dos_path) {
        too_deep.push_back(shown(d.path) + ": its files would lie deeper on the target than DOS reaches (" +
                           std::to_string(max_dos_path) + " characters below the root)");
        continue;
      }
      script_file* f = &scripts.back();
      if (f->count == max_includes || f->files + d.files > s.max_files) {
        scripts.push_back({});
        f = &scripts.back();
        f->first = kept.size();
      }
      f->count++;
      f->files += d.files;
      kept.push_back(d);
    }
    size_t want = scripts.size() > 1 && !s.hard_target.empty()
                      ? stem_of(s.to).size() + std::to_string(scripts.size()).size() + 1
                      : 0;
    if (want <= numbered_depth) break;
    numbered_depth = want;
  }
  if (kept.empty()) {
    fail_line("no file below " + shown(s.tree) + " that a backup could store; nothing written");
    for (const std::string& u : too_deep) fail_line("left out: " + u);
    return exit_failed;
  }
  w.dirs = kept;
  w.unreachable.insert(w.unreachable.end(), too_deep.begin(), too_deep.end());
  const size_t total = scripts.size();
  for (size_t k = 0; k < total; ++k)
    if (!script_name(s.to, k + 1, total, scripts[k], why)) return usage_error(why);
  for (size_t k = 0; k < total; ++k) {
    if (!write_dos_file(scripts[k].path, script_text(s, w, scripts[k], k + 1, total))) {
      if (k) fail_line("written before the failure: " + shown(scripts[0].path) + (k > 1 ? " to " + shown(scripts[k - 1].path) : ""));
      return exit_failed;
    }
    const script_file& f = scripts[k];
    std::printf("%s  %s, %s: %s", shown(f.path).c_str(), count_of(f.count, "directory", "directories").c_str(),
                count_of(f.files, "file", "files").c_str(), shown(w.dirs[f.first].path).c_str());
    if (f.count > 1) std::printf(" to %s", shown(w.dirs[f.first + f.count - 1].path).c_str());
    std::printf("\n");
  }

  uint64_t files = 0;
  for (const script_file& f : scripts) files += f.files;
  std::printf("%s: %s in %s, %s", shown(s.tree).c_str(), count_of(files, "file", "files").c_str(),
              count_of(w.dirs.size(), "directory", "directories").c_str(), count_of(total, "script", "scripts").c_str());
  if (w.empty_dirs)
    std::printf("; %s without a file to back up left out", count_of(w.empty_dirs, "directory", "directories").c_str());
  if (w.filtered) std::printf("; %s left out by the date or an exclude", count_of(w.filtered, "file", "files").c_str());
  std::printf("\n");
  if (total > 1 && !s.hard_target.empty())
    std::printf("Each script backs up into a directory of its own: %s%s\\ ...\n", shown(s.hard_target).c_str(),
                shown(scripts[0].stem).c_str());
  std::printf("Run %s: flopsave %s S\n", total == 1 ? "it" : "each in turn", shown(scripts[0].path).c_str());

  // Scripts of the same name from an earlier run that these do not replace.
  script_file other;
  std::vector<std::string> stale;
  if (script_name(s.to, 1, 1, other, why) && total > 1 && exists(other.path)) stale.push_back(other.path);
  for (size_t k = 1; k < 100; ++k)
    if ((total == 1 || k > total) && script_name(s.to, k, 2, other, why) && exists(other.path)) stale.push_back(other.path);
  for (const std::string& p : stale)
    std::fprintf(stderr, "qxtool script: note: %s is from an earlier run, not one of these scripts\n", shown(p).c_str());

  if (!w.target_skipped.empty())
    std::fprintf(stderr, "qxtool script: note: %s is the backup's target: left out of the tree\n",
                 shown(w.target_skipped).c_str());
  for (const std::string& p : w.system)
    std::fprintf(stderr, "qxtool script: note: %s is a system file, which a backup never selects\n", p.c_str());
  for (const std::string& u : w.unreachable) fail_line("left out: " + u);
  // What DOS could not reach of the tree (links, sockets...) and the aliases
  // it showed, said before any backup runs, as a program's end says them.
  tool_machine::report_names();
  if (!w.unreachable.empty()) {
    fail_line(count_of(w.unreachable.size(), "directory", "directories") +
              " of the tree cannot be backed up; the scripts hold every other one");
    return exit_failed;
  }
  return 0;
}

}  // namespace
