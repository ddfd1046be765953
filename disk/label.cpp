#include "disk/label.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "disk/discovery.h"
#include "disk/internal/boxes.h"
#include "disk/target.h"
#include "disk/geometry.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/le.h"
#include "pc/ems.h"
#include "pc/mem.h"

namespace {

using namespace disk_internal;
using pc::le::ld16;
using pc::le::st16;

namespace mem = pc::mem;

// Directory entry fields.
constexpr uint16_t de_attr = 11, de_time = 22, de_date = 24;
constexpr uint8_t attr_label = 0x08;

// List of Lists: pointer to the buffers (DOS 3.0 and later).
constexpr uint16_t lol_buffers_30 = 0x13, lol_buffers = 0x12;
// Buffer header: drive and flags.
constexpr uint16_t bh_drive = 4, bh_flags = 5;
constexpr uint8_t bh_kinds = 0x0E;    // FAT, directory or data sector
constexpr uint8_t bh_empty = 0xFF;
// DOS 4 buffer-information record.
constexpr uint16_t bi_heads = 0, bi_count = 4, bi_is_401 = 12;
constexpr uint16_t bi400_handle = 13, bi400_page = 15, bi401_handle = 24, bi401_page = 26;
constexpr uint16_t head_size = 8, head_logical = 0, head_lru = 2;
// DOS 5 record: the list, and whether it lives in the HMA.
constexpr uint16_t b5_lru = 0, b5_in_hma = 12;
// No chain of DOS's holds more; a longer walk means the chain is broken.
constexpr int max_walk = 10000;

constexpr uint8_t xms_enable_a20 = 0x03, xms_disable_a20 = 0x04, xms_query_a20 = 0x07;

bool a20_was_on = true;  // what enable_hma found




// One buffer header: emptied when it holds a sector of the target drive.
void treat(pc::far_ptr h, uint8_t drive) {
  if (mem::peek8(h + bh_drive) == drive && (mem::peek8(h + bh_flags) & bh_kinds)) {
    mem::poke8(h + bh_drive, bh_empty);
    mem::poke8(h + bh_flags, 0);
  }
}

// A circular list in one segment, from its least recently used header round
// to it again.
void walk_circular(pc::far_ptr first, uint8_t drive) {
  pc::far_ptr p = first;
  for (int n = 0; n < max_walk; ++n) {
    treat(p, drive);
    p.off = mem::peek16(p);
    if (p.off == first.off) return;
  }
}

void walk_dos3(pc::far_ptr p, uint8_t drive) {
  for (int n = 0; n < max_walk && p.off != 0xFFFF; ++n) {
    treat(p, drive);
    p = mem::peek_far(p);
  }
}

void walk_dos4(pc::far_ptr rec, uint8_t drive) {
  bool v401 = mem::peek8(rec + bi_is_401) == 1;
  uint16_t handle = mem::peek16(rec + (v401 ? bi401_handle : bi400_handle));
  uint8_t page = uint8_t(mem::peek16(rec + (v401 ? bi401_page : bi400_page)));
  pc::far_ptr heads = mem::peek_far(rec + bi_heads);
  uint16_t count = mem::peek16(rec + bi_count);
  // The mapping of the physical page as DOS left it, put back after the walk.
  uint16_t kept_handle = 0, kept_logical = pc::ems::unmap_page;
  if (handle) pc::ems::mapping(page, kept_handle, kept_logical);
  bool mapped = false;
  for (uint16_t i = 0; i < count; ++i) {
    pc::far_ptr head = heads + uint16_t(i * head_size);
    if (handle) {
      if (pc::ems::map(handle, page, mem::peek16(head + head_logical))) continue;  // chain left as it is
      mapped = true;
    }
    walk_circular(mem::peek_far(head + head_lru), drive);
  }
  if (mapped) {
    if (kept_handle)
      pc::ems::map(kept_handle, page, kept_logical);
    else
      pc::ems::map(handle, page, pc::ems::unmap_page);
  }
}

}  // namespace

