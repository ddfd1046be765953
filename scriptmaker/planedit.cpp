// The script maker's form, its input loop and field checks, the name check and
// the script writer.
#include "scriptmaker/planedit.h"

#include <cstdio>
#include <cstring>

#include "pc/bios.h"
#include "scriptmaker/form.h"

// Runs a full-screen form of backup settings and writes the answers out as a script file, one
// slash line per setting. The variables below are the shared state: the field table holds pointers
// to them, the form stores what is typed there, and the writer reads them directly. The main loop
// edits one field, takes its text, moves on and then checks the field just left; a failed check
// moves the user back. The script is written from inside the checks, when they reach the last
// field. State must be reset and the table built before the screen is loaded.
char FILENAME[77];
// The choice variables have room for their longest choice and its terminator: "OFF" needs 4 bytes,
// "DFLT" 5 and "PROMPT" 7.
char NONSTOP[4];
char DISKSIZE[5];
char VERIFY[4];
int32_t DATEFILT;
char COMPRESS[4];
char ERASEOPT[7];
char FORMOPT[7];
char TARGETDR[77];
char INCLUDE[7][77];
char EXCLUDE[7][77];

namespace {

char message[31];        // the text of the message line
char script_line[81];    // the script line being written

constexpr int field_count = 13;  // fields 1 to 13; field 1 holds a place only
constexpr int prompt_field = 13;

// The message line: row 2, columns 19-63, its text centred.
constexpr int msg_row = 2, msg_col = 19, msg_width = 45;
const char* const msg_help = "Press F1 for Help";
const char* const msg_badname = "INVALID FILE NAME";

struct label {
  int row, col;
  const char* text;
};

// The row numbers repeat those given to the fields in make_fields and to the choices below, so
// moving a line of the form means changing all of them.
const label labels[] = {
    {3, 4, "File Name:"},
    {4, 4, "Bypass User Changes:"},
    {5, 4, "Disk Size:"},
    {6, 4, "Verify Data:"},
    {7, 4, "Earliest Date To Backup:"},
    {7, 47, "(MM/DD/YY)"},
    {8, 4, "Compress Files:"},
    {9, 4, "Erase File Option:"},
    {10, 4, "Format File Option:"},
    {11, 4, "Target Drive:"},
    {13, 34, "Include Files:"},
    {21, 34, "Exclude Files:"},
};

const form::choice on_off_4[] = {{"ON", 4, 37}, {"OFF", 4, 47}};
const form::choice sizes[] = {{"DFLT", 5, 37}, {"360K", 5, 47}, {"1.2M", 5, 54}, {"1.4M", 5, 61}, {"720K", 5, 68}};
const form::choice on_off_6[] = {{"ON", 6, 37}, {"OFF", 6, 47}};
const form::choice on_off_8[] = {{"ON", 8, 37}, {"OFF", 8, 47}};
const form::choice prompt_all_9[] = {{"PROMPT", 9, 37}, {"ALL", 9, 47}};
const form::choice prompt_all_10[] = {{"PROMPT", 10, 37}, {"ALL", 10, 47}};

// The index is also the editing order. required, field_checks and planedit_main use these numbers
// directly, so inserting a field means renumbering there too.
form::field fields[field_count + 1];  // by field number; entry 0 unused

// The width on the screen and the stored length differ: 60 columns are given, but 76 characters
// may be kept, which with the terminator fills a 77-byte variable.
form::field text_field(int row, int col, int width, char* var, const char* topic) {
  form::field f{};
  f.kind = form::fk_text;
  f.row = row, f.col = col, f.width = width, f.length = 76, f.var = var, f.topic = topic;
  return f;
}

// `length` must be the size of the variable less one for the terminator, and `n` must match the
// number of entries in `c`, since nothing here derives them.
form::field choice_field(int row, char* var, int length, const form::choice* c, int n, const char* topic) {
  form::field f{};
  f.kind = form::fk_choice;
  f.row = row, f.col = 29, f.length = length, f.var = var, f.choices = c, f.choice_count = n, f.topic = topic;
  return f;
}

// The entries are handed over as one flat pointer to the first, so they must lie 77 bytes apart.
// INCLUDE gets a line for each of its seven entries (rows 14-20); EXCLUDE has only rows 22-24
// above the frame, three lines for seven entries.
form::field list_field(int row, int lines, char (*var)[77], const char* topic) {
  form::field f{};
  f.kind = form::fk_list;
  f.row = row, f.col = 3, f.width = 76, f.length = 76, f.var = var[0], f.entries = 7, f.lines = lines;
  f.topic = topic;
  return f;
}

void make_fields() {
  fields[1] = form::field{};
  fields[1].kind = form::fk_holder;
  fields[1].row = 1, fields[1].col = 1;
  fields[2] = text_field(3, 15, 60, FILENAME, "FILENAME");
  fields[3] = choice_field(4, NONSTOP, 3, on_off_4, 2, "NONSTOP");
  fields[4] = choice_field(5, DISKSIZE, 4, sizes, 5, "DISKSIZE");
  fields[5] = choice_field(6, VERIFY, 3, on_off_6, 2, "VERIFY");
  fields[6] = form::field{};
  fields[6].kind = form::fk_date;
  fields[6].row = 7, fields[6].col = 29, fields[6].width = 8, fields[6].date = &DATEFILT, fields[6].topic = "DATEFILT";
  fields[7] = choice_field(8, COMPRESS, 3, on_off_8, 2, "COMPRESS");
  fields[8] = choice_field(9, ERASEOPT, 6, prompt_all_9, 2, "ERASEOPT");
  fields[9] = choice_field(10, FORMOPT, 6, prompt_all_10, 2, "FORMOPT");
  fields[10] = text_field(11, 18, 60, TARGETDR, "TARGETDR");
  fields[11] = list_field(14, 7, INCLUDE, "INCLUDE");
  fields[12] = list_field(22, 3, EXCLUDE, "EXCLUDE");
  fields[13] = form::field{};
  fields[13].kind = form::fk_prompt;
  fields[13].row = 12, fields[13].col = 24, fields[13].prompt = "Press Any Key To Create Script File";
  fields[13].topic = "PAUSEHLP";
}

// The double-line frame over the whole screen with the title and the key hints.
void draw_frame() {
  using form::attr_bright;
  using form::attr_screen;
  form::fill_at(1, 1, attr_screen, 0xC9, 1);
  // The line is broken at columns 27-54: the title's 26 characters fill 28-53, with a blank at
  // either side.
  form::fill_at(1, 2, attr_screen, 0xCD, 25);   // columns 2-26
  form::fill_at(1, 55, attr_screen, 0xCD, 25);  // columns 55-79
  form::fill_at(1, 80, attr_screen, 0xBB, 1);
  form::put_at(1, 28, attr_bright, "Set Script File Parameters");
  for (int r = 2; r <= 24; ++r) {
    form::fill_at(r, 1, attr_screen, 0xBA, 1);
    form::fill_at(r, 80, attr_screen, 0xBA, 1);
  }
  form::fill_at(25, 1, attr_screen, 0xC8, 1);
  // The gaps in the bottom line hold the key hints, so a longer hint needs a shorter piece of
  // line. "Ctrl-Enter-Complete", for example, fills columns 5-23 in the gap 4-24.
  form::fill_at(25, 2, attr_screen, 0xCD, 2);    // columns 2-3
  form::fill_at(25, 25, attr_screen, 0xCD, 14);  // columns 25-38
  form::fill_at(25, 54, attr_screen, 0xCD, 11);  // columns 54-64
  form::fill_at(25, 74, attr_screen, 0xCD, 6);   // columns 74-79
  form::fill_at(25, 80, attr_screen, 0xBC, 1);
  form::put_at(25, 5, attr_bright, "Ctrl-Enter");
  form::put_at(25, 15, attr_screen, "-Complete");
  form::put_at(25, 40, attr_bright, "Ctrl-Esc");
  form::put_at(25, 48, attr_screen, "-Exit");
  form::put_at(25, 66, attr_bright, "F1");
  form::put_at(25, 68, attr_screen, "-Help");
}

void show_message() {
  // The whole width is blanked first, or a shorter text would leave the ends of a longer one. A
  // text of 17 characters then starts at column 19 + (45 - 17) / 2 = 33.
  form::fill_at(msg_row, msg_col, form::attr_bright, ' ', msg_width);
  int len = int(std::strlen(message));
  form::put_at(msg_row, msg_col + (msg_width - len) / 2, form::attr_bright, message);
}

// Cuts the text to 30 characters, which also keeps the centring offset in show_message from going
// negative.
void set_message(const char* text) {
  std::snprintf(message, sizeof message, "%s", text);
  show_message();
}

// Copies `s` without its trailing blanks.
void trimmed(char* out, size_t size, const char* s) {
  // `s` and `out` must not overlap, because snprintf copies from one to the other. A text of
  // blanks only gives an empty string.
  size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') --n;
  std::snprintf(out, size, "%.*s", int(n), s);
}

// An empty string counts as blank too.
bool blank(const char* s) {
  for (; *s != 0; ++s)
    if (*s != ' ') return false;
  return true;
}

// Ends the program: the screen is cleared for DOS, the status goes back.
int end_program(int status) {
  pc::bios::set_video_mode(3);
  return status;
}

// Does not leave the program itself: it returns exit code 1 for the caller to pass up. An empty
// `why` also drops the colon before it.
int stop(const char* what, const char* name, const char* why) {
  char text[200];
  std::snprintf(text, sizeof text, "%s%s%s%s", what, name, why[0] != 0 ? ": " : "", why);
  form::stop_message(text);
  return end_program(1);
}

// The target as written: a directory on a hard disk ends in a backslash, so
// that the backup program puts its files into it, not beside it.
void target_value(char* out, size_t size) {
  // "C:\BACK" becomes "C:\BACK\", while "A:\", a path already ending in a slash of either kind,
  // and a text without a colon in second place stay as they are.
  trimmed(out, size, TARGETDR);
  size_t n = std::strlen(out);
  if (n < 3 || out[1] != ':') return;  // a drive letter alone (A, A:, A:\) names a floppy drive
  const char* dir = out + 2;
  if (*dir == '\\' || *dir == '/') ++dir;
  if (*dir == 0 || out[n - 1] == '\\' || out[n - 1] == '/') return;
  if (n + 1 < size) {
    out[n] = '\\';
    out[n + 1] = 0;
  }
}

// Writes one script line without its trailing blanks.
uint16_t put_line(form::text_out& out, const char* letter, const char* value) {
  // Built in a local buffer, since trimmed may not read and write script_line at once. Slash,
  // letter and at most 77 characters make 79, which fits with the terminator.
  char text[sizeof script_line];
  std::snprintf(text, sizeof text, "/%.1s%.77s", letter, value);
  trimmed(script_line, sizeof script_line, text);
  return form::text_line(out, script_line);
}

// Writes the script file and ends the program.
int write_script() {
  char name[77];
  // NAMEVALID skips leading blanks as well, so the file created has the name that was checked.
  const char* start = FILENAME;
  while (*start == ' ') ++start;
  trimmed(name, sizeof name, start);
  form::text_out out{};
  if (form::text_create(name, out) != 0) return stop("ERROR CREATING SCRIPT FILE  ", name, "");
  char value[80];
  struct line {
    const char* letter;
    const char* value;
    bool write;
  };
  target_value(value, sizeof value);
  char date[12] = "";
  if (DATEFILT != 0) {
    int y, m, d;
    form::date_of(DATEFILT, y, m, d);
    // The remainders hold each part to two digits; a year of 1992 is written as 92.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", m % 100, d % 100, y % 100);
  }
  // The table order is the order of the lines in the script. A blank target, a missing date and
  // the disk size DFLT write no line; COMPRESS set to ON gives "/CON".
  const line lines[] = {
      {"B", value, !blank(TARGETDR)},
      {"C", COMPRESS, true},
      {"D", date, DATEFILT != 0},
      {"E", ERASEOPT, true},
      {"F", FORMOPT, true},
      {"N", NONSTOP, true},
      {"S", DISKSIZE, std::strcmp(DISKSIZE, "DFLT") != 0},
      {"V", VERIFY, true},
  };
  uint16_t rc = 0;
  // The first error code ends the loop and stays in `rc`, which also keeps the next loop from
  // starting.
  for (const line& l : lines)
    if (l.write && (rc = put_line(out, l.letter, l.value)) != 0) break;
  for (int i = 0; rc == 0 && i < 7; ++i) {
    if (!blank(INCLUDE[i]) && (rc = put_line(out, "I", INCLUDE[i])) != 0) break;
    if (!blank(EXCLUDE[i]) && (rc = put_line(out, "X", EXCLUDE[i])) != 0) break;
  }
  // The file is closed even after a failed write, but the earlier error is the one reported.
  uint16_t closed = form::text_end(out);
  if (rc == 0) rc = closed;
  if (rc != 0) return stop("ERROR WRITING SCRIPT FILE  ", name, form::error_text(rc));
  return end_program(0);
}

// The date, the target and both lists may stay blank.
bool required(int n) { return (n >= 2 && n <= 5) || (n >= 7 && n <= 9); }

enum check_result { checks_passed, check_failed, script_written };

// The checks of fields `from` to `last`. A failing field becomes `current`.
check_result field_checks(int from, int last, int& current, int& status) {
  // Stops at the first failure. The caller has already moved `current`, so setting it to `n` takes
  // the user back: Enter on an empty field 3 moves to 4, and the check returns to 3.
  for (int n = from; n <= last; ++n) {
    char text[80] = "";
    if (required(n)) {
      bool empty = form::field_blank(fields[n], text, sizeof text);
      if (empty || std::strcmp(text, "0") == 0) {
        form::beep();
        current = n;
        return check_failed;
      }
    }
    if (n == 2 && text[0] != '0' && NAMEVALID(FILENAME) == 0) {
      form::beep();
      form::beep();
      // The text stays up during the next edit, as planedit_main restores the help hint only after
      // edit_field returns.
      set_message(msg_badname);
      current = 2;
      return check_failed;
    }
    if (n == 6 && !form::take_field(fields[6])) {  // a date on the screen that is no date
      form::beep();
      current = 6;
      return check_failed;
    }
    // Reaching the prompt field writes the script at once; only then is `status` set.
    if (n == prompt_field) {
      status = write_script();
      return script_written;
    }
  }
  return checks_passed;
}

bool name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminator, so a zero character has to be ruled out first. Lower case is
  // refused here; NAMEVALID converts it beforehand.
  return c != 0 && std::strchr("@!#$%&'()-_`{}", c) != nullptr;
}

