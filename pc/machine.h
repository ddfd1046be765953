// The description of the emulated PC (TOML), its start and its end. The file is
// named by the environment variable QXPC; without it, qxpc.toml in the host's
// current directory; without that, the built-in default machine.
#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace pc {

enum class drive_kind { fixed, floppy_360, floppy_720, floppy_1200, floppy_1440, network, subst, join };
// Is `k` one of the floppy drive kinds?
constexpr bool is_floppy_kind(drive_kind k) { return k >= drive_kind::floppy_360 && k <= drive_kind::floppy_1440; }

struct drive_config {
  char letter = 'C';
  drive_kind kind = drive_kind::fixed;
  std::string root;        // fixed: host directory (absolute once loaded)
  uint64_t capacity = 0;   // fixed: bytes the disk holds; 0 = what the host has
  std::string disks;       // floppy: folder of disk images used in name order (the magazine)
  std::string image;       // floppy: one image file in the drive at start (instead of a magazine)
  std::string target;      // subst: the DOS path it stands for (C:\WORK); join: where it is mounted
                           // (C:\DJOIN); network: its name (\\SERVER\SHARE)
  bool physical = false;   // network: the CDS entry also carries the physical bit
  bool read_only = false;  // fixed: DOS sees the disk, every write is refused as write-protected
};

struct console_config {
  bool headless = false;   // "headless", or "terminal" (the default)
  std::string keys;        // headless: key script file
  std::string transcript;  // headless: transcript file ("" = none)
};

struct machine_config {
  std::string source = "built-in";  // file it was read from
  std::string dos = "5.0";          // 3.0 3.1 3.3 4.00 4.01 5.0 6.22
  bool fixed_clock = false;
  clock::date_time clock_start{};
  std::string current = "C:\\";     // current drive and directory at start
  std::vector<drive_config> drives;
  console_config console;
  // Floppy layer and DOS internals.
  bool old_bios = false;            // int 13h function 08h fails, as on an older BIOS
  bool dos_high = false;            // DOS 5 and later: DOS and its buffers in the HMA
  bool buffers_in_ems = false;      // DOS 4: disk buffers in EMS
  uint16_t ems_pages = 0;           // EMS logical pages of 16 KiB; 0 = no EMS
  bool xms = true;                  // an XMS driver is loaded
  // At a program's end, report the host names the fixed disks showed under
  // aliases and the entries DOS could not reach (report_host_names).
  bool report_names = true;
};

// A fault in a machine description: names the file, the line and the fault.
struct machine_error : std::runtime_error {
  std::string file;
  int line;
  std::string text;  // the fault whole: what() ends at a NUL byte the fault quotes
  machine_error(std::string file, int line, const std::string& what);
};

// Prints the fault as one line on stderr, "FILE:LINE: FAULT" ("FILE: FAULT"
// without a line), bytes outside printable ASCII as \xNN.
void print_machine_error(const machine_error& e);

machine_config load_machine(const std::string& path);          // throws machine_error
machine_config parse_machine(const std::string& text, const std::string& name, const std::string& base_dir);
// The built-in machine: C: the host's current directory (current drive), D:
// the suite's data files, read-only (when they are found), A: a 1.44M drive
// whose magazine is qx-floppies/ in the current directory.
machine_config default_machine();
// The host folder of the suite's data files (language and help files), found
// from the running program's own place: share/qx beside or above the folder
// that holds it (an installed prefix, or a build tree). "" when there is none.
std::string data_folder();
machine_config machine_in_force();                              // QXPC, ./qxpc.toml, built-in
// The description as TOML, with a comment naming its source (qxpc machine).
std::string describe_machine(const machine_config& cfg);
// "20M", "360K", "1G", or a count of bytes; false when it is none of these.
bool parse_size(const std::string& text, uint64_t& bytes);

// Starts the PC: memory, DOS tables, drives, clock, screen, keyboard and (with
// `console`) the console backend; the shell tools boot without one. Throws
// machine_error when a drive cannot be set up.
void boot(const machine_config& cfg, bool console = true);
const machine_config& machine();
// Restores the terminal and flushes the transcript. Safe to call twice.
void shutdown();
// Starts the console backend `cfg` names on the running machine, in place of
// any before it (a test's next key script, without a new boot); a bad key
// script throws machine_error. stop_console ends it (shutdown does too).
void start_console(const console_config& cfg);
void stop_console();

// The names file of report_host_names, in the host's current directory.
constexpr const char* names_file = "qx-names.txt";
// What the fixed disks of the running machine showed under short aliases and
// could not reach: one line on `err` (the counts per drive, the kinds of what
// was not reachable, the names file) and the names file in the host folder
// `dir`, one line per alias (DOS path and host path) and per entry not
// reached (host path and why). When there is nothing to tell: no line, and
// no file (one an earlier run wrote stays).
void report_host_names(const std::string& dir, std::FILE* err);

// How a program leaves: exit_program throws it; run_program catches it.
struct program_exit {
  int status;
};
[[noreturn]] void exit_program(int status);

// Boots the machine in force, runs `program_main` on it and returns its exit
// status; after the terminal is given back, the report of host names (unless
// the machine has report_names = false). A bad machine description prints one
// line (file, line, fault) and gives 2 without starting anything.
int run_program(int argc, char** argv, int (*program_main)(int, char**));

}  // namespace pc
