#include "rescue.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "compress/crc32.h"
#include "pc/dos.h"
#include "pc/floppy.h"
#include "pc/floppy_geometry.h"
#include "pc/machine.h"
#include "compress/expand_core.h"

namespace fs = std::filesystem;
namespace dos = pc::dos;

namespace rescue {

namespace {

// The unit in which damaged pieces are reread and in which the missing part of a short image is
// listed as bad.
constexpr unsigned sector = 512;
constexpr int max_depth = 32;  // a directory that holds itself ends here
// A DOS search returns hidden, system and directory entries only when the mask asks for them, and
// a set may hold files with such attributes.
constexpr uint16_t all_entries = dos::attr_readonly | dos::attr_hidden | dos::attr_system | dos::attr_directory |
                                 dos::attr_archive;

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which a byte of 0x80 or more may
  // be.
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// The standard image sizes, with the drive that takes them and their layout
// (from the table of standard formats, by its index).
struct image_size {
  uint64_t bytes;
  pc::drive_kind drive;
  // Written into the sidecar of a completed image, where is_525 later looks for "5.25" in it; the
  // two must agree.
  const char* media;
  int cylinders, sectors;
};
constexpr image_size image_of(int format, pc::drive_kind drive, const char* media) {
  const pc::floppy::format_geometry& g = pc::floppy::standard_formats[format];
  return {uint64_t(g.kilobytes) * 1024, drive, media, g.cylinders, g.sectors};
}
constexpr image_size sizes[] = {
    image_of(0, pc::drive_kind::floppy_1200, "5.25DD"),
    image_of(1, pc::drive_kind::floppy_1440, "3.5DD"),
    image_of(2, pc::drive_kind::floppy_1200, "5.25HD"),
    image_of(3, pc::drive_kind::floppy_1440, "3.5HD"),
};

// Whether an image is a 5.25" disk: by the media of its sidecar, else by its size.
bool is_525(const std::string& image) {
  std::ifstream meta(image + ".meta");
  for (std::string line; std::getline(meta, line);)
    if (line.rfind("media", 0) == 0) return line.find("5.25") != std::string::npos;
  std::error_code ec;
  uint64_t size = fs::file_size(image, ec);
  return size == sizes[0].bytes || size == sizes[2].bytes;  // 360K, 1.2M
}

// The machine now booted: the index of its source, -1 none.
int booted = -1;

bool boot_source(const source& s, int index, std::string& error) {
  if (booted == index) return true;
  booted = -1;
  pc::machine_config cfg;
  cfg.source = s.given;
  pc::drive_config d;
  if (s.directory) {
    d.letter = 'C';
    d.kind = pc::drive_kind::fixed;
    d.root = s.host;
    cfg.current = "C:\\";
  } else {
    d.letter = 'A';
    d.image = s.host;
    cfg.current = "A:\\";
  }
  // An image goes into the drive that takes its media: the one its sidecar
  // or its size names first, then the other.
  pc::drive_kind kinds[] = {pc::drive_kind::floppy_1440, pc::drive_kind::floppy_1200};
  if (!s.directory && is_525(s.host)) std::swap(kinds[0], kinds[1]);
  for (int k = 0; k < (s.directory ? 1 : 2); ++k) {
    if (!s.directory) d.kind = kinds[k];
    cfg.drives = {d};
    try {
      pc::boot(cfg, false);
      booted = index;
      return true;
    } catch (const pc::machine_error& e) {
      error = e.text;
    }
  }
  return false;
}

// Ends in a backslash, so a path relative to the root can be appended directly.
std::string root_of(const source& s) { return s.directory ? "C:\\" : "A:\\"; }

// Reads up to n bytes at the start of a DOS file; the count read, -1 when
// it cannot be opened or read.
long read_start(const std::string& path, uint8_t* buf, unsigned n) {
  uint16_t h;
  if (dos::open_file(path.c_str(), dos::open_read, h)) return -1;
  // A DOS read may return fewer bytes than asked for, so it repeats until n bytes are in or a read
  // returns none. A short file therefore gives its own length, which callers compare with the size
  // they need. The request is cut to 16 bits, so n must stay below 65536.
  unsigned got = 0;
  while (got < n) {
    uint16_t done = 0;
    if (dos::read_file(h, buf + got, uint16_t(n - got), done)) {
      dos::close_file(h);
      return -1;
    }
    if (done == 0) break;
    got += done;
  }
  dos::close_file(h);
  return long(got);
}

// True for a three-character extension beginning with a brace: in "BIG.{01" the dot is at 3, the
// length is 7 and name[4] is '{'. "BIG.{1" fails on its length.
bool has_brace_extension(const std::string& name) {
  size_t dot = name.find('.');
  return dot != std::string::npos && name.size() == dot + 4 && name[dot + 1] == '{';
}

// Walks the directory rel (below the set root, ending in '\') of a source.
void walk(source& s, const std::string& rel, char letter, const std::string& dir, int depth) {
  // `rel` starts with the drive directory and `dir` leaves it out: for "C\DOC\" the two are
  // "C\DOC\" and "DOC\". read_source starts at depth 1.
  if (depth > max_depth) {
    s.notes.push_back(rel + ": directories nested too deep (a loop?); not read further");
    return;
  }
  const std::string root = root_of(s);
  dos::find_data fd{};
  // The listing is completed before any entry is opened or entered, so no search is pending while
  // the recursion makes its own DOS calls.
  std::vector<dos::find_data> found;
  uint16_t r = dos::find_first((root + rel + "*.*").c_str(), all_entries, fd);
  while (r == 0) {
    found.push_back(fd);
    r = dos::find_next(fd);
  }
  // These two codes are the normal end of a search. Any other leaves a note, and the entries found
  // until then are still used.
  if (r != dos::err_no_more_files && r != dos::err_file_not_found)
    s.notes.push_back(rel + ": the directory cannot be read to its end (DOS error " + std::to_string(r) + ")");
  for (const dos::find_data& f : found) {
    std::string name = f.name;
    if (name == "." || name == ".." || (f.attrib & dos::attr_volume)) continue;
    if (!valid_dos_name(name)) {
      s.notes.push_back(rel + name + ": not a DOS name; passed over");
      continue;
    }
    if (f.attrib & dos::attr_directory) {
      walk(s, rel + name + "\\", letter, dir + name + "\\", depth + 1);
      continue;
    }
    entry e;
    e.rel = rel + name;
    e.letter = letter;
    e.dir = dir;
    e.stored_name = name;
    e.size = f.size;
    e.date = f.date;
    e.time = f.time;
    e.attr = f.attrib;
    // Only such names are looked into. If the file is shorter than a header or lacks the
    // signature, the entry stays a plain file under its stored name.
    if (has_brace_extension(name)) {
      uint8_t raw[compr_head_size];
      long n = read_start(root + e.rel, raw, sizeof raw);
      if (n < 0) {
        e.problem = "its first sector cannot be read";
      } else if (n == long(sizeof raw) && compr_head_is_signed(raw)) {
        e.compressed = true;
        compr_head_load(raw, e.head);
        // The search is bounded by the field's size, so a name without a NUL is never read past
        // its end. The name found must pass valid_dos_name, because file_of makes it the name of
        // the rebuilt file; one with a backslash or colon is refused.
        const char* nul = static_cast<const char*>(std::memchr(e.head.filename, 0, compr_name_size));
        std::string real = nul ? std::string(static_cast<const char*>(e.head.filename), nul) : std::string();
        if (!nul) e.problem = "the name in its header has no end (no NUL in 13 bytes); refused";
        else if (!valid_dos_name(real)) e.problem = "the name in its header is not a plain DOS name; refused";
      }
    }
    // Entries with a problem are kept too, so that the file is reported instead of disappearing
    // from the set.
    s.entries.push_back(e);
  }
}

void read_source(source& s, int index) {
  if (!boot_source(s, index, s.problem)) return;
  uint8_t raw[hdr_size];
  long n = read_start(root_of(s) + header_file_name, raw, hdr_size);
  if (n == long(hdr_size)) {
    s.has_header = true;
    hdr_load(raw, s.h);
    s.fault = hdr_check(s.h, s.h.numDisks == 0 ? hk_hard_disk : hk_floppy);  // a hard-disk set has no counts
  } else {
    s.notes.push_back(n < 0 ? std::string("no readable set header file ") + header_file_name
                            : "the set header file holds " + std::to_string(n) + " bytes, fewer than a record");
  }
  dos::find_data fd{};
  uint16_t r = dos::find_first((root_of(s) + "*.*").c_str(), all_entries, fd);
  std::vector<dos::find_data> found;
  while (r == 0) {
    found.push_back(fd);
    r = dos::find_next(fd);
  }
  if (r != dos::err_no_more_files && r != dos::err_file_not_found)
    s.notes.push_back("the root directory cannot be read to its end (DOS error " + std::to_string(r) + ")");
  for (const dos::find_data& f : found) {
    std::string name = f.name;
    if (name == "." || name == ".." || (f.attrib & dos::attr_volume) || name == header_file_name) continue;
    if (!(f.attrib & dos::attr_directory) || name.size() != 1 || name[0] < 'A' || name[0] > 'Z') {
      // A damaged drive letter (c, 3, ...) would lose a whole drive: named.
      // Other entries of a set's root are not part of the set.
      if ((f.attrib & dos::attr_directory) && name.size() == 1)
        s.notes.push_back(name + ": a one-character directory that is not a drive letter; passed over");
      continue;
    }
    walk(s, name + "\\", name[0], "", 1);
  }
}

// A copy of the image in the work directory, so the image itself is never
// written; an image cut short is made up to the next standard size, the
// missing sectors unreadable.
bool copy_image(const std::string& from, const std::string& to, std::string& error) {
  // An archived image (IMD, TeleDisk ...) or a real drive becomes a raw copy
  // with its damaged sectors in the sidecar.
  std::error_code ec;
  if (pc::floppy::is_archived_image_name(from) || fs::is_block_file(from, ec))
    return pc::floppy::convert_image(from, to, error);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot read " + from + ": " + ec.message();
    return false;
  }
  if (fs::exists(from + ".meta")) {
    fs::copy_file(from + ".meta", to + ".meta", fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot read " + from + ".meta: " + ec.message();
      return false;
    }
    return true;
  }
  uint64_t size = fs::file_size(to, ec);
  // The size its boot sector gives (total sectors at offset 19), when that is
  // a standard one; else the next standard size.
  uint64_t bpb_size = 0;
  {
    std::ifstream img(to, std::ios::binary);
    uint8_t boot[21] = {};
    if (img.read(reinterpret_cast<char*>(boot), sizeof boot)) bpb_size = uint64_t(boot[19] | boot[20] << 8) * sector;
  }
  for (const image_size& is : sizes) {
    if (size == is.bytes) return true;
    bool by_bpb = false;
    for (const image_size& b : sizes) by_bpb |= b.bytes == bpb_size && bpb_size > size;
    if (by_bpb ? is.bytes == bpb_size : size < is.bytes) {
      fs::resize_file(to, is.bytes, ec);
      std::ofstream meta(to + ".meta");
      meta << "media = \"" << is.media << "\"\ncylinders = " << is.cylinders << "\nsectors = " << is.sectors
           << "\nbad = [";
      const uint64_t spt = uint64_t(is.sectors), first = (size + sector - 1) / sector;
      for (uint64_t lba = first; lba < is.bytes / sector; ++lba)
        meta << (lba == first ? "" : ", ") << "[" << lba / (2 * spt) << ", " << (lba / spt) % 2 << ", "
             << lba % spt + 1 << "]";
      meta << "]\n";
      return bool(meta);
    }
  }
  error = from + ": larger than any floppy image (" + std::to_string(size) + " bytes)";
  return false;
}

bool same_path(const std::string& rel, const char* split_path) {
  // Split paths name the target drive (A:\C\DOC\BIG.{01); compare what follows it.
  std::string p = split_path;
  // Drops the three characters of "A:\", leaving "C\DOC\BIG.{01", which has the form of
  // entry::rel. Anything not starting with a drive and a backslash matches nothing.
  if (p.size() < 3 || p[1] != ':' || p[2] != '\\') return false;
  return upper(p.substr(3)) == upper(rel);
}

set_file file_of(const entry& e, int disk, int src) {
  set_file f;
  f.letter = e.letter;
  f.dir = e.dir;
  f.compressed = e.compressed;
  // The length is bounded because a refused header name may have no NUL.
  if (e.compressed) f.name = std::string(e.head.filename, strnlen(e.head.filename, compr_name_size));
  else f.name = e.stored_name;
  if (!e.problem.empty()) f.name = e.stored_name;  // the refused name is shown as stored
  f.date = e.date;
  f.time = e.time;
  f.attr = e.attr;
  // Stores the address of the entry itself, not a copy, so callers must pass an entry that lives
  // in the scan result.
  f.pieces.push_back({disk, src, &e});
  if (!e.problem.empty()) {
    f.problems.push_back(e.problem);
    f.refused = true;
  }
  return f;
}

std::string disk_name(const scan_result& r, int src) { return r.sources[size_t(src)].given; }

// The fields every disk of one set carries alike: the backup writes them once,
// before its first disk.
bool same_set_fields(const hdr& a, const hdr& b) {
  return a.filesTotal == b.filesTotal && a.bytesTotal == b.bytesTotal && !std::strcmp(a.path, b.path) &&
         !std::memcmp(a.source_drives, b.source_drives, hdr_drives_len);
}

// Whether two sources hold the same disk: the same header and the same
// stored files (names, sizes, dates, attributes).
bool same_disk(const source& a, const source& b) {
  const hdr &x = a.h, &y = b.h;
  auto same_split = [](const char* p, const char* q) {  // the drive letter is the reader's
    return !*p || !*q ? *p == *q : !std::strcmp(p + 1, q + 1);
  };
  if (!same_set_fields(x, y) || x.diskNum != y.diskNum || x.numDisks != y.numDisks || x.status != y.status ||
      !same_split(x.split_start_path, y.split_start_path) || !same_split(x.split_end_path, y.split_end_path) ||
      a.entries.size() != b.entries.size())
    return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const entry &e = a.entries[i], &f = b.entries[i];
    if (e.rel != f.rel || e.size != f.size || e.date != f.date || e.time != f.time || e.attr != f.attr) return false;
  }
  return true;
}

