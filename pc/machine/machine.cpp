// The machine description (TOML), the built-in default machine, and the start
// and end of the emulated PC.
#include "pc/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <toml++/toml.h>

#include "pc/call_log.h"
#include "pc/console/backend.h"
#include "pc/disks/drive.h"
#include "pc/dos/boot.h"
#include "pc/floppy.h"
#include "pc/keyboard.h"
#include "pc/mem.h"
#include "pc/printable.h"
#include "pc/screen.h"

namespace pc {

machine_error::machine_error(std::string f, int l, const std::string& what)
    : std::runtime_error(what), file(std::move(f)), line(l), text(what) {}

void print_machine_error(const machine_error& e) {
  std::string where = printable(e.file);
  // A fault on no particular line carries 0 (a file that cannot be read, say), and the number is
  // then left out.
  if (e.line > 0) where += ":" + std::to_string(e.line);
  std::fprintf(stderr, "%s: %s\n", where.c_str(), printable(e.text).c_str());
}

namespace {

// The copy boot() makes of its description. shutdown() leaves it in place, so run_program can
// still read report_names after the machine has ended.
machine_config current_machine;
// Set only once console::start has returned, so a start that throws leaves it as it was.
// shutdown() uses it to stop a backend once and not again on a second call.
bool console_started = false;

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves a host path of the description against the description's own folder: with base /home/u,
// "disks" gives /home/u/disks, while /srv/disks stays as it is. An empty path stays empty, because
// empty means "not given" to the checks that follow. A base of "." adds nothing and is left off.
std::string absolute(const std::string& base, const std::string& p) {
  if (p.empty() || p[0] == '/') return p;
  return base.empty() || base == "." ? p : base + "/" + p;
}

// Falls back to "." when getcwd fails, for instance when the path does not fit the buffer;
// absolute() then leaves relative paths relative.
std::string host_cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : ".";
}

struct kind_name {
  const char* name;
  drive_kind kind;
};
// Used in both directions: the reader looks a kind up by its name and describe_machine finds the
// name through name_of. A new drive_kind needs a row here, or it can neither be read nor be
// printed as anything but "?".
constexpr kind_name kinds[] = {{"fixed", drive_kind::fixed},       {"360K", drive_kind::floppy_360},
                               {"720K", drive_kind::floppy_720},   {"1.2M", drive_kind::floppy_1200},
                               {"1.44M", drive_kind::floppy_1440}, {"network", drive_kind::network},
                               {"subst", drive_kind::subst},       {"join", drive_kind::join}};

const char* name_of(drive_kind k) {
  for (const kind_name& kn : kinds)
    if (kn.kind == k) return kn.name;
  return "?";
}


// Reads one description; every fault is a machine_error naming the line.
class reader {
 public:
  reader(std::string name, std::string base) : name_(std::move(name)), base_(std::move(base)) {}

  [[noreturn]] void fault(const toml::node* n, const std::string& what) {
    int line = n ? int(n->source().begin.line) : 0;
    throw machine_error(name_, line, what);
  }

  std::string text(const toml::node& n, const std::string& key) {
    // The type is tested before the value is taken, since value() gives an empty optional for a
    // node it cannot convert and dereferencing that is undefined.
    if (!n.is_string()) fault(&n, "'" + key + "' must be a string");
    return *n.value<std::string>();
  }
  bool flag(const toml::node& n, const std::string& key) {
    if (!n.is_boolean()) fault(&n, "'" + key + "' must be true or false");
    return *n.value<bool>();
  }

  // The machine's true-or-false keys.
  static bool machine_config::*flag_key(const std::string& key) {
    // Maps each key to the member it sets, so that read() handles them all in one branch. A new
    // flag needs a row here, and a line in describe_machine if it is to be shown there.
    static const std::pair<const char*, bool machine_config::*> keys[] = {
        {"old_bios", &machine_config::old_bios}, {"dos_high", &machine_config::dos_high},
        {"buffers_in_ems", &machine_config::buffers_in_ems}, {"xms", &machine_config::xms},
        {"report_names", &machine_config::report_names},
    };
    for (const auto& k : keys)
      if (key == k.first) return k.second;
    // Null lets the chain of tests in read() go on to the other keys.
    return nullptr;
  }

