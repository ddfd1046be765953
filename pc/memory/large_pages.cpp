#include "pc/large_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace pc {

void* large_page_block(size_t bytes) {
  constexpr uintptr_t page = uintptr_t(2) << 20;
  void* p = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1));
  madvise(aligned, page, MADV_HUGEPAGE);  // advice only: refused, the block works on ordinary pages
  return aligned;
}

}  // namespace pc
