// Checks the shipped language file and help files against the rules their readers apply
// and against the table of slot uses in docs/messages.md.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int dos_error_count = 36;
constexpr int msg_count = 305;
constexpr size_t max_line = 78;   // characters of a language-file line without its line end
constexpr size_t help_buffer = 9500;
constexpr int help_max_pages = 99;
constexpr size_t help_columns = 48;
constexpr int help_page_rows = 17;

std::string read_data(const std::string& name) {
  std::ifstream f(std::string(QX_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Splits a DOS text file into lines; every line must end in CR LF.
std::vector<std::string> dos_lines(const std::string& raw, const std::string& name) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < raw.size()) {
    size_t lf = raw.find('\n', start);
    if (lf == std::string::npos) {
      ADD_FAILURE() << name << ": last line has no line end";
      lines.push_back(raw.substr(start));
      break;
    }
    EXPECT_TRUE(lf > start && raw[lf - 1] == '\r') << name << " line " << lines.size() + 1 << " does not end in CR LF";
    size_t end = (lf > start && raw[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back(raw.substr(start, end - start));
    start = lf + 1;
  }
  EXPECT_EQ(raw.find('\x1a'), std::string::npos) << name << " holds a Ctrl-Z";
  return lines;
}

struct Catalogue {
  std::vector<std::string> dos_error;
  std::vector<std::string> msg;
};

// Applies the length rule N of a text line as the loader does.
std::string chop(std::string text, long n) {
  if (n > 0) text.resize(static_cast<size_t>(n), ' ');
  if (n < 0 && text.size() > static_cast<size_t>(-n)) text.resize(static_cast<size_t>(-n));
  return text;
}

Catalogue load_catalogue() {
  Catalogue c;
  std::vector<std::string> lines = dos_lines(read_data("flopsave.LNG"), "flopsave.LNG");
  EXPECT_EQ(lines.size(), 1u + dos_error_count + msg_count);
  if (lines.empty()) return c;
  EXPECT_EQ(lines[0].substr(0, 11), "VERSION 2.0");
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), max_line) << "line " << i + 1;
    if (i == 0) continue;
    size_t bar = line.find('|');
    std::string text = line.substr(0, bar);
    long n = 0;
    if (bar == std::string::npos) {
      ADD_FAILURE() << "line " << i + 1 << " has no '|'";
    } else {
      const char* digits = line.c_str() + bar + 1;
      char* end = nullptr;
      n = std::strtol(digits, &end, 10);
      EXPECT_NE(end, digits) << "line " << i + 1 << ": no length after '|'";
    }
    EXPECT_FALSE(text.empty()) << "line " << i + 1 << " has an empty text";
    (i <= dos_error_count ? c.dos_error : c.msg).push_back(chop(text, n));
  }
  return c;
}

const Catalogue& catalogue() {
  static const Catalogue c = load_catalogue();
  return c;
}

std::string slot(int n) {
  const auto& m = catalogue().msg;
  return n >= 0 && static_cast<size_t>(n) < m.size() ? m[static_cast<size_t>(n)] : std::string();
}

// The printf conversions of a text, in order ("%%" is not a conversion).
std::vector<std::string> conversions(const std::string& t) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    size_t j = i + 1;
    if (j < t.size() && t[j] == '%') { i = j; continue; }
    while (j < t.size() && std::strchr("-+ #0", t[j])) ++j;
    while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '.')) ++j;
    while (j < t.size() && (t[j] == 'l' || t[j] == 'h')) ++j;
    out.push_back(t.substr(i, j < t.size() ? j - i + 1 : j - i));
    i = j;
  }
  return out;
}

// Texts used as formats and the conversions their callers pass arguments for.
const std::map<int, std::vector<std::string>> formats = {
    {189, {"%c"}}, {192, {"%c"}}, {193, {"%s"}}, {194, {"%c"}}, {199, {"%c"}}, {207, {"%c"}},
    {214, {"%s", "%c"}}, {215, {"%s", "%d", "%d"}}, {219, {"%c"}}, {231, {"%s"}}, {240, {"%c"}},
    {243, {"%d"}}, {247, {"%s"}}, {248, {"%d", "%d"}}, {249, {"%d"}}, {250, {"%s"}}, {275, {"%s"}},
    {283, {"%c", "%s"}}, {284, {"%c", "%s"}}, {292, {"%c"}}, {293, {"%s"}}, {294, {"%s"}}, {295, {"%s"}}, {296, {"%s"}},
    {299, {"%d", "%d"}}, {300, {"%s"}}, {301, {"%s"}}, {302, {"%s"}}, {304, {"%s"}},
};

TEST(LanguageFile, HasTheVersionLineAndEveryTextLine) {
  EXPECT_EQ(catalogue().dos_error.size(), static_cast<size_t>(dos_error_count));
  EXPECT_EQ(catalogue().msg.size(), static_cast<size_t>(msg_count));
}

