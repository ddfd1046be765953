// DOS services: path resolution, handles, find first/next, the critical-error
// mechanism, and the tables DOS keeps in emulated memory.
#include "pc/dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pc/call_log.h"
#include "pc/disks/drive.h"
#include "pc/dos/boot.h"
#include "pc/dos_names.h"
#include "pc/floppy_geometry.h"
#include "pc/machine.h"
#include "pc/mem.h"
#include "pc/screen.h"

namespace pc {

namespace {
// One slot per drive letter, 0 for A:. The slot owns its backend, so drive_at hands out a borrowed
// pointer that ends when the slot is replaced or cleared.
std::unique_ptr<drive_backend> backends[26];
}

// Registering a letter again destroys the backend it had. A number of 26 or more registers
// nothing, and the backend passed in is destroyed on return.
void register_drive(uint8_t drive, std::unique_ptr<drive_backend> backend) {
  if (drive < 26) backends[drive] = std::move(backend);
}
drive_backend* drive_at(uint8_t drive) { return drive < 26 ? backends[drive].get() : nullptr; }
void clear_drives() {
  for (auto& b : backends) b.reset();
}

namespace {
// The listing of a backend without a search of its own: its `list`, and each
// entry looked up again by its path.
class path_listing : public dir_listing {
 public:
  path_listing(drive_backend* b, std::string dir) : backend_(b), dir_(std::move(dir)) {}
  uint16_t details(size_t i, dir_entry& out) override {
    uint16_t e = backend_->stat(dir_.empty() ? entries[i].name : dir_ + "\\" + entries[i].name, out);
    if (e != dos::err_file_not_found && e != dos::err_path_not_found) return e;
    // A name that no path reaches (lower case, a slash, a NUL in a damaged
    // entry) is still there if the directory still lists it: DOS's search
    // goes on by its place in the directory, not by its name.
    std::vector<dir_entry> now;
    if (backend_->list(dir_, now) != 0) return e;
    const dir_entry& was = entries[i];
    for (const dir_entry& d : now)
      if (!std::strcmp(d.name, was.name) && d.attr == was.attr && d.size == was.size && d.date == was.date &&
          d.time == was.time) {
        out = d;
        return 0;
      }
    return e;
  }

 private:
  drive_backend* backend_;
  std::string dir_;
};
}  // namespace

// On an error `out` is left as it was, and the half-made listing is freed here.
uint16_t drive_backend::search(const std::string& dir, std::unique_ptr<dir_listing>& out) {
  auto l = std::make_unique<path_listing>(this, dir);
  uint16_t e = list(dir, l->entries);
  if (!e) out = std::move(l);
  return e;
}

}  // namespace pc

