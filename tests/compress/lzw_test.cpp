#include <gtest/gtest.h>

#include <cstring>

#include "compress/crc32.h"
#include "lzw_fixture.h"

namespace {

bytes str(const char* s) { return bytes(s, s + std::strlen(s)); }

// The encoder written out plainly, with the format's own table layout: three
// arrays of 5021 slots probed by the (character * 16) XOR prefix hash with the
// secondary step 5021 - index. The library's dictionary must give the same
// bytes for every input.
bytes reference_compress(const bytes& in) {
  std::vector<uint16_t> code_value(5021, 0xFFFF), prefix_code(5021);
  std::vector<uint8_t> append_character(5021);
  unsigned num_bits = 9, max_code = 511, shift_val = 23, next_code = 258;
  uint32_t bit_buffer = 0, bit_count = 0, bytes_in = 0, bytes_out = 0, check_point = 1024;
  uint32_t checks_since = 0, ratio_old = 1000;
  bytes out;
  auto emit = [&](unsigned code) {
    bit_buffer |= uint32_t(code) << (shift_val - bit_count);
    bit_count += num_bits;
    for (; bit_count >= 8; bit_count -= 8, ++bytes_out) {
      out.push_back(uint8_t(bit_buffer >> 24));
      bit_buffer <<= 8;
    }
  };
  unsigned string_code = in[0];
  for (size_t i = 1; i < in.size(); ++i) {
    unsigned character = in[i];
    ++bytes_in;
    int index = int(character << 4 ^ string_code);
    int offset = index == 0 ? 1 : 5021 - index;
    while (code_value[index] != 0xFFFF && !(prefix_code[index] == string_code && append_character[index] == character))
      if ((index -= offset) < 0) index += 5021;
    if (code_value[index] != 0xFFFF) {
      string_code = code_value[index];
      continue;
    }
    if (next_code <= max_code) {
      code_value[index] = uint16_t(next_code++);
      prefix_code[index] = uint16_t(string_code);
      append_character[index] = uint8_t(character);
    }
    emit(string_code);
    string_code = character;
    if (next_code > max_code && num_bits < 12) max_code = (1u << ++num_bits) - 1, shift_val = 32 - num_bits;
    if (bytes_in > check_point) {
      if (num_bits >= 10) {
        ++checks_since;
        uint32_t ratio_new = uint32_t(bytes_out * 1000u) / bytes_in;
        uint32_t allowance = num_bits == 10 ? 900 : num_bits == 11 ? 700 : 250;
        if (ratio_new <= ratio_old) {
          ratio_old = ratio_new, checks_since = 0;
        } else if (ratio_new - ratio_old > allowance || ratio_new > 600 || checks_since > 15) {
          emit(256);
          num_bits = 9, shift_val = 23, max_code = 511, next_code = 258;
          bytes_in = bytes_out = checks_since = 0, ratio_old = 1000;
          std::fill(code_value.begin(), code_value.end(), 0xFFFF);
        }
      }
      check_point = bytes_in + 1024;
    }
  }
  emit(string_code);
  if (next_code == max_code && num_bits < 12) shift_val = 32 - ++num_bits;
  emit(257);
  for (int i = 0; i < 3; ++i) emit(0);
  return out;
}

// Code lists with widths, for vectors built by hand.
std::vector<std::pair<unsigned, unsigned>> at9(std::initializer_list<unsigned> codes) {
  std::vector<std::pair<unsigned, unsigned>> v;
  for (unsigned c : codes) v.push_back({c, 9});
  return v;
}

// Width of the n-th code (from 1) in a stream without resets.
unsigned schedule_width(unsigned n) { return n <= 254 ? 9 : n <= 766 ? 10 : n <= 1790 ? 11 : 12; }

TEST(Compress, AbcGivesItsCodesAndDoesNotPay) {
  auto run = run_compress(str("abc"), true);
  EXPECT_EQ(run.result, lzw_no_gain);
  EXPECT_TRUE(run.blocks.empty());  // nothing handed to the writer
  const bytes want = {0x30, 0x98, 0x8C, 0x70, 0x10, 0x00, 0x00};
  ASSERT_EQ(run.enc->out_point, want.size());
  EXPECT_EQ(bytes(run.enc->out_buff, run.enc->out_buff + 7), want);
  EXPECT_EQ(run.enc->first_block_size, 3u);

  run = run_compress(str("abc"), false);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.out, want);
}

