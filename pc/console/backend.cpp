/*
 * Routes console calls to the active backend, headless or terminal, and holds the drive operations
 * that backends act through. With no backend, screen changes and tones are dropped and a poll
 * finds no key, but waiting for a key ends the run.
 */
#include <cstdio>

#include "pc/console/backend.h"
#include "pc/console/backends.h"
#include "pc/floppy.h"

namespace pc::console {
namespace {

std::unique_ptr<backend> active;

constexpr drive_ops floppy_ops = {pc::floppy::insert_next, pc::floppy::insert, pc::floppy::eject,
                                  pc::floppy::set_write_protect};
const drive_ops* ops = &floppy_ops;

}  // namespace

void start(const console_config& cfg) {
  stop();
  active = cfg.headless ? make_headless(cfg) : make_terminal(cfg);
}

void stop() {
  if (!active) return;
  // Emptying active first means that calls arriving while the backend shuts down find no console.
  std::unique_ptr<backend> b = std::move(active);
  b->stop();
}

uint16_t next_key() {
  if (!active) {
    std::fprintf(stderr, "the program waits for a key, but the machine has no console\n");
    pc::exit_program(script_end_status);
  }
  return active->next_key();
}

bool poll_key(uint16_t* key) { return active && active->poll_key(key); }

void take_polled_key() {
  if (active) active->take_polled_key();
}

void screen_changed() {
  if (active) active->screen_changed();
}

void beep(unsigned hz, unsigned ms) {
  if (active) active->beep(hz, ms);
}

void set_drive_ops(const drive_ops* o) { ops = o ? o : &floppy_ops; }
const drive_ops& current_drive_ops() { return *ops; }

}  // namespace pc::console
