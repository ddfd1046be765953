// The BIOS keyboard buffer and the console backend that fills it. A key is the
// BIOS key word: scan code in the high byte, character (or 0, or E0h for the
// grey keys) in the low byte.
#pragma once
#include <cstdint>

namespace pc::keyboard {

// Waits for a key and takes it. The backend is asked for one when the buffer is
// empty (headless: the key script; terminal: the user).
uint16_t wait_key();
// Is a key waiting? A backend may deliver typed-ahead keys here. Does not take it.
bool poll_key(uint16_t* key = nullptr);
// Puts a key into the buffer (backends, tests).
void push_key(uint16_t key);
// Drops every waiting key.
void flush();
uint8_t shift_flags();

// Empties the buffer. Called at boot.
void reset();

}  // namespace pc::keyboard
