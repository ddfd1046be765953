// Local times of the fixed disk's DOS dates on the host.
#pragma once

#include <ctime>

namespace pc::host_time {

// The host time of a local date and time given as std::mktime takes them
// (fields out of range carry into the next, tm_isdst unknown), with the
// answer mktime gives: the one time that shows so, or in a change of the
// clocks the one mktime picks. Unlike mktime it does not look at the host's
// zone file again each call (the zone is read once, at the first call).
std::time_t from_local(int year, int mon, int mday, int hour, int min, int sec);

}  // namespace pc::host_time