namespace pc::dos {
namespace {

constexpr size_t max_handles = 20;
constexpr size_t max_search_entries = 0xFFFF;  // a search's place is 16 bits
using dos_names::max_dir_path;

struct drive_state {
  bool exists = false;
  drive_kind kind = drive_kind::fixed;
  uint8_t target_drive = 0;  // subst / join: the drive it stands on
  std::string target_path;   // subst: canonical directory it stands for; join: where it is mounted
  far_ptr cds{};
  far_ptr dpb{};
  // Index in the CDS text where the root ends; the current directory begins one character later.
  // For "C:\GAMES" it is 2, so the directory starts at index 3.
  uint16_t root_offset = 2;
};

struct handle_entry {
  bool used = false;
  std::string device;  // non-empty: a character device (CON, NUL, ...)
  std::unique_ptr<pc::open_file> file;
  uint32_t pos = 0;
  // For files the access bits alone (0 to 2); the sharing bits go to the backend at open and are
  // not kept.
  uint8_t mode = 0;
  // The drive whose backend holds the file, after SUBST and JOIN, not the letter the program used.
  uint8_t drive = 0;
};

// One find first/next search: the directory as it was listed at find first.
// find next goes on through that list and looks each entry up again, so an
// entry deleted meanwhile is passed over and the others are neither skipped
// nor repeated, as DOS's directory slots behave. A search is dropped when it
// runs out; `generation` tells a search block of a dropped one from its
// successor in the same place.
struct search {
  uint8_t drive = 0;
  std::string pattern;
  size_t dir_named = 0;  // length of the directory's path on the drive named
  std::shared_ptr<dir_listing> listing;
  uint32_t generation = 0;  // 0: the place is free
};
constexpr size_t max_searches = 256;  // searches left unfinished are dropped oldest first

struct state {
  // `minor` is held as two digits, so DOS 3.3 is 3 and 30.
  uint8_t major = 5, minor = 0;
  uint8_t current = 2;
  // One past the highest drive number, so loops and checks use it as an exclusive bound.
  uint8_t last_drive = 5;
  drive_state drives[26];
  handle_entry handles[max_handles];
  bool verify = false;
  uint16_t last_error = 0;
  extended_error_info ext{};
  far_ptr lol{};
  std::vector<search> searches;
};

state& st() {
  static state s;
  return s;
}

// Kept outside `state`, so a new boot does not empty it and an address given out by
// handler_address keeps its meaning.
std::vector<critical_handler>& handler_table() {
  static std::vector<critical_handler> t;
  return t;
}
constexpr uint16_t handler_segment = 0xF000;
constexpr uint16_t handler_base = 0xE000;    // F000:E000 + 4 x index
// It lies in the handler range, at index (FF00h - E000h) / 4 = 1984. With fewer handlers
// registered than that, raise_critical finds no entry for it and fails the call.
constexpr far_ptr dos_default_24h{0xF000, 0xFF00};

bool version_30() { return st().major == 3 && st().minor == 0; }
// Size of one CDS entry. The last field boot writes is the word at 4Fh, which ends at byte 81,
// just inside the smaller layout.
uint16_t cds_size() { return st().major >= 4 ? 88 : 81; }

// Extended error information as DOS reports it with function 59h.
extended_error_info classify(uint16_t code) {
  // The fields are code, class, suggested action and locus, in that order; the cases below follow
  // it too.
  extended_error_info e{code, 13, 4, 1};  // unknown class, abort, unknown locus
  switch (code) {
    case err_file_not_found:
    case err_path_not_found:
    case err_no_more_files:
    case err_invalid_drive: e = {code, 8, 3, 2}; break;
    case err_too_many_open_files: e = {code, 1, 4, 1}; break;
    case err_access_denied:
    case err_current_directory: e = {code, 3, 3, 2}; break;
    case err_no_memory: e = {code, 1, 4, 5}; break;
    case err_invalid_function:
    case err_invalid_handle:
    case err_invalid_access:
    case err_invalid_data: e = {code, 7, 4, 1}; break;
    case err_not_same_device: e = {code, 13, 3, 2}; break;
    case err_write_protect:
    case err_crc:
    case err_seek:
    case err_unknown_media:
    case err_sector_not_found:
    case err_invalid_disk_change: e = {code, 11, 7, 2}; break;
    case err_sharing_violation:
    case err_lock_violation: e = {code, 10, 2, 2}; break;
    case err_file_exists: e = {code, 12, 3, 2}; break;
    default:
      // The device errors not named above; codes outside this range keep the values set at the
      // top.
      if (code >= err_write_protect && code <= err_general_failure) e = {code, 5, 7, 2};
  }
  return e;
}

// Records an error for last_error and function 59h and hands the code back, so callers can return
// through it. Code 0 passes through and leaves the earlier error in place.
uint16_t fail(uint16_t code) {
  if (code) {
    st().last_error = code;
    st().ext = classify(code);
  }
  return code;
}

// The codes that go to int 24h. All other errors are returned to the caller without asking the
// handler.
bool device_error(uint16_t code) {
  return (code >= err_write_protect && code <= err_general_failure) || code == err_invalid_disk_change;
}

// Raises int 24h for a device error on `drive`; returns the handler's answer.
uint8_t raise_critical(uint8_t drive, bool write, uint8_t area, uint16_t code) {
  // Recorded before the handler runs, so that it can ask for the extended error itself.
  fail(code);
  // Read from emulated memory at the time of the error, so a vector the program has just changed
  // takes effect.
  far_ptr v = get_vector(0x24);
  // AH has bit 0 for a write, bits 1 and 2 for the area and 38h for the answers allowed; AL is the
  // drive. A directory write on C: gives 38h + 4 + 1 = 3Dh, so AX is 3D02h.
  uint16_t ax = uint16_t((0x38 | (area & 3) << 1 | (write ? 1 : 0)) << 8 | drive);  // fail, retry, ignore allowed
  // Int 24h numbers its errors from 0 where DOS starts at 19: write protect, 19, becomes 0, and
  // general failure, 31, becomes 12.
  uint16_t di = uint16_t(code - 19);
  // Turns the vector back into an index of the handler table. A vector that is not one of the
  // addresses made by handler_address ends in Fail below.
  if (v.seg == handler_segment && v.off >= handler_base && (v.off - handler_base) % 4 == 0) {
    size_t i = (v.off - handler_base) / 4;
    if (i < handler_table().size()) {
      uint8_t answer = handler_table()[i](ax, di);
      fail(code);  // the handler may have called DOS itself
      return answer;
    }
  }
  return crit_fail;  // no program handler
}

// Runs a backend operation on `drive`; a device error goes to int 24h, whose
// answer decides: Retry repeats, Ignore and Fail return the error, Abort ends
// the program.
template <class Op>
uint16_t guarded(uint8_t drive, bool write, uint8_t area, Op op) {
  for (;;) {
    // The backend is looked up and media_check repeated on each round, since the disk may have
    // been changed before Retry. `op` can therefore run more than once and must stand being
    // repeated.
    drive_backend* b = drive_at(drive);
    if (!b) return fail(err_invalid_drive);
    uint16_t e = b->media_check();
    if (!e) e = op(*b);
    // Success leaves here too: fail(0) changes nothing and returns 0.
    if (!device_error(e)) return fail(e);
    uint8_t answer = raise_critical(drive, write, area, e);
    if (answer == crit_retry) continue;
    // Unwinds through the calling service, so code after its guarded call does not run.
    if (answer == crit_abort) throw program_exit{1};
    return fail(e);
  }
}

// Area numbers as int 24h reports them in AH: 0 for DOS's own area, 2 for the directory and 3 for
// data.
constexpr uint8_t area_dos = 0, area_dir = 2, area_data = 3;

// The CDS in emulated memory is the record of the current directory, with no copy in host memory,
// so a program that edits it changes what resolve sees. The extra byte ends the text even when all
// 67 are filled.
std::string cds_text(uint8_t d) {
  char buf[68];
  mem::read(st().drives[d].cds, buf, 67);
  buf[67] = 0;
  return buf;
}
// Writes the whole 67-byte field: longer text is cut to 66 characters, and the zeros after shorter
// text wipe what the field held before.
void set_cds_text(uint8_t d, const std::string& text) {
  char buf[67] = {};
  std::snprintf(buf, sizeof buf, "%s", text.c_str());
  mem::write(st().drives[d].cds, buf, 67);
}

// The current directory of a drive as it sees it: canonical, below its root.
std::string current_of(uint8_t d) {
  // The root gives an empty string: "C:\" has 3 characters and the directory would start at index
  // 3. A SUBST drive shown as "C:\DATA\X" has root offset 7 and gives "X".
  std::string text = cds_text(d);
  size_t off = st().drives[d].root_offset;
  return off + 1 < text.size() ? text.substr(off + 1) : "";
}

bool usable(uint8_t d) {
  if (d >= st().last_drive || !st().drives[d].exists) return false;
  return st().drives[d].kind != drive_kind::join;  // a joined drive's letter is gone
}

struct resolved {
  uint8_t shown = 0;   // the drive letter the path named
  uint8_t drive = 0;   // the drive whose backend holds it
  std::string path;    // canonical, on `drive`
  std::string device;  // non-empty: a character device, not a file
  size_t named = 0;    // length of the canonical path on the drive named (before SUBST and JOIN)
};

// Components to one path without a leading backslash; an empty list gives the root.
std::string join_path(const std::vector<std::string>& comps) {
  std::string s;
  for (const auto& c : comps) s += (s.empty() ? "" : "\\") + c;
  return s;
}

// A trailing backslash adds no component, but a doubled one inside the path gives an empty string,
// which split_target skips.
std::vector<std::string> split_canonical(const std::string& p) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < p.size()) {
    size_t bs = p.find('\\', start);
    if (bs == std::string::npos) bs = p.size();
    out.push_back(p.substr(start, bs - start));
    start = bs + 1;
  }
  return out;
}

// One path component (`n` characters at `in`) to its canonical form: upper
// case, name and extension cut to 8 and 3 characters as DOS cuts them, added
// to `out`. False for invalid characters.
bool canonical_component(const char* in, size_t n, bool wildcards, std::string& out) {
  const char* dot = static_cast<const char*>(std::memchr(in, '.', n));
  size_t base = dot ? size_t(dot - in) : n;
  if (base == 0) return false;
  size_t ext = dot ? n - base - 1 : 0;
  if (dot && std::memchr(dot + 1, '.', ext)) return false;
  char buf[12];
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i == base) {
      if (ext) buf[len++] = '.';
      continue;
    }
    char c = dos_names::upper_char(in[i]);
    if (!dos_names::valid_char(c) && !(wildcards && (c == '?' || c == '*'))) return false;
    if (i < base ? i < 8 : i - base - 1 < 3) buf[len++] = c;
  }
  out.append(buf, len);
  return true;
}
bool canonical_component(const std::string& in, bool wildcards, std::string& out) {
  out.clear();
  return canonical_component(in.data(), in.size(), wildcards, out);
}

