// Help by topic and the stop message.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/screen.h"
#include "scriptmaker/form.h"

namespace form {
namespace {

char help_name[13] = "";    // the help file's name (8.3)
char help_path[80] = "";    // where it was found, once found
bool help_missing = false;  // searched once and not found: not searched again

// The help window: a frame over rows 4-22, columns 9-72, text from row 6, column 11.
constexpr int win_top = 4, win_bottom = 22, win_left = 9, win_right = 72;
// With help_width 60 and help_rows 15 the text fills columns 11-70 and rows 6-20, one blank cell
// inside the frame on each side.
constexpr int text_row = 6, text_col = 11;

// A box drawn with double lines in `attr`, its inside blank.
void box(int top, int left, int bottom, int right, uint8_t attr) {
  pc::screen::set_cell(left, top, 0xC9, attr);
  fill_at(top, left + 1, attr, 0xCD, right - left - 1);
  pc::screen::set_cell(right, top, 0xBB, attr);
  for (int r = top + 1; r < bottom; ++r) {
    pc::screen::set_cell(left, r, 0xBA, attr);
    // Blanking the inside wipes the text drawn before, which help relies on when it scrolls.
    fill_at(r, left + 1, attr, ' ', right - left - 1);
    pc::screen::set_cell(right, r, 0xBA, attr);
  }
  pc::screen::set_cell(left, bottom, 0xC8, attr);
  fill_at(bottom, left + 1, attr, 0xCD, right - left - 1);
  pc::screen::set_cell(right, bottom, 0xBC, attr);
}

// The screen under a rectangle, and the cursor, kept while a window is open.
struct saved_screen {
  int top, left, bottom, right;
  uint8_t row, col;
  std::vector<uint8_t> cells;
};

saved_screen save(int top, int left, int bottom, int right) {
  saved_screen s{top, left, bottom, right, 0, 0, {}};
  // Two bytes per cell, character and attribute. The help window has 19 rows of 64 columns, so
  // 2432 bytes; the room must be there before save_rect fills it.
  s.cells.resize(size_t((bottom - top + 1) * (right - left + 1) * 2));
  pc::screen::save_rect(left, top, right, bottom, s.cells.data());
  pc::screen::get_bios_cursor(s.row, s.col);
  return s;
}

void restore(const saved_screen& s) {
  pc::screen::restore_rect(s.left, s.top, s.right, s.bottom, s.cells.data());
  pc::screen::set_bios_cursor(s.row, s.col);
}

bool same_name(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
    if (x != y) return false;
  }
  // Equal only if both names end together, so KEY does not match KEYS.
  return *a == *b;
}

// Depth-first search of a directory (ending in a backslash) for the help file.
bool search_tree(const char* dir, char* out, int size) {
  char spec[80];
  if (std::snprintf(spec, sizeof spec, "%s%s", dir, help_name) >= int(sizeof spec)) return false;
  pc::dos::find_data fd{};
  // The attributes let hidden, system and read-only files be found as well.
  if (pc::dos::find_first(spec, pc::dos::attr_readonly | pc::dos::attr_hidden | pc::dos::attr_system, fd) == 0) {
    if (std::snprintf(out, size_t(size), "%s", spec) < size) return true;
  }
  std::snprintf(spec, sizeof spec, "%s*.*", dir);
  if (pc::dos::find_first(spec, pc::dos::attr_directory, fd) != 0) return false;
  do {
    // A directory search also returns ordinary files, which are passed over. Skipping names that
    // start with a dot leaves out "." and "..", which would make the recursion go round in
    // circles.
    if ((fd.attrib & pc::dos::attr_directory) == 0 || fd.name[0] == '.') continue;
    char sub[80];
    // DOS paths end at 64 characters of directory: deeper ones cannot be opened.
    if (std::snprintf(sub, sizeof sub, "%s%s\\", dir, fd.name) >= 67) continue;
    // Each level has its own fd, so find_next carries on in this directory after a subdirectory
    // has been searched.
    if (search_tree(sub, out, size)) return true;
  } while (pc::dos::find_next(fd) == 0);
  return false;
}

// Reads the lines of `topic` and its title from the help file; false when the topic is not there.
bool read_topic(pc::dos::text_file* f, const char* topic, std::string& title, std::vector<std::string>& lines) {
  char line[256];
  bool in_topic = false;
  while (pc::dos::text_gets(line, sizeof line, f) != nullptr) {
    // A line is whole if its newline was read or the buffer was not filled, as with a last line
    // that has no newline. This must be worked out before the line end is cut off below.
    bool whole = std::strchr(line, '\n') != nullptr || std::strlen(line) + 1 < sizeof line;
    size_t n = std::strcspn(line, "\r\n");
    line[n] = 0;
    if (line[0] == ':') {
      // The next topic line ends the text, so the rest of the file is not read.
      if (in_topic) break;
      char name[32];
      // The name runs to the first blank and the title follows after any further blanks: ":KEYS
      // Editing keys" gives KEYS and "Editing keys".
      size_t len = std::strcspn(line + 1, " ");
      std::snprintf(name, sizeof name, "%.*s", int(len < 31 ? len : 31), line + 1);
      if (same_name(name, topic)) {
        in_topic = true;
        const char* t = line + 1 + len;
        while (*t == ' ') ++t;
        title = t;
      }
    } else if (in_topic && line[0] != ';' && int(lines.size()) < help_lines) {
      // Text is cut at help_width, and empty lines are kept as spacing.
      lines.emplace_back(line, std::strlen(line) < size_t(help_width) ? std::strlen(line) : size_t(help_width));
    }
    // The rest of an over-long line is dropped, not read as a line of its own.
    while (!whole && pc::dos::text_gets(line, sizeof line, f) != nullptr)
      if (std::strchr(line, '\n') != nullptr) break;
  }
  // True once the topic line was seen, even if no text follows it.
  return in_topic;
}

}  // namespace

