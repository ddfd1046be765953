// The statistics lines of the main screen and the filling of language-file
// texts that take arguments; both programs use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "backupset/screen_layout.h"

// Writes one statistics line at column col of row row in a.stats: a blank, m
// (at most 80 characters) cut or blank-filled to bytestopack characters, a blank.
void printstats(int col, int row, const char* m, const attributes& a, int bytestopack);

// One argument for a language-file text: a number, a text or a character.
struct slot_arg {
  char kind;  // 'd' number, 's' text, 'c' character
  long num;
  const char* str;
};
inline slot_arg arg_num(long n) { return {'d', n, nullptr}; }
inline slot_arg arg_str(const char* s) { return {'s', 0, s}; }
inline slot_arg arg_char(char c) { return {'c', static_cast<unsigned char>(c), nullptr}; }

// Fills text into out (size bytes, always terminated; the rest is cut) with
// args in order. A conversion (flags, width and precision of at most two digits
// each, an l or h size) takes the next argument only when its letter fits the
// argument's kind (d i u: number, s: text, c: character); %% gives one percent
// sign; any other % and every conversion past the arguments stay as written.
// So a language file can never make the program read an argument it lacks.
// Returns the length written.
int slot_format(char* out, size_t size, const char* text, std::initializer_list<slot_arg> args);

// A statistics line built piece by piece into 160 bytes, cut as snprintf
// would cut it, the same characters as its %s, %c, %Nd, %0Nd and %5.1f give.
// The box is drawn after every block copied, so its lines are built without
// the cost of a format string.
class stat_text {
 public:
  stat_text() { buf_[0] = 0; }
  stat_text& str(const char* s);
  stat_text& chr(char c);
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
