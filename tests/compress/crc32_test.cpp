#include "compress/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t calc_on(const std::string& s) {
  crc32_init();
  crc32_calc(reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
  return crc32_value();
}

TEST(Crc32, KnownValues) {
  crc32_init();
  EXPECT_EQ(crc32_value(), 0xFFFFFFFFu);
  EXPECT_EQ(crc_reg_hi, 0xFFFF);
  EXPECT_EQ(crc_reg_lo, 0xFFFF);

  struct {
    const char* data;
    uint32_t want;
  } cases[] = {
      {"", 0xFFFFFFFF},    // a count of 0 feeds nothing
      {"a", 0x4CFD1072},   // one byte: (1 + 1) / 2 = 1 fed
      {"abc", 0xDC47ED00}, // a and b only
      {"abcd", 0xDC47ED00},
  };
  for (auto& c : cases) EXPECT_EQ(calc_on(c.data), c.want) << '"' << c.data << '"';

  crc32_init();
  for (char ch : std::string("abc")) crc32_calc(reinterpret_cast<const uint8_t*>(&ch), 1);
  EXPECT_EQ(crc32_value(), 0x63DC47EDu);
  EXPECT_EQ(crc_reg_hi, 0x63DC);
  EXPECT_EQ(crc_reg_lo, 0x47ED);

  std::vector<uint8_t> zeros(8192, 0);
  crc32_init();
  crc32_calc(zeros.data(), 8192);
  EXPECT_EQ(crc32_value(), 0x38E3FFEEu);
}

// The sliced form against the one-bit definition: every length up to a few
// slices, odd start offsets, arbitrary accumulators, and long buffers.
TEST(Crc32, TableFormIsBitExact) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(70000);
  for (auto& b : buf) b = uint8_t(rng());
  std::vector<unsigned> lengths;
  for (unsigned n = 0; n <= 80; ++n) lengths.push_back(n);
  for (unsigned n : {4095u, 4096u, 8191u, 8192u, 65535u}) lengths.push_back(n);
  for (unsigned n : lengths)
    for (unsigned off : {0u, 1u, 3u, 5u}) {
      uint32_t start = rng();
      crc_reg_hi = uint16_t(start >> 16);
      crc_reg_lo = uint16_t(start);
      crc32_calc(buf.data() + off, n);
      EXPECT_EQ(crc32_value(), crc32_bitwise(start, buf.data() + off, (n + 1) / 2)) << "count " << n << " offset " << off;
    }
}

// A file is fed block by block: of 10000 bytes, bytes 0 to 4095 and 8192 to 9095.
TEST(Crc32, FileValueFollowsBlocks) {
  std::mt19937 rng(11);
  std::vector<uint8_t> file(10000);
  for (auto& b : file) b = uint8_t(rng());
  uint32_t want = crc32_bitwise(0xFFFFFFFF, file.data(), 4096);
  want = crc32_bitwise(want, file.data() + 8192, 904);
  EXPECT_EQ(crc32_file(file.data(), file.size()), want);
  EXPECT_EQ(crc32_file(file.data(), 0), 0xFFFFFFFFu);
  // Other portions give another value: the blocks are part of the definition.
  crc32_init();
  crc32_calc(file.data(), 10000);
  EXPECT_NE(crc32_value(), want);
}

}  // namespace
