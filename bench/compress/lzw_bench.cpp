// Throughput of the LZW compressor and expander and of the CRC, compared like
// with like in one run on the same bytes:
// - whole processes, as a user runs them, all pinned to one core (taskset)
//   and timed by hyperfine: `qxtool pack` against `compress -b12 -c`,
//   `qxtool unpack` against `compress -d -c` and `gzip -d -c`, start-up and
//   writing the output file included;
// - in memory, where a peer library allows: our expander against zlib's
//   inflate of the same data gzipped (no library does .Z in memory, so our
//   compressor in memory is set against the user time of compress -b12).
//   These are timed before every round of processes, so that a busy spell
//   of the machine falls on both alike (Google Benchmark only keeps the
//   optimiser from dropping the work).
// The corpora are built from files on this machine, deterministically (sorted
// file lists, fixed sizes): text, binaries and already-compressed data.
// At the end the ratios of throughput and of size are printed.
// QX_BENCH_CPU picks the core (default: the last one); QX_BENCH_RUNS the
// hyperfine runs per command (default 11); QX_BENCH_ROUNDS how many times the
// commands of a corpus are run in turn (default 5), each command's best round
// counting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sched.h>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "compress/large_page_table.h"
#include "compress/crc32.h"
#include "compress/lzw.h"
#include "compress/expand_core.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

constexpr size_t text_size = 8 << 20;
constexpr size_t binary_size = 8 << 20;
constexpr size_t packed_size = 8 << 20;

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

// The output goes to a buffer kept from run to run, so that a run times the
// codec, not the first touch of fresh memory.
const bytes& our_compress(const bytes& in) {
  static auto enc = std::make_unique<lzw_encoder>();
  static mem_pipe p{nullptr, 0, {}};
  p.in = &in;
  p.at = 0;
  p.out.clear();
  p.out.reserve(in.size() + in.size() / 4);
  if (compress_stream(*enc, {mem_pipe::read, mem_pipe::write, &p, false}) != 0) std::abort();
  return p.out;
}

const bytes& our_expand(const bytes& in, size_t size_hint) {
  static auto x = std::make_unique<lzw_expander>();
  static mem_pipe p{nullptr, 0, {}};
  p.in = &in;
  p.at = 0;
  p.out.clear();
  p.out.reserve(size_hint);
  if (expand_stream(*x, {mem_pipe::read, mem_pipe::write, &p}) != 0) std::abort();
  return p.out;
}

size_t file_size(const std::string& p) { return size_t(fs::file_size(p)); }

