// The option string, the options menu, the target directories and the path
// entry window of the restore program.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backupset/paths.h"
#include "console/field.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "disk/discovery.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "restore/disk_walk.h"
#include "restore/display.h"
#include "restore/flopload.h"
#include "restore/options.h"
#include "restore/run_context.h"

namespace {

// Characters the field editor refuses in a path.
constexpr char path_mask[] = "\r\"\t/[]|<>+=;,";

// The name is cut to the size of context_page. strncpy leaves no terminator when it cuts, so the
// last byte is set by hand.
void set_context(const char* name) {
  std::strncpy(context_page, name, sizeof context_page - 1);
  context_page[sizeof context_page - 1] = 0;
}

// Writes four bytes with the terminator, so path needs room for at least that many.
void drive_root(char* path, char letter) {
  path[0] = letter;
  path[1] = ':';
  path[2] = '\\';
  path[3] = 0;
}

// Step 3 of the path entry: the form of each component.
bool path_form_ok(const char* buf) {
  // buf may hold at most 80 characters: its length is used as an index into p, which has 81 bytes.
  size_t n = std::strlen(buf);
  if (n == 3) return true;  // a drive root
  char p[81];
  std::snprintf(p, sizeof p, "%s", buf);
  if (n > 1 && p[n - 1] == '\\' && p[n - 2] != '\\') p[--n] = 0;
  if (n <= 1) return true;
  // Per component: no dot, at most 8 characters; a dot, at most 3 after it
  // (the part before it is not limited); never two dots.
  int comp_len = 0, dots = 0, after_dot = 0;
  char prev = 0;
  // Runs up to and including the terminator, which closes the last component just as a backslash
  // closes the others.
  for (size_t i = 0; i <= n; ++i) {
    char c = p[i];
    if (c == '\\' || c == 0) {
      if (c == '\\' && prev == '\\') return false;
      // C:\ABCDEFGHI stops here: nine characters and no dot. With a dot in the component this
      // limit does not apply.
      if (!dots && comp_len > 8) return false;
      comp_len = dots = after_dot = 0;
    } else if (c == '.') {
      if (++dots > 1) return false;
    } else if (i >= 2 || c != ':') {
      // Characters after the dot count here too, but comp_len matters only in a component without
      // one. The colon of the drive, at index 0 or 1, is not counted; a later colon counts as an
      // ordinary character.
      ++comp_len;
      // NAME.TEXT fails at its last T, the fourth character after the dot.
      if (dots && ++after_dot > 3) return false;
    }
    prev = c;
  }
  return true;
}

uint16_t invalid_path_box() {
  return misc_msg(1, 0, 0, 2, msg_INVALIDPATH, attr.err_fra, attr.err_txt, pr_NOFILES, rk_NOFILES, 0);
}

void write_row(int col, int row, const char* text) {
  if (text[0]) disp_field(col, row, text, static_cast<int>(std::strlen(text)));
}

// The next option of the option string from `s` on: its letter and value
// (up to 10 characters), `s` moved past it. False at the end of the string.
bool next_option(const char*& s, char& letter, char (&value)[11]) {
  // 1. To the character after the next slash.
  const char* slash = std::strchr(s, '/');
  // A slash that ends the string has no letter after it and ends the scan like no slash at all.
  if (!slash || slash[1] == 0) return false;
  // 2. Letter and value.
  letter = slash[1];
  const char* v = slash + 2;
  // The value runs to the next slash or space: /NON/OOVER gives N with ON, then O with OVER. A
  // space directly after the letter gives an empty value.
  size_t n = std::strcspn(v, "/ ");
  std::snprintf(value, sizeof value, "%.*s", static_cast<int>(n > 10 ? 10 : n), v);
  // Moves on by the full length, not the 10 characters kept, so the tail of a long value is not
  // scanned again.
  s = v + n;
  return true;
}

}  // namespace

// Only reads the flags, so restore can call it when the language file did not load and
// read_options has not run. The compare is exact, so the flags must be in upper case already; of
// several /N options the last valid one counts.
bool says_no_prompt(const char* flags) {
  bool on = false;
  char letter, value[11];
  for (const char* s = flags; next_option(s, letter, value);) {
    if (letter == 'N' && !std::strcmp(value, "ON")) on = true;
    if (letter == 'N' && !std::strcmp(value, "OFF")) on = false;
  }
  return on;
}

