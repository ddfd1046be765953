// Compress then expand must give the input back, with the same CRC on both
// sides. The first byte chooses how the input is stretched (repeated with a
// twist), so that long inputs reach the 12-bit widths and the resets.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "compress/crc32.h"
#include "compress/lzw.h"
#include "compress/expand_core.h"

namespace {
struct pipe_io {
  const std::vector<uint8_t>* in;
  size_t at;
  std::vector<uint8_t> out;
};

int pipe_read(void* c, uint8_t* buf, unsigned n, unsigned* count) {
  auto* p = static_cast<pipe_io*>(c);
  size_t take = p->in->size() - p->at;
  if (take > n) take = n;
  for (size_t i = 0; i < take; ++i) buf[i] = (*p->in)[p->at + i];
  p->at += take;
  *count = unsigned(take);
  return 0;
}

int pipe_write(void* c, const uint8_t* buf, unsigned n) {
  auto* p = static_cast<pipe_io*>(c);
  p->out.insert(p->out.end(), buf, buf + n);
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static auto enc = std::make_unique<lzw_encoder>();
  static auto x = std::make_unique<lzw_expander>();
  std::vector<uint8_t> input(data + 1, data + size);
  unsigned repeats = data[0] % 16;
  for (unsigned r = 1; r <= repeats; ++r)
    for (size_t i = 0; i + 1 < size; ++i) input.push_back(uint8_t(data[1 + i] + (i % 7 == 0 ? r : 0)));

  pipe_io c{&input, 0, {}};
  if (compress_stream(*enc, compress_io{pipe_read, pipe_write, &c, false}) != 0) std::abort();
  uint32_t crc_in = crc32_value();
  pipe_io e{&c.out, 0, {}};
  if (expand_stream(*x, expand_io{pipe_read, pipe_write, &e}) != 0) std::abort();
  if (e.out != input || crc32_value() != crc_in) std::abort();
  return 0;
}
