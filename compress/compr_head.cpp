/*
 * Moves the piece header between its 24 stored bytes and the compr_head struct, field by field at
 * fixed offsets, so neither struct padding nor the host's byte order affects the stored form.
 * Loading does not check the signature; compr_head_is_signed works on the raw bytes, so it can be
 * asked before a load.
 */
#include "compr_head.h"

#include <cstring>

const uint8_t compr_signature[compr_sig_size] = {0x02, 0x03, 0x05, 0x07, 0x0B, 0x0D, 0x00};

namespace {
uint16_t ld16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void st16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
}  // namespace

void compr_head_load(const uint8_t* p, compr_head& h) {
  std::memcpy(h.signature, p + ch_signature, compr_sig_size);
  std::memcpy(h.filename, p + ch_filename, compr_name_size);
  h.crc_low = ld16(p + ch_crc_low);
  h.crc_high = ld16(p + ch_crc_high);
}

void compr_head_store(const compr_head& h, uint8_t* p) {
  std::memcpy(p + ch_signature, h.signature, compr_sig_size);
  std::memcpy(p + ch_filename, h.filename, compr_name_size);
  st16(p + ch_crc_low, h.crc_low);
  st16(p + ch_crc_high, h.crc_high);
}

compr_head compr_head_make(const char* name) {
  compr_head h{};
  std::memcpy(h.signature, compr_signature, compr_sig_size);
  for (unsigned i = 0; i + 1 < compr_name_size && name[i]; ++i) h.filename[i] = name[i];
  // Both halves together are FFFFFFFFh, the value crc32_init sets.
  h.crc_low = 0xFFFF;
  h.crc_high = 0xFFFF;
  return h;
}

bool compr_head_is_signed(const uint8_t* p) { return std::memcmp(p, compr_signature, 6) == 0; }
