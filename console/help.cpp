#include "console/help.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "console/screen.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

const char* const context_string[context_count] = {
    "date",   "scriptpath", "targetpath", "path",   "disks",     "insert", "erase",
    "prevopt", "formatopt", "create",     "hardpath", "overwrite", "",
};
char context_page[11] = {};
char save_help_dir[100] = {};

namespace {

constexpr int line_buffer = 80;
constexpr int index_letters = 26;
constexpr int name_letters = 12;  // letters of a context marker that are looked at

// The window and where the page goes in it.
constexpr int win_row = 4, win_col = 14, win_ht = 20, win_wdt = 52;
constexpr int title_col = 37, keys_col = 16, where_col = 53;
constexpr int blank_first_row = 5, blank_last_row = 22, blank_col = 16;
constexpr int blank_width = 49;  // columns 16 to 64: every cell a page line can reach
constexpr int text_row = 6, text_col = 17, page_rows = 17, page_width = 48;

bool in_help = false;  // a help call from the viewer's own boxes returns at once

// Opens the help file, searching for it when asked; null when the user gives up.
pc::dos::text_file* find_help_file() {
  const char* name = help_file_name();
  for (;;) {
    if (save_help_dir[0] == 0) {
      pc::dos::text_file* f = pc::dos::text_open(name, "r");
      if (f != nullptr) {
        // Remember it with its full path, so that a change of directory does not lose it.
        char dir[64];
        uint8_t drive = pc::dos::current_disk();
        if (pc::dos::get_current_dir(0, dir) == 0)
          std::snprintf(save_help_dir, sizeof save_help_dir, "%c:\\%.63s%s%s", 'A' + drive, dir,
                        dir[0] != 0 ? "\\" : "", name);
        return f;
      }
    } else {
      pc::dos::text_file* f = pc::dos::text_open(save_help_dir, "r");
      if (f != nullptr) return f;
      char extra[line_buffer];
      std::snprintf(extra, sizeof extra, "%s", msg_text(slot_help_not_opened));
      if (critical_error(err_fra, err_txt, 0, 1, pr_RETRY, 2, extra) == 'R') continue;
      return nullptr;
    }
    if (misc_msg(1, 0, 0, 2, msg_NOHELP, err_fra, err_txt, pr_CONTINUE, rk_CONTINUE, 0) != 'C') return nullptr;
    std::snprintf(lookfile, sizeof lookfile, "%s", name);
    int last = lastdrive();
    found = 0;
    for (int d = 2; d <= last && found != 1; ++d) {
      uint16_t key;
      if (pc::bios::key_waiting(&key) && pc::key::char_of(key) == pc::key::esc_char) {
        pc::bios::read_key();
        return nullptr;
      }
      char root[100] = {static_cast<char>('A' + d), ':', '\\', 0};
      dirsearch(root);
    }
    char path[sizeof help_dir + sizeof lookfile];
    std::snprintf(path, sizeof path, "%s%s", help_dir, name);
    if (found != 1 || std::strlen(path) >= sizeof save_help_dir) {  // a path too long to remember is not found
      char extra[line_buffer];
      std::snprintf(extra, sizeof extra, "%s", msg_text(slot_help_not_opened));
      critical_error(err_fra, err_txt, 0, -51, pr_ABORT, 2, extra);
      return nullptr;
    }
    std::memcpy(save_help_dir, path, std::strlen(path) + 1);
  }
}

}  // namespace

bool read_help_pages(pc::dos::text_file* f, help_pages& h) {
  const char* end_marker = restore_program != 0 ? "<END>" : "<END";
  int used = 0, markers = 0;
  h.pages[0] = 0;
  char line[line_buffer];
  // The buffers are zeroed before each read, so that a line feed found in them
  // was read even when a NUL byte in the line ends its text early.
  for (;;) {
    std::memset(line, 0, sizeof line);
    if (pc::dos::text_gets(line, sizeof line, f) == nullptr) break;
    size_t n = std::strlen(line);
    if (std::memchr(line, '\n', sizeof line) == nullptr) {  // skip the rest of an over-long line
      char rest[line_buffer];
      for (;;) {
        std::memset(rest, 0, sizeof rest);
        if (pc::dos::text_gets(rest, sizeof rest, f) == nullptr || std::memchr(rest, '\n', sizeof rest) != nullptr)
          break;
      }
    } else if (n > 0 && line[n - 1] == '\n') {
      line[--n] = 0;
    }
    if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
    if (std::strstr(line, end_marker) != nullptr) break;
    if (std::strchr(line, '~') != nullptr && markers < index_letters) {
      h.help_index[markers++] = h.page_count;
      continue;
    }
    if (line[0] == '!') {
      char name[name_letters + 1];
      int k = 0;
      for (const char* p = line + 1; k < name_letters; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c < 'a' || c > 'z') break;
        name[k++] = c;
      }
      name[k] = 0;
      for (int i = 0; i < context_count; ++i)
        if (std::strcmp(name, context_string[i]) == 0) h.context_index[i] = h.page_count;
      continue;
    }
    if (used + int(n) + 1 >= help_buffer_size) return false;
    std::memcpy(h.text + used, line, n);
    used += int(n);
    h.text[used++] = '\n';
    if (std::strstr(line, "<PAGE>") != nullptr) {
      h.pages[++h.page_count] = used;
      if (h.page_count == help_max_pages) break;  // the page table is full: the rest is not read
    }
  }
  h.text[used] = 0;
  h.pages[h.page_count] = -1;  // the text after the last <PAGE> line is not a page
  return true;
}