TEST(Compress, ShortAndEmptySources) {
  auto one = run_compress(str("x"), true);
  EXPECT_EQ(one.result, lzw_no_gain);
  EXPECT_TRUE(one.blocks.empty());
  one = run_compress(str("x"), false);
  EXPECT_EQ(one.out, pack_codes(at9({'x', 257, 0, 0, 0})));

  auto empty = run_compress({}, true);
  EXPECT_EQ(empty.result, lzw_empty);
  EXPECT_TRUE(empty.blocks.empty());
}

// Bytes 0, 1, 2 ... never repeat a pair, so every byte is one code. With 254
// codes the expander reaches max_code on the last one, and the end code must
// be one bit wider; with 253 or 255 it keeps the width in force.
TEST(Compress, EndCodeWidth) {
  for (unsigned n : {253u, 254u, 255u}) {
    bytes in(n);
    for (unsigned i = 0; i < n; ++i) in[i] = uint8_t(i);
    std::vector<std::pair<unsigned, unsigned>> want;
    for (unsigned i = 0; i < n; ++i) want.push_back({i, schedule_width(i + 1)});
    unsigned end_width = n == 254 ? 10 : schedule_width(n);
    for (unsigned code : {257u, 0u, 0u, 0u}) want.push_back({code, end_width});
    auto run = run_compress(in);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.out, pack_codes(want)) << n << " codes";
    EXPECT_EQ(run_expand(run.out).out, in);
  }
}

TEST(Compress, SameBytesAsThePlainTableLayout) {
  bytes mixed = text_bytes(40000, 3);
  bytes noise = random_bytes(60000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  bytes rising(70000);
  for (size_t i = 0; i < rising.size(); ++i) rising[i] = uint8_t(i * i >> 7);
  // Text that fills the table, then repeats of a short pattern: parsed over
  // the full table from two places at once, parses that never fall into
  // step (period 16) and that do only far on (period 97).
  auto text_then_period = [](size_t period) {
    bytes b = text_bytes(300000, 5);
    const bytes pattern = random_bytes(period, uint32_t(period));
    for (size_t i = 0; i < 200000; ++i) b.push_back(uint8_t('a' + pattern[i % period] % 26));
    return b;
  };
  const bytes inputs[] = {str("abc"), str("ABABABABABABABABA"), bytes(100000, 'A'), text_bytes(300000, 1),
                          random_bytes(300000, 2), mixed, rising, text_then_period(16), text_then_period(97)};
  for (const auto& in : inputs) {
    const bytes want = reference_compress(in);
    auto run = run_compress(in);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.out, want) << in.size() << " bytes";
    // With the gain rule the first block is made code by code; the rest the same way as without.
    if (want.size() > lzw_block_size && want.size() < in.size()) {
      auto judged = run_compress(in, true);
      ASSERT_EQ(judged.result, 0);
      EXPECT_EQ(judged.out, want) << in.size() << " bytes, gain rule";
    }
  }
}

// A compression left by a jump out of the writer (as a program's panic
// leaves) must not leave its strings behind for the next one.
TEST(Compress, AnAbandonedRunLeavesNoStrings) {
  const bytes first = text_bytes(100000, 15);
  const bytes second = text_bytes(100000, 16);
  auto enc = std::make_unique<lzw_encoder>();
  mem_source src{&first};
  auto throwing_write = [](void*, const uint8_t*, unsigned) -> int { throw 1; };
  compress_io io{mem_source::read, throwing_write, &src, false};
  EXPECT_THROW(compress_stream(*enc, io), int);
  EXPECT_EQ(run_compress(second).out, reference_compress(second));
}

// A table handed over by the caller is filled before its first use, whatever
// it holds, and gives the same bytes; handing none back returns to the
// encoder's own table, left empty by the runs before.
TEST(Compress, TableMemoryOfTheCaller) {
  const bytes in = text_bytes(150000, 17);
  const bytes want = reference_compress(in);
  std::vector<uint16_t> mine(lzw_table_bytes / sizeof(uint16_t), 0x0ABC);
  lzw_use_table(mine.data());
  EXPECT_EQ(run_compress(in).out, want);
  EXPECT_EQ(run_compress(in).out, want);
  EXPECT_NE(mine[0], 0x0ABC);
  lzw_use_table(nullptr);
  EXPECT_EQ(run_compress(in).out, want);
}

