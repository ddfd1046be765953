#include "crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// Reflected table CRC of n bytes, register d, by eight bytes at a time.
uint32_t crc_table_run(uint32_t d, const uint8_t* p, uint64_t n) {
  const auto& t = tables.slice;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t a = d ^ ld32(p);
    uint32_t b = ld32(p + 4);
    d = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
        t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; n; --n) d = (d >> 8) ^ t[0][(d ^ *p++) & 0xFF];
  return d;
}

#if defined(__x86_64__)
// The same by carry-less multiplication, for n a multiple of 16 and at least
// 64: four 128-bit lanes, each folded 64 bytes on by multiplying its halves
// by x^544 and x^480 mod P (x^160 and x^96 for 16 bytes on), then folded into
// one; the table CRC of that value's 16 bytes from a zero register is the
// CRC of the whole.
[[gnu::target("pclmul,sse2")]] inline __m128i crc_fold16(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

[[gnu::target("pclmul,sse2")]] uint32_t crc_clmul_run(uint32_t d, const uint8_t* p, uint64_t n) {
  const __m128i k64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // low lane: the earlier eight bytes
  const __m128i k16 = _mm_set_epi64x(0xccaa009e, 0x1751997d0);
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(d)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x0 = crc_fold16(x0, k64, load(p));
    x1 = crc_fold16(x1, k64, load(p + 16));
    x2 = crc_fold16(x2, k64, load(p + 32));
    x3 = crc_fold16(x3, k64, load(p + 48));
  }
  __m128i x = crc_fold16(crc_fold16(crc_fold16(x0, k16, x1), k16, x2), k16, x3);
  for (; n >= 16; p += 16, n -= 16) x = crc_fold16(x, k16, load(p));
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  return crc_table_run(0, rest, 16);
}

// One look at the processor, at the first long run (not at start-up, and not
// by the compiler's own feature check, whose many CPUID steps each leave a
// virtual machine).
bool clmul_present() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
}
#endif

// Reflected table CRC of n bytes, register d: the long part by carry-less
// multiplication where the processor has it.
uint32_t crc_run(uint32_t d, const uint8_t* p, uint64_t n) {
#if defined(__x86_64__)
  static const bool has_clmul = clmul_present();
  if (n >= 64 && has_clmul) {
    const uint64_t bulk = n & ~uint64_t(15);
    d = crc_clmul_run(d, p, bulk);
    p += bulk;
    n -= bulk;
  }
#endif
  return crc_table_run(d, p, n);
}

// The accumulator step over n bytes, by the delayed table CRC above.
uint32_t crc_feed(uint32_t acc, const uint8_t* p, uint64_t n) {
  const auto& t = tables.slice;
  if (n < 4) {
    for (; n; --n) acc = ((acc >> 8) | uint32_t(*p++) << 24) ^ t[0][acc & 0xFF];
    return acc;
  }
  for (int i = 0; i < 4; ++i) acc = (acc >> 8) ^ t[0][acc & 0xFF];  // the four bytes in transit leave
  acc = crc_run(acc, p, n - 4);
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
