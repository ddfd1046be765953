// A fixed disk's DOS dates as host times: the same answers as mktime, in
// zones whose clocks change, through the gaps and the hours shown twice, and
// for the out-of-range fields a DOS date can hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "pc/disks/host_time.h"

namespace {

time_t by_mktime(int year, int mon, int mday, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = mon, tm.tm_mday = mday;
  tm.tm_hour = hour, tm.tm_min = min, tm.tm_sec = sec;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(host_time, every_local_time_converts_as_mktime_does) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  // Zones with summer time north and south, a half-hour change, a change of
  // the standard offset, a negative summer time and none at all.
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Australia/Lord_Howe",
                         "America/Sao_Paulo", "Europe/Dublin", "Pacific/Apia", "Asia/Kolkata", "UTC"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    ASSERT_EQ(access(("/usr/share/zoneinfo/" + std::string(zone)).c_str(), R_OK), 0)
        << "the zone files (tzdata) are needed";
    setenv("TZ", zone, 1);
    tzset();
    // Every quarter hour of whole years, field values past their range as
    // DOS dates hold them (month 0 and 13-15, day 0, hour 24-31, minute
    // 60-63, second 62), in the order a run meets them: both keep the last
    // answer's offset as their next guess.
    int failures = 0;
    for (int year : {1980, 1981, 1995, 2011, 2026, 2040, 2107}) {
      for (int mon = -1; mon <= 14; ++mon)
        for (int mday = 0; mday <= 31; ++mday)
          for (int hour = 0; hour < 32; ++hour)
            for (int min : {0, 15, 30, 45, 63})
              for (int sec : {0, 62}) {
                time_t want = by_mktime(year, mon, mday, hour, min, sec);
                time_t got = pc::host_time::from_local(year, mon, mday, hour, min, sec);
                if (want != got) {
                  ADD_FAILURE() << year << "-" << mon + 1 << "-" << mday << " " << hour << ":" << min << ":" << sec
                                << ": mktime " << want << ", ours " << got;
                  if (++failures > 10) goto next_zone;
                }
              }
    }
  next_zone:;
  }
  if (saved) setenv("TZ", old.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
