/*
 * Rules for DOS 8.3 names: which characters and forms are valid, how letters are upper-cased,
 * which names mean a device, and whether a name fits a wildcard pattern. The functions keep no
 * state and can be called in any order. Name and label checks share one character test, while
 * matching turns both sides into blank-padded 11-character fields and compares them place by
 * place.
 */
#include "pc/dos_names.h"

#include <algorithm>
#include <cstring>

namespace pc::dos_names {

bool valid_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;              // the code page's letters and signs
  if (u < 0x21 || u == 0x7F) return false;  // no control characters or blanks
  if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z')) return true;  // most, at once
  // A NUL never gets here, which matters because strchr would find it as the string's terminator.
  return !std::strchr("\"*+,./:;<=>?[\\]|", c);
}

// Only the first dot separates, so a second one falls into the extension and fails the character
// test: A.B.C is refused, as are .TXT and README. with nothing after the dot.
bool valid_83(const std::string& name) {
  size_t dot = name.find('.');
  size_t base = dot == std::string::npos ? name.size() : dot;
  size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > 8 || ext > 3) return false;
  if (dot != std::string::npos && ext == 0) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && !valid_char(name[i])) return false;
  return true;
}

// Works on code page bytes, not Unicode; a byte without a pair here comes back unchanged.
char upper_char(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  switch (static_cast<unsigned char>(c)) {
    case 0x81: return char(0x9A);  // ü Ü
    case 0x82: return char(0x90);  // é É
    case 0x84: return char(0x8E);  // ä Ä
    case 0x86: return char(0x8F);  // å Å
    case 0x87: return char(0x80);  // ç Ç
    case 0x91: return char(0x92);  // æ Æ
    case 0x94: return char(0x99);  // ö Ö
    case 0xA4: return char(0xA5);  // ñ Ñ
    default: return c;
  }
}

std::string upper(std::string s) {
  for (char& c : s) c = upper_char(c);
  return s;
}

bool is_device(const std::string& name) {
  // Only the part before the first dot counts, so CON.TXT is the device CON too.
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
// NAME.EXT (upper-cased) to the 11 characters of an FCB name; * fills the
// rest with ?.
void fcb(const std::string& s, char out[11]) {
  std::memset(out, ' ', 11);
  // Split at the last dot, "." would become all blanks and ".." a single dot, so both are copied
  // as they are.
  if (s == "." || s == "..") {
    std::memcpy(out, s.data(), s.size());
    return;
  }
  size_t dot = s.rfind('.');
  size_t base_len = dot == std::string::npos ? s.size() : dot;
  auto fill = [&](const char* part, size_t n, size_t at, size_t len) {
    for (size_t i = 0; i < n && i < len; ++i) {
      char c = part[i];
      if (c == '*') {
        // Whatever follows the star in this field is ignored: A*B.C gives A, seven ? and C.
        for (size_t j = i; j < len; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = upper_char(c);
    }
  };
  fill(s.data(), base_len, 0, 8);
  if (dot != std::string::npos) fill(s.data() + dot + 1, s.size() - dot - 1, 8, 3);
}
}  // namespace

// A ? also matches the padding, so *.* finds README, but * alone leaves the extension blank and
// finds only names without one.
bool match(const std::string& pattern, const std::string& name) {
  char p[11], n[11];
  fcb(pattern, p);
  fcb(name, n);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

bool valid_label(const std::string& label, std::string& why) {
  if (label.empty() || label.size() > 11 || label[0] == ' ') {
    why = "a label has 1 to 11 characters and does not begin with a blank";
    return false;
  }
  // Blanks are allowed after the first character; a dot is not.
  for (char c : label)
    if (c != ' ' && !valid_char(c)) {
      why = std::string("'") + c + "' cannot be part of a label";
      return false;
    }
  return true;
}

}  // namespace pc::dos_names
