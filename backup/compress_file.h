// The compressed copy of one file (compress_file.cpp).
#pragma once

#include <cstdint>

// Stores input_file compressed as output_file, going on on new disks as
// needed: 0, -2, -4, -5, -6, -12, -51, -57 (store it unchanged instead), -98,
// or a result of writeBlock. Works on the program-wide hdr, space and attr
// (copy.h); its steps shared with bufile are copy.h's.
int16_t compress_file(const char* input_file, const char* output_file);
