// FAT-12 volumes on floppy disks. Sectors come from the BIOS (int 13h), FAT
// and directory sectors and partial data sectors through DOS's buffers; whole
// data sectors go straight to the disk, as DOS moves them. At mount every chain
// is walked once to count how often each cluster is used, so that a chain that
// loops or shares a cluster with another is refused before it is followed.
#include "pc/disks/fat12.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/dos_names.h"
#include "pc/dos/buffers.h"
#include "pc/ems.h"
#include "pc/disks/floppy_drive.h"
#include "pc/le.h"

namespace pc::fat12 {
namespace {

using namespace pc::dos;

constexpr uint16_t sector_size = 512;
constexpr uint16_t max_fat12_clusters = 4084;
constexpr int max_units = 4;

// Boot sector (BPB) offsets.
enum : uint16_t {
  bs_jump = 0x00,
  bs_oem = 0x03,
  bpb_bytes_per_sector = 0x0B,
  bpb_sectors_per_cluster = 0x0D,
  bpb_reserved = 0x0E,
  bpb_fats = 0x10,
  bpb_root_entries = 0x11,
  bpb_total16 = 0x13,
  bpb_media = 0x15,
  bpb_fat_sectors = 0x16,
  bpb_sectors_per_track = 0x18,
  bpb_heads = 0x1A,
  bpb_hidden = 0x1C,
  bpb_total32 = 0x20,
  bs_drive_number = 0x24,
  bs_signature = 0x26,   // 29h: serial, label and type follow
  bs_serial = 0x27,
  bs_label = 0x2B,
  bs_type = 0x36,
  bs_code = 0x3E,
  bs_magic = 0x1FE,      // 55h AAh
};

// Directory entry offsets.
enum : uint8_t { de_name = 0, de_attr = 11, de_time = 22, de_date = 24, de_cluster = 26, de_size = 28 };
constexpr uint8_t entry_size = 32;
constexpr uint8_t mark_deleted = 0xE5;
constexpr uint8_t mark_e5 = 0x05;    // first byte 05h stands for a name beginning with E5h
constexpr uint8_t attr_long_name = 0x0F;
constexpr uint16_t fat_end = 0xFF8;  // FF8h..FFFh end a chain; FF0h..FF7h (FF7h bad) never link
constexpr uint16_t fat_eoc = 0xFFF;

using le::ld16;
using le::ld32;
using le::st16;
using le::st32;

// BIOS status to the DOS error DOS reports for it.
uint16_t dos_error_of(uint8_t status) {
  switch (status) {
    case bios::st_ok: return 0;
    case bios::st_write_protect: return err_write_protect;
    case bios::st_timeout: return err_not_ready;
    case bios::st_crc: return err_crc;
    case bios::st_controller: return err_write_fault;  // the host failed a write of the image
    case bios::st_address_mark:
    case bios::st_not_found: return err_sector_not_found;
    default: return err_general_failure;
  }
}

struct geometry {
  uint8_t sectors_per_cluster = 0;
  uint16_t reserved = 0;
  uint8_t fats = 0;
  uint16_t root_entries = 0;
  uint32_t total = 0;
  uint8_t media = 0;
  uint16_t fat_sectors = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;
  uint32_t root_start = 0, root_sectors = 0, data_start = 0;
  uint16_t clusters = 0;     // data clusters
  uint16_t max_cluster = 0;  // clusters + 1
};

// A BPB this driver can use; false for anything that is not a FAT-12 volume.
bool parse_bpb(const uint8_t* b, geometry& g) {
  if (ld16(b + bpb_bytes_per_sector) != sector_size) return false;
  g.sectors_per_cluster = b[bpb_sectors_per_cluster];
  if (g.sectors_per_cluster == 0 || (g.sectors_per_cluster & (g.sectors_per_cluster - 1))) return false;
  g.reserved = ld16(b + bpb_reserved);
  g.fats = b[bpb_fats];
  g.root_entries = ld16(b + bpb_root_entries);
  g.total = ld16(b + bpb_total16);
  if (g.total == 0) g.total = ld32(b + bpb_total32);
  g.media = b[bpb_media];
  g.fat_sectors = ld16(b + bpb_fat_sectors);
  g.sectors_per_track = ld16(b + bpb_sectors_per_track);
  g.heads = ld16(b + bpb_heads);
  if (g.reserved == 0 || g.fats == 0 || g.fats > 4 || g.root_entries == 0 || g.fat_sectors == 0) return false;
  if (g.media < 0xF0 || g.sectors_per_track == 0 || g.sectors_per_track > 63 || g.heads == 0 || g.heads > 2)
    return false;
  if (g.total > 2u * 84 * 63) return false;  // more than any floppy holds
  g.root_start = g.reserved + uint32_t(g.fats) * g.fat_sectors;
  g.root_sectors = (uint32_t(g.root_entries) * entry_size + sector_size - 1) / sector_size;
  g.data_start = g.root_start + g.root_sectors;
  if (g.data_start >= g.total) return false;
  uint32_t clusters = (g.total - g.data_start) / g.sectors_per_cluster;
  if (clusters == 0 || clusters > max_fat12_clusters) return false;
  if (uint32_t(g.fat_sectors) * sector_size * 2 / 3 < clusters + 2) return false;  // the FAT must hold them all
  g.clusters = uint16_t(clusters);
  g.max_cluster = uint16_t(clusters + 1);
  return true;
}

struct location {
  uint32_t sector = 0;
  uint16_t offset = 0;
};

// What every handle of one file shares.
struct file_node {
  location where;
  uint16_t first = 0;
  uint32_t size = 0;
  uint8_t attr = 0;
  uint16_t time = 0, date = 0;
  bool time_set = false;   // set_time was called: keep it on close
  bool modified = false;
  uint32_t chain_version = 0;
};

struct found {
  location where;
  uint8_t raw[entry_size] = {};
};

void now_stamp(uint16_t& time, uint16_t& date) {
  clock::date_time t = clock::now();
  time = uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2);
  date = uint16_t((t.year >= 1980 ? t.year - 1980 : 0) << 9 | t.month << 5 | t.day);
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t bs = path.find('\\', start);
    if (bs == std::string::npos) bs = path.size();
    if (bs > start) out.push_back(path.substr(start, bs - start));
    start = bs + 1;
  }
  return out;
}