void build_set(scan_result& r, backup_set& bs, const std::vector<int>& members) {
  for (int src : members) {
    const source& s = r.sources[size_t(src)];
    if (s.h.numDisks == 0) bs.hard_disk = true;
  }
  // Disks that do not agree on the set's own fields belong to two sets.
  for (int src : members) {
    const source& s = r.sources[size_t(src)], &first = r.sources[size_t(members[0])];
    if (!bs.no_header && !same_set_fields(first.h, s.h))
      bs.shared_stamp.push_back(first.given + " and " + s.given +
                                " carry this stamp but not the same set: their headers count other files, bytes, "
                                "paths or drives (two runs in the same second, or a damaged header)");
  }
  int highest = 0;
  for (int src : members) {
    const source& s = r.sources[size_t(src)];
    if (!bs.no_header) {
      bs.ended |= (s.h.status & hs_last_disk) != 0;
      bs.files_total = std::max<uint32_t>(bs.files_total, s.h.filesTotal);
      bs.bytes_total = std::max<uint32_t>(bs.bytes_total, s.h.bytesTotal);
    }
    highest = std::max(highest, int(s.h.diskNum));
    if (s.h.status & hs_last_disk) {
      bs.count = std::max(bs.count, int(s.h.diskNum));
      bs.count_known = true;
    }
  }
  if (!bs.count_known) bs.count = highest;
  bs.count = std::max(bs.count, highest);
  bs.disk_source.assign(size_t(bs.count + 1), -1);
  for (int src : members) {
    const source& s = r.sources[size_t(src)];
    int k = s.h.diskNum;
    if (k < 1) continue;
    if (s.fault != hf_none) bs.notes.push_back(s.given + ": header not accepted by the programs (" +
                                               hdr_fault_text(s.fault) + "); read all the same");
    if (bs.disk_source[size_t(k)] >= 0) {
      const std::string used = disk_name(r, bs.disk_source[size_t(k)]);
      if (same_disk(r.sources[size_t(bs.disk_source[size_t(k)])], s))
        bs.notes.push_back("disk " + std::to_string(k) + " given twice: " + used + " is used, " + s.given +
                           " (the same disk) passed over");
      else
        bs.shared_stamp.push_back("disk " + std::to_string(k) + " given twice with other files: " + used +
                                  " is used, " + s.given + " is NOT read; the stamp is all that names a set, so "
                                  "they may be two sets made in the same second: list " + s.given + " on its own");
      continue;
    }
    bs.disk_source[size_t(k)] = src;
  }
  for (int k = 1; k <= bs.count; ++k)
    if (bs.disk_source[size_t(k)] < 0) bs.missing.push_back(k);

  // Trace the files in disk order; `open` is the file that goes on on the next disk.
  int open = -1;
  for (int k = 1; k <= bs.count; ++k) {
    int src = bs.disk_source[size_t(k)];
    if (src < 0) {
      if (open >= 0) bs.files[size_t(open)].problems.push_back("its part on disk " + std::to_string(k) + " is missing");
      open = -1;
      continue;
    }
    const source& s = r.sources[size_t(src)];
    const uint8_t st = s.h.status;
    int next_open = -1;
    bool open_taken = false;
    for (const entry& e : s.entries) {
      const bool middle = st & hs_split_middle;
      const bool tail = (st & hs_split_end) && same_path(e.rel, s.h.split_end_path);
      const bool goes_on = middle || ((st & hs_split_start) && same_path(e.rel, s.h.split_start_path));
      int index;
      if (middle || tail) {  // a later part of a file begun on an earlier disk
        if (open >= 0 && !open_taken && bs.files[size_t(open)].pieces.back().e->rel == e.rel) {
          set_file& f = bs.files[size_t(open)];
          f.pieces.push_back({k, src, &e});
          f.date = e.date, f.time = e.time;  // the date of the last part, as the restore gives it
          if (!e.problem.empty()) f.problems.push_back("disk " + std::to_string(k) + ": " + e.problem);
          open_taken = true;
          index = open;
        } else {
          bs.files.push_back(file_of(e, k, src));
          bs.files.back().starts_midway = true;
          bs.files.back().problems.push_back("its first part, on disk " + std::to_string(k - 1) +
                                             " or before, is not among the sources");
          index = int(bs.files.size() - 1);
        }
      } else {
        bs.files.push_back(file_of(e, k, src));
        index = int(bs.files.size() - 1);
      }
      if (goes_on) next_open = index;
    }
    if (open >= 0 && !open_taken)
      bs.files[size_t(open)].problems.push_back("disk " + std::to_string(k) + " does not hold its next part");
    open = next_open;
  }
  if (open >= 0) {
    set_file& f = bs.files[size_t(open)];
    if (bs.hard_disk) f.problems.push_back("the backup run stopped while it was stored (no end part)");
    else f.problems.push_back("it goes on on disk " + std::to_string(bs.count + 1) + ", which is not among the sources");
  }
}

}  // namespace

