// The counting and the copy pass over include and exclude lists (which only a
// script can give a whole run), on a machine built for each case: C: holds
// C:\SRC\, D:\BACK\ is the confirmed hard-disk target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "backup/flopsave.h"
#include "backup/run_context.h"
#include "backupset/paths.h"
#include "backupset/screen_layout.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "disk/discovery.h"
#include "pc/machine.h"

namespace fs = std::filesystem;

namespace {

struct selection_case {
  const char* name;
  std::vector<const char*> includes;
  std::vector<const char*> excludes;
  const char* earliest;                   // MM/DD/YY, or null for no date filter
  std::set<std::string> stored;           // names under D:\BACK\C\SRC\ after the run
};

void PrintTo(const selection_case& c, std::ostream* os) { *os << c.name; }

// Host files of C:\SRC\ and their DOS dates (year, month, day).
struct source_file {
  const char* name;
  int year, month, day;
};
const source_file sources[] = {
    {"A.C", 1992, 7, 1},      {"A.COM", 1992, 7, 1}, {"B.CPP", 1992, 7, 1},   {"C.CFG", 1992, 7, 1},
    {"X.BAK", 1992, 7, 1},    {"DOC.TXT", 1992, 7, 1}, {"DOCUMENT.TXT", 1992, 7, 1},
    {"OLD.TXT", 1992, 5, 31}, {"NEW.TXT", 1992, 6, 1},   {"HOST", 1992, 7, 1},    {"HOSTS", 1992, 7, 1},
};

class selection : public testing::TestWithParam<selection_case> {
 protected:
  fs::path host;

  void SetUp() override {
    char tmpl[] = "/tmp/qx-selection-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host = tmpl;
    fs::create_directories(host / "c" / "SRC");
    fs::create_directories(host / "d");
    fs::copy_file(fs::path(QX_DATA_DIR) / "flopsave.LNG", host / "c" / "flopsave.LNG");
    for (const source_file& f : sources) {
      fs::path p = host / "c" / "SRC" / f.name;
      std::ofstream(p) << f.name;
      char day[16];
      std::snprintf(day, sizeof day, "%04d-%02d-%02d", f.year, f.month, f.day);
      ASSERT_EQ(std::system(("touch -d '" + std::string(day) + " 12:00:00' '" + p.string() + "'").c_str()), 0);
    }
    pc::machine_config cfg;
    cfg.console.headless = true;
    cfg.fixed_clock = true;
    cfg.clock_start = pc::clock::date_time{1992, 12, 20, 0, 3, 12, 45, 0};
    cfg.current = "C:\\";
    for (char letter : {'C', 'D'}) {
      pc::drive_config d;
      d.letter = letter;
      d.kind = pc::drive_kind::fixed;
      d.root = (host / std::string(1, static_cast<char>(letter + 32))).string();
      cfg.drives.push_back(d);
    }
    pc::boot(cfg);
    reset_console();
    reset_backup_context();
    put_main_screen(buf);
    get_attrs(attr, pos);
    line = static_cast<int16_t>(pos.top);
    vcritin();
    ASSERT_EQ(load_msg_strings("flopsave.LNG"), 1);
    logfile = pc::dos::text_open("FLOPSAVE.MSG", "w");
    space.drive = 4;
    drive_data.drive_num = 3;
    get_drive_data(&drive_data);
    hard_drive = 1;
    std::strcpy(hard_drive_path, "D:\\BACK\\");
    valid_bu_path = 1;
    ASSERT_EQ(make_path(hard_drive_path), 0);
  }

  void TearDown() override {
    for (int i = 0; i < max_specs; i++) {
      delete[] include[i];
      delete[] exclude[i];
      include[i] = exclude[i] = nullptr;
    }
    if (logfile) pc::dos::text_close(logfile);
    logfile = nullptr;
    free_msg_strings();
    vcritout();
    pc::shutdown();
    std::error_code ec;
    fs::remove_all(host, ec);
  }

