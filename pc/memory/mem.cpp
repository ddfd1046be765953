#include "pc/mem.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pc/le.h"
#include "pc/memory/image.h"

namespace pc::mem {
namespace {

// The memory image: from calloc, so that pages a run never touches cost nothing.
uint8_t* image_bytes = nullptr;
uint8_t* image() {
  if (!image_bytes) {
    image_bytes = static_cast<uint8_t*>(std::calloc(image_size, 1));
    if (!image_bytes) throw std::bad_alloc();
  }
  return image_bytes;
}
bool used = false;  // since the last clearing
bool a20 = false;
constexpr uint16_t conv_first = 0x0070;  // first paragraph after the BIOS data area
constexpr uint16_t conv_end = 0x0A00;    // DOS's tables stay below 0A00:0 (40 KiB)
uint16_t conv_next = conv_first;
uint32_t hma_next = 0x10;                // HMA offsets FFFF:0010 .. FFFF:FFFF

uint32_t address(far_ptr p) {
  uint32_t a = linear(p);
  if (!a20) a &= 0xFFFFF;                // the 8086 wrap
  return a;
}

// Whether `n` bytes from `p` are one run of the image: the offset does not
// wrap within the segment, nor the address at 1 MiB with the gate off.
bool one_run(far_ptr p, size_t n) {
  if (uint32_t(p.off) + n > 0x10000) return false;
  uint32_t a = linear(p);
  return a20 ? a + n <= image_size : a + n <= 0x100000;
}

}  // namespace

uint8_t* bytes_at(far_ptr p, size_t n) { return one_run(p, n) ? image() + linear(p) : nullptr; }

uint8_t peek8(far_ptr p) { return image()[address(p)]; }
uint16_t peek16(far_ptr p) {
  if (const uint8_t* b = bytes_at(p, 2)) return le::ld16(b);
  return uint16_t(peek8(p) | peek8(p + 1) << 8);
}
uint32_t peek32(far_ptr p) {
  if (const uint8_t* b = bytes_at(p, 4)) return le::ld32(b);
  return uint32_t(peek16(p)) | uint32_t(peek16(p + 2)) << 16;
}
far_ptr peek_far(far_ptr p) { return {peek16(p + 2), peek16(p)}; }
void poke8(far_ptr p, uint8_t v) { image()[address(p)] = v; }
void poke16(far_ptr p, uint16_t v) {
  if (uint8_t* b = bytes_at(p, 2)) return le::st16(b, v);
  poke8(p, uint8_t(v));
  poke8(p + 1, uint8_t(v >> 8));
}
void poke32(far_ptr p, uint32_t v) {
  if (uint8_t* b = bytes_at(p, 4)) return le::st32(b, v);
  poke16(p, uint16_t(v));
  poke16(p + 2, uint16_t(v >> 16));
}
void poke_far(far_ptr p, far_ptr v) {
  poke16(p, v.off);
  poke16(p + 2, v.seg);
}
void read(far_ptr p, void* dst, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  if (one_run(p, n)) {
    std::memcpy(d, image() + linear(p), n);
    return;
  }
  for (size_t i = 0; i < n; ++i) d[i] = peek8(p + uint16_t(i));
}
void write(far_ptr p, const void* src, size_t n) {
  auto* s = static_cast<const uint8_t*>(src);
  if (one_run(p, n)) {
    std::memcpy(image() + linear(p), s, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) poke8(p + uint16_t(i), s[i]);
}

bool a20_enabled() { return a20; }
void set_a20(bool on) { a20 = on; }

far_ptr alloc_paragraphs(uint16_t paragraphs) {
  if (paragraphs == 0 || paragraphs > conv_end - conv_next) return {};
  far_ptr p{conv_next, 0};
  std::memset(image() + uint32_t(conv_next) * 16, 0, uint32_t(paragraphs) * 16);
  conv_next = uint16_t(conv_next + paragraphs);
  return p;
}

far_ptr alloc_hma(uint16_t bytes) {
  uint32_t size = (uint32_t(bytes) + 15) & ~15u;
  if (bytes == 0 || hma_next + size > 0x10000) return {};
  far_ptr p{0xFFFF, uint16_t(hma_next)};
  std::memset(image() + 0xFFFF0 + hma_next, 0, size);
  hma_next += size;
  return p;
}

void reset() {
  if (used) std::memset(image(), 0, image_size);  // a fresh image is zero already
  used = true;
  a20 = false;
  conv_next = conv_first;
  hma_next = 0x10;
}

}  // namespace pc::mem
