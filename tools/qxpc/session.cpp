/*
 * Connects the qxpc commands to the machine and to the two character sets in play, UTF-8 on the
 * host and code page 437 in DOS. A command typically calls start, converts its argument with
 * dos_arg, makes its DOS calls with the result, and passes that same string through shown for
 * messages.
 */
#include "session.h"

#include <cstdio>

#include "command.h"
#include "machine_option.h"
#include "pc/disks/host_names.h"
#include "pc/dos_names.h"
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
         "                          (raw, IMD TD0 CQM DSK CFI, or a drive: /dev/fd0)\n"
         "  --drive A=1.44M         floppy drive A:, empty\n"
         "The current drive is the first fixed disk given. See docs/machine.md.\n";
}

namespace qxpc {

bool start() { return tool_machine::start("qxpc"); }
bool machine_wanted(pc::machine_config& cfg) { return tool_machine::wanted(cfg, "qxpc"); }

bool is_dos_path(const std::string& p) {
  // The length test comes first, so p[1] is there to read; "C:" alone is enough, "1:" is not. The
  // cast keeps bytes above 0x7F from reaching isalpha as negative values.
  return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

std::string shown(const std::string& p) {
  if (!is_dos_path(p)) return pc::printable(p);
  std::string s = pc::host_names::from_cp437(p);
  s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return pc::printable_utf8(s);
}

std::string dos_arg(const std::string& p) {
  std::string dos;
  return is_dos_path(p) && pc::host_names::to_cp437(p, dos) ? dos : p;
}

std::string host_name_of(const std::string& dos) { return pc::host_names::from_cp437(dos); }

std::string listed(const std::string& dos) { return pc::printable_utf8(host_name_of(dos)); }

bool dos_name_of(const std::string& host, std::string& dos) {
  std::string cp;
  // Device names are refused because DOS would open the device, not a file. dos is assigned only
  // on success.
  if (!pc::host_names::to_cp437(host, cp) || !pc::dos_names::valid_83(cp) || pc::dos_names::is_device(cp)) return false;
  dos = pc::dos_names::upper(cp);
  return true;
}

const char* dos_error_text(uint16_t code) { return tool_machine::dos_error_text(code); }

int dos_fail(const std::string& what, uint16_t code) {
  // Prints what as it stands, so callers pass paths through shown first. The result 1 lets a
  // command return this call directly as its exit status.
  std::fprintf(stderr, "qxpc: %s: %s (DOS error %u)\n", what.c_str(), dos_error_text(code), code);
  return 1;
}

}  // namespace qxpc
