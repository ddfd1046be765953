// A fixed disk writes a file that a program writes in order to the host in
// large blocks. What a program sees stays as it was: a write that does not fit
// is short at that write, every other handle, search and host reader sees the
// bytes written, and they reach the host in the order they were written.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "pc_fixture.h"

using namespace pc::dos;
using pc_test::read_host;
using pc_test::write_host;

namespace {

class host_writes : public pc_test::machine_test {};

// Bytes that tell each place in the file from the others.
std::string pattern(size_t n, char salt) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 8000 + size_t(salt)) & 0xFF);
  return s;
}

// Writes `data` through `h` in pieces of `piece`; the total the writes said
// they took, stopping after the first short one.
size_t write_pieces(uint16_t h, const std::string& data, size_t piece, size_t& short_at, size_t& after) {
  size_t total = 0;
  short_at = after = SIZE_MAX;
  for (size_t at = 0; at < data.size(); at += piece) {
    uint16_t n = uint16_t(std::min(piece, data.size() - at)), done = 0;
    EXPECT_EQ(write_file(h, data.data() + at, n, done), 0) << at;
    total += done;
    if (done < n) {
      short_at = at;
      EXPECT_EQ(write_file(h, data.data() + at + done, n - done, done), 0);
      after = done;  // the next write finds the disk full too
      break;
    }
  }
  return total;
}

// The disk fills at a write well past the first blocks: that write is short,
// by exactly the room left, and the host holds every byte the writes took,
// whether the drive's capacity or the host's limit is what is reached.
TEST_F(host_writes, a_full_disk_is_short_at_the_write_that_does_not_fit) {
  const std::string data = pattern(3'000'000, 'f');
  struct limit_case {
    const char* what;
    uint64_t capacity;   // the drive's, 0: the host's
    rlim_t host_limit;   // the largest file the host lets this process write
    size_t room;         // bytes the file gets
  };
  const limit_case cases[] = {
      {"capacity", 2 * 1024 * 1024, RLIM_INFINITY, 1024 * 2048},  // 1024 clusters of 2048, all free
      {"host limit", 0, 1'234'567, 1'234'567},
      // Within a new file's first 64 KiB, which go to the host as they come.
      {"capacity, first block", 20 * 2048, RLIM_INFINITY, 20 * 2048},
      {"host limit, first block", 0, 30'000, 30'000},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.what);
    boot({}, "5.0", c.capacity);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore{}, was{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &was);
    struct rlimit lim = old;
    lim.rlim_cur = c.host_limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);

    uint16_t h;
    ASSERT_EQ(create_file("C:\\FULL.DAT", 0, h), 0);
    size_t short_at, after;
    size_t total = write_pieces(h, data, 8000, short_at, after);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &was, nullptr);
    EXPECT_EQ(total, c.room);
    EXPECT_EQ(short_at, c.room / 8000 * 8000);  // the write that crosses the end
    EXPECT_EQ(after, 0u);
    uint32_t end;
    ASSERT_EQ(seek_file(h, 0, seek_end, end), 0);
    EXPECT_EQ(end, c.room);
    EXPECT_EQ(close_file(h), 0);
    EXPECT_EQ(read_host(root + "/FULL.DAT"), data.substr(0, c.room));
    EXPECT_EQ(delete_file("C:\\FULL.DAT"), 0);
    pc::shutdown();
  }
}

