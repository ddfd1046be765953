// The BIOS keyboard buffer and the console backend that fills it. A key is the
// BIOS key word: scan code in the high byte, character (or 0, or E0h for the
// grey keys) in the low byte.
#pragma once
#include <cstdint>

namespace pc::key {

// BIOS key words of the keys the programs name.
constexpr uint16_t enter = 0x1C0D;
constexpr uint16_t esc = 0x011B;
constexpr uint16_t tab = 0x0F09;
constexpr uint16_t backspace = 0x0E08;
constexpr uint16_t f1 = 0x3B00;   // F1..F10: 3B00h..4400h
constexpr uint16_t f10 = 0x4400;
constexpr uint16_t f11 = 0x8500;
constexpr uint16_t f12 = 0x8600;
constexpr uint16_t up = 0x4800;
constexpr uint16_t down = 0x5000;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t home = 0x4700;
constexpr uint16_t end = 0x4F00;
constexpr uint16_t pgup = 0x4900;
constexpr uint16_t pgdn = 0x5100;
constexpr uint16_t ins = 0x5200;
constexpr uint16_t del = 0x5300;
constexpr uint16_t ctrl_home = 0x7700;
constexpr uint16_t ctrl_end = 0x7500;
constexpr uint16_t ctrl_pgup = 0x8400;
constexpr uint16_t ctrl_pgdn = 0x7600;
constexpr uint16_t ctrl_enter = 0x1C0A;
// The BIOS has no word of its own for Ctrl-Esc (it passes 011Bh, as for Esc).
// This PC gives it 0100h: the Esc key's scan code with character 0, the word
// an enhanced keyboard BIOS uses for Alt-Esc, which no program here reads.
constexpr uint16_t ctrl_esc = 0x0100;

}  // namespace pc::key

namespace pc::keyboard {

// Waits for a key and takes it. The backend is asked for one when the buffer is
// empty (headless: the key script; terminal: the user).
uint16_t wait_key();
// Is a key waiting? A backend may deliver typed-ahead keys here. Does not take it.
bool poll_key(uint16_t* key = nullptr);
// Puts a key into the buffer (backends, tests).
void push_key(uint16_t key);
// Drops every waiting key, typed-ahead keys of the backend included.
void flush();
// BIOS shift flags (bit 7 insert state, toggled by Ins as the BIOS does; the
// backends report no shift, Ctrl or Alt state of their own).
uint8_t shift_flags();
// The buffer holds 15 keys, as the BIOS buffer does; a key beyond is dropped
// with a beep.
constexpr int buffer_size = 15;

// Empties the buffer. Called at boot.
void reset();

}  // namespace pc::keyboard