void run_shell(const std::string& cmd) {
  int r = std::system(cmd.c_str());
  if (r == -1 || !WIFEXITED(r) || WEXITSTATUS(r) > 2) {  // compress exits 2 when the output grows
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

bytes read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// zlib's inflate of a gzip stream, in memory: the peer of our expander.
const bytes& zlib_inflate(const bytes& in, size_t size_hint) {
  static bytes out;
  out.resize(size_hint + 1);
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int r = inflate(&z, Z_FINISH);
  if (r != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// The best time of a few runs of f, in seconds.
template <class F>
double best_of(int times, F f) {
  double best = 1e30;
  for (int i = 0; i < times; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Seconds of one command over its runs: the median wall time, the mean CPU
// time (user and system), which waiting for a busy core does not inflate, and
// the mean user time alone (the process's own work, without its system calls).
struct timing {
  double wall, cpu, user;
};

// Each command run by hyperfine on one core: the commands and hyperfine
// itself pinned with taskset, so all start on the same core. `shell` false
// runs them without a shell (no redirection), for start-up alone.
std::vector<timing> hyperfine(const std::vector<std::string>& cmds, const std::string& cpu, const std::string& runs,
                              const std::string& dir, bool shell = true) {
  const std::string json = dir + "/hyperfine.json";
  std::string cmd = "taskset -c " + cpu + " hyperfine " + (shell ? "" : "-N ") + "--style none --warmup 2 --runs " +
                    runs + " --export-json " + json;
  for (const auto& c : cmds) cmd += " '" + c + "'";
  cmd += " > /dev/null";
  run_shell(cmd);
  std::ifstream in(json);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto values = [&](const char* key) {
    std::vector<double> v;
    const std::string k = std::string("\"") + key + "\":";
    for (size_t at = 0; (at = text.find(k, at)) != std::string::npos; at += k.size())
      v.push_back(std::strtod(text.c_str() + at + k.size(), nullptr));
    return v;
  };
  std::vector<double> median = values("median"), user = values("user"), system = values("system");
  if (median.size() != cmds.size() || user.size() != cmds.size() || system.size() != cmds.size()) {
    std::fprintf(stderr, "hyperfine gave %zu results for %zu commands\n", median.size(), cmds.size());
    std::exit(1);
  }
  std::vector<timing> t;
  for (size_t i = 0; i < cmds.size(); ++i) t.push_back({median[i], user[i] + system[i], user[i]});
  return t;
}

// The commands in `rounds` hyperfine runs, in turn forwards and backwards, so
// that a busy spell of the machine falls on every command alike; each
// command's figures are those of its best round (other load only adds time).
// `between` runs before each round (the in-memory timings, so that they
// share the machine's spells with the processes).
// `each`, when given, gets every round's figures.
template <class F>
std::vector<timing> hyperfine_rounds(const std::vector<std::string>& cmds, const std::string& cpu,
                                     const std::string& runs, const std::string& dir, int rounds, F between,
                                     std::vector<std::vector<timing>>* each = nullptr) {
  std::vector<timing> best(cmds.size(), {1e30, 1e30, 1e30});
  for (int r = 0; r < rounds; ++r) {
    between();
    std::vector<std::string> order = cmds;
    if (r % 2) std::reverse(order.begin(), order.end());
    std::vector<timing> t = hyperfine(order, cpu, runs, dir);
    if (r % 2) std::reverse(t.begin(), t.end());
    for (size_t i = 0; i < cmds.size(); ++i)
      best[i] = {std::min(best[i].wall, t[i].wall), std::min(best[i].cpu, t[i].cpu), std::min(best[i].user, t[i].user)};
    if (each) each->push_back(t);
  }
  return best;
}

// Min / median / max over the rounds of the speed ratio peer / ours (wall).
std::string ratio_spread(const std::vector<std::vector<timing>>& rounds, size_t ours, size_t peer) {
  std::vector<double> r;
  for (const auto& t : rounds) r.push_back(t[peer].wall / t[ours].wall);
  std::sort(r.begin(), r.end());
  double median = r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f / %.2f / %.2f", r.front(), median, r.back());
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  use_large_page_table();  // the compressor's table as qxtool and flopsave give it
  char tmpl[] = "/tmp/lzw_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const char* cpu_env = std::getenv("QX_BENCH_CPU");
  const char* runs_env = std::getenv("QX_BENCH_RUNS");
  const std::string cpu = cpu_env ? cpu_env : std::to_string(std::max(1u, std::thread::hardware_concurrency()) - 1);
  const std::string runs = runs_env ? runs_env : "11";
  const char* rounds_env = std::getenv("QX_BENCH_ROUNDS");
  const int rounds = std::max(1, rounds_env ? std::atoi(rounds_env) : 5);
  const std::string qxtool = QXTOOL_PATH;

  std::vector<corpus> corpora = build_corpus();
  struct sizes {
    size_t in, ours, z, gz;
  };
  std::map<std::string, sizes> size_of;
  std::map<std::string, bytes> packed_of, gz_of;
  for (auto& c : corpora) {
    c.path = dir + "/" + c.name;
    std::ofstream(c.path, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), long(c.data.size()));
    run_shell("compress -b12 -c " + c.path + " > " + c.path + ".Z");
    run_shell("gzip -6 -c " + c.path + " > " + c.path + ".gz");
    run_shell(qxtool + " pack --always " + c.path + " " + c.path + ".q > /dev/null");
    packed_of[c.name] = our_compress(c.data);
    gz_of[c.name] = read_file(c.path + ".gz");
    bytes piece = read_file(c.path + ".q");  // the tool writes what the core gives, after its header
    if (piece.size() != packed_of[c.name].size() + 24 ||
        !std::equal(packed_of[c.name].begin(), packed_of[c.name].end(), piece.begin() + 24)) {
      std::fprintf(stderr, "qxtool pack and the compressor in memory differ on %s\n", c.name.c_str());
      return 1;
    }
    if (our_expand(packed_of[c.name], c.data.size()) != c.data || zlib_inflate(gz_of[c.name], c.data.size()) != c.data) {
      std::fprintf(stderr, "round trip failed on %s\n", c.name.c_str());
      return 1;
    }
    size_of[c.name] = {c.data.size(), packed_of[c.name].size(), file_size(c.path + ".Z"), file_size(c.path + ".gz")};
  }

  {  // the in-memory runs on the same core
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::atoi(cpu.c_str()), &set);
    sched_setaffinity(0, sizeof set, &set);
  }

  // Whole processes.
  struct process_times {
    timing pack, b12, unpack, compress_d, gzip_d;
  };
  std::map<std::string, process_times> proc;
  std::map<std::string, std::vector<std::vector<timing>>> proc_rounds;
  struct memory_times {
    double compress = 1e30, expand = 1e30, inflate = 1e30;
  };
  std::map<std::string, memory_times> mem;
  double crc_rate = 0;  // bytes a second
  const std::string out = dir + "/out";
  for (auto& c : corpora) {
    const std::string f = c.path;
    memory_times& t = mem[c.name];
    auto in_memory = [&]() {
      t.compress = std::min(t.compress, best_of(5, [&] { benchmark::DoNotOptimize(our_compress(c.data)); }));
      t.expand = std::min(t.expand, best_of(5, [&] { benchmark::DoNotOptimize(our_expand(packed_of[c.name], c.data.size())); }));
      t.inflate = std::min(t.inflate, best_of(5, [&] { benchmark::DoNotOptimize(zlib_inflate(gz_of[c.name], c.data.size())); }));
      crc_rate = std::max(crc_rate, double(c.data.size()) /
                                        best_of(5, [&] { benchmark::DoNotOptimize(crc32_file(c.data.data(), c.data.size())); }));
    };
    std::vector<timing> m = hyperfine_rounds({qxtool + " pack --always " + f + " " + out + ".q",
                                       "compress -b12 -c " + f + " > " + out + ".Z",
                                       qxtool + " unpack " + f + ".q " + out,
                                       "compress -d -c " + f + ".Z > " + out,
                                       "gzip -d -c " + f + ".gz > " + out},
                                      cpu, runs, dir, rounds, in_memory, &proc_rounds[c.name]);
    proc[c.name] = {m[0], m[1], m[2], m[3], m[4]};
    std::fprintf(stderr, "processes, %s (median wall / mean CPU, ms): pack %.1f/%.1f, compress -b12 %.1f/%.1f, "
                 "unpack %.1f/%.1f, compress -d %.1f/%.1f, gzip -d %.1f/%.1f\n", c.name.c_str(),
                 m[0].wall * 1e3, m[0].cpu * 1e3, m[1].wall * 1e3, m[1].cpu * 1e3, m[2].wall * 1e3, m[2].cpu * 1e3,
                 m[3].wall * 1e3, m[3].cpu * 1e3, m[4].wall * 1e3, m[4].cpu * 1e3);
  }
  // Start-up alone: the check value of an empty file.
  const timing start = hyperfine({qxtool + " crc /dev/null"}, cpu, "50", dir, false)[0];

  std::printf("\nWhole processes on core %s (best of %d rounds of %s runs; speed ratios, above 1 is faster than the"
              " peer; median wall time, and in brackets CPU time):\n", cpu.c_str(), rounds, runs.c_str());
  std::printf("%-11s %9s | %-22s | %-22s | %-22s | %-26s\n", "corpus", "bytes", "pack / compress -b12",
              "unpack / compress -d", "unpack / gzip -d", "size: ours   b12   gzip -6");
  for (auto& c : corpora) {
    const sizes& s = size_of[c.name];
    const process_times& p = proc[c.name];
    std::printf("%-11s %9zu | %8.2fx (%5.2fx)      | %8.2fx (%5.2fx)      | %8.2fx (%5.2fx)      | %5.1f%% %5.1f%% %5.1f%%\n",
                c.name.c_str(), s.in, p.b12.wall / p.pack.wall, p.b12.cpu / p.pack.cpu,
                p.compress_d.wall / p.unpack.wall, p.compress_d.cpu / p.unpack.cpu, p.gzip_d.wall / p.unpack.wall,
                p.gzip_d.cpu / p.unpack.cpu, 100.0 * s.ours / s.in, 100.0 * s.z / s.in, 100.0 * s.gz / s.in);
  }
  std::printf("\nThe same speed ratios, each round's: min / median / max over the %d rounds:\n", rounds);
  std::printf("%-11s | %-22s | %-22s | %-22s\n", "corpus", "pack / compress -b12", "unpack / compress -d",
              "unpack / gzip -d");
  for (auto& c : corpora) {
    const auto& r = proc_rounds[c.name];
    std::printf("%-11s | %-22s | %-22s | %-22s\n", c.name.c_str(), ratio_spread(r, 0, 1).c_str(),
                ratio_spread(r, 2, 3).c_str(), ratio_spread(r, 2, 4).c_str());
  }
  std::printf("start-up of qxtool: %.2f ms\n", start.wall * 1e3);
  std::printf("\nIn memory, timed before each round of processes (MB/s of original bytes, best runs; zlib inflate\n"
              "is the in-memory peer of gzip -d; no library does the .Z format, so the user time of compress -b12\n"
              "above, start-up and stdio copies included, stands in for its in-memory work):\n");
  std::printf("%-11s %12s %16s %12s %12s %12s %16s\n", "corpus", "compress", "b12 user time", "ours / b12", "expand",
              "zlib inflate", "expand / zlib");
  for (auto& c : corpora) {
    const double n = double(c.data.size());
    const double ce = n / mem[c.name].compress, ex = n / mem[c.name].expand, zl = n / mem[c.name].inflate;
    double b12 = double(c.data.size()) / proc[c.name].b12.user;
    std::printf("%-11s %12.1f %16.1f %11.2fx %12.1f %12.1f %15.2fx\n", c.name.c_str(), ce / 1e6, b12 / 1e6,
                ce / b12, ex / 1e6, zl / 1e6, zl > 0 ? ex / zl : 0.0);
  }
  std::printf("CRC: %.2f GB/s of file bytes\n", crc_rate / 1e9);
  fs::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