  // Handles the top-level keys one by one and hands tables to drive() and console(). Rules that
  // join several keys wait for check() at the end, because a key may be met before the drives it
  // refers to. An unknown key is a fault, so a misspelt one is not passed over in silence.
  machine_config read(const toml::table& t) {
    machine_config cfg;
    cfg.source = name_;
    cfg.drives.clear();
    for (auto&& [k, v] : t) {
      std::string key(k.str());
      if (key == "dos") {
        cfg.dos = text(v, key);
        static const std::set<std::string> versions = {"3.0", "3.1", "3.2", "3.3", "3.30", "4.00", "4.01",
                                                       "4.0", "5.0", "5.00", "6.0", "6.2", "6.20", "6.22"};
        if (!versions.count(cfg.dos)) fault(&v, "unknown DOS version '" + cfg.dos + "' (3.0 3.1 3.3 4.00 4.01 5.0 6.22)");
      } else if (key == "clock") {
        // The mere presence of the key fixes the clock; without it clock_start keeps its default
        // and fixed_clock stays false.
        cfg.fixed_clock = true;
        cfg.clock_start = clock_of(v);
      } else if (key == "current") {
        // A DOS path, so unlike the host paths it is not resolved against base_.
        cfg.current = text(v, key);
      } else if (bool machine_config::*f = flag_key(key)) {
        cfg.*f = flag(v, key);
      } else if (key == "ems_pages") {
        auto n = v.value<int64_t>();
        // is_integer comes first and guards the reads of *n after it. The upper limit of 2048
        // pages of 16 KiB is 32 MiB.
        if (!v.is_integer() || *n < 0 || *n > 2048) fault(&v, "'ems_pages' must be a count from 0 to 2048");
        cfg.ems_pages = uint16_t(*n);
      } else if (key == "drive") {
        if (!v.is_table()) fault(&v, "'drive' must hold [drive.X] tables");
        for (auto&& [letter, d] : *v.as_table()) cfg.drives.push_back(drive(std::string(letter.str()), d));
      } else if (key == "console") {
        if (!v.is_table()) fault(&v, "'console' must be a table");
        console(*v.as_table(), cfg.console);
      } else {
        fault(&v, "unknown key '" + key + "'");
      }
    }
    check(cfg, t);
    return cfg;
  }

 private:
  std::string name_, base_;

  clock::date_time clock_of(const toml::node& v) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    // Takes an unquoted TOML date-time or a quoted string. An unquoted date without a time is a
    // different TOML type and ends in the last branch as a fault.
    if (v.is_date_time()) {
      auto dt = *v.value<toml::date_time>();
      y = dt.date.year, mo = dt.date.month, d = dt.date.day;
      h = dt.time.hour, mi = dt.time.minute, s = dt.time.second;
    } else if (v.is_string()) {
      std::string t = *v.value<std::string>();
      char sep = 0;
      int n = std::sscanf(t.c_str(), "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &sep, &h, &mi, &s);
      // Three fields are a date alone, which starts at 00:00:00; seven are date, separator and
      // full time. Anything between, such as "1992-12-20T03:12" with 6, is refused. With fewer
      // than three, some of y, mo and d would be unset, and the fault keeps them from being used.
      if (n != 3 && n != 7) fault(&v, "'clock' must be a time such as 1992-12-20T03:12:45");
    } else {
      fault(&v, "'clock' must be a time such as 1992-12-20T03:12:45");
    }
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before the day because it indexes mdays; the short circuit keeps mo - 1
    // within 0 to 11.
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 || s > 59)
      fault(&v, "'clock' is not a time from 1980 to 2099");
    clock::date_time t{};
    t.year = uint16_t(y), t.month = uint8_t(mo), t.day = uint8_t(d);
    t.hour = uint8_t(h), t.minute = uint8_t(mi), t.second = uint8_t(s);
    return t;
  }

