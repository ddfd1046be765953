// Disk images, floppy drives and magazines. A disk is kept as its track table
// (what is formatted, at which density, how many sectors) over a raw image file
// whose sectors lie in logical order for the layout (cylinders x 2 heads x
// sectors per track); writes go straight through to the file.
#include "pc/bios.h"
#include "pc/disks/archived_image.h"
#include "pc/disks/block_device.h"
#include "pc/disks/floppy_drive.h"
#include "pc/le.h"
#include "pc/printable.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include <toml++/toml.h>

namespace pc::floppy {
namespace {

using namespace pc::bios;  // status codes

namespace fs = std::filesystem;

constexpr int max_units = 4;
constexpr int max_cylinders = 84;
constexpr uint16_t sector_size = 512;


struct track_info {
  uint8_t sectors = 0;      // 0: unformatted
  bool high = false;        // formatted at high density
  bool unreadable = false;  // formatted at a density (or with IDs) the media cannot hold
};

bool is_high(media m) { return m == media::d525_hd || m == media::d35_hd; }
bool is_35(media m) { return m == media::d35_dd || m == media::d35_hd; }

// Most sectors a track of the media holds at a density.
uint8_t track_capacity(media m, bool high) {
  if (!high) return 10;
  return is_35(m) ? 21 : 15;
}

// A disk in a drive, its raw file in the layout lay_cyl x 2 x lay_spt. The
// file is mapped shared: reads and small writes are copies to and from the
// host's page cache of the file, no system call per sector, and a write is in
// the file (as a pwrite would put it there) the moment it is made; long runs
// go by pwrite (write_at). Its blocks are
// allocated when it is inserted, so that a full host disk cannot fault a write
// into a hole (where that fails, writes go by pwrite, which the mapping sees).
// Bytes beyond the end of a short file are written with pwrite, and the file
// mapped again. A format sizes, allocates and maps the file once for every
// cylinder of the format it lays down (`reserve`), and the file is cut back to
// the tracks really formatted when the format's sidecar is written (`settle`).
// A disk without a file (fd -1, path "") lives in memory only (`raw`).
// A mapped file that another program cuts short faults (SIGBUS) where the
// mapping outlasts the file. Copies to and from the mappings go through
// mapped_copy, which takes such a fault as an answer: false, and the caller
// finds out what is left of the file.
sigjmp_buf* copy_guard = nullptr;
struct sigaction earlier_bus {};
bool bus_caught = false;

void on_bus_fault(int, siginfo_t*, void*) {
  if (copy_guard) siglongjmp(*copy_guard, 1);
  // A fault outside a copy is none of ours: the handler before ours takes
  // it when the instruction faults again.
  sigaction(SIGBUS, &earlier_bus, nullptr);
}

void catch_cut_mappings() {
  if (bus_caught) return;
  bus_caught = true;
  struct sigaction sa {};
  sa.sa_sigaction = on_bus_fault;
  // Not blocked while the handler runs, so that the jump out of it needs no
  // saved signal mask (sigsetjmp without one costs no system call a copy).
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &earlier_bus);
}

// Copies `n` bytes (or sets them to `value` when `from` is null) where one
// side is a mapping; false when the file under the mapping no longer holds them.
bool mapped_copy(uint8_t* to, const uint8_t* from, size_t n, uint8_t value = 0) {
  sigjmp_buf here;
  if (sigsetjmp(here, 0)) {
    copy_guard = nullptr;
    return false;
  }
  copy_guard = &here;
  if (from) std::memcpy(to, from, n);
  else std::memset(to, value, n);
  copy_guard = nullptr;
  return true;
}

// Whether `path` names the file open as `fd` (the same inode).
bool same_file(int fd, const std::string& path) {
  struct stat a {}, b {};
  return fd >= 0 && ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

struct disk;
bool save_sidecar(const disk& d, std::string& error);
bool save_stale_sidecar(disk& d);
void settle(disk& d);
void note_once(disk& d, const std::string& text);

struct disk {
  std::string path;
  media kind = media::d35_hd;
  bool protect = false;
  bool host_readonly = false;
  int fd = -1;
  std::vector<uint8_t> raw;  // a disk without a file: its bytes
  uint8_t* map = nullptr;    // the file, mapped shared
  size_t map_len = 0;
  bool pwrite_only = false;  // its blocks could not be allocated: writes by pwrite
  uint8_t lay_cyl = 0;  // layout of the raw file
  uint8_t lay_spt = 0;
  std::array<track_info, max_cylinders * 2> tracks{};
  std::set<uint32_t> bad;  // (cyl * 2 + head) * 256 + sector
  // Sectors beyond the end of a short image: unreadable (CRC) until written.
  std::set<uint32_t> missing;
  // An archived image read whole (pc/disks/archived_image.h), write-protected
  // and never written, and the BIOS status of each sector it records as damaged.
  bool archived = false;
  std::map<uint32_t, uint8_t> faults;
  // A real drive (pc/disks/block_device.h): every sector access goes to it.
  std::unique_ptr<block_device> device;
  // Tracks formatted since the sidecar was last written. A format writes the
  // sidecar once, before the disk is next read or written, taken out of the
  // drive or the machine ends, not once for every track.
  bool sidecar_stale = false;
  // A format grew the file ahead of its tracks; `kept_len` is what the file
  // held before, which settling never cuts.
  bool reserved = false;
  size_t kept_len = 0;
  bool laid = false;  // a format wrote the file whole (`reserve`) since it was last mapped
  std::set<std::string> told;  // notes already given on stderr (note_once)
  // Another program cut the file short while it was in the drive: the
  // sectors from `cut_at` on are gone (sector not found), even where the
  // file grows again.
  bool cut = false;
  size_t cut_at = 0;
  // The file was found to hold the whole mapping since DOS last began an
  // operation on the drive (take_dos_change) or the file was last mapped:
  // until then a copy into the mapping needs no look at the file's size.
  bool size_checked = false;

  ~disk() {
    settle(*this);
    if (sidecar_stale && still_there()) {  // never a sidecar beside another program's file
      std::string error;
      if (!save_sidecar(*this, error)) note_once(*this, error);
    }
    unmap();
    if (fd >= 0) ::close(fd);
  }
  void unmap() {
    if (map) ::munmap(map, map_len);
    map = nullptr;
    map_len = 0;
  }
  // Maps the file as it stands now (after it grew or shrank).
  void remap() {
    catch_cut_mappings();
    unmap();
    laid = false;
    size_checked = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return;
    int prot = host_readonly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* m = ::mmap(nullptr, size_t(st.st_size), prot, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return;
    map = static_cast<uint8_t*>(m);
    map_len = size_t(st.st_size);
  }
  // Whether the path still names the file this disk holds open: false when
  // another program deleted it or put another file in its place (what was
  // written on the disk is then in no file anyone can open).
  bool still_there() const { return fd < 0 || same_file(fd, path); }
  bool lost_told = false;  // found gone and counted (take_lost_disks)
  // Written or formatted while in the drive: only then can its file's loss
  // lose anything (a disk only read that is deleted is no loss of ours).
  bool changed = false;
  bool allocated = false;  // its file's blocks allocated (first_change)
  const uint8_t* bytes() const { return fd >= 0 ? map : raw.data(); }
  size_t length() const { return fd >= 0 ? map_len : raw.size(); }
  size_t layout_bytes() const { return size_t(lay_cyl) * 2 * lay_spt * sector_size; }
  static uint32_t key(uint8_t cyl, uint8_t head, uint8_t sector) { return (uint32_t(cyl) * 2 + head) * 256 + sector; }
  off_t offset(uint8_t cyl, uint8_t head, uint8_t sector) const {
    return (off_t(cyl * 2 + head) * lay_spt + (sector - 1)) * sector_size;
  }
};

struct unit {
  bool exists = false;
  drive_kind kind = drive_kind::floppy_1440;
  std::string folder;        // magazine, "" for a single image
  std::string single_image;  // the drive's one image when it has no folder
  std::unique_ptr<disk> d;
  bool change = false;       // the BIOS change line
  bool dos_change = true;    // DOS has not seen the disk yet
  bool lazy = false;         // the magazine and its first blank disk are made on first use
};

unit units[max_units];

// Drives whose disk was found gone (deleted, replaced or cut) since take_lost_disks last ran.
std::vector<uint8_t> lost;

// Notes a disk written in the drive whose file is no longer at its path, or is
// shorter than the drive had it (cut short), once.
void check_gone(disk& d, uint8_t drive) {
  if (d.lost_told || d.fd < 0 || !d.changed) return;
  struct stat st {};
  bool there = d.still_there();
  bool cut = d.cut || (there && ::fstat(d.fd, &st) == 0 && size_t(st.st_size) < d.map_len);
  if (there && !cut) return;
  d.lost_told = true;
  lost.push_back(drive);
  std::fprintf(stderr, "note: %s was %s by another program while in drive %c:; what was written on that disk "
               "is lost\n", printable(d.path).c_str(), there ? "cut short" : "deleted or replaced", char('A' + drive));
}

// Takes the disk out of unit `drive`, checking that its file is still there.
void let_go(uint8_t drive) {
  unit& u = units[drive];
  if (u.d) check_gone(*u.d, drive);
  u.d.reset();
}

const format_geometry& format_of_kind(drive_kind k) { return standard_formats[native_format(k)]; }
bool drive_reads_high(drive_kind k) { return k == drive_kind::floppy_1200 || k == drive_kind::floppy_1440; }
bool drive_is_35(drive_kind k) { return k == drive_kind::floppy_720 || k == drive_kind::floppy_1440; }

unit* get(uint8_t drive) {
  if (drive >= max_units || !units[drive].exists) return nullptr;
  return &units[drive];
}

std::string letter_name(uint8_t drive) { return std::string(1, char('A' + drive)) + ":"; }

// The drive as its disk is used: an empty magazine gets its folder and first
// blank disk now, as if it had been there since the boot.
unit* loaded(uint8_t drive) {
  unit* u = get(drive);
  if (!u || !u->lazy) return u;
  u->lazy = false;
  std::error_code ec;
  fs::create_directories(u->folder, ec);
  std::string error;
  if (!insert_next(drive, error)) {
    std::fprintf(stderr, "note: drive %s has no disk: %s\n", letter_name(drive).c_str(), error.c_str());
    return u;
  }
  u->change = false;
  u->dos_change = true;
  return u;
}

// A note on stderr about a disk, once for each disk and text.
void note_once(disk& d, const std::string& text) {
  if (d.told.insert(text).second) std::fprintf(stderr, "note: %s\n", printable(text).c_str());
}
// A host call on the disk's file failed: the note names the image and the
// host's reason. The BIOS call fails with status 20h (DOS: write fault), not
// as a fault of the disk.
void host_failed(disk& d, const std::string& what, int err) {
  note_once(d, d.path + ": " + what + ": " + std::strerror(err));
}

// The file was found cut short by another program: what it holds now is
// mapped, and the sectors beyond it are gone for the rest of the disk's stay.
void mark_cut(disk& d) {
  struct stat st {};
  size_t now = ::fstat(d.fd, &st) == 0 ? size_t(st.st_size) : 0;
  now -= now % sector_size;
  d.cut_at = d.cut ? std::min(d.cut_at, now) : now;
  d.cut = true;
  d.remap();
  note_once(d, d.path + ": the image was cut short by another program; its sectors from " +
                   std::to_string(d.cut_at / sector_size) + " on are gone");
}
// Whether any of `n` bytes at `off` lies in the part of a cut file that is gone.
bool gone(const disk& d, off_t off, size_t n) { return d.cut && size_t(off) + n > d.cut_at; }

// Reads `n` bytes at `off` of a disk; bytes beyond the end of the file read as
// zero. False when the file was found cut short under them (mark_cut).
bool read_at(disk& d, off_t off, uint8_t* buf, size_t n) {
  size_t len = d.length(), have = size_t(off) < len ? std::min(n, len - size_t(off)) : 0;
  if (have && d.fd >= 0 && !mapped_copy(buf, d.bytes() + off, have)) {
    mark_cut(d);
    return false;
  }
  if (have && d.fd < 0) std::memcpy(buf, d.bytes() + off, have);
  if (have < n) std::memset(buf + have, 0, n - have);
  return true;
}
// A copy into the mapping, when the file still holds the bytes (a copy past
// the file's end within its last page would be lost without a fault). The
// file's size is looked at once for each DOS operation on the drive, and for
// the BIOS calls a program makes between two of them (a format's tracks);
// a file cut meanwhile faults a copy past the page of its new end, and is
// found at the next look or when the disk leaves the drive (check_gone).
bool copy_in(disk& d, off_t off, const uint8_t* buf, size_t n, uint8_t value = 0) {
  if (!d.size_checked) {
    struct stat st {};
    if (::fstat(d.fd, &st) == 0) {
      if (size_t(st.st_size) < size_t(off) + n) {
        mark_cut(d);
        return false;
      }
      d.size_checked = size_t(st.st_size) >= d.map_len;
    }
  }
  if (!mapped_copy(d.map + off, buf, n, value)) {
    mark_cut(d);
    return false;
  }
  return true;
}
// Before the first write or format of a disk in the drive: its file's blocks
// are allocated now, so that a full host disk cannot fault a copy into the
// mapping (when they cannot be, every write goes by pwrite, whose failure is
// reported). Not at insertion: a disk only read keeps its file as it was,
// its modification time and its holes too.
void first_change(disk& d) {
  d.changed = true;
  if (d.allocated || d.fd < 0 || d.host_readonly) return;
  d.allocated = true;
  struct stat st {};
  if (::fstat(d.fd, &st) == 0 && st.st_size > 0 && ::posix_fallocate(d.fd, 0, st.st_size) != 0) d.pwrite_only = true;
}

// Writes a disk: its file and mapping (see disk), or its bytes in memory.
bool write_at(disk& d, off_t off, const uint8_t* buf, size_t n) {
  first_change(d);
  if (d.fd < 0) {
    if (d.raw.size() < size_t(off) + n) d.raw.resize(size_t(off) + n, 0);
    std::memcpy(d.raw.data() + off, buf, n);
    return true;
  }
  // A sector or two (the FAT, a directory) is a copy into the mapping; a run
  // of a page or more goes by pwrite, which replaces whole pages without first
  // faulting them in and reading them (the holes of a sparse image among them).
  // On a disk formatted in this run the format's fill has already brought
  // every page into the mapping: there a copy is cheaper than a system call.
  constexpr size_t page_run = 4096;
  if (size_t(off) + n <= d.map_len && !d.pwrite_only && (n < page_run || d.laid)) return copy_in(d, off, buf, n);
  // A file shorter than its mapping was cut by another program: a write past
  // the cut would grow it again with holes where its sectors were.
  struct stat st {};
  if (::fstat(d.fd, &st) == 0 && size_t(st.st_size) < d.map_len) mark_cut(d);
  if (gone(d, off, n)) return false;
  for (size_t put = 0; put < n;) {
    ssize_t r = ::pwrite(d.fd, buf + put, n - put, off + off_t(put));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      host_failed(d, "cannot write the image", r < 0 ? errno : ENOSPC);
      return false;
    }
    put += size_t(r);
  }
  if (size_t(off) + n > d.map_len) d.remap();  // the file grew
  return true;
}

// Writes `n` bytes of `value` at `off`: in place where the mapping holds them.
bool fill_at(disk& d, off_t off, uint8_t value, size_t n) {
  first_change(d);
  if (d.fd >= 0 && size_t(off) + n <= d.map_len && !d.pwrite_only) return copy_in(d, off, nullptr, n, value);
  std::vector<uint8_t> bytes(n, value);
  return write_at(d, off, bytes.data(), n);
}

std::string sidecar_path(const std::string& image) { return image + ".meta"; }

int standard_index_for_size(uint64_t bytes) {
  for (int i = 0; i < 4; ++i) {
    const auto& f = standard_formats[i];
    if (bytes == uint64_t(f.cylinders) * 2 * f.sectors * sector_size) return i;
  }
  return -1;
}

// True when the track table is one uniform layout that a reader of raw images
// sees as it is: every track of lay_cyl cylinders with lay_spt readable sectors.
bool uniform(const disk& d) {
  for (int t = 0; t < max_cylinders * 2; ++t) {
    const track_info& ti = d.tracks[t];
    if (t < d.lay_cyl * 2) {
      if (ti.sectors != d.lay_spt || ti.unreadable || ti.high != (d.lay_spt > 10)) return false;
    } else if (ti.sectors != 0) {
      return false;
    }
  }
  return true;
}

// Writes `size` bytes as the whole of the file `tmp` (made or emptied), every
// byte checked, then fsync: on the host's disk when it returns 0. Otherwise
// the host's errno, and a file it made is removed again.
int write_synced(const std::string& tmp, const void* data, size_t size) {
  int err = 0;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const char* bytes = static_cast<const char*>(data);
  for (size_t put = 0; !err && put < size;) {
    ssize_t r = ::write(fd, bytes + put, size - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) err = r < 0 ? errno : ENOSPC;
    else put += size_t(r);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) ::unlink(tmp.c_str());
  return err;
}

// Puts `text` in place of the file `path` so that a reader finds the old file
// or the new one, whole: written to PATH.tmp (write_synced), renamed over
// PATH only when that succeeded. On a failure (a full host disk) the old file
// stays as it was, the temporary file is removed, and `error` names the
// host's reason.
bool replace_file(const std::string& path, const std::string& text, std::string& error) {
  std::string tmp = path + ".tmp";
  int err = write_synced(tmp, text.data(), text.size());
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
  }
  if (err) {
    error = "cannot write " + path + ": " + std::strerror(err) + " (the old one is kept)";
    return false;
  }
  return true;
}

bool save_sidecar(const disk& d, std::string& error) {
  if (d.path.empty() || d.archived || d.device) return true;  // no file of ours behind it
  std::string side = sidecar_path(d.path);
  bool exists = fs::exists(side);
  int std_index = standard_index_for_size(uint64_t(d.lay_cyl) * 2 * d.lay_spt * sector_size);
  bool plain = uniform(d) && d.bad.empty() && !d.protect && d.lay_cyl > 0 && std_index >= 0 &&
               media_for_format(std_index) == d.kind;
  if (plain && !exists) return true;
  std::ostringstream out;
  out << "# Disk image sidecar (docs/floppy.md)\n";
  out << "media = \"" << media_name(d.kind) << "\"\n";
  out << "write_protected = " << (d.protect ? "true" : "false") << "\n";
  out << "cylinders = " << int(d.lay_cyl) << "\n";
  out << "sectors = " << int(d.lay_spt) << "\n";
  if (!uniform(d)) {
    int last = 0;
    for (int t = 0; t < max_cylinders * 2; ++t)
      if (d.tracks[t].sectors) last = t + 1;
    out << "tracks = [";
    for (int t = 0; t < last; ++t) out << (t ? ", " : "") << int(d.tracks[t].sectors);
    out << "]\n";
    out << "high_density = [";
    bool first = true;
    for (int t = 0; t < last; ++t)
      if (d.tracks[t].sectors && d.tracks[t].high) {
        out << (first ? "" : ", ") << t;
        first = false;
      }
    out << "]\n";
    out << "unreadable = [";
    first = true;
    for (int t = 0; t < last; ++t)
      if (d.tracks[t].unreadable) {
        out << (first ? "" : ", ") << t;
        first = false;
      }
    out << "]\n";
  }
  if (!d.bad.empty()) {
    out << "bad = [";
    bool first = true;
    for (uint32_t k : d.bad) {
      out << (first ? "" : ", ") << "[" << (k / 256) / 2 << ", " << (k / 256) % 2 << ", " << k % 256 << "]";
      first = false;
    }
    out << "]\n";
  }
  return replace_file(side, out.str(), error);
}

bool load_sidecar(disk& d, uint64_t file_size, std::string& error) {
  std::string side = sidecar_path(d.path);
  toml::table t;
  try {
    t = toml::parse_file(side);
  } catch (const toml::parse_error& e) {
    std::ostringstream m;
    m << side << ":" << e.source().begin.line << ": " << e.description();
    error = m.str();
    return false;
  }
  auto fail = [&](const std::string& what) {
    error = side + ": " + what;
    return false;
  };
  auto m = t["media"].value<std::string>();
  if (!m || !parse_media(*m, d.kind)) return fail("media must be 5.25DD, 5.25HD, 3.5DD or 3.5HD");
  d.protect = t["write_protected"].value_or(false);
  int std_index = standard_index_for_size(file_size);
  int64_t cyl = t["cylinders"].value_or<int64_t>(std_index >= 0 ? standard_formats[std_index].cylinders : 0);
  int64_t spt = t["sectors"].value_or<int64_t>(std_index >= 0 ? standard_formats[std_index].sectors : 0);
  if (cyl < 0 || cyl > max_cylinders || spt < 0 || spt > 36 || (cyl > 0 && spt == 0))
    return fail("cylinders or sectors out of range");
  d.lay_cyl = uint8_t(cyl);
  d.lay_spt = uint8_t(spt);
  if (auto* tr = t["tracks"].as_array()) {
    if (tr->size() > size_t(max_cylinders * 2)) return fail("too many tracks");
    for (size_t i = 0; i < tr->size(); ++i) {
      auto n = (*tr)[i].value<int64_t>();
      if (!n || *n < 0 || *n > d.lay_spt) return fail("tracks: sector counts from 0 to sectors");
      d.tracks[i].sectors = uint8_t(*n);
    }
    if (auto* hd = t["high_density"].as_array())
      for (auto& v : *hd) {
        auto i = v.value<int64_t>();
        if (!i || *i < 0 || *i >= max_cylinders * 2) return fail("high_density: track numbers");
        d.tracks[*i].high = true;
      }
  } else {
    for (int i = 0; i < d.lay_cyl * 2; ++i) d.tracks[i] = {d.lay_spt, d.lay_spt > 10, false};
  }
  if (auto* ur = t["unreadable"].as_array())
    for (auto& v : *ur) {
      auto i = v.value<int64_t>();
      if (!i || *i < 0 || *i >= max_cylinders * 2) return fail("unreadable: track numbers");
      d.tracks[*i].unreadable = true;
    }
  for (auto& ti : d.tracks)
    if (ti.sectors && ti.high && !is_high(d.kind)) ti.unreadable = true;
  if (auto* bad = t["bad"].as_array())
    for (auto& v : *bad) {
      auto* a = v.as_array();
      if (!a || a->size() != 3) return fail("bad: entries are [cylinder, head, sector]");
      auto c = (*a)[0].value<int64_t>(), h = (*a)[1].value<int64_t>(), s = (*a)[2].value<int64_t>();
      if (!c || !h || !s || *c < 0 || *c >= max_cylinders || *h < 0 || *h > 1 || *s < 1 || *s > 255)
        return fail("bad: entries are [cylinder, head, sector]");
      d.bad.insert(disk::key(uint8_t(*c), uint8_t(*h), uint8_t(*s)));
    }
  return true;
}

// The standard format a boot sector's BPB describes (512-byte sectors, two
// heads, the format's sectors per track and total), or -1.
int format_of_boot_sector(disk& d) {
  uint8_t b[sector_size];
  if (d.length() < sector_size || !read_at(d, 0, b, sector_size)) return -1;
  if (le::ld16(b + 0x0B) != sector_size || le::ld16(b + 0x1A) != 2) return -1;
  for (int k = 0; k < format_count; ++k)
    if (le::ld16(b + 0x18) == standard_formats[k].sectors && le::ld16(b + 0x13) == standard_formats[k].total_sectors())
      return k;
  return -1;
}

// The layout of an image without a sidecar, from its size (and, for one cut
// short, its boot sector).
void plain_layout(disk& d, uint64_t size, const std::string& name) {
  // A truncated or odd-sized image is the standard size its boot sector
  // names when that holds it (so a 1.44M disk cut below 1.2M keeps its 18
  // sectors a track and its drive), else the smallest standard size that
  // holds it (the largest for one longer than all): what it has reads as it
  // is, the sectors it lacks read with a CRC error until they are written.
  int i = standard_index_for_size(size);
  bool odd = i < 0;
  if (odd) {
    i = format_count - 1;
    for (int k = format_count - 1; k >= 0; --k)
      if (size <= uint64_t(standard_formats[k].kilobytes) * 1024) i = k;
    int named = format_of_boot_sector(d);
    if (named >= 0 && size <= uint64_t(standard_formats[named].kilobytes) * 1024) i = named;
  }
  const auto& f = standard_formats[i];
  d.kind = media_for_format(i);
  d.lay_cyl = f.cylinders;
  d.lay_spt = f.sectors;
  for (int t = 0; t < f.cylinders * 2; ++t) d.tracks[t] = {f.sectors, f.high_density, false};
  if (odd) {
    for (int t = 0; t < f.cylinders * 2; ++t)
      for (uint8_t sec = 1; sec <= f.sectors; ++sec) {
        auto cyl = uint8_t(t / 2), head = uint8_t(t % 2);
        if (uint64_t(d.offset(cyl, head, sec)) + sector_size > size) d.missing.insert(disk::key(cyl, head, sec));
      }
    std::fprintf(stderr, "note: %s: %llu bytes is not a standard disk size; used as a %uK disk, %zu sectors "
                 "at its end unreadable\n", name.c_str(), static_cast<unsigned long long>(size),
                 unsigned(f.kilobytes), d.missing.size());
  }
}

std::string in_use_text(const std::string& path) {
  return path + " is in use by another program; one program at a time on a disk";
}

// An archived image, laid out in memory as its tracks were found.
std::unique_ptr<disk> open_archived(const std::string& path, std::string& error) {
  archived_image img;
  if (!read_archived(path, img, error)) return nullptr;
  auto d = std::make_unique<disk>();
  d->path = path;
  d->archived = true;
  d->protect = d->host_readonly = true;
  d->kind = img.kind;
  d->lay_cyl = img.cylinders;
  d->lay_spt = img.sectors;
  for (int t = 0; t < img.cylinders * 2; ++t)
    d->tracks[t] = {img.track_sectors[t], img.track_sectors[t] > 10, bool(img.track_unreadable[t])};
  for (auto& ti : d->tracks)
    if (ti.sectors && ti.high && !is_high(d->kind)) ti.unreadable = true;
  for (const archived_fault& f : img.faults) d->faults[disk::key(f.cyl, f.head, f.sector)] = f.status;
  d->raw = std::move(img.bytes);
  return d;
}

// A real drive, laid out as the disk in it.
std::unique_ptr<disk> open_device(const std::string& path, std::string& error) {
  auto dev = block_device::open(path, error);
  if (!dev) return nullptr;
  auto d = std::make_unique<disk>();
  d->path = path;
  d->kind = dev->kind;
  d->protect = d->host_readonly = dev->read_only;
  d->lay_cyl = dev->cylinders;
  d->lay_spt = dev->sectors;
  for (int t = 0; t < d->lay_cyl * 2; ++t) d->tracks[t] = {d->lay_spt, d->lay_spt > 10, false};
  d->device = std::move(dev);
  return d;
}

// Opens a disk image and takes its lock (exclusive; shared for an image the
// host lets us only read) before anything is written to it. `in_use`: the
// lock is held by another program.
std::unique_ptr<disk> open_disk(const std::string& path, std::string& error, bool& in_use) {
  in_use = false;
  if (archived_driver(path)) return open_archived(path, error);
  struct stat bst {};
  if (::stat(path.c_str(), &bst) == 0 && S_ISBLK(bst.st_mode)) return open_device(path, error);
  auto d = std::make_unique<disk>();
  d->path = path;
  d->fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (d->fd < 0) {
    d->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    d->host_readonly = true;
  }
  struct stat st {};
  if (d->fd < 0 || ::fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot open disk image " + path;
    return nullptr;
  }
  if (::flock(d->fd, (d->host_readonly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    in_use = errno == EWOULDBLOCK;
    error = in_use ? in_use_text(path) : "cannot lock disk image " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  uint64_t size = uint64_t(st.st_size);
  d->remap();
  if (fs::exists(sidecar_path(path))) {
    if (!load_sidecar(*d, size, error)) return nullptr;
  } else {
    plain_layout(*d, size, path);
  }
  if (d->host_readonly) d->protect = true;
  return d;
}

// Cylinders the file is sized for when a format lays tracks of `spt` sectors:
// those of the standard format of that track size and form factor, else all
// the drive's cylinders.
uint8_t planned_cylinders(const disk& d, uint8_t spt, uint8_t drive_cylinders) {
  for (int i = 0; i < format_count; ++i) {
    const auto& f = standard_formats[i];
    if (f.sectors == spt && is_35(media_for_format(i)) == is_35(d.kind))
      return std::min<uint8_t>(f.cylinders, drive_cylinders);
  }
  return drive_cylinders;
}

// Grows the file to `len` bytes of the format's fill byte and maps it again,
// so that the format's tracks and the writes after them are copies into the
// mapping. Written in large pieces, the host's cache holds the file in large
// pages, which a fault of the mapping takes in whole; a track at a time, it
// would cost a fault a page. The fill is what a format leaves on every track
// it lays; bytes beyond the formatted tracks are cut again by `settle`. Where
// the host cannot hold the file (a full disk), writes go by pwrite instead.
void reserve(disk& d, size_t len, uint8_t fill) {
  if (d.fd < 0 || d.pwrite_only || d.host_readonly || d.map_len >= len) return;
  if (!d.missing.empty()) return;  // a short image: what it lacks stays unreadable until a track is laid there
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return;
  if (!d.reserved) {
    d.reserved = true;
    d.kept_len = size_t(st.st_size);
  }
  static std::vector<uint8_t> piece(256 * 1024);
  std::fill(piece.begin(), piece.end(), fill);
  for (size_t at = size_t(st.st_size); at < len;) {
    ssize_t r = ::pwrite(d.fd, piece.data(), std::min(piece.size(), len - at), off_t(at));
    if (r <= 0) {
      d.pwrite_only = true;
      break;
    }
    at += size_t(r);
  }
  d.remap();
  d.laid = !d.pwrite_only;
}

// Cuts a reserved file back to its layout (never below what it held before
// the format), so that a format that stopped short leaves the file it always
// left: exactly as long as its formatted cylinders.
void settle(disk& d) {
  if (!d.reserved || d.fd < 0) return;
  d.reserved = false;
  size_t keep = std::max(d.layout_bytes(), d.kept_len);
  struct stat st {};
  if (::fstat(d.fd, &st) != 0 || size_t(st.st_size) <= keep) return;
  d.unmap();
  if (::ftruncate(d.fd, off_t(keep)) != 0) d.pwrite_only = true;
  d.remap();
}

// Empties the file of a disk that has no formatted track yet: nothing in it
// can be read, and the format's layout starts from nothing.
bool start_afresh(disk& d) {
  if (d.fd < 0) {
    d.raw.clear();
    return true;
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return false;
  if (st.st_size > 0) {
    d.unmap();
    if (::ftruncate(d.fd, 0) != 0) return false;
  }
  d.reserved = true;
  d.kept_len = 0;
  return true;
}

// Moves the raw data to a layout wide enough for the formatted tracks, and
// sizes the file for the whole format being laid down.
bool relayout(disk& d, int track, uint8_t drive_cylinders, uint8_t fill) {
  uint8_t cyl = 0, spt = 0;
  if (d.lay_cyl > 0 && d.tracks[track].sectors == d.lay_spt) {
    // A track as wide as the layout (no track is wider) keeps the width.
    d.lay_cyl = std::max<uint8_t>(d.lay_cyl, uint8_t(track / 2 + 1));
    spt = d.lay_spt;
    reserve(d, size_t(std::max(planned_cylinders(d, spt, drive_cylinders), d.lay_cyl)) * 2 * spt * sector_size, fill);
    return true;
  }
  for (int t = 0; t < max_cylinders * 2; ++t)
    if (d.tracks[t].sectors) {
      cyl = uint8_t(std::max<int>(cyl, t / 2 + 1));
      spt = std::max(spt, d.tracks[t].sectors);
    }
  if (spt == 0) return true;
  bool empty_before = d.lay_cyl == 0 || d.lay_spt == 0;
  size_t planned = size_t(std::max(planned_cylinders(d, spt, drive_cylinders), cyl)) * 2 * spt * sector_size;
  if (spt == d.lay_spt || empty_before) {
    if (empty_before && !start_afresh(d)) return false;
    d.lay_cyl = std::max(cyl, d.lay_cyl);
    d.lay_spt = spt;
    reserve(d, planned, fill);
    return true;
  }
  // Tracks at the old width move to their places at the new one.
  std::vector<uint8_t> old(d.layout_bytes());
  if (!read_at(d, 0, old.data(), old.size())) return false;
  std::vector<uint8_t> fresh(size_t(cyl) * 2 * spt * sector_size, 0);
  for (int t = 0; t < std::min<int>(cyl, d.lay_cyl) * 2; ++t) {
    int n = std::min<int>({d.tracks[t].sectors, d.lay_spt, spt});
    std::memcpy(&fresh[size_t(t) * spt * sector_size], &old[size_t(t) * d.lay_spt * sector_size],
                size_t(n) * sector_size);
  }
  d.lay_cyl = cyl;
  d.lay_spt = spt;
  if (d.fd >= 0) {
    // Rewritten in place, not truncated to nothing first (a crash between
    // the two would lose the disk); settling cuts what lies beyond.
    d.reserved = true;
    d.kept_len = 0;
  } else {
    d.raw.clear();
  }
  reserve(d, planned, fill);
  return write_at(d, 0, fresh.data(), fresh.size());
}

std::vector<std::string> folder_images(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string n = e.path().filename().string();
    if (is_disk_image_name(n) && e.is_regular_file(ec)) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool put_disk(uint8_t drive, std::unique_ptr<disk> d, std::string& error) {
  unit& u = units[drive];
  if (!d) return false;
  if (is_35(d->kind) != drive_is_35(u.kind)) {
    error = std::string("a ") + (is_35(d->kind) ? "3.5\"" : "5.25\"") + " disk does not fit drive " +
            letter_name(drive);
    return false;
  }
  let_go(drive);
  u.d = std::move(d);
  u.change = true;
  u.dos_change = true;
  return true;
}

bool booting = false;  // boot reports a disk in use as a fault of the machine

// A disk in use by another program: the run stops before it writes anything
// more (at boot, the machine does not start).
[[noreturn]] void stop_in_use(const std::string& error) {
  std::fprintf(stderr, "%s\n", printable(error).c_str());
  pc::exit_program(disk_in_use_status);
}

bool put_disk(uint8_t drive, const std::string& path, std::string& error) {
  // The disk in this drive again: let go of it first (its lock is this
  // drive's; a real drive's device, held exclusively, after a swap by hand).
  unit& u = units[drive];
  if (u.d && (same_file(u.d->fd, path) || (u.d->device && u.d->path == path))) {
    // The disk is out now, whether or not it goes in again: DOS must see the
    // change even when the image then cannot be opened and the drive stays empty.
    let_go(drive);
    u.change = true;
    u.dos_change = true;
  }
  for (int k = 0; k < max_units; ++k)
    if (k != drive && units[k].d && same_file(units[k].d->fd, path)) {
      error = path + " is in drive " + letter_name(uint8_t(k));
      return false;
    }
  bool in_use = false;
  auto d = open_disk(path, error, in_use);
  if (in_use && !booting) stop_in_use(error);
  return put_disk(drive, std::move(d), error);
}

// The lock of a magazine folder, held while a drive picks or makes its next
// disk: two programs on one magazine never make the same new disk.
struct folder_lock {
  int fd = -1;
  folder_lock(const std::string& folder, std::string& error) {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // no folder: nothing is made in it either
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    int err = errno;
    error = err == EWOULDBLOCK ? in_use_text(folder) : "cannot lock " + folder + ": " + std::strerror(err);
    if (err == EWOULDBLOCK && !booting) stop_in_use(error);
    ::close(fd);
    fd = -2;
  }
  bool failed() const { return fd == -2; }
  ~folder_lock() {
    if (fd >= 0) ::close(fd);
  }
};

std::string new_blank_name(const std::vector<std::string>& names) {
  char buf[32];
  for (unsigned n = unsigned(names.size()) + 1; n < 10000; ++n) {
    std::snprintf(buf, sizeof buf, "disk%03u.img", n);
    if ((names.empty() || names.back() < buf) && std::find(names.begin(), names.end(), buf) == names.end())
      return buf;
  }
  std::string stem = names.back().substr(0, names.back().size() - 4);
  return stem + "~001.img";
}

}  // namespace


bool parse_media(const std::string& text, media& out) {
  static const std::pair<const char*, media> names[] = {
      {"5.25DD", media::d525_dd}, {"5.25HD", media::d525_hd}, {"3.5DD", media::d35_dd}, {"3.5HD", media::d35_hd}};
  for (auto& [n, m] : names)
    if (text == n) {
      out = m;
      return true;
    }
  return false;
}

const char* media_name(media m) {
  switch (m) {
    case media::d525_dd: return "5.25DD";
    case media::d525_hd: return "5.25HD";
    case media::d35_dd: return "3.5DD";
    default: return "3.5HD";
  }
}

media media_for_format(int index) {
  static const media m[format_count] = {media::d525_dd, media::d35_dd, media::d525_hd, media::d35_hd};
  return m[index];
}

media native_media(drive_kind kind) {
  switch (kind) {
    case drive_kind::floppy_360: return media::d525_dd;
    case drive_kind::floppy_1200: return media::d525_hd;
    case drive_kind::floppy_720: return media::d35_dd;
    default: return media::d35_hd;
  }
}

// Holds the lock a machine takes on an image (open_disk) while `path` is
// replaced, so that no image another program has in a drive is replaced
// under it. `held`: another program has it.
struct replace_lock {
  int fd = -1;
  bool held = false;
  explicit replace_lock(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) held = errno == EWOULDBLOCK;
  }
  ~replace_lock() {
    if (fd >= 0) ::close(fd);
  }
};

bool create_image(const std::string& path, media m, int format_index, std::string& error) {
  // An image another program has in a drive is never cut under it (one in a
  // drive of this machine holds this machine's own lock).
  bool ours = false;
  for (const unit& u : units) ours = ours || (u.d && same_file(u.d->fd, path));
  std::optional<replace_lock> lock;
  if (!ours) lock.emplace(path);
  if (lock && lock->held) {
    error = in_use_text(path);
    return false;
  }
  disk d;
  d.path = path;
  d.kind = m;
  std::vector<uint8_t> data;
  if (format_index >= 0) {
    if (format_index > 3) {
      error = "no such format";
      return false;
    }
    const auto& f = standard_formats[format_index];
    if (is_35(m) != (format_index == 1 || format_index == 3) || (f.high_density && !is_high(m))) {
      error = std::string("a ") + media_name(m) + " disk cannot be formatted at " + std::to_string(f.kilobytes) + "K";
      return false;
    }
    d.lay_cyl = f.cylinders;
    d.lay_spt = f.sectors;
    for (int t = 0; t < f.cylinders * 2; ++t) d.tracks[t] = {f.sectors, f.high_density, false};
    data.assign(size_t(f.cylinders) * 2 * f.sectors * sector_size, 0xF6);  // format fill byte
  }
  // The sidecar first: a run cut between the two leaves a sidecar without its
  // image, which no magazine lists, never an image without the sidecar that
  // says what it is (an empty file would pass for a 360K disk).
  std::error_code ec;
  fs::remove(sidecar_path(path), ec);
  if (!save_sidecar(d, error)) return false;
  if (data.empty()) {
    // A blank disk holds nothing a crash could lose: an empty file will do,
    // with no wait for the host's disk.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::close(fd) != 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (int err = write_synced(path, data.data(), data.size())) {
    error = "cannot write " + path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool is_disk_image_name(const std::string& name) {
  return (name.size() > 4 && name.compare(name.size() - 4, 4, ".img") == 0) || archived_driver(name) != nullptr;
}

bool is_archived_image_name(const std::string& name) { return archived_driver(name) != nullptr; }


// Whether `path` is absent, a file or a link that a new file may replace (not
// a directory, a device or a FIFO).
bool replaceable(const std::string& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  return !fs::exists(st) || fs::is_regular_file(st) || fs::is_symlink(st);
}

bool convert_image(const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  if (fs::equivalent(from, to, ec)) {
    error = to + " is the image itself";
    return false;
  }
  if (!replaceable(to)) {
    error = "cannot write " + to + ": it is not a file";
    return false;
  }
  replace_lock out_lock(to);
  if (out_lock.held) {
    error = in_use_text(to);
    return false;
  }
  bool in_use = false;
  auto d = open_disk(from, error, in_use);
  if (!d) return false;
  // Every damaged sector, as the sidecar records it: a bad sector.
  std::set<uint32_t> damaged = d->bad;
  damaged.insert(d->missing.begin(), d->missing.end());
  for (const auto& f : d->faults) damaged.insert(f.first);
  std::vector<uint8_t> bytes(d->layout_bytes());
  read_at(*d, 0, bytes.data(), bytes.size());
  // A real drive: every sector read from it, those it cannot read marked.
  for (int t = 0; d->device && t < d->lay_cyl * 2; ++t)
    for (uint8_t s = 1; s <= d->tracks[t].sectors; ++s) {
      auto cyl = uint8_t(t / 2), head = uint8_t(t % 2);
      uint8_t got = 0;
      if (d->device->read(cyl, head, s, 1, &bytes[(size_t(t) * d->lay_spt + s - 1) * sector_size], got))
        damaged.insert(disk::key(cyl, head, s));
    }
  if (archived_driver(to) && std::string(archived_driver(to)) == "imd") {
    archived_image img;
    img.kind = d->kind;
    img.cylinders = d->lay_cyl;
    img.sectors = d->lay_spt;
    for (int t = 0; t < d->lay_cyl * 2; ++t) {
      img.track_sectors.push_back(d->tracks[t].sectors);
      img.track_unreadable.push_back(d->tracks[t].unreadable);
    }
    for (uint32_t k : damaged)
      img.faults.push_back({uint8_t(k / 256 / 2), uint8_t(k / 256 % 2), uint8_t(k % 256), st_crc});
    img.bytes = std::move(bytes);
    return write_imd(to, img, error);
  }
  if (archived_driver(to)) {
    error = to + ": images are written as raw .img files or as .IMD";
    return false;
  }
  // The raw file and its sidecar (none for a plain standard disk) are written
  // whole under temporary names first. Then the old image goes, its sidecar,
  // and the new pair takes their names, sidecar first: at no moment does an
  // image stand beside a sidecar that is not its own (marks lost, or another
  // disk's layout), and a failure before the renames leaves the old pair.
  std::string side = sidecar_path(to);
  if (!replaceable(side)) {
    error = "cannot write " + side + ": it is not a file";
    return false;
  }
  std::string tmp = to + ".tmp";
  auto failed = [&](const std::string& what) {
    fs::remove(tmp, ec);
    fs::remove(sidecar_path(tmp), ec);
    error = what;
    return false;
  };
  // On the host's disk before any old file goes (write_synced, as every
  // file the machine replaces).
  if (int err = write_synced(tmp, bytes.data(), bytes.size()))
    return failed("cannot write " + to + ": " + std::strerror(err));
  disk copy;
  copy.path = tmp;
  copy.kind = d->kind;
  copy.lay_cyl = d->lay_cyl;
  copy.lay_spt = d->lay_spt;
  copy.tracks = d->tracks;
  copy.bad = damaged;
  fs::remove(sidecar_path(tmp), ec);
  std::string side_error;
  if (!save_sidecar(copy, side_error)) return failed(side_error);
  bool has_side = fs::exists(sidecar_path(tmp));
  fs::remove(to, ec);
  if (ec) return failed("cannot replace " + to + ": " + ec.message());
  fs::remove(side, ec);
  if (ec) return failed("cannot replace " + side + ": " + ec.message());
  if (has_side) {
    fs::rename(sidecar_path(tmp), side, ec);
    if (ec) return failed("cannot write " + side + ": " + ec.message());
  }
  fs::rename(tmp, to, ec);
  if (ec) {
    if (has_side) fs::remove(side, ec);
    return failed("cannot write " + to + ": " + ec.message());
  }
  return true;
}

bool is_floppy(uint8_t drive) { return get(drive) != nullptr; }

std::string current_image(uint8_t drive) {
  unit* u = loaded(drive);
  return u && u->d ? u->d->path : "";
}

std::vector<std::string> magazine(uint8_t drive) {
  unit* u = loaded(drive);
  if (!u) return {};
  if (!u->folder.empty()) return folder_images(u->folder);
  if (!u->single_image.empty()) return {fs::path(u->single_image).filename().string()};
  return {};
}

namespace {
fs::path home_of(const unit& u) {
  return u.folder.empty() ? fs::path(u.single_image).parent_path() : fs::path(u.folder);
}
// Where the drive's disk stands in its magazine `names`, -1 for none of them.
// The disks of a magazine are inserted by the folder's path and a name, so
// the path is compared as it was put together.
int index_in(const unit& u, const std::vector<std::string>& names) {
  if (!u.d || u.d->path.empty()) return -1;
  fs::path p(u.d->path);
  if (home_of(u) / p.filename() != p) return -1;
  auto it = std::find(names.begin(), names.end(), p.filename().string());
  return it == names.end() ? -1 : int(it - names.begin());
}
}  // namespace

int magazine_index(uint8_t drive) {
  unit* u = loaded(drive);
  return u ? index_in(*u, magazine(drive)) : -1;
}

bool insert(uint8_t drive, const std::string& name, std::string& error) {
  unit* u = loaded(drive);
  if (!u) {
    error = letter_name(drive) + " is not a floppy drive";
    return false;
  }
  auto names = magazine(drive);
  // Only a plain file name of the magazine: a key script cannot reach elsewhere.
  if (name.find('/') != std::string::npos || std::find(names.begin(), names.end(), name) == names.end()) {
    error = "no disk " + name + " for drive " + letter_name(drive);
    return false;
  }
  return put_disk(drive, (home_of(*u) / name).string(), error);
}

bool insert_next(uint8_t drive, std::string& error) {
  unit* u = loaded(drive);
  if (!u) {
    error = letter_name(drive) + " is not a floppy drive";
    return false;
  }
  folder_lock lock(u->folder, error);
  if (lock.failed()) return false;
  auto names = magazine(drive);  // one listing for the whole step, under the folder's lock
  size_t next = size_t(index_in(*u, names) + 1);
  if (next < names.size()) return put_disk(drive, (home_of(*u) / names[next]).string(), error);
  if (u->folder.empty()) {
    error = "no next disk for drive " + letter_name(drive);
    return false;
  }
  std::string path = (fs::path(u->folder) / new_blank_name(names)).string();
  if (!create_image(path, native_media(u->kind), -1, error)) return false;
  return put_disk(drive, path, error);
}

bool insert_bytes(uint8_t drive, std::vector<uint8_t> bytes, std::string& error) {
  unit* u = get(drive);
  if (!u) {
    error = letter_name(drive) + " is not a floppy drive";
    return false;
  }
  u->lazy = false;  // this disk instead of the magazine's first
  auto d = std::make_unique<disk>();
  uint64_t size = bytes.size();
  d->raw = std::move(bytes);
  plain_layout(*d, size, "disk in memory");
  return put_disk(drive, std::move(d), error);
}

bool eject(uint8_t drive, std::string& error) {
  unit* u = loaded(drive);
  if (!u) {
    error = letter_name(drive) + " is not a floppy drive";
    return false;
  }
  if (!u->d) {
    error = "drive " + letter_name(drive) + " is empty";
    return false;
  }
  let_go(drive);
  u->change = true;
  u->dos_change = true;
  return true;
}

bool set_write_protect(uint8_t drive, bool on, std::string& error) {
  unit* u = loaded(drive);
  if (!u || !u->d) {
    error = "no disk in drive " + letter_name(drive);
    return false;
  }
  if (!on && u->d->host_readonly) {
    error = u->d->path + (u->d->archived ? " is an archived image, which is only read" : " is read-only on the host");
    return false;
  }
  bool was = u->d->protect;
  u->d->protect = on;
  if (save_sidecar(*u->d, error)) return true;
  u->d->protect = was;  // the tab stays as the sidecar has it
  return false;
}

std::vector<uint8_t> take_lost_disks() {
  for (uint8_t n = 0; n < max_units; ++n)
    if (units[n].d) check_gone(*units[n].d, n);
  return std::exchange(lost, {});
}

void save_sidecars() {
  for (auto& u : units)
    if (u.d) save_stale_sidecar(*u.d);
}

bool write_protected(uint8_t drive) {
  unit* u = loaded(drive);
  return u && u->d && u->d->protect;
}

void boot(const machine_config& cfg) {
  for (auto& u : units) u = unit{};  // the last machine's run is over: its disks go unchecked
  lost.clear();
  booting = true;
  struct end_of_boot {
    ~end_of_boot() { booting = false; }
  } end;
  for (const auto& dc : cfg.drives) {
    if (dc.kind != drive_kind::floppy_360 && dc.kind != drive_kind::floppy_720 &&
        dc.kind != drive_kind::floppy_1200 && dc.kind != drive_kind::floppy_1440)
      continue;
    int n = dc.letter - 'A';
    if (n < 0 || n >= max_units) throw machine_error(cfg.source, 0, std::string("drive ") + dc.letter + ": cannot be a floppy drive");
    unit& u = units[n];
    u.exists = true;
    u.kind = dc.kind;
    u.folder = dc.disks;
    u.single_image = dc.image;
    std::string error;
    if (!dc.image.empty()) {
      if (!put_disk(uint8_t(n), dc.image, error)) throw machine_error(cfg.source, 0, error);
    } else if (!dc.disks.empty()) {
      auto names = folder_images(dc.disks);  // none without the folder
      if (names.empty()) u.lazy = true;     // made when a disk is first needed
      else if (!insert(uint8_t(n), names.front(), error)) throw machine_error(cfg.source, 0, error);
    }
    u.change = false;
    u.dos_change = true;
  }
  bios_boot(cfg);
}

uint8_t drive_count() {
  uint8_t n = 0;
  for (auto& u : units) n += u.exists;
  return n;
}

drive_kind kind_of(uint8_t drive) {
  unit* u = get(drive);
  return u ? u->kind : drive_kind::fixed;
}

bool disk_present(uint8_t drive) {
  unit* u = loaded(drive);
  return u && u->d;
}

bool change_line(uint8_t drive) {
  unit* u = loaded(drive);
  return !u || u->change;
}

void clear_change_line(uint8_t drive) {
  unit* u = loaded(drive);
  if (u && u->d) u->change = false;
}

bool take_dos_change(uint8_t drive) {
  unit* u = loaded(drive);
  if (!u) return false;
  if (u->d) u->d->size_checked = false;  // a DOS operation begins: the image is looked at afresh
  bool c = u->dos_change;
  u->dos_change = false;
  return c;
}

namespace {

// Writes the sidecar of a disk formatted since it was last written, so that
// data written on the new tracks is never in the image while the sidecar
// still calls them unformatted: false (and a note) when it cannot be written,
// and then nothing may be written on the disk.
bool save_stale_sidecar(disk& d) {
  settle(d);
  if (!d.sidecar_stale || !d.still_there()) return true;  // a file gone is told of when it is let go
  std::string error;
  d.sidecar_stale = !save_sidecar(d, error);
  if (d.sidecar_stale) note_once(d, error);
  return !d.sidecar_stale;
}

// The status a read of a sector gets for its damage: a bad sector or one
// beyond the end of a short image reads with a CRC error, a sector an archived
// image records as damaged as the image says; 0 for a sound sector.
uint8_t damage(const disk& d, uint32_t key) {
  if (d.bad.count(key) || d.missing.count(key)) return st_crc;
  auto f = d.faults.find(key);
  return f == d.faults.end() ? uint8_t(st_ok) : f->second;
}

// Common checks of a sector access; 0 and the track when the sector is there.
uint8_t locate(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, disk*& out) {
  unit* u = loaded(drive);
  if (!u || !u->d) return st_timeout;
  if (head > 1 || cyl >= format_of_kind(u->kind).cylinders) return st_not_found;
  disk& d = *u->d;
  const track_info& t = d.tracks[cyl * 2 + head];
  if (t.sectors == 0) return st_not_found;
  if (t.unreadable || (t.high && !drive_reads_high(u->kind))) return st_address_mark;
  if (sector < 1 || sector > t.sectors) return st_not_found;
  if (gone(d, d.offset(cyl, head, sector), sector_size)) return st_not_found;  // cut off by another program
  out = &d;
  return st_ok;
}

}  // namespace

uint8_t read_sector(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, uint8_t* buf) {
  disk* d = nullptr;
  if (uint8_t st = locate(drive, cyl, head, sector, d)) return st;
  if (uint8_t st = damage(*d, disk::key(cyl, head, sector))) return st;
  uint8_t got = 0;
  if (d->device) return d->device->read(cyl, head, sector, 1, buf, got);
  return read_at(*d, d->offset(cyl, head, sector), buf, sector_size) ? st_ok : st_not_found;
}

namespace {
// The run of sectors from `sector` on (at most `count`) that the disk in the
// drive holds, and for a read that are not damaged: their number added to
// `done`, their disk in `d`; the status that ended the run short, else st_ok.
uint8_t reachable_run(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, bool reading, disk*& d,
                      uint8_t& done) {
  uint8_t st = st_ok;
  while (done < count) {
    disk* here = nullptr;
    st = locate(drive, cyl, head, uint8_t(sector + done), here);
    if (!st && reading) st = damage(*here, disk::key(cyl, head, uint8_t(sector + done)));
    if (st) break;
    d = here;
    ++done;
  }
  return st;
}
}  // namespace

uint8_t read_sectors(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, uint8_t* buf,
                     uint8_t& done) {
  done = 0;
  disk* d = nullptr;
  uint8_t st = reachable_run(drive, cyl, head, sector, count, true, d, done);  // then one host read for them
  if (done && d->device) {
    uint8_t got = 0;
    if (uint8_t dst = d->device->read(cyl, head, sector, done, buf, got)) {
      done = got;
      return dst;
    }
    return st;
  }
  if (done && !read_at(*d, d->offset(cyl, head, sector), buf, size_t(done) * sector_size)) {
    // The file was cut short under the read: the sectors it still holds, then sector not found.
    while (done && gone(*d, d->offset(cyl, head, uint8_t(sector + done - 1)), sector_size)) --done;
    if (done && !read_at(*d, d->offset(cyl, head, sector), buf, size_t(done) * sector_size)) done = 0;
    return st_not_found;
  }
  return st;
}

uint8_t write_sectors(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, uint8_t count, const uint8_t* buf,
                      uint8_t& done) {
  done = 0;
  unit* u = loaded(drive);
  if (u && u->d && u->d->protect) return st_write_protect;
  disk* d = nullptr;
  uint8_t st = reachable_run(drive, cyl, head, sector, count, false, d, done);
  if (done && d->device) {
    uint8_t put = 0;
    if (uint8_t dst = d->device->write(cyl, head, sector, done, buf, put)) {
      done = put;
      return dst;
    }
    return st;
  }
  if (done && (!save_stale_sidecar(*d) || !write_at(*d, d->offset(cyl, head, sector), buf, size_t(done) * sector_size))) {
    done = 0;
    return d->cut ? st_not_found : st_controller;
  }
  if (done && !d->missing.empty())
    for (uint8_t k = 0; k < done; ++k) d->missing.erase(disk::key(cyl, head, uint8_t(sector + k)));
  return st;
}

uint8_t verify_sector(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector) {
  disk* d = nullptr;
  if (uint8_t st = locate(drive, cyl, head, sector, d)) return st;
  if (uint8_t st = damage(*d, disk::key(cyl, head, sector))) return st;
  uint8_t buf[sector_size], got = 0;
  return d->device ? d->device->read(cyl, head, sector, 1, buf, got) : uint8_t(st_ok);
}

uint8_t write_sector(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t sector, const uint8_t* buf) {
  unit* u = loaded(drive);
  if (u && u->d && u->d->protect) return st_write_protect;
  disk* d = nullptr;
  if (uint8_t st = locate(drive, cyl, head, sector, d)) return st;
  uint8_t put = 0;
  if (d->device) return d->device->write(cyl, head, sector, 1, buf, put);
  if (!save_stale_sidecar(*d) || !write_at(*d, d->offset(cyl, head, sector), buf, sector_size))
    return d->cut ? st_not_found : st_controller;
  d->missing.erase(disk::key(cyl, head, sector));
  return st_ok;
}

uint8_t format_track(uint8_t drive, uint8_t cyl, uint8_t head, uint8_t count, const uint8_t* ids, bool high,
                     uint8_t fill) {
  unit* u = loaded(drive);
  if (!u || !u->d) return st_timeout;
  disk& d = *u->d;
  if (d.protect) return st_write_protect;
  if (head > 1 || cyl >= format_of_kind(u->kind).cylinders || cyl >= max_cylinders) return st_not_found;
  // A track a reader can use: sectors 1..count of 512 bytes, each once, with
  // this track's cylinder and head, at a density the media holds.
  bool good = count >= 1 && count <= track_capacity(d.kind, high) && (!high || is_high(d.kind));
  std::vector<bool> seen(size_t(count) + 1, false);
  for (int i = 0; good && i < count; ++i) {
    const uint8_t* e = ids + i * 4;
    if (e[0] != cyl || e[1] != head || e[2] < 1 || e[2] > count || e[3] != 2 || seen[e[2]]) good = false;
    else seen[e[2]] = true;
  }
  track_info& t = d.tracks[cyl * 2 + head];
  first_change(d);
  if (d.device) {
    uint8_t st = d.device->format(cyl, head, count, ids, high, fill);
    if (st == st_ok) t = {count, high, !good};
    return st;
  }
  t.high = high;
  t.unreadable = !good;
  t.sectors = count;
  if (count > 36) t.sectors = 36;
  if (!relayout(d, cyl * 2 + head, format_of_kind(u->kind).cylinders, fill)) return st_controller;
  if (good) {
    if (!fill_at(d, d.offset(cyl, head, 1), fill, size_t(count) * sector_size)) return st_controller;
    if (!d.missing.empty())
      for (int sec = 1; sec <= 255; ++sec) d.missing.erase(disk::key(cyl, head, uint8_t(sec)));
  }
  d.sidecar_stale = true;
  return st_ok;
}

}  // namespace pc::floppy
