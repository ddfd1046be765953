// Round trips: a set written by flopsave, read back by flopload, both run
// whole on the same machine; every file comes back byte for byte with its
// date and attributes.
#include "set_fixture.h"

namespace {

struct round_trip : restore_run {
  fs::path orig;  // the source tree, moved aside after the backup

  void SetUp() override {
    restore_run::SetUp();
    fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.hlp", c / "flopsave.hlp");
    orig = host / "orig";
  }

  // The source tree C:\SRC: stored and compressed files, hidden, read-only,
  // an empty file, dates in the past.
  void make_source() {
    fs::path src = c / "SRC";
    write_host(src / "RANDOM.BIN", [] {
      bytes b(30000);
      uint32_t x = 12345;
      for (auto& v : b) v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
      return b;
    }());
    write_host(src / "TEXT.TXT", sample_data(50000, 5));
    write_host(src / "BIG.DOC", sample_data(200000, 6));
    write_host(src / "SMALL.TXT", text_bytes("small\r\n"));
    write_host(src / "EMPTY.DAT", {});
    write_host(src / "HIDDEN.DAT", sample_data(9000, 8));
    write_host(src / "RO.TXT", sample_data(5000, 9));
    ASSERT_TRUE(set_host_attrib(src / "HIDDEN.DAT", 0x22));
    ASSERT_TRUE(set_host_attrib(src / "RO.TXT", 0x21));
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 1000);
    for (const auto& e : fs::directory_iterator(src)) fs::last_write_time(e.path(), when);
  }

  // flopsave to the hard-disk directory D:\SET\ of C:\SRC\*.*, compression
  // switched on with F7 when asked.
  int backup(bool compression) {
    std::string keys = std::string("<F3><F3><F9><Ctrl-Home>\\SET<Enter>C<Enter>") + (compression ? "<F7>" : "") +
                       "C<Ctrl-Home>C:\\SRC\\*.*<Enter>Z";
    std::ofstream(host / "run.keys") << keys;
    run("", "");  // writes the machine file; flopload sees no set and its script is empty
    std::ofstream(host / "run.keys") << keys;
    std::string cmd = "cd '" + host.string() + "' && QXPC='" + (host / "qxpc.toml").string() + "' '" +
                      FLOPSAVE_PATH + "' >/dev/null 2>&1";
    return shell(cmd);
  }
};

TEST_F(round_trip, a_hard_disk_set_comes_back_byte_for_byte_with_dates_and_attributes) {
  for (bool compression : {false, true}) {
    SCOPED_TRACE(compression ? "compressed" : "stored");
    TearDown();
    SetUp();
    make_source();
    ASSERT_EQ(backup(compression), 0) << read_text(c / "FLOPSAVE.MSG");
    ASSERT_TRUE(fs::exists(d / "SET" / "BACKUPKZ.{@}"));
    if (compression) {
      EXPECT_TRUE(fs::exists(d / "SET" / "C" / "SRC" / "BIG.{01")) << read_text(c / "FLOPSAVE.MSG");
    }
    fs::rename(c / "SRC", orig);
    run_result r = run("'D:\\SET\\' /NON", "CZ");
    ASSERT_EQ(r.status, 0) << r.screens << r.log;
    EXPECT_EQ(count_of(r.log, "Disk 1 of 1 is ready."), 1) << r.log;  // a hard-disk set's header counts 0 disks
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(orig)) {
      SCOPED_TRACE(e.path().filename().string());
      fs::path back = c / "SRC" / e.path().filename();
      ASSERT_TRUE(fs::exists(back)) << r.log;
      EXPECT_EQ(read_host(back), read_host(e.path()));
      EXPECT_EQ(host_attrib(back) & 0x07, host_attrib(e.path()) & 0x07);
      auto secs = [](fs::file_time_type t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
      };
      EXPECT_LE(std::abs(secs(fs::last_write_time(back)) - secs(fs::last_write_time(e.path()))), 2);
      ++files;
    }
    EXPECT_EQ(files, 7u);
    EXPECT_EQ(count_of(r.log, "Expanded") + count_of(r.log, "Restored"), 7) << r.log;
    EXPECT_GE(count_of(r.log, "Expanded"), compression ? 2 : 0) << r.log;  // BIG.DOC and TEXT.TXT at least
  }
}

}  // namespace
