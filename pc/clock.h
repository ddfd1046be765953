// The machine's real-time clock, in the emulated PC's local time.
#pragma once
#include <cstdint>

namespace pc::clock {

struct date_time {
  uint16_t year;      // 1980..2099
  uint8_t month;      // 1..12
  uint8_t day;        // 1..31
  uint8_t day_of_week;  // 0 = Sunday
  uint8_t hour, minute, second, hundredths;
};

// The current date and time. A machine with a fixed start time starts there and
// advances with the host's elapsed time, unless frozen.
date_time now();
// Stops (or restarts) the clock at its present value: for byte-identical tests.
void freeze(bool frozen);
// Sets the clock to `t` (keeps the frozen state).
void set(const date_time& t);
// At boot: a fixed start time `t`, or (fixed false) the host's local time; not frozen.
void start(bool fixed, const date_time& t);

}  // namespace pc::clock
