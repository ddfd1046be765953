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
constexpr uint16_t shift_tab = 0x0F00;
constexpr uint16_t backspace = 0x0E08;
constexpr uint16_t f1 = 0x3B00;   // F1..F10: 3B00h..4400h
constexpr uint16_t f2 = 0x3C00;
constexpr uint16_t f3 = 0x3D00;
constexpr uint16_t f4 = 0x3E00;
constexpr uint16_t f5 = 0x3F00;
constexpr uint16_t f6 = 0x4000;
constexpr uint16_t f7 = 0x4100;
constexpr uint16_t f8 = 0x4200;
constexpr uint16_t f9 = 0x4300;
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

// A key's character and scan code: the low and the high byte of its word.
constexpr uint8_t char_of(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
constexpr uint8_t scan_of(uint16_t key) { return static_cast<uint8_t>(key >> 8); }
// The characters of keys, for code that reads a key's character alone (a DOS
// character read, the message boxes' answers).
constexpr uint8_t enter_char = char_of(enter);          // 0Dh
constexpr uint8_t esc_char = char_of(esc);              // 1Bh
constexpr uint8_t backspace_char = char_of(backspace);  // 08h
// The character of a grey key (the cursor block and its neighbours): E0h in
// place of the 0 that the other extended keys have.
constexpr uint8_t grey_char = 0xE0;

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
