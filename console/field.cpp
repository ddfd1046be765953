/*
 * Runs a one-line text editor as a single loop: cinput pads the caller's buffer with blanks, edits
 * it in place and returns at Enter or Esc. Three indexes carry the state: offset is the cursor's
 * place in the text, fcl and fcr are the first and last text positions in view. While editing, a
 * change of text or view goes through show, which redraws and places the cursor; a plain cursor
 * move needs only place. Both exits trim the padding and restore the caller's cursor shape.
 */
#include "console/field.h"

#include <cstring>

#include "console/help.h"
#include "console/screen.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

constexpr int max_field = 80;

bool printable(char c) { return c >= 0x21 && c <= 0x7E; }

// Position just after the last character in 21h to 7Eh.
int text_end(const char* s, int max_len) {
  // Gives max_len for a full field and 0 for a blank one; blanks between words stay part of the
  // text.
  int e = max_len;
  while (e > 0 && !printable(s[e - 1])) --e;
  return e;
}

void trim(char* s, int max_len) { s[text_end(s, max_len)] = 0; }

void set_shape(bool mono, bool insert) {
  if (insert)
    pc::bios::set_cursor_shape(mono ? 3 : 2, mono ? 12 : 7);
  else
    pc::bios::set_cursor_shape(mono ? 11 : 6, mono ? 12 : 7);
}

// Removes the character at position at; a blank fills the last position.
void remove_at(char* s, int at, int max_len) {
  // The count stops short of the terminator at max_len: with max_len 5, removing position 1 of
  // ABCDE leaves ACDE and a blank.
  std::memmove(s + at, s + at + 1, max_len - 1 - at);
  s[max_len - 1] = ' ';
}

}  // namespace

int cinput(int input_row, int input_col, uint8_t input_attr, char* cstring, int str_len, const char* input_mask,
           int max_len, int curs_pos) {
  if (max_len > max_field) max_len = max_field;
  if (max_len < 1) max_len = 1;
  uint8_t row0, col0, old_start, old_end;
  pc::bios::get_cursor(0, row0, col0, old_start, old_end);
  bool mono = pc::bios::get_video_mode() == 7;
  bool insert = false;
  set_shape(mono, insert);

  // The field as the callers hand it over: blanks up to max_len, then the terminator.
  size_t given = strnlen(cstring, max_len);
  std::memset(cstring + given, ' ', max_len - given);
  cstring[max_len] = 0;

  int offset = curs_pos < max_len - 1 ? curs_pos : max_len - 1;
  if (offset < 0) offset = 0;
  int fcl, fcr;
  // A cursor beyond the first view starts in its last column: str_len 10 and curs_pos 14 give fcl
  // 5 and fcr 14.
  if (offset > str_len - 1) {
    fcr = offset;
    fcl = offset - (str_len - 1);
  } else {
    fcl = 0;
    fcr = str_len - 1;
  }
  // Copied before the upper-casing, so that Esc gives back the original letter case; the limit of
  // 80 on max_len keeps the copy inside kept.
  char kept[max_field + 1];
  std::memcpy(kept, cstring, max_len + 1);
  for (int i = 0; i < max_len; ++i)
    if (cstring[i] >= 'a' && cstring[i] <= 'z') cstring[i] -= 'a' - 'A';

  pc::screen::set_attribute(input_attr);
  auto place = [&] { goto_xy(input_col + offset - fcl, input_row); };
  auto show = [&] {
    disp_field(input_col, input_row, cstring + fcl, str_len);
    place();
  };
  show();

  for (;;) {
    int ch = read_char();
    if (ch == 0 || ch == pc::key::grey_char) {
      switch (static_cast<uint16_t>(read_char() << 8)) {  // the extended key's word
        case pc::key::left:
          if (offset > fcl) {
            --offset;
            place();
          } else if (offset > 0) {
            --fcl, --fcr, --offset;
            show();
          }
          break;
        case pc::key::right:
          if (offset < fcr && offset < max_len - 1) {
            ++offset;
            place();
          } else if (offset < max_len - 1) {
            ++fcl, ++fcr, ++offset;
            show();
          }
          break;
        case pc::key::home:
          // The first press goes to the left edge of the view, the next to the start of the text.
          if (offset > fcl) {
            offset = fcl;
            place();
          } else {
            offset = 0, fcl = 0, fcr = str_len - 1;
            show();
          }
          break;
        case pc::key::end: {
          int e = text_end(cstring, max_len);
          // A full field has no position after its text, so the cursor goes onto the last
          // character.
          if (e > max_len - 1) e = max_len - 1;
          if (e <= fcr) {
            offset = e;
            place();
          } else if (offset < fcr) {
            offset = fcr;
            place();
          } else {
            // Reached with the cursor already at the right edge: with str_len 10, max_len 40 and
            // 25 characters, one End stops at 9, the next gives offset 25 and fcl 16.
            offset = e, fcr = e, fcl = e - (str_len - 1);
            show();
          }
          break;
        }
        case pc::key::ctrl_home:
          std::memset(cstring, ' ', max_len);
          cstring[max_len] = 0;
          offset = 0, fcl = 0, fcr = str_len - 1;
          show();
          break;
        case pc::key::ctrl_end:
          std::memset(cstring + offset, ' ', max_len - offset);
          show();
          break;
        case pc::key::del:
          remove_at(cstring, offset, max_len);
          show();
          break;
        case pc::key::ins:
          insert = !insert;
          set_shape(mono, insert);
          break;
        case pc::key::f1:
          help();
          // The help window sets its own colours and moves the cursor.
          pc::screen::set_attribute(input_attr);
          place();
          break;
        default:
          beep();
          break;
      }
      continue;
    }
    // Comes before the mask test, so a letter in input_mask must be upper case to be refused.
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    if (ch == pc::key::enter_char) {
      trim(cstring, max_len);
      pc::bios::set_cursor_shape(old_start, old_end);
      return pc::key::enter_char;
    }
    if (ch == pc::key::esc_char) {
      std::memcpy(cstring, kept, max_len + 1);
      disp_field(input_col, input_row, cstring, str_len);
      trim(cstring, max_len);
      pc::bios::set_cursor_shape(old_start, old_end);
      return pc::key::esc_char;
    }
    if (ch == pc::key::backspace_char) {
      if (offset > 0) {
        remove_at(cstring, offset - 1, max_len);
        // At the left edge the view moves along, or the cursor would leave it.
        if (offset == fcl) --fcl, --fcr;
        --offset;
        show();
      }
      continue;
    }
    if (ch >= 0x20 && ch <= 0x7E) {
      if (input_mask != nullptr && std::strchr(input_mask, ch) != nullptr) {
        beep();
        continue;
      }
      if (insert) {
        // The shift below would push the last character out, so a full field refuses the
        // insertion.
        if (printable(cstring[max_len - 1])) {
          beep();
          continue;
        }
        std::memmove(cstring + offset + 1, cstring + offset, max_len - 1 - offset);
      }
      cstring[offset] = static_cast<char>(ch);
      // At the last position the cursor stays put, and in overwrite mode further typing replaces
      // that character.
      if (offset < max_len - 1) {
        if (offset == fcr) ++fcl, ++fcr;
        ++offset;
      }
      show();
      continue;
    }
    beep();
  }
}