// A DOS path to the drive and canonical path that hold it. With `wildcards`
// the last component may hold ? and *.
uint16_t resolve(const char* in, resolved& out, bool wildcards = false) {
  if (!in) return err_path_not_found;
  const char* s = in;
  uint8_t d = st().current;
  if (s[0] && s[1] == ':') {
    char l = char(std::toupper(static_cast<unsigned char>(s[0])));
    if (l < 'A' || l > 'Z') return err_path_not_found;
    d = uint8_t(l - 'A');
    s += 2;
  }
  if (!usable(d)) return err_path_not_found;
  out = {};
  out.shown = d;
  std::string& path = out.path;  // built in place: components joined by '\\'
  if (*s != '\\' && *s != '/') path = current_of(d);
  size_t total = std::strlen(s);
  for (size_t start = 0; start <= total;) {
    size_t sep = start + std::strcspn(s + start, "\\/");
    const char* p = s + start;
    size_t n = sep - start;
    bool first = start == 0, last = sep == total;
    start = sep + 1;
    if (n == 0) {
      if (first || last) continue;  // leading or trailing backslash
      return err_path_not_found;
    }
    if (n == 1 && p[0] == '.') continue;
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (path.empty()) return err_path_not_found;  // above the root
      size_t bs = path.rfind('\\');
      path.resize(bs == std::string::npos ? 0 : bs);
      continue;
    }
    if (!path.empty()) path += '\\';
    size_t from = path.size();
    if (!canonical_component(p, n, wildcards && last, path)) return err_path_not_found;
    if (dos_names::is_device(path.substr(from))) {
      if (!last) return err_path_not_found;
      std::string c = path.substr(from);
      out.device = c.substr(0, c.find('.'));
      path.clear();
      return 0;
    }
  }
  // A directory DOS holds at most 63 characters; the last component adds to it.
  size_t bs = path.rfind('\\');
  if (bs != std::string::npos && bs > max_dir_path) return err_path_not_found;
  out.named = path.size();
  drive_state& ds = st().drives[d];
  if (ds.kind == drive_kind::subst) {
    d = ds.target_drive;
    path = ds.target_path + (path.empty() || ds.target_path.empty() ? "" : "\\") + path;
  }
  // A directory where a joined drive is mounted stands for that drive's root.
  for (uint8_t j = 0; j < st().last_drive; ++j) {
    const drive_state& js = st().drives[j];
    if (!js.exists || js.kind != drive_kind::join || js.target_drive != d) continue;
    const std::string& m = js.target_path;
    if (path == m || (path.size() > m.size() && path.compare(0, m.size(), m) == 0 && path[m.size()] == '\\')) {
      d = j;
      path = path.size() > m.size() ? path.substr(m.size() + 1) : "";
      break;
    }
  }
  if (!drive_at(d)) {  // a network drive without files, for one
    path.clear();
    return err_path_not_found;
  }
  out.drive = d;
  return 0;
}

std::string parent_of(const std::string& p) {
  size_t bs = p.rfind('\\');
  return bs == std::string::npos ? "" : p.substr(0, bs);
}
std::string leaf_of(const std::string& p) {
  size_t bs = p.rfind('\\');
  return bs == std::string::npos ? p : p.substr(bs + 1);
}

// Finds the lowest free handle without reserving it; the caller marks the entry used once the open
// has succeeded.
uint16_t new_handle(uint16_t& h) {
  for (size_t i = 5; i < max_handles; ++i)
    if (!st().handles[i].used) {
      h = uint16_t(i);
      return 0;
    }
  return err_too_many_open_files;
}

// The pointer goes into the fixed handle array, and null means the handle is out of range or
// closed.
handle_entry* handle_of(uint16_t h) {
  if (h >= max_handles || !st().handles[h].used) return nullptr;
  return &st().handles[h];
}

// Needs no backend, so it cannot raise int 24h; the lack of a free handle is its one error.
uint16_t open_device(const std::string& dev, uint8_t mode, uint16_t& handle) {
  uint16_t h;
  if (uint16_t e = new_handle(h)) return fail(e);
  handle_entry& he = st().handles[h];
  he = {};
  he.used = true;
  he.device = dev;
  he.mode = mode;
  handle = h;
  return 0;
}

uint16_t device_write(const std::string& dev, const void* buf, uint16_t count) {
  if (dev == "CON") {
    for (uint16_t i = 0; i < count; ++i) screen::put_char(static_cast<const uint8_t*>(buf)[i]);
  }
  return count;  // NUL, and devices with nothing attached, take everything
}

