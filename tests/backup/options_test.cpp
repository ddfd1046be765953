// The options screen: every key, and the hard-disk target directory dialog.
#include <cstring>

#include "backup/options.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "screens_fixture.h"

namespace {

class options_test : public screens_test {
 protected:
  void SetUp() override {
    screens_test::SetUp();
    pc::drive_config a, b;
    a.letter = 'A';
    a.kind = pc::drive_kind::floppy_1440;
    b.letter = 'B';
    b.kind = pc::drive_kind::floppy_360;
    extra = {a, b};
    start();
    reset_discovery();
    drives = static_cast<uint16_t>(lastfloppy() + 1);
    get_sizes();
    space.drive = 1;
    drive_data.drive_num = 0;
    get_drive_data(&drive_data);
    disk_size = 3;
  }

  int16_t program_cycle = 1, Error = 0;

  // Runs the screen once on `keys`; true when it took exactly those keys.
  bool run(const std::string& keys) {
    program_cycle = 1;
    answer(keys);
    options_state(program_cycle, Error);
    return all_keys_used();
  }
  // Presses F3 until the target is drive `letter`.
  void target(char letter) {
    space.drive = 1;
    std::string keys;
    for (char l = 'B'; l <= letter; l++) keys += "<F3>";
    ASSERT_TRUE(run(keys + "C" + (letter > 'B' ? "C" : "")));  // a hard disk needs F9 first: C twice
    ASSERT_EQ(space.drive, static_cast<uint32_t>(letter - 'A' + 1));
  }
};

TEST_F(options_test, NextDriveVisitsTheDrivesThatExist) {
  struct row {
    int presses;
    uint32_t drive;
    int16_t hard, size;
  } rows[] = {
      {1, 2, 0, 0},  // B: takes 360K only
      {2, 3, 1, 0},
      {3, 4, 1, 0},
      {4, 1, 0, 3},  // past D: to A: again, the drives E: to Z: skipped
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.presses);
    space.drive = 1;
    hard_drive = 0;
    disk_size = 3;
    std::string keys;
    for (int k = 0; k < r.presses; k++) keys += "<F3>";
    EXPECT_TRUE(run(keys + "C" + (r.hard ? "C" : "")));
    EXPECT_EQ(space.drive, r.drive);
    EXPECT_EQ(hard_drive, r.hard);
    if (!r.hard) {
      EXPECT_EQ(disk_size, r.size);
      EXPECT_EQ(program_cycle, 2);
    } else {
      EXPECT_EQ(hard_drive_path[0], static_cast<char>('A' + r.drive - 1));
      EXPECT_STREQ(hard_drive_path + 1, ":\\");
      EXPECT_EQ(valid_bu_path, 0);
      EXPECT_EQ(program_cycle, 1);  // C refused until F9 confirmed a directory
    }
  }
}

TEST_F(options_test, FloppySizeCyclesOverWhatTheDriveTakes) {
  EXPECT_TRUE(run("<F6>C"));
  EXPECT_EQ(disk_size, 1);  // 1.44M drive: 720K
  EXPECT_TRUE(run("<F6>C"));
  EXPECT_EQ(disk_size, 3);
  target('B');
  EXPECT_TRUE(run("<F6><F6>C"));
  EXPECT_EQ(disk_size, 0);
  // A row of zeros, and a floppy drive beyond the two rows: the size stays and F6 returns.
  space.drive = 1;
  std::memset(disk_sizes, 0, sizeof disk_sizes);
  disk_size = 2;
  EXPECT_TRUE(run("<F6>C"));
  EXPECT_EQ(disk_size, 2);
  space.drive = 5;
  EXPECT_TRUE(run("<F6>C"));
  EXPECT_EQ(disk_size, 2);
  // On a hard-disk target F6 does nothing.
  target('D');
  disk_size = 1;
  EXPECT_TRUE(run("<F6>CC"));
  EXPECT_EQ(disk_size, 1);
}

