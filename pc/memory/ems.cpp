// EMS over the page frame of the memory image: mapping a logical page copies
// the frame's present contents back to the page it showed and the new page into
// the frame, so every access through pc::mem sees the mapped page.
#include "pc/ems.h"

#include <vector>

#include "pc/call_log.h"
#include "pc/mem.h"

namespace pc::ems {
void xms_boot(const machine_config& cfg);
namespace {

constexpr uint16_t max_handles = 255;

struct state {
  bool on = false;
  uint16_t total = 0;
  std::vector<std::vector<uint8_t>> pages;   // logical pages, by global index
  std::vector<int> owner;                    // handle of each global page, 0 free
  std::vector<std::vector<uint16_t>> handles;  // global pages of each handle
  std::vector<bool> open;                    // handle in use
  uint16_t frame_handle[physical_pages] = {};
  uint16_t frame_logical[physical_pages] = {};
};
state s;

far_ptr frame_ptr(uint8_t physical) { return {uint16_t(frame_segment + physical * (page_bytes >> 4)), 0}; }

void save_frame(uint8_t physical) {
  uint16_t h = s.frame_handle[physical];
  if (h == 0) return;
  uint16_t g = s.handles[h][s.frame_logical[physical]];
  mem::read(frame_ptr(physical), s.pages[g].data(), page_bytes);
}

}  // namespace

void boot(const machine_config& cfg) {
  s = state{};
  s.on = cfg.ems_pages > 0;
  s.total = cfg.ems_pages;
  s.pages.assign(cfg.ems_pages, std::vector<uint8_t>(page_bytes, 0));
  s.owner.assign(cfg.ems_pages, 0);
  s.handles.assign(max_handles + 1, {});
  s.open.assign(max_handles + 1, false);
  s.open[0] = true;  // the system handle, never given out
  xms_boot(cfg);
}

bool present() { return s.on; }
uint16_t page_frame() { return frame_segment; }

void page_counts(uint16_t& free_pages, uint16_t& total) {
  total = s.total;
  free_pages = 0;
  for (int o : s.owner) free_pages += o == 0;
}

uint8_t allocate(uint16_t pages, uint16_t& handle) {
  handle = 0;
  if (!s.on) return 0x84;
  uint16_t free_pages, total;
  page_counts(free_pages, total);
  if (pages > total) return 0x87;
  if (pages > free_pages) return 0x88;
  uint16_t h = 1;
  while (h <= max_handles && s.open[h]) ++h;
  if (h > max_handles) return 0x85;
  s.open[h] = true;
  for (uint16_t g = 0; g < s.total && s.handles[h].size() < pages; ++g)
    if (s.owner[g] == 0) {
      s.owner[g] = h;
      s.handles[h].push_back(g);
      s.pages[g].assign(page_bytes, 0);
    }
  handle = h;
  return 0;
}

static uint8_t map_page(uint16_t handle, uint8_t physical, uint16_t logical) {
  if (!s.on) return 0x84;
  if (handle > max_handles || !s.open[handle] || handle == 0) return 0x83;
  if (physical >= physical_pages) return 0x8B;
  if (logical != unmap_page && logical >= s.handles[handle].size()) return 0x8A;
  save_frame(physical);
  if (logical == unmap_page) {
    s.frame_handle[physical] = 0;
    return 0;
  }
  s.frame_handle[physical] = handle;
  s.frame_logical[physical] = logical;
  mem::write(frame_ptr(physical), s.pages[s.handles[handle][logical]].data(), page_bytes);
  return 0;
}

uint8_t map(uint16_t handle, uint8_t physical, uint16_t logical) {
  uint8_t r = map_page(handle, physical, logical);
  call_log::record({call_log::service::ems_map, 0x44, handle, physical, 0, logical, 1, r});
  return r;
}

uint8_t release(uint16_t handle) {
  if (!s.on) return 0x84;
  if (handle == 0 || handle > max_handles || !s.open[handle]) return 0x83;
  for (uint8_t p = 0; p < physical_pages; ++p)
    if (s.frame_handle[p] == handle) s.frame_handle[p] = 0;
  for (uint16_t g : s.handles[handle]) s.owner[g] = 0;
  s.handles[handle].clear();
  s.open[handle] = false;
  return 0;
}

void mapping(uint8_t physical, uint16_t& handle, uint16_t& logical) {
  handle = physical < physical_pages ? s.frame_handle[physical] : 0;
  logical = handle ? s.frame_logical[physical] : unmap_page;
}

}  // namespace pc::ems

namespace pc::xms {
namespace {
bool driver = false;
far_ptr entry{};
}  // namespace

bool installed() { return driver; }
far_ptr entry_point() { return driver ? entry : far_ptr{}; }

static uint16_t call_driver(far_ptr at, uint8_t function, uint8_t& bl) {
  bl = 0;
  if (!driver || !(at == entry)) {
    bl = 0x80;
    return 0;
  }
  switch (function) {
    case 0x00: return 0x0300;  // XMS version 3.00
    case 0x03:
    case 0x05: mem::set_a20(true); return 1;
    case 0x04:
    case 0x06: mem::set_a20(false); return 1;
    case 0x07: return mem::a20_enabled() ? 1 : 0;
    default: bl = 0x80; return 0;
  }
}

uint16_t call(far_ptr at, uint8_t function, uint8_t& bl) {
  uint16_t r = call_driver(at, function, bl);
  call_log::record({call_log::service::xms, function, 0, 0, 0, 0, 0, r});
  return r;
}

}  // namespace pc::xms

namespace pc::ems {
void xms_boot(const machine_config& cfg) {
  xms::driver = cfg.xms;
  // The entry point: one paragraph holding a far return (CBh), as a driver's stub would.
  xms::entry = cfg.xms ? mem::alloc_paragraphs(1) : far_ptr{};
  if (!is_null(xms::entry)) mem::poke8(xms::entry, 0xCB);
}
}  // namespace pc::ems