  drive_config drive(const std::string& letter, const toml::node& n) {
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
      fault(&n, "bad drive letter '" + letter + "' (A to Z)");
    if (!n.is_table()) fault(&n, "[drive." + letter + "] must be a table");
    drive_config dc;
    // Upper case from here on: check() compares letters directly, and boot() subtracts 'A' to get
    // the drive number.
    dc.letter = char(std::toupper(static_cast<unsigned char>(letter[0])));
    const toml::table& t = *n.as_table();
    // The kind is fetched before the loop over the keys, since which other keys are allowed
    // depends on it and they may come in any order.
    const toml::node* kind = t.get("kind");
    if (!kind) fault(&n, "drive " + letter + ": no 'kind' (fixed 360K 720K 1.2M 1.44M network subst join)");
    std::string k = text(*kind, "kind");
    bool known = false;
    for (const kind_name& kn : kinds)
      if (k == kn.name) dc.kind = kn.kind, known = true;
    if (!known) fault(kind, "drive " + letter + ": unknown kind '" + k + "' (fixed 360K 720K 1.2M 1.44M network subst join)");
    std::string where = "drive " + std::string(1, dc.letter) + ": ";
    for (auto&& entry : t) {
      std::string key(entry.first.str());
      const toml::node& v = entry.second;
      // Faults at the current key unless the drive's kind may have it, so a setting that would
      // have no effect is reported.
      auto only = [&](bool ok) {
        if (!ok) fault(&v, where + "'" + key + "' does not belong to a " + k + " drive");
      };
      if (key == "kind") {
        continue;
      } else if (key == "root") {
        only(dc.kind == drive_kind::fixed || dc.kind == drive_kind::network || dc.kind == drive_kind::join);
        dc.root = absolute(base_, text(v, key));
        if (!is_dir(dc.root)) fault(&v, where + "no directory '" + dc.root + "'");
      } else if (key == "capacity") {
        only(dc.kind == drive_kind::fixed || dc.kind == drive_kind::network || dc.kind == drive_kind::join);
        // A bare TOML integer is turned into text so that both spellings go through parse_size. A
        // negative one fails there, as its first character is no digit.
        std::string s = v.is_integer() ? std::to_string(*v.value<int64_t>()) : text(v, key);
        if (!parse_size(s, dc.capacity) || dc.capacity == 0) fault(&v, where + "bad size '" + s + "' (such as 20M, 360K or bytes)");
      } else if (key == "disks") {
        only(is_floppy_kind(dc.kind));
        dc.disks = absolute(base_, text(v, key));
        struct stat st;
        // A folder that does not exist yet is accepted; only something else under that name is a
        // fault. 'root' and 'image', in contrast, must exist.
        if (::stat(dc.disks.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) fault(&v, where + "'" + dc.disks + "' is not a directory");
      } else if (key == "image") {
        only(is_floppy_kind(dc.kind));
        dc.image = absolute(base_, text(v, key));
        if (access(dc.image.c_str(), F_OK) != 0) fault(&v, where + "no image file '" + dc.image + "'");
      } else if (key == "target") {
        only(dc.kind == drive_kind::network || dc.kind == drive_kind::subst || dc.kind == drive_kind::join);
        dc.target = text(v, key);
      } else if (key == "physical") {
        only(dc.kind == drive_kind::network);
        dc.physical = flag(v, key);
      } else if (key == "read_only") {
        only(dc.kind == drive_kind::fixed);
        dc.read_only = flag(v, key);
      } else {
        fault(&v, where + "unknown key '" + key + "'");
      }
    }
    // These rules need the whole table read. A network drive may do without 'root'; boot() then
    // makes no host drive for it.
    if ((dc.kind == drive_kind::fixed || dc.kind == drive_kind::join) && dc.root.empty()) fault(&n, where + "no 'root' directory");
    if ((dc.kind == drive_kind::subst || dc.kind == drive_kind::join) && dc.target.empty())
      fault(&n, where + "no 'target' (such as 'C:\\WORK')");
    if (is_floppy_kind(dc.kind) && dc.letter > 'B') fault(&n, where + "floppy drives are A: and B:");
    if (is_floppy_kind(dc.kind) && !dc.disks.empty() && !dc.image.empty()) fault(&n, where + "'disks' and 'image' exclude each other");
    return dc;
  }

  void console(const toml::table& t, console_config& c) {
    for (auto&& [kk, v] : t) {
      std::string key(kk.str());
      if (key == "mode") {
        std::string m = text(v, key);
        if (m != "headless" && m != "terminal") fault(&v, "console: mode must be \"headless\" or \"terminal\"");
        c.headless = m == "headless";
      } else if (key == "keys") {
        c.keys = absolute(base_, text(v, key));
        if (access(c.keys.c_str(), R_OK) != 0) fault(&v, "console: no key script '" + c.keys + "'");
      } else if (key == "transcript") {
        c.transcript = absolute(base_, text(v, key));
      } else {
        fault(&v, "console: unknown key '" + key + "'");
      }
    }
    // Tested after the loop because 'mode' and 'keys' may come in either order.
    if (c.headless && c.keys.empty()) fault(&t, "console: a headless console needs 'keys'");
  }

  // Finds the table of a drive again, so that a fault seen only in check() can still name its
  // line. The key is upper-cased for the comparison because the description may say [drive.c]; the
  // whole description stands in when no key matches.
  static const toml::node* drive_node(const toml::table& t, char letter) {
    const toml::table* drives = t.get_as<toml::table>("drive");
    if (drives)
      for (auto&& [k, v] : *drives)
        if (k.str().size() == 1 && std::toupper(static_cast<unsigned char>(k.str()[0])) == letter) return &v;
    return &t;
  }

  // Checks what involves more than one drive: 'current' must start with the letter of a described
  // drive, and a subst or join target must lie on a fixed or floppy drive. Only letters are
  // compared here; whether the DOS directory exists is not looked at.
  void check(const machine_config& cfg, const toml::table& t) {
    std::set<char> letters;
    for (const drive_config& d : cfg.drives) letters.insert(d.letter);
    const toml::node* cur = t.get("current");
    const std::string& c = cfg.current;
    if (c.size() < 2 || c[1] != ':' || !letters.count(char(std::toupper(static_cast<unsigned char>(c[0])))))
      fault(cur ? cur : &t, "current '" + c + "' names no drive of this machine");
    for (const drive_config& d : cfg.drives) {
      if (d.kind != drive_kind::subst && d.kind != drive_kind::join) continue;
      // The target's drive in upper case, so c:\work gives 'C'. A target without a drive gives 0,
      // which matches no letter and so ends in the fault below.
      char on = d.target.size() >= 2 && d.target[1] == ':' ? char(std::toupper(static_cast<unsigned char>(d.target[0]))) : 0;
      const drive_config* base = nullptr;
      for (const drive_config& o : cfg.drives)
        if (o.letter == on) base = &o;
      if (!base || (base->kind != drive_kind::fixed && !is_floppy_kind(base->kind)))
        fault(drive_node(t, d.letter), std::string("drive ") + d.letter + ": target '" + d.target +
                                           "' is not on a disk drive of this machine");
    }
  }
};

}  // namespace