bool valid_dos_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  for (char c : base + ext) {
    uint8_t u = uint8_t(c);
    if (u <= 0x20 || u == 0x7F || (c >= 'a' && c <= 'z') || std::strchr("\"*+,./:;<=>?[\\]|", c)) return false;
  }
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                                        "LPT1", "LPT2", "LPT3", "LPT4"};
  std::string b = upper(base);
  for (const char* d : devices)
    if (b == d) return false;
  return true;
}

std::string attr_text(uint8_t attr) {
  std::string t = "----";
  if (attr & dos::attr_archive) t[0] = 'A';
  if (attr & dos::attr_readonly) t[1] = 'R';
  if (attr & dos::attr_hidden) t[2] = 'H';
  if (attr & dos::attr_system) t[3] = 'S';
  return t;
}

std::string date_text(uint16_t date, uint16_t time) {
  char buf[32];
  // The date packs years since 1980, month and day in 7, 4 and 5 bits, the time hours and minutes
  // above its low five bits. 0x1A21 and 0x6380 give 1993-01-01 12:28; the seconds are left out.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u,
                time >> 11, (time >> 5) & 63u);
  return buf;
}

bool selected(const set_file& f, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns) {
    bool whole = p.find(':') != std::string::npos || p.find('\\') != std::string::npos;
    std::string subject = whole ? f.dos_path() : f.name;
    // FNM_NOESCAPE makes the backslash an ordinary character; without it "C:\DOC\*" would lose its
    // separators. The star also matches backslashes, so that pattern selects files in
    // subdirectories of DOC too. Both sides are upper-cased, so case does not matter.
    if (fnmatch(upper(p).c_str(), upper(subject).c_str(), FNM_NOESCAPE) == 0) return true;
  }
  return false;
}

