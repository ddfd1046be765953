// LZW expander of the compressed-file format: the decode loop of expand_file.
// The core does no I/O of its own: the code stream comes from a reader (in
// the restore program, the part reader that follows a split file across
// disks) and the expanded bytes go to a writer, in blocks of 8192 bytes.
#pragma once

#include <cstdint>

#include "compress/lzw.h"

constexpr unsigned decode_stack_size = 4000;  // longest string the decoder takes
constexpr int expand_truncated = -1;          // the data ended before the end code
constexpr int expand_decode_error = -57;      // a code the dictionary cannot give

struct expand_io {
  // Fills buf with up to size bytes of the code stream and sets *count, 0
  // when there is no more data. Returns 0, or a failure result that ends the
  // expansion (a captured DOS error code, -2, -5, -51 ...).
  int (*read)(void* ctx, uint8_t* buf, unsigned size, unsigned* count);
  // Writes count expanded bytes; returns 0 or a failure result (-12, ...).
  int (*write)(void* ctx, const uint8_t* buf, unsigned count);
  void* ctx;
};

// The output window: every string is also copied from where it was last
// written, so out_buff keeps the last expand_history bytes written besides
// those not yet written; past expand_window bytes it slides back.
constexpr unsigned expand_window = 1u << 18;
constexpr unsigned expand_history = 1u << 16;
constexpr unsigned expand_characters = expand_window + decode_stack_size + 64;  // their place in out_buff

// Tables and buffers of one file (take it from the heap: about 300 KB); the
// decoder's state (code width, next code, bits read ahead ...) lives inside
// expand_stream. Besides prefix_code and append_character, the dictionary
// keeps the length of every string and the output offset where it was last
// written, so that a string still in the window is copied in one go, not
// unpacked from its chain; one that has left it is unpacked (unpack_string)
// and so comes back. After expand_stream fails, out_buff holds the out_point
// bytes decoded since the last block written (a rescue may still write them);
// after it succeeds, out_point is 0.
struct lzw_expander {
  uint32_t out_point;  // bytes decoded and not written, at the front of out_buff
  uint16_t prefix_code[lzw_table_size];
  uint8_t append_character[lzw_table_size];
  uint16_t string_length[lzw_table_size];
  uint64_t string_at[lzw_table_size];  // output offset of the string's last copy
  uint8_t in_buff[lzw_block_size];
  // The window with 64 bytes of slack for 16-byte copies, then the 256
  // one-character strings (and again slack), copied from as any other.
  uint8_t out_buff[expand_characters + 256 + 16];
};

// Expands one code stream until its end code: starts the CRC (crc32_init)
// and takes it over the expanded bytes in pieces of 8192 from the start, the
// last piece shorter, each written as it is complete. Returns 0 (compare
// crc32_value() with the header of the last part read), expand_truncated,
// expand_decode_error (also for a code above the next free code, or a first
// code that is no byte), or a result of the reader or the writer.
int expand_stream(lzw_expander& x, const expand_io& io);
