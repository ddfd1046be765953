// qxtool crc FILE: the file check value of the compressed-file format.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "pc/printable.h"
#include "compress/crc32.h"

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
  static uint8_t block[8192];  // the check value is defined over 8192-byte blocks
  crc32_init();
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) crc32_calc(block, unsigned(n));
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    std::fprintf(stderr, "qxtool crc: cannot read %s\n", pc::printable(argv[1]).c_str());
    return 1;
  }
  std::printf("%08X  %s\n", unsigned(crc32_value()), argv[1]);
  return 0;
}

}  // namespace
