// DOS's start, called by the machine at boot (inside pc/ only).
#pragma once
#include "pc/machine.h"

namespace pc::dos {

// Builds DOS's state and its tables in emulated memory (List of Lists, CDS
// array, DPBs) for every drive of `cfg`; the drives' backends must already be
// registered (floppies may come later).
void boot(const machine_config& cfg);
// Makes the machine's `current` drive and directory current; called once every
// drive, floppies included, is registered. Throws machine_error when it names none.
void set_start_directory(const machine_config& cfg);
// Closes every open handle (at shutdown).
void close_all();

}  // namespace pc::dos
