// The path field: a file specification (type 0), a script file name (type 1)
// or a hard-disk target directory (type 2), completed to a full DOS path and
// checked before the caller's path is replaced.
#include "backup/path_entry.h"

#include <cstdio>
#include <cstring>

#include "backup/display.h"
#include "backup/run_context.h"
#include "backupset/paths.h"
#include "console/field.h"
#include "console/help.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

constexpr int edit_len = 79;      // characters the field takes
constexpr size_t full_max = 79;   // longest completed path (the callers' buffers hold 80 and more)

// Refused by the editor; type 2 refuses the colon as well.
constexpr const char mask_file[] = "\r\"\t/[]|<>+=;, ";
constexpr const char mask_dir[] = "\r\"\t/[]|<>+=;:, ";

struct entry_texts {
  uint16_t line1, line2;
  const char* context;
};
constexpr entry_texts texts[3] = {{slot_files_to_back_up, slot_files_example, "path"},
                                  {slot_script_file_name, slot_scr_added, "scriptpath"},
                                  {slot_target_directory, slot_not_the_root, "targetpath"}};

void error_box(const uint16_t* msg, const uint16_t* prompt, const uint16_t* keys, uint16_t& key) {
  key = misc_msg(1, 0, 0, 1, msg, attr.err_fra, attr.err_txt, prompt, keys, 0);
}

// The syntax check of the drive-and-directory text d: no empty component, at
// most 8 characters without a dot, at most 3 after a dot, never two dots.
bool directory_valid(const char* d) {
  char t[256];
  std::snprintf(t, sizeof t, "%s", d);
  size_t n = std::strlen(t);
  if (n == 3 && t[1] == ':' && t[2] == '\\') return true;  // a drive root
  if (n >= 1 && t[n - 1] == '\\' && !(n >= 2 && t[n - 2] == '\\')) t[--n] = 0;
  if (n <= 1) return true;
  const char* p = t;
  while (true) {
    const char* end = std::strchr(p, '\\');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (end && end[1] == '\\') return false;  // two backslashes in a row
    const char* dot = static_cast<const char*>(std::memchr(p, '.', len));
    if (!dot) {
      if (len > 8) return false;
    } else {
      if (std::memchr(dot + 1, '.', len - static_cast<size_t>(dot + 1 - p))) return false;
      if (len - static_cast<size_t>(dot + 1 - p) > 3) return false;
    }
    if (!end) break;
    p = end + 1;
  }
  return true;
}

// The name part as typed: what follows the last backslash (or the drive).
bool name_valid(const char* typed) {
  const char* name = typed;
  for (const char* p = typed; *p; p++)
    if (*p == '\\' || *p == ':') name = p + 1;
  size_t n = std::strlen(name);
  if (n > 12) return false;
  const char* dot = std::strrchr(name, '.');
  return !dot || std::strlen(dot + 1) <= 3;
}

}  // namespace

bool set_header_fits(const char* dir) { return std::strlen(dir) + std::strlen(header_file_name) <= dos_path_max; }

