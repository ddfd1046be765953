// The console backend behind the screen and the keyboard: a terminal (ncursesw)
// or headless (keys from a script, screens to a transcript).
#pragma once
#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace pc::console {

// Starts the backend the machine names. A bad key script throws machine_error
// (file, line, fault) before anything is shown.
void start(const console_config& cfg);
// Restores the terminal (also on a signal) and closes the transcript.
void stop();
// The next key when the BIOS buffer is empty. Headless: the next key of the
// script (machine commands in between are carried out; each wait is written
// to the transcript first); when the script is used up the run ends with a
// clear message and a non-zero status. Terminal: waits for the user (F12 opens
// the drive menu and is not passed on).
uint16_t next_key();
// A key typed ahead, if one is waiting now (headless: a <!KEY> at the script's
// current position). Does not take it.
bool poll_key(uint16_t* key);
void take_polled_key();
// The screen changed; the backend redraws when it next waits (coalesced).
void screen_changed();
// Headless: a line "[beep HZ Hz MS ms]" in the transcript. Terminal: the
// terminal's bell, at most one in 250 ms.
void beep(unsigned hz, unsigned ms);

// What the key script's machine commands and the terminal's drive menu act
// through: pc::floppy unless a test sets its own (nullptr restores it).
struct drive_ops {
  bool (*insert_next)(uint8_t drive, std::string& error);
  bool (*insert)(uint8_t drive, const std::string& name, std::string& error);
  bool (*eject)(uint8_t drive, std::string& error);
  bool (*set_write_protect)(uint8_t drive, bool on, std::string& error);
};
void set_drive_ops(const drive_ops* ops);
const drive_ops& current_drive_ops();

// Exit status of a headless run whose key script is used up, or one of whose
// machine commands fails.
constexpr int script_end_status = 3;
// Headless: polls in a row that find no key before the run is ended as hung
// (a program polling for a key that the script gives only at a wait).
constexpr long poll_limit = 10'000'000;

}  // namespace pc::console
