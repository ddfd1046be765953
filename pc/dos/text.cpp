// Text streams of the C runtime over DOS handles.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "pc/dos.h"

namespace pc::dos {

// Buffers text over DOS handles, turning CR LF into LF on reading and LF into CR LF on writing. A
// stream goes one way only, so one 512-byte buffer serves either direction. Reading pulls bytes
// through next_byte; formatted output passes through text_puts into put, and reaches DOS when the
// buffer is full or on text_flush or text_close. Streams stay in one shared set from text_open to
// text_close.
struct text_file {
  uint16_t handle;
  bool writing;
  bool failed = false;
  bool at_end = false;
  uint8_t buf[512];
  uint16_t len = 0, pos = 0;  // reading: bytes in buf and the next one; writing: bytes waiting
};

namespace {

// Every stream not yet closed, so that the end of a program can close them.
std::set<text_file*>& open_streams() {
  static std::set<text_file*> streams;
  return streams;
}

// A read error, a read of 0 bytes and a Ctrl-Z all set at_end, which stays set, so later calls
// return -1 without reading the handle again.
int next_byte(text_file* f) {
  if (f->at_end) return -1;
  if (f->pos == f->len) {
    uint16_t done = 0;
    if (read_file(f->handle, f->buf, sizeof f->buf, done) != 0 || done == 0) {
      f->at_end = true;
      return -1;
    }
    f->len = done;
    f->pos = 0;
  }
  int c = f->buf[f->pos];
  if (c == 0x1A) {  // Ctrl-Z ends a text file
    f->at_end = true;
    return -1;
  }
  ++f->pos;
  return c;
}

// Stepping back is valid even after a refill, because a successful next_byte leaves pos at 1 or
// more.
int peek_byte(text_file* f) {
  int c = next_byte(f);
  if (c >= 0) --f->pos;
  return c;
}

// A short write counts as a failure. The buffer is emptied either way, so lost bytes are not
// retried, and failed stays set for every later result.
bool flush(text_file* f) {
  if (!f->len) return !f->failed;
  uint16_t done = 0;
  if (write_file(f->handle, f->buf, f->len, done) != 0 || done != f->len) f->failed = true;
  f->len = 0;
  return !f->failed;
}

bool put(text_file* f, uint8_t c) {
  if (f->len == sizeof f->buf && !flush(f)) return false;
  f->buf[f->len++] = c;
  return true;
}

}  // namespace

text_file* text_open(const char* path, const char* mode) {
  if (!mode || !*mode || (mode[1] && std::strcmp(mode + 1, "t") != 0)) return nullptr;
  uint16_t h = 0;
  char m = mode[0];
  if (m == 'r') {
    if (open_file(path, open_read, h)) return nullptr;
  } else if (m == 'w') {
    if (create_file(path, 0, h)) return nullptr;
  } else if (m == 'a') {
    if (open_file(path, open_read_write, h) != 0) {
      if (last_error() != err_file_not_found || create_file(path, 0, h)) return nullptr;
    }
    uint32_t end = 0;
    seek_file(h, 0, seek_end, end);
    if (end > 0) {  // a Ctrl-Z that ended the file goes: text is appended in its place
      uint32_t at;
      uint8_t last = 0;
      uint16_t done = 0;
      seek_file(h, -1, seek_end, at);
      if (read_file(h, &last, 1, done) == 0 && done == 1 && last == 0x1A) {
        // The one-byte read moved the position back to the end, so seek again; a DOS write of 0
        // bytes then cuts the file there, 100 bytes becoming 99.
        seek_file(h, -1, seek_end, at);
        write_file(h, nullptr, 0, done);
      }
      seek_file(h, 0, seek_end, end);
    }
  } else {
    return nullptr;
  }
  text_file* f = new text_file{};
  f->handle = h;
  f->writing = m != 'r';
  open_streams().insert(f);
  return f;
}

char* text_gets(char* buf, int size, text_file* f) {
  if (!f || f->writing || size < 1) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = next_byte(f);
    if (c < 0) break;
    // With size 4, "ab" CR LF gives "ab\n"; a CR without LF after it is kept.
    if (c == '\r' && peek_byte(f) == '\n') continue;  // CR LF reads as LF
    buf[n++] = char(c);
    if (c == '\n') break;
  }
  buf[n] = 0;
  return n == 0 ? nullptr : buf;
}

int text_puts(const char* s, text_file* f) {
  if (!f || !f->writing) return -1;
  for (; *s; ++s) {
    if (*s == '\n' && !put(f, '\r')) return -1;
    if (!put(f, uint8_t(*s))) return -1;
  }
  return f->failed ? -1 : 0;
}

int text_vprintf(text_file* f, const char* fmt, va_list ap) {
  va_list copy;
  // Formatting uses up a va_list, so the first try takes a copy and ap remains for the second.
  va_copy(copy, ap);
  // Most lines fit the buffer on the stack and are formatted once.
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return -1;
  if (size_t(n) < sizeof small) return text_puts(small, f) == 0 ? n : -1;
  std::string s(size_t(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(size_t(n));
  return text_puts(s.c_str(), f) == 0 ? n : -1;
}

int text_printf(text_file* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = text_vprintf(f, fmt, ap);
  va_end(ap);
  return n;
}

int text_flush(text_file* f) {
  if (!f || !f->writing) return -1;
  return flush(f) ? 0 : -1;
}

int text_close(text_file* f) {
  if (!f) return -1;
  open_streams().erase(f);
  bool ok = !f->writing || flush(f);
  ok = close_file(f->handle) == 0 && ok;
  delete f;
  return ok ? 0 : -1;
}

// Ends because text_close erases the stream from the set even when its flush or close fails.
void close_text_streams() {
  while (!open_streams().empty()) text_close(*open_streams().begin());
}

}  // namespace pc::dos
