#include "pc/console/keys.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/screen.h"

namespace pc::console {
namespace {

// US layout: the characters of each scan code, unshifted and shifted.
struct scan_chars {
  uint8_t scan;
  char plain, shifted;
};
constexpr scan_chars us_layout[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
};

// Looks in both columns, so 'a' and 'A' give the same 1Eh; 0 means that no key of the layout has
// the character.
uint8_t scan_of(char c) {
  for (const auto& e : us_layout)
    if (e.plain == c || e.shifted == c) return e.scan;
  return 0;
}

// Keys that take modifiers, with their words plain, with Shift, Ctrl and Alt.
enum base_key {
  // The order matters: it indexes bases, and the F keys are reached by arithmetic from k_f1 and
  // k_f6 and tested as the range k_f1 to k_f12.
  k_up, k_down, k_left, k_right, k_home, k_end, k_pgup, k_pgdn, k_ins, k_del,
  k_f1, k_f2, k_f3, k_f4, k_f5, k_f6, k_f7, k_f8, k_f9, k_f10, k_f11, k_f12,
  k_enter, k_esc, k_tab, k_backspace, k_count
};
struct base_words {
  const char* name;
  // Where Shift makes no difference the plain word is repeated, as for the arrows.
  uint16_t plain, shift, ctrl, alt;
};
constexpr base_words bases[k_count] = {
    {"Up", key::up, key::up, 0x8D00, 0x9800},
    {"Down", key::down, key::down, 0x9100, 0xA000},
    {"Left", key::left, key::left, 0x7300, 0x9B00},
    {"Right", key::right, key::right, 0x7400, 0x9D00},
    {"Home", key::home, key::home, key::ctrl_home, 0x9700},
    {"End", key::end, key::end, key::ctrl_end, 0x9F00},
    {"PgUp", key::pgup, key::pgup, key::ctrl_pgup, 0x9900},
    {"PgDn", key::pgdn, key::pgdn, key::ctrl_pgdn, 0xA100},
    {"Ins", key::ins, key::ins, 0x9200, 0xA200},
    {"Del", key::del, key::del, 0x9300, 0xA300},
    {"F1", key::f1, 0x5400, 0x5E00, 0x6800},
    {"F2", key::f2, 0x5500, 0x5F00, 0x6900},
    {"F3", key::f3, 0x5600, 0x6000, 0x6A00},
    {"F4", key::f4, 0x5700, 0x6100, 0x6B00},
    {"F5", key::f5, 0x5800, 0x6200, 0x6C00},
    {"F6", key::f6, 0x5900, 0x6300, 0x6D00},
    {"F7", key::f7, 0x5A00, 0x6400, 0x6E00},
    {"F8", key::f8, 0x5B00, 0x6500, 0x6F00},
    {"F9", key::f9, 0x5C00, 0x6600, 0x7000},
    {"F10", key::f10, 0x5D00, 0x6700, 0x7100},
    {"F11", key::f11, 0x8700, 0x8900, 0x8B00},
    {"F12", key::f12, 0x8800, 0x8A00, 0x8C00},
    // Alt-Enter and Alt-Esc stand in for Ctrl-Enter and Ctrl-Esc, which not
    // every terminal can send.
    {"Enter", key::enter, key::enter, key::ctrl_enter, key::ctrl_enter},
    {"Esc", key::esc, key::esc, key::ctrl_esc, key::ctrl_esc},
    {"Tab", key::tab, key::shift_tab, 0x9400, 0xA500},
    {"Backspace", key::backspace, key::backspace, 0x0E7F, 0x0E00},
};

// A terminal sends the sum of these bits plus 1: in ESC [ 1 ; 5 A the 5 means 4, Ctrl, so the key
// is Ctrl-Up, 8D00h.
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;  // xterm modifier parameter - 1

// One modifier wins, Ctrl before Alt before Shift: Ctrl and Shift together on F1 give 5E00h, the
// Ctrl word.
uint16_t with_mods(base_key k, int mods) {
  const base_words& b = bases[k];
  if (mods & mod_ctrl) return b.ctrl;
  if (mods & mod_alt) return b.alt;
  if (mods & mod_shift) return b.shift;
  return b.plain;
}

// A character key with modifiers (CSI u, modifyOtherKeys).
bool char_with_mods(uint32_t cp, int mods, uint16_t& key) {
  // These codes belong to named keys, which have modifier words of their own in bases.
  switch (cp) {
    case 13: key = with_mods(k_enter, mods); return true;
    case 27: key = with_mods(k_esc, mods); return true;
    case 9: key = with_mods(k_tab, mods); return true;
    case 8:
    case 127: key = with_mods(k_backspace, mods); return true;
    default: break;
  }
  if (cp >= 0x20 && cp < 0x7F) {
    char c = static_cast<char>(cp);
    if (std::isalpha(static_cast<unsigned char>(c))) {
      uint8_t scan = scan_of(c);
      if (mods & mod_ctrl) {
        // Ctrl-letter keeps the scan code and the low five bits of the capital: for c, 2Eh and 43h
        // & 1Fh = 03h make 2E03h.
        key = uint16_t(scan << 8 | (std::toupper(c) & 0x1F));
        return true;
      }
      if (mods & mod_alt) {
        // Alt-letter has no character, so the low byte is 0: Alt-A is 1E00h.
        key = uint16_t(scan << 8);
        return true;
      }
    }
    // Digits and punctuation ignore the modifiers, so Ctrl-1 gives the same word as 1.
    key = char_key(static_cast<uint8_t>(c));
    return true;
  }
  uint8_t ch;
  if (screen::unicode_to_cp437(static_cast<char32_t>(cp), ch)) {
    key = char_key(ch);
    return true;
  }
  return false;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Decodes one UTF-8 sequence at s[i]; returns its length (0 when invalid or incomplete).
size_t utf8_decode(std::string_view s, size_t i, uint32_t& cp) {
  auto b0 = static_cast<uint8_t>(s[i]);
  // The lead byte sets the length; a continuation byte in its place gives 0.
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the lead byte's share of the bits: 3Fh shifted by 1, 2 or 3 is 1Fh, 0Fh or 07h for two,
  // three or four bytes.
  cp = b0 & (0x3F >> (len - 1));
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  return len;
}

}  // namespace

// Printable ASCII gets its scan code, so 'a' is 1E61h; other bytes come back with scan code 0.
uint16_t char_key(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return uint16_t(scan_of(static_cast<char>(ch)) << 8 | ch);
  return ch;
}

// Leaves key as it was when the name is unknown.
bool key_from_name(std::string_view name, uint16_t& key) {
  // A single character keeps its case, so a and A are different keys, while the longer names
  // ignore case.
  if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7F) {
    key = char_key(static_cast<uint8_t>(name[0]));
    return true;
  }
  if (iequals(name, "Space")) {
    key = char_key(' ');
    return true;
  }
  struct prefix {
    const char* text;
    int mods;
  };
  // One prefix at most is taken off and the rest must be a plain key name, so Ctrl-Shift-F1 is
  // refused.
  static constexpr prefix prefixes[] = {{"", 0}, {"Shift-", mod_shift}, {"Ctrl-", mod_ctrl}, {"Alt-", mod_alt}};
  for (const auto& p : prefixes) {
    size_t n = std::strlen(p.text);
    // An empty name, or a prefix with nothing after it, matches no key.
    if (name.size() <= n || !iequals(name.substr(0, n), p.text)) continue;
    std::string_view rest = name.substr(n);
    for (int k = 0; k < k_count; ++k) {
      if (!iequals(rest, bases[k].name)) continue;
      if (p.mods == mod_alt && (k == k_enter || k == k_esc)) return false;  // no words of their own
      // Shift is accepted just for Tab and the F keys; for the others it would only repeat the
      // plain word.
      if (p.mods == mod_shift && k != k_tab && (k < k_f1 || k > k_f12)) return false;
      key = with_mods(static_cast<base_key>(k), p.mods);
      return true;
    }
    // Letters are lowered first, so Ctrl-C and Ctrl-c name the same key.
    if ((p.mods == mod_ctrl || p.mods == mod_alt) && rest.size() == 1 &&
        std::isalpha(static_cast<unsigned char>(rest[0])))
      return char_with_mods(static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(rest[0]))), p.mods,
                            key);
  }
  return false;
}

