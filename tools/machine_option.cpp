/*
 * Builds the description of the machine a tool works on, boots it, and serves the tool while it
 * runs. start() has wanted() fill a machine_config, hands it to pc::boot, and only after that
 * succeeds stores the config's report_names in a file-level flag. report_names() reads that flag,
 * so it does nothing before a successful start. Errors are printed where they are caught, and
 * callers get just false.
 */
#include "machine_option.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "command.h"
#include "pc/machine.h"
#include "pc/printable.h"

namespace tool_machine {

namespace {

// Splits "X=REST": the floppy types are tried on REST first, and what matches none is taken as a
// directory. "a=1.44M:dos.img" gives letter A, floppy_1440 and image "dos.img". On false, error
// holds the message and d may be partly filled.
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
    // The type must be all of REST or be followed by a colon, so "360Kb" goes on as a directory
    // name. A directory called exactly 360K has to be given as ./360K.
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
  // The last colon cuts off a capacity only when parse_size accepts what follows it. Otherwise the
  // colon stays in the directory name, and capacity is put back to 0 whatever the attempt left
  // there.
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

bool report_names_on = false;  // the started machine's report_names

}  // namespace

bool start(const char* tool) {
  pc::machine_config cfg;
  if (!wanted(cfg, tool)) return false;
  try {
    pc::boot(cfg, false);
    report_names_on = cfg.report_names;
    return true;
  } catch (const pc::machine_error& e) {
    pc::print_machine_error(e);
    return false;
  }
}

bool wanted(pc::machine_config& cfg, const char* tool) {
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
          std::fprintf(stderr, "%s: %s\n", tool, pc::printable(error).c_str());
          return false;
        }
        cfg.drives.push_back(d);
      }
      cfg.current.clear();
      // The first fixed disk in option order becomes current, not the lowest letter: D=DIR before
      // C=DIR starts in D:\. With floppies alone the first drive is taken; front() is valid
      // because each option has pushed a drive.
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

void report_names() {
  if (report_names_on) pc::report_host_names(".", stderr);
}

// Returns string literals, so the caller frees nothing; a code not listed gets the general text,
// not null.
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

}  // namespace tool_machine
