// Restores from a set kept in a hard-disk directory.
#include "set_fixture.h"

namespace {

using hard_disk_set = restore_run;

TEST_F(hard_disk_set, plain_and_compressed_files_come_back_with_names_dates_and_attributes) {
  bytes report = sample_data(20000, 1), small = text_bytes("hello\r\n"), hidden = sample_data(3000, 2);
  // Four files, and the byte total counts original sizes, not the compressed one: 20000 for the
  // report, 7 for "hello\r\n", 3000 for the hidden file and 0 for the empty one make 23007.
  hd_header(set_header("20 Dec 03:12:45 1992", "C", 1, 0, hs_last_disk, 4, 23007));
  // The stored name has lost its .TXT extension; the restore has to take REPORT.TXT from the name
  // given to compressed_file.
  write_host(save() / "C" / "DOC" / "REPORT.{01", compressed_file("REPORT.TXT", report));
  write_host(save() / "C" / "DOC" / "A.TXT", small);
  write_host(save() / "C" / "DOC" / "HID.DAT", hidden);
  write_host(save() / "C" / "EMPTY.TXT", {});
  // DOS attribute bits: 0x22 is hidden plus archive, 0x21 is read-only plus archive. The mask 0x27
  // in the checks below keeps read-only, hidden, system and archive and drops everything else.
  ASSERT_TRUE(set_host_attrib(save() / "C" / "DOC" / "HID.DAT", 0x22));
  ASSERT_TRUE(set_host_attrib(save() / "C" / "DOC" / "A.TXT", 0x21));
  // 400 days back, so a target merely stamped with the time of the run cannot pass the date
  // checks.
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
  // FAT times count in steps of two seconds, so a restored date may differ from the source by that
  // much.
  EXPECT_LE(std::abs(secs(fs::last_write_time(c / "DOC" / "REPORT.TXT")) - secs(when)), 2);
  EXPECT_LE(std::abs(secs(fs::last_write_time(c / "DOC" / "A.TXT")) - secs(when)), 2);
  EXPECT_NE(r.log.find("20 Dec 03:12:45 1992\r\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Expanded      C:\\DOC\\REPORT.TXT from C:\\SAVE\\C\\DOC\\REPORT.{01\r\n"), std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("Restored      C:\\DOC\\A.TXT from C:\\SAVE\\C\\DOC\\A.TXT\r\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("The restore is complete, without errors.\r\n"), std::string::npos) << r.log;
}

}  // namespace

namespace {

// What one run is given and what it must leave.
struct exit_case {
  const char* name;
  // A plain function pointer, so the lambdas in the table capture nothing and reach the fixture
  // only through t.
  void (*make)(restore_run& t);  // the set and the machine
  const char* args;
  const char* keys;
  int status;
  const char* log_end;  // the closing log line
  // Left null, the check for a leftover file is skipped.
  const char* gone = nullptr;  // a host file (below the test's directory) the run must not leave
};

void one_file_set(restore_run& t) {
  t.hd_header(set_header("20 Dec 03:12:45 1992", "C", 1, 0, hs_last_disk, 1, 5000));
  write_host(t.save() / "C" / "DOC" / "A.{01", compressed_file("A.TXT", sample_data(5000)));
}

struct exit_fixture : restore_run {
  void make(void (*f)(restore_run&)) { f(*this); }
};

TEST_F(exit_fixture, every_run_result_gives_its_exit_code_box_and_log_line) {
  const exit_case cases[] = {
      {"good", one_file_set, "'C:\\SAVE\\' /NON", "CZ", 0, "The restore is complete, without errors."},
      {"bad crc",
       [](restore_run& t) {
         one_file_set(t);
         bytes f = compressed_file("A.TXT", sample_data(5000));
         // Flipping one bit changes the stored checksum whatever its value, while the compressed
         // data stays intact, so only the CRC comparison can fail.
         f[ch_crc_low] ^= 1;
         write_host(t.save() / "C" / "DOC" / "A.{01", f);
       },
       "'C:\\SAVE\\' /NON", "CCZ", 220, "Restore ended; 1 file(s) not restored."},
      // A set directory is read without a disk prompt; floppies are asked for.
      {"abort at the disk prompt", one_file_set, "/NON", "AZ", 205, "The run was aborted by the user."},
      {"exit from the options menu", one_file_set, "", "<Esc>YZ", 201, "The run was ended from the options screen."},
      {"target directory cannot be made",
       [](restore_run& t) {
         one_file_set(t);
         write_host(t.c / "DOC", text_bytes("a file where the directory goes"));
       },
       "'C:\\SAVE\\' /NON", "CZ", 158, "The restore stopped because of an error; the run is not complete."},
      {"target full",
       [](restore_run& t) {
         // 64K is 65536 bytes, far less than the 300000 of BIG.DAT, so the drive fills up partway
         // through the file and the partial target has to be removed.
         t.extra_drives = "[drive.E]\nkind = \"fixed\"\nroot = \"e\"\ncapacity = \"64K\"\n";
         fs::create_directories(t.host / "e");
         t.hd_header(set_header("20 Dec 03:12:45 1992", "E", 1, 0, hs_last_disk, 1, 300000));
         write_host(t.save() / "E" / "BIG.{01", compressed_file("BIG.DAT", sample_data(300000)));
       },
       "'C:\\SAVE\\' /NON", "CZ", 244, "The target disk is full; the run cannot go on.", "e/BIG.DAT"},
      {"esc at the disk prompt of an unattended run", one_file_set, "/NON", "<Esc>Z", 27,
       "The run was aborted by the user."},
  };
  // Inside this loop c is the table row and hides the fixture's own c, so paths here start from
  // host.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once and will call TearDown after the body; this pair
    // gives each row a fresh fixture and keeps those calls balanced.
    TearDown();
    SetUp();
    make(c.make);
    run_result r = run(c.args, c.keys);
    EXPECT_EQ(r.status, c.status) << r.err << r.screens;
    // The search starts before the closing "\r\n", so it finds the line break that ends the
    // previous line. For "a\r\nbc\r\n", 7 characters, it starts at index 4, finds the break at 2
    // and takes "bc\r\n" from 3. With a single line, npos + 1 wraps to 0 and the whole log is
    // taken.
    std::string last = r.log.substr(r.log.rfind('\n', r.log.size() - 3) + 1);
    EXPECT_EQ(last, std::string(c.log_end) + "\r\n") << r.log;
    if (c.gone) {
      EXPECT_FALSE(fs::exists(host / c.gone));
    }
  }
}

}  // namespace
