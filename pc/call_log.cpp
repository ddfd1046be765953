/*
 * Appends calls to one shared list while recording is on; switching it off keeps what was logged.
 */
#include "pc/call_log.h"

namespace pc::call_log {

namespace {
bool on = false;
std::vector<call> log;
}  // namespace

void enable(bool enable_it) { on = enable_it; }
bool enabled() { return on; }
void clear() { log.clear(); }
void record(const call& c) {
  if (on) log.push_back(c);
}
const std::vector<call>& calls() { return log; }

}  // namespace pc::call_log
