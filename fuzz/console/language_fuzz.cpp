// The language file reader over any file content.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/messages.h"
#include "machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console_fuzz::start_machine();
  console_fuzz::write_dos_file("C:\\FLOPSAVE.LNG", data, size);
  int16_t r = load_msg_strings("flopsave.LNG");
  // Loading is all or nothing: 1 means every message and month is set, any other result that every
  // message is null.
  if (r == 1) {
    for (int i = 0; i < msg_count; ++i)
      if (msg_array[i] == nullptr || std::strlen(msg_array[i]) > max_fixed_width) __builtin_trap();
    for (int i = 0; i < 12; ++i)
      if (months[i] == nullptr) __builtin_trap();
  } else {
    for (int i = 0; i < msg_count; ++i)
      if (msg_array[i] != nullptr) __builtin_trap();
  }
  // Releases the texts before the next input loads its own in the same process.
  free_msg_strings();
  return 0;
}
