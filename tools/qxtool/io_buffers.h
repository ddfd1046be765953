// Large stdio buffers for the files qxtool streams: the codec moves 8192
// bytes at a time, and a system call for each block costs more than copying
// it. A buffer is handed over by address, since one asked for by size alone
// is taken at the file's block size.
#pragma once
#include <cstddef>
#include <cstdio>

namespace qxtool {

constexpr size_t io_buffer_size = 256 * 1024;

enum class io_side { input, output };  // one buffer for each side of a command

// Gives `file` the buffer of `side`; call it before the first read or write.
// A file of that side must be closed before the next one takes the buffer.
void use_io_buffer(std::FILE* file, io_side side);

}  // namespace qxtool
