#include "pc/disks/host_names.h"

#include <algorithm>
#include <unordered_map>

#include "pc/dos_names.h"
#include "pc/screen.h"

namespace pc::host_names {
namespace {

constexpr unsigned last_tail = 9999999;  // ~9999999 leaves one character of the name

// The code point of the UTF-8 sequence at s[i], and i past it; false (i past
// one byte) for a malformed or overlong sequence or a surrogate.
bool next_char(const std::string& s, size_t& i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) {
    cp = b;
    return true;
  }
  int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
  if (more < 0 || b >= 0xF5) return false;
  char32_t c = b & (0x3F >> more);
  if (i + size_t(more) > s.size()) return false;
  for (int k = 0; k < more; ++k) {
    auto t = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((t & 0xC0) != 0x80) return false;
    c = c << 6 | (t & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += size_t(more);
  cp = c;
  return true;
}

// The host name in the code page, each character the code page lacks (and
// each byte of a malformed sequence) as '_'.
std::string cp437_or_blank(const std::string& host) {
  std::string out;
  for (size_t i = 0; i < host.size();) {
    char32_t cp;
    uint8_t ch;
    if (next_char(host, i, cp) && (cp < 0x80 || screen::unicode_to_cp437(cp, ch)))
      out += cp < 0x80 ? char(cp) : char(ch);
    else
      out += '_';
  }
  return out;
}

// The characters of an alias from `part`: no blanks or dots, upper case, a
// character DOS does not take in a name as '_', at most `limit`.
std::string alias_part(const std::string& part, size_t limit) {
  std::string out;
  for (char c : part) {
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    c = dos_names::upper_char(c);
    out += dos_names::valid_char(c) ? c : '_';
  }
  return out;
}

// The name and extension an alias of `host` is made from.
void alias_basis(const std::string& host, std::string& base, std::string& ext) {
  std::string cp = cp437_or_blank(host);
  size_t start = cp.find_first_not_of('.');
  if (start == std::string::npos) start = cp.size();
  size_t dot = cp.rfind('.');
  if (dot == std::string::npos || dot < start) dot = cp.size();
  base = alias_part(cp.substr(start, dot - start), 8);
  ext = dot < cp.size() ? alias_part(cp.substr(dot + 1), 3) : "";
  if (base.empty()) base = "_";
}

std::string alias_of(const std::string& base, const std::string& ext, unsigned n) {
  std::string tail = "~" + std::to_string(n);
  std::string out = base.substr(0, 8 - tail.size()) + tail;
  return ext.empty() ? out : out + "." + ext;
}

}  // namespace

bool to_cp437(const std::string& host, std::string& out) {
  out.clear();
  for (size_t i = 0; i < host.size();) {
    if (static_cast<unsigned char>(host[i]) < 0x80) {  // most names end here
      out += host[i++];
      continue;
    }
    char32_t cp;
    uint8_t ch;
    if (!next_char(host, i, cp) || !screen::unicode_to_cp437(cp, ch)) return false;
    out += char(ch);
  }
  return true;
}

std::string from_cp437(const std::string& dos) {
  std::string out;
  for (char c : dos) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
    else screen::append_utf8(out, screen::cp437_to_unicode(static_cast<uint8_t>(c)));
  }
  return out;
}

std::vector<named> assign(std::vector<entry> entries, const std::unordered_map<std::string, std::string>* kept) {
  std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.host < b.host; });
  std::vector<named> out;
  out.reserve(entries.size());
  std::unordered_map<std::string, size_t> owner;  // DOS name -> the entry that has it
  std::vector<size_t> need;                       // entries that get an alias
  std::string cp;
  for (entry& e : entries) {
    size_t i = out.size();
    out.push_back(named{std::move(e.host), "", e.is_dir, false});
    named& n = out.back();
    if (!to_cp437(n.host, cp) || !dos_names::valid_83(cp) || dos_names::is_device(cp)) {
      need.push_back(i);
      continue;
    }
    std::string dos = dos_names::upper(cp);
    bool exact = dos == cp;  // the host name is its DOS name as it stands
    auto [at, fresh] = owner.try_emplace(dos, i);
    if (fresh) {
      n.dos = std::move(dos);
    } else if (exact) {
      // The upper-case name takes it from the smaller one that came first.
      out[at->second].dos.clear();
      need.push_back(at->second);
      at->second = i;
      n.dos = std::move(dos);
    } else {
      need.push_back(i);
    }
  }
  std::sort(need.begin(), need.end());  // byte order of the host names
  if (kept && !kept->empty()) {
    std::vector<size_t> rest;
    for (size_t i : need) {
      auto k = kept->find(out[i].host);
      if (k != kept->end() && owner.emplace(k->second, i).second) {
        out[i].dos = k->second;
        out[i].alias = true;
      } else {
        rest.push_back(i);
      }
    }
    need.swap(rest);
  }
  std::unordered_map<std::string, unsigned> next_tail;  // by name and extension of the alias
  std::string base, ext;
  for (size_t i : need) {
    alias_basis(out[i].host, base, ext);
    unsigned& n = next_tail.try_emplace(base + "." + ext, 1).first->second;
    std::string alias;
    for (; n <= last_tail; ++n) {
      alias = alias_of(base, ext, n);
      if (!owner.count(alias)) break;
    }
    if (n > last_tail) continue;  // no short name left
    owner.emplace(alias, i);
    out[i].dos = std::move(alias);
    out[i].alias = true;
    ++n;
  }
  return out;
}

}  // namespace pc::host_names