scan_result scan(const std::vector<std::string>& given, const std::string& work_dir) {
  scan_result r;
  std::vector<std::string> names;
  for (const std::string& g : given) {
    std::error_code ec;
    if (fs::is_directory(g, ec) && !fs::exists(fs::path(g) / header_file_name, ec)) {
      // A folder of images: every disk image in it, in name order.
      std::vector<std::string> imgs;
      for (const auto& de : fs::directory_iterator(g, ec))
        if (pc::floppy::is_disk_image_name(de.path().filename().string()) && de.is_regular_file(ec))
          imgs.push_back(de.path().string());
      if (!imgs.empty()) {
        std::sort(imgs.begin(), imgs.end());
        names.insert(names.end(), imgs.begin(), imgs.end());
        continue;
      }
    }
    names.push_back(g);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    source s;
    s.given = names[i];
    std::error_code ec;
    if (fs::is_directory(s.given, ec)) {
      s.directory = true;
      s.host = fs::absolute(s.given, ec).string();
    } else if (fs::is_regular_file(s.given, ec) || fs::is_block_file(s.given, ec)) {
      s.host = work_dir + "/disk" + std::to_string(i) + ".img";
      if (!copy_image(s.given, s.host, s.problem)) s.host.clear();
    } else {
      s.problem = "no such file or directory";
    }
    r.sources.push_back(std::move(s));
  }
  for (size_t i = 0; i < r.sources.size(); ++i)
    if (!r.sources[i].host.empty() && r.sources[i].problem.empty()) read_source(r.sources[i], int(i));

  // Group by set: its est, in the order first met.
  std::map<std::string, size_t> by_est;
  std::vector<std::vector<int>> members;
  for (size_t i = 0; i < r.sources.size(); ++i) {
    source& s = r.sources[i];
    if (!s.problem.empty()) continue;
    if (!s.has_header || s.h.est[0] == 0 || s.h.diskNum == 0) {
      if (s.directory && !s.entries.empty()) {
        // A set directory without a readable header: its files are taken by
        // the directory layout, compressed ones by their own headers; it is
        // read as one directory that holds no split file.
        r.sets.emplace_back();
        r.sets.back().est = "(no set header) " + s.given;
        r.sets.back().no_header = true;
        s.h = hdr{};
        s.h.diskNum = 1;
        members.push_back({int(i)});
        continue;
      }
      r.headerless.push_back(int(i));
      continue;
    }
    auto [it, fresh] = by_est.try_emplace(s.h.est, r.sets.size());
    if (fresh) {
      r.sets.emplace_back();
      r.sets.back().est = s.h.est;
      members.emplace_back();
    }
    members[it->second].push_back(int(i));
  }
  for (size_t k = 0; k < r.sets.size(); ++k) build_set(r, r.sets[k], members[k]);
  return r;
}

