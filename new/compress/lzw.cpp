#include "lzw.h"

#include <cstring>

#include "crc32.h"

namespace {

constexpr uint16_t ratio_limit = 600;  // per mille: above it at a check, reset
constexpr uint16_t checks_limit = 15;  // checks without a better ratio before a reset
constexpr uint32_t check_every = 1024;  // input bytes between ratio checks

// How far the ratio may rise over the best since the last reset, by width.
uint16_t ratio_allowance(uint16_t num_bits) {
  return num_bits == 10 ? 900 : num_bits == 11 ? 700 : 250;
}

// The prefix XOR a multiplicative hash of the character: the multiply does
// not wait for the code found by the previous lookup.
inline uint32_t dict_slot(uint32_t prefix, uint32_t ch) { return prefix ^ ((ch + 1) * 0x9E3779B1u) >> (32 - lzw_dict_bits); }

void set_width(lzw_encoder& e, uint16_t bits) {
  e.num_bits = bits;
  e.max_code = uint16_t((1u << bits) - 1);
  e.shift_val = uint16_t(32 - bits);
}

// Empties the dictionary: clears the entries of the codes given out.
void clear_dict(lzw_encoder& e) {
  for (unsigned code = lzw_first_code; code < e.next_code; ++code) e.codes[e.entered[code - lzw_first_code]] = 0;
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
inline int output_code(lzw_encoder& e, const compress_io& io, uint16_t code) {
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

// Reads the next block into in_buff: sets *count (0 at the end of the
// source), counts it for the first block and feeds it to the CRC.
int fill_input(lzw_encoder& e, const compress_io& io, unsigned* count) {
  *count = 0;
  if (int r = io.read(io.ctx, e.in_buff, lzw_block_size, count)) return r;
  if (*count > lzw_block_size) *count = lzw_block_size;
  if (e.first_block) e.first_block_size += *count;
  crc32_calc(e.in_buff, *count);
  e.in_point = 0;
  e.max_point = uint16_t(*count);
  return 0;
}

// The ratio check after an emitted code; emits the reset code and starts the
// table over when the ratio has grown too poor.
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

}  // namespace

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
  std::memset(e.codes, 0, sizeof e.codes);
  e.in_point = e.max_point = lzw_block_size;
  e.out_point = 0;

  unsigned count = 0;
  if (int r = fill_input(e, io, &count)) return r;
  if (count == 0) return lzw_empty;
  e.string_code = e.in_buff[e.in_point++];

  // The loop keeps its state in locals. A known string costs one lookup and
  // a branch: the direct pair table when the prefix is a single byte (the
  // first lookup of every string), else the hash. A new string is entered
  // and its prefix packed, branch-free, into a 64-bit buffer whose whole
  // bytes are stored eight at a time into the slack behind out_buff. Rare
  // events leave for the exact routines above: a code that may reach the end
  // of the output block (so that the block is handed on exactly when its
  // 8193rd byte comes), a wider code and the ratio check. Below 12 bits a
  // wider code comes right after the code that reached max_code, so a code
  // is free for a new string whenever next < 4096.
  for (;;) {
    const uint8_t* const end = e.in_buff + e.max_point;
    const uint8_t* at = e.in_buff + e.in_point;
    const uint8_t* at0;
    uint32_t sc, next, widen_at, width, op, nbits, op0;
    uintptr_t check_at;  // a new string ending past this address runs the ratio check
    uint64_t bits;
    auto reload = [&] {
      sc = e.string_code, next = e.next_code, width = e.num_bits, op = e.out_point, nbits = e.output_bit_count;
      widen_at = width < lzw_max_bits ? e.max_code + 1u : 0x10000u;
      bits = uint64_t(e.output_bit_buffer) << 32;
      at0 = at, op0 = op;
      check_at = uintptr_t(at) + intptr_t(int32_t(e.check_point - e.bytes_in));  // below at when passed
    };
    auto sync = [&] {  // once after each reload
      e.string_code = uint16_t(sc), e.next_code = uint16_t(next);
      e.bytes_in += uint32_t(at - at0), e.bytes_out += op - op0;
      e.out_point = uint16_t(op), e.output_bit_count = uint16_t(nbits), e.output_bit_buffer = uint32_t(bits >> 32);
    };
    reload();
    uint16_t* const pair = e.codes;
    uint16_t* const dict = e.codes + lzw_pair_slots;
    while (at < end) {
      const uint32_t ch = *at++;
      if (sc < 256) {
        const uint32_t idx = sc << 8 | ch;
        if (const uint32_t code = pair[idx]) {
          sc = code;
          continue;
        }
        if (next < 4096) {
          pair[idx] = uint16_t(next);
          e.entered[next++ - lzw_first_code] = idx;
        }
      } else {
        const uint32_t key = sc << 8 | ch;
        uint32_t slot = dict_slot(sc, ch), code;
        while ((code = dict[slot]) != 0 && e.string_key[code - lzw_first_code] != key)
          slot = (slot + 1) & (lzw_dict_slots - 1);
        if (code) {
          sc = code;
          continue;
        }
        if (next < 4096) {
          dict[slot] = uint16_t(next);
          e.string_key[next - lzw_first_code] = key;
          e.entered[next++ - lzw_first_code] = lzw_pair_slots + slot;
        }
      }
      if (op > lzw_block_size - 2) {  // this code may fill the block: byte by byte
        sync();
        if (int r = output_code(e, io, uint16_t(sc))) return r;
        reload();
      } else {
        bits |= uint64_t(sc) << (64 - nbits - width);
        nbits += width;
        const uint64_t be = __builtin_bswap64(bits);
        std::memcpy(e.out_buff + op, &be, 8);
        const unsigned whole = nbits >> 3;
        op += whole;
        bits <<= whole * 8;
        nbits &= 7;
      }
      sc = ch;
      if (__builtin_expect(next >= widen_at, 0) || __builtin_expect(uintptr_t(at) > check_at, 0)) {
        sync();
        if (e.next_code > e.max_code && e.num_bits < lzw_max_bits) set_width(e, uint16_t(e.num_bits + 1));
        if (e.bytes_in > e.check_point) {
          if (int r = check_ratio(e, io)) return r;
        }
        reload();
      }
    }
    sync();
    e.in_point = uint16_t(at - e.in_buff);
    if (int r = fill_input(e, io, &count)) return r;
    if (count == 0) break;
  }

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
