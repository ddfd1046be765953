/*
 * Keeps the emulated PC's date and time as one count of seconds and converts it to and from
 * calendar fields. Reading goes through current(), which takes the frozen value first, then the
 * host's local time while base is negative, else base plus the steady time since anchor. Setting,
 * freezing and starting only change that shared state.
 */
#include "pc/clock.h"

#include <chrono>
#include <ctime>

namespace pc::clock {
namespace {

using steady = std::chrono::steady_clock;

// The clock is a count of local-time seconds (days since 1970-01-01 x 86400 +
// seconds of the day) at `anchor`, advancing with the host's steady clock.
double base = -1;  // < 0: follow the host's local time
steady::time_point anchor;
bool frozen = false;
double frozen_at = 0;

// Years are counted from March, so a leap day comes last in its year. For 1970-01-01, y is 1969,
// era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives day 0.
int64_t days_from_civil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

date_time from_seconds(double s) {
  int64_t whole = int64_t(s);
  int64_t days = whole / 86400, sod = whole % 86400;
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  int y = int(int64_t(yoe) + era * 400 + (m <= 2));
  date_time t{};
  t.year = uint16_t(y);
  t.month = uint8_t(m);
  t.day = uint8_t(d);
  // Sunday is 0: day 0 gives 11 % 7 = 4. Adding 11 also keeps a negative remainder in range: day
  // -1 gives 3.
  t.day_of_week = uint8_t((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = uint8_t(sod / 3600);
  t.minute = uint8_t(sod / 60 % 60);
  t.second = uint8_t(sod % 60);
  t.hundredths = uint8_t(int((s - double(whole)) * 100) % 100);
  return t;
}

double to_seconds(const date_time& t) {
  return double(days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second) +
         t.hundredths / 100.0;
}

double host_local_now() {
  auto now = std::chrono::system_clock::now();
  std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&tt, &tm);
  double frac = double(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000) /
                1000.0;
  return double(days_from_civil(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)) * 86400 +
                tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) +
         frac;
}

double current() {
  if (frozen) return frozen_at;
  if (base < 0) return host_local_now();
  return base + std::chrono::duration<double>(steady::now() - anchor).count();
}

}  // namespace

date_time now() {
  date_time t = from_seconds(current());
  // Only the returned value is raised to 1980, where DOS dates begin; the running count stays as
  // it is.
  if (t.year < 1980) t = from_seconds(double(days_from_civil(1980, 1, 1) * 86400));
  return t;
}

void freeze(bool on) {
  if (on == frozen) return;
  if (on) {
    frozen_at = current();
    frozen = true;
  } else {
    frozen = false;
    // Time resumes where it stopped, so the frozen span is not caught up, and a clock that
    // followed the host now runs from base.
    base = frozen_at;
    anchor = steady::now();
  }
}

void set(const date_time& t) {
  base = to_seconds(t);
  anchor = steady::now();
  // Lets a frozen clock show the new time while it stays frozen.
  frozen_at = base;
}

void start(bool fixed, const date_time& t) {
  frozen = false;
  if (fixed) {
    set(t);
  } else {
    base = -1;
  }
}

}  // namespace pc::clock
