#include "pc/keyboard.h"

#include <deque>

#include "pc/bios.h"
#include "pc/console/backend.h"

namespace pc::keyboard {
namespace {

std::deque<uint16_t> buffer;
uint8_t flags = 0;

constexpr uint8_t insert_flag = 0x80;  // shift flags bit 7: insert on

void note(uint16_t key) {
  if (key == key::ins) flags ^= insert_flag;
}

// Moves one typed-ahead key of the backend into the buffer, if one is waiting.
bool fetch_polled() {
  uint16_t k = 0;
  if (!console::poll_key(&k)) return false;
  console::take_polled_key();
  push_key(k);
  return true;
}

}  // namespace

uint16_t wait_key() {
  if (buffer.empty()) {
    uint16_t k = console::next_key();
    note(k);
    return k;
  }
  uint16_t k = buffer.front();
  buffer.pop_front();
  return k;
}

bool poll_key(uint16_t* key) {
  if (buffer.empty() && !fetch_polled()) return false;
  if (key) *key = buffer.front();
  return true;
}

void push_key(uint16_t key) {
  if (static_cast<int>(buffer.size()) >= buffer_size) {
    bios::tone(800, 50);  // buffer full: the key is lost, as on a PC
    return;
  }
  note(key);
  buffer.push_back(key);
}

void flush() {
  buffer.clear();
  uint16_t k = 0;
  while (console::poll_key(&k)) {
    console::take_polled_key();
    note(k);
  }
}

uint8_t shift_flags() { return flags; }

void reset() {
  buffer.clear();
  flags = 0;
}

}  // namespace pc::keyboard