// A canonical name component in directory form (8 + 3, blank padded).
bool to_83(const std::string& name, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  for (char c : name)
    if (c == '?' || c == '*' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  for (size_t i = 0; i < base.size(); ++i) out[i] = uint8_t(dos_names::upper_char(base[i]));
  for (size_t i = 0; i < ext.size(); ++i) out[8 + i] = uint8_t(dos_names::upper_char(ext[i]));
  if (out[0] == mark_deleted) out[0] = mark_e5;
  return true;
}

std::string from_83(const uint8_t* raw, bool label) {
  std::string base(reinterpret_cast<const char*>(raw), 8), ext(reinterpret_cast<const char*>(raw + 8), 3);
  if (!base.empty() && uint8_t(base[0]) == mark_e5) base[0] = char(mark_deleted);
  if (label) {
    std::string s = base + ext;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

bool is_dot(const uint8_t* raw) { return raw[0] == '.'; }
bool is_label(const uint8_t* raw) { return (raw[de_attr] & attr_volume) && raw[de_attr] != attr_long_name; }
bool is_long_name(const uint8_t* raw) { return (raw[de_attr] & 0x3F) == attr_long_name; }

class fat_volume;
fat_volume* volumes[max_units];

class fat_file;

class fat_volume : public drive_backend {
 public:
  explicit fat_volume(uint8_t drive) : drive_(drive) { volumes[drive] = this; }
  ~fat_volume() override {
    if (volumes[drive_] == this) volumes[drive_] = nullptr;
  }

  bool removable() const override { return true; }

  uint16_t media_check() override {
    if (floppy::take_dos_change(drive_)) {
      dos_buffers::drop(drive_);  // what was buffered belongs to the disk that left
      ++generation_;
      mounted_ = false;
      nodes_.clear();
    }
    if (!mounted_) return mount();
    return 0;
  }

  uint16_t rebuild() override {
    if (floppy::take_dos_change(drive_)) {
      dos_buffers::drop(drive_);
      ++generation_;
      nodes_.clear();
    } else if (mounted_) {
      dos_buffers::flush(drive_);
    }
    dos_buffers::drop(drive_);
    mounted_ = false;
    return mount();
  }

  uint16_t stat(const std::string& path, dir_entry& out) override {
    if (uint16_t e = media_check()) return e;
    auto parts = split_path(path);
    if (parts.empty()) {
      out = dir_entry{};
      out.attr = attr_directory;
      return 0;
    }
    found f;
    if (uint16_t e = lookup(parts, f)) return e;
    fill(f.raw, out, false);
    return 0;
  }

  uint16_t list(const std::string& dir, std::vector<dir_entry>& out) override {
    out.clear();
    if (uint16_t e = media_check()) return e;
    uint16_t cluster;
    if (uint16_t e = resolve_dir(split_path(dir), cluster)) return e;
    return each_entry(cluster, [&](const location&, const uint8_t* raw) {
      if (raw[0] == mark_deleted || is_long_name(raw)) return false;
      if (is_label(raw)) {
        if (cluster != 0) return false;
        dir_entry d;
        fill(raw, d, true);
        out.push_back(d);
        return false;
      }
      dir_entry d;
      fill(raw, d, false);
      out.push_back(d);
      return false;
    });
  }

  uint16_t make_dir(const std::string& path) override {
    uint16_t parent;
    uint8_t name[11];
    if (uint16_t e = prepare_new(path, parent, name)) return e;
    uint16_t c;
    if (uint16_t e = allocate(0, c)) return e == disk_full ? uint16_t(err_access_denied) : e;
    uint16_t time, date;
    now_stamp(time, date);
    uint8_t sec[sector_size];
    for (uint8_t i = 0; i < g_.sectors_per_cluster; ++i) {
      std::memset(sec, 0, sizeof sec);
      if (i == 0) {
        make_entry(sec, reinterpret_cast<const uint8_t*>(".          "), attr_directory, c, 0, time, date);
        make_entry(sec + entry_size, reinterpret_cast<const uint8_t*>("..         "), attr_directory, parent, 0,
                   time, date);
      }
      if (uint16_t e = dos_buffers::write(drive_, cluster_sector(c) + i, dos_buffers::flag_dir, 0, sec,
                                          sector_size, true)) {
        free_chain(c);
        return e;
      }
    }
    uint8_t raw[entry_size];
    make_entry(raw, name, attr_directory, c, 0, time, date);
    location at;
    if (uint16_t e = add_entry(parent, raw, at)) {
      free_chain(c);
      dos_buffers::flush(drive_);
      return e;
    }
    return dos_buffers::flush(drive_);
  }

  uint16_t remove_dir(const std::string& path) override {
    if (uint16_t e = writable()) return e;
    auto parts = split_path(path);
    if (parts.empty()) return err_access_denied;
    found f;
    if (uint16_t e = lookup(parts, f)) return e == err_file_not_found ? uint16_t(err_path_not_found) : e;
    if (!(f.raw[de_attr] & attr_directory)) return err_path_not_found;
    uint16_t c = ld16(f.raw + de_cluster);
    bool empty = true;
    if (uint16_t e = each_entry(c, [&](const location&, const uint8_t* raw) {
          if (raw[0] == mark_deleted || is_dot(raw) || is_long_name(raw)) return false;
          empty = false;
          return true;
        }))
      return e;
    if (!empty) return err_access_denied;
    if (uint16_t e = free_chain(c)) return e;
    if (uint16_t e = delete_entry(f.where)) return e;
    return dos_buffers::flush(drive_);
  }

  uint16_t remove_file(const std::string& path) override {
    if (uint16_t e = writable()) return e;
    found f;
    if (uint16_t e = lookup(split_path(path), f)) return e;
    if (f.raw[de_attr] & (attr_directory | attr_readonly)) return err_access_denied;
    if (uint16_t e = free_chain(ld16(f.raw + de_cluster))) return e;
    if (uint16_t e = delete_entry(f.where)) return e;
    return dos_buffers::flush(drive_);
  }

  uint16_t rename(const std::string& from, const std::string& to) override {
    if (uint16_t e = writable()) return e;
    found f;
    if (uint16_t e = lookup(split_path(from), f)) return e;
    auto to_parts = split_path(to);
    auto from_parts = split_path(from);
    if (to_parts.empty()) return err_access_denied;
    uint8_t name[11];
    if (!to_83(to_parts.back(), name)) return err_path_not_found;
    std::vector<std::string> to_dir(to_parts.begin(), to_parts.end() - 1);
    std::vector<std::string> from_dir(from_parts.begin(), from_parts.end() - 1);
    uint16_t target;
    if (uint16_t e = resolve_dir(to_dir, target)) return e;
    found other;
    uint16_t e = find_in(target, name, other);
    if (e == 0) return err_access_denied;
    if (e != err_file_not_found) return e;
    if (to_dir == from_dir) {
      std::memcpy(f.raw + de_name, name, 11);
      if (uint16_t w = put_entry(f.where, f.raw)) return w;
      return dos_buffers::flush(drive_);
    }
    if (f.raw[de_attr] & attr_directory) return err_access_denied;  // directories stay in their parent
    uint8_t raw[entry_size];
    std::memcpy(raw, f.raw, entry_size);
    std::memcpy(raw + de_name, name, 11);
    location at;
    if (uint16_t w = add_entry(target, raw, at)) return w;
    if (uint16_t w = delete_entry(f.where)) return w;
    return dos_buffers::flush(drive_);
  }

  bool set_attr_finds_first() const override { return false; }  // a protected disk refuses first
  uint16_t set_attr(const std::string& path, uint8_t attr) override {
    if (uint16_t e = writable()) return e;
    found f;
    if (uint16_t e = lookup(split_path(path), f)) return e;
    if (attr & (attr_volume | attr_directory)) {
      if ((attr & attr_directory) && !(f.raw[de_attr] & attr_directory)) return err_access_denied;
      if (attr & attr_volume) return err_access_denied;
    }
    uint8_t keep = f.raw[de_attr] & attr_directory;  // a directory stays one
    f.raw[de_attr] = uint8_t((attr & (attr_readonly | attr_hidden | attr_system | attr_archive)) | keep);
    if (uint16_t e = put_entry(f.where, f.raw)) return e;
    return dos_buffers::flush(drive_);
  }

  uint16_t set_entry_time(const std::string& path, uint16_t time, uint16_t date) override {
    if (uint16_t e = writable()) return e;
    found f;
    if (uint16_t e = lookup(split_path(path), f)) return e;
    st16(f.raw + de_time, time);
    st16(f.raw + de_date, date);
    if (uint16_t e = put_entry(f.where, f.raw)) return e;
    return dos_buffers::flush(drive_);
  }

  uint16_t open(const std::string& path, uint8_t mode, std::unique_ptr<pc::open_file>& out) override;
  uint16_t create(const std::string& path, uint8_t attr, std::unique_ptr<pc::open_file>& out) override;

  uint16_t volume(volume_info& out) override {
    if (uint16_t e = media_check()) return e;
    if (free_ == kUnknown) {
      uint16_t n = 0;
      for (uint16_t c = 2; c <= g_.max_cluster; ++c) {
        uint16_t v;
        if (uint16_t e = fat_get(c, v)) return e;
        n += v == 0 && use_[c] == 0;  // a free entry that a chain reaches is not free
      }
      free_ = n;
    }
    out = volume_info{};
    out.bytes_per_sector = sector_size;
    out.sectors_per_cluster = g_.sectors_per_cluster;
    out.total_clusters = g_.clusters;
    out.free_clusters = uint16_t(free_);
    out.media = g_.media;
    out.reserved_sectors = g_.reserved;
    out.fats = g_.fats;
    out.root_entries = g_.root_entries;
    out.sectors_per_fat = g_.fat_sectors;
    return 0;
  }

  uint16_t set_label(const std::string& label) override {
    if (uint16_t e = writable()) return e;
    location at;
    bool have = false;
    uint8_t raw[entry_size];
    if (uint16_t e = each_entry(0, [&](const location& l, const uint8_t* r) {
          if (r[0] != mark_deleted && is_label(r)) {
            at = l;
            have = true;
            std::memcpy(raw, r, entry_size);
            return true;
          }
          return false;
        }))
      return e;
    uint8_t name[11];
    std::memcpy(name, "NO NAME    ", 11);
    if (label.empty()) {
      if (!have) return 0;
      if (uint16_t e = delete_entry(at)) return e;
    } else {
      std::memset(name, ' ', 11);
      for (size_t i = 0; i < label.size() && i < 11; ++i) name[i] = uint8_t(label[i]);
      uint16_t time, date;
      now_stamp(time, date);
      make_entry(raw, name, attr_volume, 0, 0, time, date);
      if (uint16_t e = have ? put_entry(at, raw) : add_entry(0, raw, at)) return e;
    }
    if (uint16_t e = dos_buffers::flush(drive_)) return e;
    // A boot sector with the extended BPB carries the label too.
    uint8_t boot[sector_size];
    if (uint16_t e = dos_error_of(bios_io(false, 0, boot))) return e;
    if (boot[bs_signature] != 0x29) return 0;
    std::memcpy(boot + bs_label, name, 11);
    return dos_error_of(bios_io(true, 0, boot));
  }

  uint16_t read_sectors(uint32_t first, uint16_t count, void* buf) override {
    media_check();
    auto* p = static_cast<uint8_t*>(buf);
    for (uint16_t i = 0; i < count; ++i)
      if (uint8_t st = bios_io(false, first + i, p + size_t(i) * sector_size))
        return uint16_t(st << 8 | (dos_error_of(st) - 19));
    return 0;
  }

  uint16_t write_sectors(uint32_t first, uint16_t count, const void* buf) override {
    media_check();
    auto* p = static_cast<const uint8_t*>(buf);
    for (uint16_t i = 0; i < count; ++i)
      if (uint8_t st = bios_io(true, first + i, const_cast<uint8_t*>(p + size_t(i) * sector_size)))
        return uint16_t(st << 8 | (dos_error_of(st) - 19));
    return 0;
  }

  // Sector I/O for the buffers.
  uint16_t sector_read(uint32_t sector, uint8_t* buf) {
    if (mounted_ && sector >= g_.total) return err_sector_not_found;
    return dos_error_of(bios_io(false, sector, buf));
  }
  uint16_t sector_write(uint32_t sector, const uint8_t* buf) {
    if (mounted_ && sector >= g_.total) return err_sector_not_found;
    return dos_error_of(bios_io(true, sector, const_cast<uint8_t*>(buf)));
  }

 private:
  friend class fat_file;
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;

  uint8_t drive_;
  bool mounted_ = false;
  geometry g_;
  uint32_t generation_ = 0;
  std::vector<uint8_t> use_;  // chains through each cluster (2 = too many)
  uint32_t free_ = kUnknown;
  uint16_t hint_ = 2;
  std::map<std::pair<uint32_t, uint16_t>, std::weak_ptr<file_node>> nodes_;
  // Room for a directory's sector list, kept between walks: a walk borrows it
  // (one inside another gets a fresh one) and gives it back.
  std::vector<uint32_t> sectors_;
  struct scratch {
    std::vector<uint32_t>& home;
    std::vector<uint32_t> v;
    explicit scratch(std::vector<uint32_t>& h) : home(h), v(std::move(h)) {}
    ~scratch() { home = std::move(v); }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
  };

  // Logical sector to the BIOS with the volume's geometry (the drive's own
  // format before a volume is known). A pending change status is taken once.
  uint8_t bios_io(bool write, uint32_t sector, uint8_t* buf) {
    uint16_t spt, heads;
    if (mounted_) {
      spt = g_.sectors_per_track;
      heads = g_.heads;
    } else {
      spt = floppy::standard_formats[floppy::native_format(floppy::kind_of(drive_))].sectors;
      heads = 2;
    }
    uint32_t cyl = sector / (uint32_t(spt) * heads);
    if (cyl > 255) return bios::st_not_found;
    auto head = uint8_t((sector / spt) % heads);
    auto sec = uint8_t(sector % spt + 1);
    uint8_t st = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      st = write ? bios::disk_write(drive_, head, uint8_t(cyl), sec, 1, buf)
                 : bios::disk_read(drive_, head, uint8_t(cyl), sec, 1, buf);
      if (st != bios::st_changed) break;
    }
    return st;
  }

  // `count` logical sectors from `first`, one BIOS call per track; `done`
  // (when given) tells how many went before a failure.
  uint8_t bios_run(bool write, uint32_t first, uint32_t count, uint8_t* buf, uint32_t* done = nullptr) {
    uint16_t spt = mounted_ ? g_.sectors_per_track : floppy::standard_formats[3].sectors;
    uint16_t heads = mounted_ ? g_.heads : 2;
    if (done) *done = 0;
    while (count) {
      uint32_t sector = first;
      uint32_t cyl = sector / (uint32_t(spt) * heads);
      if (cyl > 255) return bios::st_not_found;
      auto head = uint8_t((sector / spt) % heads);
      auto sec = uint8_t(sector % spt + 1);
      auto n = uint8_t(std::min<uint32_t>(count, uint32_t(spt) - (sector % spt)));
      uint8_t st = 0, went = 0;
      for (int attempt = 0; attempt < 2; ++attempt) {
        st = write ? bios::disk_write(drive_, head, uint8_t(cyl), sec, n, buf, &went)
                   : bios::disk_read(drive_, head, uint8_t(cyl), sec, n, buf, &went);
        if (st != bios::st_changed) break;
      }
      if (done) *done += went;
      if (st) return st;
      first += n;
      count -= n;
      buf += size_t(n) * sector_size;
    }
    return 0;
  }

  uint16_t writable() {
    if (uint16_t e = media_check()) return e;
    return floppy::write_protected(drive_) ? err_write_protect : 0;
  }

  uint16_t mount() {
    uint8_t boot[sector_size];
    mounted_ = false;
    if (uint16_t e = dos_error_of(bios_io(false, 0, boot))) return e;
    geometry g;
    if (!parse_bpb(boot, g)) return err_general_failure;
    g_ = g;
    mounted_ = true;
    free_ = kUnknown;
    hint_ = 2;
    dos_buffers::set_fat_copies(drive_, g_.fats, g_.fat_sectors);
    if (uint16_t e = count_uses()) {
      mounted_ = false;
      return e;
    }
    return 0;
  }

  uint32_t cluster_sector(uint16_t c) const { return g_.data_start + uint32_t(c - 2) * g_.sectors_per_cluster; }
  uint32_t cluster_bytes() const { return uint32_t(g_.sectors_per_cluster) * sector_size; }
  bool in_volume(uint16_t c) const { return c >= 2 && c <= g_.max_cluster; }

  // Reads the two bytes holding FAT entry n, or writes the bits of them set
  // in `mask`; one buffer access unless they straddle two sectors.
  uint16_t fat_bytes(uint16_t n, uint8_t b[2], const uint8_t* mask = nullptr) {
    uint32_t off = uint32_t(n) + n / 2;
    if ((off + 1) / sector_size >= g_.fat_sectors) return err_general_failure;
    auto sector = [&](uint32_t o) { return g_.reserved + o / sector_size; };
    auto at = [&](uint32_t o) { return uint16_t(o % sector_size); };
    if (at(off) != sector_size - 1) {
      return mask ? dos_buffers::write_bits(drive_, sector(off), dos_buffers::flag_fat, at(off), b, mask, 2)
                  : dos_buffers::read(drive_, sector(off), dos_buffers::flag_fat, at(off), b, 2);
    }
    for (uint32_t i = 0; i < 2; ++i) {
      uint16_t e = mask ? dos_buffers::write_bits(drive_, sector(off + i), dos_buffers::flag_fat, at(off + i), b + i,
                                                  mask + i, 1)
                        : dos_buffers::read(drive_, sector(off + i), dos_buffers::flag_fat, at(off + i), b + i, 1);
      if (e) return e;
    }
    return 0;
  }

  uint16_t fat_get(uint16_t n, uint16_t& v) {
    uint8_t b[2];
    if (uint16_t e = fat_bytes(n, b)) return e;
    uint16_t w = uint16_t(b[0] | b[1] << 8);
    v = (n & 1) ? uint16_t(w >> 4) : uint16_t(w & 0xFFF);  // odd entries: the high 12 bits
    return 0;
  }

  uint16_t fat_set(uint16_t n, uint16_t v) {
    uint8_t b[2], mask[2];
    if (n & 1) {  // the high 12 bits of the two bytes
      b[0] = uint8_t(v << 4), mask[0] = 0xF0;
      b[1] = uint8_t(v >> 4), mask[1] = 0xFF;
    } else {      // the low 12 bits
      b[0] = uint8_t(v), mask[0] = 0xFF;
      b[1] = uint8_t((v >> 8) & 0x0F), mask[1] = 0x0F;
    }
    return fat_bytes(n, b, mask);
  }

  // Sets entries n and n + 1 (side by side, as a chain growing by its next
  // cluster has them) in one buffer access where their bytes lie in one sector.
  uint16_t fat_set_pair(uint16_t n, uint16_t v, uint16_t w) {
    uint32_t off = uint32_t(n) + n / 2, len = (n & 1) ? 4 : 3;  // n odd: its high 12 bits, then n + 1's low
    if (off % sector_size + len > sector_size || (off + len - 1) / sector_size >= g_.fat_sectors) {
      if (uint16_t e = fat_set(n + 1, w)) return e;
      return fat_set(n, v);
    }
    uint8_t b[4] = {}, mask[4] = {};
    auto put = [&](uint16_t entry, uint16_t value) {
      uint32_t at = uint32_t(entry) + entry / 2 - off;
      if (entry & 1) {
        b[at] |= uint8_t(value << 4), mask[at] |= 0xF0;
        b[at + 1] |= uint8_t(value >> 4), mask[at + 1] |= 0xFF;
      } else {
        b[at] |= uint8_t(value), mask[at] |= 0xFF;
        b[at + 1] |= uint8_t((value >> 8) & 0x0F), mask[at + 1] |= 0x0F;
      }
    };
    put(n, v);
    put(uint16_t(n + 1), w);
    return dos_buffers::write_bits(drive_, g_.reserved + off / sector_size, dos_buffers::flag_fat,
                                   uint16_t(off % sector_size), b, mask, uint16_t(len));
  }

  // The cluster after `c` in a chain: 0 at its end, error 31 for a link that
  // leaves the volume or a cluster that more than one chain uses.
  uint16_t next_cluster(uint16_t c, uint16_t& next) {
    if (!in_volume(c) || use_[c] > 1) return err_general_failure;
    uint16_t v;
    if (uint16_t e = fat_get(c, v)) return e;
    if (v >= fat_end) {
      next = 0;
      return 0;
    }
    if (!in_volume(v)) return err_general_failure;
    next = v;
    return 0;
  }

  // Counts the chains through every cluster, walking every directory once.
  uint16_t count_uses() {
    use_.assign(size_t(g_.max_cluster) + 1, 0);
    auto count_chain = [&](uint16_t first) -> uint16_t {
      uint16_t c = first;
      for (uint32_t steps = 0; in_volume(c) && steps <= g_.clusters; ++steps) {
        if (++use_[c] > 1) {
          use_[c] = 2;
          return 0;  // a loop or a shared cluster: the chain ends here for counting
        }
        uint16_t v;
        if (uint16_t e = fat_get(c, v)) return e;
        if (v >= fat_end || !in_volume(v)) return 0;
        c = v;
      }
      return 0;
    };
    std::vector<uint16_t> dirs{0};
    std::set<uint16_t> seen{0};
    while (!dirs.empty()) {
      uint16_t d = dirs.back();
      dirs.pop_back();
      std::vector<uint16_t> subdirs;
      uint16_t err = 0;
      // A damaged directory is skipped here; using it gives the error later.
      each_entry(d, [&](const location&, const uint8_t* raw) {
        if (raw[0] == mark_deleted || is_dot(raw) || is_long_name(raw) || is_label(raw)) return false;
        uint16_t c = ld16(raw + de_cluster);
        if (!in_volume(c)) return false;
        // An entry that leads to a directory already met (a damaged entry
        // pointing back up the tree) is no second chain: that directory stays
        // readable, the way back into it is refused when it is used.
        if ((raw[de_attr] & attr_directory) && seen.count(c)) return false;
        if (uint16_t e = count_chain(c)) {
          err = e;
          return true;
        }
        if ((raw[de_attr] & attr_directory) && seen.insert(c).second) subdirs.push_back(c);
        return false;
      });
      if (err) return err;
      dirs.insert(dirs.end(), subdirs.begin(), subdirs.end());
    }
    return 0;
  }

  // The sectors of a directory (0 = the root).
  uint16_t dir_sectors(uint16_t cluster, std::vector<uint32_t>& out) {
    out.clear();
    if (cluster == 0) {
      for (uint32_t s = 0; s < g_.root_sectors; ++s) out.push_back(g_.root_start + s);
      return 0;
    }
    uint16_t c = cluster;
    for (uint32_t steps = 0; c; ++steps) {
      if (steps > g_.clusters) return err_general_failure;
      for (uint8_t i = 0; i < g_.sectors_per_cluster; ++i) out.push_back(cluster_sector(c) + i);
      if (uint16_t e = next_cluster(c, c)) return e;
    }
    return 0;
  }

  // Calls fn(location, entry) for every entry up to the end mark until it
  // returns true; `end` (when given) gets the end mark's place, sector 0 when
  // the walk did not come to one.
  template <class Fn>
  uint16_t each_entry(uint16_t cluster, Fn fn, location* end = nullptr) {
    if (end) *end = location{};
    scratch room(sectors_);
    std::vector<uint32_t>& sectors = room.v;
    if (uint16_t e = dir_sectors(cluster, sectors)) return e;
    uint8_t sec[sector_size];  // a sector's entries, read from its buffer at once
    for (uint32_t s : sectors) {
      if (uint16_t e = dos_buffers::read(drive_, s, dos_buffers::flag_dir, 0, sec, sector_size)) return e;
      for (uint16_t o = 0; o < sector_size; o += entry_size) {
        const uint8_t* raw = sec + o;
        if (raw[0] == 0) {
          if (end) *end = location{s, o};
          return 0;
        }
        if (fn(location{s, o}, raw)) return 0;
      }
    }
    return 0;
  }

  // The entry named `name` in a directory. When it is not there, `free` (when
  // given) gets the slot add_entry would take: the first deleted one, else the
  // end mark's; sector 0 when the directory has neither.
  uint16_t find_in(uint16_t dir, const uint8_t name[11], found& out, location* free = nullptr) {
    bool hit = false;
    location deleted, end;
    if (uint16_t e = each_entry(
            dir,
            [&](const location& l, const uint8_t* raw) {
              if (raw[0] == mark_deleted) {
                if (deleted.sector == 0) deleted = l;
                return false;
              }
              if (is_long_name(raw) || is_label(raw)) return false;
              if (std::memcmp(raw, name, 11) != 0) return false;
              out.where = l;
              std::memcpy(out.raw, raw, entry_size);
              hit = true;
              return true;
            },
            &end))
      return e;
    if (free) *free = deleted.sector ? deleted : end;
    return hit ? 0 : err_file_not_found;
  }

  // The cluster of a directory path (0 = root); a directory met twice on the
  // way (one inside itself) is damage.
  uint16_t resolve_dir(const std::vector<std::string>& parts, uint16_t& cluster) {
    cluster = 0;
    std::set<uint16_t> path{0};
    for (const auto& p : parts) {
      uint8_t name[11];
      if (!to_83(p, name)) return err_path_not_found;
      found f;
      uint16_t e = find_in(cluster, name, f);
      if (e == err_file_not_found) return err_path_not_found;
      if (e) return e;
      if (!(f.raw[de_attr] & attr_directory)) return err_path_not_found;
      uint16_t c = ld16(f.raw + de_cluster);
      if (!in_volume(c) || !path.insert(c).second || use_[c] > 1) return err_general_failure;
      cluster = c;
    }
    return 0;
  }

  uint16_t lookup(const std::vector<std::string>& parts, found& f) {
    if (parts.empty()) return err_file_not_found;
    uint16_t dir;
    if (uint16_t e = resolve_dir({parts.begin(), parts.end() - 1}, dir)) return e;
    uint8_t name[11];
    if (!to_83(parts.back(), name)) return err_file_not_found;
    return find_in(dir, name, f);
  }

  static void fill(const uint8_t* raw, dir_entry& d, bool label) {
    d = dir_entry{};
    std::string n = from_83(raw, label);
    std::snprintf(d.name, sizeof d.name, "%s", n.c_str());
    d.attr = raw[de_attr];
    d.time = ld16(raw + de_time);
    d.date = ld16(raw + de_date);
    d.size = (raw[de_attr] & (attr_directory | attr_volume)) ? 0 : ld32(raw + de_size);
  }

  static void make_entry(uint8_t* raw, const uint8_t* name, uint8_t attr, uint16_t cluster, uint32_t size,
                         uint16_t time, uint16_t date) {
    std::memset(raw, 0, entry_size);
    std::memcpy(raw + de_name, name, 11);
    raw[de_attr] = attr;
    st16(raw + de_time, time);
    st16(raw + de_date, date);
    st16(raw + de_cluster, cluster);
    st32(raw + de_size, size);
  }

  uint16_t put_entry(const location& at, const uint8_t* raw) {
    return dos_buffers::write(drive_, at.sector, dos_buffers::flag_dir, at.offset, raw, entry_size);
  }

  // Marks an entry deleted, with the long-name entries just before it.
  uint16_t delete_entry(const location& at) {
    uint8_t e5 = mark_deleted;
    if (uint16_t e = dos_buffers::write(drive_, at.sector, dos_buffers::flag_dir, at.offset, &e5, 1)) return e;
    location l = at;
    while (l.offset >= entry_size) {
      l.offset = uint16_t(l.offset - entry_size);
      uint8_t raw[entry_size];
      if (uint16_t e = dos_buffers::read(drive_, l.sector, dos_buffers::flag_dir, l.offset, raw, entry_size)) return e;
      if (raw[0] == mark_deleted || !is_long_name(raw)) break;
      if (uint16_t e = dos_buffers::write(drive_, l.sector, dos_buffers::flag_dir, l.offset, &e5, 1)) return e;
    }
    return 0;
  }

  // Puts an entry into the first free slot of a directory, growing a
  // subdirectory by a cleared cluster when it is full (the root cannot grow).
  // `slot`: where find_in saw that slot, so the directory need not be read again.
  uint16_t add_entry(uint16_t dir, const uint8_t* raw, location& at, const location* slot = nullptr) {
    if (slot && slot->sector) {
      at = *slot;
      return put_entry(at, raw);
    }
    // The first deleted slot, else the end mark's slot, else a new cluster.
    scratch room(sectors_);
    std::vector<uint32_t>& sectors = room.v;
    if (uint16_t e = dir_sectors(dir, sectors)) return e;
    bool hit = false;
    uint8_t sec[sector_size];
    for (uint32_t s : sectors) {
      if (uint16_t e = dos_buffers::read(drive_, s, dos_buffers::flag_dir, 0, sec, sector_size)) return e;
      for (uint16_t o = 0; o < sector_size && !hit; o += entry_size) {
        if (sec[o] == mark_deleted || sec[o] == 0) {
          at = {s, o};
          hit = true;
        }
      }
      if (hit) break;
    }
    if (!hit) {
      if (dir == 0) return err_access_denied;
      uint16_t last = dir, n;
      for (uint32_t steps = 0;; ++steps) {
        if (steps > g_.clusters) return err_general_failure;
        if (uint16_t e = next_cluster(last, n)) return e;
        if (!n) break;
        last = n;
      }
      uint16_t c;
      if (uint16_t e = allocate(last, c)) return e == disk_full ? uint16_t(err_access_denied) : e;
      uint8_t zero[sector_size] = {};
      for (uint8_t i = 0; i < g_.sectors_per_cluster; ++i)
        if (uint16_t e = dos_buffers::write(drive_, cluster_sector(c) + i, dos_buffers::flag_dir, 0, zero,
                                            sector_size, true))
          return e;
      at = {cluster_sector(c), 0};
    }
    return put_entry(at, raw);
  }

  // Takes a free cluster, ends a chain with it and links it after `after`
  // (0: a new chain). disk_full when none is free.
  uint16_t allocate(uint16_t after, uint16_t& out) {
    uint16_t c = hint_;
    for (uint32_t k = 0; k < g_.clusters; ++k, c = c == g_.max_cluster ? 2 : uint16_t(c + 1)) {
      if (use_[c] != 0) continue;  // in a chain (or reached by a damaged one): no need to read its entry
      uint16_t v;
      if (uint16_t e = fat_get(c, v)) return e;
      if (v != 0) continue;
      if (after && c == after + 1) {
        if (uint16_t e = fat_set_pair(after, c, fat_eoc)) return e;
      } else {
        if (uint16_t e = fat_set(c, fat_eoc)) return e;
        if (after)
          if (uint16_t e = fat_set(after, c)) return e;
      }
      use_[c] = 1;
      if (free_ != kUnknown && free_ > 0) --free_;
      hint_ = c;
      out = c;
      return 0;
    }
    return disk_full;
  }

  // The clusters of the chain from `first` (0: none), the whole chain checked:
  // error 31 for a loop, a shared cluster or a link that leaves the volume.
  uint16_t chain_of(uint16_t first, std::vector<uint16_t>& out) {
    out.clear();
    for (uint16_t c = first; c;) {
      if (out.size() > g_.clusters) return err_general_failure;
      out.push_back(c);
      if (uint16_t e = next_cluster(c, c)) return e;
    }
    return 0;
  }

  // Frees a chain from `first` (0: nothing). A damaged chain is refused before
  // any entry changes, so the FAT stays as it was found.
  uint16_t free_chain(uint16_t first) {
    std::vector<uint16_t> chain;
    if (uint16_t e = chain_of(first, chain)) return e;
    for (uint16_t c : chain) {
      if (uint16_t e = fat_set(c, 0)) return e;
      use_[c] = 0;
      if (free_ != kUnknown) ++free_;
    }
    return 0;
  }

  // Checks a new entry's path: the parent exists and the name is free.
  uint16_t prepare_new(const std::string& path, uint16_t& parent, uint8_t name[11]) {
    if (uint16_t e = writable()) return e;
    auto parts = split_path(path);
    if (parts.empty()) return err_access_denied;
    if (uint16_t e = resolve_dir({parts.begin(), parts.end() - 1}, parent)) return e;
    if (!to_83(parts.back(), name)) return err_path_not_found;
    found f;
    uint16_t e = find_in(parent, name, f);
    if (e == 0) return err_access_denied;
    return e == err_file_not_found ? 0 : e;
  }

  std::shared_ptr<file_node> node_for(const found& f) {
    auto key = std::make_pair(f.where.sector, f.where.offset);
    if (auto n = nodes_[key].lock()) return n;
    auto n = std::make_shared<file_node>();
    n->where = f.where;
    n->first = ld16(f.raw + de_cluster);
    n->size = ld32(f.raw + de_size);
    n->attr = f.raw[de_attr];
    n->time = ld16(f.raw + de_time);
    n->date = ld16(f.raw + de_date);
    nodes_[key] = n;
    return n;
  }

 public:
  static constexpr uint16_t disk_full = 0xFFFF;  // allocate: no free cluster
};

class fat_file : public pc::open_file {
 public:
  fat_file(fat_volume& v, std::shared_ptr<file_node> n, uint8_t mode)
      : v_(v), n_(std::move(n)), generation_(v.generation_), mode_(mode) {}

  uint16_t read(uint32_t pos, void* buf, uint16_t count, uint16_t& done) override {
    done = 0;
    if (uint16_t e = check()) return e;
    if ((mode_ & 7) == open_write) return err_access_denied;
    if (pos >= n_->size) return 0;
    count = uint16_t(std::min<uint32_t>(count, n_->size - pos));
    auto* p = static_cast<uint8_t*>(buf);
    while (done < count) {
      uint32_t at = pos + done;
      uint16_t c;
      if (uint16_t e = cluster_at(at / v_.cluster_bytes(), false, c)) return e;
      if (!c) return err_general_failure;  // the chain is shorter than the file
      const auto [sector, off, n] = place_of(at, c, count - done);
      if (off == 0 && n == sector_size) {
        uint32_t run = contiguous_sectors(at, sector, (count - done) / sector_size, false);
        if (sector + run > v_.g_.total) return err_general_failure;
        if (uint16_t e = dos_error_of(v_.bios_run(false, sector, run, p + done))) return e;
        dos_buffers::cached(v_.drive_, sector, run, p + done);  // a buffered copy is the newer one
        done = uint16_t(done + run * sector_size);
        continue;
      } else if (uint16_t e = dos_buffers::read(v_.drive_, sector, dos_buffers::flag_data, off, p + done, n)) {
        return e;
      }
      done = uint16_t(done + n);
    }
    return 0;
  }

  // Where byte `at` of the file lies, `c` the cluster that holds it: its
  // sector, the offset in that sector, and how many of the `left` bytes from
  // it go into that sector.
  struct place {
    uint32_t sector;
    uint16_t off;
    uint16_t n;
  };
  place place_of(uint32_t at, uint16_t c, uint32_t left) const {
    uint32_t within = at % v_.cluster_bytes();
    uint16_t off = uint16_t(within % sector_size);
    return {v_.cluster_sector(c) + within / sector_size, off, uint16_t(std::min<uint32_t>(sector_size - off, left))};
  }

  // How many of `whole` sectors from `sector` (the one holding byte `at`) lie
  // one after another on the disk, so they go in one BIOS call (at most 144).
  // `grow` allocates the clusters on the way; a full disk shows on the next round.
  uint32_t contiguous_sectors(uint32_t at, uint32_t sector, uint32_t whole, bool grow) {
    uint32_t within = at % v_.cluster_bytes();
    uint32_t run = std::min<uint32_t>(whole, v_.g_.sectors_per_cluster - within / sector_size);
    for (uint32_t ci = at / v_.cluster_bytes() + 1; run < whole && run < 144; ++ci) {
      uint16_t nc;
      if (cluster_at(ci, grow, nc) || !nc || v_.cluster_sector(nc) != sector + run) break;
      run += std::min<uint32_t>(v_.g_.sectors_per_cluster, whole - run);
    }
    return run;
  }

  uint16_t write(uint32_t pos, const void* buf, uint16_t count, uint16_t& done) override {
    done = 0;
    if (uint16_t e = check()) return e;
    if ((mode_ & 7) == open_read) return err_access_denied;
    if (floppy::write_protected(v_.drive_)) return err_write_protect;
    if (count == 0) return 0;
    auto* p = static_cast<const uint8_t*>(buf);
    uint16_t err = 0;
    while (done < count) {
      uint32_t at = pos + done;
      uint16_t c;
      err = cluster_at(at / v_.cluster_bytes(), true, c);
      if (err == fat_volume::disk_full) {
        err = 0;
        break;
      }
      if (err) break;
      const auto [sector, off, n] = place_of(at, c, count - done);
      if (off == 0 && n == sector_size) {
        // Whole sectors: as many as lie one after another on the disk, in one go.
        uint32_t run = contiguous_sectors(at, sector, (count - done) / sector_size, true);
        if (sector + run > v_.g_.total) {
          err = err_general_failure;
          break;
        }
        uint32_t went = 0;
        err = dos_error_of(v_.bios_run(true, sector, run, const_cast<uint8_t*>(p + done), &went));
        dos_buffers::replace_cached(v_.drive_, sector, went, p + done);
        done = uint16_t(done + went * sector_size);
        if (err) break;
        continue;
      } else {
        err = dos_buffers::write(v_.drive_, sector, dos_buffers::flag_data, off, p + done, n);
      }
      if (err) break;
      done = uint16_t(done + n);
    }
    if (done) {
      n_->size = std::max(n_->size, pos + done);
      n_->modified = true;
    }
    // Clusters taken for data that never reached the disk go back, so that the
    // chain and the size agree.
    if (err) trim_chain();
    return err;
  }

  uint16_t truncate(uint32_t size) override {
    if (uint16_t e = check()) return e;
    if ((mode_ & 7) == open_read) return err_access_denied;
    if (floppy::write_protected(v_.drive_)) return err_write_protect;
    uint32_t cb = v_.cluster_bytes();
    uint32_t keep = (size + cb - 1) / cb;
    if (size > n_->size) {
      uint16_t c;
      uint16_t e = cluster_at(keep - 1, true, c);
      if (e == fat_volume::disk_full) return err_access_denied;
      if (e) return e;
    } else if (keep == 0) {
      if (uint16_t e = v_.free_chain(n_->first)) return e;
      n_->first = 0;
      ++n_->chain_version;
    } else {
      uint16_t last;
      if (uint16_t e = cluster_at(keep - 1, false, last)) return e;
      if (last) {
        uint16_t rest;
        std::vector<uint16_t> tail;
        if (uint16_t e = v_.next_cluster(last, rest)) return e;
        if (uint16_t e = v_.chain_of(rest, tail)) return e;  // nothing changes on a damaged tail
        if (uint16_t e = v_.fat_set(last, fat_eoc)) return e;
        if (uint16_t e = v_.free_chain(rest)) return e;
        ++n_->chain_version;
      }
    }
    n_->size = size;
    n_->modified = true;
    return 0;
  }

  uint32_t size() const override { return n_->size; }

  uint16_t get_time(uint16_t& time, uint16_t& date) override {
    time = n_->time;
    date = n_->date;
    return 0;
  }

  uint16_t set_time(uint16_t time, uint16_t date) override {
    n_->time = time;
    n_->date = date;
    n_->time_set = true;
    n_->modified = true;
    return 0;
  }

  uint16_t close() override {
    if (closed_) return 0;
    closed_ = true;
    if (generation_ != v_.generation_) return 0;  // the disk left: nothing of it is written to another
    if (!n_->modified) return 0;
    uint8_t raw[entry_size];
    if (uint16_t e = dos_buffers::read(v_.drive_, n_->where.sector, dos_buffers::flag_dir, n_->where.offset, raw,
                                       entry_size))
      return e;
    if (!n_->time_set) now_stamp(n_->time, n_->date);
    n_->attr |= attr_archive;
    raw[de_attr] = n_->attr;
    st16(raw + de_time, n_->time);
    st16(raw + de_date, n_->date);
    st16(raw + de_cluster, n_->first);
    st32(raw + de_size, n_->size);
    n_->modified = false;
    n_->time_set = false;
    if (uint16_t e = v_.put_entry(n_->where, raw)) return e;
    return dos_buffers::flush(v_.drive_);
  }

  ~fat_file() override { close(); }

 private:
  fat_volume& v_;
  std::shared_ptr<file_node> n_;
  uint32_t generation_;
  uint8_t mode_;
  bool closed_ = false;
  // The last cluster reached, so that sequential access does not walk the chain again.
  uint32_t cached_index_ = 0;
  uint16_t cached_cluster_ = 0;
  uint32_t cached_version_ = 0xFFFFFFFF;

  // Frees the clusters of the chain beyond the file's size.
  void trim_chain() {
    uint32_t cb = v_.cluster_bytes();
    uint32_t keep = (n_->size + cb - 1) / cb;
    std::vector<uint16_t> chain;
    if (v_.chain_of(n_->first, chain) || chain.size() <= keep) return;
    if (keep == 0) {
      if (v_.free_chain(n_->first)) return;
      n_->first = 0;
      n_->modified = true;
    } else {
      if (v_.fat_set(chain[keep - 1], fat_eoc)) return;
      v_.free_chain(chain[keep]);
    }
    ++n_->chain_version;
  }

  uint16_t check() {
    if (generation_ != v_.generation_) return err_invalid_disk_change;
    if (uint16_t e = v_.media_check()) return e;
    if (generation_ != v_.generation_) return err_invalid_disk_change;
    return 0;
  }

  // The cluster holding cluster number `index` of the file, 0 past the end
  // (or, with `extend`, newly linked on). disk_full when no cluster is left.
  uint16_t cluster_at(uint32_t index, bool extend, uint16_t& out) {
    out = 0;
    if (n_->first == 0) {
      if (!extend) return 0;
      uint16_t c;
      if (uint16_t e = v_.allocate(0, c)) return e;
      n_->first = c;
      ++n_->chain_version;
    }
    uint32_t i = 0;
    uint16_t c = n_->first;
    if (cached_version_ == n_->chain_version && cached_index_ <= index && cached_cluster_) {
      i = cached_index_;
      c = cached_cluster_;
    }
    while (i < index) {
      if (i > v_.g_.clusters) return err_general_failure;
      uint16_t next;
      if (uint16_t e = v_.next_cluster(c, next)) return e;
      if (!next) {
        if (!extend) return 0;
        if (uint16_t e = v_.allocate(c, next)) return e;
      }
      c = next;
      ++i;
    }
    if (!v_.in_volume(c) || v_.use_[c] > 1) return err_general_failure;
    cached_index_ = i;
    cached_cluster_ = c;
    cached_version_ = n_->chain_version;
    out = c;
    return 0;
  }
};

uint16_t fat_volume::open(const std::string& path, uint8_t mode, std::unique_ptr<pc::open_file>& out) {
  if (uint16_t e = media_check()) return e;
  found f;
  if (uint16_t e = lookup(split_path(path), f)) return e;
  if (f.raw[de_attr] & (attr_directory | attr_volume)) return err_access_denied;
  if ((mode & 7) != open_read && (f.raw[de_attr] & attr_readonly)) return err_access_denied;
  if ((mode & 7) > open_read_write) return err_invalid_access;
  auto n = node_for(f);
  // A chain that is damaged is refused here rather than half read.
  uint16_t c = n->first;
  for (uint32_t steps = 0; c; ++steps) {
    if (steps > g_.clusters) return err_general_failure;
    if (uint16_t e = next_cluster(c, c)) return e;
  }
  out = std::make_unique<fat_file>(*this, n, mode);
  return 0;
}

uint16_t fat_volume::create(const std::string& path, uint8_t attr, std::unique_ptr<pc::open_file>& out) {
  if (uint16_t e = writable()) return e;
  auto parts = split_path(path);
  if (parts.empty()) return err_access_denied;
  uint16_t parent;
  if (uint16_t e = resolve_dir({parts.begin(), parts.end() - 1}, parent)) return e;
  uint8_t name[11];
  if (!to_83(parts.back(), name)) return err_path_not_found;
  found f;
  location slot;
  uint16_t e = find_in(parent, name, f, &slot);
  if (e && e != err_file_not_found) return e;
  uint16_t time, date;
  now_stamp(time, date);
  attr = uint8_t((attr & (attr_readonly | attr_hidden | attr_system | attr_archive)) | attr_archive);
  if (e == 0) {
    if (f.raw[de_attr] & (attr_directory | attr_volume | attr_readonly)) return err_access_denied;
    auto n = node_for(f);
    if (uint16_t w = free_chain(n->first)) return w;
    n->first = 0;
    n->size = 0;
    n->attr = attr;
    n->time = time;
    n->date = date;
    ++n->chain_version;
    make_entry(f.raw, name, attr, 0, 0, time, date);
    if (uint16_t w = put_entry(f.where, f.raw)) return w;
    if (uint16_t w = dos_buffers::flush(drive_)) return w;
    out = std::make_unique<fat_file>(*this, n, open_read_write);
    return 0;
  }
  found nf;
  make_entry(nf.raw, name, attr, 0, 0, time, date);
  if (uint16_t w = add_entry(parent, nf.raw, nf.where, &slot)) return w;
  auto n = node_for(nf);
  n->modified = true;  // the new entry is written at close, with the file
  out = std::make_unique<fat_file>(*this, n, open_read_write);
  return 0;
}

uint16_t buffer_read(uint8_t drive, uint32_t sector, uint8_t* buf) {
  if (drive >= max_units || !volumes[drive]) return err_unknown_unit;
  return volumes[drive]->sector_read(sector, buf);
}
uint16_t buffer_write(uint8_t drive, uint32_t sector, const uint8_t* buf) {
  if (drive >= max_units || !volumes[drive]) return err_unknown_unit;
  return volumes[drive]->sector_write(sector, buf);
}


}  // namespace

std::unique_ptr<drive_backend> make_floppy_drive(uint8_t drive) {
  dos_buffers::set_io(buffer_read, buffer_write);
  if (drive >= max_units) return nullptr;
  return std::make_unique<fat_volume>(drive);
}

std::vector<uint8_t> empty_volume(int format_index, uint32_t serial, const std::string& label) {
  if (format_index < 0 || format_index >= floppy::format_count) return {};
  const auto& f = floppy::standard_formats[format_index];
  const auto& b = f;
  uint32_t root_sectors = uint32_t(b.root_entries) * entry_size / sector_size;
  std::vector<uint8_t> v((1 + 2 * size_t(b.sectors_per_fat) + root_sectors) * sector_size, 0);
  uint8_t* bs = v.data();
  const uint8_t jump[3] = {0xEB, 0x3C, 0x90};  // jump over the BPB to the code at 3Eh
  std::memcpy(bs + bs_jump, jump, 3);
  std::memcpy(bs + bs_oem, "QXPC1.0 ", 8);
  st16(bs + bpb_bytes_per_sector, sector_size);
  bs[bpb_sectors_per_cluster] = b.sectors_per_cluster;
  st16(bs + bpb_reserved, 1);
  bs[bpb_fats] = 2;
  st16(bs + bpb_root_entries, b.root_entries);
  st16(bs + bpb_total16, uint16_t(f.cylinders * 2 * f.sectors));
  bs[bpb_media] = b.media;
  st16(bs + bpb_fat_sectors, b.sectors_per_fat);
  st16(bs + bpb_sectors_per_track, f.sectors);
  st16(bs + bpb_heads, 2);
  bs[bs_drive_number] = 0x00;
  bs[bs_signature] = 0x29;
  st32(bs + bs_serial, serial);
  uint8_t name[11];
  std::memset(name, ' ', 11);
  if (label.empty()) std::memcpy(name, "NO NAME    ", 11);
  for (size_t i = 0; i < label.size() && i < 11; ++i) name[i] = uint8_t(label[i]);
  std::memcpy(bs + bs_label, name, 11);
  std::memcpy(bs + bs_type, "FAT12   ", 8);
  // Not a system disk: the code waits for a key and asks the BIOS to boot again.
  const uint8_t code[] = {0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19};  // xor ax,ax; int 16h; int 19h
  std::memcpy(bs + bs_code, code, sizeof code);
  bs[bs_magic] = 0x55;
  bs[bs_magic + 1] = 0xAA;
  for (int k = 0; k < 2; ++k) {
    uint8_t* fat = bs + sector_size * (1 + size_t(k) * b.sectors_per_fat);
    fat[0] = b.media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
  }
  if (!label.empty()) {
    uint8_t* root = bs + sector_size * (1 + 2 * size_t(b.sectors_per_fat));
    std::memcpy(root, name, 11);
    root[de_attr] = attr_volume;
  }
  return v;
}

}  // namespace pc::fat12

namespace pc {

// The floppy layer's part of the machine's start (drive.h).
void boot_floppy_drives(const machine_config& cfg) {
  floppy::boot(cfg);
  ems::boot(cfg);
  dos_buffers::boot(cfg, dos::list_of_lists());
  for (const auto& d : cfg.drives)
    if (is_floppy_kind(d.kind))
      register_drive(uint8_t(d.letter - 'A'), fat12::make_floppy_drive(uint8_t(d.letter - 'A')));
}

}  // namespace pc

namespace pc::floppy {

std::vector<uint8_t> empty_volume(int format_index, uint32_t serial, const std::string& label) {
  return fat12::empty_volume(format_index, serial, label);
}

}  // namespace pc::floppy
