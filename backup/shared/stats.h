// The statistics lines of the main screen and the filling of language-file
// texts that take arguments; both programs use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "backup/shared/screen_layout.h"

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