TEST(LanguageFile, FormatsCarryExactlyTheirConversionsAndNoOtherTextHasOne) {
  for (int n = 0; n < msg_count; ++n) {
    auto it = formats.find(n);
    std::vector<std::string> want = it == formats.end() ? std::vector<std::string>{} : it->second;
    EXPECT_EQ(conversions(slot(n)), want) << "slot " << n << ": " << slot(n);
    if (it == formats.end()) {
      EXPECT_EQ(slot(n).find('%'), std::string::npos) << "slot " << n;
    }
  }
  for (int e = 0; e < dos_error_count; ++e)
    EXPECT_EQ(catalogue().dos_error[static_cast<size_t>(e)].find('%'), std::string::npos) << "DOS error " << e + 1;
}

TEST(LanguageFile, FixedWidthTextsLineUp) {
  // Statistics lines are 28 wide: label widths plus the value each is followed by.
  const std::map<int, size_t> width = {
      {141, 19}, {142, 19}, {166, 19},                          // + " %8lu"
      {143, 20}, {167, 20}, {227, 20},                          // "% " + label + "%5.1f%%"
      {144, 20}, {44, 4},                                       // + "%02d" + slot 44 + "%02d"
      {146, 22}, {147, 26}, {168, 26}, {159, 17}, {179, 23},    // + " %5u", "%c:", datestr + 3, size
      {145, 28}, {153, 28}, {224, 28}, {225, 28}, {256, 28}, {257, 28}, {262, 28}, {263, 28},
      {117, 13}, {164, 13}, {165, 13}, {171, 13}, {172, 13}, {226, 13}, {228, 13}, {229, 13},
      {10, 12}, {11, 12}, {12, 12}, {216, 10}, {217, 10},
  };
  for (auto [n, w] : width) EXPECT_EQ(slot(n).size(), w) << "slot " << n << ": '" << slot(n) << "'";
}

// The text of a slot as a box or window shows it, with sample arguments.
std::string shown(int n) {
  std::string t = slot(n);
  for (auto [conv, value] : {std::pair{"%c", "C"}, {"%s", "1.44M"}, {"%d", "79"}})
    for (size_t p; (p = t.find(conv)) != std::string::npos;) t.replace(p, 2, value);
  return t;
}

TEST(LanguageFile, TextsFitTheirWindows) {
  struct Limit { std::vector<int> slots; size_t max; };
  const std::vector<Limit> limits = {
      {{131, 236, 258, 266, 267, 281}, 27},                       // backup path window
      {{133, 134, 239, 240, 241, 260, 261, 292}, 26},             // both path windows
      {{155, 156, 157, 158}, 25},                                 // date window
      {{188, 189, 190, 191}, 17},                                 // directory window
      {{214}, 33}, {{215}, 31},                                   // format window
      {{5, 104, 105, 106, 242}, 36},                              // special lines of the error box
      {{8}, 28}, {{9}, 36},                                       // help frame
  };
  for (const auto& l : limits)
    for (int n : l.slots) EXPECT_LE(shown(n).size(), l.max) << "slot " << n << ": " << shown(n);
  for (int n = 0; n < msg_count; ++n) EXPECT_LE(shown(n).size(), 76u) << "slot " << n << " is wider than a box";
  // Help context name set by the date entry, and the month names of the 26-byte time stamp.
  EXPECT_EQ(slot(154), "date");
  std::istringstream months(slot(278));
  std::vector<std::string> names;
  for (std::string m; months >> m;) names.push_back(m);
  ASSERT_EQ(names.size(), 12u) << slot(278);
  for (const auto& m : names) EXPECT_LE(m.size(), 8u) << m;
}

// Keys named "K - ..." by a box's lines, "any" for a text that accepts any key.
std::set<std::string> named_keys(const std::vector<std::string>& lines) {
  std::set<std::string> keys;
  for (const auto& l : lines) {
    if (l.find("any key") != std::string::npos) keys.insert("any");
    std::istringstream words(l);
    std::string prev, w;
    while (words >> w) {
      if (w == "-" && !prev.empty()) keys.insert(prev);
      prev = w;
    }
  }
  keys.erase("F1");  // F1 opens help in every box
  return keys;
}

