// DOS's disk buffers: the layouts of buffers.h built at boot, and the
// cache that finds, fills, writes back and empties them through those bytes.
// Host memory keeps where each header is, when it was last used and what the
// cache put there, which the header in memory must confirm on every lookup.
#include "pc/dos/buffers.h"

#include <cstring>
#include <vector>

#include "pc/call_log.h"
#include "pc/ems.h"
#include "pc/le.h"
#include "pc/mem.h"
#include "pc/memory/image.h"

namespace pc::dos_buffers {
namespace {

constexpr uint16_t sector_size = 512;
constexpr uint16_t header3 = 0x10;  // DOS 3.x header bytes
constexpr uint16_t header4 = 0x14;  // DOS 4 and later
constexpr int buffers3 = 15;
constexpr int buffers5 = 15;
constexpr int chains4 = 4;
constexpr int per_chain4 = 4;
constexpr uint8_t ems_physical = 0;
constexpr int max_drives = 26;

enum class layout { v3, v4, v5 };

struct buffer {
  far_ptr hdr;
  int chain;        // DOS 4: its hash chain; else 0
  uint64_t used;    // last use, for choosing a buffer to reuse
  // What this cache last put into the header: a quick guess that the header
  // itself must confirm (a program may have marked the buffer empty).
  uint8_t held_drive = 0xFF;
  uint32_t held_sector = 0;
  // Its header and data as the image's own bytes, under its chain's guard
  // (pc/memory/image.h); null where they wrap, and peeks and pokes reach them.
  uint8_t* bytes = nullptr;
};

struct state {
  layout lay = layout::v5;
  std::vector<buffer> bufs;
  std::vector<far_ptr> chain_heads;  // DOS 4: the 8-byte heads
  int chains = 1;
  far_ptr info;                      // DOS 4 / 5 record
  bool ems = false;
  uint16_t ems_handle = 0;
  bool hma = false;
  uint64_t tick = 0;
  sector_reader reader = nullptr;
  sector_writer writer = nullptr;
  uint8_t copies[max_drives] = {};
  uint16_t spacing[max_drives] = {};
  int last = -1;                     // the buffer found last
};
state s;

// Makes a chain's buffers addressable for the life of the guard: maps its EMS
// page, or opens the A20 gate for the HMA, and puts things back after.
class guard {
 public:
  explicit guard(int chain) {
    if (s.ems) {
      ems::mapping(ems_physical, old_handle_, old_logical_);
      if (old_handle_ != s.ems_handle || old_logical_ != uint16_t(chain)) {
        ems::map(s.ems_handle, ems_physical, uint16_t(chain));
        remap_ = true;
      }
    }
    if (s.hma) {
      old_a20_ = mem::a20_enabled();
      mem::set_a20(true);
    }
  }
  ~guard() {
    if (remap_) {
      if (old_handle_ == 0) ems::map(s.ems_handle, ems_physical, ems::unmap_page);
      else ems::map(old_handle_, ems_physical, old_logical_);
    }
    if (s.hma) mem::set_a20(old_a20_);
  }
  guard(const guard&) = delete;
  guard& operator=(const guard&) = delete;

