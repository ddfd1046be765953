// The start of a run: command line and option string, the language file,
// the options menu, the path entry of the targets, the progress display.
#include "set_fixture.h"

namespace {

constexpr const char* est = "20 Dec 03:12:45 1992";

void hd_set(restore_run& t, const char* drives = "C") {
  uint16_t files = static_cast<uint16_t>(std::strlen(drives));  // one file a drive
  t.hd_header(set_header(est, drives, 1, 0, hs_last_disk, files, 2u * files));
  for (const char* l = drives; *l; ++l) {
    std::string letter(1, *l);
    write_host(t.save() / letter / "DOC" / "A.TXT", text_bytes("a" + letter));
  }
}

// The last screen of the transcript.
std::string last_screen(const std::string& screens) {
  size_t at = screens.rfind("--- wait");
  return at == std::string::npos ? "" : screens.substr(at);
}

TEST_F(restore_run, command_line_and_option_string) {
  const struct {
    const char* why;
    const char* args;
    const char* keys;
    int status;
    std::vector<std::string> log_first;  // the first log lines
    const char* shown;                   // text on some screen
    const char* err;                     // on standard error, or nullptr: no word of ignored arguments
  } cases[] = {
      {"a source drive that does not exist", "'Q:\\' /NON", "<Esc>Z", 27,
       {"Source drive not found; drive A: is used."}, "Source drive              A:", nullptr},
      {"options of one string, unknown and refused ones logged", "/NON/VOFF/XY/O", "<Esc>Z", 27,
       {"Unknown option /X, value 'Y', ignored.", "Option /O: value '' is not allowed."}, "Verify                   OFF",
       nullptr},
      {"a blank after the letter leaves the value empty", "'/N ON'", "<Esc>YZ", 201,
       {"Option /N: value '' is not allowed."}, "F5  - Source directory", nullptr},
      {"three arguments: no source, no options, and stderr says so", "'C:\\SAVE\\' /NON extra", "<Esc>YZ", 201,
       {"The run was ended from the options screen."}, "F5  - Source directory",
       "flopload: 3 arguments given, and all ignored"},
  };
  for (const auto& rc : cases) {
    SCOPED_TRACE(rc.why);
    TearDown();
    SetUp();
    hd_set(*this);
    run_result r = run(rc.args, rc.keys);
    EXPECT_EQ(r.status, rc.status) << r.screens;
    std::string expect;
    for (const auto& l : rc.log_first) expect += l + "\r\n";
    EXPECT_EQ(r.log.substr(0, expect.size()), expect) << r.log;
    EXPECT_NE(r.screens.find(rc.shown), std::string::npos) << r.screens;
    if (rc.err) EXPECT_NE(r.err.find(rc.err), std::string::npos) << r.err;
    else EXPECT_EQ(r.err.find("ignored"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(c / "DOC" / "A.TXT"));
  }
}

TEST_F(restore_run, without_the_language_file_the_fixed_text_is_shown_and_no_log_is_made) {
  fs::remove(c / "flopsave.LNG");
  run_result r = run("/NON", "");  // a run without prompting waits for no key
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.screens.find("Error Opening flopsave.LNG  - File Must Reside On System"), std::string::npos);
  EXPECT_NE(r.screens.find("Press Any Key To Continue"), std::string::npos);
  EXPECT_FALSE(fs::exists(c / "FLOPLOAD.MSG"));
}

// The log holds the run's outcome while the end box waits: a run cut there
// (the terminal closed, Ctrl-C, here the key script used up) leaves it said.
TEST_F(restore_run, the_outcome_is_logged_before_the_end_box_waits) {
  hd_set(*this);
  run_result r = run("", asked_save);
  EXPECT_NE(r.screens.find("The restore is complete"), std::string::npos) << r.screens;
  const std::string last = "The restore is complete, without errors.\r\n";
  ASSERT_GE(r.log.size(), last.size()) << r.log;
  EXPECT_EQ(r.log.substr(r.log.size() - last.size()), last) << r.log;
}

TEST_F(restore_run, f5_on_a_diskette_drive_shows_that_only_its_root_is_used) {
  run_result r = run("", "<F5>C<Esc>YZ");
  EXPECT_EQ(r.status, 201) << r.screens;
  EXPECT_NE(r.screens.find("The source is a floppy disk;"), std::string::npos);
}

// The target question of drive C, reached through the menu: F3 (C:), F5
// with SAVE, C. The typed target is checked before it is taken.
TEST_F(restore_run, target_paths_are_checked_and_completed) {
  const struct {
    const char* typed;
    const char* then;  // keys after Enter
    int status;
    const char* box;  // a box the answer shows
    const char* lands;  // host directory the file lands in (below d/)
  } cases[] = {
      {"D:\\VERYLONGNAME", "AZ", 205, "This path is not valid or cannot be used.", nullptr},
      {"D:\\NAME.TOOLONG", "AZ", 205, "This path is not valid or cannot be used.", nullptr},
      {"D:\\A.B.C", "AZ", 205, "This path is not valid or cannot be used.", nullptr},
      {"D:\\LONGDIRNAME.X", "CZ", 0, nullptr, "LONGDIRN.X"},  // DOS cuts the name to 8.3
      {"DATA", "CCZ", 0, "The path was completed with the current", "WORK/DATA"},  // relative: D:\WORK\DATA\ .
      {"Q:DATA", "AZ", 205, "This path is not valid or cannot be used.", nullptr},  // no such drive
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.typed);
    TearDown();
    SetUp();
    hd_set(*this);
    current = "D:\\WORK";
    fs::create_directories(d / "WORK");
    fs::copy_file(c / "flopsave.LNG", d / "WORK" / "flopsave.LNG");
    run_result r = run("", std::string("<F3><F5>SAVE<Enter>C<Ctrl-Home>") + tc.typed + "<Enter>" + tc.then);
    EXPECT_EQ(r.status, tc.status) << r.screens;
    if (tc.box) {
      EXPECT_NE(r.screens.find(tc.box), std::string::npos);
    }
    if (tc.lands) {
      EXPECT_EQ(read_host(d / tc.lands / "DOC" / "A.TXT"), text_bytes("aC")) << r.screens;
    }
  }
}

