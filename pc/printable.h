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

// UTF-8 `text` with its control characters (C0, DEL, and C1 as UTF-8) as
// \xNN, every other character as it is.
inline std::string printable_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
              static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += char(c);
      continue;
    }
    out += printable(text.substr(i, c1 ? 2 : 1));
    i += c1;
  }
  return out;
}

}  // namespace pc