 private:
  bool remap_ = false;
  uint16_t old_handle_ = 0, old_logical_ = 0;
  bool old_a20_ = false;
};

bool v3() { return s.lay == layout::v3; }
far_ptr data_of(const buffer& b) { return b.hdr + (v3() ? header3 : header4); }
uint8_t drive_of(const buffer& b) { return mem::peek8(b.hdr + 4); }
uint8_t flags_of(const buffer& b) { return mem::peek8(b.hdr + 5); }
uint32_t sector_of(const buffer& b) { return v3() ? mem::peek16(b.hdr + 6) : mem::peek32(b.hdr + 6); }
uint8_t copies_of(const buffer& b) { return mem::peek8(b.hdr + (v3() ? 8 : 0x0A)); }
uint16_t spacing_of(const buffer& b) { return v3() ? mem::peek8(b.hdr + 9) : mem::peek16(b.hdr + 0x0B); }

uint8_t* bytes_of(const buffer& b) { return b.bytes; }

void set_header(buffer& b, uint8_t drive, uint8_t flags, uint32_t sector, uint8_t copies, uint16_t spacing) {
  b.held_drive = drive;
  b.held_sector = sector;
  mem::poke8(b.hdr + 4, drive);
  mem::poke8(b.hdr + 5, flags);
  if (v3()) {
    mem::poke16(b.hdr + 6, uint16_t(sector));
    mem::poke8(b.hdr + 8, copies);
    mem::poke8(b.hdr + 9, uint8_t(spacing));
  } else {
    mem::poke32(b.hdr + 6, sector);
    mem::poke8(b.hdr + 0x0A, copies);
    mem::poke16(b.hdr + 0x0B, spacing);
  }
}

int chain_for(uint32_t sector) { return s.lay == layout::v4 ? int(sector % uint32_t(s.chains)) : 0; }

// Keeps the dirty counts of the chain heads (DOS 4) or the record (DOS 5) true.
void update_dirty(int chain) {
  if (s.lay == layout::v3) return;
  uint16_t n = 0;
  for (const auto& b : s.bufs) {
    if (b.chain != chain) continue;
    if (const uint8_t* h = b.bytes) n += h[4] != 0xFF && (h[5] & flag_dirty);  // drive, flags
    else n += drive_of(b) != 0xFF && (flags_of(b) & flag_dirty);
  }
  if (s.lay == layout::v4) mem::poke8(s.chain_heads[chain] + 6, uint8_t(n));
  else if (!is_null(s.info)) mem::poke16(s.info + 4, n);
}

// Whether a buffer holds what this cache last put there, as its header in
// memory confirms (a program may have emptied or reused it).
inline bool holds(buffer& b, uint8_t drive, uint32_t sector) {
  if (const uint8_t* h = b.bytes) {  // drive at +4, sector at +6
    if (h[4] == drive && (v3() ? le::ld16(h + 6) : le::ld32(h + 6)) == sector) return true;
  } else if (drive_of(b) == drive && sector_of(b) == sector) {
    return true;
  }
  b.held_drive = 0xFF;  // emptied (or reused) in memory behind our back
  return false;
}

// A sector's buffer in its chain, or -1. Caller holds the chain's guard. The
// buffer found last is tried first: the FAT and directory sectors of one
// operation are asked for again and again.
inline int find(int chain, uint8_t drive, uint32_t sector) {
  if (s.last >= 0) {
    buffer& b = s.bufs[size_t(s.last)];
    if (b.chain == chain && b.held_drive == drive && b.held_sector == sector && holds(b, drive, sector))
      return s.last;
  }
  for (size_t i = 0; i < s.bufs.size(); ++i) {
    buffer& b = s.bufs[i];
    if (b.chain != chain || b.held_drive != drive || b.held_sector != sector) continue;
    if (holds(b, drive, sector)) return s.last = int(i);
  }
  return -1;
}

// Writes a dirty buffer to the disk (every FAT copy for a FAT sector).
uint16_t write_back(const buffer& b) {
  uint8_t data[sector_size];
  mem::read(data_of(b), data, sector_size);
  uint8_t drive = drive_of(b);
  uint32_t sector = sector_of(b);
  uint8_t copies = (flags_of(b) & flag_fat) ? copies_of(b) : 1;
  if (copies == 0) copies = 1;
  for (uint8_t c = 0; c < copies; ++c)
    if (uint16_t err = s.writer ? s.writer(drive, sector + uint32_t(c) * spacing_of(b), data) : 31) return err;
  mem::poke8(b.hdr + 5, uint8_t(flags_of(b) & ~flag_dirty));
  return 0;
}

// An empty or the least recently used buffer of the chain, written back first
// when dirty; -1 and `err` when that fails.
int take(int chain, uint16_t& err) {
  int best = -1;
  for (size_t i = 0; i < s.bufs.size(); ++i) {
    const buffer& b = s.bufs[i];
    if (b.chain != chain) continue;
    if (drive_of(b) == 0xFF) return int(i);
    if (best < 0 || b.used < s.bufs[best].used) best = int(i);
  }
  buffer& b = s.bufs[best];
  if (flags_of(b) & flag_dirty) {
    err = write_back(b);
    if (err) return -1;
  }
  set_header(b, 0xFF, 0, 0, 0, 0);
  return best;
}

// A buffer taken for the sector and filled from the disk unless `whole`; -1
// and `err` when that fails. Apart from get, which finds most sectors buffered.
[[gnu::noinline]] int fill(int chain, uint8_t drive, uint32_t sector, uint8_t kind, bool whole, uint16_t& err) {
  int i = take(chain, err);
  if (i < 0) return -1;
  buffer& b = s.bufs[i];
  if (!whole) {
    uint8_t data[sector_size];
    err = s.reader ? s.reader(drive, sector, data) : 31;
    call_log::record({call_log::service::buffer_read, 0, drive, 0, 0, sector, 1, err});
    if (err) return -1;
    mem::write(data_of(b), data, sector_size);
  }
  bool fat = kind == flag_fat && drive < max_drives;
  set_header(b, drive, kind, sector, fat ? s.copies[drive] : 1, fat ? s.spacing[drive] : 0);
  return i;
}

// The buffer holding the sector, filled from the disk unless `whole`.
[[gnu::always_inline]] inline int get(uint8_t drive, uint32_t sector, uint8_t kind, bool whole, uint16_t& err) {
  int chain = chain_for(sector);
  err = 0;
  int i = find(chain, drive, sector);
  if (i < 0 && (i = fill(chain, drive, sector, kind, whole, err)) < 0) return -1;
  s.bufs[i].used = ++s.tick;
  return i;
}

layout layout_for(const std::string& dos) {
  if (dos.rfind("3", 0) == 0) return layout::v3;
  if (dos.rfind("4", 0) == 0) return layout::v4;
  return layout::v5;
}

void boot_v3(far_ptr lol, bool dos30) {
  uint16_t size = header3 + sector_size;
  far_ptr block = mem::alloc_paragraphs(uint16_t(buffers3 * size / 16));
  if (is_null(block)) return;
  for (int i = 0; i < buffers3; ++i) {
    far_ptr h{uint16_t(block.seg + i * size / 16), 0};
    s.bufs.push_back({h, 0, 0});
  }
  for (int i = 0; i < buffers3; ++i) {
    far_ptr next = i + 1 < buffers3 ? s.bufs[i + 1].hdr : far_ptr{0xFFFF, 0xFFFF};  // offset FFFFh ends
    mem::poke_far(s.bufs[i].hdr, next);
    set_header(s.bufs[i], 0xFF, 0, 0, 0, 0);
  }
  if (!is_null(lol)) mem::poke_far(lol + (dos30 ? 0x13 : 0x12), s.bufs[0].hdr);
}

// Links `n` headers of `size` bytes from `first` into a circular list.
void link_circular(size_t first, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    buffer& b = s.bufs[first + k];
    mem::poke16(b.hdr, s.bufs[first + (k + 1) % n].hdr.off);
    mem::poke16(b.hdr + 2, s.bufs[first + (k + n - 1) % n].hdr.off);
    set_header(b, 0xFF, 0, 0, 0, 0);
  }
}

void boot_v4(const machine_config& cfg, far_ptr lol, bool v401) {
  uint16_t size = header4 + sector_size;
  far_ptr rec = mem::alloc_paragraphs(uint16_t((32 + chains4 * 8) / 16));
  if (is_null(rec)) return;
  s.info = rec;
  far_ptr heads = rec + 32;
  s.chains = chains4;
  if (cfg.buffers_in_ems && ems::present() && ems::allocate(chains4, s.ems_handle) == 0) s.ems = true;
  for (int c = 0; c < chains4; ++c) {
    far_ptr seg_base;
    if (s.ems) seg_base = {uint16_t(ems::page_frame() + ems_physical * (ems::page_bytes >> 4)), 0};
    else seg_base = mem::alloc_paragraphs(uint16_t((per_chain4 * size + 15) / 16));
    if (is_null(seg_base)) return;
    size_t first = s.bufs.size();
    for (int k = 0; k < per_chain4; ++k) s.bufs.push_back({seg_base + uint16_t(k * size), c, 0});
    far_ptr head = heads + uint16_t(c * 8);
    s.chain_heads.push_back(head);
    guard g(c);
    link_circular(first, per_chain4);
    mem::poke16(head, s.ems ? uint16_t(c) : 0xFFFF);  // +0 EMS logical page
    mem::poke_far(head + 2, s.bufs[first].hdr);       // +2 least recently used header
    mem::poke8(head + 6, 0);                          // +6 dirty buffers
  }
  mem::poke_far(rec, heads);                // +00h hash-chain heads
  mem::poke16(rec + 4, chains4);            // +04h their number
  uint16_t handle = s.ems ? s.ems_handle : 0;
  if (v401) {
    mem::poke8(rec + 12, 1);
    mem::poke16(rec + 24, handle);
    mem::poke16(rec + 26, ems_physical);
  } else {
    mem::poke16(rec + 13, handle);
    mem::poke16(rec + 15, ems_physical);
  }
  if (!is_null(lol)) mem::poke_far(lol + 0x12, rec);
}

void boot_v5(const machine_config& cfg, far_ptr lol) {
  uint16_t size = header4 + sector_size;
  far_ptr rec = mem::alloc_paragraphs(1);
  if (is_null(rec)) return;
  s.info = rec;
  far_ptr block;
  if (cfg.dos_high) {
    block = mem::alloc_hma(uint16_t(buffers5 * size));
    s.hma = !is_null(block);
  }
  if (is_null(block)) block = mem::alloc_paragraphs(uint16_t((buffers5 * size + 15) / 16));
  if (is_null(block)) return;
  for (int k = 0; k < buffers5; ++k) s.bufs.push_back({block + uint16_t(k * size), 0, 0});
  guard g(0);
  link_circular(0, buffers5);
  mem::poke_far(rec, s.bufs[0].hdr);        // +00h least recently used header
  mem::poke8(rec + 12, s.hma ? 1 : 0);      // +0Ch buffers in the HMA
  if (!is_null(lol)) mem::poke_far(lol + 0x12, rec);
}

}  // namespace

