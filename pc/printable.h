// Text for a terminal: what a program prints of a name, a path or a line it
// was given (a command line, a key script, a host file name) passes through
// here, so that no control byte or escape sequence in it reaches the terminal.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace pc {

// `text` with every byte outside printable ASCII (20h-7Eh) written as \xNN.
inline std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace pc
