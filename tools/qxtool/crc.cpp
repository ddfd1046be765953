// qxtool crc FILE: the file check value of the compressed-file format.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "pc/printable.h"
#include "compress/crc32.h"
#include "io_buffers.h"

namespace {

int run_crc(int argc, char** argv);
const tool_command crc_cmd("crc", "FILE", "print the file's check value (as stored in a compressed-file header)", run_crc);

int run_crc(int argc, char** argv) {
  if (argc != 2) return tool_usage(crc_cmd);
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "qxtool crc: cannot open %s: %s\n", pc::printable(argv[1]).c_str(), std::strerror(errno));
    return 1;
  }
  // Read in large pieces; the check value is defined over 8192-byte blocks,
  // so each piece is fed in blocks of that size (only the file's last block
  // is shorter: fread fills a piece whole until the end of the file).
  constexpr size_t crc_block = 8192;
  static uint8_t piece[qxtool::io_buffer_size];
  static_assert(sizeof piece % crc_block == 0);
  crc32_init();
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
    for (size_t at = 0; at < n; at += crc_block) crc32_calc(piece + at, unsigned(std::min(crc_block, n - at)));
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    std::fprintf(stderr, "qxtool crc: cannot read %s\n", pc::printable(argv[1]).c_str());
    return 1;
  }
  std::printf("%08X  %s\n", unsigned(crc32_value()), pc::printable_utf8(argv[1]).c_str());
  return 0;
}

}  // namespace
