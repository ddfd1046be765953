// Local time to host time the way the C library's mktime searches for it, by
// conversions the other way: localtime_r reads the zone once, where mktime
// asks the host for the zone file at every call when TZ is not set.
#include "pc/disks/host_time.h"

#include <cstdint>

namespace pc::host_time {
namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::time_t from_local(int year, int mon, int mday, int hour, int min, int sec) {
  // The offset of the last answer: the first guess of the next, as mktime
  // keeps its own (it decides which of a time shown twice is taken).
  static long guess = 0;
  int64_t y = int64_t(year) + (mon >= 0 ? mon / 12 : (mon - 11) / 12);
  mon -= int((y - year) * 12);
  int s = sec < 0 ? 0 : sec > 59 ? 59 : sec;  // a leap second is added at the end
  int64_t wall = (days_from_civil(y, mon + 1, 1) + mday - 1) * 86400 + int64_t(hour) * 3600 + int64_t(min) * 60 + s;
  // Each probe moves by the difference between the wall time wanted and the
  // one shown; probes that swing between two times mean a gap where the
  // clocks went forward: the one of them in summer time is taken, or either
  // when neither is.
  std::time_t t = std::time_t(wall - guess), t1 = t, t2 = t;
  bool dst2 = false;
  for (int probes = 6;;) {
    std::tm tm;
    if (!localtime_r(&t, &tm)) return std::time_t(-1);
    std::time_t next = std::time_t(wall - tm.tm_gmtoff);
    if (next == t) break;
    if (t == t1 && t != t2 && (tm.tm_isdst != 0 || !dst2)) break;
    if (--probes == 0) return std::time_t(-1);
    t1 = t2, t2 = t, t = next, dst2 = tm.tm_isdst != 0;
  }
  guess = long(wall - t);
  return t + (sec - s);
}

}  // namespace pc::host_time