// Label entries of a backend (11 characters) in the 8.3 form find shows.
std::string label_name(const char* raw) {
  std::string l(raw);
  l.resize(11, ' ');
  std::string base = l.substr(0, 8), ext = l.substr(8);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

bool mask_admits(uint8_t attr, uint16_t mask) {
  // A mask of the volume bit alone finds labels and nothing else.
  if ((mask & 0xFF) == attr_volume) return attr & attr_volume;
  if (attr & attr_volume) return mask & attr_volume;
  // Hidden, system and directory entries need their own bit in the mask. Plain files pass with any
  // other mask, and the read-only and archive bits do not keep an entry out.
  return !(attr & (attr_hidden | attr_system | attr_directory) & ~mask);
}

// Fills `fd` from the search's next match at or after entry `index`.
uint16_t find_from(uint16_t id, uint16_t index, uint16_t mask, uint32_t generation, find_data& fd) {
  auto& list = st().searches;
  if (id >= list.size() || list[id].generation != generation || generation == 0) return fail(err_no_more_files);
  // Held here: a critical-error handler may start searches of its own.
  std::shared_ptr<dir_listing> listing = list[id].listing;
  uint8_t drive = list[id].drive;
  std::string pattern = list[id].pattern;
  // A search keeps its place in 16 bits, as DOS does: a host directory of more
  // entries lists its first 65,535 (a FAT directory holds no more).
  for (size_t i = index; i < listing->entries.size() && i < max_search_entries; ++i) {
    dir_entry de = listing->entries[i];
    std::string name = (de.attr & attr_volume) ? label_name(de.name) : de.name;
    if (!dos_names::match(pattern, name)) continue;
    if ((listing->lazy || index > 0) && !(de.attr & attr_volume) && name != "." && name != "..") {
      // find next looks each listed entry up again: gone ones are passed over.
      uint16_t e = guarded(drive, false, area_dir, [&](drive_backend&) { return listing->details(i, de); });
      if (e == err_file_not_found || e == err_path_not_found) continue;
      if (e) return e;
      if (list[id].generation != generation) return fail(err_no_more_files);
    }
    if (!mask_admits(de.attr, mask)) continue;
    // A directory below DOS's deepest path is on the host only.
    if ((de.attr & attr_directory) && name != "." && name != ".." &&
        list[id].dir_named + (list[id].dir_named ? 1 : 0) + name.size() > max_dir_path)
      continue;
    fd.reserved[0] = uint8_t(drive + 1);
    uint16_t next = uint16_t(i + 1);
    fd.reserved[13] = uint8_t(next), fd.reserved[14] = uint8_t(next >> 8);
    fd.reserved[15] = uint8_t(id), fd.reserved[16] = uint8_t(id >> 8);
    for (int k = 0; k < 4; ++k) fd.reserved[17 + k] = uint8_t(generation >> (8 * k));
    fd.reserved[12] = uint8_t(mask);
    fd.attrib = de.attr;
    fd.time = de.time;
    fd.date = de.date;
    fd.size = de.size;
    size_t n = strnlen(name.c_str(), sizeof fd.name - 1);  // cut to fit, as "%s" would be
    std::memcpy(fd.name, name.c_str(), n);
    fd.name[n] = 0;
    return 0;
  }
  list[id] = search{};
  return fail(err_no_more_files);
}

// For calls that count drives from 0 for the current one and 1 for A:. `d` is set even when the
// drive turns out not to be usable.
uint16_t drive_number(uint8_t drive, uint8_t& d) {
  d = drive == 0 ? st().current : uint8_t(drive - 1);
  return usable(d) ? 0 : err_invalid_drive;
}

// The drive holding the files of `d` (a SUBST letter stands on another).
uint8_t data_drive(uint8_t d) {
  const drive_state& ds = st().drives[d];
  return ds.kind == drive_kind::subst ? ds.target_drive : d;
}

// DPB fields at the offsets of the DOS version.
void write_dpb(far_ptr p, uint8_t drive, uint8_t unit, const volume_info& v, uint32_t total_sectors) {
  bool v4 = st().major >= 4;
  uint16_t spf = v.sectors_per_fat;
  if (!spf) {
    // FAT size worked out when the volume gives none: 2 bytes per entry above 4084 clusters, else
    // 1.5, with 2 entries more than there are clusters. For 2000 clusters, 2002 * 3 / 2 = 3003
    // bytes, which round up to 6 sectors of 512.
    uint32_t fat_bytes = (uint32_t(v.total_clusters) + 2) * (v.total_clusters > 4084 ? 2 : 3) / (v.total_clusters > 4084 ? 1 : 2);
    spf = uint16_t((fat_bytes + v.bytes_per_sector - 1) / v.bytes_per_sector);
  }
  uint16_t root_sectors = uint16_t((uint32_t(v.root_entries) * 32 + v.bytes_per_sector - 1) / v.bytes_per_sector);
  // Example: 1 reserved sector and 2 FATs of 9 put the directory at sector 19. With 224 entries it
  // takes 14 sectors, so data starts at 33.
  uint16_t first_dir = uint16_t(v.reserved_sectors + v.fats * spf);
  uint16_t first_data = uint16_t(first_dir + root_sectors);
  // The power of two that gives the cluster size: 4 sectors per cluster give shift 2, stored
  // beside the highest sector index, 3.
  uint8_t shift = 0;
  while ((1u << shift) < v.sectors_per_cluster) ++shift;
  (void)total_sectors;
  mem::poke8(p + 0x00, drive);                       // drive number, 0 = A:
  mem::poke8(p + 0x01, unit);                        // unit within its driver
  mem::poke16(p + 0x02, v.bytes_per_sector);
  mem::poke8(p + 0x04, uint8_t(v.sectors_per_cluster - 1));  // highest sector in a cluster
  mem::poke8(p + 0x05, shift);                       // cluster-to-sector shift
  mem::poke16(p + 0x06, v.reserved_sectors);
  mem::poke8(p + 0x08, v.fats);
  mem::poke16(p + 0x09, v.root_entries);
  mem::poke16(p + 0x0B, first_data);
  // Clusters are numbered from 2, so 2847 of them end at 2848.
  mem::poke16(p + 0x0D, uint16_t(v.total_clusters + 1));  // highest cluster number
  // From here the offsets depend on the version: the wider FAT size of DOS 4 moves every later
  // field up by one byte.
  uint16_t o = 0x0F;
  if (v4) {
    mem::poke16(p + o, spf);                         // sectors per FAT: a word from DOS 4
    o += 2;
  } else {
    mem::poke8(p + o, uint8_t(spf));
    o += 1;
  }
  mem::poke16(p + o, first_dir);                     // first root directory sector
  mem::poke_far(p + uint16_t(o + 2), {0x0070, 0x0000});  // device driver header
  mem::poke8(p + uint16_t(o + 6), v.media);
  mem::poke8(p + uint16_t(o + 7), 0xFF);             // access flag: rebuild before use
  // o + 8: next DPB, written by the chain builder
  mem::poke16(p + uint16_t(o + 12), 0);              // cluster to start the free search at
  mem::poke16(p + uint16_t(o + 14), v.free_clusters);
}
// This is o + 8 in write_dpb: 11h + 8 from DOS 4, 10h + 8 before. The two must be changed
// together.
uint16_t dpb_next_offset() { return st().major >= 4 ? 0x19 : 0x18; }

// Describes the drive's native format without reading a disk, so that boot can build a DPB for an
// empty floppy drive.
volume_info floppy_geometry(drive_kind k) {
  volume_info v{};
  v.bytes_per_sector = 512;
  v.reserved_sectors = 1;
  v.fats = 2;
  const auto& f = floppy::standard_formats[floppy::native_format(k)];
  v.sectors_per_cluster = f.sectors_per_cluster, v.root_entries = f.root_entries;
  v.sectors_per_fat = f.sectors_per_fat, v.media = f.media;
  uint32_t total = f.total_sectors();
  // Sectors ahead of the data area: boot sector, two FATs and root directory. With 9 sectors per
  // FAT and 224 entries that is 1 + 18 + 14 = 33, which leaves 2847 clusters of one sector on a
  // 2880-sector disk.
  uint32_t data = 1 + 2u * v.sectors_per_fat + v.root_entries * 32u / 512;
  v.total_clusters = uint16_t((total - data) / v.sectors_per_cluster);
  // Counts the disk as empty until get_dpb reads the real figures.
  v.free_clusters = v.total_clusters;
  return v;
}


// Parses "C:\DIR" from the machine description into drive and canonical path.
bool split_target(const std::string& t, uint8_t& d, std::string& path) {
  // C:DIR and C:\DIR mean the same here, as no current directory exists yet. Doubled backslashes
  // are passed over, while . and .. make the target invalid.
  if (t.size() < 2 || t[1] != ':') return false;
  char l = char(std::toupper(static_cast<unsigned char>(t[0])));
  if (l < 'A' || l > 'Z') return false;
  d = uint8_t(l - 'A');
  std::vector<std::string> comps;
  for (const std::string& c : split_canonical(t.size() > 2 ? t.substr(t[2] == '\\' ? 3 : 2) : "")) {
    if (c.empty()) continue;
    std::string canon;
    if (!canonical_component(c, false, canon)) return false;
    comps.push_back(canon);
  }
  path = join_path(comps);
  return true;
}

}  // namespace