int16_t getPath(char* hdr_path, attributes& attr, positions& pos, int16_t type) {
  if (type < 0 || type > 2) type = 0;
  const entry_texts& tx = texts[type];
  char text[edit_len + 1];   // the edited text
  char typed[edit_len + 2];  // the same, type 2 with its backslash
  char full[320];            // the completed path
  char dirpart[256];         // its drive and directory
  int16_t result = 0;
  int state = 1;
  uint16_t key = 0;
  bool refused = false;      // a refused entry is edited again as it was typed

  // A refused entry: the box, then Abort ends the entry, any other key edits again.
  auto refuse = [&](const uint16_t* msg, const uint16_t* prompt, const uint16_t* keys) {
    error_box(msg, prompt, keys, key);
    if (key == 'A') {
      result = res_abort;
      state = 0;
    } else {
      state = 1;
      refused = true;
    }
  };
  while (state != 0) {
    switch (state) {
      case 1: {  // prompt and edit
        int top = pos.path_row < 12 ? pos.path_row + 2 : pos.path_row - 8;
        if (draw_window(top, pos.path_col - 1, 6, 30, attr.dc1_fra, attr.dc1_txt, 0, 1) != 0)
          panic(-1);
        pc::screen::set_attribute(attr.dc1_txt);
        const uint16_t lines[4] = {tx.line1, tx.line2, 133, 134};
        for (int k = 0; k < 4; k++) {
          goto_xy(pos.path_col + 1, top + 1 + k);
          pc::screen::put_text(msg_text(lines[k]));
        }
        std::snprintf(context_page, sizeof context_page, "%s", tx.context);
        char again[edit_len + 1];
        std::snprintf(again, sizeof again, "%s", refused ? text : "");
        std::memset(text, ' ', edit_len);
        text[edit_len] = 0;
        const char* start = hdr_path;
        if (type == 2 && hdr_path[0] && hdr_path[1] == ':') start = hdr_path + 2;
        if (refused) start = again;
        refused = false;
        size_t n = strnlen(start, edit_len);
        std::memcpy(text, start, n);
        int cursor = type == 2 ? static_cast<int>(n) : 0;
        int end = cinput(pos.path_row, pos.path_col, attr.path_attr, text, pos.path_len,
                         type == 2 ? mask_dir : mask_file, edit_len, cursor);
        if (draw_window(top, pos.path_col - 1, 6, 30, attr.dc1_fra, attr.dc1_txt, 1, 1) != 0)
          panic(-1);
        disp_field(pos.path_col, pos.path_row, text, pos.path_len);
        goto_xy(0, 0);
        if (end == pc::key::esc_char) {
          result = pc::key::esc_char;
          state = 0;
        } else {
          state = 2;
        }
        break;
      }
      case 2: {  // complete and check the syntax
        std::snprintf(typed, sizeof typed, "%s", text);
        size_t tn = std::strlen(typed);
        if (type == 2 && (tn == 0 || typed[tn - 1] != '\\')) std::strcat(typed, "\\");
        path_parts parts;
        split_path(typed, parts);
        char where[sizeof parts.drive + sizeof parts.dir];
        std::snprintf(where, sizeof where, "%s%s", parts.drive, parts.dir);
        // Type 2 is always on the target drive.
        char drive = type == 2 ? static_cast<char>('A' + space.drive - 1) : 0;
        bool valid = completed_ok(complete_path(where, drive, dirpart, sizeof dirpart));
        if (valid && type == 2) valid = drop_dot_dirs(dirpart + 2);
        char name[16], ext[8];
        std::snprintf(name, sizeof name, "%s", parts.name);
        std::snprintf(ext, sizeof ext, "%s", parts.ext);
        if (type == 0 && !name[0]) std::strcpy(name, "*");
        if (type == 0 && !ext[0]) std::strcpy(ext, ".*");
        if (type == 1 && !ext[0]) std::strcpy(ext, ".SCR");
        std::snprintf(full, sizeof full, "%s%s%s", dirpart, name, ext);
        // A path that does not fit the callers' buffers is refused, never cut.
        if (std::strlen(full) > full_max) valid = false;
        show_path_field(pos, attr.path_attr, hdr_path);
        goto_xy(0, 0);
        if (valid) valid = directory_valid(dirpart);
        if (!valid) {
          refuse(msg_INVALIDPATH, pr_NOFILES, rk_NOFILES);
          break;
        }
        state = 3;
        break;
      }
      case 3: {  // the directory
        if (type == 2) {
          if (std::strlen(full) <= 3) {
            refuse(msg_NOROOT, pr_NOFILES, rk_RETRY);
          } else if (!set_header_fits(full)) {
            refuse(msg_INVALIDPATH, pr_NOFILES, rk_NOFILES);  // nothing is made for it
          } else {
            state = 5;
          }
          break;
        }
        char d[256];
        std::snprintf(d, sizeof d, "%s", dirpart);
        size_t n = std::strlen(d);
        if (n > 2 && d[n - 1] == '\\') d[--n] = 0;
        if (n <= 2) {
          state = 4;
          break;
        }
        int found = attribute_test(d);
        if (found > 0) {
          char none[1] = "";
          key = critical_error(attr.err_fra, attr.err_txt, 0, 1, pr_RETRY, static_cast<uint16_t>(found), none);
          if (key == 'A') {
            result = res_abort;
            state = 0;
          }
          break;  // Retry: state 3 again
        }
        if (found != 0) {
          refuse(msg_INVALIDPATH, pr_NOFILES, rk_NOFILES);
          break;
        }
        state = 4;
        break;
      }
      case 4:  // the name
        if (name_valid(typed)) {
          state = 5;
        } else {
          refuse(msg_BADFNAME, pr_CONTINUE, rk_CONTINUE);
        }
        break;
      case 5:  // accept
        std::strcpy(hdr_path, full);
        display_stats();
        show_path_field(pos, attr.path_attr, hdr_path);
        goto_xy(0, 0);
        result = 0;
        state = 0;
        break;
    }
  }
  context_page[0] = 0;
  return result;
}
