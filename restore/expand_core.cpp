#include "restore/expand_core.h"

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

}  // namespace

int expand_stream(lzw_expander& x, const expand_io& io) {
  crc32_init();
  // The loop keeps its state in locals. Codes come from a 64-bit buffer,
  // most significant bit first, filled eight bytes at a time inside in_buff;
  // the reader is asked for the next block only when a byte is needed and
  // in_buff is used up, and the stream ends (truncated) when fewer than 25
  // bits are left before a code, exactly as a reader that keeps 25 to 32
  // bits ahead one byte at a time.
  uint8_t* const win = x.out_buff;
  uint64_t base = 0;      // output offset of win[0]
  uint32_t op = 0;        // bytes in win
  uint32_t flushed = 0;   // win[flushed, op) not yet written
  uint64_t bits = 0;      // input bits, the oldest at the top
  unsigned nbits_in = 0;  // valid bits in it
  unsigned in_at = lzw_block_size, in_end = lzw_block_size;
  unsigned width = 9, max_code = 511, next = lzw_first_code;
  bool first = true;
  unsigned old = 0, old_len = 0;
  uint64_t old_at = 0;    // output offset of the old code's string
  uint8_t character = 0;
  int result = 0;
  // A code below 256 is a string of one character copied from its place
  // after the window, so that it takes the same steps as any other code.
  constexpr unsigned unused_code = 1u << lzw_max_bits;  // where its newest place goes instead
  for (unsigned c = 0; c < 256; ++c) {
    win[expand_characters + c] = uint8_t(c);
    x.string_length[c] = 1;
    x.string_at[c] = expand_characters + c;
  }

  // The codes up to the next block written (false) or to the stream's end or
  // a failure (true). Where most codes are characters (data that did not
  // pack), characters_first tells them apart first, which the processor then
  // foresees; elsewhere that test would be a guess at every code, and they
  // take the steps of any other string. Decided again at every block.
  uint64_t in_total = 0;  // bytes taken into the bit buffer
  auto codes = [&]<bool characters_first>() -> bool {
    for (;;) {
      if (nbits_in <= 24) {
        if (in_end - in_at >= 8) {
          uint64_t w;
          std::memcpy(&w, x.in_buff + in_at, 8);
          w = __builtin_bswap64(w);
          const unsigned take = (64 - nbits_in) >> 3;  // whole bytes that fit
          const unsigned keep = nbits_in + 8 * take;
          bits |= (w >> nbits_in) & (keep == 64 ? ~0ull : ~(~0ull >> keep));
          in_at += take;
          in_total += take;
          nbits_in = keep;
        } else {
          while (nbits_in <= 24) {
            if (in_at >= in_end) {
              unsigned count = 0;
              if (int r = io.read(io.ctx, x.in_buff, lzw_block_size, &count)) {
                result = r;
                return true;
              }
              if (count == 0) {
                result = expand_truncated;
                return true;
              }
              in_end = count > lzw_block_size ? lzw_block_size : count;
              in_at = 0;
            }
            bits |= uint64_t(x.in_buff[in_at++]) << (56 - nbits_in);
            nbits_in += 8;
            ++in_total;
          }
        }
      }
      const unsigned code = unsigned(bits >> (64 - width));
      bits <<= width;
      nbits_in -= width;
      if (code == lzw_end_code) return true;

      if (first) {
        if (code > 255) {  // a stream or a reset must go on with a byte
          result = expand_decode_error;
          return true;
        }
        first = false;
        old = code;
        old_len = 1;
        old_at = base + op;
        character = uint8_t(code);
        win[op++] = uint8_t(code);
      } else if (code == lzw_reset_code) {
        first = true;
        width = 9, max_code = 511, next = lzw_first_code;
        continue;
      } else {
        if (code > next) {  // not yet in the dictionary, and not the one being made
          result = expand_decode_error;
          return true;
        }
        const uint32_t at = op;
        unsigned len;
        if (characters_first && code < 256) {
          win[op] = uint8_t(code);
          len = 1;
        } else if (code == next) {  // the string being made: the old string and its first character
          if (old_len > decode_stack_size - 1) {
            result = expand_decode_error;
            return true;
          }
          copy_string(win + op, win + (old_at - base), old_len);
          win[op + old_len] = win[op];
          len = old_len + 1;
        } else {
          len = x.string_length[code];
          if (len > decode_stack_size) {
            result = expand_decode_error;
            return true;
          }
          if (x.string_at[code] >= base) copy_string(win + op, win + (x.string_at[code] - base), len);
          else unpack_string(x, win + op, len, uint16_t(code));  // left the window: from its chain
        }
        character = win[op];
        op += len;
        if (next <= max_code) {
          x.prefix_code[next] = uint16_t(old);
          x.append_character[next] = character;
          x.string_length[next] = uint16_t(old_len + 1);
          x.string_at[next] = old_at;  // the old string and, right after it, this one's first character
          ++next;
          // One code behind the compressor, which widens when it passes max_code.
          if (next == max_code && width < lzw_max_bits) ++width, max_code = (1u << width) - 1;
        }
        // A string's newest copy; a character keeps its place after the window.
        if (characters_first) {
          if (code >= 256) x.string_at[code] = base + at;
        } else {
          x.string_at[code < 256 ? unused_code : code] = base + at;  // without a test to guess
        }
        old = code;
        old_len = len;
        old_at = base + at;
      }
      if (op - flushed > lzw_block_size) {  // a whole block to write
        if ((result = flush_store(io, win + flushed, lzw_block_size))) return true;
        flushed += lzw_block_size;
        // Slide: keep the history, drop the rest. Until the next block is
        // written op grows by less than a block and two strings.
        if (op > expand_window - 2 * lzw_block_size - decode_stack_size) {
          const uint32_t shift = op - expand_history;
          std::memmove(win, win + shift, expand_history);
          base += shift;
          op -= shift;
          flushed -= shift;
          for (unsigned c = 0; c < 256; ++c) x.string_at[c] += shift;  // the characters stay where they are
        }
        return false;
      }
    }
  };
  bool characters_first = false;
  uint64_t bits_before = 0;
  for (;;) {
    if (characters_first ? codes.template operator()<true>() : codes.template operator()<false>()) break;
    const uint64_t bits_now = in_total * 8 - nbits_in;
    characters_first = (bits_now - bits_before) / width > lzw_block_size * 3 / 4;
    bits_before = bits_now;
  }
  // Hand back the state, with the bytes not yet written at the front of out_buff.
  std::memmove(win, win + flushed, op - flushed);
  x.out_point = op - flushed;
  x.num_bits = uint16_t(width);
  x.max_code = uint16_t(max_code);
  x.shift_val = uint16_t(32 - width);
  x.next_code = uint16_t(next);
  x.first_code = first;
  x.old_code = uint16_t(old);
  x.character = character;
  x.input_bit_buffer = uint32_t(bits >> 32);
  x.input_bit_count = uint16_t(nbits_in);
  x.in_point = uint16_t(in_at);
  x.max_point = uint16_t(in_end);
  if (result) return result;
  const unsigned rest = x.out_point;
  x.out_point = 0;
  return flush_store(io, win, rest);
}