std::string key_name(uint16_t key) {
  uint8_t ch = key & 0xFF;
  // Comparing the whole word keeps out keys that share only the character: 4E2Bh has the low byte
  // of '+', but char_key gives 0D2Bh.
  if (ch >= 0x20 && ch < 0x7F && key == char_key(ch)) {
    // Both characters have a meaning in a script, so they are written in brackets to be read back
    // as keys.
    if (ch == '<' || ch == '#') return std::string("<") + char(ch) + ">";
    if (ch == ' ') return "<Space>";
    return std::string(1, char(ch));
  }
  static constexpr const char* prefixes[] = {"", "Shift-", "Ctrl-", "Alt-"};
  for (int k = 0; k < k_count; ++k) {
    const uint16_t words[] = {bases[k].plain, bases[k].shift, bases[k].ctrl, bases[k].alt};
    // The first match wins, so a word that stands in several columns gets the shortest
    // description: 4800h is Up, not Shift-Up, and ctrl_enter is named with Ctrl, not Alt.
    for (int m = 0; m < 4; ++m)
      if (words[m] == key) return std::string("<") + prefixes[m] + bases[k].name + ">";
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    uint8_t scan = scan_of(c);
    if (key == uint16_t(scan << 8 | ((c - 'a') + 1))) return std::string("<Ctrl-") + char(c - 32) + ">";
    if (key == uint16_t(scan << 8)) return std::string("<Alt-") + char(c - 32) + ">";
  }
  char buf[16];
  // For display only: key_from_name does not read this form back.
  std::snprintf(buf, sizeof buf, "<%04Xh>", key);
  return buf;
}

