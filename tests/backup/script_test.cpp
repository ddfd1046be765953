// The script reader: script lines and the settings they give, the target
// rules, the include and exclude lists.
#include <cstring>

#include "backup/script.h"
#include "backupset/paths.h"
#include "disk/discovery.h"
#include "console/screen.h"
#include "screens_fixture.h"

namespace {

constexpr const char* bad_box = "Bad value in script line:";
constexpr const char* path_box = "Directory not found or not usable";
constexpr const char* erase_box = "The target directory holds files.";
constexpr const char* drive_box = "The drive named in the script does not exist.";

class script_test : public screens_test {
 protected:
  void SetUp() override {
    screens_test::SetUp();
    for (const char* d : {"c/WORK/DATA", "c/B", "c/DATA", "d/A", "d/C"}) std::filesystem::create_directories(host / d);
    pc::drive_config a, b;
    a.letter = 'A';
    a.kind = pc::drive_kind::floppy_1440;
    b.letter = 'B';
    b.kind = pc::drive_kind::floppy_360;
    extra = {a, b};
    current = "C:\\WORK";
    start();
    ASSERT_EQ(pc::dos::set_current_dir("D:\\A"), 0);
    reset_discovery();
    drives = static_cast<uint16_t>(lastfloppy() + 1);
    get_sizes();
    fresh_run();
  }

  // The settings as set-up leaves them before the script is read.
  void fresh_run() {
    free_script_texts();
    pc::dos::text_file* open_log = logfile;
    reset_backup_context();
    logfile = open_log;
    space.drive = 1;
    drive_data = {};
    get_drive_data(&drive_data);
    disk_size = 3;
    std::strcpy(hard_drive_path, "A:\\");
    std::memset(hdr.source_drives, 0, sizeof hdr.source_drives);
  }

