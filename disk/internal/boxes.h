// The error box of the floppy layer and the drive number its calls use.
#pragma once
#include <cstdint>

#include "console/console.h"
#include "console/messages.h"
#include "console/msgbox.h"
#include "disk/target.h"
#include "pc/bios.h"
#include "pc/keyboard.h"

namespace disk_internal {

// BIOS and absolute-sector drive number of the target drive (0 = A:).
inline uint8_t bios_drive() { return uint8_t(target_drive - 1); }
inline char drive_letter() { return char('A' + target_drive - 1); }

// misc_msg centred, spacing 2, error colours, Retry prompt: R, A or Esc.
inline uint16_t retry_box(const uint16_t* msg) {
  return misc_msg(1, 0, 0, 2, msg, err_fra, err_txt, pr_RETRY, rk_RETRY, 0);
}
// The box for a BIOS disk call that failed with status `st`: a write-protected
// disk, and a write the host failed (20h, a full host disk under the image),
// are named as such (DOS's text for a write-protected disk, or for a write
// fault, in place of msg's one line); the prompt and keys are retry_box's
// either way. Abort on a box that named its cause leaves it in abort_cause.
inline uint16_t disk_error_box(const uint16_t* msg, uint8_t st) {
  constexpr int dos_write_protected = 19;  // DOS error: the disk is write-protected
  constexpr int dos_write_fault = 29;      // DOS error: the host could not write the image (BIOS 20h)
  int dos = st == pc::bios::st_write_protect ? dos_write_protected : st == pc::bios::st_controller ? dos_write_fault : 0;
  abort_cause = 0;
  if (!dos || !dos_error[dos - 1]) return retry_box(msg);
  const uint16_t lines[] = {slot_placeholder, 0};
  placeholders ph;
  ph.show(0, dos_error[dos - 1]);
  uint16_t key = retry_box(lines);
  if (key == 'A') abort_cause = uint16_t(dos);
  return key;
}
// The box's key as a step result: 0 to try again (R), -51 (A), pc::key::esc_char (27, Esc).
inline int16_t box_answer(uint16_t key) {
  if (key == 'R') return 0;
  return key == 'A' ? int16_t(res_abort) : int16_t(pc::key::esc_char);
}

}  // namespace disk_internal
