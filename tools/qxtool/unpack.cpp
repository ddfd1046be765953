// qxtool unpack PIECE... OUT: the pieces of a compressed file, in disk order,
// back to the file they were made from. Every piece starts with its copy of
// the header; the CRC is compared with the header of the last piece.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "pc/printable.h"
#include "compress/compr_head.h"
#include "compress/crc32.h"
#include "io_buffers.h"
#include "compress/expand_core.h"
#include "safe_output.h"

namespace {

constexpr int piece_failed = -5;  // a piece cannot be opened, or its header is bad

struct unpack_job {
  char** pieces = nullptr;
  int count = 0;
  int current = -1;       // piece being read
  std::FILE* in = nullptr;
  qxtool::safe_output out;
  compr_head head{};      // header of the last piece opened
  std::string problem;    // what went wrong with a piece
  uint64_t written = 0;
};

// Opens the next piece and reads its header.
int open_piece(unpack_job& job) {
  if (job.in) std::fclose(job.in);
  job.in = nullptr;
  const char* path = job.pieces[++job.current];
  job.in = std::fopen(path, "rb");
  if (!job.in) {
    job.problem = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return piece_failed;
  }
  qxtool::use_io_buffer(job.in, qxtool::io_side::input);
  uint8_t raw[compr_head_size];
  size_t n = std::fread(raw, 1, sizeof raw, job.in);
  if (n < sizeof raw) {
    job.problem = std::string(path) + ": header cut short (" + std::to_string(n) + " of 24 bytes)";
    return piece_failed;
  }
  if (!compr_head_is_signed(raw)) {
    job.problem = std::string(path) + ": not a piece of a compressed file (wrong signature)";
    return piece_failed;
  }
  compr_head_load(raw, job.head);
  return 0;
}

// The part reader: the rest of the current piece, then the next piece.
int unpack_read(void* ctx, uint8_t* buf, unsigned size, unsigned* count) {
  auto* job = static_cast<unpack_job*>(ctx);
  *count = 0;
  for (;;) {
    *count = unsigned(std::fread(buf, 1, size, job->in));
    if (std::ferror(job->in)) {
      job->problem = std::string("cannot read ") + job->pieces[job->current];
      return -2;
    }
    if (*count > 0 || job->current + 1 >= job->count) return 0;
    if (int r = open_piece(*job)) return r;
  }
}

int unpack_write(void* ctx, const uint8_t* buf, unsigned count) {
  auto* job = static_cast<unpack_job*>(ctx);
  if (std::fwrite(buf, 1, count, job->out.file) != count) return -3;
  job->written += count;
  return 0;
}

int run_unpack(int argc, char** argv);
const tool_command unpack_cmd("unpack", "PIECE... OUT", "expand a compressed file from its pieces (in disk order) and check its CRC",
                              run_unpack);

int run_unpack(int argc, char** argv) {
  if (argc < 3) return tool_usage(unpack_cmd);
  const char* out_path = argv[argc - 1];
  std::string same;
  if (qxtool::same_file_as_input(out_path, std::vector<std::string>(argv + 1, argv + argc - 1), same)) {
    std::fprintf(stderr, "qxtool unpack: %s is the input piece %s; nothing written\n", pc::printable(out_path).c_str(), pc::printable(same).c_str());
    return 1;
  }
  const bool out_existed = ::access(out_path, F_OK) == 0;
  unpack_job job{};
  job.pieces = argv + 1;
  job.count = argc - 2;
  int r = open_piece(job);
  if (r == 0) {
    if (!job.out.open(out_path)) {
      std::fprintf(stderr, "qxtool unpack: cannot create a file beside %s: %s\n", pc::printable(out_path).c_str(), std::strerror(errno));
      std::fclose(job.in);
      return 1;
    }
    qxtool::use_io_buffer(job.out.file, qxtool::io_side::output);
    auto x = std::make_unique<lzw_expander>();
    r = expand_stream(*x, expand_io{unpack_read, unpack_write, &job});
  }
  // The end code may lie before the last piece (a piece can hold nothing
  // but filler bits); the final CRC is in the last piece's header.
  while (r == 0 && job.current + 1 < job.count) r = open_piece(job);
  if (job.in) std::fclose(job.in);
  const uint32_t stored = uint32_t(job.head.crc_high) << 16 | job.head.crc_low;
  const uint32_t computed = crc32_value();
  if (r == 0 && stored != computed) {
    // The expanded data is kept, as the restore program keeps such a file,
    // but never in place of a file that was there before.
    if (out_existed) {
      std::fprintf(stderr, "qxtool unpack: CRC mismatch (stored %08X, computed %08X); %s is left as it was\n",
                   unsigned(stored), unsigned(computed), pc::printable(out_path).c_str());
      return 1;
    }
    if (!job.out.commit()) r = -3;
    else {
      std::fprintf(stderr, "qxtool unpack: %s: CRC mismatch (stored %08X, computed %08X); the output is kept\n",
                   pc::printable(out_path).c_str(), unsigned(stored), unsigned(computed));
      return 1;
    }
  }
  if (r == 0 && !job.out.commit()) r = -3;
  if (r != 0) {
    job.out.discard();  // an existing OUT stays as it was
    const char* last = job.pieces[job.current < 0 ? 0 : job.current];
    switch (r) {
      case expand_truncated: std::fprintf(stderr, "qxtool unpack: %s: the data ends before the end code\n", pc::printable(last).c_str()); break;
      case expand_decode_error:
        std::fprintf(stderr, "qxtool unpack: %s: decode error (a code the dictionary cannot give)\n", pc::printable(last).c_str());
        break;
      case -3: std::fprintf(stderr, "qxtool unpack: cannot write %s\n", pc::printable(out_path).c_str()); break;
      default: std::fprintf(stderr, "qxtool unpack: %s\n", pc::printable(job.problem).c_str()); break;
    }
    return 1;
  }
  char name[compr_name_size + 1] = {};
  std::memcpy(name, job.head.filename, compr_name_size);
  std::printf("%s: %llu bytes, stored name %s, CRC %08X\n", pc::printable(out_path).c_str(), static_cast<unsigned long long>(job.written), pc::printable(name).c_str(),
              unsigned(computed));
  return 0;
}

}  // namespace
