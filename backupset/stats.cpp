// Statistics lines of the main screen.
#include "backupset/stats.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "console/screen.h"
#include "pc/screen.h"

namespace {

// A statistics line as last written to its row.
struct shown_line {
  uint64_t version = 0;  // of the row just after (0: none)
  int col = 0, len = 0;
  uint8_t attr = 0;
  size_t shown_chars = 0;  // of the message, the rest of text is blanks
  char text[83];
};

}  // namespace

void printstats(int col, int row, const char* m, const attributes& a, int bytestopack) {
  if (bytestopack < 0) bytestopack = 0;
  if (bytestopack > 80) bytestopack = 80;
  size_t n = m ? strnlen(m, static_cast<size_t>(bytestopack)) : 0;
  const auto cell_attr = a.stats;
  // As disp_field shows it: cut at the right edge, never wrapped.
  int room = pc::screen::columns - col + 1;
  if (room < 1) {
    pc::screen::set_attribute(cell_attr);
    return;
  }
  int len = bytestopack + 2 < room ? bytestopack + 2 : room;
  // The box is drawn after every block copied, and most of its lines come out
  // as they stand: a line whose row nothing wrote since it was drawn there
  // holds its cells already, and only the cursor moves to where writing would
  // leave it. A line that reaches the last column is always written (writing
  // leaves a wrap pending there). The line is the same when the same part of
  // the message shows, the rest being blanks either way.
  bool keepable = row >= 1 && row <= pc::screen::rows && col >= 1 && col + len - 1 < pc::screen::columns;
  static shown_line shown[pc::screen::rows + 1];
  const size_t shown_chars = n < static_cast<size_t>(len - 1) ? n : static_cast<size_t>(len - 1);
  if (keepable) {
    shown_line& was = shown[row];
    if (was.version && was.version == pc::screen::row_version(row) && was.col == col && was.attr == cell_attr &&
        was.len == len && was.shown_chars == shown_chars && std::memcmp(was.text + 1, m, shown_chars) == 0) {
      pc::screen::set_attribute(cell_attr);
      goto_xy(col + len, row);
      return;
    }
  }
  char text[83];
  text[0] = ' ';
  std::memcpy(text + 1, m, n);
  std::memset(text + 1 + n, ' ', static_cast<size_t>(bytestopack) - n);
  text[bytestopack + 1] = ' ';
  text[bytestopack + 2] = 0;
  text[len] = 0;
  pc::screen::set_attribute(cell_attr);
  if (keepable) {  // the message differs from the last only in blanks that end it
    shown_line& was = shown[row];
    if (was.version && was.version == pc::screen::row_version(row) && was.col == col && was.attr == cell_attr &&
        was.len == len && std::memcmp(was.text, text, static_cast<size_t>(len)) == 0) {
      was.shown_chars = shown_chars;
      goto_xy(col + len, row);
      return;
    }
  }
  goto_xy(col, row);
  pc::screen::put_text(text);
  if (keepable) {
    shown_line& now = shown[row];
    now.version = pc::screen::row_version(row);
    now.col = col, now.len = len, now.attr = cell_attr;
    now.shown_chars = shown_chars;
    std::memcpy(now.text, text, static_cast<size_t>(len));
  }
}

stat_text& stat_text::str(const char* s) {
  if (!s) return *this;
  size_t k = strnlen(s, room - n_);
  std::memcpy(buf_ + n_, s, k);
  n_ += k;
  buf_[n_] = 0;
  return *this;
}

stat_text& stat_text::blanks(int n) {
  if (n > 0) {
    size_t k = static_cast<size_t>(n) < room - n_ ? static_cast<size_t>(n) : room - n_;
    std::memset(buf_ + n_, ' ', k);
    n_ += k;
    buf_[n_] = 0;
  }
  return *this;
}

stat_text& stat_text::num(long v, int width, char pad) {
  char digits[24];
  int d = 0;
  unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    digits[d++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  int len = d + (v < 0 ? 1 : 0);
  if (pad != '0') blanks(width - len);
  if (v < 0) chr('-');
  if (pad == '0')
    for (int k = len; k < width; ++k) chr('0');
  while (d && n_ < room) buf_[n_++] = digits[--d];
  buf_[n_] = 0;
  return *this;
}

stat_text& stat_text::stamp(int day, const char* month, int hour, int minute, int second, int year) {
  return num(day, 2, '0').chr(' ').str(month).chr(' ').num(hour, 2, '0').chr(':').num(minute, 2, '0').chr(':')
      .num(second, 2, '0').chr(' ').num(year, 4);
}

stat_text& stat_text::fixed1(double v) {
  // Tenths, rounded as printf rounds: the exact value, halves to even. v * 10
  // needs four bits more than a double has; a long double of 64 bits holds it
  // exactly. Elsewhere, and for what a share never is, printf does it.
  if (LDBL_MANT_DIG < 64 || !(v >= 0.0 && v < 1e15)) {
    char piece[400];
    std::snprintf(piece, sizeof piece, "%5.1f", v);
    return str(piece);
  }
  long double t = static_cast<long double>(v) * 10.0L;
  auto tenths = static_cast<unsigned long long>(t);
  long double rest = t - static_cast<long double>(tenths);
  if (rest > 0.5L || (rest == 0.5L && (tenths & 1))) ++tenths;
  unsigned long long whole = tenths / 10;
  char digits[24];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  blanks(5 - (d + 2));
  while (d) chr(digits[--d]);
  chr('.');
  return chr(static_cast<char>('0' + tenths % 10));
}