// Sets the defaults, then applies the options from left to right, so a later one overrides an
// earlier one. It needs the log opened before it, since options it does not take are reported
// there and the run goes on.
void read_options() {
  no_prompt = 0;
  verify_flag = 1;
  overwrite_mode = 0;
  for (char* c = command_flags; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  const char* s = command_flags;
  char letter, value[11];
  while (next_option(s, letter, value)) {
    // 3, 4. The setting, or a log line.
    bool ok = true;
    if (letter == 'N' || letter == 'V') {
      // -1 marks a value that is neither ON nor OFF. /VMAYBE thus leaves verify as it was and gets
      // a log line.
      int16_t on = !std::strcmp(value, "ON") ? 1 : !std::strcmp(value, "OFF") ? 0 : -1;
      if (on < 0) ok = false;
      else if (letter == 'N') no_prompt = on;
      else {
        verify_flag = static_cast<uint8_t>(on);
        pc::dos::set_verify(on != 0);
      }
    } else if (letter == 'O') {
      if (!std::strcmp(value, "PROMPT")) overwrite_mode = 0;
      else if (!std::strcmp(value, "OVER")) overwrite_mode = 1;
      else if (!std::strcmp(value, "SKIP")) overwrite_mode = 2;
      else ok = false;
    } else {
      log_slot(slot_unknown_option, {arg_char(letter), arg_str(value)});
      continue;
    }
    if (!ok) log_slot(slot_option_refused, {arg_char(letter), arg_str(value)});
  }
}

// Edits a target directory (type 0) or the source directory (type 1) in steps: edit, complete,
// check the form, show a completed target, test that a source exists, accept. The work is done in
// buf; path is overwritten only on acceptance, so after rs_esc or res_abort it still holds what
// the caller passed. letter appears only in the texts for a target.
int16_t getPathRS(char* path, attributes& a, positions& p, char letter, int16_t type) {
  char buf[81];
  bool completed = false;
  int16_t program_cycle = 1;
  int16_t result = 0;
  set_context(type == 0 ? "path" : "hardpath");
  // space.drive counts from 1, so 3 gives C.
  char source_letter = hard_drive ? source_path[0] : static_cast<char>('A' + space.drive - 1);
  // A path refused with msg_INVALIDPATH: A ends the entry, R and Esc edit again.
  auto refuse = [&]() {
    // Sets the next step itself, so a step that calls it must leave at once without setting
    // program_cycle again.
    if (invalid_path_box() == 'A') {
      result = res_abort;
      program_cycle = 0;
    } else {
      program_cycle = 1;
    }
  };
  while (program_cycle != 0) {
    switch (program_cycle) {
      case 1: {  // edit the path in its window
        // Keeps the window off the path field: below it in the upper half of the screen, above it
        // otherwise. Field row 5 puts the window at row 7, field row 20 at row 9.
        int row = p.path_row < 12 ? p.path_row + 2 : p.path_row - 11;
        if (draw_window(row, p.path_col - 2, 8, 30, a.dc1_fra, a.dc1_txt, 0, 1) != 0)
          panic(-1);
        pc::screen::set_attribute(a.dc1_txt);
        char t2[90], t3[90];
        int col = p.path_col + 1;
        if (type == 0) {
          slot_format(t2, sizeof t2, msg_text(slot_source_drive_into), {arg_char(letter)});
          slot_format(t3, sizeof t3, msg_text(slot_root_puts_back), {arg_char(letter)});
          write_row(col, row + 1, msg_text(slot_restore_files_of));
          write_row(col, row + 2, t2);
          write_row(col, row + 3, t3);
          write_row(col, row + 4, msg_text(slot_type_directory));
        } else {
          write_row(col, row + 1, msg_text(slot_directory_that));
          write_row(col, row + 2, msg_text(slot_holds_the_set));
        }
        write_row(col, row + 5, msg_text(slot_enter_accept));
        write_row(col, row + 6, msg_text(slot_esc_cancel_help));
        // The field is filled with blanks and the path laid over them without its terminator; the
        // two zero bytes end the text after 79 characters.
        std::memset(buf, ' ', 79);
        buf[79] = buf[80] = 0;
        size_t n = std::strlen(path);
        std::memcpy(buf, path, n > 79 ? 79 : n);
        int key = cinput(p.path_row, p.path_col, a.path_attr, buf, p.path_len, path_mask, 79,
                         static_cast<int>(n > 79 ? 79 : n));
        if (draw_window(row, p.path_col - 2, 8, 30, a.dc1_fra, a.dc1_txt, 1, 1) != 0)
          panic(-1);
        show_path_field(p, a.path_attr, buf);
        if (key == pc::key::esc_char) {
          result = rs_esc;
          program_cycle = 0;
        } else {
          program_cycle = 2;
        }
        break;
      }
      case 2: {  // complete the path
        size_t n = std::strlen(buf);
        // C:\DOS becomes C:\DOS\. An empty entry and a bare drive such as C: go to complete_path
        // as typed. The limit of 79 keeps the text within the 80 bytes of merged.
        if (n > 0 && !(n == 2 && buf[1] == ':') && buf[n - 1] != '\\' && n < 79) {
          buf[n++] = '\\';
          buf[n] = 0;
        }
        // The source directory is always on the selected drive. Longer than
        // the field, or on no drive: refused, never cut.
        char merged[80];
        completion c = complete_path(buf, type == 1 ? source_letter : 0, merged, sizeof merged);
        if (!completed_ok(c)) {
          refuse();
          break;
        }
        // Remembered for step 4, which asks for a check only when the typed text was filled in.
        completed = c == completion::completed;
        std::strcpy(buf, merged);
        show_path_field(p, a.path_attr, buf);
        program_cycle = 3;
        break;
      }
      case 3:  // the form of the components
        if (path_form_ok(buf)) {
          program_cycle = 4;
        } else {
          refuse();
        }
        break;
      case 4:  // a completed target path is shown for a check
        program_cycle = 5;
        if (type == 0 && completed) {
          uint16_t k = misc_msg(1, 0, 0, 1, msg_DEFAULTUSED, a.err_fra, a.err_txt, pr_CONTABORT, rk_CREATEDIR, 0);
          if (k == 'A') {
            result = res_abort;
            program_cycle = 0;
          } else if (k == 'R') {
            program_cycle = 1;
          }
        }
        break;
      case 5: {  // a source directory must exist
        // Acceptance is the default next step; an abort or a refusal in the loop below replaces
        // it.
        program_cycle = 6;
        if (type == 0) break;
        char test[81];
        std::snprintf(test, sizeof test, "%s", buf);
        size_t n = std::strlen(test);
        if (n > 0 && test[n - 1] == '\\') test[--n] = 0;
        if (n == 2 && test[1] == ':') break;
        for (;;) {
          // Zero means the directory was found. A positive code is shown as a DOS error, and any
          // answer but A tests again; a negative one is refused as an invalid path.
          int e = attribute_test(test);
          if (e == 0) break;
          if (e > 0) {
            char none[1] = "";
            if (critical_error(a.err_fra, a.err_txt, 0, 1, pr_RETRY, e, none) == 'A') {
              result = res_abort;
              program_cycle = 0;
              break;
            }
            continue;
          }
          refuse();
          break;
        }
        break;
      }
      case 6:  // accepted
        std::strcpy(path, buf);
        display_rstats();
        show_path_field(p, a.path_attr, path);
        result = 0;
        program_cycle = 0;
        break;
    }
  }
  context_page[0] = 0;
  return result;
}

// Returns 0 to go on, res_abort, or rs_options_exit once the user confirms leaving. box(1) opens
// each pass of the outer loop, box(2) fetches a key, and box(3) comes before every way out of the
// inner loop. Since each pass resets the source, a source named on the command line holds only in
// a run that skips this menu.
int16_t options_menu() {
  auto box = [](int cmd) {
    return misc_msg(0, pos.top, pos.left, 1, msg_ROPTIONS, attr.drv_fra, attr.drv_txt, pr_OPTIONS, rk_ROPTIONS, cmd);
  };
  for (;;) {
    // Entry: the source back to A:.
    space.drive = 1;
    std::strcpy(source_path, "A:\\");
    hard_drive = 0;
    context_page[0] = 0;
    display_rstats();
    box(1);
    for (;;) {
      uint16_t key = box(2);
      if (key == pc::key::f3) {  // the next drive that exists
        // Drive numbers run from 1 to 26 and wrap from 26 to 1. With 26 tries the search ends at
        // the drive it began with when no other exists.
        for (int tries = 0; tries < 26; ++tries) {
          space.drive = space.drive > 25 ? 1 : space.drive + 1;
          drive_data.drive_num = static_cast<uint16_t>(space.drive - 1);
          get_drive_data(&drive_data);
          if (drive_data.drive_type != 0) break;
        }
        hard_drive = drive_data.drive_type == 1 ? 0 : 1;
        drive_root(source_path, static_cast<char>('A' + space.drive - 1));
        display_rstats();
      } else if (key == pc::key::f4) {  // verify on or off
        verify_flag = static_cast<uint8_t>(1 - verify_flag);
        pc::dos::set_verify(verify_flag != 0);
        display_rstats();
      } else if (key == pc::key::f5) {  // the source directory
        if (!hard_drive) {
          misc_msg(1, 0, 0, 2, msg_RROOTONLY, attr.err_fra, attr.err_txt, pr_CONTONLY, rk_CONTONLY, 0);
          continue;
        }
        char letter = static_cast<char>('A' + space.drive - 1);
        int16_t r = getPathRS(source_path, attr, pos, letter, 1);
        if (r == res_abort) {
          box(3);
          return res_abort;
        }
        if (r == rs_esc) {
          // Esc also drops a directory chosen earlier with F5; the source is the root of the drive
          // again.
          drive_root(source_path, letter);
        } else {
          char test[93];
          std::snprintf(test, sizeof test, "%s", source_path);
          size_t n = std::strlen(test);
          if (n) test[n - 1] = 0;
          int e = attribute_test(test);
          if (e != 0) {
            char none[1] = "";
            // A negative result is passed as code 0. Any answer but A lets the menu go on with the
            // root of the drive as the source.
            if (critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, e > 0 ? e : 0, none) == 'A') {
              box(3);
              return res_abort;
            }
            drive_root(source_path, letter);
          } else if (readHeaderRS(space, hdr, attr) != 0) {
            box(3);
            return res_abort;
          }
        }
        display_rstats();
      } else if (key == 'C') {
        box(3);
        return 0;
      } else if (key == pc::key::esc_char) {
        box(3);
        if (confirm_exit(attr.err_fra, attr.err_txt) == 'Y')
          return rs_options_exit;
        // Leaves only the inner loop, so declining to exit also puts the source back to A:.
        break;  // the menu again from its entry
      }
    }
  }
}

// Needs the header of the set in hdr, which restore has checked before this step. Without
// prompting, each source drive gets its own root as target, so drive C goes back to C:\.
int16_t ask_targets() {
  // Every position of the 26-byte field that holds a letter, as the target
  // mapping scans it.
  for (int i = 0; i < 26; ++i) {
    char letter = hdr.source_drives[i];
    if (letter < 'A' || letter > 'Z') continue;
    char path[81];
    drive_root(path, letter);
    if (!no_prompt) {
      int16_t r = getPathRS(path, attr, pos, letter, 0);
      if (r == res_abort) return res_abort;
      if (r == rs_esc) {
        // Esc discards the targets already entered, because restore returns to the prompt for disk
        // 1 and asks for all of them anew.
        free_targets();
        return rs_esc;
      }
    }
    // The targets can be asked for more than once in a run, so an earlier path in this place is
    // released first; free accepts null. The index is the position in the header field, not the
    // drive letter.
    std::free(target_paths[i]);
    target_paths[i] = static_cast<char*>(std::malloc(std::strlen(path) + 1));
    if (!target_paths[i]) panic(-1);
    std::strcpy(target_paths[i], path);
  }
  return 0;
}