// Output goes to the writer in blocks of 8192, the last shorter; the first
// block decides whether compression pays.
TEST(Compress, OutputBlocksAndTheGainRule) {
  auto text = run_compress(text_bytes(200000, 5), true);
  ASSERT_EQ(text.result, 0);
  ASSERT_GT(text.blocks.size(), 2u);
  for (size_t i = 0; i + 1 < text.blocks.size(); ++i) EXPECT_EQ(text.blocks[i], 8192u);
  EXPECT_GT(text.blocks.back(), 0u);
  EXPECT_EQ(text.enc->first_block, 0);

  auto noise = run_compress(random_bytes(50000, 6), true);
  EXPECT_EQ(noise.result, lzw_no_gain);
  EXPECT_TRUE(noise.blocks.empty());
  EXPECT_EQ(noise.enc->first_block_size, 8192u);  // the source read before the first block was full
}

TEST(Compress, ReaderAndWriterFailuresArePassedOn) {
  bytes in = text_bytes(100000, 8);
  auto enc = std::make_unique<lzw_encoder>();
  mem_io m{{&in}, {}};
  m.src.fail_at = 16384;
  m.src.fail_result = -98;
  EXPECT_EQ(compress_stream(*enc, {mem_io::read, mem_io::write, &m, true}), -98);

  mem_io w{{&in}, {}};
  w.sink.fail_after = 1;
  EXPECT_EQ(compress_stream(*enc, {mem_io::read, mem_io::write, &w, true}), -12);
  EXPECT_EQ(w.sink.blocks.size(), 1u);

  mem_io first{{&in}, {}};
  first.src.fail_at = 0;
  EXPECT_EQ(compress_stream(*enc, {mem_io::read, mem_io::write, &first, true}), -2);
}

// A sink that notes the encoder's table state whenever a block is handed on.
struct watch_sink {
  const lzw_encoder* enc;
  bool saw_full = false;
  bool saw_reset = false;
  uint32_t last_bytes_in = 0;
  bytes data;
  static int write(void* c, const uint8_t* b, unsigned n) {
    auto* s = static_cast<watch_sink*>(c);
    s->saw_full |= s->enc->next_code == 4096 && s->enc->num_bits == 12;
    s->saw_reset |= s->enc->bytes_in < s->last_bytes_in;
    s->last_bytes_in = s->enc->bytes_in;
    s->data.insert(s->data.end(), b, b + n);
    return 0;
  }
};

// Compresses in with the gain rule and returns what the sink saw.
watch_sink watch_compress(const bytes& in) {
  auto enc = std::make_unique<lzw_encoder>();
  struct ctx_t {
    mem_source src;
    watch_sink sink;
  } ctx{{&in}, {enc.get(), false, false, 0, {}}};
  compress_io io{[](void* c, uint8_t* b, unsigned n, unsigned* got) { return mem_source::read(&static_cast<ctx_t*>(c)->src, b, n, got); },
                 [](void* c, const uint8_t* b, unsigned n) { return watch_sink::write(&static_cast<ctx_t*>(c)->sink, b, n); }, &ctx, true};
  EXPECT_EQ(compress_stream(*enc, io), 0);
  ctx.sink.enc = nullptr;
  return std::move(ctx.sink);
}

TEST(Compress, FullTableAndResetRoundTrip) {
  // Text fills the 12-bit table and goes on without new strings.
  bytes text = text_bytes(400000, 9);
  watch_sink full = watch_compress(text);
  EXPECT_TRUE(full.saw_full);
  EXPECT_EQ(run_expand(full.data).out, text);

  // Noise after a compressible start: the ratio check resets the table.
  bytes mixed = text_bytes(20000, 10);
  bytes noise = random_bytes(300000, 11);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  watch_sink reset = watch_compress(mixed);
  EXPECT_TRUE(reset.saw_reset);
  EXPECT_EQ(run_expand(reset.data).out, mixed);
}

struct expand_case {
  const char* what;
  std::vector<std::pair<unsigned, unsigned>> codes;
  int result;
  const char* out;  // expected output when the result is 0
};