// A file or directory name: 1-8 characters, optionally a dot and 0-3 more.
bool valid_component(const char* s, size_t n) {
  // "QXBACKUP.SCR" and "A." pass. ".TXT" fails for want of a name, a ninth character fails the
  // length test, and "A.B.C" stops at its second dot short of `n`.
  size_t i = 0;
  while (i < n && name_char(s[i])) ++i;
  if (i == 0 || i > 8) return false;
  if (i == n) return true;
  if (s[i] != '.') return false;
  size_t ext = 0;
  for (++i; i < n && name_char(s[i]); ++i) ++ext;
  return i == n && ext <= 3;
}

}  // namespace

// Works on an upper-case copy, drops the drive and outer blanks, then tests the path piece by
// piece between separators of either kind.
int NAMEVALID(const char* text) {
  char name[79];
  std::snprintf(name, sizeof name, "%.78s", text);
  char* s = name;
  while (*s == ' ') ++s;
  for (char* p = s; *p != 0; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
  if (s[0] != 0 && s[1] == ':') {
    s += 2;
    while (*s == ' ') ++s;
  }
  // Blanks may follow the name only: the field's trailing blanks.
  size_t len = std::strlen(s);
  while (len > 0 && s[len - 1] == ' ') --len;
  s[len] = 0;
  if (*s == '\\' || *s == '/') ++s;  // a path from the root
  for (;;) {
    size_t n = std::strcspn(s, "\\/");
    bool at_end = s[n] == 0;
    // An empty piece means a blank name, two separators in a row or a path that ends in one.
    if (n == 0) return 0;
    // "." and ".." are accepted as directories on the way, as in "..\A.TXT", but not as the last
    // piece, which must name a file.
    bool dots = (n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.');
    if (dots ? at_end : !valid_component(s, n)) return 0;
    if (at_end) return 1;
    s += n + 1;
  }
}

// Leaves the field table alone; make_fields fills it again on each start.
void planedit_reset() {
  std::strcpy(FILENAME, "");
  NONSTOP[0] = DISKSIZE[0] = VERIFY[0] = COMPRESS[0] = ERASEOPT[0] = FORMOPT[0] = TARGETDR[0] = 0;
  DATEFILT = 0;
  std::memset(INCLUDE, 0, sizeof INCLUDE);
  std::memset(EXCLUDE, 0, sizeof EXCLUDE);
  message[0] = script_line[0] = 0;
  form::reset();
}

int planedit_main(int, char**) {
  planedit_reset();
  // Start.
  form::set_help_file("PLANEDIT.HLP");
  // Must come after the reset, which empties the name, and before load_field, so that the form
  // opens with this default.
  std::strcpy(FILENAME, "QXBACKUP.SCR");
  make_fields();
  form::open_screen();
  draw_frame();
  for (const label& l : labels) form::put_at(l.row, l.col, form::attr_screen, l.text);
  for (int n = 1; n <= field_count; ++n) form::load_field(fields[n]);
  set_message(msg_help);
  // These keys are registered so that edit_field returns on them and the loop below can act.
  form::add_end_key(pc::key::ctrl_esc);
  form::add_end_key(pc::key::ctrl_enter);
  form::add_end_key(pc::key::up);

  // The input loop.
  int current = 2;
  for (;;) {
    uint16_t key = form::edit_field(fields[current]);
    // Kept before `current` moves, because the checks concern the field being left.
    int from = current;
    int last = current;  // the last field to check
    set_message(msg_help);
    if (key == pc::key::ctrl_esc) return end_program(0);
    if (key == pc::key::esc) {
      if (current == 1) return end_program(0);
      current = 1;  // Esc leaves the field for the place holder; a second Esc ends
      continue;
    }
    if (key == pc::key::up) {
      form::take_field(fields[current]);
      if (current > 1) --current;
    } else if (key == pc::key::ctrl_enter) {
      // Every field is taken, visited or not, and the checks then run from the current field
      // through to the prompt, where the script is written.
      for (int n = 1; n <= field_count; ++n) form::take_field(fields[n]);
      last = prompt_field;
    } else {
      form::take_field(fields[current]);
      if (current < field_count) ++current;
    }
    int status = 0;
    // Passed and failed checks both go round again, since field_checks has already put `current`
    // where editing continues.
    if (field_checks(from, last, current, status) == script_written) return status;
  }
}
