/*
 * Checks the path routines, first as tables of input and expected result, then on a real directory
 * tree. Splitting, matching, date conversion and padded fields need no drive. The drive tests
 * build directories with the fixture, then let make_path, tree and the completion routines work on
 * them. tree calls a function for the files it meets and stops at the first nonzero result, which
 * serves here for searching, deleting and recording alike. Some results lie in shared state:
 * default_dir fills bu_path, convdate sets month_arr, and the completion tests rely on the current
 * drive and its current directory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backupset/paths.h"
#include "machine_fixture.h"

namespace {

// The drive keeps its colon, the directory its closing separator and the extension its dot. Joined
// in order, the parts give the path again, apart from leading blanks and what is cut off.
struct split_case {
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

// The last dot divides name and extension, so A.B.C gives A.B and .C, but "." and ".." count as
// names. A name is cut to eight characters and an extension to its dot and three more. A slash
// separates directories as a backslash does and is kept as written.
TEST(split_path, follows_the_dos_rule) {
  const split_case cases[] = {
      {"C:\\DIR\\NAME.TXT", "C:", "\\DIR\\", "NAME", ".TXT"},
      {"   C:\\A\\B", "C:", "\\A\\", "B", ""},
      {"C:FOO.C", "C:", "", "FOO", ".C"},
      {"/usr/a.b", "", "/usr/", "a", ".b"},
      {"C:\\DIR\\..", "C:", "\\DIR\\", "..", ""},
      {".", "", "", ".", ""},
      {"A.B.C", "", "", "A.B", ".C"},
      {"LONGFILENAME.TEXT", "", "", "LONGFILE", ".TEX"},
      {"C:\\DIR\\", "C:", "\\DIR\\", "", ""},
      {"C:\\X\\.TXT", "C:", "\\X\\", "", ".TXT"},
  };
  for (const auto& c : cases) {
    path_parts p;
    split_path(c.path, p);
    EXPECT_STREQ(p.drive, c.drive) << c.path;
    EXPECT_STREQ(p.dir, c.dir) << c.path;
    EXPECT_STREQ(p.name, c.name) << c.path;
    EXPECT_STREQ(p.ext, c.ext) << c.path;
  }
}

// "C:\" and 77 letters make exactly 80 characters, so the separator that would end the directory
// lies just outside. What follows the first backslash is then taken as a name and cut to eight
// letters.
TEST(split_path, looks_at_eighty_characters_only) {
  std::string path = "C:\\" + std::string(77, 'D') + "\\NAME.TXT";  // the second backslash is the 81st character
  path_parts p;
  split_path(path.c_str(), p);
  EXPECT_STREQ(p.dir, "\\");  // the last separator within 80 characters is the first
  EXPECT_STREQ(p.name, "DDDDDDDD");
}

// Shared by the tables of wild_match and dos_match, which take the same arguments. With global
// set, an empty drive or directory in the wildcard stands for any; with 0 it has to equal the
// file's.
struct match_case {
  const char* wildcard;
  const char* filename;
  uint8_t global;
  int16_t expected;
};

// The name and the extension are compared separately, and each matches once its pattern is used
// up. A?.* therefore takes ABC.X: A fits, ? takes B, and the C left over is not looked at. The
// reverse fails: .TXT does not match .T, because the pattern still has letters when the file's
// extension ends.
TEST(wild_match, table) {
  const match_case cases[] = {
      {"C:\\DIR\\DOC.TXT", "C:\\DIR\\DOCUMENT.TXT", 0, 1},  // a pattern matches what begins with it
      {"C:\\DIR\\*.*", "C:\\DIR\\SUB\\A.TXT", 0, 0},        // directories must be equal
      {"C:\\DIR\\*.*", "C:\\DIR\\A.TXT", 0, 1},
      {"C:\\DIR\\*.*", "C:\\DIR\\README", 0, 1},
      {"*.BAK", "D:\\ANY\\X.BAK", 1, 1},
      {"*.BAK", "D:\\ANY\\X.BAK", 0, 0},
      {"\\ANY\\*.BAK", "D:\\ANY\\X.BAK", 1, 1},              // empty drive only
      {"\\ANY\\*.BAK", "D:\\OTHER\\X.BAK", 1, 0},
      {"C:*.BAK", "C:\\ANY\\X.BAK", 1, 1},                   // empty directory only
      {"C:*.BAK", "D:\\ANY\\X.BAK", 1, 0},
      {"C:\\A\\*.BAK", "C:\\A\\X.BAK", 1, 1},
      {"C:\\A\\*.BAK", "C:\\B\\X.BAK", 1, 0},
      {"C:\\DIR\\A?.*", "C:\\DIR\\A.X", 0, 1},
      {"C:\\DIR\\A?.*", "C:\\DIR\\AB.X", 0, 1},
      {"C:\\DIR\\A?.*", "C:\\DIR\\ABC.X", 0, 1},
      {"C:\\DIR\\A?.*", "C:\\DIR\\BA.X", 0, 0},
      {"C:\\DIR\\A*B.*", "C:\\DIR\\AXYZ.X", 0, 1},           // nothing after * is looked at
      {"C:\\DIR\\READ", "C:\\DIR\\READ.ME", 0, 0},           // empty pattern extension: none
      {"C:\\DIR\\READ", "C:\\DIR\\READ", 0, 1},
      {"C:\\DIR\\READ", "C:\\DIR\\READER", 0, 1},
      {"c:\\dir\\*.txt", "C:\\DIR\\A.TXT", 0, 1},            // both sides upper-cased
      {"C:\\DIR\\*.TXT", "c:\\dir\\a.txt", 0, 1},
      {"C:\\DIR\\*.T", "C:\\DIR\\A.TXT", 0, 1},
      {"C:\\DIR\\*.TXT", "C:\\DIR\\A.T", 0, 0},
      {"C:\\DIR\\ABC.*", "C:\\DIR\\AB.X", 0, 0},
      {"D:\\DIR\\*.*", "C:\\DIR\\A.X", 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wild_match(c.wildcard, c.filename, c.global), c.expected)
        << c.wildcard << " ~ " << c.filename << " global " << int(c.global);
}

// The match the selection applies to includes and excludes: DOS's own, where a
// name is the whole name and not what begins with it.
TEST(dos_match, table) {
  // Several rows repeat those of wild_match with the opposite result. DOC.TXT no longer takes
  // DOCUMENT.TXT, and a pattern without an extension matches just a file without one. DOC?.TXT
  // allows at most one more letter: DOC and DOCS fit, DOCUMENT does not.
  const match_case cases[] = {
      {"C:\\DIR\\DOC.TXT", "C:\\DIR\\DOCUMENT.TXT", 1, 0},
      {"C:\\DIR\\DOC.TXT", "C:\\DIR\\DOC.TXT", 1, 1},
      {"C:\\ETC\\HOST", "C:\\ETC\\HOSTS", 1, 0},     // HOST: that name, no extension
      {"C:\\ETC\\HOST", "C:\\ETC\\HOST", 1, 1},
      {"C:\\ETC\\HOST", "C:\\ETC\\HOST.TXT", 1, 0},
      {"C:\\ETC\\HOST*.*", "C:\\ETC\\HOSTS", 1, 1},
      {"C:\\ETC\\HOST*.*", "C:\\ETC\\HOST.TXT", 1, 1},
      {"C:\\DIR\\DOC?.TXT", "C:\\DIR\\DOC.TXT", 1, 1},   // '?' stands for none too
      {"C:\\DIR\\DOC?.TXT", "C:\\DIR\\DOCS.TXT", 1, 1},
      {"C:\\DIR\\DOC?.TXT", "C:\\DIR\\DOCUMENT.TXT", 1, 0},
      {"C:\\DIR\\*.C", "C:\\DIR\\A.COM", 0, 0},
      {"C:\\DIR\\A*B.*", "C:\\DIR\\AXYZ.X", 0, 1},       // '*' takes the rest of its part
      {"c:\\dir\\*.txt", "C:\\DIR\\A.TXT", 0, 1},
      {"*.BAK", "D:\\ANY\\X.BAK", 1, 1},
      {"*.BAK", "D:\\ANY\\X.BAK", 0, 0},
      {"\\ANY\\*.BAK", "D:\\OTHER\\X.BAK", 1, 0},
      {"C:\\DIR\\*.*", "C:\\DIR\\SUB\\A.TXT", 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_match(c.wildcard, c.filename, c.global), c.expected)
        << c.wildcard << " ~ " << c.filename << " global " << int(c.global);
}

// Both sides are compared in upper case, which must happen in copies. The arguments are writable
// arrays here, so a conversion in place would show up.
TEST(wild_match, leaves_its_arguments_alone) {
  char w[] = "c:\\dir\\*.txt";
  char f[] = "c:\\dir\\a.txt";
  ASSERT_EQ(wild_match(w, f, 0), 1);
  EXPECT_STREQ(w, "c:\\dir\\*.txt");
  EXPECT_STREQ(f, "c:\\dir\\a.txt");
}

TEST(wild_comp, table) {
  const struct {
    const char* wild;
    const char* file;
    int16_t expected;
  } cases[] = {
      {"", "", 1},     {"", "A", 0},       {".", "", 1},        {".TXT", ".TXT", 1}, {".TXT", "TXT", 1},
      {"A?", "A", 1},  {"A?", "ABC", 1},   {"??", "", 1},       {"A", "", 0},        {"*", "", 1},
      {"A*Z", "AB", 1}, {"DOC", "DOCUMENT", 1}, {"DOCUMENT", "DOC", 0}, {"?B", "AC", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(wild_comp(c.wild, c.file), c.expected) << c.wild << " ~ " << c.file;
}

// A date is packed as (year - 1980) << 9 | month << 5 | day, so 01/01/80 is 0 | 32 | 1 = 0x21. The
// text's year is added to 1900: 92 gives 12, and 100 gives 2000 and thus 20. Seven bits end at
// 127, the year 2107 or "207". 0xFFFF can mark a refused date because its month bits would be 15.
TEST(convdate, table) {
  const struct {
    const char* text;
    uint16_t expected;
  } cases[] = {
      {"01/01/80", 0x0021},
      {"02/29/92", (12 << 9) | (2 << 5) | 29},
      {"02/29/91", 0xFFFF},
      {"02/28/91", (11 << 9) | (2 << 5) | 28},
      {"12/31/79", 0xFFFF},
      {"12/31/99", (19 << 9) | (12 << 5) | 31},
      {"06/01/92", (12 << 9) | (6 << 5) | 1},
      {"13", 0xFFFF},
      {"13/01", 0xFFFF},
      {"13/01/92", 0xFFFF},
      {"00/01/92", 0xFFFF},
      {"04/31/92", 0xFFFF},
      {"04/30/92", (12 << 9) | (4 << 5) | 30},
      {"04/00/92", 0xFFFF},
      {" 4/ 3/92", (12 << 9) | (4 << 5) | 3},   // leading blanks skipped
      {"4x/3y/92z", (12 << 9) | (4 << 5) | 3},  // reading stops at a non-digit
      {"/3/92", 0xFFFF},                         // no digits: 0
      {"-1/3/92", 0xFFFF},
      {"", 0xFFFF},
      {"02/29/100", (20 << 9) | (2 << 5) | 29},  // three digits: 2000
      {"12/31/207", (127 << 9) | (12 << 5) | 31},
      {"01/01/208", 0xFFFF},                    // no room in the seven year bits
      {"01/01/1992", 0xFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(convdate(c.text), c.expected) << c.text;
}

// month_arr is shared and changed by the conversion: the length of February is set for the year at
// hand. It has to be set back as well as raised, or the 29 left by 1992 would let 02/29/91
// through.
TEST(convdate, february_follows_the_year_being_converted) {
  EXPECT_NE(convdate("02/29/92"), 0xFFFF);
  EXPECT_EQ(month_arr[2], 29);
  EXPECT_EQ(convdate("02/29/91"), 0xFFFF);
  EXPECT_EQ(month_arr[2], 28);
  // A writable array, so that a conversion which cut the text at its slashes would be noticed.
  char text[] = "02/29/96";
  EXPECT_NE(convdate(text), 0xFFFF);
  EXPECT_STREQ(text, "02/29/96");
}

// Blanks at the end are dropped, those in front or in the middle stay. Reading ends at len
// characters or at an earlier NUL; with "AB  " followed by a NUL and more text, the blanks before
// the NUL are dropped too.
TEST(from_padded_strcpy, table) {
  const struct {
    const char* field;
    size_t len;
    const char* expected;
  } cases[] = {
      {"AB  ", 4, "AB"},     {"    ", 4, ""},          {"A B ", 4, "A B"},  {"ABCDEF", 4, "ABCD"},
      {"AB", 4, "AB"},       {"AB  \0xx", 8, "AB"},   {"", 3, ""},         {" A", 2, " A"},
  };
  for (const auto& c : cases) {
    char t[16];
    // The filler makes untouched bytes visible. The target needs len + 1 bytes, and all of them
    // behind the text are zeroed: for "AB" with len 4 these are t[2] to t[4], while t[5] must
    // still be '#'.
    std::memset(t, '#', sizeof t);
    EXPECT_EQ(from_padded_strcpy(t, c.field, c.len), t);
    EXPECT_STREQ(t, c.expected) << c.field;
    for (size_t i = std::strlen(c.expected); i <= c.len; ++i) EXPECT_EQ(t[i], 0) << c.field << " at " << i;
    EXPECT_EQ(t[c.len + 1], '#');  // nothing written past len + 1
  }
}

using paths_on_drive = machine_test;

TEST_P(paths_on_drive, make_path_creates_each_level_once) {
  const std::string path = at("BACK\\C\\DIR\\");
  ASSERT_EQ(make_path(path.c_str()), 0);
  EXPECT_TRUE(is_dir(at("BACK")));
  EXPECT_TRUE(is_dir(at("BACK\\C")));
  EXPECT_TRUE(is_dir(at("BACK\\C\\DIR")));
  // Marks the deepest directory, so that a second make_path which replaced it would lose the file.
  write(at("BACK\\C\\DIR\\KEEP.TXT"), "kept");
  ASSERT_EQ(make_path(path.c_str()), 0);  // again: nothing is made, nothing is lost
  EXPECT_EQ(read(at("BACK\\C\\DIR\\KEEP.TXT")).size(), 4u);
  EXPECT_TRUE(all_keys_used());
}

// The last component is made as a directory whether or not a backslash follows it. A path that
// cannot become a directory gives -58, the same code as the C key gives in a box on a protected
// floppy.
TEST_P(paths_on_drive, make_path_cases) {
  mkdir(at("OLD"));
  write(at("OLD\\FILE"));
  const struct {
    std::string path;
    int16_t expected;
    std::string made;  // a directory that must then exist ("" none)
  } cases[] = {
      {at("OLD\\NEW"), 0, at("OLD\\NEW")},                    // a last component without backslash
      {at("OLD\\FILE\\SUB\\"), -58, ""},                       // a file stands in the way
      {at("OLD\\FILE"), -58, ""},                             // a file of the last component's name
      {at("OLD\\D?R\\"), -58, ""},                             // no wildcard in a directory name
      {at("OLD\\*\\"), -58, ""},
      {at(std::string(130, 'A')), -58, ""},                    // longer than the work buffer
      {root, 0, ""},                                           // the root alone: nothing to do
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_path(c.path.c_str()), c.expected) << c.path;
    if (!c.made.empty()) {
      EXPECT_TRUE(is_dir(c.made)) << c.made;
    }
  }
  EXPECT_FALSE(exists(at("OLD\\D?R")));
  EXPECT_TRUE(all_keys_used());
}

// tree hands its function nothing but the path, so what was visited is collected in this shared
// vector. It must be cleared before each walk.
std::vector<std::string> walked;
int16_t record(const char* path) {
  walked.push_back(path);
  return 0;
}
// The path is recorded before the decision, so B.TXT is the last entry when the walk stops. The 7
// is an arbitrary nonzero result that tree must return unchanged.
int16_t stop_at_b(const char* path) {
  walked.push_back(path);
  return std::strstr(path, "B.TXT") ? 7 : 0;
}

// file_found answers whether a tree holds any file: it returns -60 for the first one met, and a
// walk that meets none ends with 0. A missing directory gives 0 as well, so this result does not
// tell whether the directory exists.
TEST_P(paths_on_drive, tree_finds_files_at_any_depth) {
  mkdir(at("T"));
  EXPECT_EQ(tree(at("T\\").c_str(), file_found), 0);  // empty
  mkdir(at("T\\E1"));
  mkdir(at("T\\E1\\E2"));
  mkdir(at("T\\E3"));
  EXPECT_EQ(tree(at("T\\").c_str(), file_found), 0);  // only empty subdirectories
  EXPECT_EQ(tree(at("NONE\\").c_str(), file_found), 0);  // a missing directory is empty
  // A set's files keep their sources' hidden and system bits: they are seen.
  write(at("T\\E1\\E2\\H.SYS"), "h", pc::dos::attr_hidden);
  EXPECT_EQ(tree(at("T\\").c_str(), file_found), -60);
  // Removed again so that the next result rests on the system file alone.
  delete_file(at("T\\E1\\E2\\H.SYS").c_str());
  write(at("T\\E3\\S.SYS"), "s", pc::dos::attr_system);
  EXPECT_EQ(tree(at("T\\").c_str(), file_found), -60);
  delete_file(at("T\\E3\\S.SYS").c_str());
  EXPECT_EQ(tree(at("T\\").c_str(), file_found), 0);
  write(at("T\\E1\\E2\\DEEP.TXT"));
  EXPECT_EQ(tree(at("T\\").c_str(), file_found), -60);
}

TEST_P(paths_on_drive, tree_walks_depth_first_and_stops_at_a_result) {
  mkdir(at("W"));
  mkdir(at("W\\SUB"));
  write(at("W\\SUB\\A.TXT"));
  write(at("W\\SUB\\B.TXT"));
  write(at("W\\SUB\\C.TXT"));
  walked.clear();
  ASSERT_EQ(tree(at("W\\").c_str(), record), 0);
  // Three paths and not four: SUB is walked into but is not itself passed to the function.
  ASSERT_EQ(walked.size(), 3u);
  // rfind with position 0 can only find a match at the very start, so this tests for a prefix. The
  // function is given full paths, not bare names.
  for (const auto& p : walked) EXPECT_EQ(p.rfind(at("W\\SUB\\"), 0), 0u) << p;
  walked.clear();
  EXPECT_EQ(tree(at("W\\").c_str(), stop_at_b), 7);
  // B.TXT is the last path seen, so C.TXT was not visited after the nonzero result.
  EXPECT_EQ(walked.back(), at("W\\SUB\\B.TXT"));
}

// A read-only file is left in place and the result is still 0, unlike a write-protected disk,
// whose error ends the walk. A result of 0 therefore does not promise that the tree is free of
// files.
TEST_P(paths_on_drive, tree_with_delete_file_empties_files_and_keeps_directories) {
  mkdir(at("D"));
  mkdir(at("D\\S1"));
  mkdir(at("D\\S1\\S2"));
  write(at("D\\TOP.TXT"));
  write(at("D\\S1\\MID.TXT"));
  write(at("D\\S1\\S2\\LOW.TXT"));
  write(at("D\\S1\\RO.TXT"), "r", pc::dos::attr_readonly);
  EXPECT_EQ(tree(at("D\\").c_str(), delete_file), 0);  // the read-only file does not stop the walk
  EXPECT_FALSE(exists(at("D\\TOP.TXT")));
  EXPECT_FALSE(exists(at("D\\S1\\MID.TXT")));
  EXPECT_FALSE(exists(at("D\\S1\\S2\\LOW.TXT")));
  EXPECT_TRUE(exists(at("D\\S1\\RO.TXT")));
  EXPECT_TRUE(is_dir(at("D\\S1\\S2")));
}

// Deleting the entry a search has just returned must not make it skip the next.
TEST_P(paths_on_drive, tree_with_delete_file_leaves_no_file_behind) {
  mkdir(at("D"));
  mkdir(at("D\\S"));
  // Several files in a row, then a subdirectory, then one more file: the search has to go on
  // correctly both after a deletion and after coming back from a lower level.
  for (int i = 0; i < 5; ++i) write(at("D\\F" + std::to_string(i) + ".TXT"));
  write(at("D\\S\\G.TXT"));
  write(at("D\\Z.TXT"));
  EXPECT_EQ(tree(at("D\\").c_str(), delete_file), 0);
  // The second walk is the proof: a skipped file would make it return -60.
  EXPECT_EQ(tree(at("D\\").c_str(), file_found), 0);  // no file anywhere below D
  EXPECT_TRUE(is_dir(at("D\\S")));
}

TEST_P(paths_on_drive, default_dir_names_the_current_directory) {
  // This call counts drives from 0 for A:, unlike the drive field used for the free space, where
  // A: is 1.
  pc::dos::select_disk(static_cast<uint8_t>(letter - 'A'));
  ASSERT_EQ(pc::dos::current_disk(), letter - 'A');
  ASSERT_EQ(default_dir(), 0);
  EXPECT_EQ(std::string(bu_path), root);  // the root gives the drive root
  mkdir(at("WORK"));
  mkdir(at("WORK\\SUB"));
  ASSERT_EQ(pc::dos::set_current_dir(at("WORK\\SUB").c_str()), 0);
  // bu_path is written anew by the call and ends in a backslash in both cases, so a name can be
  // appended without a check.
  ASSERT_EQ(default_dir(), 0);
  EXPECT_EQ(std::string(bu_path), at("WORK\\SUB\\"));
}

// The one completion of a typed or read path: '@' stands for the drive under
// test, which is the current drive, '%' for it in lower case; Q: does not
// exist.
TEST_P(paths_on_drive, complete_path_cases) {
  pc::dos::select_disk(static_cast<uint8_t>(letter - 'A'));
  mkdir(at("WORK"));
  mkdir(at("WORK\\SUB"));
  // 2 + 1 + 74 + 1 = 78 characters. One more gives 79, which with the NUL fills the 80-byte
  // buffer, and two more are too long. The last row gets there by completion: 12 characters of
  // "@:\WORK\SUB\" and 70 letters make 82.
  const std::string deep = "\\" + std::string(74, 'D') + "\\";  // with "@:", 78 characters
  const struct {
    const char* cwd;  // the current directory of the drive under test
    std::string path;
    char drive;  // forced drive, or 0
    std::string expected;
    // as_given means that neither a drive nor a directory had to be filled in. Upper-casing the
    // letter or forcing another drive does not count as a completion.
    completion result;
  } cases[] = {
      {"WORK\\SUB", "@:\\DATA\\", 0, "@:\\DATA\\", completion::as_given},
      {"WORK\\SUB", "\\DATA\\", 0, "@:\\DATA\\", completion::completed},  // the current drive
      {"WORK\\SUB", "DATA\\", 0, "@:\\WORK\\SUB\\DATA\\", completion::completed},
      {"WORK\\SUB", "@:DATA\\", 0, "@:\\WORK\\SUB\\DATA\\", completion::completed},
      {"WORK\\SUB", "@:DATA", 0, "@:\\WORK\\SUB\\DATA", completion::completed},  // no backslash added
      {"WORK\\SUB", "@:", 0, "@:\\WORK\\SUB\\", completion::completed},
      {"WORK\\SUB", "%:\\DATA\\", 0, "@:\\DATA\\", completion::as_given},  // the letter upper-cased
      {"WORK\\SUB", "%:DATA\\", 0, "@:\\WORK\\SUB\\DATA\\", completion::completed},
      {"WORK\\SUB", "", 0, "@:\\WORK\\SUB\\", completion::completed},
      {"", "DATA\\", 0, "@:\\DATA\\", completion::completed},  // no second backslash after the root
      {"", "", 0, "@:\\", completion::completed},
      {"WORK\\SUB", ".\\..\\X\\", 0, "@:\\WORK\\SUB\\.\\..\\X\\", completion::completed},  // dots as written
      {"WORK\\SUB", "Q:\\X\\", '@', "@:\\X\\", completion::as_given},  // the drive replaced
      {"WORK\\SUB", "X\\", '@', "@:\\WORK\\SUB\\X\\", completion::completed},
      {"WORK\\SUB", "Q:\\DATA\\", 0, "Q:\\DATA\\", completion::as_given},  // absolute: no current directory needed
      {"WORK\\SUB", "Q:DATA\\", 0, "", completion::no_drive},  // never Q:\DATA\ .
      {"WORK\\SUB", "Q:", 0, "", completion::no_drive},
      {"WORK\\SUB", "X\\", 'Q', "", completion::no_drive},
      {"WORK\\SUB", "1:\\X\\", 0, "", completion::no_drive},  // not a letter: no drive
      {"WORK\\SUB", "@:" + deep, 0, "@:" + deep, completion::as_given},
      {"WORK\\SUB", "@:" + deep + "X", 0, "@:" + deep + "X", completion::as_given},  // 79: the most that fits
      {"WORK\\SUB", "@:" + deep + "XY", 0, "", completion::too_long},
      {"WORK\\SUB", std::string(70, 'R'), 0, "", completion::too_long},
  };
  // Takes its string by value, so the table rows keep their placeholders.
  auto on_drive = [&](std::string s) {
    for (char& c : s)
      if (c == '@') c = letter;
      else if (c == '%') c = static_cast<char>(letter - 'A' + 'a');
    return s;
  };
  for (const auto& c : cases) {
    std::string path = on_drive(c.path);
    SCOPED_TRACE(path + " with " + c.cwd);
    // The current directory is set for each row, because a drive-relative path is completed from
    // it. An empty cwd selects the root.
    ASSERT_EQ(pc::dos::set_current_dir(at(c.cwd).c_str()), 0);
    // Starts with text in it, so that the rows with no_drive or too_long show that the buffer is
    // emptied and nothing old is left to be used by mistake.
    char out[80] = "junk";
    // The forced drive has its own placeholder: '@' becomes the drive under test, while 0 and 'Q'
    // are passed on as they are.
    EXPECT_EQ(complete_path(path.c_str(), c.drive == '@' ? letter : c.drive, out, sizeof out), c.result);
    EXPECT_STREQ(out, on_drive(c.expected).c_str());
  }
}

TEST_P(paths_on_drive, spec_directory_is_the_completed_directory_of_a_specification) {
  pc::dos::select_disk(static_cast<uint8_t>(letter - 'A'));
  mkdir(at("WORK"));
  ASSERT_EQ(pc::dos::set_current_dir(at("WORK").c_str()), 0);
  char dir[80];
  ASSERT_TRUE(spec_directory("*.BAK", dir, sizeof dir));
  EXPECT_EQ(std::string(dir), at("WORK\\"));
  ASSERT_TRUE(spec_directory((std::string(1, letter) + ":OLD\\A*.TXT").c_str(), dir, sizeof dir));
  EXPECT_EQ(std::string(dir), at("WORK\\OLD\\"));
  EXPECT_FALSE(spec_directory("Q:*.*", dir, sizeof dir));
  EXPECT_FALSE(spec_directory("*.*", dir, 8));  // "X:\WORK\" and its NUL are nine
}

// Components that are a single dot are removed, while a dot inside a name such as A.B stays. A
// component of two or three dots is refused rather than resolved, and the text is then left as it
// was. A closing "\." leaves its backslash, so \A\. becomes \A\.
TEST(drop_dot_dirs, table) {
  const struct {
    const char* dir;
    bool ok;
    const char* expected;  // unchanged when refused
  } cases[] = {
      {"\\A\\.\\B\\", true, "\\A\\B\\"}, {"\\.\\", true, "\\"},        {"\\.\\.\\", true, "\\"},
      {"\\A\\.", true, "\\A\\"},          {".\\A\\", true, "\\A\\"},     {"\\A.B\\C\\", true, "\\A.B\\C\\"},
      {"\\A\\..\\", false, "\\A\\..\\"}, {"\\...\\", false, "\\...\\"}, {"\\A\\..", false, "\\A\\.."},
  };
  for (const auto& c : cases) {
    // The text is shortened in place, so each row needs a writable copy.
    char dir[32];
    std::snprintf(dir, sizeof dir, "%s", c.dir);
    EXPECT_EQ(drop_dot_dirs(dir), c.ok) << c.dir;
    EXPECT_STREQ(dir, c.expected) << c.dir;
  }
}

// Files and directories both give 0, so the result says that a name exists but not what it is. A
// missing parent directory gives the same -1 as a missing name.
TEST_P(paths_on_drive, attribute_test_tells_what_exists) {
  mkdir(at("HERE"));
  write(at("HERE\\F.TXT"));
  EXPECT_EQ(attribute_test(at("HERE").c_str()), 0);
  EXPECT_EQ(attribute_test(at("HERE\\F.TXT").c_str()), 0);
  EXPECT_EQ(attribute_test(at("NONE").c_str()), -1);
  EXPECT_EQ(attribute_test(at("NONE\\X").c_str()), -1);
}

// The drive tests above run on both kinds of disk, so they must not depend on the drive's letter
// or size; at() and root supply the path.
INSTANTIATE_TEST_SUITE_P(drives, paths_on_drive, testing::Values(target_kind::fixed, target_kind::floppy), kind_name);

}  // namespace
