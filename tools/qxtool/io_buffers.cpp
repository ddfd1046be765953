/*
 * Keeps one static buffer per side, so input and output can stream together.
 */
#include "io_buffers.h"

namespace qxtool {

namespace {
char input_buffer[io_buffer_size], output_buffer[io_buffer_size];
}

void use_io_buffer(std::FILE* file, io_side side) {
  std::setvbuf(file, side == io_side::input ? input_buffer : output_buffer, _IOFBF, io_buffer_size);
}

}  // namespace qxtool
