// Shared pieces of the compression tests: in-memory reader and writer for
// both cores, a code packer independent of the compressor, and fixture data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/lzw.h"
#include "compress/expand_core.h"

using bytes = std::vector<uint8_t>;

// A source in memory, handed out in reads of at most `chunk` bytes (a full
// block unless a test asks for less); `fail_at` makes the read that would
// start at that offset fail with `fail_result`.
struct mem_source {
  const bytes* data;
  size_t at = 0;
  unsigned chunk = lzw_block_size;
  size_t fail_at = SIZE_MAX;
  int fail_result = -2;
  static int read(void* ctx, uint8_t* buf, unsigned size, unsigned* count) {
    auto* s = static_cast<mem_source*>(ctx);
    if (s->at >= s->fail_at) return s->fail_result;
    size_t n = std::min<size_t>({size, s->chunk, s->data->size() - s->at});
    std::copy_n(s->data->begin() + long(s->at), n, buf);
    s->at += n;
    *count = unsigned(n);
    return 0;
  }
};

// A sink in memory that keeps every block's size; fails with `fail_result`
// once `fail_after` blocks were taken.
struct mem_sink {
  bytes data;
  std::vector<unsigned> blocks;
  size_t fail_after = SIZE_MAX;
  int fail_result = -12;
  static int write(void* ctx, const uint8_t* buf, unsigned count) {
    auto* s = static_cast<mem_sink*>(ctx);
    if (s->blocks.size() >= s->fail_after) return s->fail_result;
    s->data.insert(s->data.end(), buf, buf + count);
    s->blocks.push_back(count);
    return 0;
  }
};

// A source and a sink together, as the context of one run.
struct mem_io {
  mem_source src;
  mem_sink sink;
  static int read(void* c, uint8_t* b, unsigned n, unsigned* got) { return mem_source::read(&static_cast<mem_io*>(c)->src, b, n, got); }
  static int write(void* c, const uint8_t* b, unsigned n) { return mem_sink::write(&static_cast<mem_io*>(c)->sink, b, n); }
};

struct compress_run {
  int result;
  bytes out;
  std::vector<unsigned> blocks;
  std::unique_ptr<lzw_encoder> enc;
};

inline compress_run run_compress(const bytes& in, bool gain_check = false) {
  auto enc = std::make_unique<lzw_encoder>();
  mem_io m{{&in}, {}};
  int r = compress_stream(*enc, compress_io{mem_io::read, mem_io::write, &m, gain_check});
  return {r, std::move(m.sink.data), std::move(m.sink.blocks), std::move(enc)};
}

struct expand_run {
  int result;
  bytes out;
  std::vector<unsigned> blocks;
};

inline expand_run run_expand(const bytes& stream, unsigned chunk = lzw_block_size) {
  auto x = std::make_unique<lzw_expander>();
  mem_io m{{&stream}, {}};
  m.src.chunk = chunk;
  int r = expand_stream(*x, expand_io{mem_io::read, mem_io::write, &m});
  return {r, std::move(m.sink.data), std::move(m.sink.blocks)};
}

// Packs codes most significant bit first, each in the width given beside it;
// the last partial byte is dropped, as the compressor does.
inline bytes pack_codes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  bytes out;
  uint64_t acc = 0;
  unsigned bits = 0;
  for (auto [code, width] : codes) {
    acc = acc << width | code;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  return out;
}

inline bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

// English-like text: words of a small vocabulary with spaces and line ends.
inline bytes text_bytes(size_t n, uint32_t seed) {
  static const char* words[] = {"the", "backup", "of", "disk", "file", "and", "restore", "to", "compressed",
                                "set", "header", "a", "copy", "drive", "is", "split", "next", "floppy",
                                "target", "program", "with", "data", "on", "table", "code", "string"};
  std::mt19937 rng(seed);
  bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    b.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  b.resize(n);
  return b;
}
