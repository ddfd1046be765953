// The two console backends behind pc/console/backend.h.
#pragma once
#include <cstdint>
#include <memory>

#include "pc/machine.h"

namespace pc::console {

class backend {
 public:
  virtual ~backend() = default;
  virtual uint16_t next_key() = 0;
  // Only looks: the headless one leaves its script position alone, so a caller that got true must
  // call take_polled_key before the next key can show. `key` may be null there.
  virtual bool poll_key(uint16_t* key) = 0;
  virtual void take_polled_key() = 0;
  virtual void screen_changed() {}
  virtual void beep(unsigned hz, unsigned ms) = 0;
  virtual void stop() = 0;
};

std::unique_ptr<backend> make_headless(const console_config& cfg);  // throws machine_error
std::unique_ptr<backend> make_terminal(const console_config& cfg);

}  // namespace pc::console
