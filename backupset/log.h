// The run's log, one plain-text file per run in the current directory, which
// both programs write the same way (each opens its own: FLOPSAVE.MSG,
// flopload.MSG, and puts its pointer in logfile).
#pragma once

namespace pc::dos {
struct text_file;
}

extern pc::dos::text_file* logfile;  // the open log; null when none is open (reset_shared_context)

// One log line (CR LF added), on the disk at once so that a run cut short
// keeps its log; nothing when there is no log.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
