// How a set is read: the header file, the source drive letters, which stored
// files are expanded, the space check and the source chosen in the menu.
#include "set_fixture.h"

namespace {

constexpr const char* est = "20 Dec 03:12:45 1992";

TEST_F(restore_run, a_header_file_of_one_record_or_more_is_read_from_its_start) {
  const struct {
    size_t size;
    int status;
  } cases[] = {{0, 158}, {396, 158}, {397, 0}, {397 + 200, 0}};
  for (const auto& hc : cases) {
    SCOPED_TRACE(hc.size);
    TearDown();
    SetUp();
    bytes raw = header_bytes(set_header(est, "C", 1, 0, hs_last_disk, 1, 1));
    raw.resize(hc.size, 0x55);
    write_host(save() / "BACKUPKZ.{@}", raw);
    write_host(save() / "C" / "A.TXT", text_bytes("a"));
    run_result r = run("'C:\\SAVE\\' /NON", "");  // no key: the run ends at a bad header
    EXPECT_EQ(r.status, hc.status) << r.screens;
    EXPECT_EQ(fs::exists(c / "A.TXT"), hc.status == 0);
    // Short of one record is not a header, not a read to try again.
    EXPECT_EQ(r.log.find("This disk has no valid set header.") != std::string::npos, hc.status != 0) << r.log;
    EXPECT_EQ(r.log.find("Cannot read the set header file"), std::string::npos);
  }
}

TEST_F(restore_run, a_set_of_empty_files_has_a_byte_total_of_zero_and_is_restored) {
  floppy_image one = disk(1);
  one.header(set_header(est, "C", 1, 1, hs_last_disk, 2, 0));
  one.put("C\\E1.TXT", {});
  one.put("C\\SUB\\E2.TXT", {});
  run_result r = run("/NON", "CZ");
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_TRUE(fs::exists(c / "E1.TXT"));
  EXPECT_TRUE(fs::exists(c / "SUB" / "E2.TXT"));
}

TEST_F(restore_run, every_letter_of_the_26_byte_field_has_its_target_also_past_a_gap) {
  struct hdr h = set_header(est, "C", 1, 0, hs_last_disk, 2, 2);
  h.source_drives[2] = 'D';  // C, NUL, D
  hd_header(h);
  write_host(save() / "C" / "ONE.TXT", text_bytes("1"));
  write_host(save() / "D" / "TWO.TXT", text_bytes("2"));
  run_result r = run("'C:\\SAVE\\' /NON", "CZ");
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_EQ(read_host(c / "ONE.TXT"), text_bytes("1"));
  EXPECT_EQ(read_host(d / "TWO.TXT"), text_bytes("2"));
}

TEST_F(restore_run, only_a_signed_file_with_a_stored_compressed_name_is_expanded) {
  bytes data = sample_data(4000, 3);
  bytes packed = compressed_file("REAL.TXT", data);
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 3, 12000));
  write_host(save() / "C" / "REAL.{01", packed);
  write_host(save() / "C" / "SIGNED.TXT", packed);  // a plain file that begins with the signature
  write_host(save() / "C" / "PLAIN.{02", data);     // a stored name without a signed header
  run_result r = run("'C:\\SAVE\\' /NON", "CZ");
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_EQ(read_host(c / "REAL.TXT"), data);
  EXPECT_EQ(read_host(c / "SIGNED.TXT"), packed);
  EXPECT_EQ(read_host(c / "PLAIN.{02"), data);
}

TEST_F(restore_run, the_space_check_measures_the_target_drives_not_the_current_one) {
  extra_drives = "[drive.E]\nkind = \"fixed\"\nroot = \"e\"\ncapacity = \"64K\"\n";
  write_host(host / "e" / "FULL.DAT", bytes(64 * 1024, 1));
  current = "E:\\";
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 1, 1));
  write_host(save() / "C" / "A.TXT", text_bytes("a"));
  run_result r = run("'C:\\SAVE\\' /NON", "CZ");
  EXPECT_EQ(r.status, 0) << r.screens;
  EXPECT_EQ(read_host(c / "A.TXT"), text_bytes("a"));
}

TEST_F(restore_run, a_full_target_drive_ends_the_run_before_the_disk_is_walked) {
  extra_drives = "[drive.E]\nkind = \"fixed\"\nroot = \"e\"\ncapacity = \"64K\"\n";
  write_host(host / "e" / "FULL.DAT", bytes(64 * 1024, 1));
  hd_header(set_header(est, "E", 1, 0, hs_last_disk, 1, 1));
  write_host(save() / "E" / "A.TXT", text_bytes("a"));
  run_result r = run("'C:\\SAVE\\' /NON", "CZ");
  EXPECT_EQ(r.status, 244) << r.screens;
  EXPECT_EQ(r.log.find("Restored"), std::string::npos) << r.log;
}

// The options menu: F3 to a hard disk, C at once. The set directory is then
// the drive's root, which holds no header: the open fails and Abort ends the
// run before anything is restored.
TEST_F(restore_run, a_hard_disk_source_without_a_header_is_refused_before_the_targets) {
  write_host(d / "C" / "X.TXT", text_bytes("x"));
  run_result r = run("", "<F3><F3>CAZ");
  EXPECT_EQ(r.status, 205) << r.screens;
  EXPECT_NE(r.screens.find("Cannot create or open the set header"), std::string::npos) << r.screens;
  EXPECT_FALSE(fs::exists(c / "X.TXT"));
}

// F3 F3 (D:), F5 with the set directory, C; the target question for drive C
// answered with D:\BACK\; disk prompt; end box.
TEST_F(restore_run, the_menu_picks_a_set_directory_and_the_targets_are_asked_per_drive) {
  write_host(d / "SAVE" / "BACKUPKZ.{@}", header_bytes(set_header(est, "C", 1, 0, hs_last_disk, 1, 1)));
  write_host(d / "SAVE" / "C" / "DOC" / "A.TXT", text_bytes("a"));
  fs::create_directories(d / "BACK");
  run_result r = run("", "<F3><F3><F5>SAVE<Enter>C<Ctrl-Home>D:\\BACK<Enter>Z");
  EXPECT_EQ(r.status, 0) << r.screens << r.log;
  EXPECT_EQ(read_host(d / "BACK" / "DOC" / "A.TXT"), text_bytes("a")) << r.log;
  EXPECT_NE(r.screens.find("source drive C: into:"), std::string::npos);
}

}  // namespace