namespace {

// Reads the pieces of a file in disk order, through the machine of each
// piece's source, and says what went wrong where.
struct piece_reader {
  // Both are references, so the reader must not outlive the scan result or the file passed to
  // rebuild().
  const scan_result& scan;
  const set_file& f;
  size_t current = 0;
  bool opened = false;
  uint16_t handle = 0;
  uint32_t pos = 0;          // read position in the current piece
  compr_head head{};         // header of the last piece opened
  std::string problem;
  std::vector<std::string> holes;  // plain files: unreadable sectors filled with zeros

  std::string where() const {
    const piece& p = f.pieces[current];
    return "disk " + std::to_string(p.disk) + " (" + scan.sources[size_t(p.source)].given + ")";
  }
  void close() {
    if (opened) dos::close_file(handle);
    opened = false;
  }
  // Opens piece `current`; for a compressed file reads and checks its header.
  bool open() {
    const piece& p = f.pieces[current];
    const source& s = scan.sources[size_t(p.source)];
    std::string error;
    if (!boot_source(s, p.source, error)) {
      problem = where() + ": cannot be read: " + error;
      return false;
    }
    if (uint16_t r = dos::open_file((root_of(s) + p.e->rel).c_str(), dos::open_read, handle)) {
      problem = where() + ": " + p.e->rel + " cannot be opened (DOS error " + std::to_string(r) + ")";
      return false;
    }
    opened = true;
    pos = 0;
    if (!f.compressed) return true;
    uint8_t raw[compr_head_size];
    uint16_t done = 0;
    if (dos::read_file(handle, raw, compr_head_size, done) || done != compr_head_size) {
      problem = where() + ": the header of " + p.e->rel + " cannot be read";
      return false;
    }
    pos = compr_head_size;
    compr_head h;
    compr_head_load(raw, h);
    if (!compr_head_is_signed(raw) || std::memcmp(h.filename, f.pieces[0].e->head.filename, compr_name_size) != 0) {
      problem = where() + ": " + p.e->rel + " does not carry the signature and name of the file's first part";
      return false;
    }
    head = h;
    return true;
  }
  // Up to `size` bytes of the stored data; 0 at the end of the last piece.
  // -1 with `problem` set on a failure.
  long read(uint8_t* buf, unsigned size) {
    for (;;) {
      if (!opened) {
        if (!open()) return -1;
      }
      uint16_t done = 0;
      uint16_t r = dos::read_file(handle, buf, uint16_t(std::min(size, 32768u)), done);
      if (r == 0 && done > 0) {
        pos += done;
        return long(done);
      }
      if (r != 0) return read_damaged(buf, size, r);
      if (current + 1 >= f.pieces.size()) return 0;
      close();
      ++current;
    }
  }
  // After a failed read: sector by sector, so that what can be read is read.
  long read_damaged(uint8_t* buf, unsigned size, uint16_t error) {
    const uint32_t piece_size = f.pieces[current].e->size;
    // Never more than the disk holds: a damaged entry may give a size far
    // beyond any floppy, which zeros would otherwise fill up to.
    const source& s = scan.sources[size_t(f.pieces[current].source)];
    std::error_code ec;
    const uint64_t room = s.directory ? piece_size : std::min<uint64_t>(piece_size, fs::file_size(s.host, ec));
    const unsigned want = unsigned(std::min<uint64_t>(std::min(size, sector), room - std::min<uint64_t>(room, pos)));
    if (want == 0) {
      if (room < piece_size)
        holes.push_back(where() + ": " + f.pieces[current].e->rel + " is given " + std::to_string(piece_size) +
                        " bytes, more than the disk holds; cut at " + std::to_string(room));
      return 0;
    }
    uint32_t at;
    dos::seek_file(handle, int32_t(pos), dos::seek_set, at);
    uint16_t done = 0;
    if (dos::read_file(handle, buf, uint16_t(want), done) == 0 && done > 0) {
      pos += done;
      return long(done);
    }
    const std::string what = where() + ": unreadable sector in " + f.pieces[current].e->rel + " at offset " +
                             std::to_string(pos) + " (DOS error " + std::to_string(error) + ")";
    if (f.compressed) {
      problem = what;
      return -1;
    }
    // A plain file goes on: the sector's bytes become zeros.
    if (holes.empty() || holes.size() < 4) holes.push_back(what);
    else if (holes.size() == 4) holes.push_back("more unreadable sectors");
    std::memset(buf, 0, want);
    pos += want;
    return long(want);
  }
};

struct expand_ctx {
  piece_reader* in;
  sink* out;
  uint64_t bytes = 0;
};

int expand_read(void* ctx, uint8_t* buf, unsigned size, unsigned* count) {
  auto* c = static_cast<expand_ctx*>(ctx);
  long n = c->in->read(buf, size);
  // The codec passes this code through; rebuild() reads -2 as a failed read, explained in the
  // reader's `problem`, and -3 as a failed write.
  if (n < 0) return -2;
  *count = unsigned(n);
  return 0;
}

int expand_write(void* ctx, const uint8_t* buf, unsigned count) {
  auto* c = static_cast<expand_ctx*>(ctx);
  // A null sink means check only: the data is expanded and counted but written nowhere.
  if (c->out && !c->out->write(buf, count)) return -3;
  c->bytes += count;
  return 0;
}

}  // namespace