void set_io(sector_reader reader, sector_writer writer) {
  s.reader = reader;
  s.writer = writer;
}

void boot(const machine_config& cfg, far_ptr list_of_lists) {
  sector_reader r = s.reader;
  sector_writer w = s.writer;
  s = state{};
  s.reader = r;
  s.writer = w;
  s.lay = layout_for(cfg.dos);
  switch (s.lay) {
    case layout::v3: boot_v3(list_of_lists, cfg.dos == "3.0"); break;
    case layout::v4: boot_v4(cfg, list_of_lists, cfg.dos != "4.00"); break;
    case layout::v5: boot_v5(cfg, list_of_lists); break;
  }
  // Where each buffer lies in the image's bytes: the EMS page frame stays at
  // one place whatever page it shows; the HMA is reached with the gate open.
  bool a20 = mem::a20_enabled();
  mem::set_a20(s.hma || a20);
  for (auto& b : s.bufs) b.bytes = mem::bytes_at(b.hdr, (v3() ? header3 : header4) + sector_size);
  mem::set_a20(a20);
}

int buffer_count() { return int(s.bufs.size()); }

void set_fat_copies(uint8_t drive, uint8_t copies, uint16_t sectors_per_fat) {
  if (drive >= max_drives) return;
  s.copies[drive] = copies;
  s.spacing[drive] = sectors_per_fat;
}