std::vector<script_item> parse_key_script(const std::string& text, const std::string& file) {
  std::vector<script_item> items;
  int line = 1;
  size_t i = 0;
  auto fault = [&](const std::string& what) { throw machine_error(file, line, what); };
  // Where the current line's keys end: before a comment and trailing blanks.
  // Each byte of the line is looked at a bounded number of times, however
  // many '<' it holds: the line's end is found once, and the next '>' is
  // searched for (within the line) only once the scan has passed the last one.
  auto line_end = [&](size_t from) {
    size_t nl = std::min(text.find('\n', from), text.size());
    size_t close = from;  // the next '>' at or after the scan; nl for none on this line
    size_t e = from;
    while (e < nl && text[e] != '#') {
      if (text[e] == '<') {  // a bracketed name may hold '#' ("<#>")
        if (close < e + 2) {
          const void* gt = e + 2 < nl ? std::memchr(text.data() + e + 2, '>', nl - e - 2) : nullptr;
          close = gt ? size_t(static_cast<const char*>(gt) - text.data()) : nl;
        }
        if (close < nl) {
          e = close + 1;
          continue;
        }
      }
      ++e;
    }
    size_t content = e;
    while (content > from && (text[content - 1] == ' ' || text[content - 1] == '\r')) --content;
    return std::pair{content, e};
  };
  auto parse_drive = [&](std::string_view arg, const std::string& whole) -> uint8_t {
    if (arg.size() != 2 || arg[1] != ':' || !std::isalpha(static_cast<unsigned char>(arg[0])))
      fault("bad drive in <" + whole + ">: write it as A:");
    return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(arg[0])) - 'A');
  };
  while (i < text.size()) {
    auto [content, end] = line_end(i);
    while (i < content) {
      auto c = static_cast<uint8_t>(text[i]);
      if (c == '<') {
        size_t close = i + 2 < content ? text.find('>', i + 2) : std::string::npos;
        if (close == std::string::npos || close > content) fault("'<' without a closing '>': write <<> for '<'");
        std::string whole = text.substr(i + 1, close - i - 1);
        i = close + 1;
        script_item it{};
        it.line = line;
        it.text = "<" + whole + ">";
        std::string_view name = whole;
        if (name.size() > 1 && name[0] == '!') {
          it.op = script_op::typed_ahead;
          if (!key_from_name(name.substr(1), it.key)) fault("unknown key name <" + whole + ">");
          items.push_back(std::move(it));
          continue;
        }
        if (key_from_name(name, it.key)) {
          it.op = script_op::key;
          items.push_back(std::move(it));
          continue;
        }
        // Machine commands: a verb, the drive, then an argument for some.
        std::vector<std::string> words;
        for (size_t p = 0; p < whole.size();) {
          while (p < whole.size() && whole[p] == ' ') ++p;
          size_t q = p;
          while (q < whole.size() && whole[q] != ' ') ++q;
          if (q > p) words.push_back(whole.substr(p, q - p));
          p = q;
        }
        std::string verb = words.empty() ? "" : words[0];
        if (iequals(verb, "next") || iequals(verb, "eject")) {
          if (words.size() != 2) fault("<" + whole + "> takes a drive only, as in <" + verb + " A:>");
          it.op = iequals(verb, "next") ? script_op::next : script_op::eject;
          it.drive = parse_drive(words[1], whole);
        } else if (iequals(verb, "insert")) {
          if (words.size() != 3) fault("<" + whole + "> takes a drive and an image name, as in <insert A: DISK2.IMG>");
          it.op = script_op::insert;
          it.drive = parse_drive(words[1], whole);
          it.name = words[2];
        } else if (iequals(verb, "protect")) {
          if (words.size() != 3 || !(iequals(words[2], "on") || iequals(words[2], "off")))
            fault("<" + whole + "> takes a drive and on or off, as in <protect A: on>");
          it.op = script_op::protect;
          it.drive = parse_drive(words[1], whole);
          it.on = iequals(words[2], "on");
        } else {
          fault("unknown key name <" + whole + ">");
        }
        items.push_back(std::move(it));
        continue;
      }
      script_item it{};
      it.op = script_op::key;
      it.line = line;
      if (c == '\r') {
        ++i;
        continue;
      }
      if (c >= 0x20 && c < 0x7F) {
        it.key = char_key(c);
        it.text = std::string(1, static_cast<char>(c));
        ++i;
      } else if (c >= 0x80) {
        uint32_t cp = 0;
        size_t n = utf8_decode(text, i, cp);
        uint8_t ch;
        if (n == 0) fault("a byte that is not UTF-8 text");
        if (!screen::unicode_to_cp437(static_cast<char32_t>(cp), ch) || ch < 0x80)
          fault("a character that code page 437 does not have: " + text.substr(i, n));
        it.key = char_key(ch);
        it.text = text.substr(i, n);
        i += n;
      } else if (c == '\t') {
        fault("a tab character: write <Tab> for the Tab key");
      } else {
        fault("a control character: write keys by name, as in <Enter>");
      }
      items.push_back(std::move(it));
    }
    i = end;
    if (i < text.size() && text[i] == '#') {  // comment: skip to the line end
      while (i < text.size() && text[i] != '\n') ++i;
    }
    if (i < text.size() && text[i] == '\n') {
      ++i;
      ++line;
    }
  }
  return items;
}

