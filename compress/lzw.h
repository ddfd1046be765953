// LZW compressor of the compressed-file format: codes of 9 to 12 bits packed
// most significant bit first, 256 = reset, 257 = end of data, 258 to 4095 =
// strings. The core does no I/O of its own: source bytes come from a reader
// and output blocks of 8192 bytes go to a writer, both supplied by the caller
// (compress_file passes the source file and writeBlock).
#pragma once

#include <cstdint>

constexpr uint16_t lzw_reset_code = 256;  // empties the string table, width back to 9
constexpr uint16_t lzw_end_code = 257;    // end of data
constexpr uint16_t lzw_first_code = 258;  // first string code after a reset
constexpr uint16_t lzw_max_bits = 12;
constexpr unsigned lzw_block_size = 8192;  // input and output block size
constexpr unsigned lzw_table_size = 5021;  // a prime; the format's table size

// Results of compress_stream beyond those of the reader and the writer.
constexpr int lzw_empty = -2;     // the source holds no byte
constexpr int lzw_no_gain = -57;  // the first output block is not smaller than the input counted

struct compress_io {
  // Fills buf with up to size bytes and sets *count; fewer than size only at
  // the end of the source, 0 at its end. Returns 0, or a failure result (-2,
  // or -98 while the file is split) that ends the compression.
  int (*read)(void* ctx, uint8_t* buf, unsigned size, unsigned* count);
  // Hands one block of output on; returns 0 or the writer's result.
  int (*write)(void* ctx, const uint8_t* buf, unsigned count);
  void* ctx;
  // End with lzw_no_gain when the first block does not pay. Always true for a
  // stored file; false only where every stream must be completed (tests).
  bool gain_check;
};

// The dictionary maps (prefix_code, append_character) to code_value. The
// table can never fill (at most 3838 strings), so which strings it holds,
// and so every output byte, does not depend on how they are looked up. It is
// one direct table of the process, a row of lzw_child_row entries for each
// character indexed by prefix, allocated once and shared by every encoder
// (as the check value is: one compression at a time). An entry holds the
// code of the longer string, or the character itself when there is none, so
// that a lookup gives the code to go on with either way and a value below
// 256 says the string ended. The rows are one cache line longer than 4096
// entries, so that the same prefix of different characters falls into
// different cache sets. A reset puts back only the entries made, found by
// code in entered; compress_stream leaves the table empty when it returns.
constexpr unsigned lzw_child_row = (1u << lzw_max_bits) + 32;
constexpr unsigned lzw_child_slots = 256 * lzw_child_row;
constexpr unsigned lzw_max_strings = 4096 - lzw_first_code;
constexpr unsigned lzw_read_past = 13;  // bytes after the data that the parse's look ahead reads
constexpr unsigned lzw_side_span = 1024;  // bytes the second parse of a full table takes at most
constexpr unsigned long lzw_table_bytes = lzw_child_slots * sizeof(uint16_t);

// Hands the encoder memory of the caller's for the direct table: at least
// lzw_table_bytes, aligned to 16 bytes, kept for the life of the process (a
// host may give it memory backed by large pages, so that the table's lookups
// do not miss in the TLB and it is filled after one page fault). Takes
// effect at the next compression, which fills it; without, the encoder uses
// a table of its own.
void lzw_use_table(uint16_t* memory);

// Encoder state of one file (take it from the heap: about 50 KB).
struct lzw_encoder {
  uint16_t num_bits;           // current code width, 9 to 12
  uint16_t max_code;           // 2^num_bits - 1
  uint16_t shift_val;          // 32 - num_bits
  uint16_t next_code;          // next string code to assign
  uint16_t string_code;        // code of the string matched so far
  uint32_t output_bit_buffer;  // bits not yet written, the oldest at the top
  uint16_t output_bit_count;
  uint16_t in_point;           // read position in in_buff
  uint16_t max_point;          // bytes valid in in_buff
  uint16_t out_point;          // bytes filled in out_buff
  uint32_t bytes_in;           // input bytes taken since the last reset
  uint32_t bytes_out;          // output bytes produced since the last reset
  uint32_t check_point;        // bytes_in at which the ratio is next checked
  uint16_t checks_since;       // checks since the best ratio
  uint16_t ratio_old;          // best ratio since the last reset, per mille
  uint8_t first_block;         // 1 until the first output block is handed on
  uint32_t first_block_size;   // source bytes read while first_block is 1
  uint16_t pending_count;      // codes found and not yet packed
  uint16_t pending_next;       // next_code when the first of them was found
  uint16_t pending_rate;       // codes per 1024 input bytes in the last run of the loop
  uint32_t entered[lzw_max_strings];  // by code - 258: its index in the child table
  uint16_t pending[lzw_block_size];   // the codes found, in order; their widths follow from pending_next
  uint16_t side_codes[lzw_side_span];       // the second parse of a full table: its codes
  uint16_t side_starts[lzw_side_span + 1];  // and where each of its strings starts, from its first byte
  uint8_t in_buff[lzw_block_size + lzw_read_past];  // zeros after the data for the parse's look ahead
  uint8_t out_buff[lzw_block_size + 16];  // slack for the packer's word stores
};

// Compresses the whole source into a code stream: starts the CRC (crc32_init)
// and feeds every block read to it, sets the encoder up, runs the compression
// loop with its ratio checks and resets, writes the end sequence and hands the
// last, partly filled block on. Returns 0, lzw_empty, lzw_no_gain (nothing was
// handed to the writer; the caller takes first_block_size back off its count
// of bytes read), or a result of the reader or the writer.
int compress_stream(lzw_encoder& e, const compress_io& io);
