// Host memory for the compressor's direct table: aligned to a 2 MiB page and
// advised to be backed by one where the host's transparent large pages allow
// it, so that the table is filled after one page fault instead of some 500
// and its lookups, spread over the whole table, hit in the TLB. The table is
// a little longer than 2 MiB: its last rows stay on ordinary pages.
#pragma once

#include <cstdint>

#include <sys/mman.h>

#include "compress/lzw.h"

// Hands the encoder such memory; without it (mmap failing) the encoder keeps
// a table of its own. The memory is kept for the life of the process.
inline void use_large_page_table() {
  constexpr uintptr_t page = uintptr_t(2) << 20;
  void* p = mmap(nullptr, lzw_table_bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1));
  madvise(aligned, page, MADV_HUGEPAGE);  // advice only: refused, the table works on ordinary pages
  lzw_use_table(reinterpret_cast<uint16_t*>(aligned));
}