  // Writes the script C:\RUN.SCR (lines ended by CR LF) and reads it with the
  // keys given for its boxes; true when those keys were all taken.
  int16_t result = 0;
  std::string shown;
  bool load(const std::vector<std::string>& lines, const std::string& keys = "") {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    host_file("c/RUN.SCR", text);
    answer(keys);
    result = load_script("C:\\RUN.SCR");
    bool used = all_keys_used();
    shown = screens();
    return used;
  }
  bool box(const char* text) const { return shown.find(text) != std::string::npos; }
};

TEST_F(script_test, OptionLines) {
  struct row {
    const char* line;
    int16_t* setting;
    int16_t want;
    bool bad;  // logged, boxed, no_prompt 0
  } rows[] = {
      {"/CON", &compression, 1, false},
      {"/con", &compression, 1, false},
      {"/C ON", &compression, 0, true},
      {"/CON ", &compression, 0, true},
      {"/C", &compression, 0, false},  // too short: ignored
      {"CON", &compression, 0, false},  // no slash: ignored
      {"/QON", &compression, 0, false},  // no such letter: a comment
      {"/EALL", &erase_opt, 1, false},
      {"/Eall", &erase_opt, 1, false},
      {"/EYES", &erase_opt, 0, true},
      {"/FALL", &format_opt, 1, false},
      {"/FPROMPT", &format_opt, 0, false},
      {"/NON", &no_prompt, 1, false},
      {"/NMAYBE", &no_prompt, 0, true},
      {"/S360K", &disk_size, 0, false},
      {"/S720K", &disk_size, 1, false},
      {"/S1.2M", &disk_size, 2, false},
      {"/S1.4M", &disk_size, 3, false},
      {"/SDFLT", &disk_size, 3, true},
      {"/VOFF", &verify_flag, 0, false},
      {"/VON", &verify_flag, 1, false},
      {"/V0", &verify_flag, 1, true},
      {"/D01/31/91", &date_flag, 1, false},
      {"/D13/01/91", &date_flag, 0, false},  // an invalid date: no message
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    fresh_run();
    if (r.setting == &verify_flag) verify_flag = 1;
    no_prompt = r.setting == &no_prompt ? 0 : 1;
    std::string before = log();
    ASSERT_TRUE(load({r.line}, r.bad ? "C" : ""));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(script_loaded, 1);
    EXPECT_EQ(*r.setting, r.want);
    std::string logged = log().substr(before.size());
    if (r.bad) {
      std::string up = r.line;
      for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(logged, "Bad script line: " + up + "\r\n");
      EXPECT_TRUE(box(bad_box));
      EXPECT_EQ(no_prompt, 0);
    } else {
      EXPECT_EQ(logged, "");
      EXPECT_FALSE(box(bad_box));
    }
  }
  fresh_run();
  ASSERT_TRUE(load({"/D01/31/91"}));
  EXPECT_EQ(back_date, 0x163F);
  EXPECT_STREQ(datestr, "01/31/91");
  // Verify follows the script; the flag found at start stays the one to restore.
  fresh_run();
  save_verify = 0;
  pc::dos::set_verify(true);
  ASSERT_TRUE(load({"/VOFF"}));
  EXPECT_FALSE(pc::dos::get_verify());
  EXPECT_EQ(save_verify, 0);
  pc::dos::set_verify(true);
  ASSERT_TRUE(load({"/VON"}));
  EXPECT_EQ(save_verify, 0);
  // A refused line keeps the options screen, also when a later line asks for
  // it to be skipped (/NOFF, then /NON, then /NOFF again: the last counts).
  fresh_run();
  ASSERT_TRUE(load({"/NON", "/SDFLT", "/NOFF"}, "C"));
  EXPECT_EQ(no_prompt, 0);
  EXPECT_EQ(result, 0);
  // A at a bad value ends the reading.
  fresh_run();
  ASSERT_TRUE(load({"/C ON", "/EALL"}, "A"));
  EXPECT_EQ(result, -51);
  EXPECT_EQ(script_loaded, 0);
  EXPECT_EQ(erase_opt, 0);
}

TEST_F(script_test, FloppyTargets) {
  struct row {
    std::vector<std::string> lines;
    uint32_t drive;
    int16_t size;
  } rows[] = {
      {{"/BA:"}, 1, 3},
      {{"/BA:", "/S360K"}, 1, 0},
      {{"/S360K", "/BA:"}, 1, 0},
      {{"/BB"}, 2, 0},
      {{"/bb:\\"}, 2, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lines.back());
    fresh_run();
    disk_size = 2;
    ASSERT_TRUE(load(r.lines));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(space.drive, r.drive);
    EXPECT_EQ(hard_drive, 0);
    EXPECT_EQ(hard_drive_path[0], static_cast<char>('A' + r.drive - 1));
    EXPECT_EQ(disk_size, r.size);
  }
  // A drive that does not exist: the box, then the first drive there is.
  fresh_run();
  space.drive = 2;
  ASSERT_TRUE(load({"/BQ:\\X\\", "/NOFF"}, "C"));
  EXPECT_TRUE(box(drive_box));
  EXPECT_EQ(space.drive, 1u);
  EXPECT_EQ(result, 0);
  // After a hard-disk target, that floppy drive is the whole target: no
  // directory of D: is left behind on it, and none is made.
  fresh_run();
  ASSERT_TRUE(load({"/BD:\\BACK\\", "/BQ:"}, "C"));
  EXPECT_TRUE(box(drive_box));
  EXPECT_EQ(space.drive, 1u);
  EXPECT_EQ(hard_drive, 0);
  EXPECT_STREQ(hard_drive_path, "A:\\");
  EXPECT_EQ(disk_size, 3);
  EXPECT_FALSE(std::filesystem::exists(host / "d" / "BACK"));
}

TEST_F(script_test, HardDiskTargets) {
  host_file("c/WORK/DATA/SRC.TXT", "source");
  struct row {
    std::vector<std::string> lines;
    const char* path;  // the target taken, or null: refused (a bad parameter, the target as before)
  } rows[] = {
      {{"/BD:\\BACK\\"}, "D:\\BACK\\"},
      {{"/BD:\\BACK"}, "D:\\BACK\\"},  // the backslash added
      {{"/Bd:\\.\\new\\."}, "D:\\NEW\\"},
      {{"/BC:\\"}, nullptr},
      {{"/BC:\\.\\"}, nullptr},
      {{"/BC:\\.."}, nullptr},
      {{"/BC:"}, nullptr},
      {{"/BC"}, nullptr},
      {{"/BD:BACK\\"}, nullptr},
      {{"/B C:\\"}, nullptr},  // a blank is not a drive letter
      {{"/B1:\\X\\"}, nullptr},
      {{"/BC:\\WORK\\", "/IC:\\WORK\\DATA\\*.*"}, nullptr},  // emptying it would delete sources
      {{"/IDATA\\*.*", "/BC:\\WORK\\DATA\\"}, nullptr},
      {{"/BC:\\WORK\\DATA\\NEW\\", "/IC:\\WORK\\*.*"}, "C:\\WORK\\DATA\\NEW\\"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lines.front());
    fresh_run();
    std::string before = log();
    ASSERT_TRUE(load(r.lines, r.path ? "" : "C"));
    EXPECT_EQ(result, 0);
    if (r.path) {
      EXPECT_EQ(hard_drive, 1);
      EXPECT_STREQ(hard_drive_path, r.path);
      EXPECT_EQ(valid_bu_path, 1);
      EXPECT_EQ(space.drive, static_cast<uint32_t>(r.path[0] - 'A' + 1));
      std::string rel = r.path + 3;
      for (auto& c : rel) c = c == '\\' ? '/' : c;
      EXPECT_TRUE(std::filesystem::is_directory(host / std::string(1, static_cast<char>(r.path[0] + 32)) / rel));
    } else {
      EXPECT_TRUE(box(bad_box));
      EXPECT_NE(log().find("Bad script line: /B", before.size()), std::string::npos);
      EXPECT_EQ(hard_drive, 0);
      EXPECT_EQ(space.drive, 1u);
      EXPECT_STREQ(hard_drive_path, "A:\\");
    }
    EXPECT_FALSE(box(erase_box));
    EXPECT_TRUE(std::filesystem::exists(host / "c" / "WORK" / "DATA" / "SRC.TXT"));
  }
}

// A script for a run without prompting (its last N line is /NON) shows none
// of the reader's boxes, whatever line comes first: no one would answer them.
// The run ends (-98), the log saying why.
TEST_F(script_test, UnattendedScriptsAskNothing) {
  const struct {
    std::vector<std::string> lines;
    const char* logged;
  } rows[] = {
      {{"/SDFLT", "/NON"}, "Bad script line: /SDFLT\r\n"},
      {{"/IC:\\NONE\\*.*", "/NON"}, "Directory not found or not usable: C:\\NONE\\*.*\r\n"},
      {{"/BQ:\\X\\", "/NON"}, "The drive named in the script does not exist. /BQ:\\X\\\r\n"},
      {{"/IQ:DATA", "/NON"}, "The drive named in the script does not exist. Q:DATA\r\n"},
      {{"/NON", "/BC:\\", "/IC:\\WORK\\*.*"}, "Bad script line: /BC:\\\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lines.front());
    fresh_run();
    std::string before = log();
    ASSERT_TRUE(load(r.lines));  // no key is taken
    EXPECT_EQ(result, -98);
    EXPECT_EQ(script_loaded, 0);
    EXPECT_EQ(windows, 0);
    EXPECT_FALSE(box(bad_box) || box(path_box) || box(drive_box)) << shown;
    EXPECT_NE(log().find(r.logged, before.size()), std::string::npos) << log();
  }
}

TEST_F(script_test, TargetHoldingFilesIsEmptiedOnlyOnRequest) {
  auto fill = [&] {
    host_file("d/OLD/A.TXT");
    host_file("d/OLD/SUB/B.TXT");
  };
  fill();
  ASSERT_TRUE(load({"/BD:\\OLD\\"}, "C"));
  EXPECT_TRUE(box(erase_box));
  EXPECT_TRUE(box("D:\\OLD\\")) << shown;                   // the question names the directory
  EXPECT_TRUE(box("C deletes them all now, before the")) << shown;  // and says the old set goes first
  EXPECT_NE(log().find("Old files deleted below D:\\OLD\\\r\n"), std::string::npos) << log();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(std::filesystem::exists(host / "d" / "OLD" / "A.TXT"));
  EXPECT_FALSE(std::filesystem::exists(host / "d" / "OLD" / "SUB" / "B.TXT"));
  EXPECT_TRUE(std::filesystem::is_directory(host / "d" / "OLD" / "SUB"));

  for (const char* key : {"A", "<Esc>"}) {
    fresh_run();
    fill();
    ASSERT_TRUE(load({"/BD:\\OLD\\"}, key));
    EXPECT_EQ(result, -51);
    EXPECT_EQ(script_loaded, 0);
    EXPECT_TRUE(std::filesystem::exists(host / "d" / "OLD" / "A.TXT"));
  }
  // /EALL answers the question; a run without prompting (/NON) has no one to
  // ask: without /EALL it ends (-98), the files kept and the log saying why.
  struct unasked {
    std::vector<std::string> lines;
    int16_t result;
    bool emptied;
    const char* logged;
  } rows[] = {
      {{"/BD:\\OLD\\", "/EALL"}, 0, true, "Old files deleted below D:\\OLD\\\r\n"},
      {{"/NON", "/EALL", "/BD:\\OLD\\"}, 0, true, "Old files deleted below D:\\OLD\\\r\n"},
      {{"/BD:\\OLD\\", "/NON"}, -98, false, "Holds files, and the script has no /EALL: D:\\OLD\\\r\n"},
      {{"/BD:\\OLD\\", "/NON", "/EPROMPT"}, -98, false, "Holds files, and the script has no /EALL: D:\\OLD\\\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lines.back());
    fresh_run();
    fill();
    std::string before = log();
    ASSERT_TRUE(load(r.lines));  // no key is taken
    EXPECT_FALSE(box(erase_box));
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(std::filesystem::exists(host / "d" / "OLD" / "A.TXT"), !r.emptied);
    EXPECT_NE(log().find(r.logged, before.size()), std::string::npos) << log();
  }
  // The question comes after every line: an abort at a later line leaves the files.
  fresh_run();
  ASSERT_TRUE(load({"/BD:\\OLD\\", "/IC:\\NONE\\*.*"}, "A"));
  EXPECT_EQ(result, -51);
  EXPECT_FALSE(box(erase_box));
  EXPECT_TRUE(std::filesystem::exists(host / "d" / "OLD" / "A.TXT"));
  // Only empty subdirectories: no question.
  fresh_run();
  std::filesystem::create_directories(host / "d" / "EMPTY" / "SUB");
  ASSERT_TRUE(load({"/BD:\\EMPTY\\"}));
  EXPECT_EQ(result, 0);
  // A target that cannot be made.
  fresh_run();
  ASSERT_TRUE(load({"/BD:\\A*B\\"}));
  EXPECT_EQ(result, -98);
  EXPECT_EQ(script_loaded, 0);
}

TEST_F(script_test, IncludesAndExcludes) {
  struct row {
    const char* line;
    const char* stored;  // null: the directory does not exist (box, C skips the line)
    const char* directory;
    const char* why;     // the box's and the log's first text when `stored` is null
  } rows[] = {
      {"/IC:\\DATA\\*.DBF", "C:\\DATA\\*.DBF", "C:\\DATA\\", nullptr},
      {"/IDATA\\*.*", "C:DATA\\*.*", "C:\\WORK\\DATA\\", nullptr},  // kept as written; its set directory is absolute
      {"/I*.TXT", "C:\\WORK\\*.TXT", "C:\\WORK\\", nullptr},
      {"/ID:*.*", "D:\\A\\*.*", "D:\\A\\", nullptr},  // the current directory of the drive named
      {"/IC:\\*.*", "C:\\*.*", "C:\\", nullptr},
      {"/IC:\\NONE\\*.*", nullptr, nullptr, path_box},
      {"/IQ:\\*.*", nullptr, nullptr, drive_box},  // no such drive: the box says so
      {"/IQ:*.*", nullptr, nullptr, drive_box},  // named as written: no current directory to complete it with
      {"/IQ:DATA", nullptr, nullptr, drive_box},
      {"/IB:\\*.*", "B:\\*.*", "B:\\", nullptr},  // a floppy root counts as existing, no disk read
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    fresh_run();
    ASSERT_TRUE(load({r.line}, r.stored ? "" : "C"));
    EXPECT_EQ(result, 0);
    if (r.stored) EXPECT_FALSE(box(path_box) || box(drive_box)) << shown;
    else EXPECT_TRUE(box(r.why)) << shown;
    if (r.stored) {
      ASSERT_EQ(num_includes, 1);
      EXPECT_STREQ(include[0], r.stored);
      char dir[128];
      ASSERT_TRUE(spec_directory(include[0], dir, sizeof dir));
      EXPECT_STREQ(dir, r.directory);
      EXPECT_EQ(include_processed[0], 0);
      EXPECT_EQ(path_pointers[0], include[0]);
    } else {
      EXPECT_EQ(num_includes, 0);
      // The box and the log name the include whose directory or drive is missing.
      std::string spec = r.line + 2;
      EXPECT_TRUE(box(spec.c_str())) << shown;
      EXPECT_NE(log().find(std::string(r.why) + (r.why == path_box ? ": " : " ") + spec + "\r\n"), std::string::npos)
          << log();
    }
    // The test of a directory leaves every current directory as it was.
    char cur[80];
    ASSERT_EQ(pc::dos::get_current_dir(3, cur), 0);
    EXPECT_STREQ(cur, "WORK");
    ASSERT_EQ(pc::dos::get_current_dir(4, cur), 0);
    EXPECT_STREQ(cur, "A");
  }
  fresh_run();
  ASSERT_TRUE(load({"/XC:\\DATA\\*.BAK", "/X*.TMP"}));
  ASSERT_EQ(num_excludes, 2);
  EXPECT_STREQ(exclude[0], "C:\\DATA\\*.BAK");
  EXPECT_STREQ(exclude[1], "C:\\WORK\\*.TMP");
  EXPECT_EQ(path_count, 2);
  // A or Esc at a missing directory ends the reading.
  fresh_run();
  ASSERT_TRUE(load({"/IC:\\NONE\\*.*"}, "<Esc>"));
  EXPECT_EQ(result, -51);
}

TEST_F(script_test, ListLimitsAndSorting) {
  std::vector<std::string> lines(30, "/IC:\\*.*");
  ASSERT_TRUE(load(lines));
  EXPECT_EQ(num_includes, 25);
  EXPECT_EQ(path_count, 25);
  EXPECT_EQ(includes_left_out, 0) << "the lines after the 25th name files already selected";
  // A 26th include of other files is not read: logged and counted as left
  // out, so that the run does not end as if every file were in the set.
  fresh_run();
  lines.assign(25, "/IC:\\*.*");
  lines.push_back("/IC:\\DATA\\*.*");
  std::string before = log();
  ASSERT_TRUE(load(lines));
  EXPECT_EQ(num_includes, 25);
  EXPECT_EQ(includes_left_out, 1);
  EXPECT_NE(log().find("Not read, a script holds at most 25 includes: C:\\DATA\\*.*\r\n", before.size()),
            std::string::npos) << log();
  // 25 excludes stored: a further one is skipped without any check.
  fresh_run();
  lines.assign(25, "/XC:\\*.BAK");
  lines.push_back("/XC:\\NONE\\*.*");
  ASSERT_TRUE(load(lines));
  EXPECT_EQ(num_excludes, 25);
  EXPECT_FALSE(box(path_box));
  // 25 includes stored: a further one naming a missing directory still asks.
  fresh_run();
  lines.assign(25, "/IC:\\*.*");
  lines.push_back("/IC:\\NONE\\*.*");
  ASSERT_TRUE(load(lines, "C"));
  EXPECT_TRUE(box(path_box));
  EXPECT_EQ(num_includes, 25);
  // Sorted by drive letter, the script's order kept within a drive.
  fresh_run();
  ASSERT_TRUE(load({"/ID:\\A\\*.*", "/IC:\\B\\*.*", "/ID:\\C\\*.*", "/IC:\\DATA\\*.*"}));
  ASSERT_EQ(num_includes, 4);
  EXPECT_STREQ(include[0], "C:\\B\\*.*");
  EXPECT_STREQ(include[1], "C:\\DATA\\*.*");
  EXPECT_STREQ(include[2], "D:\\A\\*.*");
  EXPECT_STREQ(include[3], "D:\\C\\*.*");
  EXPECT_STREQ(hdr.source_drives, "CD");
}

TEST_F(script_test, FilesThatAreNotPlainScripts) {
  answer("");
  EXPECT_EQ(load_script("C:\\NOSUCH.SCR"), -59);
  EXPECT_TRUE(all_keys_used());
  ASSERT_TRUE(load({}));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(script_loaded, 1);
  // A long line: read 127 characters at a time; the box shows what fits on the
  // screen, the log keeps the whole piece; the rest is a line of its own.
  std::string value(200, 'X');
  std::string before = log();
  ASSERT_TRUE(load({"/C" + value, "/EALL"}, "C"));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(erase_opt, 1);
  std::string piece = "/C" + value.substr(0, 125);
  EXPECT_EQ(log().substr(before.size()), "Bad script line: " + piece + "\r\n");
  std::string first_part = std::string(bad_box) + " /C" + value.substr(0, 40);
  EXPECT_TRUE(box(first_part.c_str()));
  EXPECT_FALSE(box(("/C" + value.substr(0, 100)).c_str()));
  // The box with its frame lies on the screen: the text as long as fits, a
  // blank and the border on either side.
  std::string widest = (std::string(bad_box) + " /C" + value).substr(0, 74);
  EXPECT_TRUE(box(("║ " + widest + " ║").c_str())) << shown;
  // Lines of blanks, control characters and lone LF ends.
  fresh_run();
  const char odd[] = "\x01\x02/\n/CON\n\n/\x7f\x80\n/S720K\x1a/EALL\n";
  host_file("c/RUN.SCR", std::string(odd, sizeof odd - 1));
  answer("");
  EXPECT_EQ(load_script("C:\\RUN.SCR"), 0);
  EXPECT_TRUE(all_keys_used());
  EXPECT_EQ(compression, 1);
  EXPECT_EQ(disk_size, 1);
  EXPECT_EQ(erase_opt, 0);  // after Ctrl-Z: the end of the file
}

}  // namespace
