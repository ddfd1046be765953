// Existing targets: the overwrite question and its four answers, the /O
// modes, the temporary file that replaces an existing target, and what
// happens when the old file cannot make way for it.
#include "set_fixture.h"

namespace {

constexpr const char* est = "20 Dec 03:12:45 1992";
const char* const names[] = {"A.TXT", "B.TXT", "C.TXT"};

// A set of three files, every one of them already on the target with other
// contents (B.TXT read-only).
void three_existing(restore_run& t) {
  t.hd_header(set_header(est, "C", 1, 0, hs_last_disk, 3, 30));
  for (const char* n : names) {
    write_host(t.save() / "C" / "DOC" / n, text_bytes(std::string("new ") + n));
    write_host(t.c / "DOC" / n, text_bytes(std::string("old ") + n));
  }
  ASSERT_TRUE(set_host_attrib(t.c / "DOC" / "B.TXT", 0x21));
  fs::permissions(t.c / "DOC" / "B.TXT", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

struct overwrite_case {
  const char* args;     // empty: a run with prompting
  const char* answers;  // keys at the questions
  int questions;        // overwrite questions shown
  int replaced;         // files that hold the set's contents afterwards
  int status = 0;
};

TEST_F(restore_run, answers_and_modes_decide_which_existing_files_are_replaced) {
  const overwrite_case cases[] = {
      {"", "111", 3, 3},  // this file, asked again each time
      {"", "2", 1, 3},    // every file from now on
      {"", "333", 3, 0},  // skip this one
      {"", "4", 1, 0},    // skip every later one
      {"/NON/OOVER", "", 0, 3},
      {"/NON/OSKIP", "", 0, 0},
      // No one to ask: every existing file is kept, named, and counted as not restored.
      {"/NON", "", 0, 0, 220},
  };
  for (const auto& oc : cases) {
    SCOPED_TRACE(std::string(oc.args) + " " + oc.answers);
    TearDown();
    SetUp();
    three_existing(*this);
    run_result r = oc.args[0] ? run(std::string("'C:\\SAVE\\' ") + oc.args, "")
                              : run("", std::string(asked_save) + oc.answers + "Z");
    EXPECT_EQ(r.status, oc.status) << r.screens << r.log;
    if (oc.status != 0) {
      for (const char* n : names)
        EXPECT_NE(r.log.find(std::string("This file exists already: C:\\DOC\\") + n + "\r\n"), std::string::npos)
            << r.log;
    }
    EXPECT_EQ(count_of(r.screens, "This file exists already:"), oc.questions);
    EXPECT_EQ(count_of(r.screens, "This file exists already: C:\\DOC\\"), oc.questions);  // with its directory
    int replaced = 0;
    for (const char* n : names) replaced += read_host(c / "DOC" / n) == text_bytes(std::string("new ") + n);
    EXPECT_EQ(replaced, oc.replaced) << r.log;
    EXPECT_EQ(count_of(r.log, "Skipped"), 3 - oc.replaced) << r.log;
    EXPECT_FALSE(fs::exists(c / "DOC" / "TMP1.$$$"));
    EXPECT_FALSE(fs::exists(c / "DOC" / "TMP2.$$$"));
  }
}

TEST_F(restore_run, a_replacement_is_written_to_a_temporary_file_first) {
  three_existing(*this);
  write_host(c / "DOC" / "TMP1.$$$", text_bytes("someone else's"));  // the name is taken: TMP2 is next
  run_result r = run("'C:\\SAVE\\' /OOVER/NON", "CZ");
  EXPECT_EQ(r.status, 0) << r.screens;
  EXPECT_EQ(read_host(c / "DOC" / "TMP1.$$$"), text_bytes("someone else's"));
  for (const char* n : names) EXPECT_EQ(read_host(c / "DOC" / n), text_bytes(std::string("new ") + n));
  for (int k = 2; k <= 4; ++k) EXPECT_FALSE(fs::exists(c / "DOC" / ("TMP" + std::to_string(k) + ".$$$")));
  // A name of the restore's own kind found in a target directory is named, and kept.
  EXPECT_NE(r.log.find("Maybe left by a restore cut short: C:\\DOC\\TMP1.$$$\r\n"), std::string::npos) << r.log;
}

TEST_F(restore_run, an_existing_target_that_cannot_be_deleted_keeps_the_restored_data_and_counts_bad) {
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 1, 5));
  write_host(save() / "C" / "X.TXT", text_bytes("data!"));
  fs::create_directories(c / "X.TXT");  // a directory where the file goes
  write_host(c / "X.TXT" / "KEEP.ME", text_bytes("k"));
  run_result r = run("'C:\\SAVE\\' /OOVER/NON", "CCZ");
  EXPECT_EQ(r.status, 220) << r.screens << r.log;
  EXPECT_TRUE(fs::is_directory(c / "X.TXT"));
  EXPECT_EQ(read_host(c / "X.TXT" / "KEEP.ME"), text_bytes("k"));
  EXPECT_EQ(read_host(c / "TMP1.$$$"), text_bytes("data!"));
  EXPECT_NE(r.log.find("Not restored after an error: C:\\X.TXT\r\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Its restored data is kept in C:\\TMP1.$$$\r\n"), std::string::npos) << r.log;
  EXPECT_EQ(r.screens.find("The restore is complete"), std::string::npos);
}

}  // namespace