uint16_t read(uint8_t drive, uint32_t sector, uint8_t kind, uint16_t offset, void* dst, uint16_t n) {
  if (s.bufs.empty() || offset + n > sector_size) return 31;
  int chain = chain_for(sector);
  guard g(chain);
  uint16_t err;
  int i = get(drive, sector, kind, false, err);
  if (i < 0) return err;
  const buffer& b = s.bufs[i];
  if (const uint8_t* p = bytes_of(b)) std::memcpy(dst, p + (v3() ? header3 : header4) + offset, n);
  else mem::read(data_of(b) + offset, dst, n);
  return 0;
}

namespace {

// Writes `n` bytes into the buffered sector, of each byte only the bits set in
// `mask` (every bit without one), and marks it dirty.
uint16_t put(uint8_t drive, uint32_t sector, uint8_t kind, uint16_t offset, const uint8_t* src, const uint8_t* mask,
             uint16_t n, bool whole) {
  if (s.bufs.empty() || offset + n > sector_size) return 31;
  int chain = chain_for(sector);
  guard g(chain);
  uint16_t err;
  int i = get(drive, sector, kind, whole && offset == 0 && n == sector_size, err);
  if (i < 0) return err;
  const buffer& b = s.bufs[i];
  uint8_t flags;
  if (uint8_t* p = bytes_of(b)) {
    uint8_t* d = p + (v3() ? header3 : header4) + offset;
    if (mask) {
      for (uint16_t k = 0; k < n; ++k) d[k] = uint8_t((d[k] & ~mask[k]) | (src[k] & mask[k]));
    } else {
      std::memcpy(d, src, n);
    }
    flags = p[5];
    p[5] = uint8_t(flags | kind | flag_dirty);
  } else {
    for (uint16_t k = 0; k < n; ++k) {
      far_ptr at = data_of(b) + uint16_t(offset + k);
      mem::poke8(at, mask ? uint8_t((mem::peek8(at) & ~mask[k]) | (src[k] & mask[k])) : src[k]);
    }
    flags = flags_of(b);
    mem::poke8(b.hdr + 5, uint8_t(flags | kind | flag_dirty));
  }
  if (!(flags & flag_dirty)) update_dirty(chain);
  return 0;
}

}  // namespace