uint16_t read_help_topic(const char* path, const char* topic, std::string& title, std::vector<std::string>& lines) {
  title.clear();
  lines.clear();
  pc::dos::text_file* f = pc::dos::text_open(path, "r");
  // Falls back to "file not found" when DOS reports no error, since 0 would tell the caller that
  // the read succeeded.
  if (f == nullptr) return pc::dos::last_error() != 0 ? pc::dos::last_error() : uint16_t(pc::dos::err_file_not_found);
  bool found = read_topic(f, topic, title, lines);
  pc::dos::text_close(f);
  return found ? 0 : 1;
}

void set_help_file(const char* name) {
  std::snprintf(help_name, sizeof help_name, "%s", name);
  // Forgets the result of the last search, good or bad, so that the new name is looked for at the
  // next call.
  help_path[0] = 0;
  help_missing = false;
}

bool find_help_file(char* path, int size) {
  // The search runs once per name; later calls answer from help_path or help_missing.
  if (help_path[0] == 0 && !help_missing) {
    char dir[64];
    // Opened only to see whether the file is in the current directory.
    pc::dos::text_file* f = pc::dos::text_open(help_name, "r");
    if (f != nullptr && pc::dos::get_current_dir(0, dir) == 0) {
      // Stores a full path, so the file is still found after the program changes its directory.
      // DOS gives the root as an empty string, hence the test before adding a backslash.
      std::snprintf(help_path, sizeof help_path, "%c:\\%s%s%s", 'A' + pc::dos::current_disk(), dir,
                    dir[0] != 0 ? "\\" : "", help_name);
    }
    if (f != nullptr) pc::dos::text_close(f);
    uint8_t start = pc::dos::current_disk();
    // Selecting the drive that is already current changes nothing; the call is made for the number
    // of drives it returns.
    int drives = pc::dos::select_disk(start);
    for (int d = 2; help_path[0] == 0 && d < drives; ++d) {
      bool removable = true;
      // Floppy drives are not searched: that would ask for disks.
      if (pc::dos::ioctl_removable(uint8_t(d + 1), removable) != 0 || removable) continue;
      char root[4] = {char('A' + d), ':', '\\', 0};
      search_tree(root, help_path, sizeof help_path);
    }
    // Keeps a failed search over all drives from being repeated at each F1.
    help_missing = help_path[0] == 0;
  }
  if (help_path[0] == 0) return false;
  std::snprintf(path, size_t(size), "%s", help_path);
  return true;
}

