#include "backupset/log.h"

#include <cstdarg>

#include "pc/dos.h"

pc::dos::text_file* logfile;

void log_line(const char* fmt, ...) {
  if (!logfile) return;
  va_list ap;
  va_start(ap, fmt);
  pc::dos::text_vprintf(logfile, fmt, ap);
  va_end(ap);
  pc::dos::text_puts("\n", logfile);
  pc::dos::text_flush(logfile);  // on the disk at once: a run cut short keeps its log
}