outcome rebuild(const scan_result& scan, const set_file& f, sink* out) {
  outcome o;
  piece_reader in{scan, f, 0, false, 0, 0, {}, {}, {}};
  if (!f.compressed) {
    // Static to keep 32 KB off the stack; as a result two rebuilds cannot run at once.
    static uint8_t buf[32768];
    long n;
    while ((n = in.read(buf, sizeof buf)) > 0) {
      if (out && !out->write(buf, size_t(n))) {
        o.problem = "cannot write the rebuilt file";
        in.close();
        return o;
      }
      o.bytes += uint64_t(n);
    }
    in.close();
    // A failed read is reported first, then gaps found while tracing the set, then sectors filled
    // with zeros. Only a file with none of these is whole.
    if (n < 0) o.problem = in.problem;
    else if (!f.problems.empty()) o.problem = f.problems[0];
    else if (!in.holes.empty()) {
      o.problem = in.holes[0];
      for (size_t i = 1; i < in.holes.size(); ++i) o.problem += "; " + in.holes[i];
      o.problem += " (read as zeros)";
    } else o.whole = true;
    return o;
  }
  if (f.starts_midway) {  // a code stream cannot be taken up in its middle
    // problems[0] exists here because build_set adds a problem whenever it sets starts_midway.
    o.problem = f.problems[0];
    return o;
  }
  expand_ctx ctx{&in, out};
  auto x = std::make_unique<lzw_expander>();
  int r = expand_stream(*x, expand_io{expand_read, expand_write, &ctx});
  // On a failure the bytes decoded since the last whole block are still in
  // out_buff: they belong to the readable part.
  if (r != 0 && r != -3 && x->out_point > 0) expand_write(&ctx, x->out_buff, x->out_point);
  // The end code may lie before the last piece, which then holds only filler
  // bits; its header carries the CRC all the same.
  while (r == 0 && in.current + 1 < f.pieces.size()) {
    // Closed before moving on, since opening the next piece may boot another disk. If that fails,
    // -2 leads to the reader's own message below.
    in.close();
    ++in.current;
    if (!in.open()) r = -2;
  }
  in.close();
  o.bytes = ctx.bytes;
  // Widened before the shift so that the high half stays unsigned: 0x1234 and 0x5678 give
  // 0x12345678.
  const uint32_t stored = uint32_t(in.head.crc_high) << 16 | in.head.crc_low;
  // The order picks the most useful message. A known missing part comes before the decode errors
  // it would cause, and the CRC is compared only when the expansion ended normally.
  if (r == -3) o.problem = "cannot write the rebuilt file";
  else if (!f.problems.empty()) o.problem = f.problems[0];
  else if (r == -2) o.problem = in.problem;
  else if (r == expand_truncated) o.problem = "the compressed data ends before its end code";
  else if (r == expand_decode_error) o.problem = "the compressed data is damaged (decode error)";
  else if (r != 0) o.problem = "expansion failed (" + std::to_string(r) + ")";
  else if (stored != crc32_value()) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "CRC mismatch (stored %08X, computed %08X)", unsigned(stored),
                  unsigned(crc32_value()));
    o.problem = buf;
  } else {
    // Reached only with every piece present, the stream expanded to its end code and the CRC
    // equal. A plain file can be whole too, but leaves checked_by_crc unset.
    o.whole = true;
    o.checked_by_crc = true;
  }
  return o;
}

}  // namespace rescue
