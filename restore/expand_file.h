// A compressed file back to its bytes (expand_file.cpp): the pieces read
// across the disks of a split file, the expander core between them and the
// target, the CRC of the last piece's header compared. Works on the
// program-wide run variables (run_context.h).
#pragma once

#include <cstdint>

// Expands the compressed file src into dst, with the date, time and
// attributes of src: 0, -56 CRC mismatch (dst kept as expanded), -57 decode
// error, -1 truncated, -51, -2, -5, -6, -12, -27, or a captured DOS error
// code; dst deleted after any failure but -56. attrs as for copy_file; held:
// a handle of src already open just past its first piece's header, whose 24
// bytes are head (the expander takes the handle over and closes it), or
// not_held (head unused).
int16_t expand_file(const char* src, const char* dst, uint16_t attrs, int32_t held, const uint8_t* head);
