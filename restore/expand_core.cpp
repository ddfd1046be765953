#include "restore/expand_core.h"

#include <cstring>

#include "compress/crc32.h"

namespace {

void set_width(lzw_expander& x, uint16_t bits) {
  x.num_bits = bits;
  x.max_code = uint16_t((1u << bits) - 1);
  x.shift_val = uint16_t(32 - bits);
}

// The next byte of the code stream; sets result (and returns 0) when the
// reader fails or has no more data.
inline uint8_t fetch_byte(lzw_expander& x, const expand_io& io, int& result) {
  if (x.in_point >= x.max_point) {
    unsigned count = 0;
    if (int r = io.read(io.ctx, x.in_buff, lzw_block_size, &count)) {
      result = r;
      return 0;
    }
    if (count == 0) {
      result = expand_truncated;
      return 0;
    }
    x.max_point = uint16_t(count > lzw_block_size ? lzw_block_size : count);
    x.in_point = 0;
  }
  return x.in_buff[x.in_point++];
}

// The next code, most significant bit first, keeping 25 to 32 bits read
// ahead; the end code when result was set to a failure.
inline uint16_t input_code(lzw_expander& x, const expand_io& io, int& result) {
  while (x.input_bit_count <= 24) {
    uint8_t b = fetch_byte(x, io, result);
    if (result) return lzw_end_code;
    x.input_bit_buffer |= uint32_t(b) << (24 - x.input_bit_count);
    x.input_bit_count = uint16_t(x.input_bit_count + 8);
  }
  uint16_t code = uint16_t(x.input_bit_buffer >> x.shift_val);
  x.input_bit_buffer <<= x.num_bits;
  x.input_bit_count = uint16_t(x.input_bit_count - x.num_bits);
  return code;
}

inline unsigned string_len(const lzw_expander& x, uint16_t code) { return code < 256 ? 1 : x.string_length[code]; }

// Writes the string of code, first character first, at place, which has room
// bytes; returns its length. A string longer than room sets result to the
// decode error and writes nothing.
inline unsigned unpack_string(const lzw_expander& x, uint8_t* place, unsigned room, uint16_t code, int& result) {
  unsigned len = string_len(x, code);
  if (len > room) {
    result = expand_decode_error;
    return 0;
  }
  for (unsigned i = len - 1; i > 0; --i) {  // the chain runs from the last character back
    place[i] = x.append_character[code];
    code = x.prefix_code[code];
  }
  place[0] = uint8_t(code);
  return len;
}

// Takes the CRC over the first count bytes of out_buff and writes them.
int flush_store(lzw_expander& x, const expand_io& io, unsigned count) {
  if (count == 0) return 0;
  crc32_calc(x.out_buff, count);
  return io.write(io.ctx, x.out_buff, count);
}

// After bytes were added to out_buff: once it holds more than one block,
// writes the block and moves the rest to the front.
inline int store_done(lzw_expander& x, const expand_io& io) {
  if (x.out_point <= lzw_block_size) return 0;
  if (int r = flush_store(x, io, lzw_block_size)) return r;
  x.out_point = uint16_t(x.out_point - lzw_block_size);
  std::memmove(x.out_buff, x.out_buff + lzw_block_size, x.out_point);
  return 0;
}

}  // namespace

int expand_stream(lzw_expander& x, const expand_io& io) {
  set_width(x, 9);
  x.next_code = lzw_first_code;
  x.first_code = 1;
  x.old_code = 0;
  x.character = 0;
  x.input_bit_buffer = 0;
  x.input_bit_count = 0;
  x.in_point = x.max_point = lzw_block_size;
  x.out_point = 0;
  std::memset(x.prefix_code, 0, sizeof x.prefix_code);
  std::memset(x.append_character, 0, sizeof x.append_character);
  std::memset(x.string_length, 0, sizeof x.string_length);
  crc32_init();

  int result = 0;
  for (;;) {
    uint16_t code = input_code(x, io, result);
    if (code == lzw_end_code) break;  // the end, or result holds a failure
    if (x.first_code) {
      if (code > 255) {  // a stream or a reset must go on with a byte
        result = expand_decode_error;
        break;
      }
      x.first_code = 0;
      x.old_code = code;
      x.character = uint8_t(code);
      x.out_buff[x.out_point++] = uint8_t(code);
    } else if (code == lzw_reset_code) {
      x.first_code = 1;
      set_width(x, 9);
      x.next_code = lzw_first_code;
      continue;
    } else {
      if (code > x.next_code) {  // not yet in the dictionary, and not the one being made
        result = expand_decode_error;
        break;
      }
      uint8_t* const decode_stack = x.out_buff + x.out_point;
      unsigned len;
      if (code == x.next_code) {  // the string being made: the old string and its first character
        len = unpack_string(x, decode_stack, decode_stack_size - 1, x.old_code, result);
        if (result) break;
        decode_stack[len++] = x.character;
      } else {
        len = unpack_string(x, decode_stack, decode_stack_size, code, result);
        if (result) break;
      }
      x.character = decode_stack[0];
      x.out_point = uint16_t(x.out_point + len);
      if (x.next_code <= x.max_code) {
        x.prefix_code[x.next_code] = x.old_code;
        x.append_character[x.next_code] = x.character;
        x.string_length[x.next_code] = uint16_t(string_len(x, x.old_code) + 1);
        ++x.next_code;
        // One code behind the compressor, which widens when it passes max_code.
        if (x.next_code == x.max_code && x.num_bits < lzw_max_bits) set_width(x, uint16_t(x.num_bits + 1));
      }
      x.old_code = code;
    }
    if ((result = store_done(x, io))) break;
  }
  if (result) return result;
  return flush_store(x, io, x.out_point);
}
