#include "console/messages.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/msgbox.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

char* dos_error[dos_error_count] = {};
char* msg_array[msg_count] = {};
char* months[12] = {};
char lookfile[13] = {};
char help_dir[100] = {};
int16_t found = 0;

namespace {

constexpr int line_buffer = 80;  // a line of at most 79 characters with its line feed
constexpr char version_text[] = "VERSION 2.0";
constexpr int version_len = 11;
constexpr int first_drive = 2;   // C:
constexpr uint8_t search_mask = 0x1F;  // normal, read-only, hidden, system, label, directory

// The message texts as loaded: what is freed, whatever a placeholder slot of
// msg_array points at in the meantime.
char* loaded_msg[msg_count] = {};

// Reads one line into line (without its line end); the rest of a line longer
// than the buffer is skipped so that every following line stays in its place.
// The buffers are zeroed first, so that a line feed found in them was read even
// when a NUL byte in the line ends its text early.
bool read_line(pc::dos::text_file* f, char* line) {
  std::memset(line, 0, line_buffer);
  if (pc::dos::text_gets(line, line_buffer, f) == nullptr) return false;
  if (std::memchr(line, '\n', line_buffer) != nullptr) return true;
  char rest[line_buffer];
  for (;;) {
    std::memset(rest, 0, sizeof rest);
    if (pc::dos::text_gets(rest, line_buffer, f) == nullptr || std::memchr(rest, '\n', sizeof rest) != nullptr) break;
  }
  return true;
}

// N after the "|": a decimal integer, optionally signed, limited to the screen width.
int parse_length(const char* s) {
  int sign = 1;
  if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
  int n = 0;
  for (; *s >= '0' && *s <= '9'; ++s)
    if (n <= max_fixed_width) n = n * 10 + (*s - '0');
  if (n > max_fixed_width) n = max_fixed_width;
  return sign * n;
}

// A text line split into its text (cut at "|", CR or LF) and the length rule.
char* load_text(char* line) {
  char* bar = std::strchr(line, '|');
  int n = bar != nullptr ? parse_length(bar + 1) : 0;
  line[std::strcspn(line, "|\r\n")] = 0;
  char text[line_buffer + max_fixed_width + 1];
  std::strcpy(text, line);
  chop_string(text, n);
  size_t len = std::strlen(text);
  char* copy = new (std::nothrow) char[len + 1];
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

void split_months() {
  static char none[] = "";
  char* p = msg_array[month_slot];
  for (int i = 0; i < 12; ++i) {
    if (p == nullptr) {
      months[i] = none;
      continue;
    }
    months[i] = p;
    char* blank = std::strchr(p, ' ');
    if (blank != nullptr) {
      *blank = 0;
      p = blank + 1;
    } else {
      p = nullptr;  // the rest of the names are missing
    }
  }
}

// The file search of the loader: the current directory, else the trees of C: and on.
pc::dos::text_file* open_language_file(const char* langfile) {
  pc::dos::text_file* f = pc::dos::text_open(langfile, "r");
  if (f != nullptr) return f;
  int last = lastdrive();
  found = 0;
  std::snprintf(lookfile, sizeof lookfile, "%s", langfile);
  for (int d = first_drive;; ++d) {
    uint16_t key;
    if (pc::bios::key_waiting(&key)) {
      pc::bios::read_key();
      if (pc::key::char_of(key) == pc::key::esc_char) break;
    }
    char root[100] = {static_cast<char>('A' + d), ':', '\\', 0};
    dirsearch(root);
    if (found == 1 || d + 1 > last) break;
  }
  if (found != 1) return nullptr;
  char path[sizeof help_dir + sizeof lookfile];
  std::strcpy(path, help_dir);
  std::strcat(path, langfile);
  return pc::dos::text_open(path, "r");
}

}  // namespace

const char* msg_text(int slot) {
  if (slot < 0 || slot >= msg_count || msg_array[slot] == nullptr) return "";
  return msg_array[slot];
}

void chop_string(char* text, int n) {
  size_t len = std::strlen(text);
  if (n > 0) {
    if (len < size_t(n)) std::memset(text + len, ' ', n - len);
    text[n] = 0;
  } else if (n < 0 && len > size_t(-n)) {
    text[-n] = 0;
  }
}

void free_msg_strings() {
  for (int i = msg_count - 1; i >= 0; --i) {
    delete[] loaded_msg[i];
    loaded_msg[i] = nullptr;
    msg_array[i] = nullptr;
  }
  for (int i = dos_error_count - 1; i >= 0; --i) {
    delete[] dos_error[i];
    dos_error[i] = nullptr;
  }
  for (auto& m : months) m = nullptr;
}

int16_t load_msg_strings(const char* langfile) {
  free_msg_strings();
  pc::dos::text_file* f = open_language_file(langfile);
  if (f == nullptr) return 2;
  int16_t result = 1;
  char line[line_buffer];
  if (read_line(f, line) && std::strncmp(line, version_text, version_len) != 0) result = 13;
  for (int i = 0; result == 1 && i < dos_error_count + msg_count; ++i) {
    if (!read_line(f, line)) {
      result = 34;
      break;
    }
    char* text = load_text(line);
    if (text == nullptr) {
      result = 8;
      break;
    }
    if (i < dos_error_count)
      dos_error[i] = text;
    else
      msg_array[i - dos_error_count] = loaded_msg[i - dos_error_count] = text;
  }
  pc::dos::text_close(f);
  if (result != 1) {
    free_msg_strings();
    return result;
  }
  split_months();
  return 1;
}

int16_t lastdrive() {
  uint8_t start = pc::dos::current_disk();
  uint8_t d = start;
  while (d < 25) {
    pc::dos::select_disk(static_cast<uint8_t>(d + 1));
    if (pc::dos::current_disk() != d + 1) break;
    ++d;
  }
  pc::dos::select_disk(start);
  return d;
}

int16_t filesearch(const char* dir) {
  char spec[sizeof help_dir + sizeof lookfile];
  std::snprintf(spec, sizeof spec, "%.99s%s", dir, lookfile);
  extended_error();
  pc::dos::find_data fd{};
  uint16_t rc = pc::dos::find_first(spec, search_mask, fd);
  uint16_t crit = extended_error();
  if (rc != 0 && crit != 0) {
    found = -1;
    return -1;
  }
  if (rc == 0) {
    std::snprintf(help_dir, sizeof help_dir, "%s", dir);
    return 1;
  }
  return 0;
}

int16_t dirsearch(char* dir) {
  char copy[100];
  std::snprintf(copy, sizeof copy, "%s", dir);
  extended_error();
  found = filesearch(dir);
  if (found == 1) return found;
  if (std::strlen(copy) + 3 >= sizeof copy) {  // no room for *.*
    found = -1;
    return found;
  }
  std::strcpy(dir, copy);
  std::strcat(dir, "*.*");
  pc::dos::find_data fd{};
  if (pc::dos::find_first(dir, pc::dos::attr_directory, fd) != 0) {
    found = -1;
    return found;
  }
  do {
    if (fd.name[0] != '.' && fd.attrib == pc::dos::attr_directory &&
        std::strlen(copy) + std::strlen(fd.name) + 1 < sizeof copy) {
      std::strcpy(dir, copy);
      std::strcat(dir, fd.name);
      std::strcat(dir, "\\");
      dirsearch(dir);
    }
    if (found == 1) return found;
    extended_error();
  } while (pc::dos::find_next(fd) == 0);
  found = -1;
  return found;
}

namespace {

bool fits(char conv, char kind) {
  switch (kind) {
    case 'd': return conv == 'd' || conv == 'i' || conv == 'u';
    case 's': return conv == 's';
    case 'c': return conv == 'c';
  }
  return false;
}

// Length of the digits at p, at most two taken.
size_t digits(const char* p) {
  size_t n = 0;
  while (n < 2 && p[n] >= '0' && p[n] <= '9') n++;
  return n;
}

}  // namespace

int slot_format(char* out, size_t size, const char* text, std::initializer_list<slot_arg> args) {
  if (size == 0) return 0;
  size_t o = 0;
  auto put = [&](const char* s, size_t n) {
    for (size_t k = 0; k < n && o + 1 < size; k++) out[o++] = s[k];
  };
  const slot_arg* next = args.begin();
  const char* p = text ? text : "";
  while (*p) {
    if (*p != '%') {
      put(p++, 1);
      continue;
    }
    if (p[1] == '%') {
      put("%", 1);
      p += 2;
      continue;
    }
    // A conversion: % flags width .precision size letter.
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0", *q) && q - p < 6) q++;
    q += digits(q);
    if (*q == '.') {
      q++;
      q += digits(q);
    }
    if (*q == 'l' || *q == 'h') q++;
    if (next == args.end() || !fits(*q, next->kind)) {
      put(p++, 1);  // not a conversion this text may make: copied as it stands
      continue;
    }
    char spec[24];
    size_t s = 0;
    for (const char* r = p; r < q && s < 16; r++)
      if (*r != 'l' && *r != 'h') spec[s++] = *r;
    char conv = *q;
    char piece[128];
    switch (next->kind) {
      case 'd':
        spec[s++] = 'l';
        spec[s++] = conv;
        spec[s] = 0;
        std::snprintf(piece, sizeof piece, spec, next->num);
        break;
      case 's':
        spec[s++] = 's';
        spec[s] = 0;
        std::snprintf(piece, sizeof piece, spec, next->str ? next->str : "");
        break;
      default:
        spec[s++] = 'c';
        spec[s] = 0;
        std::snprintf(piece, sizeof piece, spec, static_cast<int>(next->num));
        break;
    }
    put(piece, std::strlen(piece));
    next++;
    p = q + 1;
  }
  out[o] = 0;
  return static_cast<int>(o);
}

placeholders::placeholders() {
  for (int i = 0; i < placeholder_count; ++i) kept_[i] = msg_array[slot_placeholder + i];
}

placeholders::~placeholders() {
  for (int i = 0; i < placeholder_count; ++i) msg_array[slot_placeholder + i] = kept_[i];
}

void placeholders::set(int i, const char* text, std::initializer_list<slot_arg> args) {
  slot_format(texts_[i], sizeof texts_[i], text, args);
  msg_array[slot_placeholder + i] = texts_[i];
}

void placeholders::set_numbered(int i, int slot, int n) {
  std::snprintf(texts_[i], sizeof texts_[i], "%s# %d", msg_text(slot), n);
  msg_array[slot_placeholder + i] = texts_[i];
}

void placeholders::show(int i, char* text) { msg_array[slot_placeholder + i] = text; }

const char* placeholders::text(int i) const { return msg_text(slot_placeholder + i); }
