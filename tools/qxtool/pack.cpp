// qxtool pack IN OUT: a host file to the compressed-file format.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "compress/large_page_table.h"
#include "command.h"
#include "pc/printable.h"
#include "compress/compr_head.h"
#include "compress/crc32.h"
#include "compress/lzw.h"
#include "io_buffers.h"
#include "safe_output.h"

namespace {

// NAME.EXT for the header: the host name's last component, upper case, cut
// to eight characters and a three-character extension.
std::string dos_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string base = slash ? slash + 1 : path;
  size_t dot = base.rfind('.');
  std::string name = base.substr(0, dot == 0 || dot == std::string::npos ? base.size() : dot);
  std::string ext = dot == 0 || dot == std::string::npos ? "" : base.substr(dot + 1);
  auto dosify = [](std::string s, size_t n) {
    s = s.substr(0, n);
    for (char& c : s) c = std::isalnum(uint8_t(c)) || std::strchr("!#$%&'()-@^_`{}~", c) ? char(std::toupper(uint8_t(c))) : '_';
    return s;
  };
  name = dosify(name, 8);
  ext = dosify(ext, 3);
  return ext.empty() ? name : name + "." + ext;
}

struct pack_job {
  std::FILE* in;
  const char* out_path;
  qxtool::safe_output out;  // created when the first block is handed on
  compr_head head;
  uint64_t read_total = 0;
  uint64_t written = 0;
  bool read_failed = false;
};

int pack_read(void* ctx, uint8_t* buf, unsigned size, unsigned* count) {
  auto* job = static_cast<pack_job*>(ctx);
  *count = unsigned(std::fread(buf, 1, size, job->in));
  job->read_total += *count;
  job->read_failed = std::ferror(job->in);
  return job->read_failed ? -2 : 0;
}

int pack_write(void* ctx, const uint8_t* buf, unsigned count) {
  auto* job = static_cast<pack_job*>(ctx);
  if (!job->out.file) {
    if (!job->out.open(job->out_path)) return -6;
    qxtool::use_io_buffer(job->out.file, qxtool::io_side::output);
    uint8_t raw[compr_head_size];
    compr_head_store(job->head, raw);  // the CRC fields still hold the start value
    if (std::fwrite(raw, 1, sizeof raw, job->out.file) != sizeof raw) return -3;
    job->written = sizeof raw;
  }
  if (std::fwrite(buf, 1, count, job->out.file) != count) return -3;
  job->written += count;
  return 0;
}

int run_pack(int argc, char** argv);
const tool_command pack_cmd("pack", "[--always] IN OUT",
                            "compress a host file into the compressed-file format (--always: even when it does not pay)",
                            run_pack);

constexpr int exit_no_gain = 3;  // compression does not pay: nothing written (see --help)

int run_pack(int argc, char** argv) {
  // --always completes the code stream even when it does not pay, as the
  // backup program never does: for measuring the codec on any data.
  const bool always = argc == 4 && !std::strcmp(argv[1], "--always");
  if (argc != 3 && !always) return tool_usage(pack_cmd);
  const char* in_path = argv[argc - 2];
  const char* out_path = argv[argc - 1];
  std::string same;
  if (qxtool::same_file_as_input(out_path, {in_path}, same)) {
    std::fprintf(stderr, "qxtool pack: %s is the input file; nothing written\n", pc::printable(out_path).c_str());
    return 1;
  }
  pack_job job{};
  job.in = std::fopen(in_path, "rb");
  job.out_path = out_path;
  if (!job.in) {
    std::fprintf(stderr, "qxtool pack: cannot open %s: %s\n", pc::printable(in_path).c_str(), std::strerror(errno));
    return 1;
  }
  qxtool::use_io_buffer(job.in, qxtool::io_side::input);
  std::string name = dos_name(in_path);
  job.head = compr_head_make(name.c_str());
  auto enc = std::make_unique<lzw_encoder>();
  use_large_page_table();
  int r = compress_stream(*enc, compress_io{pack_read, pack_write, &job, !always});
  std::fclose(job.in);
  if (r == 0) {  // the header again, now with the file's CRC
    uint32_t crc = crc32_value();
    job.head.crc_low = uint16_t(crc);
    job.head.crc_high = uint16_t(crc >> 16);
    uint8_t raw[compr_head_size];
    compr_head_store(job.head, raw);
    if (std::fseek(job.out.file, 0, SEEK_SET) != 0 || std::fwrite(raw, 1, sizeof raw, job.out.file) != sizeof raw)
      r = -3;
    if (r == 0 && !job.out.commit()) r = -3;
  }
  if (r != 0) {
    job.out.discard();  // an existing OUT stays as it was
    switch (r) {
      case lzw_no_gain:
        std::fprintf(stderr, "qxtool pack: %s: compression does not pay; nothing written\n", pc::printable(in_path).c_str());
        return exit_no_gain;
      case -2:  // an empty source and a failed read share the code
        if (job.read_failed)
          std::fprintf(stderr, "qxtool pack: cannot read %s\n", pc::printable(in_path).c_str());
        else
          std::fprintf(stderr, "qxtool pack: %s is empty; nothing written\n", pc::printable(in_path).c_str());
        break;
      case -6: std::fprintf(stderr, "qxtool pack: cannot create a file beside %s: %s\n", pc::printable(out_path).c_str(), std::strerror(errno)); break;
      default: std::fprintf(stderr, "qxtool pack: cannot write %s\n", pc::printable(out_path).c_str()); break;
    }
    return 1;
  }
  std::printf("%s -> %s: %llu bytes to %llu, name %s, CRC %08X\n", pc::printable(in_path).c_str(), pc::printable(out_path).c_str(),
              static_cast<unsigned long long>(job.read_total), static_cast<unsigned long long>(job.written), pc::printable(name).c_str(),
              unsigned(crc32_value()));
  return 0;
}

}  // namespace
