// Little-endian loads and stores on byte buffers (boot sectors, directory
// entries, FAT entries, file headers), byte by byte so alignment never matters.
#pragma once
#include <cstdint>

namespace pc::le {

inline uint16_t ld16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t ld32(const uint8_t* p) { return uint32_t(ld16(p)) | uint32_t(ld16(p + 2)) << 16; }
inline void st16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void st32(uint8_t* p, uint32_t v) {
  st16(p, uint16_t(v));
  st16(p + 2, uint16_t(v >> 16));
}

}  // namespace pc::le
