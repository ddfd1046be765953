// The compressor's direct table on a large page (pc::large_page_block), so
// that it is filled after one page fault instead of some 500 and its lookups,
// spread over the whole table, hit in the TLB. The table is a little longer
// than 2 MiB: its last rows stay on ordinary pages.
#pragma once

#include <cstdint>

#include "compress/lzw.h"
#include "pc/large_pages.h"

// Hands the encoder such memory; without it the encoder keeps a table of its
// own.
inline void use_large_page_table() {
  if (void* p = pc::large_page_block(lzw_table_bytes)) lzw_use_table(static_cast<uint16_t*>(p));
}
