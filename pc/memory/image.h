// Inside pc/: the memory image's own bytes, for code that reads many fields of
// one record at once (a disk buffer's header). Valid until the A20 gate or an
// EMS mapping changes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/farptr.h"

namespace pc::mem {

// The bytes of `n` bytes from `p` when they lie in one run of the image (the
// offset does not wrap, nor the address at 1 MiB with the gate off); null
// where they wrap, and they must be reached byte by byte (peek8).
uint8_t* bytes_at(far_ptr p, size_t n);

}  // namespace pc::mem
