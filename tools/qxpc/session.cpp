#include "session.h"

#include <sys/stat.h>

#include <cstdio>

#include "command.h"
#include "pc/machine.h"
#include "pc/printable.h"

const char* tool_notes() {
  return "\n"
         "Paths: one that starts with a drive letter and a colon (C:\\DATA\\X.TXT) is a DOS\n"
         "path on the emulated PC; any other path is a host path (copy only).\n"
         "\n"
         "Machine: the file named by QXPC, else ./qxpc.toml, else the built-in one;\n"
         "--drive options before the command word build one instead:\n"
         "  --drive C=DIR           fixed disk C: over the host directory DIR\n"
         "  --drive C=DIR:20M       the same with a capacity\n"
         "  --drive A=1.44M:IMAGE   floppy drive A: (360K 720K 1.2M 1.44M) with a disk image\n"
         "  --drive A=1.44M         floppy drive A:, empty\n"
         "The current drive is the first fixed disk given. See docs/machine.md.\n";
}

namespace qxpc {

namespace {

bool drive_from_option(const std::string& spec, pc::drive_config& d, std::string& error) {
  if (spec.size() < 3 || spec[1] != '=' || !std::isalpha(static_cast<unsigned char>(spec[0]))) {
    error = "bad --drive '" + spec + "' (such as C=DIR or A=1.44M:IMAGE)";
    return false;
  }
  d = {};
  d.letter = char(std::toupper(static_cast<unsigned char>(spec[0])));
  std::string rest = spec.substr(2);
  static const struct {
    const char* name;
    pc::drive_kind kind;
  } floppies[] = {{"360K", pc::drive_kind::floppy_360},
                  {"720K", pc::drive_kind::floppy_720},
                  {"1.2M", pc::drive_kind::floppy_1200},
                  {"1.44M", pc::drive_kind::floppy_1440}};
  for (const auto& f : floppies) {
    std::string n = f.name;
    if (rest == n || rest.compare(0, n.size() + 1, n + ":") == 0) {
      d.kind = f.kind;
      if (rest.size() > n.size()) d.image = rest.substr(n.size() + 1);
      if (d.letter > 'B') {
        error = "--drive " + spec + ": floppy drives are A: and B:";
        return false;
      }
      return true;
    }
  }
  d.kind = pc::drive_kind::fixed;
  size_t colon = rest.rfind(':');
  if (colon != std::string::npos && pc::parse_size(rest.substr(colon + 1), d.capacity)) rest.resize(colon);
  else d.capacity = 0;
  struct stat st;
  if (::stat(rest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "--drive " + spec + ": no directory '" + rest + "'";
    return false;
  }
  d.root = rest;
  return true;
}

}  // namespace

bool start() {
  pc::machine_config cfg;
  if (!machine_wanted(cfg)) return false;
  try {
    pc::boot(cfg, false);
    return true;
  } catch (const pc::machine_error& e) {
    pc::print_machine_error(e);
    return false;
  }
}

bool machine_wanted(pc::machine_config& cfg) {
  try {
    if (drive_options().empty()) {
      cfg = pc::machine_in_force();
    } else {
      cfg.source = "--drive";
      cfg.drives.clear();
      std::string error;
      for (const std::string& spec : drive_options()) {
        pc::drive_config d;
        if (!drive_from_option(spec, d, error)) {
          std::fprintf(stderr, "qxpc: %s\n", pc::printable(error).c_str());
          return false;
        }
        cfg.drives.push_back(d);
      }
      cfg.current.clear();
      for (const pc::drive_config& d : cfg.drives)
        if (d.kind == pc::drive_kind::fixed && cfg.current.empty()) cfg.current = std::string(1, d.letter) + ":\\";
      if (cfg.current.empty()) cfg.current = std::string(1, cfg.drives.front().letter) + ":\\";
    }
    return true;
  } catch (const pc::machine_error& e) {
    pc::print_machine_error(e);
    return false;
  }
}

bool is_dos_path(const std::string& p) {
  return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

std::string shown(const std::string& p) {
  std::string s = p;
  if (is_dos_path(s)) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return pc::printable(s);
}

const char* dos_error_text(uint16_t code) {
  switch (code) {
    case 1: return "Invalid function";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "Access denied";
    case 6: return "Invalid handle";
    case 12: return "Invalid access code";
    case 15: return "Invalid drive";
    case 16: return "Attempt to remove the current directory";
    case 17: return "Not same device";
    case 18: return "No more files";
    case 19: return "Write protect error";
    case 21: return "Drive not ready";
    case 23: return "Data error (CRC)";
    case 27: return "Sector not found";
    case 29: return "Write fault";
    case 30: return "Read fault";
    case 31: return "General failure";
    case 34: return "Invalid disk change";
    case 80: return "File exists";
    default: return "DOS error";
  }
}

int dos_fail(const std::string& what, uint16_t code) {
  std::fprintf(stderr, "qxpc: %s: %s (DOS error %u)\n", what.c_str(), dos_error_text(code), code);
  return 1;
}

}  // namespace qxpc
