#include "disk/target.h"

#include "pc/dos.h"

uint8_t target_drive = 1;
int16_t disk_size = 0;
int16_t verify_flag = 1;
int16_t num_errors = 0;
uint16_t abort_cause = 0;

void reset_disk_target() {
  target_drive = 1;
  disk_size = 0;
  verify_flag = 1;
  num_errors = 0;
  abort_cause = 0;
}

void get_DPB() {
  pc::far_ptr dpb;
  pc::dos::get_dpb(target_drive, dpb);
  pc::dos::get_dpb(target_drive, dpb);
}
