// The statistics lines of the main screen, which both programs show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backupset/screen_layout.h"

// Writes one statistics line at column col of row row in a.stats: a blank, m
// (at most 80 characters) cut or blank-filled to bytestopack characters, a blank.
void printstats(int col, int row, const char* m, const attributes& a, int bytestopack);

// A statistics line built piece by piece into 160 bytes, cut as snprintf
// would cut it, the same characters as its %s, %c, %Nd, %0Nd and %5.1f give.
// The box is drawn after every block copied, so its lines are built without
// the cost of a format string.
class stat_text {
 public:
  stat_text() { buf_[0] = 0; }
  stat_text& str(const char* s);
  stat_text& chr(char c) {
    if (n_ < room) buf_[n_++] = c;
    buf_[n_] = 0;
    return *this;
  }
  stat_text& blanks(int n);
  // v right-aligned in width characters, padded with pad (' ' or '0').
  stat_text& num(long v, int width, char pad = ' ');
  // v as "%5.1f" does it.
  stat_text& fixed1(double v);
  // The run's time stamp as both programs show it: "dd Mon hh:mm:ss yyyy".
  stat_text& stamp(int day, const char* month, int hour, int minute, int second, int year);
  const char* c_str() const { return buf_; }

 private:
  static constexpr size_t room = 159;
  char buf_[room + 1];  // filled up to n_, then the terminator
  size_t n_ = 0;
};
