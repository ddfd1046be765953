#include "crc32.h"

#include <array>
#include <cstring>

uint16_t crc_reg_hi = 0xFFFF;
uint16_t crc_reg_lo = 0xFFFF;

namespace {

constexpr uint32_t crc_poly = 0xEDB88320;  // bit-reversed CRC-32 polynomial

// The shift register takes each data bit in at bit 31 and decides the XOR by
// the bit leaving at bit 0, so a byte reaches the decision end four bytes
// after it enters. The accumulator after n bytes is therefore the reflected
// table CRC of the stream delayed by four bytes (zeros first), XOR the last
// four bytes still in transit. slice[k][x] is eight zero-data steps of x,
// followed by 8k further zero-data steps (slicing by 8).
struct crc_tables {
  std::array<std::array<uint32_t, 256>, 8> slice;
  constexpr crc_tables() : slice{} {
    for (uint32_t x = 0; x < 256; ++x) {
      uint32_t c = x;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ crc_poly : c >> 1;
      slice[0][x] = c;
    }
    for (uint32_t x = 0; x < 256; ++x)
      for (int k = 1; k < 8; ++k) slice[k][x] = (slice[k - 1][x] >> 8) ^ slice[0][slice[k - 1][x] & 0xFF];
  }
};
constexpr crc_tables tables;

inline uint32_t ld32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One slicing-by-8 step: eight bytes at p into register d.
inline uint32_t crc_step8(uint32_t d, const uint8_t* p) {
  const auto& t = tables.slice;
  const uint32_t a = d ^ ld32(p);
  const uint32_t b = ld32(p + 4);
  return t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
         t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
}

// Reflected table CRC of n bytes, register d, by eight bytes at a time.
uint32_t crc_run(uint32_t d, const uint8_t* p, uint64_t n) {
  for (; n >= 8; n -= 8, p += 8) d = crc_step8(d, p);
  for (; n; --n) d = (d >> 8) ^ tables.slice[0][(d ^ *p++) & 0xFF];
  return d;
}

// A long run is taken as two streams side by side, its last split_tail bytes
// from register 0, so that the two chains of table lookups overlap; the
// first stream's register then goes through split_tail zero bytes (a linear
// map, by the tables below) and the two are added. split_tail is a full
// block's half less the four bytes in transit, so that half splits evenly.
constexpr uint64_t split_tail = 4096 / 2 - 4;
struct crc_shift_tables {
  std::array<std::array<uint32_t, 256>, 4> part;  // part[k][v]: the map of v << 8k
  constexpr crc_shift_tables() : part{} {
    uint32_t column[32] = {};
    for (int j = 0; j < 32; ++j) {
      uint32_t x = uint32_t(1) << j;
      for (uint64_t i = 0; i < split_tail; ++i) x = (x >> 8) ^ tables.slice[0][x & 0xFF];
      column[j] = x;
    }
    for (int k = 0; k < 4; ++k)
      for (uint32_t v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
          if (v >> bit & 1) part[k][v] ^= column[8 * k + bit];
  }
};
constexpr crc_shift_tables shift_tables;

uint32_t crc_run_long(uint32_t d, const uint8_t* p, uint64_t n) {
  if (n < 2 * split_tail) return crc_run(d, p, n);
  const uint8_t* q = p + (n - split_tail);
  uint32_t b = 0;
  for (uint64_t i = 0; i < split_tail / 8; ++i, p += 8, q += 8) {
    d = crc_step8(d, p);
    b = crc_step8(b, q);
  }
  b = crc_run(b, q, split_tail % 8);
  d = crc_run(d, p, n - split_tail - split_tail / 8 * 8);
  const auto& t = shift_tables.part;
  return (t[0][d & 0xFF] ^ t[1][(d >> 8) & 0xFF] ^ t[2][(d >> 16) & 0xFF] ^ t[3][d >> 24]) ^ b;
}

// The accumulator step over n bytes, by the delayed table CRC above.
uint32_t crc_feed(uint32_t acc, const uint8_t* p, uint64_t n) {
  const auto& t = tables.slice;
  if (n < 4) {
    for (; n; --n) acc = ((acc >> 8) | uint32_t(*p++) << 24) ^ t[0][acc & 0xFF];
    return acc;
  }
  for (int i = 0; i < 4; ++i) acc = (acc >> 8) ^ t[0][acc & 0xFF];  // the four bytes in transit leave
  acc = crc_run_long(acc, p, n - 4);
  return acc ^ ld32(p + n - 4);  // the last four bytes, still in the register
}

}  // namespace

void crc32_init() {
  crc_reg_hi = 0xFFFF;
  crc_reg_lo = 0xFFFF;
}

uint32_t crc32_value() { return uint32_t(crc_reg_hi) << 16 | crc_reg_lo; }

void crc32_calc(const uint8_t* buff, unsigned count) {
  uint32_t acc = crc_feed(crc32_value(), buff, (uint64_t(count) + 1) / 2);
  crc_reg_hi = uint16_t(acc >> 16);
  crc_reg_lo = uint16_t(acc);
}

uint32_t crc32_file(const uint8_t* data, uint64_t size) {
  crc32_init();
  for (uint64_t at = 0; at < size; at += 8192) {
    uint64_t n = size - at < 8192 ? size - at : 8192;
    crc32_calc(data + at, unsigned(n));
  }
  return crc32_value();
}

uint32_t crc32_bitwise(uint32_t acc, const uint8_t* data, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    for (int bit = 0; bit < 8; ++bit) {
      uint32_t out = acc & 1;
      acc = (acc >> 1) | uint32_t((data[i] >> bit) & 1) << 31;
      if (out) acc ^= crc_poly;
    }
  return acc;
}
