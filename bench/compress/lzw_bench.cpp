// Throughput of the LZW compressor and expander and of the CRC, beside
// `compress -b12`, `compress -d` and `gzip -d` run on the same bytes in the
// same run. The corpus is built from files on this machine, deterministically
// (sorted file lists, fixed sizes): text, binaries and already-compressed data.
// At the end the ratios of throughput and of size are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compress/crc32.h"
#include "compress/lzw.h"
#include "restore/expand_core.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

constexpr size_t text_size = 4 << 20;
constexpr size_t binary_size = 4 << 20;
constexpr size_t packed_size = 2 << 20;

// Regular files under root (recursively when asked) whose name passes keep,
// sorted by path.
std::vector<fs::path> files_under(const fs::path& root, bool recursive, bool (*keep)(const fs::path&)) {
  std::vector<fs::path> out;
  std::error_code ec;
  auto add = [&](const fs::directory_entry& e) {
    if (e.is_regular_file(ec) && !e.is_symlink(ec) && keep(e.path())) out.push_back(e.path());
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; it != end;
         it.increment(ec))
      add(*it);
  } else {
    for (fs::directory_iterator it(root, ec), end; it != end; it.increment(ec)) add(*it);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void append_files(bytes& to, const std::vector<fs::path>& files, size_t limit) {
  for (const auto& f : files) {
    if (to.size() >= limit) break;
    std::ifstream in(f, std::ios::binary);
    bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    to.insert(to.end(), b.begin(), b.begin() + long(std::min(b.size(), limit - to.size())));
  }
}

struct corpus {
  std::string name;
  bytes data;
  std::string path;  // the data as a file, for the external programs
};

std::vector<corpus> build_corpus() {
  std::vector<corpus> c;
  bytes text;
  append_files(text, files_under("/usr/share/common-licenses", false, [](const fs::path&) { return true; }), text_size);
  append_files(text, files_under("/usr/share/doc", true, [](const fs::path& p) { return p.filename() == "copyright"; }),
               text_size);
  append_files(text, files_under("/usr/include", true, [](const fs::path& p) { return p.extension() == ".h"; }), text_size);
  bytes bin;
  append_files(bin, files_under("/usr/bin", false, [](const fs::path&) { return true; }), binary_size);
  bytes packed;
  append_files(packed, files_under("/usr/share/doc", true, [](const fs::path& p) { return p.extension() == ".gz"; }),
               packed_size);
  c.push_back({"text", std::move(text), ""});
  c.push_back({"binary", std::move(bin), ""});
  c.push_back({"compressed", std::move(packed), ""});
  return c;
}

struct mem_pipe {
  const bytes* in;
  size_t at = 0;
  bytes out;
  static int read(void* ctx, uint8_t* buf, unsigned n, unsigned* count) {
    auto* p = static_cast<mem_pipe*>(ctx);
    size_t take = std::min<size_t>(n, p->in->size() - p->at);
    std::copy_n(p->in->data() + p->at, take, buf);
    p->at += take;
    *count = unsigned(take);
    return 0;
  }
  static int write(void* ctx, const uint8_t* buf, unsigned n) {
    auto* p = static_cast<mem_pipe*>(ctx);
    p->out.insert(p->out.end(), buf, buf + n);
    return 0;
  }
};

bytes our_compress(const bytes& in) {
  static auto enc = std::make_unique<lzw_encoder>();
  mem_pipe p{&in, 0, {}};
  p.out.reserve(in.size() + in.size() / 4);
  if (compress_stream(*enc, {mem_pipe::read, mem_pipe::write, &p, false}) != 0) std::abort();
  return std::move(p.out);
}

bytes our_expand(const bytes& in, size_t size_hint) {
  static auto x = std::make_unique<lzw_expander>();
  mem_pipe p{&in, 0, {}};
  p.out.reserve(size_hint);
  if (expand_stream(*x, {mem_pipe::read, mem_pipe::write, &p}) != 0) std::abort();
  return std::move(p.out);
}

size_t file_size(const std::string& p) { return size_t(fs::file_size(p)); }

void run_shell(const std::string& cmd) {
  int r = std::system(cmd.c_str());
  if (r == -1 || !WIFEXITED(r) || WEXITSTATUS(r) > 2) {  // compress exits 2 when the output grows
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

// Times one shell command per iteration (wall clock: start-up and writing to
// /dev/null included, a millisecond or so against runs of tens of them).
void time_shell(benchmark::State& st, const std::string& cmd, size_t work_bytes) {
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    run_shell(cmd);
    st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  st.SetBytesProcessed(int64_t(st.iterations() * work_bytes));
}

// Keeps every run's throughput by name, to print the ratios at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;  // bytes per second
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.counters.count("bytes_per_second")) rate[r.run_name.function_name] = r.counters.at("bytes_per_second");
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/lzw_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  std::vector<corpus> corpora = build_corpus();
  struct sizes {
    size_t in, ours, z, gz;
  };
  std::map<std::string, sizes> size_of;
  std::map<std::string, bytes> packed_of;
  for (auto& c : corpora) {
    c.path = dir + "/" + c.name;
    std::ofstream(c.path, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), long(c.data.size()));
    run_shell("compress -b12 -c " + c.path + " > " + c.path + ".Z");
    run_shell("gzip -6 -c " + c.path + " > " + c.path + ".gz");
    packed_of[c.name] = our_compress(c.data);
    if (our_expand(packed_of[c.name], c.data.size()) != c.data) {
      std::fprintf(stderr, "round trip failed on %s\n", c.name.c_str());
      return 1;
    }
    size_of[c.name] = {c.data.size(), packed_of[c.name].size(), file_size(c.path + ".Z"), file_size(c.path + ".gz")};
  }

  for (auto& c : corpora) {
    const corpus* cp = &c;
    const bytes* packed = &packed_of[c.name];
    benchmark::RegisterBenchmark(("compress/ours/" + c.name).c_str(), [cp](benchmark::State& st) {
      for (auto _ : st) benchmark::DoNotOptimize(our_compress(cp->data));
      st.SetBytesProcessed(int64_t(st.iterations() * cp->data.size()));
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("compress/b12/" + c.name).c_str(), [cp](benchmark::State& st) {
      time_shell(st, "compress -b12 -c " + cp->path + " > /dev/null", cp->data.size());
    })->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/ours/" + c.name).c_str(), [cp, packed](benchmark::State& st) {
      for (auto _ : st) benchmark::DoNotOptimize(our_expand(*packed, cp->data.size()));
      st.SetBytesProcessed(int64_t(st.iterations() * cp->data.size()));
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/compress-d/" + c.name).c_str(), [cp](benchmark::State& st) {
      time_shell(st, "compress -d -c " + cp->path + ".Z > /dev/null", cp->data.size());
    })->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/gzip-d/" + c.name).c_str(), [cp](benchmark::State& st) {
      time_shell(st, "gzip -d -c " + cp->path + ".gz > /dev/null", cp->data.size());
    })->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  const corpus* all = &corpora[1];
  benchmark::RegisterBenchmark("crc/file", [all](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(crc32_file(all->data.data(), all->data.size()));
    st.SetBytesProcessed(int64_t(st.iterations() * all->data.size()));
  })->UseRealTime();

  ratio_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);

  auto r = [&](const std::string& n) { return rep.rate.count(n) ? rep.rate[n] : 0.0; };
  std::printf("\n%-11s %9s | %-22s %-22s %-18s | %-28s\n", "corpus", "bytes", "compress: ours/b12", "expand: ours/compress-d",
              "expand: ours/gzip-d", "size: ours  b12  gzip -6");
  for (auto& c : corpora) {
    const sizes& s = size_of[c.name];
    auto ratio = [&](const std::string& a, const std::string& b) { return r(b) > 0 ? r(a) / r(b) : 0.0; };
    std::printf("%-11s %9zu | %6.2fx %14s %6.2fx %15s %6.2fx %11s | %5.1f%% %5.1f%% %5.1f%%\n", c.name.c_str(), s.in,
                ratio("compress/ours/" + c.name, "compress/b12/" + c.name), "",
                ratio("expand/ours/" + c.name, "expand/compress-d/" + c.name), "",
                ratio("expand/ours/" + c.name, "expand/gzip-d/" + c.name), "", 100.0 * s.ours / s.in, 100.0 * s.z / s.in,
                100.0 * s.gz / s.in);
  }
  std::printf("CRC: %.2f GB/s of file bytes\n", r("crc/file") / 1e9);
  fs::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
