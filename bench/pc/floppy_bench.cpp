// A 1.4 MB tree (large and small files, nested directories) copied from the
// host onto a fresh formatted 1.44M image through our DOS, in process
// (machine start included): the cost of the DOS and FAT-12 layers, for
// profiling. Set against mcopy -s it is timed as whole processes, like with
// like, by qxpc_copy_bench.sh.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pc/dos.h"

#include "pc/floppy.h"
#include "pc/machine.h"

namespace {

std::string work;
std::vector<char> fresh_image;

// Fills the file with n letters from A to Z drawn from a generator seeded with seed, so the same
// arguments give the same bytes in every run.
void put(const std::string& path, size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char('A' + r() % 26);
  std::ofstream(path, std::ios::binary) << s;
}

// Both benchmarks call this first; a non-empty work marks the tree and the image as already built,
// so they share one source tree and one template.
void setup() {
  if (!work.empty()) return;
  char tmpl[] = "/tmp/qx-floppy-bench-XXXXXX";
  work = mkdtemp(tmpl);
  std::string t = work + "/tree";
  // mkdir makes one level at a time, so the list names parents before children, the empty string
  // being the tree's own root.
  for (const char* d : {"", "/BIG", "/SMALL", "/SMALL/ONE", "/SMALL/TWO"}) ::mkdir((t + d).c_str(), 0700);
  put(t + "/BIG/A.DAT", 300000, 1);
  put(t + "/BIG/B.DAT", 300000, 2);
  put(t + "/BIG/C.DAT", 300000, 3);
  put(t + "/BIG/D.DAT", 200000, 4);
  // Sizes climb from 1000 to 3970 bytes, 248,500 in all; even i goes to TWO and odd i to ONE, 50
  // files each.
  for (int i = 0; i < 100; ++i)
    put(t + (i % 2 ? "/SMALL/ONE/F" : "/SMALL/TWO/F") + std::to_string(i) + ".TXT", 1000 + 30 * i, 10 + i);
  ::mkdir((work + "/empty").c_str(), 0700);
  std::string img = work + "/template.img";
  std::string error;
  pc::floppy::create_image(img, pc::floppy::media::d35_hd, 3, error);
  auto sys = pc::floppy::empty_volume(3, 0x12345678, "");
  // Mode r+b overwrites the start of the image with the empty volume and keeps the bytes after it;
  // w would truncate the file.
  std::FILE* f = std::fopen(img.c_str(), "r+b");
  std::fwrite(sys.data(), 1, sys.size(), f);
  std::fclose(f);
  std::ifstream in(img, std::ios::binary);
  fresh_image.assign(std::istreambuf_iterator<char>(in), {});
}

// Opening for output truncates, so nothing of the previous iteration's copy is left on the image.
void fresh(const std::string& img) { std::ofstream(img, std::ios::binary).write(fresh_image.data(), std::streamsize(fresh_image.size())); }

// Reads the host tree as mcopy does (plain host reads) and writes it through
// DOS onto A:, directories first made with DOS, files in 32 KiB writes.
void copy_tree(const std::string& host, const std::string& to) {
  // The names are collected before any copying, so the directory handle is closed before the
  // recursion and no handles pile up with depth.
  std::vector<std::pair<std::string, bool>> entries;
  if (DIR* d = opendir(host.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') entries.emplace_back(e->d_name, e->d_type == DT_DIR);
    closedir(d);
  }
  // One buffer can serve all levels because no recursion happens while a file is being copied; its
  // 32768 bytes also fit the 16-bit count of write_file.
  static char buf[32768];
  for (auto& [name, is_dir] : entries) {
    if (is_dir) {
      if (pc::dos::make_dir((to + name).c_str())) std::abort();
      copy_tree(host + "/" + name, to + name + "\\");
      continue;
    }
    int in = ::open((host + "/" + name).c_str(), O_RDONLY);
    uint16_t out, put;
    if (in < 0 || pc::dos::create_file((to + name).c_str(), 0, out)) std::abort();
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0)
      if (pc::dos::write_file(out, buf, uint16_t(n), put) || put != n) std::abort();
    ::close(in);
    pc::dos::close_file(out);
  }
}

// Only the refilling of the image is left out of the timing; boot, copy and shutdown are all
// inside it.
void BM_copy_our_dos(benchmark::State& state) {
  setup();
  std::string img = work + "/ours.img";
  for (auto _ : state) {
    state.PauseTiming();
    fresh(img);
    state.ResumeTiming();
    pc::machine_config cfg;
    cfg.source = "bench";
    cfg.current = "C:\\";
    pc::drive_config c, a;
    c.letter = 'C';
    c.root = work + "/empty";
    a.letter = 'A';
    a.kind = pc::drive_kind::floppy_1440;
    a.image = img;
    cfg.drives = {a, c};
    pc::boot(cfg, false);
    copy_tree(work + "/tree", "A:\\");
    pc::shutdown();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1400000);
}
BENCHMARK(BM_copy_our_dos)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::system(("rm -rf '" + work + "'").c_str());
  return 0;
}
