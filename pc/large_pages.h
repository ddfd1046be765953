// Host memory on large pages, for a program's big table whose lookups spread
// over all of it (the compressor's): fewer page faults and TLB misses.
#pragma once
#include <cstddef>

namespace pc {

// A zeroed block of `bytes`, its start aligned to a 2 MiB page and advised to
// be backed by one where the host's transparent large pages allow it; kept for
// the life of the process. Null when the host gives no such memory.
void* large_page_block(size_t bytes);

}  // namespace pc