void enable_hma() {
  uint8_t bl;
  pc::far_ptr entry = pc::xms::entry_point();
  a20_was_on = pc::xms::call(entry, xms_query_a20, bl) == 1;
  if (!a20_was_on) pc::xms::call(entry, xms_enable_a20, bl);
}

void disable_hma() {
  if (a20_was_on) return;
  uint8_t bl;
  pc::xms::call(pc::xms::entry_point(), xms_disable_a20, bl);
}

void clear_buffers() {
  // 1: version and List of Lists.
  pc::dos::version_info v = pc::dos::get_version();
  pc::far_ptr lol = pc::dos::list_of_lists();
  uint8_t drive = bios_drive();
  if (v.major == 3) {
    // 2: one chain, ended by offset FFFFh.
    walk_dos3(mem::peek_far(lol + (v.minor == 0 ? lol_buffers_30 : lol_buffers)), drive);
  } else if (v.major == 4) {
    // 3: hash chains, perhaps in EMS.
    walk_dos4(mem::peek_far(lol + lol_buffers), drive);
  } else if (v.major >= 5) {
    // 4: one circular list, perhaps in the HMA (DOS 6 and later keep DOS 5's layout).
    pc::far_ptr rec = mem::peek_far(lol + lol_buffers);
    bool high = mem::peek8(rec + b5_in_hma) == 1;
    if (high) enable_hma();
    walk_circular(mem::peek_far(rec + b5_lru), drive);
    if (high) disable_hma();
  }
  // 6: DOS rebuilds the drive's parameters from the disk.
  get_DPB();
}

int16_t label_disk(uint16_t disk_num, run_date& date, run_time& time) {
  const uint16_t entries = geometry(disk_size).root_entries;
  // 1: the whole root directory.
  pc::bios::disk_reset(bios_drive());
  uint8_t* root = new (std::nothrow) uint8_t[size_t(entries) * dir_entry_bytes];
  if (!root) panic(-1);
  while (pc::dos::absolute_read(bios_drive(), root_sect(disk_size), root_sectors(disk_size), root) != 0) {
    if (int16_t r = box_answer(retry_box(msg_ROOTERR_READ))) {
      delete[] root;
      return r;
    }
  }
  // 2: the label entry, else the first free one.
  int label = -1, free_entry = -1;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* e = root + i * dir_entry_bytes;
    if (e[de_attr] & attr_label) {
      label = i;
      break;
    }
    if (free_entry < 0 && (e[0] == 0 || e[0] == 0xE5)) free_entry = i;
  }
  int chosen = label >= 0 ? label : free_entry;
  // 3: no room for a label.
  if (chosen < 0) {
    delete[] root;
    return 0;
  }
  // 4: the label text from the date as it stood, the time stamp from the clock.
  char text[48];
  int year2 = date.year >= 2000 ? date.year - 2000 : date.year - 1900;
  std::snprintf(text, sizeof text, "QX%02d %02d%02d%02d", disk_num, date.month, date.day, year2);
  uint8_t* e = root + chosen * dir_entry_bytes;
  std::memset(e, 0, dir_entry_bytes);
  std::memcpy(e, text, 11);
  e[de_attr] = attr_label;
  pc::dos::date_info d = pc::dos::get_date();
  pc::dos::time_info t = pc::dos::get_time();
  date = run_date{int16_t(d.year), int16_t(d.month), int16_t(d.day)};
  time = run_time{int16_t(t.hour), int16_t(t.minute), int16_t(t.second)};
  st16(e + de_time, uint16_t(t.second / 2 | t.minute << 5 | t.hour << 11));
  st16(e + de_date, uint16_t(d.day | d.month << 5 | (d.year - 1980) << 9));
  // 5: back to the disk.
  int16_t result = 0;
  while (pc::dos::absolute_write(bios_drive(), root_sect(disk_size), root_sectors(disk_size), root) != 0) {
    result = box_answer(retry_box(msg_ROOTERR));
    if (result) break;
  }
  // 6: DOS forgets what it held of this disk.
  delete[] root;
  clear_buffers();
  return result;
}