TEST(Expand, Vectors) {
  const expand_case cases[] = {
      {"ABAB: reading 66 enters 258 as AB", at9({65, 66, 258, 257, 0, 0, 0}), 0, "ABAB"},
      {"AAA: 258 is the string being made", at9({65, 258, 257, 0, 0, 0}), 0, "AAA"},
      {"a reset starts an empty dictionary", at9({65, 66, 256, 67, 68, 258, 257, 0, 0, 0}), 0, "ABCDCD"},
      {"nothing but the end", at9({257, 0, 0, 0}), 0, ""},
      {"no end code", at9({65, 66, 258}), expand_truncated, nullptr},
      {"the end code without its fillers", at9({65, 257}), expand_truncated, nullptr},
      {"an empty stream", {}, expand_truncated, nullptr},
      {"a code above the next free code", at9({65, 66, 260, 257, 0, 0, 0}), expand_decode_error, nullptr},
      {"a first code that is a string", at9({300, 257, 0, 0, 0}), expand_decode_error, nullptr},
      {"a reset as the first code", at9({256, 65, 257, 0, 0, 0}), expand_decode_error, nullptr},
      {"a string right after a reset", at9({65, 66, 256, 258, 257, 0, 0, 0}), expand_decode_error, nullptr},
  };
  for (const auto& c : cases) {
    bytes stream = pack_codes(c.codes);
    for (unsigned chunk : {8192u, 1u}) {  // whole, and fed one byte per read
      auto run = run_expand(stream, chunk);
      EXPECT_EQ(run.result, c.result) << c.what;
      if (c.result == 0) {
        EXPECT_EQ(run.out, str(c.out)) << c.what;
        EXPECT_EQ(crc32_value(), crc32_file(run.out.data(), run.out.size())) << c.what;
      }
    }
  }
}

TEST(Expand, WidthScheduleFullTableAndReset) {
  // 4000 codes in the widths of the schedule; from code 3839 on the table is
  // full, so 4095 is still the last string entered ("xx").
  std::vector<std::pair<unsigned, unsigned>> codes;
  for (unsigned n = 1; n <= 4000; ++n) codes.push_back({n == 4000 ? 4095u : 'x', schedule_width(n)});
  for (unsigned code : {257u, 0u, 0u, 0u}) codes.push_back({code, 12});
  auto run = run_expand(pack_codes(codes));
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.out, bytes(4001, 'x'));

  // A reset at 10 bits: the codes after it are 9 bits wide again.
  codes.clear();
  for (unsigned n = 1; n <= 300; ++n) codes.push_back({'a', schedule_width(n)});
  codes.push_back({256, 10});
  for (unsigned code : {unsigned('b'), 258u, 257u, 0u, 0u, 0u}) codes.push_back({code, 9});
  run = run_expand(pack_codes(codes));
  ASSERT_EQ(run.result, 0);
  bytes want(300, 'a');
  want.insert(want.end(), {'b', 'b', 'b'});
  EXPECT_EQ(run.out, want);
}

TEST(Expand, FailuresOfReaderAndWriter) {
  bytes in = text_bytes(100000, 12);
  auto packed = run_compress(in);
  auto x = std::make_unique<lzw_expander>();

  mem_io r{{&packed.out}, {}};
  r.src.fail_at = 4096;
  r.src.chunk = 4096;
  EXPECT_EQ(expand_stream(*x, {mem_io::read, mem_io::write, &r}), -2);

  mem_io w{{&packed.out}, {}};
  w.sink.fail_after = 2;
  EXPECT_EQ(expand_stream(*x, {mem_io::read, mem_io::write, &w}), -12);
  EXPECT_EQ(w.sink.blocks, (std::vector<unsigned>{8192, 8192}));
}

TEST(RoundTrip, SizesAndKinds) {
  std::vector<std::pair<std::string, bytes>> inputs;
  for (size_t n : {1, 8191, 8192, 8193}) {
    inputs.push_back({"text " + std::to_string(n), text_bytes(n, uint32_t(n))});
    inputs.push_back({"noise " + std::to_string(n), random_bytes(n, uint32_t(n))});
  }
  inputs.push_back({"noise 400000", random_bytes(400000, 13)});
  inputs.push_back({"text 400000", text_bytes(400000, 14)});
  inputs.push_back({"zeros 200000", bytes(200000, 0)});
  for (const auto& [what, in] : inputs) {
    auto c = run_compress(in);
    ASSERT_EQ(c.result, 0) << what;
    uint32_t crc_in = crc32_value();
    EXPECT_EQ(crc_in, crc32_file(in.data(), in.size())) << what;
    auto x = run_expand(c.out);
    ASSERT_EQ(x.result, 0) << what;
    EXPECT_EQ(x.out == in, true) << what;
    EXPECT_EQ(crc32_value(), crc_in) << what;
    for (size_t i = 0; i + 1 < x.blocks.size(); ++i) EXPECT_EQ(x.blocks[i], 8192u) << what;
  }
}

}  // namespace
