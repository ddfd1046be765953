// The options screen of the backup program (options.cpp).
#pragma once

#include <cstdint>

// State 1: the options screen. Sets the next state and Error.
void options_state(int16_t& program_cycle, int16_t& Error);
