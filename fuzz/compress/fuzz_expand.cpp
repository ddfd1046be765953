// The expander over an arbitrary code stream. The first byte chooses the size
// of the reader's pieces, so that refills fall anywhere in a code. Every
// outcome must be one of the expander's results, with every written block
// whole (8192 bytes) but the last.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "compress/crc32.h"
#include "compress/expand_core.h"

namespace {
struct feed {
  const uint8_t* data;
  size_t size;
  size_t at;
  unsigned piece;
  uint64_t out_bytes;
  bool short_block;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static auto x = std::make_unique<lzw_expander>();
  feed f{data + 1, size - 1, 0, unsigned(data[0]) * 37 % 8192 + 1, 0, false};
  expand_io io{[](void* c, uint8_t* buf, unsigned n, unsigned* count) {
                 auto* s = static_cast<feed*>(c);
                 size_t take = s->size - s->at;
                 if (take > n) take = n;
                 if (take > s->piece) take = s->piece;
                 for (size_t i = 0; i < take; ++i) buf[i] = s->data[s->at + i];
                 s->at += take;
                 *count = unsigned(take);
                 return 0;
               },
               [](void* c, const uint8_t*, unsigned n) {
                 auto* s = static_cast<feed*>(c);
                 if (s->short_block || n == 0 || n > 8192) std::abort();  // only the last block may be short
                 s->short_block = n < 8192;
                 s->out_bytes += n;
                 return 0;
               },
               &f};
  int r = expand_stream(*x, io);
  if (r != 0 && r != expand_truncated && r != expand_decode_error) std::abort();
  return 0;
}