TEST(LanguageFile, PromptsNameTheKeysTheirBoxAccepts) {
  // A slot written "174=64" shows slot 64's text in place of placeholder 174. Keys are those
  // of the key list without Esc (named only where it has one meaning).
  struct Box { const char* name; std::vector<int> lines; const char* keys; };
  const std::vector<int> pr_ABORT = {19}, pr_NOFILES = {82}, pr_CONTINUE = {17}, pr_RETRY = {18},
                         pr_CONTABORT = {20}, pr_CONTONLY = {253}, pr_ABORTCOPY = {80};
  auto with = [](std::vector<int> a, const std::vector<int>& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
  const std::vector<Box> boxes = {
      {"NOHELP", with({23, 24}, pr_CONTINUE), "A C"},
      {"HELPTOOBIG", with({25, 26}, pr_ABORT), "any"},
      {"INVALIDPATH", with({47}, pr_NOFILES), "A R"},
      {"CREATEDIR", {29, 30, 81, 82}, "A C R"},
      {"NEWDISK", with({64}, pr_CONTINUE), "A C"},
      {"BADHDR", with({50, 51}, pr_RETRY), "A R"},
      {"WRONGDISK", with({64, 65, 66, 65}, pr_CONTINUE), "A C"},
      {"OVERWRITE", {38, 37, 83, 84, 85, 86, 87}, "1 2 3 4 A"},
      {"STOP restore", with({21, 22}, pr_ABORTCOPY), "N Y"},
      {"STOP copy", with({21, 22}, pr_CONTINUE), "A C"},
      {"ends", with({32, 33, 71, 72, 59, 60, 73, 74, 69, 70, 77, 78, 34, 76, 75, 79}, pr_ABORT), "any"},
      {"CONFIRMEXIT", {113, 114}, "N Y"},
      {"NOFILES", with({45, 46}, pr_NOFILES), "A R"},
      {"ABORTCOPY", with({31, 22}, pr_ABORTCOPY), "N Y"},
      {"OPTIONS", {148, 149, 150, 184, 222, 223, 235, 251, 252, 151, 152}, "C Esc F3 F4 F5 F6 F7 F8 F9"},
      {"ROPTIONS", {148, 149, 259, 279, 151, 152}, "C Esc F3 F4 F5"},
      {"BADDRIVE (keys A R Esc, every answer ends the run)", with({34}, pr_ABORT), "any"},
      {"BADFNAME", with({178}, pr_CONTINUE), "A C"},
      {"NUMDISKS", with({119, 120, 121, 120, 126, 128, 120}, pr_CONTINUE), "A C"},
      {"disk errors", with({185, 186, 187, 211, 212, 213, 218, 221, 220, 219}, pr_RETRY), "A R"},
      {"WRONGSIZE", {192, 193, 274, 18}, "A R U"},
      {"FORMATOPT", {194, 37, 195, 196, 197, 198, 100}, "1 2 3 4 Esc"},
      {"ERASEOPT", {199, 37, 200, 201, 202, 203, 204, 205}, "1 2 3 4 5 Esc"},
      {"PREVBACK", {206, 207, 37, 208, 209, 210, 198, 100}, "1 2 3 4 Esc"},
      {"BADDISK", {219, 220, 275, 18}, "A R T"},
      {"BADCRC", with({230, 231}, pr_CONTINUE), "A C"},
      {"DECODEERR", with({232, 231}, pr_CONTINUE), "A C"},
      {"NOSCRIPT set-up", with({238}, pr_CONTINUE), "A C"},
      {"NOSCRIPT state 3", with({238}, pr_RETRY), "A R"},
      {"ERASEDIR F9", {254, 255, 282, 253, 82}, "A C R"},
      {"ERASEDIR script", with({254, 255, 282}, pr_CONTINUE), "A C"},
      {"ROOTONLY", with({268, 269}, pr_CONTONLY), "C"},
      {"RROOTONLY", with({280, 269}, pr_CONTONLY), "C"},
      {"NOSCRIPTFN", with({270}, pr_RETRY), "A R"},
      // Slot 82 serves boxes that accept R; this one accepts A, C and Esc and ignores R.
      {"ILLEGALDRIVE", {271, 272, 82}, "A C R"},
      {"BADPARAM", with({273}, pr_CONTINUE), "A C"},
      {"NOROOT", with({285, 286}, pr_NOFILES), "A R"},
      {"USEF9", with({285, 286, 287}, pr_CONTONLY), "C"},
      {"DEFAULTUSED", with({290, 291}, pr_CONTABORT), "A C R"},
      {"BADPATH", with({288}, pr_CONTINUE), "A C"},
      {"TOOMANYFILES", with({296, 297}, pr_NOFILES), "A R"},
      {"NOSUCHDRIVE", with({298}, pr_CONTINUE), "A C"},
      {"critical_error response 1", with({13}, pr_RETRY), "A R"},
      {"critical_error response 4", with({13}, pr_CONTINUE), "A C"},
      {"critical_error response 5", with({13}, pr_CONTABORT), "A C R"},
  };
  for (const auto& b : boxes) {
    std::vector<std::string> lines;
    for (int n : b.lines) lines.push_back(slot(n));
    std::set<std::string> want;
    std::istringstream keys(b.keys);
    for (std::string k; keys >> k;) want.insert(k);
    EXPECT_EQ(named_keys(lines), want) << b.name;
  }
}

// A help file as the viewer reads it.
struct Help {
  size_t text_bytes = 0;                 // bytes the viewer's buffer takes, line feeds included
  std::vector<std::vector<std::string>> pages;
  std::vector<int> index;                // page of the n-th "~" marker
  std::vector<std::string> index_lines;  // the marker lines themselves
  std::map<std::string, int> contexts;   // context name -> page of its "!" marker
  bool ended = false;
  bool text_after_last_page = false;
};

Help read_help(const std::string& name) {
  Help h;
  std::vector<std::string> page;
  for (const std::string& line : dos_lines(read_data(name), name)) {
    EXPECT_LE(line.size(), help_columns) << name << ": " << line;
    if (line.find("<END>") != std::string::npos) { h.ended = true; break; }
    int here = static_cast<int>(h.pages.size());
    if (line.find('~') != std::string::npos) {
      h.index.push_back(here);
      h.index_lines.push_back(line);
      continue;
    }
    if (!line.empty() && line[0] == '!') {
      std::string ctx;
      for (size_t i = 1; i < line.size() && ctx.size() < 12 && std::isalpha(static_cast<unsigned char>(line[i])); ++i)
        ctx += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
      EXPECT_EQ(h.contexts.count(ctx), 0u) << name << ": context '" << ctx << "' marked twice";
      h.contexts[ctx] = here;
      continue;
    }
    h.text_bytes += line.size() + 1;
    if (line.find("<PAGE>") != std::string::npos) {
      h.pages.push_back(page);
      page.clear();
    } else {
      page.push_back(line);
    }
  }
  h.text_after_last_page = !page.empty();
  return h;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void check_help(const std::string& name, const std::set<std::string>& contexts_set) {
  SCOPED_TRACE(name);
  Help h = read_help(name);
  EXPECT_TRUE(h.ended) << "no <END> line";
  EXPECT_FALSE(h.text_after_last_page) << "text after the last <PAGE> is never shown";
  EXPECT_LT(h.text_bytes + 1, help_buffer);  // room for the terminator
  EXPECT_LE(static_cast<int>(h.pages.size()), help_max_pages);
  for (size_t p = 0; p < h.pages.size(); ++p) EXPECT_LE(h.pages[p].size(), static_cast<size_t>(help_page_rows)) << "page " << p;

  const std::set<std::string> known = {"date", "scriptpath", "targetpath", "path", "disks", "insert", "erase",
                                       "prevopt", "formatopt", "create", "hardpath", "overwrite", ""};
  for (const auto& [ctx, page] : h.contexts) EXPECT_TRUE(known.count(ctx)) << "unknown context '" << ctx << "'";
  for (const auto& ctx : contexts_set) EXPECT_TRUE(h.contexts.count(ctx)) << "no page for context '" << ctx << "'";

  // Page 0, where unknown contexts and unset letters lead, is the index: one line "X  Title"
  // per marker, in marker order, naming the title (first line) of the marker's page. Every
  // other page has a marker of its own.
  ASSERT_FALSE(h.pages.empty());
  ASSERT_LE(h.index.size(), 26u);
  std::vector<std::string> entries;
  for (const auto& line : h.pages[0]) {
    size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.size() > first + 3 && std::isupper(static_cast<unsigned char>(line[first])) &&
        line.compare(first + 1, 2, "  ") == 0)
      entries.push_back(line.substr(first));
  }
  ASSERT_EQ(entries.size(), h.index.size());
  std::set<int> marked;
  for (size_t n = 0; n < h.index.size(); ++n) {
    char letter = static_cast<char>('A' + n);
    int page = h.index[n];
    ASSERT_LT(page, static_cast<int>(h.pages.size()));
    ASSERT_FALSE(h.pages[static_cast<size_t>(page)].empty());
    EXPECT_EQ(h.index_lines[n], std::string("~") + letter);
    EXPECT_EQ(entries[n][0], letter);
    EXPECT_EQ(upper(entries[n].substr(3)), h.pages[static_cast<size_t>(page)][0]) << "index entry " << letter;
    EXPECT_TRUE(marked.insert(page).second) << "two markers on page " << page;
  }
  for (int p = 1; p < static_cast<int>(h.pages.size()); ++p) EXPECT_TRUE(marked.count(p)) << "page " << p << " has no letter";
}

TEST(HelpFiles, BackupHelpCoversEveryContextWithinTheLimits) {
  check_help("flopsave.hlp", {"", "path", "scriptpath", "targetpath", "date", "disks", "insert", "formatopt",
                              "erase", "prevopt"});
}

TEST(HelpFiles, RestoreHelpCoversEveryContextWithinTheLimits) {
  check_help("flopload.hlp", {"", "path", "hardpath", "insert", "overwrite"});
}

}  // namespace
