// Fields on the screen and their editing keys.
#include "scriptmaker/form.h"

#include <cstdio>
#include <cstring>

#include "pc/bios.h"
#include "pc/screen.h"

namespace form {
namespace {

// The end keys and the insert mode are shared by all fields and outlast a call of edit_field;
// reset puts them back to their start values.
constexpr int max_end_keys = 8;
uint16_t end_keys[max_end_keys];
int end_key_count = 0;
bool insert_mode = true;  // Ins switches between inserting and overwriting

// Four keys end input without being registered; Up is not one of them, so it ends a field only
// after add_end_key.
bool is_end_key(uint16_t key) {
  if (key == pc::key::enter || key == pc::key::tab || key == pc::key::esc || key == pc::key::down) return true;
  for (int i = 0; i < end_key_count; ++i)
    if (end_keys[i] == key) return true;
  return false;
}

// The character of a key that types one, else 0.
uint8_t typed_char(uint16_t key) {
  uint8_t ch = pc::key::char_of(key);
  // Control codes count as no character, so Enter, Esc and Backspace reach the key tests instead
  // of being typed. Codes from 0x80 up pass.
  if (ch < 0x20 || ch == 0x7F) return 0;
  return ch;
}

uint8_t upper(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? uint8_t(ch - 32) : ch; }

// Length of a blank-padded line without its trailing blanks.
int used_length(const char* s, int width) {
  // Counts back from the right edge, so blanks inside the text stay: "AB C  " with width 6 gives
  // 4, and an all-blank line gives 0.
  int n = width;
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// Needs width + 1 bytes and a terminated string. "AB" with width 5 becomes "AB" and three blanks,
// with the zero at s[5]; longer text is cut.
void pad(char* s, int width) {
  int n = int(std::strlen(s));
  if (n > width) n = width;
  std::memset(s + n, ' ', size_t(width - n));
  s[width] = 0;
}

// One editing key on a blank-padded line of `width` characters with the
// cursor at `pos`. False when the key is not an editing key.
bool edit_line(char* s, int width, int& pos, uint16_t key) {
  if (uint8_t ch = typed_char(key)) {
    if (insert_mode) {
      // In insert mode a character in the last cell means there is no room. The key still counts
      // as handled, since false would make edit_field beep a second time.
      if (s[width - 1] != ' ') {  // full: nothing falls off the end
        beep();
        return true;
      }
      // Moves one cell fewer than the rest of the line, so the blank last cell is overwritten and
      // the terminator stays put. Width 5, "ABC  ", pos 1: three cells move, and typing X gives
      // "AXBC ".
      std::memmove(s + pos + 1, s + pos, size_t(width - 1 - pos));
    }
    s[pos] = char(ch);
    // pos stays within 0 to width - 1; on the last cell the cursor no longer advances.
    if (pos < width - 1) ++pos;
    return true;
  }
  switch (key) {
    case pc::key::left: if (pos > 0) --pos; return true;
    case pc::key::right: if (pos < width - 1) ++pos; return true;
    case pc::key::home: pos = 0; return true;
    // The cursor goes just behind the last character, or onto it when the line is full.
    case pc::key::end: pos = used_length(s, width); if (pos > width - 1) pos = width - 1; return true;
    case pc::key::backspace:
      if (pos == 0) return true;
      // Backspace is a step to the left followed by Del, hence the fallthrough.
      --pos;
      [[fallthrough]];
    case pc::key::del:
      std::memmove(s + pos, s + pos + 1, size_t(width - 1 - pos));
      s[width - 1] = ' ';
      return true;
    case pc::key::ctrl_end: std::memset(s + pos, ' ', size_t(width - pos)); return true;
    case pc::key::ins: insert_mode = !insert_mode; return true;
    default: return false;
  }
}

constexpr int date_digits[6] = {0, 1, 3, 4, 6, 7};  // digit cells of MM/DD/YY

// Index in date_digits of the first digit cell at or after pos. The slash at cell 2 gives slot 2,
// which is cell 3; anything past the end gives the last slot.
int date_slot(int pos) {
  for (int i = 0; i < 6; ++i)
    if (date_digits[i] >= pos) return i;
  return 5;
}

// One two-digit part of the date: its number, -1 when blank, -2 when it holds no digit at all but is not blank.
int date_part(const char* p) {
  if (p[0] == ' ' && p[1] == ' ') return -1;
  int n = 0;
  for (int i = 0; i < 2; ++i) {
    // A blank beside a digit is skipped, so "5 " and " 5" both read as 5.
    if (p[i] >= '0' && p[i] <= '9') n = n * 10 + (p[i] - '0');
    else if (p[i] != ' ') return -2;
  }
  return n;
}

// The day count of the date on the screen: 0 when it is blank, -1 when it is no valid date.
int32_t parse_date(const char* s) {
  int m = date_part(s), d = date_part(s + 3), y = date_part(s + 6);
  // Only a wholly blank date is "no date"; one with some parts filled in falls through to the next
  // test.
  if (m == -1 && d == -1 && y == -1) return 0;
  // The year test also catches the negative results of date_part and keeps the year within 1980 to
  // 1999.
  if (m < 0 || d < 0 || y < 80) return -1;
  int32_t n = day_count(1900 + y, m, d);
  // day_count says 0 for a date that does not exist, but here 0 means blank, so it becomes -1.
  // 02/30/85 takes this way.
  return n == 0 ? -1 : n;
}

bool leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Entry 0 is a filler so that January is index 1; month must be 1 to 12.
int month_days(int year, int month) {
  static const int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month];
}

// Choice: the next one (by step) from the chosen one, or the next whose word starts with `ch`.
int next_choice(const field& f, int step) {
  if (f.chosen < 0) return step > 0 ? 0 : f.choice_count - 1;
  // Adding choice_count keeps the left side of % from going negative: from choice 0 of 4, step -1
  // gives (0 - 1 + 4) % 4 = 3. The count must be above 0.
  return (f.chosen + step + f.choice_count) % f.choice_count;
}

int choice_by_letter(const field& f, uint8_t ch) {
  // The search starts behind the chosen word and wraps, reaching the chosen one last. Pressing the
  // same letter again thus walks through all words that start with it. With nothing chosen it
  // starts at word 0.
  for (int i = 1; i <= f.choice_count; ++i) {
    int c = ((f.chosen < 0 ? -1 : f.chosen) + i) % f.choice_count;
    if (upper(uint8_t(f.choices[c].text[0])) == upper(ch)) return c;
  }
  return -1;
}

// Where the cursor stands while the field is edited.
void place_cursor(const field& f, int pos) {
  switch (f.kind) {
    case fk_holder: cursor_at(0, 0); break;  // it has no cell of its own
    case fk_text: case fk_date: cursor_at(f.row, f.col + pos); break;
    case fk_choice: cursor_at(f.row, f.col); break;
    case fk_list: cursor_at(f.row + f.line - f.top, f.col + pos); break;
    case fk_prompt: cursor_at(f.row, f.col + int(std::strlen(f.prompt))); break;
  }
}

int end_of_text(const char* s, int width) {
  int n = used_length(s, width);
  return n > width - 1 ? width - 1 : n;
}

}  // namespace

void open_screen() {
  pc::bios::set_video_mode(3);
  pc::screen::set_attribute(attr_screen);
  pc::screen::clear();
  cursor_at(0, 0);
}

void put_at(int row, int col, uint8_t attr, const char* text) {
  // Columns are 1-based and text never wraps to the next row. Note that set_cell takes the column
  // before the row.
  for (int c = col; *text != 0 && c <= pc::screen::columns; ++c, ++text)
    pc::screen::set_cell(c, row, uint8_t(*text), attr);
}

void fill_at(int row, int col, uint8_t attr, uint8_t ch, int n) {
  for (int c = col; c < col + n && c <= pc::screen::columns; ++c) pc::screen::set_cell(c, row, ch, attr);
}

void cursor_at(int row, int col) {
  // Row 0 sends the cursor to a position outside the screen, which hides it. The BIOS counts from
  // 0, hence the - 1 for real cells.
  if (row <= 0) pc::bios::set_cursor_position(0, 255, 255);
  else pc::bios::set_cursor_position(0, uint8_t(row - 1), uint8_t(col - 1));
}

// Sets up the edit state that the other functions rely on, so it must run before a field is shown,
// edited or taken.
void load_field(field& f) {
  switch (f.kind) {
    case fk_text:
      std::snprintf(f.buf[0], sizeof f.buf[0], "%.*s", f.width, f.var);
      pad(f.buf[0], f.width);
      break;
    case fk_list:
      for (int i = 0; i < f.entries; ++i) {
        // Entries lie length + 1 bytes apart, each with its own terminator: with length 40, entry
        // 2 starts at byte 82.
        std::snprintf(f.buf[i], sizeof f.buf[i], "%.*s", f.width, f.var + i * (f.length + 1));
        pad(f.buf[i], f.width);
      }
      f.top = f.line = 0;
      break;
    case fk_choice:
      // The match is exact, including case. A variable that holds none of the words leaves nothing
      // chosen.
      f.chosen = -1;
      for (int i = 0; i < f.choice_count; ++i)
        if (std::strcmp(f.var, f.choices[i].text) == 0) f.chosen = i;
      break;
    case fk_date:
      if (*f.date == 0) {
        // The slashes are put in here and editing only touches the digit cells, so date_part can
        // rely on fixed offsets.
        std::strcpy(f.buf[0], "  /  /  ");
      } else {
        int y, m, d;
        date_of(*f.date, y, m, d);
        std::snprintf(f.buf[0], sizeof f.buf[0], "%02d/%02d/%02d", m % 100, d % 100, y % 100);
      }
      break;
    default: break;
  }
  show_field(f, false);
}

void show_field(const field& f, bool current) {
  uint8_t a = current ? attr_current : attr_field;
  switch (f.kind) {
    case fk_text: case fk_date: put_at(f.row, f.col, a, f.buf[0]); break;
    case fk_list:
      // Needs top + lines <= entries. load_field starts at top 0 and the scrolling in edit_field
      // keeps to this, provided lines is not above entries.
      for (int i = 0; i < f.lines; ++i) put_at(f.row + i, f.col, a, f.buf[f.top + i]);
      break;
    case fk_choice: {
      char word[max_width + 1];
      std::snprintf(word, sizeof word, "%s", f.chosen >= 0 ? f.choices[f.chosen].text : "");
      // Padding to the full length wipes what is left of a longer word shown before.
      pad(word, f.length);
      put_at(f.row, f.col, a, word);
      // All words are drawn again, so the one chosen before loses its highlight.
      for (int i = 0; i < f.choice_count; ++i)
        put_at(f.choices[i].row, f.choices[i].col, i == f.chosen ? a : attr_screen, f.choices[i].text);
      break;
    }
    case fk_prompt:
      if (current) put_at(f.row, f.col, attr_bright, f.prompt);
      else fill_at(f.row, f.col, attr_screen, ' ', int(std::strlen(f.prompt)));
      break;
    case fk_holder: break;
  }
}

bool take_field(field& f) {
  switch (f.kind) {
    case fk_text:
      std::memcpy(f.var, f.buf[0], size_t(f.width));
      // length must be at least width, since a negative difference would turn into a huge size.
      // Width 20 and length 30 add 10 blanks, with the terminator at index 30.
      std::memset(f.var + f.width, ' ', size_t(f.length - f.width));
      f.var[f.length] = 0;
      break;
    case fk_list:
      for (int i = 0; i < f.entries; ++i) {
        char* v = f.var + i * (f.length + 1);
        std::memcpy(v, f.buf[i], size_t(f.width));
        std::memset(v + f.width, ' ', size_t(f.length - f.width));
        v[f.length] = 0;
      }
      break;
    case fk_choice:
      // A word must fit into length characters; a cut one would not be matched by load_field the
      // next time.
      std::snprintf(f.var, size_t(f.length + 1), "%s", f.chosen >= 0 ? f.choices[f.chosen].text : "");
      break;
    case fk_date: {
      int32_t n = parse_date(f.buf[0]);
      // Returns before the assignment, so the variable keeps its old date. A blank date passes and
      // stores 0.
      if (n < 0) return false;
      *f.date = n;
      break;
    }
    default: break;
  }
  return true;
}

bool field_blank(const field& f, char* text, int size) {
  bool blank = true;
  // Emptied first because dates, prompts, holders and an unmade choice put nothing into it.
  if (text != nullptr && size > 0) text[0] = 0;
  switch (f.kind) {
    case fk_text: case fk_list:
      for (int i = 0; i < (f.kind == fk_list ? f.entries : 1); ++i)
        if (used_length(f.buf[i], f.width) > 0) blank = false;
      if (text != nullptr && size > 0)
        std::snprintf(text, size_t(size), "%.*s", used_length(f.buf[0], f.width), f.buf[0]);
      break;
    case fk_choice:
      blank = f.chosen < 0;
      if (text != nullptr && size > 0 && !blank) std::snprintf(text, size_t(size), "%s", f.choices[f.chosen].text);
      break;
    // An invalid date gives -1 and so counts as not blank.
    case fk_date: blank = parse_date(f.buf[0]) == 0; break;
    default: break;
  }
  return blank;
}

void add_end_key(uint16_t key) {
  if (end_key_count < max_end_keys) end_keys[end_key_count++] = key;
}

void clear_end_keys() { end_key_count = 0; }

// Each round draws the field, sets the cursor, reads a key and handles it by field kind. Typing
// changes only the edit buffer; the caller has to use take_field to store it.
uint16_t edit_field(field& f) {
  int pos = 0;
  if (f.kind == fk_text) pos = end_of_text(f.buf[0], f.width);
  if (f.kind == fk_list) pos = end_of_text(f.buf[f.line], f.width);
  for (;;) {
    show_field(f, true);
    place_cursor(f, pos);
    uint16_t key = read_key();
    // Tested before the end keys, so F1 opens help even if it was added as an end key.
    if (key == pc::key::f1) {
      help(f.topic);
      continue;
    }
    switch (f.kind) {
      case fk_holder:
      case fk_prompt:
        show_field(f, false);
        return key;  // any key ends them
      case fk_text:
        if (is_end_key(key)) {
          show_field(f, false);
          return key;
        }
        if (!edit_line(f.buf[0], f.width, pos, key)) beep();
        break;
      case fk_choice:
        if (is_end_key(key)) {
          show_field(f, false);
          return key;
        }
        // Space is tested before the letter search and steps forward like Right; Del and Backspace
        // undo the choice.
        if (key == pc::key::right || typed_char(key) == ' ') f.chosen = next_choice(f, 1);
        else if (key == pc::key::left) f.chosen = next_choice(f, -1);
        else if (key == pc::key::home) f.chosen = 0;
        else if (key == pc::key::end) f.chosen = f.choice_count - 1;
        else if (key == pc::key::del || key == pc::key::backspace) f.chosen = -1;
        else if (uint8_t ch = typed_char(key); ch != 0 && choice_by_letter(f, ch) >= 0) f.chosen = choice_by_letter(f, ch);
        else beep();
        break;
      case fk_date:
        // Esc comes before the validity test, so the user can leave a half-typed date. load_field
        // also redraws it in the normal colours.
        if (key == pc::key::esc) {
          load_field(f);  // an unfinished date is dropped
          return key;
        }
        if (key == pc::key::ctrl_esc && is_end_key(key)) return key;
        if (is_end_key(key)) {
          // A blank date gives 0 and may be left too.
          if (parse_date(f.buf[0]) >= 0) {
            show_field(f, false);
            return key;
          }
          beep();
          break;
        }
        if (uint8_t ch = typed_char(key); ch >= '0' && ch <= '9') {
          int slot = date_slot(pos);
          f.buf[0][date_digits[slot]] = char(ch);
          // Moves by slot to skip the slashes: after cell 1 comes cell 3. On cell 7 the cursor
          // stays.
          pos = date_digits[slot < 5 ? slot + 1 : 5];
        } else if (ch == '/' || ch == '-' || ch == '.') {
          // A separator jumps to the next part, so a one-digit month can be typed as 5 and a
          // slash. In the year it goes to the year's first cell.
          pos = pos < 3 ? 3 : 6;
        } else if (key == pc::key::left) {
          int slot = date_slot(pos);
          pos = date_digits[slot > 0 ? slot - 1 : 0];
        } else if (key == pc::key::right) {
          int slot = date_slot(pos);
          pos = date_digits[slot < 5 ? slot + 1 : 5];
        } else if (key == pc::key::home) {
          pos = 0;
        } else if (key == pc::key::end) {
          pos = 7;
        } else if (key == pc::key::backspace) {
          // The last cell is blanked where it stands once filled; else the cell before.
          int slot = date_slot(pos);
          // After the last digit is typed the cursor still stands on it, so the first Backspace
          // clears cell 7 and the second moves to cell 6 and clears that.
          if (!(slot == 5 && f.buf[0][7] != ' ') && slot > 0) pos = date_digits[slot - 1];
          f.buf[0][pos] = ' ';
        } else if (key == pc::key::del) {
          f.buf[0][pos] = ' ';
        } else if (key == pc::key::ctrl_end) {
          for (int i = date_slot(pos); i < 6; ++i) f.buf[0][date_digits[i]] = ' ';
        } else {
          beep();
        }
        break;
      case fk_list: {
        bool last = f.line == f.entries - 1;
        int step = 0;
        // When moves ends up false, the key goes on to the end-key test and then to edit_line.
        bool moves = true;
        if (key == pc::key::up) {
          if (f.line > 0) step = -1;
          else moves = false;  // Up on the first line leaves the list
        } else if (key == pc::key::down || key == pc::key::enter) {
          if (!last) step = 1;
          else moves = false;  // and Enter or Down on the last one
        } else if (key == pc::key::pgup) {
          step = -(f.line < f.lines ? f.line : f.lines);
        } else if (key == pc::key::pgdn) {
          step = f.entries - 1 - f.line < f.lines ? f.entries - 1 - f.line : f.lines;
        } else if (key == pc::key::ctrl_home) {
          step = -f.line;
        } else {
          moves = false;
        }
        if (moves) {
          show_field(f, false);
          f.line += step;
          if (f.line < f.top) f.top = f.line;
          if (f.line >= f.top + f.lines) f.top = f.line - f.lines + 1;
          pos = end_of_text(f.buf[f.line], f.width);
          break;
        }
        // Must come after the moves, because Enter and Down are end keys and would otherwise leave
        // the list from any line.
        if (is_end_key(key)) {
          show_field(f, false);
          return key;
        }
        if (!edit_line(f.buf[f.line], f.width, pos, key)) beep();
        break;
      }
    }
  }
}

uint16_t read_key() {
  uint16_t key = pc::bios::read_key();
  // Clearing the character byte makes a grey key equal to its ordinary twin. With scan code 0 the
  // key is a typed character and is kept.
  if (pc::key::char_of(key) == pc::key::grey_char && pc::key::scan_of(key) != 0) key &= 0xFF00;  // grey cursor keys
  return key;
}

void beep() { pc::bios::tone(880, 150); }

void reset() {
  clear_end_keys();
  insert_mode = true;
  set_help_file("");
}

int32_t day_count(int year, int month, int day) {
  // The month is checked before month_days uses it as a table index.
  if (year < 1980 || year > 1999 || month < 1 || month > 12 || day < 1 || day > month_days(year, month)) return 0;
  int32_t n = 0;
  for (int y = 1980; y < year; ++y) n += leap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) n += month_days(year, m);
  // The day is added as it is, so counting starts at 1: 1 March 1980 is 31 + 29 + 1 = 61.
  return n + day;
}

void date_of(int32_t count, int& year, int& month, int& day) {
  // Takes off whole years, then whole months, while the count exceeds them. 366 stays 31 December
  // 1980 and 367 becomes 1 January 1981. count must be at least 1.
  year = 1980;
  while (count > (leap(year) ? 366 : 365)) count -= leap(year++) ? 366 : 365;
  month = 1;
  while (count > month_days(year, month)) count -= month_days(year, month++);
  day = int(count);
}

}  // namespace form