  static char* copy(const char* s) {
    char* p = new char[std::strlen(s) + 1];
    std::strcpy(p, s);
    return p;
  }
};

TEST_P(selection, CountsAndStoresEachSelectedFileOnce) {
  const selection_case& c = GetParam();
  for (const char* s : c.includes) include[num_includes++] = copy(s);
  for (const char* s : c.excludes) exclude[num_excludes++] = copy(s);
  if (c.earliest) {
    std::strcpy(datestr, c.earliest);
    back_date = convdate(datestr);
    date_flag = 1;
  }
  run_locals r{};
  r.program_cycle = 6;
  counting_state(r);
  ASSERT_EQ(r.program_cycle, 7) << "Error " << r.Error;
  EXPECT_EQ(hdr.filesTotal, c.stored.size());
  uint32_t bytes = 0;
  for (const std::string& n : c.stored) bytes += static_cast<uint32_t>(n.size());  // each file holds its name
  EXPECT_EQ(hdr.bytesTotal, bytes);
  copy_state(r);
  EXPECT_EQ(r.Error, 0);
  EXPECT_EQ(r.badfiles, 0);
  std::set<std::string> stored;
  for (const auto& e : fs::directory_iterator(host / "d" / "BACK" / "C" / "SRC")) stored.insert(e.path().filename());
  EXPECT_EQ(stored, c.stored);
  EXPECT_EQ(bytes_copied, bytes);
}

// Files counted and then gone before the copy pass, in a run without
// prompting: no box waits for a key; they count as bad and the log names the
// include and why.
TEST_F(selection, FilesGoneBeforeTheCopyPassCountAsBadUnattended) {
  include[num_includes++] = copy("C:\\SRC\\*.TXT");
  no_prompt = 1;
  run_locals r{};
  counting_state(r);
  ASSERT_EQ(r.program_cycle, 7) << "Error " << r.Error;
  ASSERT_EQ(hdr.filesTotal, 4u);
  for (const char* n : {"DOC.TXT", "DOCUMENT.TXT", "OLD.TXT", "NEW.TXT"}) fs::remove(host / "c" / "SRC" / n);
  copy_state(r);
  EXPECT_EQ(r.Error, 0);
  EXPECT_EQ(r.badfiles, 4);
  pc::dos::text_close(logfile);
  logfile = nullptr;
  std::ifstream in(host / "c" / "FLOPSAVE.MSG", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("Skipped after an error: C:\\SRC\\*.TXT (No file matches the selection)\r\n"), std::string::npos) << log;
}

const std::set<std::string> all = {"A.C",          "A.COM",   "B.CPP",   "C.CFG", "X.BAK", "DOC.TXT",
                                   "DOCUMENT.TXT", "OLD.TXT", "NEW.TXT", "HOST", "HOSTS"};

std::set<std::string> all_but(std::initializer_list<const char*> out) {
  std::set<std::string> s = all;
  for (const char* n : out) s.erase(n);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    rules, selection,
    testing::Values(
        // An include done takes its files by DOS's rule: *.C is not *.COM, *.CPP or *.CFG.
        selection_case{"done_include_by_dos_rule", {"C:\\SRC\\*.C", "C:\\SRC\\*.*"}, {}, nullptr, all},
        // Files matched by two includes are counted and stored once.
        selection_case{"two_includes_once",
                       {"C:\\SRC\\*.TXT", "C:\\SRC\\DOC*.TXT"},
                       {},
                       nullptr,
                       {"DOC.TXT", "DOCUMENT.TXT", "OLD.TXT", "NEW.TXT"}},
        // Excludes match as DOS does: DOC.TXT is that file and not DOCUMENT.TXT,
        // HOST the name HOST without an extension, HOST*.* what begins with it;
        // *.BAK without a directory matches in every directory.
        selection_case{"excludes_by_dos_rule",
                       {"C:\\SRC\\*.*"},
                       {"C:\\SRC\\DOC.TXT", "C:\\SRC\\HOST", "*.BAK"},
                       nullptr,
                       all_but({"DOC.TXT", "HOST", "X.BAK"})},
        selection_case{"exclude_wildcards",
                       {"C:\\SRC\\*.*"},
                       {"C:\\SRC\\HOST*.*", "C:\\SRC\\DOC?.TXT", "C:\\SRC\\A.C"},
                       nullptr,
                       all_but({"HOST", "HOSTS", "DOC.TXT", "A.C"})},
        // A relative include (C:SRC\ from the root) and absolute patterns name the
        // same directory: the exclude applies, a later include takes nothing twice.
        selection_case{"relative_include_absolute_patterns",
                       {"C:SRC\\*.TXT", "C:\\SRC\\*.*"},
                       {"C:\\SRC\\X.BAK"},
                       nullptr,
                       all_but({"X.BAK"})},
        selection_case{"exclude_of_another_directory", {"C:\\SRC\\*.*"}, {"C:\\OTHER\\*.BAK"}, nullptr, all},
        // The date filter takes the day itself and later days.
        selection_case{"earliest_date",
                       {"C:\\SRC\\*.TXT"},
                       {},
                       "06/01/92",
                       {"DOC.TXT", "DOCUMENT.TXT", "NEW.TXT"}}),
    [](const testing::TestParamInfo<selection_case>& info) { return std::string(info.param.name); });

}  // namespace
