// readHeader over an arbitrary header file (cut or padded with NULs to at
// least one record, so that the read never waits for an answer): the result
// is the check of the first 397 bytes, the record in memory stores back to
// exactly those bytes, and every text field stays within its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backupset/header.h"
#include "backupset/run_context.h"
#include "backupset/screen_layout.h"
#include "console/msgbox.h"
#include "fuzz/console/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console_fuzz::start_machine();
  static bool handler = false;
  if (!handler) {
    vcritin();
    handler = true;
  }
  std::vector<uint8_t> file(data, data + (size > 2 * hdr_size ? 2 * hdr_size : size));
  if (file.size() < hdr_size) file.resize(hdr_size, 0);
  console_fuzz::write_dos_file("C:\\BACKUPKZ.{@}", file.data(), file.size());
  reset_shared_context();
  space.drive = 3;  // C:
  struct hdr h;
  int16_t r = readHeader(space, h, attr);
  struct hdr expect;
  hdr_load(file.data(), expect);
  if (r != (hdr_check(expect) == hf_none ? 0 : -42)) std::abort();
  uint8_t back[hdr_size];
  hdr_store(h, back);
  if (std::memcmp(back, file.data(), hdr_size) != 0) std::abort();
  if (std::strlen(h.path) > hdr_path_len || std::strlen(h.est) > hdr_est_len ||
      std::strlen(h.split_start_path) > hdr_split_len || std::strlen(h.split_end_path) > hdr_split_len ||
      std::strlen(h.source_drives) > hdr_drives_len)
    std::abort();
  return 0;
}