// While a file is being written, another handle, a search and the host see
// all of it; a write back inside it shows, also to a reader that has read
// past it; a write to another file finds the first one's bytes on the host;
// the room the host kept ahead goes at close.
TEST_F(host_writes, what_is_written_shows_everywhere_before_the_close) {
  boot();
  const std::string data = pattern(1'300'000, 'a');
  uint16_t w, r, done;
  ASSERT_EQ(create_file("C:\\A.DAT", 0, w), 0);
  for (size_t at = 0; at < 1'200'000; at += 8192)
    ASSERT_EQ(write_file(w, data.data() + at, uint16_t(std::min<size_t>(8192, 1'200'000 - at)), done), 0);
  std::string expect = data.substr(0, 1'200'000);

  find_data fd{};
  ASSERT_EQ(find_first("C:\\A.DAT", 0, fd), 0);
  EXPECT_EQ(fd.size, 1'200'000u);
  EXPECT_EQ(read_host(root + "/A.DAT"), expect);

  uint32_t at;
  ASSERT_EQ(write_file(w, data.data() + 1'200'000, 50'000, done), 0);
  ASSERT_EQ(seek_file(w, 300'000, seek_set, at), 0);
  ASSERT_EQ(write_file(w, "inside", 6, done), 0);
  ASSERT_EQ(seek_file(w, 1'250'000, seek_set, at), 0);
  ASSERT_EQ(write_file(w, data.data() + 1'250'000, 50'000, done), 0);
  expect = data;
  expect.replace(300'000, 6, "inside");
  ASSERT_EQ(open_file("C:\\A.DAT", open_read, r), 0);
  std::string got, buf(32768, 0);
  // The reader is far into the file, its next blocks read ahead, when a
  // write lands among them.
  for (int i = 0; i < 35; ++i)
    if (read_file(r, buf.data(), 32768, done) == 0) got.append(buf.data(), done);
  ASSERT_EQ(seek_file(w, 1'200'000, seek_set, at), 0);
  const std::string late(4096, 'L');
  ASSERT_EQ(write_file(w, late.data(), 4096, done), 0);
  expect.replace(1'200'000, 4096, late);
  ASSERT_EQ(seek_file(w, 1'300'000, seek_set, at), 0);
  while (read_file(r, buf.data(), 32768, done) == 0 && done) got.append(buf.data(), done);
  EXPECT_EQ(got, expect);
  EXPECT_EQ(close_file(r), 0);

  ASSERT_EQ(write_file(w, "more", 4, done), 0);
  expect += "more";
  uint16_t b;
  ASSERT_EQ(create_file("C:\\B.DAT", 0, b), 0);
  EXPECT_EQ(read_host(root + "/A.DAT"), expect);
  EXPECT_EQ(close_file(b), 0);
  EXPECT_EQ(close_file(w), 0);
  struct stat st;
  ASSERT_EQ(stat((root + "/A.DAT").c_str(), &st), 0);
  EXPECT_EQ(size_t(st.st_size), expect.size());
  EXPECT_LE(uint64_t(st.st_blocks) * 512, (expect.size() + 65535) / 65536 * 65536);
}

// A new file (or one cut by its create) written from its start: a short
// write, the way a log's line comes, is on the host at once; blocks are on
// the host by the next look at the file; the whole file at the close.
TEST_F(host_writes, a_new_file_is_on_the_host_by_the_next_call) {
  boot();
  struct new_file_case {
    const char* what;
    bool existed;  // created over a longer file
    std::vector<uint16_t> pieces;
  };
  const new_file_case cases[] = {
      {"log lines", false, {40, 61, 35}},
      {"small file in blocks", false, {8192, 8192, 8192, 424}},
      {"cut by its create", true, {8192, 8192}},
      {"past the first block", false, std::vector<uint16_t>(20, 8192)},
  };
  for (const new_file_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = pattern(200'000, 'n');
    if (c.existed) write_host(root + "/NEW.DAT", pattern(100'000, 'o'));
    uint16_t h, done;
    ASSERT_EQ(create_file("C:\\NEW.DAT", 0, h), 0);
    size_t at = 0;
    for (uint16_t n : c.pieces) {
      ASSERT_EQ(write_file(h, data.data() + at, n, done), 0);
      ASSERT_EQ(done, n);
      at += n;
      if (n < 2048) {
        std::string host = read_host(root + "/NEW.DAT");
        EXPECT_TRUE(host == data.substr(0, at)) << "short write at " << at - n << ": " << host.size() << " bytes";
      }
    }
    find_data fd{};
    ASSERT_EQ(find_first("C:\\NEW.DAT", 0, fd), 0);
    EXPECT_EQ(fd.size, at);
    EXPECT_TRUE(read_host(root + "/NEW.DAT") == data.substr(0, at)) << "after a search";
    EXPECT_EQ(close_file(h), 0);
    EXPECT_TRUE(read_host(root + "/NEW.DAT") == data.substr(0, at)) << "after the close";
    struct stat st;
    ASSERT_EQ(stat((root + "/NEW.DAT").c_str(), &st), 0);
    EXPECT_LE(uint64_t(st.st_blocks) * 512, (at + 65535) / 65536 * 65536) << "room kept past the end";
    ASSERT_EQ(delete_file("C:\\NEW.DAT"), 0);
  }
}

// A file's first read brings a block with it: what another handle then
// writes into that block shows to the reader's next reads.
TEST_F(host_writes, a_first_short_read_sees_later_writes) {
  const std::string data = pattern(30'000, 'r');
  write_host(root + "/R.DAT", data);
  boot();
  uint16_t r, w, done;
  ASSERT_EQ(open_file("C:\\R.DAT", open_read, r), 0);
  char head[24];
  ASSERT_EQ(read_file(r, head, 24, done), 0);
  EXPECT_EQ(std::string(head, done), data.substr(0, 24));
  ASSERT_EQ(open_file("C:\\R.DAT", open_read_write, w), 0);
  uint32_t at;
  ASSERT_EQ(seek_file(w, 10'000, seek_set, at), 0);
  ASSERT_EQ(write_file(w, "changed", 7, done), 0);
  EXPECT_EQ(close_file(w), 0);
  ASSERT_EQ(seek_file(r, 0, seek_set, at), 0);
  std::string got, buf(8192, 0);
  while (read_file(r, buf.data(), 8192, done) == 0 && done) got.append(buf.data(), done);
  std::string expect = data;
  expect.replace(10'000, 7, "changed");
  EXPECT_EQ(got, expect);
  EXPECT_EQ(close_file(r), 0);
}

// A program killed while writing: every file it closed is whole on the host,
// and the one it was writing holds the start of what it wrote, in order.
TEST_F(host_writes, a_kill_leaves_the_closed_files_whole_and_the_open_one_in_order) {
  const std::string first = pattern(900'000, '1'), second = pattern(900'000, '2');
  constexpr size_t written = 98 * 8192;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    boot();
    uint16_t h, done;
    for (const char* name : {"C:\\FIRST.DAT", "C:\\SECOND.DAT"}) {
      const std::string& data = name[3] == 'F' ? first : second;
      if (create_file(name, 0, h) != 0) _exit(2);
      for (size_t at = 0; at < written; at += 8192)
        if (write_file(h, data.data() + at, 8192, done) != 0 || done != 8192) _exit(3);
      if (name[3] == 'F' && close_file(h) != 0) _exit(4);
    }
    raise(SIGKILL);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(read_host(root + "/FIRST.DAT"), first.substr(0, written));
  std::string cut = read_host(root + "/SECOND.DAT");
  EXPECT_GE(cut.size(), 65536u);
  EXPECT_EQ(cut, second.substr(0, cut.size()));
}

}  // namespace
