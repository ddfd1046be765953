// The path field: completion of what is typed, and the refusals.
#include <cstring>

#include "backup/path_entry.h"
#include "console/help.h"
#include "console/screen.h"
#include "screens_fixture.h"

namespace {

class path_entry_test : public screens_test {
 protected:
  void SetUp() override {
    screens_test::SetUp();
    std::filesystem::create_directories(host / "c" / "WORK");
    std::filesystem::create_directories(host / "c" / "DATA");
    std::filesystem::create_directories(host / "d" / "SUB");
    current = "C:\\WORK";
    start();
    ASSERT_EQ(pc::dos::set_current_dir("D:\\SUB"), 0);
  }
};

constexpr const char* invalid = "This path is not valid or cannot be used.";
constexpr const char* bad_name = "The file name is too long";
constexpr const char* no_root = "A hard-disk target needs a directory";

struct entry_case {
  int16_t type;
  const char* typed;    // typed into the cleared field, then Enter
  const char* stored;   // the path accepted, or null: refused with `box`, answered A
  const char* box;
};

TEST_F(path_entry_test, CompletionAndRefusals) {
  const entry_case rows[] = {
      {0, "REPORT", "C:\\WORK\\REPORT.*", nullptr},
      {0, "C:\\DATA\\", "C:\\DATA\\*.*", nullptr},
      {0, "C:\\DATA\\*", "C:\\DATA\\*.*", nullptr},
      {0, "c:\\data\\longname1234", "C:\\DATA\\LONGNAME.*", nullptr},
      {0, "C:\\", "C:\\*.*", nullptr},
      {0, "D:X.TXT", "D:\\SUB\\X.TXT", nullptr},  // relative to the current directory of the drive named
      {0, "Q:X.TXT", nullptr, invalid},  // no such drive: no current directory to complete it with
      {1, "Q:RUN", nullptr, invalid},
      {0, "C:\\NONE\\X", nullptr, invalid},
      {0, "C:\\DATA\\\\OLD", nullptr, invalid},
      {0, "C:\\TOOLONGNAME\\X.TXT", nullptr, invalid},
      {0, "C:\\A.B.C\\X", nullptr, invalid},
      {0, "C:\\DIR.LONG\\X", nullptr, invalid},
      {0, "C:\\..\\X", nullptr, invalid},
      {0, "C:\\DATA\\VERYLONGNAME.TXT", nullptr, bad_name},
      {0, "C:\\DATA\\A.TEXT", nullptr, bad_name},
      // The current directory and 77 typed characters make a path longer than the field's callers hold.
      {0, "A2345678\\B2345678\\C2345678\\D2345678\\E2345678\\F2345678\\G2345678\\H2345678\\X.TXT", nullptr,
       invalid},
      {1, "RUN", "C:\\WORK\\RUN.SCR", nullptr},
      {1, "RUN.TXT", "C:\\WORK\\RUN.TXT", nullptr},
      {1, "\\DATA\\PLAN", "C:\\DATA\\PLAN.SCR", nullptr},
      {2, "BACKUP", "D:\\SUB\\BACKUP\\", nullptr},  // no existence test: made later
      {2, "\\A\\.\\B", "D:\\A\\B\\", nullptr},
      {2, "X:Y", "D:\\SUB\\XY\\", nullptr},  // the editor refuses the colon
      {2, "\\", nullptr, no_root},
      {2, ".", "D:\\SUB\\", nullptr},
      {2, "\\.", nullptr, no_root},  // a root spelled with "." is still the root
      {2, "\\.\\.\\", nullptr, no_root},
      {2, "\\A\\..", nullptr, invalid},
      {2, "\\...", nullptr, invalid},
      {2, "\\A2345678\\B2345678\\C2345678\\D2345678\\E2345678\\F2345678\\G2345678\\H2345678\\I234", nullptr,
       invalid},
      // The set header must fit DOS's 66 characters below the target: a
      // directory of 54 characters with its drive holds it, one of 55 not.
      {2, "\\A2345678\\B2345678\\C2345678\\D2345678\\E2345678\\ABCDE",
       "D:\\A2345678\\B2345678\\C2345678\\D2345678\\E2345678\\ABCDE\\", nullptr},
      {2, "\\A2345678\\B2345678\\C2345678\\D2345678\\E2345678\\ABCDEF", nullptr, invalid},
  };
  space.drive = 4;  // D:, the target of type 2
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string("type ") + std::to_string(r.type) + " " + r.typed);
    char path[82] = "C:\\OLD\\*.*";
    answer(std::string("<Ctrl-Home>") + r.typed + "<Enter>" + (r.stored ? "" : "A"));
    int16_t result = getPath(path, attr, pos, r.type);
    EXPECT_TRUE(all_keys_used());
    std::string shown = screens();
    if (r.stored) {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(path, r.stored);
      std::string shown_path = std::string(r.stored).substr(0, pos.path_len);
      EXPECT_EQ(cells(pos.path_col, pos.path_row, static_cast<int>(shown_path.size())), shown_path);
    } else {
      EXPECT_EQ(result, -51);
      EXPECT_STREQ(path, "C:\\OLD\\*.*");
      EXPECT_NE(shown.find(r.box), std::string::npos) << shown;
    }
    EXPECT_EQ(context_page[0], 0);
    EXPECT_EQ(windows, 0);
  }
}

TEST_F(path_entry_test, EscLeavesThePathAndRetryEditsAgain) {
  char path[82] = "C:\\DATA\\*.*";
  answer("<Ctrl-Home>NOSUCH\\X<Enter>R<Esc>");  // refused, R edits again, Esc leaves
  EXPECT_EQ(getPath(path, attr, pos, 0), 27);
  EXPECT_TRUE(all_keys_used());
  EXPECT_STREQ(path, "C:\\DATA\\*.*");
  // R edits the refused text as it was typed, not the path it was to replace:
  // Enter at once is refused again (of every type).
  for (int16_t type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    char target[128] = "D:\\BACK\\";
    space.drive = 4;
    const char* typed = type == 2 ? "\\" : "C:\\NOSUCH\\X";
    answer(std::string("<Ctrl-Home>") + typed + "<Enter>R<Enter>A");
    EXPECT_EQ(getPath(type == 2 ? target : path, attr, pos, type), -51);
    EXPECT_TRUE(all_keys_used());
  }
  // Type 2 starts with the cursor after the directory, so typing adds to it.
  char target[128] = "D:\\BACK\\";
  space.drive = 4;
  answer("UP<Enter>");
  EXPECT_EQ(getPath(target, attr, pos, 2), 0);
  EXPECT_STREQ(target, "D:\\BACK\\UP\\");
  // A type 2 start value longer than the field is cut to the field, never overrun.
  char longer[128];
  std::memset(longer, 0, sizeof longer);
  std::strcpy(longer, "D:\\");
  for (int k = 0; k < 100; k++) longer[3 + k] = 'A';
  answer("<Esc>");
  EXPECT_EQ(getPath(longer, attr, pos, 2), 27);
  EXPECT_TRUE(all_keys_used());
}

}  // namespace
