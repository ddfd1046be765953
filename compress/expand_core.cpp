#include "compress/expand_core.h"

#include <cstring>

#include "compress/crc32.h"

namespace {

// Writes the string of code, first character first, at place by walking its
// chain from the last character back; its length is len.
inline void unpack_string(const lzw_expander& x, uint8_t* place, unsigned len, uint16_t code) {
  for (unsigned i = len - 1; i > 0; --i) {
    place[i] = x.append_character[code];
    code = x.prefix_code[code];
  }
  place[0] = uint8_t(code);
}

// Copies len bytes from an earlier place of the window, 16 at a time. The
// source ends at or before dst, so every byte it reads that belongs to the
// string lies before the bytes written; what is read or written past len
// falls in the slack beyond. A string closer than 16 bytes to its copy makes
// the two 16-byte ranges overlap, so each piece is moved (read whole, then
// written), which is what the copy relies on and costs no more.
inline void copy_string(uint8_t* dst, const uint8_t* src, unsigned len) {
  for (unsigned i = 0; i < len; i += 16) std::memmove(dst + i, src + i, 16);
}

// Takes the CRC over count bytes and writes them.
int flush_store(const expand_io& io, const uint8_t* p, unsigned count) {
  if (count == 0) return 0;
  crc32_calc(p, count);
  return io.write(io.ctx, p, count);
}

// The decoder's state between runs of codes.
struct expand_state {
  uint64_t base;      // output offset of win[0]
  uint32_t op;        // bytes in win
  uint32_t flushed;   // win[flushed, op) not yet written
  uint64_t bits;      // input bits, the oldest at the top
  unsigned nbits_in;  // valid bits in it
  unsigned in_at, in_end;
  unsigned width, max_code, next;
  bool first;
  unsigned old, old_len;
  uint64_t old_at;    // output offset of the old code's string
  int result;
  uint64_t in_read;   // bytes of the code stream before in_buff's
};

// A code below 256 is a string of one character copied from its place
// after the window, so that it takes the same steps as any other code; its
// newest place goes to an entry no code uses.
constexpr unsigned unused_code = 1u << lzw_max_bits;

// The codes up to the next block written (false) or to the stream's end or a
// failure (true), with the state in locals for the run. Where most codes are
// characters (data that did not pack), characters_first tells them apart
// first, which the processor then foresees; elsewhere that test would be a
// guess at every code, and they take the steps of any other string.
template <bool characters_first>
[[gnu::noinline]] bool expand_codes(lzw_expander& x, const expand_io& io, expand_state& state) {
  uint8_t* const win = x.out_buff;
  expand_state s = state;
  bool ended;
  for (;;) {
    if (s.nbits_in <= 24) {
      if (s.in_end - s.in_at >= 8) {
        uint64_t w;
        std::memcpy(&w, x.in_buff + s.in_at, 8);
        w = __builtin_bswap64(w);
        const unsigned take = (64 - s.nbits_in) >> 3;  // whole bytes that fit
        const unsigned keep = s.nbits_in + 8 * take;
        s.bits |= (w >> s.nbits_in) & (keep == 64 ? ~0ull : ~(~0ull >> keep));
        s.in_at += take;
        s.nbits_in = keep;
      } else {
        while (s.nbits_in <= 24) {
          if (s.in_at >= s.in_end) {
            unsigned count = 0;
            if (int r = io.read(io.ctx, x.in_buff, lzw_block_size, &count)) {
              s.result = r;
              ended = true;
              goto out;
            }
            if (count == 0) {
              s.result = expand_truncated;
              ended = true;
              goto out;
            }
            s.in_read += s.in_end;
            s.in_end = count > lzw_block_size ? lzw_block_size : count;
            s.in_at = 0;
          }
          s.bits |= uint64_t(x.in_buff[s.in_at++]) << (56 - s.nbits_in);
          s.nbits_in += 8;
        }
      }
    }
    const unsigned code = unsigned(s.bits >> (64 - s.width));
    s.bits <<= s.width;
    s.nbits_in -= s.width;
    if (code == lzw_end_code) {
      ended = true;
      goto out;
    }

    if (s.first) {
      if (code > 255) {  // a stream or a reset must go on with a byte
        s.result = expand_decode_error;
        ended = true;
        goto out;
      }
      s.first = false;
      s.old = code;
      s.old_len = 1;
      s.old_at = s.base + s.op;
      win[s.op++] = uint8_t(code);
    } else if (code == lzw_reset_code) {
      s.first = true;
      s.width = 9, s.max_code = 511, s.next = lzw_first_code;
      continue;
    } else {
      if (code > s.next) {  // not yet in the dictionary, and not the one being made
        s.result = expand_decode_error;
        ended = true;
        goto out;
      }
      const uint32_t at = s.op;
      unsigned len;
      if (characters_first && code < 256) {
        win[s.op] = uint8_t(code);
        len = 1;
      } else if (code == s.next) {  // the string being made: the old string and its first character
        if (s.old_len > decode_stack_size - 1) {
          s.result = expand_decode_error;
          ended = true;
          goto out;
        }
        copy_string(win + s.op, win + (s.old_at - s.base), s.old_len);
        win[s.op + s.old_len] = win[s.op];
        len = s.old_len + 1;
      } else {
        len = x.string_length[code];
        if (len > decode_stack_size) {
          s.result = expand_decode_error;
          ended = true;
          goto out;
        }
        if (x.string_at[code] >= s.base) copy_string(win + s.op, win + (x.string_at[code] - s.base), len);
        else unpack_string(x, win + s.op, len, uint16_t(code));  // left the window: from its chain
      }
      const uint8_t character = win[s.op];
      s.op += len;
      if (s.next <= s.max_code) {
        x.prefix_code[s.next] = uint16_t(s.old);
        x.append_character[s.next] = character;
        x.string_length[s.next] = uint16_t(s.old_len + 1);
        x.string_at[s.next] = s.old_at;  // the old string and, right after it, this one's first character
        ++s.next;
        // One code behind the compressor, which widens when it passes max_code.
        if (s.next == s.max_code && s.width < lzw_max_bits) ++s.width, s.max_code = (1u << s.width) - 1;
      }
      // A string's newest copy; a character keeps its place after the window.
      if (characters_first) {
        if (code >= 256) x.string_at[code] = s.base + at;
      } else {
        x.string_at[code < 256 ? unused_code : code] = s.base + at;  // without a test to guess
      }
      s.old = code;
      s.old_len = len;
      s.old_at = s.base + at;
    }
    if (s.op - s.flushed > lzw_block_size) {  // a whole block to write
      if ((s.result = flush_store(io, win + s.flushed, lzw_block_size))) {
        ended = true;
        goto out;
      }
      s.flushed += lzw_block_size;
      // Slide: keep the history, drop the rest. Until the next block is
      // written op grows by less than a block and two strings.
      if (s.op > expand_window - 2 * lzw_block_size - decode_stack_size) {
        const uint32_t shift = s.op - expand_history;
        std::memmove(win, win + shift, expand_history);
        s.base += shift;
        s.op -= shift;
        s.flushed -= shift;
        for (unsigned c = 0; c < 256; ++c) x.string_at[c] += shift;  // the characters stay where they are
      }
      ended = false;
      goto out;
    }
  }
out:
  state = s;
  return ended;
}
}  // namespace