// Reads digits, an optional fraction and an optional unit letter in either case. `bytes` is
// written only on success, so a caller's value survives bad text.
bool parse_size(const std::string& text, uint64_t& bytes) {
  if (text.empty()) return false;
  size_t i = 0;
  uint64_t whole = 0, frac = 0, scale = 1;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    whole = whole * 10 + uint64_t(text[i++] - '0');
    // Tested at each digit, so the multiplication by 10 cannot overflow however long the number
    // is.
    if (whole > (uint64_t(1) << 40)) return false;
  }
  if (i == 0) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Keeps six digits of the fraction and skips the rest, which bounds frac * unit below.
      if (scale < 1000000) frac = frac * 10 + uint64_t(text[i] - '0'), scale *= 10;
      ++i;
    }
  }
  uint64_t unit = 1;
  if (i < text.size()) {
    char u = char(std::toupper(static_cast<unsigned char>(text[i++])));
    unit = u == 'K' ? 1024 : u == 'M' ? 1024 * 1024 : u == 'G' ? uint64_t(1) << 30 : 0;
    // A zero unit marks an unknown letter; text after the unit, as in "20MB", is refused too.
    if (!unit || i != text.size()) return false;
  } else if (scale != 1) {
    return false;  // a fraction of a byte
  }
  // Multiplies before dividing and rounds down. "1.5K" has whole 1, frac 5, scale 10: 1024 + 5 *
  // 1024 / 10 = 1536. "1.44M" gives 1048576 + 461373 = 1509949.
  bytes = whole * unit + frac * unit / scale;
  return true;
}

