// The script maker's form runtime: positioned labels, fields edited on the
// screen (text, choice, date, list, key prompt, position holder), help by
// topic, the beep, the extended keys, a stop message and a DOS text-file
// writer. It stands on pc/ only (screen, keyboard, BIOS, DOS files).
//
// A field keeps two values: what the screen shows (its edit buffer, changed
// by typing) and its variable, which the program reads. `take_field` copies
// the first into the second, as the program decides.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace form {

// Colours of the form (text mode attributes: background high, foreground low).
constexpr uint8_t attr_screen = 0x17;    // frame, labels, choices not chosen
constexpr uint8_t attr_bright = 0x1E;    // title, key hints, message line
constexpr uint8_t attr_field = 0x30;     // a field, and the chosen choice
constexpr uint8_t attr_current = 0x70;   // the field being edited, and its choice
constexpr uint8_t attr_help = 0x3F;      // help window
constexpr uint8_t attr_stop = 0x4F;      // stop message

enum field_kind : uint8_t {
  fk_holder,  // holds a place in the field order: no width, no variable
  fk_text,    // one line of `width` columns into a variable of `length` characters
  fk_choice,  // one of `choices`, its word shown at row, col and highlighted in the list
  fk_date,    // MM/DD/YY in 8 columns; the variable is a day count, 0 = none
  fk_list,    // `entries` lines of `width` columns, `lines` of them shown, scrolling
  fk_prompt,  // a text that waits for any key
};

struct choice {
  const char* text;
  int row, col;
};

constexpr int max_width = 76;     // widest text or list line
constexpr int max_entries = 7;    // most entries of a list

struct field {
  field_kind kind;
  int row, col;              // first cell (1-based)
  int width;                 // columns: text and list lines
  int length;                // characters of the variable (each entry of a list)
  char* var;                 // text, choice: length + 1 bytes; list: entries * (length + 1)
  int32_t* date;             // date: the variable
  const choice* choices;     // choice: the words, in order
  int choice_count;
  int entries;               // list: entries of the variable
  int lines;                 // list: lines shown (the list scrolls when fewer than entries)
  const char* prompt;        // prompt: its text
  const char* topic;         // help topic for F1 (null: none)
  // Edit state (the screen contents), set by load_field.
  char buf[max_entries][max_width + 1];
  int chosen;                // choice: index, -1 = none
  int top;                   // list: first entry shown
  int line;                  // list: entry being edited
};

// Clears the screen in the form's colours, cursor hidden.
void open_screen();
// Text at a 1-based position in `attr`, cut at the right edge of the screen.
void put_at(int row, int col, uint8_t attr, const char* text);
// A run of `n` copies of `ch`.
void fill_at(int row, int col, uint8_t attr, uint8_t ch, int n);
// Cursor to a 1-based cell; row 0 hides it.
void cursor_at(int row, int col);

// Copies the variable into the edit buffer and shows the field.
void load_field(field& f);
// Shows the edit buffer (`current`: in the editing colours).
void show_field(const field& f, bool current);
// Copies the edit buffer into the variable. A date that is not a valid date
// gives false and leaves the variable as it was.
bool take_field(field& f);
// Is every line of the edit buffer blank (a choice: nothing chosen)?
// `text` gets the first line's contents without trailing blanks.
bool field_blank(const field& f, char* text = nullptr, int size = 0);

// Keys that end the input of every field besides Enter, Tab, Shift-Tab, Esc
// and Down (and, in a list, Enter or Down on its last line). At most 8.
void add_end_key(uint16_t key);
void clear_end_keys();
// Lets the user edit `f` until a key ends its input, and returns that key. F1
// shows the field's help topic meanwhile. A date field does not let a key
// other than Esc end its input while it holds no valid date; Esc puts its
// variable back on the screen.
uint16_t edit_field(field& f);

// Day counts of the date field: 1 = 1 January 1980. Dates of 1980 to 1999
// only (two-digit years 80-99), the years a script's date can name.
int32_t day_count(int year, int month, int day);        // 0 for a date that does not exist
void date_of(int32_t count, int& year, int& month, int& day);

// Reads a key: the full BIOS word (pc::key), grey keys as ordinary ones.
uint16_t read_key();
// The speaker's short warning tone.
void beep();

// The help file and its topics. Format (a DOS text file): a line ":NAME
// Title" starts the topic NAME (letters, digits and _; matched in any case)
// with its title; the lines up to the next topic line are its text; lines
// starting with ';' are comments. Text lines of at most help_width
// characters (longer ones are cut when shown).
constexpr int help_width = 60;
constexpr int help_rows = 15;    // text lines shown at once; longer topics scroll
constexpr int help_lines = 200;  // most lines of a topic
void set_help_file(const char* name);
// Reads the title and the lines of `topic` (cut to help_width, at most
// help_lines) from the help file at `path`: 0, 1 when the file has no such
// topic, or the DOS error of opening it.
uint16_t read_help_topic(const char* path, const char* topic, std::string& title, std::vector<std::string>& lines);
// Finds the help file: the current directory, else the directory trees of
// the fixed drives from C: up. Remembers where it was found.
bool find_help_file(char* path, int size);
// Shows the topic in a window over the form until Esc; the screen below is
// given back afterwards. A missing file or topic is said in a stop box.
void help(const char* topic);

// A framed box in the middle of the screen with `text`, a beep, and a wait
// for any key; the screen is given back afterwards.
void stop_message(const char* text);

// Writing a DOS text file.
struct text_out {
  uint16_t handle;
  bool open;
};
constexpr uint16_t err_disk_full = 0xFFFF;  // a write that wrote fewer bytes than asked
// Opens an existing file and empties it, or creates it: 0 or the DOS error.
uint16_t text_create(const char* path, text_out& out);
// Writes the line and CR LF: 0, err_disk_full or the DOS error.
uint16_t text_line(text_out& out, const char* line);
uint16_t text_end(text_out& out);
// A user's description of a DOS error code (or err_disk_full).
const char* error_text(uint16_t code);

// Start values of the runtime's own state (end keys, help file and where it was found).
void reset();

}  // namespace form