uint16_t write(uint8_t drive, uint32_t sector, uint8_t kind, uint16_t offset, const void* src, uint16_t n,
               bool whole) {
  return put(drive, sector, kind, offset, static_cast<const uint8_t*>(src), nullptr, n, whole);
}

uint16_t write_bits(uint8_t drive, uint32_t sector, uint8_t kind, uint16_t offset, const void* src, const void* mask,
                    uint16_t n) {
  return put(drive, sector, kind, offset, static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(mask), n,
             false);
}

namespace {

// Calls fn(buffer, index in the run) for every buffer of the drive that holds
// one of `count` sectors from `first`, under its chain's guard, and then
// done(chain) under the same guard when the chain had any; one pass over the
// buffers for the whole run. A chain without such a buffer is not mapped.
template <class Fn, class Done>
void each_in_run(uint8_t drive, uint32_t first, uint32_t count, Fn fn, Done done) {
  for (int c = 0; c < s.chains; ++c) {
    bool any = false;
    for (const auto& b : s.bufs)
      any |= b.chain == c && b.held_drive == drive && b.held_sector - first < count;
    if (!any) continue;
    guard g(c);
    bool met = false;
    for (auto& b : s.bufs)
      if (b.chain == c && b.held_drive == drive && b.held_sector - first < count && holds(b, drive, b.held_sector)) {
        fn(b, b.held_sector - first);
        met = true;
      }
    if (met) done(c);
  }
}

}  // namespace

void cached(uint8_t drive, uint32_t first, uint32_t count, uint8_t* dst) {
  each_in_run(
      drive, first, count,
      [&](const buffer& b, uint32_t k) { mem::read(data_of(b), dst + size_t(k) * sector_size, sector_size); },
      [](int) {});
}

void replace_cached(uint8_t drive, uint32_t first, uint32_t count, const uint8_t* src) {
  each_in_run(
      drive, first, count,
      [&](const buffer& b, uint32_t k) {
        mem::write(data_of(b), src + size_t(k) * sector_size, sector_size);
        mem::poke8(b.hdr + 5, uint8_t(flags_of(b) & ~flag_dirty));
      },
      update_dirty);
}

uint16_t flush(uint8_t drive) {
  // Data sectors first, then the FAT, then the directory: a flush cut short
  // leaves at worst clusters taken that no entry names, never an entry whose
  // clusters the FAT still holds free.
  constexpr uint8_t order[] = {0, flag_fat, flag_dir};
  for (uint8_t kind : order)
    for (int c = 0; c < s.chains; ++c) {
      guard g(c);
      for (const auto& b : s.bufs)
        if (b.chain == c && drive_of(b) == drive && (flags_of(b) & flag_dirty) &&
            (flags_of(b) & (flag_fat | flag_dir)) == kind)
          if (uint16_t err = write_back(b)) {
            update_dirty(c);
            return err;
          }
      update_dirty(c);
    }
  return 0;
}

void drop(uint8_t drive) {
  for (int c = 0; c < s.chains; ++c) {
    guard g(c);
    for (auto& b : s.bufs)
      if (b.chain == c && drive_of(b) == drive) set_header(b, 0xFF, 0, 0, 0, 0);
    update_dirty(c);
  }
}

}  // namespace pc::dos_buffers