void boot(const machine_config& cfg) {
  // Must come before the state is replaced, while the old handles can still be closed in order.
  close_all();
  state& s = st();
  s = state{};
  std::string v = cfg.dos;
  size_t dot = v.find('.');
  s.major = uint8_t(std::stoi(v.substr(0, dot)));
  std::string minor = dot == std::string::npos ? "0" : v.substr(dot + 1);
  // One digit counts as tenths: "3.3" gives 30, while "3.31" gives 31 and "4.01" gives 1.
  s.minor = uint8_t(minor.size() == 1 ? std::stoi(minor) * 10 : std::stoi(minor));
  uint8_t highest = 4;  // LASTDRIVE=E at least
  // Letters must be capitals from A to Z, as they index the 26-entry arrays below without a check.
  for (const drive_config& dc : cfg.drives) highest = std::max<uint8_t>(highest, uint8_t(dc.letter - 'A'));
  s.last_drive = uint8_t(highest + 1);

  // Interrupt vectors: int 24h points at DOS's own handler (which fails the call).
  for (uint8_t n = 0; n < 255; ++n) set_vector(n, {});
  set_vector(0x24, dos_default_24h);
  // Set apart from the loop, whose 8-bit counter would wrap from 255 to 0 and not end if it had to
  // cover this vector.
  set_vector(0xFF, {});

  far_ptr block = mem::alloc_paragraphs(0x10);
  // The List of Lists does not start at the beginning of its block, which leaves room below it for
  // fields at negative offsets.
  s.lol = {block.seg, 0x0026};
  bool v30 = version_30();
  // The NUL header sits inside the List of Lists, 6 bytes further on in DOS 3.0, whose other
  // fields are shifted too.
  far_ptr nul = s.lol + uint16_t(v30 ? 0x28 : 0x22);
  mem::poke_far(nul, {0xFFFF, 0xFFFF});             // NUL device header: end of the chain
  mem::poke16(nul + 4, 0x8004);                     // character device, NUL
  mem::write(nul + 10, "NUL     ", 8);
  far_ptr sft = mem::alloc_paragraphs(1);
  mem::poke_far(sft, {0xFFFF, 0xFFFF});             // one empty file table
  mem::poke16(sft + 4, 0);
  mem::poke_far(s.lol + 0x04, sft);
  // Rounded up to whole paragraphs: under DOS 5, 5 drives take 440 bytes, hence 28 paragraphs.
  far_ptr cds = mem::alloc_paragraphs(uint16_t((cds_size() * s.last_drive + 15) / 16));
  if (v30) {
    mem::poke16(s.lol + 0x11, 512);                 // largest sector
    mem::poke_far(s.lol + 0x17, cds);
    mem::poke8(s.lol + 0x1B, s.last_drive);
  } else {
    mem::poke16(s.lol + 0x10, 512);
    mem::poke_far(s.lol + 0x16, cds);
    mem::poke8(s.lol + 0x21, s.last_drive);
  }

  const drive_config* by_letter[26] = {};
  // If two entries share a letter, the later one counts.
  for (const drive_config& dc : cfg.drives) by_letter[dc.letter - 'A'] = &dc;

  // DPBs for every drive with a disk of its own.
  far_ptr first_dpb{}, prev_dpb{};
  uint8_t units = 0;
  for (uint8_t d = 0; d < s.last_drive; ++d) {
    const drive_config* dc = by_letter[d];
    // A SUBST drive uses the DPB of its target and a network drive has none. A joined drive keeps
    // its own.
    if (!dc || dc->kind == drive_kind::subst || dc->kind == drive_kind::network) continue;
    volume_info vi{};
    if (is_floppy_kind(dc->kind)) {
      vi = floppy_geometry(dc->kind);
    } else if (drive_backend* b = drive_at(d)) {
      b->volume(vi);
    } else {
      continue;
    }
    // 48 bytes; the longer DPB, of DOS 4 and later, ends at 11h + 16 = 33.
    far_ptr p = mem::alloc_paragraphs(3);
    // Units are counted over the DPBs made, not over letters, so a gap in the letters leaves none
    // in the units.
    write_dpb(p, d, units++, vi, 0);
    // Written as the end of the chain first and overwritten when another DPB follows, so the last
    // one needs no special step.
    mem::poke_far(p + dpb_next_offset(), {0xFFFF, 0xFFFF});
    if (is_null(first_dpb)) first_dpb = p;
    else mem::poke_far(prev_dpb + dpb_next_offset(), p);
    prev_dpb = p;
    s.drives[d].dpb = p;
  }
  mem::poke_far(s.lol + 0x00, first_dpb);
  mem::poke8(s.lol + uint16_t(v30 ? 0x10 : 0x20), units);  // block devices

  for (uint8_t d = 0; d < s.last_drive; ++d) {
    drive_state& ds = s.drives[d];
    ds.cds = cds + uint16_t(d * cds_size());
    const drive_config* dc = by_letter[d];
    uint16_t flags = 0;
    // A letter without a drive still gets an entry with its root as text; flags of 0 mark it as
    // not valid.
    std::string text = std::string(1, char('A' + d)) + ":\\";
    ds.root_offset = 2;
    if (dc) {
      ds.exists = true;
      ds.kind = dc->kind;
      switch (dc->kind) {
        case drive_kind::network:
          flags = uint16_t(0x8000 | (dc->physical ? 0x4000 : 0));
          text = dc->target.empty() ? std::string("\\\\SERVER\\") + char('A' + d) : dos_names::upper(dc->target);
          while (text.size() > 2 && text.back() == '\\') text.pop_back();
          // The whole network name is the root, so with \\SERVER\F the offset is 10 and a
          // directory follows the next backslash.
          ds.root_offset = uint16_t(text.size());
          break;
        case drive_kind::subst:
        case drive_kind::join: {
          std::string path;
          if (!split_target(dc->target, ds.target_drive, path))
            throw machine_error(cfg.source, 0, std::string("drive ") + dc->letter + ": bad target '" + dc->target + "'");
          ds.target_path = path;
          flags = dc->kind == drive_kind::subst ? 0x5000 : 0x6000;  // physical + substituted / joined
          // The CDS shows the place the drive stands on: D: made from C:\DATA reads C:\DATA, with
          // root offset 7 so that DATA cannot be left.
          text = std::string(1, char('A' + ds.target_drive)) + ":\\" + path;
          if (dc->kind == drive_kind::subst) ds.dpb = s.drives[ds.target_drive].dpb;
          ds.root_offset = uint16_t(path.empty() ? 2 : text.size());
          break;
        }
        default: flags = 0x4000;  // physical
      }
    }
    set_cds_text(d, text);
    // The flags come straight after the 67 bytes (43h) of text.
    mem::poke16(ds.cds + 0x43, flags);
    mem::poke_far(ds.cds + 0x45, ds.dpb);
    mem::poke16(ds.cds + 0x49, 0xFFFF);             // cluster of the current directory: not yet read
    mem::poke32(ds.cds + 0x4B, 0xFFFFFFFF);
    mem::poke16(ds.cds + 0x4F, ds.root_offset);
  }
  for (uint8_t d = 0; d < s.last_drive; ++d)
    if (s.drives[d].kind == drive_kind::subst && s.drives[d].exists)
      mem::poke_far(s.drives[d].cds + 0x45, s.drives[s.drives[d].target_drive].dpb);

  // Handles 0-4: standard input, output, error, auxiliary, printer.
  const char* std_devices[5] = {"CON", "CON", "CON", "AUX", "PRN"};
  for (int h = 0; h < 5; ++h) {
    s.handles[h].used = true;
    s.handles[h].device = std_devices[h];
  }

  s.last_error = 0;
  s.ext = {};
}

