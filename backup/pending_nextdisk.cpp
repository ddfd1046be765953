// TEMPORARY until the floppy sets arrive through main (nextdisk.cpp): a floppy
// target cannot be filled yet, so the run ends there with a box and a log line
// instead of losing anything. Deleted when the real routines land.
#include "backup/flopsave.h"
#include "console/messages.h"
#include "console/msgbox.h"

static void floppy_not_ready(int16_t& program_cycle, int16_t& Error) {
  log_line("%s", "Floppy disk sets are not available in this build; choose a hard-disk target (F3, F9).");
  misc_msg(1, 0, 0, 2, msg_BADDRIVE, attr.err_fra, attr.err_txt, pr_ABORT, rk_ABORT, 0);
  Error = res_abort;
  program_cycle = 0;
}

void disk_count_state(int16_t& program_cycle, int16_t& Error) { floppy_not_ready(program_cycle, Error); }
void first_disk_state(int16_t& program_cycle, int16_t& Error) { floppy_not_ready(program_cycle, Error); }

int16_t nextDiskBU(struct space&, struct hdr&, attributes&) {
  int16_t program_cycle = 0, Error = 0;
  floppy_not_ready(program_cycle, Error);
  return res_abort;
}
