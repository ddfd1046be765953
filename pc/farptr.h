// Real-mode far pointers (segment:offset) into the emulated memory image.
#pragma once
#include <cstdint>

namespace pc {

struct far_ptr {
  uint16_t seg = 0;
  uint16_t off = 0;
};

constexpr bool operator==(far_ptr a, far_ptr b) { return a.seg == b.seg && a.off == b.off; }
constexpr bool is_null(far_ptr p) { return p.seg == 0 && p.off == 0; }
// Offset arithmetic as the 8086 does it: the segment stays, the offset wraps at 64 KiB.
constexpr far_ptr operator+(far_ptr p, uint16_t n) { return {p.seg, static_cast<uint16_t>(p.off + n)}; }
// Linear address before the A20 gate is applied (may exceed 1 MiB, up to 10FFEFh).
constexpr uint32_t linear(far_ptr p) { return (uint32_t(p.seg) << 4) + p.off; }

}  // namespace pc