void set_start_directory(const machine_config& cfg) {
  state& s = st();
  const std::string& cur = cfg.current;
  if (cur.size() < 2 || cur[1] != ':')
    throw machine_error(cfg.source, 0, "current '" + cur + "' does not name a drive");
  // A character below A wraps to a large number and is refused below: for 1 it is 31h - 41h, or
  // 240 in 8 bits.
  uint8_t d = uint8_t(std::toupper(static_cast<unsigned char>(cur[0])) - 'A');
  if (d >= 26 || !usable(d)) throw machine_error(cfg.source, 0, "current '" + cur + "': no such drive");
  s.current = d;
  // A drive root needs no look at the disk (a floppy may hold none yet).
  if (cur.size() > 3 && set_current_dir(cur.c_str()) != 0)
    throw machine_error(cfg.source, 0, "current '" + cur + "': no such directory");
  // Looking up the directory may have recorded an error, and a program must not find one at its
  // start.
  s.last_error = 0;
  s.ext = {};
}

void close_all() {
  close_text_streams();  // their buffered lines are written first
  for (handle_entry& h : st().handles) {
    // Called on the file itself and not through guarded, so a device error at shutdown raises no
    // int 24h and is dropped.
    if (h.file) h.file->close();
    h = {};
  }
}

uint16_t last_error() { return st().last_error; }

version_info get_version() { return {st().major, st().minor}; }

uint8_t select_disk(uint8_t drive) {
  // A drive that cannot be used is ignored without an error; a caller learns of it by asking for
  // the current disk afterwards.
  if (usable(drive)) st().current = drive;
  return st().last_drive;
}
uint8_t current_disk() { return st().current; }

uint16_t get_current_dir(uint8_t drive, char* path) {
  uint8_t d;
  if (uint16_t e = drive_number(drive, d)) return fail(e);
  // `path` needs room for 64 bytes. The text has no drive or leading backslash, and the root gives
  // an empty string.
  std::snprintf(path, 64, "%s", current_of(d).c_str());
  return 0;
}

uint16_t set_current_dir(const char* path) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty() || r.named > max_dir_path) return fail(err_path_not_found);
  dir_entry de;
  uint16_t e = guarded(r.drive, false, area_dir, [&](drive_backend& b) { return b.stat(r.path, de); });
  if (e) return e == err_file_not_found ? fail(err_path_not_found) : e;
  if (!(de.attr & attr_directory)) return fail(err_path_not_found);
  // The new current directory, as the drive named sees it.
  uint8_t d = r.shown;
  std::string below = r.path;
  const drive_state& ds = st().drives[d];
  if (ds.kind == drive_kind::subst) below = below.size() > ds.target_path.size() ? below.substr(ds.target_path.size() + (ds.target_path.empty() ? 0 : 1)) : "";
  if (r.drive != data_drive(d)) {
    // Inside a joined drive: keep the path as seen on the drive named.
    const drive_state& js = st().drives[r.drive];
    below = js.target_path + (r.path.empty() ? "" : "\\" + r.path);
  }
  std::string text = cds_text(d).substr(0, ds.root_offset);
  if (below.empty()) set_cds_text(d, text + (ds.root_offset == 2 ? "\\" : ""));
  else set_cds_text(d, text + "\\" + below);
  return 0;
}

uint16_t make_dir(const char* path) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty() || r.path.empty()) return fail(err_access_denied);
  if (r.named > max_dir_path) return fail(err_path_not_found);  // DOS could never enter it
  return guarded(r.drive, true, area_dir, [&](drive_backend& b) { return b.make_dir(r.path); });
}

uint16_t remove_dir(const char* path) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty()) return fail(err_path_not_found);
  if (r.path.empty()) return fail(err_access_denied);
  for (uint8_t d = 0; d < st().last_drive; ++d) {
    if (!usable(d) || st().drives[d].kind == drive_kind::network) continue;
    resolved c;
    // The current directory of each drive goes through resolve again, so that a directory reached
    // by another letter is found: with D: on C:\DATA, D:'s root protects C:\DATA from removal.
    std::string cur = std::string(1, char('A' + d)) + ":\\" + current_of(d);
    if (resolve(cur.c_str(), c) == 0 && c.drive == r.drive && c.path == r.path) return fail(err_current_directory);
  }
  return guarded(r.drive, true, area_dir, [&](drive_backend& b) { return b.remove_dir(r.path); });
}

uint16_t delete_file(const char* path) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty()) return fail(err_access_denied);
  if (r.path.empty()) return fail(err_file_not_found);
  return guarded(r.drive, true, area_dir, [&](drive_backend& b) { return b.remove_file(r.path); });
}

uint16_t rename_file(const char* from, const char* to) {
  resolved a, b;
  if (uint16_t e = resolve(from, a)) return fail(e);
  if (uint16_t e = resolve(to, b)) return fail(e);
  if (!a.device.empty() || !b.device.empty()) return fail(err_access_denied);
  if (a.drive != b.drive) return fail(err_not_same_device);
  if (a.path.empty() || b.path.empty()) return fail(err_access_denied);
  if (b.named > max_dir_path) {  // a directory may not go below DOS's deepest path
    dir_entry de;
    if (guarded(a.drive, false, area_dir, [&](drive_backend& d) { return d.stat(a.path, de); }) == 0 &&
        (de.attr & attr_directory))
      return fail(err_path_not_found);
  }
  return guarded(a.drive, true, area_dir, [&](drive_backend& d) { return d.rename(a.path, b.path); });
}

