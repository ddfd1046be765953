#include "lzw.h"

#include <algorithm>
#include <cstring>

#include "crc32.h"

namespace {

constexpr uint16_t ratio_limit = 600;  // per mille: above it at a check, reset
constexpr uint16_t checks_limit = 15;  // checks without a better ratio before a reset
constexpr uint32_t check_every = 1024;  // input bytes between ratio checks
constexpr unsigned code_limit = 1u << lzw_max_bits;  // next_code of a full table

// child[character * lzw_child_row + prefix]: see lzw.h. child_clean is false
// from the start of a compression to its end, so a compression left by a jump
// out of a reader or a writer makes the next one fill the table again.
alignas(64) uint16_t own_child[lzw_child_slots];
uint16_t* child = own_child;
bool child_clean = false;

inline uint32_t child_slot(uint32_t ch, uint32_t code) { return ch * lzw_child_row + code; }

// Codes per 1024 input bytes above which the parse expects a string's end at
// every byte (already-compressed data) rather than selecting without a branch,
// and above which it looks ahead two entries deep instead of one (short
// strings over many characters, as in binaries).
constexpr uint16_t many_ends_rate = 850;
constexpr uint16_t deep_fetch_rate = 250;
constexpr unsigned fetch_near = 8;   // bytes ahead: the first entry of a string starting there
constexpr unsigned fetch_deep = 10;  // bytes ahead, with deep_fetch: the first entry read, the second fetched
static_assert(fetch_deep + 3 == lzw_read_past);

// How far the ratio may rise over the best since the last reset, by width.
uint16_t ratio_allowance(uint16_t num_bits) {
  return num_bits == 10 ? 900 : num_bits == 11 ? 700 : 250;
}

// The width of the code emitted while next_code is `next`: the width grows
// right after the code that takes the last value of the narrower one.
inline unsigned width_for(unsigned next) { return next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : 12; }

void set_width(lzw_encoder& e, uint16_t bits) {
  e.num_bits = bits;
  e.max_code = uint16_t((1u << bits) - 1);
  e.shift_val = uint16_t(32 - bits);
}

// Every entry absent: each character's row holds the character.
void fill_table() {
  for (unsigned ch = 0; ch < 256; ++ch) std::fill_n(child + child_slot(ch, 0), lzw_child_row, uint16_t(ch));
}

// Empties the dictionary: puts back the entries of the codes given out.
void clear_dict(lzw_encoder& e) {
  for (unsigned code = lzw_first_code; code < e.next_code; ++code) {
    const uint32_t slot = e.entered[code - lzw_first_code];
    child[slot] = uint16_t(slot / lzw_child_row);
  }
}

// Hands out_buff on, unless this is the first block and it does not pay.
int flush_output(lzw_encoder& e, const compress_io& io) {
  if (e.first_block && io.gain_check && e.bytes_out >= e.bytes_in) return lzw_no_gain;
  e.first_block = 0;
  unsigned n = e.out_point;
  e.out_point = 0;
  return io.write(io.ctx, e.out_buff, n);
}

// Puts one byte into out_buff; a full buffer is handed on first.
inline int output_byte(lzw_encoder& e, const compress_io& io, uint8_t b) {
  if (e.out_point == lzw_block_size) {
    if (int r = flush_output(e, io)) return r;
  }
  e.out_buff[e.out_point++] = b;
  return 0;
}

// Packs one code in the current width, most significant bit first.
int output_code(lzw_encoder& e, const compress_io& io, uint16_t code) {
  e.output_bit_buffer |= uint32_t(code) << (e.shift_val - e.output_bit_count);
  e.output_bit_count = uint16_t(e.output_bit_count + e.num_bits);
  while (e.output_bit_count >= 8) {
    if (int r = output_byte(e, io, uint8_t(e.output_bit_buffer >> 24))) return r;
    e.output_bit_buffer <<= 8;
    e.output_bit_count = uint16_t(e.output_bit_count - 8);
    ++e.bytes_out;
  }
  return 0;
}

// Packs the pending codes, each in the width its place gives, four at a
// time into a 64-bit buffer whose whole bytes are stored eight at a time into
// the slack behind out_buff. A block is handed on when its 8193rd byte comes;
// the bytes past it move to the front.
int pack_pending(lzw_encoder& e, const compress_io& io) {
  const uint16_t* c = e.pending;
  const unsigned n = e.pending_count;
  unsigned next = e.pending_next;
  e.pending_count = 0;
  uint64_t bits = uint64_t(e.output_bit_buffer) << 32;
  unsigned nbits = e.output_bit_count, op = e.out_point;
  uint32_t made = 0;  // whole bytes produced
  int r = 0;
  auto put = [&](uint64_t v, unsigned nb) {  // nb at most 48
    bits |= v << (64 - nbits - nb);
    nbits += nb;
    const uint64_t be = __builtin_bswap64(bits);
    std::memcpy(e.out_buff + op, &be, 8);
    const unsigned whole = nbits >> 3;
    op += whole;
    made += whole;
    bits <<= whole * 8;
    nbits &= 7;
    if (op > lzw_block_size) {  // counted as output_byte counts: up to the block's end
      op -= lzw_block_size;
      e.out_point = uint16_t(lzw_block_size);
      e.bytes_out += made - op;
      made = op;
      if ((r = flush_output(e, io)) != 0) return false;
      std::memmove(e.out_buff, e.out_buff + lzw_block_size, op);
    }
    return true;
  };
  for (unsigned i = 0; i < n;) {
    const unsigned w = width_for(next);
    const unsigned run = w == lzw_max_bits ? n - i : std::min(n - i, (1u << w) - next);
    const unsigned stop = i + run;
    for (; i + 4 <= stop; i += 4) {
      const uint64_t v = uint64_t(c[i]) << 3 * w | uint64_t(c[i + 1]) << 2 * w | uint64_t(c[i + 2]) << w | c[i + 3];
      if (!put(v, 4 * w)) return r;
    }
    for (; i < stop; ++i)
      if (!put(c[i], w)) return r;
    next += run;
  }
  e.bytes_out += made;
  e.out_point = uint16_t(op);
  e.output_bit_count = uint16_t(nbits);
  e.output_bit_buffer = uint32_t(bits >> 32);
  return 0;
}

// Reads the next block into in_buff: sets *count (0 at the end of the
// source), counts it for the first block and feeds it to the CRC.
int fill_input(lzw_encoder& e, const compress_io& io, unsigned* count) {
  *count = 0;
  if (int r = io.read(io.ctx, e.in_buff, lzw_block_size, count)) return r;
  if (*count > lzw_block_size) *count = lzw_block_size;
  std::memset(e.in_buff + *count, 0, lzw_read_past);  // what the parse's look ahead reads past the data
  if (e.first_block) e.first_block_size += *count;
  crc32_calc(e.in_buff, *count);
  e.in_point = 0;
  e.max_point = uint16_t(*count);
  return 0;
}

// The ratio check after an emitted code; emits the reset code and starts the
// table over when the ratio has grown too poor. Every code found is packed.
int check_ratio(lzw_encoder& e, const compress_io& io) {
  if (e.num_bits >= 10) {
    ++e.checks_since;
    uint32_t ratio_new = uint32_t(e.bytes_out * 1000u) / e.bytes_in;  // the product wraps at 2^32
    if (ratio_new <= e.ratio_old) {
      e.ratio_old = uint16_t(ratio_new);
      e.checks_since = 0;
    } else if (ratio_new - e.ratio_old > ratio_allowance(e.num_bits) || ratio_new > ratio_limit ||
               e.checks_since > checks_limit) {
      if (int r = output_code(e, io, lzw_reset_code)) return r;
      clear_dict(e);
      set_width(e, 9);
      e.next_code = lzw_first_code;
      e.bytes_in = 0;
      e.bytes_out = 0;
      e.checks_since = 0;
      e.ratio_old = 1000;
    }
  }
  e.check_point = e.bytes_in + check_every;
  return 0;
}

// The parse of a run of input in which no ratio check falls and the table
// cannot fill: each byte is one lookup, each string's end one more code in
// pending. With `branchless` the end of a string is data (a select, no
// branch to mispredict), at the price of the lookup's latency on every byte;
// without, a string is expected to end at every byte, so that the next
// lookup need not wait for this one (the better choice where most bytes end
// a string). `enter` is false once the table is full.
template <bool branchless, bool enter, bool deep_fetch = false>
[[gnu::noinline]] uint32_t parse_run(lzw_encoder& e, const uint8_t* at, const uint8_t* const stop, size_t code,
                                     uint32_t& next_io) {
  uint16_t* out = e.pending + e.pending_count;
  uint32_t* const entered = e.entered;
  uint16_t* const table = child;
  uint32_t next = next_io;
  for (; at < stop; ++at) {
    const uint32_t ch = *at;
    // The entry of the two-byte string a few bytes on, which a string
    // starting there looks up first: its address needs only the input. With
    // deep_fetch, that entry is read and the one such a string looks up
    // second, by the code of its first as the table holds it now, fetched.
    if (branchless && !deep_fetch) __builtin_prefetch(table + child_slot(at[fetch_near + 1], at[fetch_near]));
    if (branchless && deep_fetch) {
      const uint32_t pair = table[child_slot(at[fetch_deep + 1], at[fetch_deep])];
      __builtin_prefetch(table + child_slot(at[fetch_deep + 2], pair));
    }
    uint16_t* row = table + child_slot(ch, 0);
    asm("" : "+r"(row));  // the row's address in a register, so the lookup waits for nothing but the code
    const size_t found = row[code];  // a full-width index: no zero extension between the loads
    if (branchless) {
      const uint32_t ended = found < 256;
      *out = uint16_t(code);
      out += ended;
      if (enter) {
        entered[next - lzw_first_code] = child_slot(ch, uint32_t(code));
        // The store takes its own copies of the index and of the code found,
        // so that the lookup keeps its address inside the load and the next
        // lookup waits for the load alone.
        size_t at_code = code, store = found;
        asm("" : "+r"(at_code), "+r"(store));
        row[at_code] = uint16_t(ended ? next : store);
        next += ended;
      }
      code = found;
    } else {
      if (__builtin_expect(found >= 256, 0)) {
        code = found;
        continue;
      }
      *out++ = uint16_t(code);
      if (enter) {
        entered[next - lzw_first_code] = child_slot(ch, uint32_t(code));
        row[code] = uint16_t(next++);
      }
      code = ch;
    }
  }
  e.pending_count = uint16_t(out - e.pending);
  next_io = next;
  return uint32_t(code);
}

// The parse of a run over a full table, which no longer changes: a string's
// ends then depend only on where it starts, so the second half is parsed
// from its first byte by a second chain of lookups beside the first, the two
// waiting on their loads together. The first chain goes on past the middle
// until it starts a string where the second started one; from there the two
// parses are the same, and the second's codes follow. Should they never meet,
// the first chain's parse is the whole.
template <bool deep_fetch>
[[gnu::noinline]] uint32_t parse_full(lzw_encoder& e, const uint8_t* at, const uint8_t* const stop, size_t code) {
  uint16_t* const table = child;
  uint16_t* out = e.pending + e.pending_count;
  const uint8_t* const mid = at + (stop - at) / 2;
  const uint8_t* b = mid + 1;
  size_t code_b = *mid;
  uint16_t* const codes_b = e.side_codes;
  uint16_t* const starts_b = e.side_starts;  // starts_b[k]: where string k of the second chain starts
  starts_b[0] = 0;
  size_t n_b = 0;
  auto step = [&](const uint8_t* p, size_t c, size_t& found) {
    if (!deep_fetch) __builtin_prefetch(table + child_slot(p[fetch_near + 1], p[fetch_near]));
    if (deep_fetch) {
      const uint32_t pair = table[child_slot(p[fetch_deep + 1], p[fetch_deep])];
      __builtin_prefetch(table + child_slot(p[fetch_deep + 2], pair));
    }
    uint16_t* row = table + child_slot(*p, 0);
    asm("" : "+r"(row));
    found = row[c];
  };
  for (; b < stop; ++at, ++b) {  // the first chain ends this at or before the middle
    size_t found_a, found_b;
    step(at, code, found_a);
    step(b, code_b, found_b);
    *out = uint16_t(code);
    out += found_a < 256;
    code = found_a;
    const size_t ended_b = found_b < 256;
    codes_b[n_b] = uint16_t(code_b);
    starts_b[n_b + 1] = uint16_t(b - mid);
    n_b += ended_b;
    code_b = found_b;
  }
  // starts_b[0, n_b] hold the second chain's starts: its finished strings
  // and the one it has open at the stop.
  size_t k = 0;
  for (; at < stop; ++at) {
    const size_t found = child[child_slot(*at, uint32_t(code))];
    if (found >= 256) {
      code = found;
      continue;
    }
    *out++ = uint16_t(code);
    code = *at;  // a string of the first chain starts here
    if (at < mid) continue;
    const size_t from = size_t(at - mid);
    while (k < n_b && starts_b[k] < from) ++k;
    if (starts_b[k] == from) {  // the parses meet: the rest is the second chain's
      for (; k < n_b; ++k) *out++ = codes_b[k];
      code = code_b;
      break;
    }
  }
  e.pending_count = uint16_t(out - e.pending);
  return uint32_t(code);
}

// A string's end at character ch after the string code: the new string is
// entered while codes are free and the code goes to pending.
inline void end_string(lzw_encoder& e, uint32_t ch, uint32_t& code, uint32_t& next) {
  if (next < code_limit) {
    const uint32_t slot = child_slot(ch, code);
    child[slot] = uint16_t(next);
    e.entered[next++ - lzw_first_code] = slot;
  }
  e.pending[e.pending_count++] = uint16_t(code);
  code = ch;
}

// Compresses in_buff[in_point, max_point). While the first block decides
// whether compression pays, codes are packed as they are found, so that the
// block is judged at the exact byte; after it they are collected and packed
// at each ratio check and at the end of the block.
int encode_block(lzw_encoder& e, const compress_io& io) {
  const uint8_t* at = e.in_buff + e.in_point;
  const uint8_t* const end = e.in_buff + e.max_point;
  uint32_t code = e.string_code, next = e.next_code;
  auto check = [&]() {  // after a string's end at which the ratio check is due
    e.string_code = uint16_t(code);
    e.next_code = uint16_t(next);
    if (int r = pack_pending(e, io)) return r;
    set_width(e, uint16_t(width_for(next)));
    if (int r = check_ratio(e, io)) return r;
    next = e.next_code;
    e.pending_next = uint16_t(next);
    return 0;
  };
  while (at < end) {
    if (e.first_block && io.gain_check) {  // code by code until the first block is handed on
      const uint32_t ch = *at++;
      ++e.bytes_in;
      const uint32_t found = child[child_slot(ch, code)];
      if (found >= 256) {
        code = found;
        continue;
      }
      e.pending_next = uint16_t(next);
      end_string(e, ch, code, next);
      e.string_code = uint16_t(code);
      e.next_code = uint16_t(next);
      if (int r = pack_pending(e, io)) return r;
      set_width(e, uint16_t(width_for(next)));
      if (e.bytes_in > e.check_point) {
        if (int r = check_ratio(e, io)) return r;
        next = e.next_code;
      }
      e.pending_next = uint16_t(next);
      continue;
    }
    const int32_t free_bytes = int32_t(e.check_point - e.bytes_in);  // bytes before a ratio check is due
    if (free_bytes <= 0) {  // the check comes at the next string's end
      while (at < end) {
        const uint32_t ch = *at++;
        ++e.bytes_in;
        const uint32_t found = child[child_slot(ch, code)];
        if (found < 256) {
          end_string(e, ch, code, next);
          if (int r = check()) return r;
          break;
        }
        code = found;
      }
      continue;
    }
    unsigned len = std::min(unsigned(free_bytes), unsigned(end - at));
    if (next < code_limit) len = std::min(len, code_limit - next);
    len = std::min(len, 2 * lzw_side_span);
    const uint16_t before = e.pending_count;
    const bool many_ends = e.pending_rate > many_ends_rate;
    const bool deep_fetch = e.pending_rate > deep_fetch_rate;
    if (next == code_limit)
      code = many_ends      ? parse_run<false, false>(e, at, at + len, code, next)
             : len < 64     ? parse_run<true, false>(e, at, at + len, code, next)
             : deep_fetch   ? parse_full<true>(e, at, at + len, code)
                            : parse_full<false>(e, at, at + len, code);
    else
      code = many_ends    ? parse_run<false, true>(e, at, at + len, code, next)
             : deep_fetch ? parse_run<true, true, true>(e, at, at + len, code, next)
                          : parse_run<true, true>(e, at, at + len, code, next);
    if (len >= 256) e.pending_rate = uint16_t((e.pending_count - before) * 1024u / len);
    at += len;
    e.bytes_in += len;
  }
  e.string_code = uint16_t(code);
  e.next_code = uint16_t(next);
  e.in_point = uint16_t(at - e.in_buff);
  if (int r = pack_pending(e, io)) return r;
  e.pending_next = uint16_t(next);
  set_width(e, uint16_t(width_for(next)));
  return 0;
}

// The stream after the table is set up.
int encode_stream(lzw_encoder& e, const compress_io& io) {
  unsigned count = 0;
  if (int r = fill_input(e, io, &count)) return r;
  if (count == 0) return lzw_empty;
  e.string_code = e.in_buff[e.in_point++];
  do {
    if (int r = encode_block(e, io)) return r;
    if (int r = fill_input(e, io, &count)) return r;
  } while (count != 0);

  // End: the last string, the end code (one bit wider when the expander,
  // entering the last string, reaches max_code), three filler codes.
  if (int r = output_code(e, io, e.string_code)) return r;
  if (e.next_code == e.max_code && e.num_bits < lzw_max_bits) {
    e.num_bits = uint16_t(e.num_bits + 1);
    e.shift_val = uint16_t(32 - e.num_bits);
  }
  if (int r = output_code(e, io, lzw_end_code)) return r;
  for (int i = 0; i < 3; ++i)
    if (int r = output_code(e, io, 0)) return r;
  return flush_output(e, io);
}

}  // namespace

void lzw_use_table(uint16_t* memory) {
  child = memory ? memory : own_child;
  child_clean = false;
}

int compress_stream(lzw_encoder& e, const compress_io& io) {
  crc32_init();
  set_width(e, 9);
  e.next_code = lzw_first_code;
  e.bytes_in = 0;
  e.bytes_out = 0;
  e.check_point = check_every;
  e.checks_since = 0;
  e.ratio_old = 1000;
  e.output_bit_buffer = 0;
  e.output_bit_count = 0;
  e.first_block = 1;
  e.first_block_size = 0;
  e.pending_count = 0;
  e.pending_next = lzw_first_code;
  e.pending_rate = 0;
  e.in_point = e.max_point = lzw_block_size;
  e.out_point = 0;
  if (!child_clean) fill_table();
  child_clean = false;
  const int r = encode_stream(e, io);
  clear_dict(e);
  child_clean = true;
  return r;
}