// `name` serves the messages and `base_dir` the relative host paths. Syntax faults of the TOML
// library are turned into machine_error, so callers have one type to catch.
machine_config parse_machine(const std::string& text, const std::string& name, const std::string& base_dir) {
  toml::table t;
  try {
    t = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    throw machine_error(name, int(e.source().begin.line), std::string(e.description()));
  }
  return reader(name, base_dir).read(t);
}

machine_config load_machine(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw machine_error(path, 0, "cannot read the machine description");
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  size_t slash = path.rfind('/');
  // The folder of the file, made absolute: "conf/pc.toml" gives the current directory plus /conf,
  // and a bare "pc.toml" the current directory itself. For "/pc.toml" the part before the slash is
  // empty, so the root is set by hand below.
  std::string base = slash == std::string::npos ? host_cwd() : path.substr(0, slash);
  if (!base.empty() && base[0] != '/') base = host_cwd() + "/" + base;
  if (slash == 0) base = "/";
  return parse_machine(text, path, base);
}

std::string data_folder() {
  char buf[4096];
  // readlink writes no terminating NUL, hence the byte kept free for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  std::string dir = buf;
  // bin/PROGRAM -> share/qx (installed); build/FOLDER/PROGRAM -> build/share/qx.
  for (int up = 0; up < 3; ++up) {
    // Each round drops the last path component, the program's name first. /opt/qx/bin/prog tries
    // /opt/qx/bin/share/qx, then /opt/qx/share/qx, then /opt/share/qx. The search stops before it
    // reaches the root directory.
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.resize(slash);
    std::string candidate = dir + "/share/qx";
    if (is_dir(candidate)) return candidate;
  }
  return "";
}

machine_config default_machine() {
  machine_config cfg;
  cfg.source = "built-in";
  cfg.dos = "5.0";
  std::string cwd = host_cwd();
  drive_config a;
  a.letter = 'A';
  a.kind = drive_kind::floppy_1440;
  a.disks = cwd + "/qx-floppies";
  drive_config c;  // the user's files, and where the logs land
  c.letter = 'C';
  c.kind = drive_kind::fixed;
  c.root = cwd;
  cfg.drives = {a, c};
  // The data files on the next letter, so that the programs' search (the
  // current directory, then the trees of C: up to the last drive) finds them.
  if (std::string data = data_folder(); !data.empty()) {
    drive_config d;
    d.letter = 'D';
    d.kind = drive_kind::fixed;
    d.root = data;
    d.read_only = true;
    cfg.drives.push_back(d);
  }
  cfg.current = "C:\\";
  return cfg;
}

machine_config machine_in_force() {
  // An empty QXPC counts as unset. A file that is named here but cannot be read is a fault; the
  // search does not fall through to the next choice.
  if (const char* env = std::getenv("QXPC"); env && *env) return load_machine(env);
  if (access("qxpc.toml", F_OK) == 0) return load_machine("qxpc.toml");
  return default_machine();
}