int expand_stream(lzw_expander& x, const expand_io& io) {
  crc32_init();
  // Codes come from a 64-bit buffer, most significant bit first, filled
  // eight bytes at a time inside in_buff; the reader is asked for the next
  // block only when a byte is needed and in_buff is used up, and the stream
  // ends (truncated) when fewer than 25 bits are left before a code, exactly
  // as a reader that keeps 25 to 32 bits ahead one byte at a time.
  uint8_t* const win = x.out_buff;
  expand_state s{};  // nothing read yet: in_at and in_end 0
  s.width = 9, s.max_code = 511, s.next = lzw_first_code;
  s.first = true;
  for (unsigned c = 0; c < 256; ++c) {
    win[expand_characters + c] = uint8_t(c);
    x.string_length[c] = 1;
    x.string_at[c] = expand_characters + c;
  }
  // characters_first is decided again after every block written, by the
  // codes it took (the bits read over the width): more codes than three
  // quarters of the block's bytes means that most of them were characters.
  bool characters_first = false;
  uint64_t bits_before = 0;
  for (;;) {
    if (characters_first ? expand_codes<true>(x, io, s) : expand_codes<false>(x, io, s)) break;
    const uint64_t bits_now = (s.in_read + s.in_at) * 8 - s.nbits_in;
    characters_first = (bits_now - bits_before) / s.width > lzw_block_size * 3 / 4;
    bits_before = bits_now;
  }
  // The bytes not yet written to the front of out_buff.
  std::memmove(win, win + s.flushed, s.op - s.flushed);
  x.out_point = s.op - s.flushed;
  if (s.result) return s.result;
  const unsigned rest = x.out_point;
  x.out_point = 0;
  return flush_store(io, win, rest);
}
