// The help file reader and the page display over any file content; the first
// byte chooses the program (its end marker).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/console.h"
#include "console/help.h"
#include "machine.h"
#include "pc/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console_fuzz::start_machine();
  restore_program = size > 0 && (data[0] & 1) != 0;
  console_fuzz::write_dos_file("C:\\FLOPSAVE.HLP", data, size);
  pc::dos::text_file* f = pc::dos::text_open("C:\\FLOPSAVE.HLP", "r");
  if (f == nullptr) __builtin_trap();
  std::unique_ptr<char[]> text(new char[help_buffer_size]);
  help_pages h;
  h.text = text.get();
  if (read_help_pages(f, h)) {
    if (h.page_count < 0 || h.page_count > help_max_pages) __builtin_trap();
    for (int p = 0; p <= h.page_count; ++p) show_help_page(h, p);
  }
  pc::dos::text_close(f);
  return 0;
}