// Optional settings are written only where they differ from their defaults. Host paths appear as
// resolved by the reader, not as they were typed.
std::string describe_machine(const machine_config& cfg) {
  std::ostringstream o;
  // Single quotes make a TOML literal string, in which the backslashes of a DOS path need no
  // escape.
  auto quote = [](const std::string& s) { return "'" + s + "'"; };
  o << "# machine: " << cfg.source << "\n";
  o << "dos = \"" << cfg.dos << "\"\n";
  if (cfg.fixed_clock) {
    char buf[32];
    const auto& t = cfg.clock_start;
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    o << "clock = \"" << buf << "\"\n";
  }
  o << "current = " << quote(cfg.current) << "\n";
  if (cfg.old_bios) o << "old_bios = true\n";
  if (cfg.dos_high) o << "dos_high = true\n";
  if (cfg.buffers_in_ems) o << "buffers_in_ems = true\n";
  if (cfg.ems_pages) o << "ems_pages = " << cfg.ems_pages << "\n";
  if (!cfg.xms) o << "xms = false\n";
  if (!cfg.report_names) o << "report_names = false\n";
  for (const drive_config& d : cfg.drives) {
    o << "\n[drive." << d.letter << "]\nkind = \"" << name_of(d.kind) << "\"\n";
    if (!d.root.empty()) o << "root = " << quote(d.root) << "\n";
    if (d.capacity) o << "capacity = " << d.capacity << "\n";
    if (!d.disks.empty()) o << "disks = " << quote(d.disks) << "\n";
    if (!d.image.empty()) o << "image = " << quote(d.image) << "\n";
    if (!d.target.empty()) o << "target = " << quote(d.target) << "\n";
    if (d.physical) o << "physical = true\n";
    if (d.read_only) o << "read_only = true\n";
  }
  o << "\n[console]\nmode = \"" << (cfg.console.headless ? "headless" : "terminal") << "\"\n";
  if (!cfg.console.keys.empty()) o << "keys = " << quote(cfg.console.keys) << "\n";
  if (!cfg.console.transcript.empty()) o << "transcript = " << quote(cfg.console.transcript) << "\n";
  return o.str();
}

void boot(const machine_config& cfg, bool with_console) {
  // Ends an earlier machine first, while its drives and its description are still in place.
  shutdown();
  current_machine = cfg;
  call_log::clear();
  mem::reset();
  clock::start(cfg.fixed_clock, cfg.clock_start);
  clear_drives();
  for (const drive_config& d : cfg.drives) {
    // Only drives with a host directory are registered here; the floppy drives are set up by
    // boot_floppy_drives.
    if (d.root.empty()) continue;
    auto b = make_host_drive(d.root, d.capacity);
    // The reader has tested the directory already, but a description built in code has not passed
    // through it, and the folder may have gone since.
    if (!b) throw machine_error(cfg.source, 0, std::string("drive ") + d.letter + ": no directory '" + d.root + "'");
    // The read-only drive takes over ownership of the host drive and stands in its place.
    if (d.read_only) b = make_read_only(std::move(b));
    register_drive(uint8_t(d.letter - 'A'), std::move(b));
  }
  dos::boot(current_machine);
  boot_floppy_drives(current_machine);
  // Comes after the floppy drives are up, since 'current' may name one of them.
  dos::set_start_directory(current_machine);
  screen::reset();
  keyboard::reset();
  // Last, so that the backend starts on a complete machine. A throw here leaves the rest running,
  // and run_program answers it with shutdown().
  if (with_console) {
    console::start(current_machine.console);
    console_started = true;
  }
}

const machine_config& machine() { return current_machine; }

void start_console(const console_config& cfg) {
  console::start(cfg);
  console_started = true;
}

void stop_console() {
  console::stop();
  console_started = false;
}

void shutdown() {
  dos::close_all();
  floppy::save_sidecars();
  if (console_started) {
    // Cleared before the stop, so a further call does not stop the backend again.
    console_started = false;
    console::stop();
  }
}

// Leaves by exception, so the destructors of the program's locals run on the way to run_program.
// program_exit does not derive from std::exception: a handler for that lets it pass, but a catch
// (...) in a program would swallow it.
void exit_program(int status) { throw program_exit{status}; }

int run_program(int argc, char** argv, int (*program_main)(int, char**)) {
  try {
    // machine_in_force() is called inside the try, so a fault in reading the description and one
    // in setting up the machine end the same way.
    boot(machine_in_force());
  } catch (const machine_error& e) {
    // Before the message, so that the terminal is restored when the line is printed.
    shutdown();
    print_machine_error(e);
    return 2;
  }
  int status;
  try {
    status = program_main(argc, argv);
  } catch (const program_exit& e) {
    status = e.status;
  }
  shutdown();
  // After shutdown() for the same reason.
  if (current_machine.report_names) report_host_names(".", stderr);
  return status;
}

}  // namespace pc
