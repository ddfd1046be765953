#include "pc/dos_names.h"

#include <algorithm>
#include <cstring>

namespace pc::dos_names {

bool valid_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u < 0x21 || u > 0x7E) return false;  // no control characters, blanks or host UTF-8 bytes
  if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z')) return true;  // most, at once
  return !std::strchr("\"*+,./:;<=>?[\\]|", c);
}

bool valid_83(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char c : base)
    if (!valid_char(c)) return false;
  for (char c : ext)
    if (!valid_char(c)) return false;
  return true;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool is_device(const std::string& name) {
  size_t base = std::min(name.find('.'), name.size());
  if (base < 3 || base > 6) return false;  // every device name has 3 to 6 characters
  char first = name[0] >= 'a' && name[0] <= 'z' ? char(name[0] - 'a' + 'A') : name[0];
  if (!std::strchr("CNAPL", first)) return false;  // what they begin with: most names end here
  static const char* const devices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",  "COM3",
                                        "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  for (const char* d : devices) {
    if (std::strlen(d) != base) continue;
    size_t i = 0;
    while (i < base && (name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 'a' + 'A') : name[i]) == d[i]) ++i;
    if (i == base) return true;
  }
  return false;
}

namespace {
// NAME.EXT to the 11 characters of an FCB name; * fills the rest with ?.
std::string fcb(const std::string& s) {
  std::string out(11, ' ');
  if (s == "." || s == "..") {
    out.replace(0, s.size(), s);
    return out;
  }
  size_t dot = s.rfind('.');
  std::string base = s.substr(0, dot), ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  auto fill = [&](const std::string& part, size_t at, size_t len) {
    for (size_t i = 0; i < part.size() && i < len; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < len; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}
}  // namespace

bool match(const std::string& pattern, const std::string& name) {
  std::string p = fcb(upper(pattern)), n = fcb(upper(name));
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

bool valid_label(const std::string& label, std::string& why) {
  if (label.empty() || label.size() > 11 || label[0] == ' ') {
    why = "a label has 1 to 11 characters and does not begin with a blank";
    return false;
  }
  for (char c : label)
    if (c != ' ' && !valid_char(c)) {
      why = std::string("'") + c + "' cannot be part of a label";
      return false;
    }
  return true;
}

}  // namespace pc::dos_names
