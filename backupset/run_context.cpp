/*
 * Holds the variables the shared routines work on and sets them to a run's start values.
 */
#include "backupset/run_context.h"

#include <cstring>

struct hdr hdr;
struct space space;
int16_t hard_drive;
char hard_drive_path[128];
char bu_path[80];

void reset_shared_context() {
  std::memset(&hdr, 0, sizeof hdr);
  hdr.diskNum = 1;
  space.total_space = 0;
  space.free_space = 0;
  space.drive = 1;
  space.fileNum = 0;
  space.setNum = 1;
  hard_drive = 0;
  std::memset(hard_drive_path, 0, sizeof hard_drive_path);
  std::memset(bu_path, 0, sizeof bu_path);
  // Drops only the pointer; closes no file.
  logfile = nullptr;
}