void show_help_page(const help_pages& h, int page) {
  pc::screen::set_attribute(help_txt);
  for (int r = blank_first_row; r <= blank_last_row; ++r) disp_field(blank_col, r, "", blank_width);
  if (page < h.page_count) {
    const char* p = h.text + h.pages[page];
    for (int r = 0; r < page_rows && *p != 0; ++r) {
      const char* eol = std::strchr(p, '\n');
      int len = static_cast<int>(eol - p);
      if (std::string_view(p, len).find("<PAGE>") != std::string_view::npos) break;  // the page ends here
      if (len > 0) {
        char shown[page_width + 1];
        int k = len < page_width ? len : page_width;
        std::memcpy(shown, p, k);
        shown[k] = 0;
        goto_xy(text_col, text_row + r);
        pc::screen::put_text(shown);
      }
      p = eol + 1;
    }
  }
  pc::screen::set_attribute(help_fra);
  int slot = page >= h.page_count - 1 ? slot_help_last_page : page == 0 ? slot_help_first_page : slot_help_other_page;
  goto_xy(where_col, win_row + win_ht - 1);
  pc::screen::put_text(msg_text(slot));
  goto_xy(0, 0);
}

namespace {

void view(const help_pages& h) {
  if (draw_window(win_row, win_col, win_ht, win_wdt, help_fra, help_txt, 0, 1) != 0) panic(-1);
  goto_xy(title_col, win_row);
  pc::screen::put_text(msg_text(slot_help_title));
  goto_xy(keys_col, win_row + win_ht - 1);
  pc::screen::put_text(msg_text(slot_help_keys));
  int page = 0;
  for (int i = 0; i < context_count; ++i)
    if (std::strcmp(context_page, context_string[i]) == 0) page = h.context_index[i];
  if (page >= h.page_count) page = 0;  // a marker in the text after the last page
  int last = h.page_count > 0 ? h.page_count - 1 : 0;
  for (;;) {
    show_help_page(h, page);
    for (;;) {
      uint16_t key = pc::bios::read_key();
      if (pc::key::char_of(key) == pc::key::grey_char) key &= 0xFF00;  // grey keys as the others
      int next = page;
      uint8_t ch = pc::key::char_of(key);
      if (key == pc::key::esc) {
        draw_window(win_row, win_col, win_ht, win_wdt, help_fra, help_txt, 1, 1);
        return;
      } else if (key == pc::key::pgdn) {
        if (page < last) next = page + 1;
      } else if (key == pc::key::pgup) {
        if (page > 0) next = page - 1;
      } else if (key == pc::key::ctrl_pgup) {
        next = 0;
      } else if (key == pc::key::ctrl_pgdn) {
        next = last;
      } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        next = h.help_index[(ch | 0x20) - 'a'];
        if (next >= h.page_count) next = 0;
      } else {
        continue;
      }
      page = next;
      break;
    }
  }
}

}  // namespace

void reset_help_state() {
  std::memset(context_page, 0, sizeof context_page);
  std::memset(save_help_dir, 0, sizeof save_help_dir);
  in_help = false;
}

const char* help_file_name() { return restore_program != 0 ? "flopload.hlp" : "flopsave.hlp"; }

void help() {
  if (in_help) return;
  // Closes the file and frees the text on every way out (panic and the end of a
  // key script leave through an exception).
  struct session {
    pc::dos::text_file* file = nullptr;
    std::unique_ptr<char[]> text;
    session() { in_help = true; }
    ~session() {
      if (file != nullptr) pc::dos::text_close(file);
      in_help = false;
    }
  } s;
  s.file = find_help_file();
  if (s.file == nullptr) return;
  s.text.reset(new (std::nothrow) char[help_buffer_size]);
  if (s.text == nullptr) panic(-1);
  help_pages h;
  h.text = s.text.get();
  if (read_help_pages(s.file, h))
    view(h);
  else
    misc_msg(1, 0, 0, 2, msg_HELPTOOBIG, err_fra, err_txt, pr_ABORT, rk_ABORT, 0);
}
