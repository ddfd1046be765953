// Sets on floppy disks: the disks asked for in their order, files split over
// several disks rejoined, and the disks that do not belong.
#include "compress/expand_core.h"
#include "set_fixture.h"

namespace {

constexpr const char* est = "20 Dec 03:12:45 1992";
constexpr const char* other_est = "21 Dec 10:00:00 1992";

// Where the expander core reaches the end code of `codes`: the bytes from
// there on are the filler after it, never read.
size_t bytes_needed(const bytes& codes) {
  struct io_state {
    const bytes* in;
    size_t limit;
    size_t at;
  };
  // From the whole stream down: the first length that no longer decodes is
  // one byte short of what the expander needs.
  for (size_t limit = codes.size(); limit > 0; --limit) {
    io_state st{&codes, limit, 0};
    expand_io io{};
    io.read = [](void* c, uint8_t* buf, unsigned size, unsigned* count) {
      auto* s = static_cast<io_state*>(c);
      size_t n = std::min<size_t>(size, s->limit - s->at);
      std::memcpy(buf, s->in->data() + s->at, n);
      s->at += n;
      *count = static_cast<unsigned>(n);
      return 0;
    };
    io.write = [](void*, const uint8_t*, unsigned) { return 0; };
    io.ctx = &st;
    auto x = std::make_unique<lzw_expander>();
    if (expand_stream(*x, io) != 0) return limit + 1;
  }
  return codes.size();
}

struct three_disks : restore_run {
  std::vector<floppy_image> disks;
  void SetUp() override {
    restore_run::SetUp();
    make_disks(1440);
  }
  void make_disks(int kilobytes) {
    disks.clear();
    for (int k = 1; k <= 3; ++k) disks.push_back(disk(k, kilobytes));
  }
  // Disk 1 ends with the start of `split`, disk 2 holds only its middle,
  // disk 3 its end; ONE.TXT and TWO.TXT lie on disks 1 and 3.
  void layout(const std::string& split, const std::vector<bytes>& pieces, const std::string& attrib = "") {
    std::string path = "A:\\C\\" + split;
    struct hdr h1 = set_header(est, "C", 1, 3, hs_split_start, 3, 100000);
    std::snprintf(h1.split_start_path, sizeof h1.split_start_path, "%s", path.c_str());
    struct hdr h2 = set_header(est, "C", 2, 3, hs_split_middle, 3, 100000);
    struct hdr h3 = set_header(est, "C", 3, 3, hs_split_end | hs_last_disk, 3, 100000);
    std::snprintf(h3.split_end_path, sizeof h3.split_end_path, "%s", path.c_str());
    disks[0].header(h1);
    disks[1].header(h2);
    disks[2].header(h3);
    disks[0].put("C\\ONE.TXT", text_bytes("one"));
    for (size_t k = 0; k < pieces.size() && k < 3; ++k) disks[k].put("C\\" + split, pieces[k], attrib);
    disks[2].put("C\\TWO.TXT", text_bytes("two"));
  }
  void TearDown() override {
    for (const auto& img : disks)
      EXPECT_EQ(shell(std::string(sbin_path) + "fsck.fat -n '" + img.image.string() + "' >/dev/null 2>&1"), 0) << img.image;
    restore_run::TearDown();
  }
};

constexpr const char* next_disk = "<next A:>C";

TEST_F(three_disks, a_stored_file_split_over_three_disks_is_rejoined_with_its_attributes) {
  const struct {
    const char* kind;
    int kilobytes;
  } sizes[] = {{"360K", 360}, {"720K", 720}, {"1.2M", 1200}, {"1.44M", 1440}};
  bytes big = sample_data(90000, 7);
  for (const auto& sz : sizes) {
    SCOPED_TRACE(sz.kind);
    TearDown();
    SetUp();
    floppy_kind = sz.kind;
    make_disks(sz.kilobytes);
    layout("BIG.DAT",
           {bytes(big.begin(), big.begin() + 30000), bytes(big.begin() + 30000, big.begin() + 60000),
            bytes(big.begin() + 60000, big.end())},
           "+h");
    run_result r = run("/NON", std::string("C") + next_disk + next_disk + "Z");
    ASSERT_EQ(r.status, 0) << r.screens << r.log;
    EXPECT_EQ(read_host(c / "BIG.DAT"), big);
    EXPECT_EQ(host_attrib(c / "BIG.DAT") & 0x27, 0x22);  // hidden on the disk, hidden again
    EXPECT_EQ(read_host(c / "ONE.TXT"), text_bytes("one"));
    EXPECT_EQ(read_host(c / "TWO.TXT"), text_bytes("two"));
    EXPECT_EQ(count_of(r.log, "Continued     C:\\BIG.DAT\r\n"), 2) << r.log;
    EXPECT_EQ(count_of(r.log, "Restored      C:\\BIG.DAT"), 1) << r.log;
    for (int k = 1; k <= 3; ++k)
      EXPECT_NE(r.log.find("Disk " + std::to_string(k) + " of 3 is ready."), std::string::npos) << r.log;
  }
}

TEST_F(three_disks, a_compressed_file_whose_last_piece_holds_only_filler_is_good) {
  bytes data = sample_data(60000, 9);
  bytes codes = code_stream(data);
  size_t needed = bytes_needed(codes);
  ASSERT_LT(needed, codes.size()) << "the stream has no filler after its end code";
  layout("DATA.{01", compressed_pieces("DATA.BIN", data, {needed / 2, needed}));
  run_result r = run("/NON", std::string("C") + next_disk + next_disk + "Z");
  ASSERT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_EQ(read_host(c / "DATA.BIN"), data);
  EXPECT_EQ(r.log.find("CRC error"), std::string::npos) << r.log;
  EXPECT_FALSE(fs::exists(c / "TMP1.$$$"));
  EXPECT_EQ(count_of(r.log, "Continued     C:\\DATA.BIN\r\n"), 2) << r.log;
}

// The end of the split file is missing on disk 2: the failure comes after a
// disk change, so the box offers no Retry, and disk 2's other files are
// restored all the same.
TEST_F(restore_run, a_split_file_failing_after_a_disk_change_offers_no_retry_and_the_disk_is_walked) {
  floppy_image d1 = disk(1), d2 = disk(2);
  struct hdr h1 = set_header(est, "C", 1, 2, hs_split_start, 2, 100);
  std::strcpy(h1.split_start_path, "A:\\C\\BIG.DAT");
  struct hdr h2 = set_header(est, "C", 2, 2, hs_split_end | hs_last_disk, 2, 100);
  std::strcpy(h2.split_end_path, "A:\\C\\BIG.DAT");
  d1.header(h1);
  d1.put("C\\BIG.DAT", sample_data(20000));
  d2.header(h2);
  d2.put("C\\TWO.TXT", text_bytes("two"));
  run_result r = run("", std::string(asked_floppy) + next_disk + "CZ");
  EXPECT_EQ(r.status, 220) << r.screens << r.log;
  EXPECT_EQ(read_host(c / "TWO.TXT"), text_bytes("two")) << r.log;
  EXPECT_FALSE(fs::exists(c / "BIG.DAT"));
  size_t box = r.screens.find("A disk or file error occurred:");
  ASSERT_NE(box, std::string::npos);
  std::string after = r.screens.substr(box, r.screens.find("--- wait", box) - box);
  EXPECT_NE(after.find("C - Continue   A - Abort"), std::string::npos) << after;
  EXPECT_EQ(after.find("R - Retry"), std::string::npos) << after;
  EXPECT_NE(r.log.find("Not restored after an error: C:\\BIG.DAT\r\n"), std::string::npos) << r.log;
}

// Answer 3 keeps the existing BIG.DAT: its middle piece on disk 2 is not
// restored as a file of its own, and its end on disk 3 is passed over.
TEST_F(three_disks, the_middle_piece_of_a_file_passed_over_is_passed_over_too) {
  layout("BIG.DAT", {sample_data(1000, 1), sample_data(1000, 2), sample_data(1000, 3)});
  write_host(c / "BIG.DAT", text_bytes("kept"));
  run_result r = run("", std::string(asked_floppy) + "3" + next_disk + next_disk + "Z");
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_EQ(read_host(c / "BIG.DAT"), text_bytes("kept"));
  EXPECT_EQ(count_of(r.screens, "This file exists already:"), 1);
  EXPECT_EQ(read_host(c / "TWO.TXT"), text_bytes("two"));
}

TEST_F(three_disks, a_later_piece_must_carry_the_signature_and_the_name_of_the_first) {
  bytes data = sample_data(50000, 4);
  std::vector<bytes> pieces = compressed_pieces("DATA.BIN", data, {3000, 6000});
  std::memcpy(pieces[1].data() + ch_filename, "OTHER.BIN", 10);
  layout("DATA.{01", pieces);
  run_result r = run("/NON", std::string("C") + next_disk + "C" + next_disk + "Z");
  EXPECT_EQ(r.status, 220) << r.screens << r.log;
  EXPECT_FALSE(fs::exists(c / "DATA.BIN"));
  EXPECT_FALSE(fs::exists(c / "OTHER.BIN"));
  EXPECT_EQ(read_host(c / "TWO.TXT"), text_bytes("two")) << r.log;
}

// Disk 2 is wanted: disk 3 comes first (C reads the drive again once disk 2
// is in), then a disk 2 of another set, then a disk whose header is not
// valid (Retry asks for the disk again).
TEST_F(restore_run, disks_out_of_order_of_another_set_or_without_a_valid_header_are_refused) {
  floppy_image d1 = disk(1), d2 = disk(2), d3 = disk(3), other = disk(4), bad = disk(5);
  d1.header(set_header(est, "C", 1, 3, 0, 3, 3));
  d1.put("C\\ONE.TXT", text_bytes("1"));
  d2.header(set_header(est, "C", 2, 3, 0, 3, 3));
  d2.put("C\\TWO.TXT", text_bytes("2"));
  d3.header(set_header(est, "C", 3, 3, hs_last_disk, 3, 3));
  d3.put("C\\THREE.TXT", text_bytes("3"));
  other.header(set_header(other_est, "C", 2, 3, 0, 3, 3));
  other.put("C\\ALIEN.TXT", text_bytes("x"));
  bad.header(set_header(est, "C", 2, 3, 6, 3, 3));  // status 6 is not valid on a diskette
  bad.put("C\\BAD.TXT", text_bytes("x"));
  std::string keys = asked_floppy;
  keys += "<insert A: disk03.img>C";  // wrong disk: # 2 wanted, # 3 in the drive
  keys += "<insert A: disk04.img>C";  // C reads again: disk 2, but of another set
  keys += "<insert A: disk05.img>C";  // C reads again: a header that is not valid
  keys += "<insert A: disk02.img>R";  // Retry reads the drive again: disk 2 of the set
  keys += "<insert A: disk03.img>CZ";
  run_result r = run("", keys);
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  for (const char* n : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) EXPECT_TRUE(fs::exists(c / n)) << n;
  EXPECT_FALSE(fs::exists(c / "ALIEN.TXT"));
  EXPECT_FALSE(fs::exists(c / "BAD.TXT"));
  EXPECT_NE(r.screens.find("Insert backup disk # 2"), std::string::npos);
  EXPECT_NE(r.screens.find("The disk in the drive is disk # 3"), std::string::npos) << r.screens;
  EXPECT_NE(r.screens.find(std::string("of the set made ") + other_est), std::string::npos);
  EXPECT_NE(r.screens.find("This disk has no valid set header."), std::string::npos);
}

}  // namespace

