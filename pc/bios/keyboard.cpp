/*
 * Forwards the BIOS keyboard calls straight to the keyboard module and keeps no state itself.
 */
#include "pc/bios.h"
#include "pc/keyboard.h"

namespace pc::bios {

uint16_t read_key() { return keyboard::wait_key(); }
bool key_waiting(uint16_t* key) { return keyboard::poll_key(key); }
uint8_t shift_flags() { return keyboard::shift_flags(); }

}  // namespace pc::bios