uint16_t get_attributes(const char* path, uint16_t& attr) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty()) return fail(err_file_not_found);
  if (r.path.empty()) return fail(err_file_not_found);  // the root has no entry
  dir_entry de;
  uint16_t e = guarded(r.drive, false, area_dir, [&](drive_backend& b) { return b.stat(r.path, de); });
  if (!e) attr = de.attr;
  return e;
}

uint16_t set_attributes(const char* path, uint16_t attr) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty() || r.path.empty()) return fail(err_file_not_found);
  if (attr & (attr_volume | attr_directory | 0xC0)) return fail(err_access_denied);
  drive_backend* b = drive_at(r.drive);
  if (b && !b->set_attr_finds_first()) {
    dir_entry de;
    uint16_t e = guarded(r.drive, false, area_dir, [&](drive_backend& d) { return d.stat(r.path, de); });
    if (e) return e;
  }
  return guarded(r.drive, true, area_dir, [&](drive_backend& d) { return d.set_attr(r.path, uint8_t(attr)); });
}

uint16_t set_entry_time(const char* path, uint16_t time, uint16_t date) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty() || r.path.empty()) return fail(err_file_not_found);
  return guarded(r.drive, true, area_dir, [&](drive_backend& b) { return b.set_entry_time(r.path, time, date); });
}

free_space_info get_free_space(uint8_t drive) {
  // FFFFh sectors per cluster is how DOS reports failure here; the reason is left in the extended
  // error.
  free_space_info none{0xFFFF, 0, 0, 0};
  uint8_t d;
  if (drive_number(drive, d)) {
    fail(err_invalid_drive);
    return none;
  }
  d = data_drive(d);
  if (!drive_at(d)) {
    fail(err_invalid_drive);
    return none;
  }
  volume_info v{};
  if (guarded(d, false, area_dos, [&](drive_backend& b) { return b.volume(v); })) return none;
  return {v.sectors_per_cluster, v.free_clusters, v.bytes_per_sector, v.total_clusters};
}

uint16_t create_file(const char* path, uint16_t attr, uint16_t& handle) {
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty()) return open_device(r.device, open_read_write, handle);
  if (r.path.empty()) return fail(err_access_denied);
  if (attr & (attr_volume | attr_directory)) return fail(err_access_denied);
  uint16_t h;
  // Looked for before the disk is touched, so that a full handle table does not leave a file
  // created with no handle to it.
  if (uint16_t e = new_handle(h)) return fail(e);
  std::unique_ptr<pc::open_file> f;
  uint16_t e = guarded(r.drive, true, area_dir, [&](drive_backend& b) { return b.create(r.path, uint8_t(attr), f); });
  if (e) return e;
  handle_entry& he = st().handles[h];
  he = {};
  he.used = true;
  he.file = std::move(f);
  he.mode = open_read_write;
  he.drive = r.drive;
  handle = h;
  return 0;
}

uint16_t open_file(const char* path, uint8_t mode, uint16_t& handle) {
  // The low three bits are the access mode, 0 to 2. The higher ones ask for sharing and are left
  // to the backend.
  if ((mode & 7) > open_read_write) return fail(err_invalid_access);
  resolved r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.device.empty()) return open_device(r.device, mode, handle);
  if (r.path.empty()) return fail(err_access_denied);
  uint16_t h;
  if (uint16_t e = new_handle(h)) return fail(e);
  std::unique_ptr<pc::open_file> f;
  uint16_t e = guarded(r.drive, false, area_dir, [&](drive_backend& b) { return b.open(r.path, mode, f); });
  if (e) return e;
  handle_entry& he = st().handles[h];
  he = {};
  he.used = true;
  he.file = std::move(f);
  he.mode = uint8_t(mode & 7);
  he.drive = r.drive;
  handle = h;
  return 0;
}

uint16_t close_file(uint16_t handle) {
  handle_entry* he = handle_of(handle);
  if (!he) return fail(err_invalid_handle);
  // The handle is freed even if closing fails and the error is returned, so a second close gives
  // an invalid handle.
  uint16_t e = 0;
  if (he->file) e = guarded(he->drive, true, area_data, [&](drive_backend&) { return he->file->close(); });
  *he = {};
  return e;
}

uint16_t read_file(uint16_t handle, void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  handle_entry* he = handle_of(handle);
  if (!he) return fail(err_invalid_handle);
  if (he->mode == open_write) return fail(err_access_denied);
  if (!he->device.empty()) return 0;  // devices give end of file
  uint16_t e = guarded(he->drive, false, area_data, [&](drive_backend&) { return he->file->read(he->pos, buf, count, done); });
  // Moves by what was transferred, even after an error, so the position matches the bytes the
  // caller got.
  he->pos += done;
  return e;
}

uint16_t write_file(uint16_t handle, const void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  handle_entry* he = handle_of(handle);
  if (!he) return fail(err_invalid_handle);
  if (he->mode == open_read) return fail(err_access_denied);
  if (!he->device.empty()) {
    done = device_write(he->device, buf, count);
    return 0;
  }
  // A write of 0 bytes sets the file's length to the current position, and `done` stays 0.
  if (count == 0)
    return guarded(he->drive, true, area_data, [&](drive_backend&) { return he->file->truncate(he->pos); });
  uint16_t e = guarded(he->drive, true, area_data, [&](drive_backend&) { return he->file->write(he->pos, buf, count, done); });
  he->pos += done;
  return e;
}

uint16_t seek_file(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) {
  handle_entry* he = handle_of(handle);
  if (!he) return fail(err_invalid_handle);
  if (origin > seek_end) return fail(err_invalid_function);
  // Unsigned arithmetic takes negative offsets as well: from 100, -10 gives 90. The result is not
  // checked against the file size, and a device counts as 0 bytes long.
  uint32_t base = origin == seek_set ? 0 : origin == seek_cur ? he->pos : (he->file ? he->file->size() : 0);
  he->pos = base + uint32_t(offset);
  position = he->pos;
  return 0;
}

uint16_t get_file_time(uint16_t handle, uint16_t& time, uint16_t& date) {
  handle_entry* he = handle_of(handle);
  if (!he) return fail(err_invalid_handle);
  if (!he->file) {
    clock::date_time t = clock::now();
    // DOS packs seconds in steps of two: 13:45:30 is 13 * 2048 + 45 * 32 + 15 = 6DAFh.
    time = uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2);
    // Years count from 1980: 15 March 1990 is 10 * 512 + 3 * 32 + 15 = 146Fh.
    date = uint16_t((t.year - 1980) << 9 | t.month << 5 | t.day);
    return 0;
  }
  // An error is recorded but does not raise int 24h, as this does not go through guarded.
  return fail(he->file->get_time(time, date));
}