TEST_F(restore_run, esc_at_the_second_target_forgets_both_and_asks_for_disk_1_again) {
  hd_set(*this, "CD");
  // C:\ for C, Esc for D; the disk prompt (C); then both targets again.
  run_result r = run("", "<F3><F5>SAVE<Enter>C<Enter><Esc>C<Ctrl-Home>D:\\C<Enter>C<Ctrl-Home>D:\\D<Enter>CZ");
  EXPECT_EQ(r.status, 0) << r.screens;
  EXPECT_NE(r.screens.find("Insert backup disk # 1"), std::string::npos);
  EXPECT_EQ(read_host(d / "C" / "DOC" / "A.TXT"), text_bytes("aC"));
  EXPECT_EQ(read_host(d / "D" / "DOC" / "A.TXT"), text_bytes("aD"));
  EXPECT_FALSE(fs::exists(c / "DOC" / "A.TXT"));
}

TEST_F(restore_run, esc_during_a_copy_answered_abort_deletes_the_partial_target) {
  hd_header(set_header(est, "C", 1, 0, hs_last_disk, 1, 200000));
  write_host(save() / "C" / "BIG.DAT", sample_data(200000));
  run_result r = run("'C:\\SAVE\\' /NON", "<!Esc>AZ");
  EXPECT_EQ(r.status, 205) << r.screens;
  EXPECT_NE(r.screens.find("Esc was pressed during the restore."), std::string::npos);
  EXPECT_FALSE(fs::exists(c / "BIG.DAT"));
}

TEST_F(restore_run, the_statistics_and_the_file_list) {
  floppy_image one = disk(1);
  one.header(set_header(est, "C", 1, 1, hs_last_disk, 20, 40));
  for (int k = 1; k <= 20; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "C\\F%02d.TXT", k);
    one.put(name, text_bytes("xy"));
  }
  run_result r = run("/NON", "CZ");
  ASSERT_EQ(r.status, 0) << r.screens;
  // Before a header is read: no disk numbers, nothing restored.
  std::string first = r.screens.substr(0, r.screens.find("--- wait 2"));
  EXPECT_NE(first.find("Disk number            of     "), std::string::npos) << first;
  EXPECT_NE(first.find("% restored              0.0%"), std::string::npos) << first;
  EXPECT_NE(first.find("Source type      Floppy disk"), std::string::npos) << first;
  // At the end: all of it, and the list scrolled so that the last file is on
  // its bottom row and the first ones are gone.
  std::string last = last_screen(r.screens);
  EXPECT_NE(last.find("% restored            100.0%"), std::string::npos) << last;
  EXPECT_NE(last.find("Disk number         01 of 01"), std::string::npos) << last;
  EXPECT_NE(last.find("F20.TXT"), std::string::npos) << last;
  EXPECT_EQ(last.find("F01.TXT"), std::string::npos) << last;
}

}  // namespace
