// The machine the console fuzz targets run on: drive C: over a temporary host
// directory, a headless console without keys.
#pragma once
#include <cstddef>
#include <cstdint>

namespace console_fuzz {

// Boots the machine on the first call.
void start_machine();
// Writes bytes to a file on drive C: through DOS.
void write_dos_file(const char* path, const uint8_t* data, size_t size);

}  // namespace console_fuzz