uint16_t set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  handle_entry* he = handle_of(handle);
  if (!he) return fail(err_invalid_handle);
  if (!he->file) return 0;
  return fail(he->file->set_time(time, date));
}

uint16_t find_first(const char* spec, uint16_t attr_mask, find_data& fd) {
  resolved r;
  if (uint16_t e = resolve(spec, r, true)) return fail(e);
  if (!r.device.empty()) return fail(err_no_more_files);
  std::string dir = parent_of(r.path), pattern = leaf_of(r.path);
  if (pattern.empty()) return fail(err_no_more_files);  // the root itself has no entry
  // A joined drive's root, searched through its mount point: search its parent on the host drive.
  search s;
  s.drive = r.drive;
  s.pattern = pattern;
  s.dir_named = r.named > pattern.size() ? r.named - pattern.size() - 1 : 0;
  std::unique_ptr<dir_listing> listing;
  uint16_t e = guarded(s.drive, false, area_dir, [&](drive_backend& b) { return b.search(dir, listing); });
  if (e) return e == err_file_not_found ? fail(err_path_not_found) : e;
  s.listing = std::move(listing);
  static uint32_t generations = 0;
  if (++generations == 0) ++generations;
  s.generation = generations;
  auto& list = st().searches;
  size_t id = list.size();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].generation == 0) {
      id = i;
      break;
    }
  if (id == list.size() && list.size() >= max_searches)
    id = size_t(std::min_element(list.begin(), list.end(), [](const search& a, const search& b) {
                  return a.generation < b.generation;
                }) - list.begin());
  if (id == list.size()) list.emplace_back();
  list[id] = std::move(s);
  std::memset(fd.reserved, 0, sizeof fd.reserved);
  return find_from(uint16_t(id), 0, attr_mask, generations, fd);
}

uint16_t find_next(find_data& fd) {
  uint16_t id = uint16_t(fd.reserved[15] | fd.reserved[16] << 8);
  uint16_t index = uint16_t(fd.reserved[13] | fd.reserved[14] << 8);
  uint32_t generation = 0;
  for (int k = 0; k < 4; ++k) generation |= uint32_t(fd.reserved[17 + k]) << (8 * k);
  if (fd.reserved[0] == 0) return fail(err_no_more_files);
  return find_from(id, index, fd.reserved[12], generation, fd);
}

bool get_verify() { return st().verify; }
void set_verify(bool on) { st().verify = on; }

date_info get_date() {
  clock::date_time t = clock::now();
  return {t.year, t.month, t.day, t.day_of_week};
}
time_info get_time() {
  clock::date_time t = clock::now();
  return {t.hour, t.minute, t.second, t.hundredths};
}

extended_error_info get_extended_error() { return st().ext; }

// A vector is 4 bytes at segment 0, so int 24h lies at 0000:0090.
far_ptr get_vector(uint8_t n) { return mem::peek_far({0, uint16_t(n * 4)}); }
void set_vector(uint8_t n, far_ptr p) { mem::poke_far({0, uint16_t(n * 4)}, p); }

// Gives a host function an address a program can put in vector 24h. The same function gets the
// same address again: the first is F000:E000, the third F000:E008.
far_ptr handler_address(critical_handler fn) {
  auto& t = handler_table();
  auto it = std::find(t.begin(), t.end(), fn);
  size_t i = size_t(it - t.begin());
  if (it == t.end()) t.push_back(fn);
  return {handler_segment, uint16_t(handler_base + 4 * i)};
}

// `removable` is left unset on an error. A SUBST drive answers for the drive it stands on.
uint16_t ioctl_removable(uint8_t drive, bool& removable) {
  uint8_t d;
  if (uint16_t e = drive_number(drive, d)) return fail(e);
  if (st().drives[d].kind == drive_kind::network) return fail(err_invalid_function);
  drive_backend* b = drive_at(data_drive(d));
  if (!b) return fail(err_invalid_drive);
  removable = b->removable();
  return 0;
}

static uint16_t dpb_of(uint8_t drive, far_ptr& dpb);
uint16_t get_dpb(uint8_t drive, far_ptr& dpb) {
  uint16_t r = dpb_of(drive, dpb);
  call_log::record({call_log::service::get_dpb, 0x32, drive, 0, 0, 0, 0, r});
  return r;
}

static uint16_t dpb_of(uint8_t drive, far_ptr& dpb) {
  uint8_t d;
  if (uint16_t e = drive_number(drive, d)) return fail(e);
  // From here on the target of a SUBST is meant, so the drive number written into the DPB is the
  // target's.
  d = data_drive(d);
  const drive_state& ds = st().drives[d];
  if (ds.kind == drive_kind::network || is_null(ds.dpb)) return fail(err_invalid_drive);
  volume_info v{};
  uint16_t e = guarded(d, false, area_dos, [&](drive_backend& b) {
    // The backend rebuilds its view of the disk first, so the figures belong to the disk now in
    // the drive.
    uint16_t r = b.rebuild();
    return r ? r : b.volume(v);
  });
  if (e) return e;
  far_ptr next = mem::peek_far(ds.dpb + dpb_next_offset());
  // The unit number is read back from the DPB, since it was given out at boot and is kept nowhere
  // else.
  write_dpb(ds.dpb, d, mem::peek8(ds.dpb + 1), v, 0);
  mem::poke_far(ds.dpb + dpb_next_offset(), next);
  dpb = ds.dpb;
  return 0;
}

far_ptr list_of_lists() { return st().lol; }

// Takes sector numbers straight to the backend. Errors come back in its own form, without int 24h
// and without being recorded as the last error.
uint16_t absolute_read(uint8_t drive, uint16_t sector, uint16_t count, void* buf) {
  drive_backend* b = usable(drive) ? drive_at(data_drive(drive)) : nullptr;
  uint16_t r = b ? b->read_sectors(sector, count, buf) : 0x0201;  // not ready
  call_log::record({call_log::service::int25, 0, drive, 0, 0, sector, count, r});
  return r;
}
uint16_t absolute_write(uint8_t drive, uint16_t sector, uint16_t count, const void* buf) {
  drive_backend* b = usable(drive) ? drive_at(data_drive(drive)) : nullptr;
  uint16_t r = b ? b->write_sectors(sector, count, buf) : 0x0201;
  call_log::record({call_log::service::int26, 0, drive, 0, 0, sector, count, r});
  return r;
}

// `drive` counts from 0 for A: here, unlike the calls that go through drive_number.
uint16_t set_volume_label(uint8_t drive, const char* label) {
  if (!usable(drive)) return fail(err_invalid_drive);
  return guarded(data_drive(drive), true, area_dir, [&](drive_backend& b) { return b.set_label(label); });
}

// Does not return: the exception unwinds to whoever runs the program, as Abort in guarded does.
void terminate(uint8_t status) { throw program_exit{status}; }

}  // namespace pc::dos