TEST_F(options_test, VerifyCompressionAndScriptMode) {
  pc::dos::set_verify(true);
  verify_flag = 1;
  EXPECT_TRUE(run("<F4><F7>C"));
  EXPECT_EQ(verify_flag, 0);
  EXPECT_FALSE(pc::dos::get_verify());
  EXPECT_EQ(compression, 1);
  EXPECT_EQ(cells(pos.stats_col, pos.stats_row + 9, pos.stats_len), " Compression               ON ");
  EXPECT_TRUE(run("<F4><F8>"));
  EXPECT_TRUE(pc::dos::get_verify());
  EXPECT_EQ(use_script, 1);
  EXPECT_EQ(program_cycle, 2);
  script_loaded = 1;
  EXPECT_TRUE(run("C"));
  EXPECT_EQ(program_cycle, 6);
  no_prompt = 1;
  EXPECT_TRUE(run(""));  // a loaded script that asks for no prompting skips the screen
  EXPECT_EQ(program_cycle, 6);
}

TEST_F(options_test, DateFilter) {
  struct row {
    const char* typed;
    int16_t flag;
    bool box;
  } rows[] = {
      {"01/31/91<Enter>", 1, false},
      {"<Enter>", 0, false},
      {"13/01/92<Enter>", 0, true},
      {"01/31/91<Esc>", 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    date_flag = 1;
    EXPECT_TRUE(run(std::string("<F5>") + r.typed + (r.box ? "X" : "") + "C"));
    EXPECT_EQ(date_flag, r.flag);
    EXPECT_EQ(screens().find("This date is not valid") != std::string::npos, r.box);
    if (r.flag) {
      EXPECT_EQ(back_date, 0x163F);
      EXPECT_EQ(cells(pos.stats_col, pos.stats_row, pos.stats_len), " Files dated from 01/31/91    ");
    }
    EXPECT_EQ(windows, 0);
  }
}

TEST_F(options_test, EscAsksFirst) {
  EXPECT_TRUE(run("<Esc>N"));
  EXPECT_EQ(program_cycle, 1);
  EXPECT_EQ(Error, 0);  // not confirmed: a later good run still ends as good
  EXPECT_TRUE(run("<Esc>Y"));
  EXPECT_EQ(program_cycle, 0);
  EXPECT_EQ(Error, -55);
}

TEST_F(options_test, TargetDirectory) {
  EXPECT_TRUE(run("<F9>CC"));  // floppy target: only the box
  EXPECT_NE(screens().find("The target is a floppy disk;"), std::string::npos);
  EXPECT_EQ(program_cycle, 2);

  target('D');
  // A new directory: made with C, shown again, confirmed empty.
  EXPECT_TRUE(run("<F9><Ctrl-Home>\\BACK<Enter>C<Enter>C"));
  EXPECT_TRUE(std::filesystem::is_directory(host / "d" / "BACK"));
  EXPECT_STREQ(hard_drive_path, "D:\\BACK\\");
  EXPECT_EQ(valid_bu_path, 1);
  EXPECT_EQ(program_cycle, 2);

  // A directory holding files: emptied with C, its subdirectories stay.
  host_file("d/BACK/A.TXT");
  host_file("d/BACK/SUB/B.TXT");
  EXPECT_TRUE(run("<F9><Enter>CC"));
  EXPECT_NE(screens().find("The target directory holds files."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(host / "d" / "BACK" / "A.TXT"));
  EXPECT_FALSE(std::filesystem::exists(host / "d" / "BACK" / "SUB" / "B.TXT"));
  EXPECT_TRUE(std::filesystem::is_directory(host / "d" / "BACK" / "SUB"));
  EXPECT_EQ(valid_bu_path, 1);

  // R at the erase question sets the target back to the root; Esc then leaves it unconfirmed.
  host_file("d/BACK/C.TXT");
  EXPECT_TRUE(run("<F9><Enter>R<Esc>CC"));
  EXPECT_TRUE(std::filesystem::exists(host / "d" / "BACK" / "C.TXT"));
  EXPECT_STREQ(hard_drive_path, "D:\\");
  EXPECT_EQ(valid_bu_path, 0);
  EXPECT_EQ(program_cycle, 1);

  // Abort in the directory question ends the run.
  EXPECT_TRUE(run("<F9><Ctrl-Home>\\NEW<Enter>A"));
  EXPECT_EQ(program_cycle, 0);
  EXPECT_EQ(Error, -51);
  EXPECT_FALSE(std::filesystem::exists(host / "d" / "NEW"));
}

}  // namespace