void key_decoder::feed(uint8_t byte, uint64_t now_ms) {
  decode(now_ms);  // a pending Esc that has timed out is a key of its own
  // The wait is timed from the first byte held, so further bytes of a sequence do not extend it.
  if (pending_.empty()) pending_since_ = now_ms;
  pending_ += static_cast<char>(byte);
  decode(now_ms);
}

bool key_decoder::next(uint16_t& key, uint64_t now_ms) {
  // Time alone may have turned a held Esc into a key since the last byte came.
  decode(now_ms);
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

// How long the caller may sleep before decoding again: -1 when nothing is held, 0 when overdue.
// With esc_ms_ at 50, an Esc from time 1000 asked about at 1020 gives 30.
int key_decoder::timeout(uint64_t now_ms) const {
  if (pending_.empty()) return -1;
  uint64_t due = pending_since_ + esc_ms_;
  return now_ms >= due ? 0 : static_cast<int>(due - now_ms);
}

// Takes keys off the front of pending_ until it is empty or holds only an unfinished sequence,
// which stays for the next call.
void key_decoder::decode(uint64_t now_ms) {
  while (!pending_.empty()) {
    bool timed_out = now_ms >= pending_since_ + esc_ms_;
    auto b = static_cast<uint8_t>(pending_[0]);
    size_t used = 1;
    if (b == 0x1B) {
      used = parse_escape(timed_out);
      if (used == 0) return;  // wait for the rest of the sequence
    } else if (b >= 0x80) {
      uint32_t cp = 0;
      used = utf8_decode(pending_, 0, cp);
      if (used == 0) {
        size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A character cut short waits for its other bytes until the timeout; an invalid one loses
        // a single byte and the rest is tried again.
        if (need > pending_.size() && !timed_out) return;
        used = 1;  // a stray byte: dropped
      } else {
        uint16_t k;
        // A character outside code page 437 is consumed without giving a key.
        if (char_with_mods(cp, 0, k)) keys_.push_back(k);
      }
    } else {
      switch (b) {
        case 0x0D: keys_.push_back(key::enter); break;
        case 0x0A: keys_.push_back(key::ctrl_enter); break;  // Ctrl-J, and Ctrl-Enter on some terminals
        case 0x09: keys_.push_back(key::tab); break;
        case 0x08:
        case 0x7F: keys_.push_back(key::backspace); break;
        case 0x00: keys_.push_back(0x0300); break;  // Ctrl-@ (Ctrl-2)
        case 0x1C: keys_.push_back(0x2B1C); break;  // Ctrl-Backslash
        case 0x1D: keys_.push_back(0x1B1D); break;  // Ctrl-]
        case 0x1E: keys_.push_back(0x071E); break;  // Ctrl-^
        case 0x1F: keys_.push_back(0x0C1F); break;  // Ctrl-_
        default:
          if (b < 0x20) {
            // Recovers the letter from its control code: 03h is 'c' with scan code 2Eh, so 2E03h,
            // the same word that char_with_mods makes.
            keys_.push_back(uint16_t(scan_of(char('a' + b - 1)) << 8 | b));  // Ctrl-letter
          } else {
            keys_.push_back(char_key(b));
          }
      }
    }
    pending_.erase(0, used);
    // Bytes left over begin a sequence of their own and get the full wait.
    pending_since_ = now_ms;
  }
}

// Esc and what follows it: a lone Esc once its time is up, Esc Enter, Esc Esc,
// or the start of an SS3 or CSI sequence; Esc before any other byte is a key
// of its own.
size_t key_decoder::parse_escape(bool timed_out) {
  const std::string& p = pending_;
  if (p.size() == 1) {
    if (!timed_out) return 0;
    keys_.push_back(key::esc);
    return 1;
  }
  auto b1 = static_cast<uint8_t>(p[1]);
  if (b1 == 0x0D || b1 == 0x0A) {  // Esc Enter: Ctrl-Enter
    keys_.push_back(key::ctrl_enter);
    return 2;
  }
  if (b1 == 0x1B) return parse_double_escape(timed_out);
  if (b1 == 'O') return parse_ss3(timed_out);
  if (b1 == '[') return parse_csi(timed_out);
  keys_.push_back(key::esc);  // Esc, then an ordinary key
  return 1;
}

// Esc Esc: Ctrl-Esc; Esc before a sequence is the Alt prefix, dropped.
size_t key_decoder::parse_double_escape(bool timed_out) {
  const std::string& p = pending_;
  if (p.size() == 2 && !timed_out) return 0;
  if (p.size() > 2 && (p[2] == '[' || p[2] == 'O')) return 1;
  keys_.push_back(key::ctrl_esc);
  return 2;
}

namespace {

// The key of a CSI sequence by its final byte (cursor keys, Home, End, F1-F4).
bool csi_final_key(char final, base_key& k) {
  switch (final) {
    case 'A': k = k_up; return true;
    case 'B': k = k_down; return true;
    case 'C': k = k_right; return true;
    case 'D': k = k_left; return true;
    case 'H': k = k_home; return true;
    case 'F': k = k_end; return true;
    case 'P': k = k_f1; return true;
    case 'Q': k = k_f2; return true;
    case 'R': k = k_f3; return true;
    case 'S': k = k_f4; return true;
    default: return false;
  }
}

// The key of SS3 and a final byte: the same keys as CSI's (in application
// mode), and keypad Enter.
bool ss3_key(char final, base_key& k) {
  if (final != 'M') return csi_final_key(final, k);
  k = k_enter;
  return true;
}

// The key of CSI n ~ (the VT220 editing and function keys).
bool tilde_key(int n, base_key& k) {
  switch (n) {
    case 1: case 7: k = k_home; return true;
    case 2: k = k_ins; return true;
    case 3: k = k_del; return true;
    case 4: case 8: k = k_end; return true;
    case 5: k = k_pgup; return true;
    case 6: k = k_pgdn; return true;
    case 11: case 12: case 13: case 14: case 15: k = static_cast<base_key>(k_f1 + n - 11); return true;
    case 17: case 18: case 19: case 20: case 21: k = static_cast<base_key>(k_f6 + n - 17); return true;
    case 23: k = k_f11; return true;
    case 24: k = k_f12; return true;
    default: return false;
  }
}

// The numeric parameters of p[from, to) (-1 for one left out), separated by ';'
// (a ':' starts sub-parameters, skipped to the next ';'). False for a private
// sequence (CSI ? ..., CSI > ...), which is no key.
bool csi_params(const std::string& p, size_t from, size_t to, std::vector<int>& params) {
  int v = -1;
  for (size_t k = from; k < to; ++k) {
    char c = p[k];
    if (c >= '0' && c <= '9') {
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      if (v > 0x10FFFF) v = 0x10FFFF;
    } else if (c == ';' || c == ':') {
      params.push_back(v);
      v = -1;
      if (c == ':') {  // CSI u sub-parameters (alternate keys): skip to the next ';'
        while (k + 1 < to && p[k + 1] != ';') ++k;
      }
    } else {
      return false;
    }
  }
  params.push_back(v);
  return true;
}

}  // namespace

// SS3 (Esc O) and one final byte; an unknown one is dropped.
size_t key_decoder::parse_ss3(bool timed_out) {
  const std::string& p = pending_;
  if (p.size() == 2) {
    if (!timed_out) return 0;
    keys_.push_back(key::esc);
    return 1;
  }
  base_key k;
  if (ss3_key(p[2], k)) keys_.push_back(with_mods(k, 0));
  return 3;
}

// CSI (Esc [): parameters 30h-3Fh, intermediates 20h-2Fh, final 40h-7Eh; the
// Linux console's F1-F5 (Esc [ [ A..E) and X10 mouse reports besides.
size_t key_decoder::parse_csi(bool timed_out) {
  const std::string& p = pending_;
  if (p.size() >= 3 && p[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (p.size() < 4) return timed_out ? 3 : 0;
    if (p[3] >= 'A' && p[3] <= 'E') keys_.push_back(with_mods(static_cast<base_key>(k_f1 + (p[3] - 'A')), 0));
    return 4;
  }
  size_t i = 2;
  while (i < p.size() && static_cast<uint8_t>(p[i]) >= 0x20 && static_cast<uint8_t>(p[i]) < 0x40) ++i;
  if (i >= p.size()) {
    if (!timed_out && p.size() < 32) return 0;
    return p.size();  // never completed: dropped
  }
  char final = p[i];
  if (final == 'M' && i == 2) {  // X10 mouse report: three bytes follow
    if (p.size() < 6 && !timed_out) return 0;
    return p.size() < 6 ? p.size() : 6;
  }
  std::vector<int> params;
  if (csi_params(p, 2, i, params)) csi_key(final, params);
  return i + 1;
}

// The key of a complete CSI sequence, if it is one: the final byte names it,
// the second parameter carries the xterm modifiers; CSI u and modifyOtherKeys
// (CSI 27 ; modifiers ; code ~) give a character with modifiers.
void key_decoder::csi_key(char final, const std::vector<int>& params) {
  auto param = [&](size_t n, int dflt) { return n < params.size() && params[n] >= 0 ? params[n] : dflt; };
  int mods = param(1, 1) - 1;
  if (mods < 0) mods = 0;
  base_key k;
  uint16_t word;
  if (csi_final_key(final, k)) {
    keys_.push_back(with_mods(k, mods));
  } else if (final == 'Z') {  // Shift-Tab
    keys_.push_back(with_mods(k_tab, mod_shift));
  } else if (final == 'u') {
    if (char_with_mods(static_cast<uint32_t>(param(0, 0)), mods, word)) keys_.push_back(word);
  } else if (final == '~' && param(0, 0) == 27) {
    if (char_with_mods(static_cast<uint32_t>(param(2, 0)), mods, word)) keys_.push_back(word);
  } else if (final == '~' && tilde_key(param(0, 0), k)) {
    keys_.push_back(with_mods(k, mods));
  }
  // Anything else (mouse reports, focus events and the like) is no key.
}

}  // namespace pc::console
