// The real-mode memory image: 1 MiB plus the high memory area, reached through
// far pointers. With the A20 gate off, addresses at and above 1 MiB wrap to 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/farptr.h"

namespace pc::mem {

constexpr uint32_t image_size = 0x10FFF0;  // FFFF:FFFF + 1

uint8_t peek8(far_ptr p);
uint16_t peek16(far_ptr p);      // little-endian
uint32_t peek32(far_ptr p);
far_ptr peek_far(far_ptr p);     // offset word, then segment word
void poke8(far_ptr p, uint8_t v);
void poke16(far_ptr p, uint16_t v);
void poke32(far_ptr p, uint32_t v);
void poke_far(far_ptr p, far_ptr v);
void read(far_ptr p, void* dst, size_t n);        // byte by byte, through the A20 gate
void write(far_ptr p, const void* src, size_t n);

bool a20_enabled();
void set_a20(bool on);

// Carves memory for DOS's and the BIOS's own tables at boot: `paragraphs` x 16
// bytes, zeroed, from the conventional area below the program; null when full.
far_ptr alloc_paragraphs(uint16_t paragraphs);
// Same, in the high memory area (segment FFFFh); null when full.
far_ptr alloc_hma(uint16_t bytes);

// Clears memory and the allocators; A20 off. Called by the machine at boot.
void reset();

}  // namespace pc::mem
