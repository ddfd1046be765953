// Restores from a set kept in a hard-disk directory.
#include "set_fixture.h"

namespace {

using hard_disk_set = restore_run;

TEST_F(hard_disk_set, plain_and_compressed_files_come_back_with_names_dates_and_attributes) {
  bytes report = sample_data(20000, 1), small = text_bytes("hello\r\n"), hidden = sample_data(3000, 2);
  hd_header(set_header("20 Dec 03:12:45 1992", "C", 1, 0, hs_last_disk, 4, 23007));
  write_host(save() / "C" / "DOC" / "REPORT.{01", compressed_file("REPORT.TXT", report));
  write_host(save() / "C" / "DOC" / "A.TXT", small);
  write_host(save() / "C" / "DOC" / "HID.DAT", hidden);
  write_host(save() / "C" / "EMPTY.TXT", {});
  ASSERT_TRUE(set_host_attrib(save() / "C" / "DOC" / "HID.DAT", 0x22));
  ASSERT_TRUE(set_host_attrib(save() / "C" / "DOC" / "A.TXT", 0x21));
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(save() / "C" / "DOC" / "REPORT.{01", when);
  fs::last_write_time(save() / "C" / "DOC" / "A.TXT", when);

  run_result r = run("'C:\\SAVE\\' /NON", "CZ");
  ASSERT_EQ(r.status, 0) << r.err << r.screens;
  EXPECT_EQ(read_host(c / "DOC" / "REPORT.TXT"), report);
  EXPECT_EQ(read_host(c / "DOC" / "A.TXT"), small);
  EXPECT_EQ(read_host(c / "DOC" / "HID.DAT"), hidden);
  EXPECT_TRUE(fs::exists(c / "EMPTY.TXT"));
  EXPECT_EQ(host_attrib(c / "DOC" / "HID.DAT") & 0x27, 0x22);
  EXPECT_EQ(host_attrib(c / "DOC" / "A.TXT") & 0x27, 0x21);
  auto secs = [](fs::file_time_type t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  EXPECT_LE(std::abs(secs(fs::last_write_time(c / "DOC" / "REPORT.TXT")) - secs(when)), 2);
  EXPECT_LE(std::abs(secs(fs::last_write_time(c / "DOC" / "A.TXT")) - secs(when)), 2);
  EXPECT_NE(r.log.find("20 Dec 03:12:45 1992\r\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Expanded      C:\\DOC\\REPORT.TXT from C:\\SAVE\\C\\DOC\\REPORT.{01\r\n"), std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("Restored      C:\\DOC\\A.TXT from C:\\SAVE\\C\\DOC\\A.TXT\r\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("The restore is complete, without errors.\r\n"), std::string::npos) << r.log;
}

}  // namespace