namespace {

// The split paths name drive A:, where the set was written; read from B:
// they are taken on B:.
TEST_F(restore_run, a_set_written_on_a_is_read_from_b) {
  extra_drives = "[drive.B]\nkind = \"1.44M\"\ndisks = \"floppies_b\"\n";
  floppy_image d1(host / "floppies_b" / "disk01.img"), d2(host / "floppies_b" / "disk02.img");
  bytes big = sample_data(40000, 11);
  struct hdr h1 = set_header(est, "C", 1, 2, hs_split_start, 1, 40000);
  std::strcpy(h1.split_start_path, "A:\\C\\BIG.DAT");
  struct hdr h2 = set_header(est, "C", 2, 2, hs_split_end | hs_last_disk, 1, 40000);
  std::strcpy(h2.split_end_path, "A:\\C\\BIG.DAT");
  d1.header(h1);
  d1.put("C\\BIG.DAT", bytes(big.begin(), big.begin() + 25000));
  d2.header(h2);
  d2.put("C\\BIG.DAT", bytes(big.begin() + 25000, big.end()));
  run_result r = run("B: /NON", "C<next B:>CZ");
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_EQ(read_host(c / "BIG.DAT"), big);
  EXPECT_NE(r.log.find("Restored      C:\\BIG.DAT from B:\\C\\BIG.DAT"), std::string::npos) << r.log;
}

// A header that lost a status bit: a piece found where the headers say no
// split file goes on is a damaged set. It is named and counted, and never
// written over the file the run rejoined.
TEST_F(three_disks, a_piece_no_header_continues_is_counted_and_never_written_over_a_restored_file) {
  const struct {
    const char* why;
    int disk;        // the disk whose header lost a bit
    uint8_t status;  // what is left of it
    const char* keys;
    int strays;
    bool big_whole;  // the rejoined file comes out whole all the same
  } cases[] = {
      {"the last disk lost its split-end bit", 3, hs_last_disk, "C<next A:>C<next A:>CCZ", 1, true},
      {"the first disk lost its split-start bit", 1, 0, "C<next A:>CC<next A:>CCZ", 2, false},
      {"the middle disk lost its middle bit", 2, 0, "C<next A:>CC<next A:>CCZ", 2, false},
  };
  bytes big = sample_data(90000, 5);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.why);
    TearDown();
    SetUp();
    layout("BIG.DAT", {bytes(big.begin(), big.begin() + 30000), bytes(big.begin() + 30000, big.begin() + 60000),
                       bytes(big.begin() + 60000, big.end())});
    struct hdr h = set_header(est, "C", static_cast<uint8_t>(tc.disk), 3, tc.status, 3, 100000);
    disks[static_cast<size_t>(tc.disk - 1)].header(h);
    run_result r = run("/NON/OOVER", tc.keys);
    EXPECT_EQ(r.status, 220) << r.log << r.screens;
    EXPECT_EQ(count_of(r.log, "A piece of a split file that no header continues: A:\\C\\BIG.DAT\r\n"), tc.strays)
        << r.log;
    EXPECT_NE(r.log.find("Restore ended; " + std::to_string(tc.strays) + " file(s) not restored."), std::string::npos)
        << r.log;
    EXPECT_EQ(read_host(c / "TWO.TXT"), text_bytes("two"));
    if (tc.big_whole) {
      EXPECT_EQ(read_host(c / "BIG.DAT"), big);
    }
  }
}

}  // namespace

namespace {

// Without prompting, a floppy whose header is not valid is named in the log
// and asked for again (a person changes the disk): no box waits for a key.
TEST_F(restore_run, an_unattended_run_asks_again_for_a_floppy_without_a_valid_header) {
  floppy_image bad = disk(1), good = disk(2);
  bad.header(set_header("20 Dec 03:12:45 1992", "C", 0, 1, hs_last_disk, 1, 1));  // disk number 0
  good.header(set_header("20 Dec 03:12:45 1992", "C", 1, 1, hs_last_disk, 1, 1));
  good.put("C\\A.TXT", text_bytes("a"));
  run_result r = run("/NON", "C<insert A: disk02.img>C");
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_EQ(read_host(c / "A.TXT"), text_bytes("a"));
  EXPECT_NE(r.log.find("This disk has no valid set header. A:\\BACKUPKZ.{@}\r\n"), std::string::npos) << r.log;
  EXPECT_EQ(count_of(r.screens, "Insert backup disk # 1"), 2) << r.screens;
  EXPECT_EQ(r.screens.find("It may be damaged"), std::string::npos);
}

}  // namespace