void help(const char* topic) {
  if (topic == nullptr) return;
  char path[80];
  char text[160];
  if (!find_help_file(path, sizeof path)) {
    std::snprintf(text, sizeof text, "HELP FILE %s NOT FOUND", help_name);
    stop_message(text);
    return;
  }
  std::string title;
  std::vector<std::string> lines;
  uint16_t rc = read_help_topic(path, topic, title, lines);
  if (rc == 1) {
    std::snprintf(text, sizeof text, "NO HELP FOR %s IN %s", topic, path);
    stop_message(text);
    return;
  }
  if (rc != 0) {
    std::snprintf(text, sizeof text, "HELP FILE %s CANNOT BE READ: %s", path, error_text(rc));
    stop_message(text);
    return;
  }
  // Taken only after the error cases, which show their own box, and before the window is drawn
  // over the form.
  saved_screen under = save(win_top, win_left, win_bottom, win_right);
  int count = int(lines.size());
  int first = 0;
  for (;;) {
    // The whole window is drawn anew after each key, so scrolling only has to change first.
    box(win_top, win_left, win_bottom, win_right, attr_help);
    char head[help_width + 3];
    std::snprintf(head, sizeof head, " %.*s ", help_width - 4, title.c_str());
    put_at(win_top, win_left + 3, attr_help, head);
    put_at(win_bottom, win_left + 3, attr_help, " Esc-Close ");
    if (count > help_rows) {
      char where[64];
      // With 40 lines the first page shows "PgDn 1-15 of 40" and the last one "PgUp 26-40 of 40".
      std::snprintf(where, sizeof where, " %s %d-%d of %d ", first + help_rows < count ? "PgDn" : "PgUp", first + 1,
                    first + help_rows < count ? first + help_rows : count, count);
      // Placed by its length so that it always ends at the same column near the right corner.
      put_at(win_bottom, win_right - 2 - int(std::strlen(where)), attr_help, where);
    }
    for (int i = 0; i < help_rows && first + i < count; ++i)
      put_at(text_row + i, text_col, attr_help, lines[size_t(first + i)].c_str());
    cursor_at(0, 0);
    uint16_t key = read_key();
    // The highest first line that still fills the window: 40 lines give 25, and a topic that fits
    // gives 0, which turns scrolling off.
    int last_first = count > help_rows ? count - help_rows : 0;
    if (key == pc::key::esc || key == pc::key::ctrl_esc) break;
    if (key == pc::key::pgdn) first = first + help_rows < last_first ? first + help_rows : last_first;
    else if (key == pc::key::pgup) first = first > help_rows ? first - help_rows : 0;
    else if (key == pc::key::down && first < last_first) ++first;
    else if (key == pc::key::up && first > 0) --first;
    else if (key == pc::key::home || key == pc::key::ctrl_home) first = 0;
    else if (key == pc::key::end || key == pc::key::ctrl_end) first = last_first;
  }
  restore(under);
}

void stop_message(const char* text) {
  // Lines of at most 70 characters, broken at blanks where one is near.
  constexpr int width = 70;
  std::vector<std::string> lines;
  std::string rest = text;
  while (rest.size() > size_t(width)) {
    // The blank may be at index 70 itself, because the line then holds the 70 characters before
    // it.
    size_t cut = rest.rfind(' ', width);
    // Without a blank in the second half of the line the text is cut hard at 70. The cut is thus
    // at least 35, so the rest gets shorter each time and the loop ends.
    if (cut == std::string::npos || cut < width / 2) cut = width;
    lines.push_back(rest.substr(0, cut));
    rest = rest.substr(cut);
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  }
  lines.push_back(rest);
  lines.push_back("");
  lines.push_back("Press any key");
  int inner = 0;
  for (const std::string& l : lines) inner = int(l.size()) > inner ? int(l.size()) : inner;
  // Room for the frame and two blanks on each side, and for the frame and one blank row above and
  // below. A full line of 70 makes a box 76 wide.
  int w = inner + 6, h = int(lines.size()) + 4;
  // The + 1 turns the margin into a 1-based position: on 80 columns a box 76 wide starts at column
  // 3.
  int left = (pc::screen::columns - w) / 2 + 1, top = (pc::screen::rows - h) / 2 + 1;
  saved_screen under = save(top, left, top + h - 1, left + w - 1);
  box(top, left, top + h - 1, left + w - 1, attr_stop);
  for (size_t i = 0; i < lines.size(); ++i)
    put_at(top + 2 + int(i), left + 3 + (inner - int(lines[i].size())) / 2, attr_stop, lines[i].c_str());
  cursor_at(0, 0);
  beep();
  // The key only closes the box and is not passed on to the field.
  read_key();
  restore(under);
}

}  // namespace form
