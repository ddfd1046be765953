#include "pc/bios.h"
#include "pc/machine.h"

namespace pc::bios {

// Bit 0: diskette drives present; bits 4-5: initial video mode (10b = 80 x 25
// colour); bits 6-7: diskette drives - 1; bit 1 maths coprocessor absent.
uint16_t equipment() {
  int floppies = 0;
  for (const drive_config& d : machine().drives)
    if (is_floppy_kind(d.kind))
      ++floppies;
  uint16_t w = 0x0020;  // 80 x 25 colour
  if (floppies) w |= uint16_t(0x0001 | ((floppies - 1) & 3) << 6);
  return w;
}

}  // namespace pc::bios
