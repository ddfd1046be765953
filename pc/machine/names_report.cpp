// The report at a program's end of what the fixed disks showed under short
// aliases and what DOS could not reach on them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pc/disks/drive.h"
#include "pc/disks/host_names.h"
#include "pc/machine.h"

namespace pc {
namespace {

struct kind_text {
  unreachable_kind kind;
  const char* why;     // in the names file, beside the entry
  const char* plural;  // in the line on stderr
};
constexpr kind_text kind_texts[] = {
    {unreachable_kind::link, "symbolic link, not followed", "symbolic links"},
    {unreachable_kind::socket, "socket", "sockets"},
    {unreachable_kind::fifo, "FIFO", "FIFOs"},
    {unreachable_kind::device, "device", "devices"},
    {unreachable_kind::other, "neither a file nor a directory", "other entries"},
    {unreachable_kind::refused, "the host refuses to read it", "entries the host refuses to read"},
    {unreachable_kind::too_deep, "deeper than DOS's 63-character paths", "directories below DOS's 63-character paths"},
    {unreachable_kind::no_alias, "no short alias left in its directory", "names without a short alias left"},
};

const kind_text& text_of(unreachable_kind k) {
  for (const kind_text& t : kind_texts)
    if (t.kind == k) return t;
  return kind_texts[4];
}

// A host path as text: UTF-8 kept, every other byte, a control character
// and the backslash as \xNN, so that one entry stays on one line.
std::string shown(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size();) {
    auto b = static_cast<unsigned char>(path[i]);
    size_t len = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    bool ok = len == 1 ? b >= 0x20 && b != 0x7F && b != '\\' : len > 1 && i + len <= path.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(path[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(path, i, len);
      i += len;
      continue;
    }
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    out += esc;
    ++i;
  }
  return out;
}

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void report_host_names(const std::string& dir, std::FILE* err) {
  std::string line, body;
  for (uint8_t d = 0; d < 26; ++d) {
    drive_backend* b = drive_at(d);
    const host_names_report* r = b ? b->host_names() : nullptr;
    if (!r || (r->aliases.empty() && r->unreachable.empty())) continue;
    std::string letter = std::string(1, char('A' + d)) + ":";
    std::string host_root = r->root == "/" ? "" : r->root;
    std::string part = letter;
    if (!r->aliases.empty()) part += " " + counted(r->aliases.size(), "host name shown as a short alias", "host names shown as short aliases");
    if (!r->unreachable.empty()) {
      if (!r->aliases.empty()) part += ",";
      part += " " + counted(r->unreachable.size(), "entry not reachable", "entries not reachable") + " (";
      bool first = true;
      for (const kind_text& t : kind_texts) {
        bool any = false;
        for (const auto& [path, kind] : r->unreachable) any = any || kind == t.kind;
        if (!any) continue;
        part += (first ? "" : ", ") + std::string(t.plural);
        first = false;
      }
      part += ")";
    }
    line += (line.empty() ? "" : "; ") + part;
    for (const auto& [path, dos] : r->aliases)
      body += "alias\t" + letter + "\\" + host_names::from_cp437(dos) + "\t" + shown(host_root + "/" + path) + "\n";
    for (const auto& [path, kind] : r->unreachable)
      body += "unreachable\t" + shown(host_root + "/" + path) + "\t" + text_of(kind).why + "\n";
  }
  if (line.empty()) return;  // a names file of an earlier run stays as it was
  std::string file = dir + "/" + names_file;
  // Never through a link put in its place.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (fd >= 0 && !f) ::close(fd);
  bool written = f && std::fprintf(f, "# qx-names.txt: what DOS saw of the host directories of the fixed disks\n"
                                      "# alias<TAB>DOS path<TAB>host path, unreachable<TAB>host path<TAB>why\n%s",
                                   body.c_str()) >= 0;
  if (f && std::fclose(f) != 0) written = false;
  if (written) std::fprintf(err, "qx: %s; see %s\n", line.c_str(), names_file);
  else std::fprintf(err, "qx: %s; %s cannot be written (%s)\n", line.c_str(), names_file, std::strerror(errno));
}

}  // namespace pc
