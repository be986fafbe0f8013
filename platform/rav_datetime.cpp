// Calendar times over the C library.
#include "platform/rav_datetime.h"

#include <time.h>

#include <cmath>
#include <cstdint>

#include "platform/rav_file.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1 and year 399 of that era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year from 1 March, which is 0; 1 January is 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. For 1970-01-01 the era is 4, the year 369 and doe 135080, so
  // 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. The last day of an era, 146096,
  // becomes 145999 and so stays in year 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March as 0. Values 10 and 11 are January and February, for which the calendar year
  // is one higher.
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp + (mp < 10 ? 3 : -9);
  *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int64_t y, int64_t m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

// The month is checked before DaysInMonth uses it. wDayOfWeek is not looked at.
bool FieldsValid(const SYSTEMTIME& t, int minYear, int maxYear) {
  if (t.wYear < minYear || t.wYear > maxYear || t.wMonth < 1 || t.wMonth > 12) return false;
  if (t.wDay < 1 || t.wDay > DaysInMonth(t.wYear, t.wMonth)) return false;
  return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// 1899-12-30 in days since 1970.
constexpr int64_t kOleEpoch = -25569;
// OLE dates of 0100-01-01 and the end of 9999-12-31.
constexpr double kOleMin = -657434.0;
// Exclusive: this value is already midnight of 10000-01-01.
constexpr double kOleMax = 2958466.0;

// 1601-01-01 in days since 1970.
constexpr int64_t kFileTimeEpochDays = -134774;
constexpr int64_t kTicksPerSecond = 10000000;

// Takes secondsOfDay from 0 to 86399. Days may be negative, hence the added 7 in the weekday: day
// -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
void FillFromDays(int64_t days, int64_t secondsOfDay, int64_t ms, SYSTEMTIME* out) {
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  out->wYear = static_cast<WORD>(y);
  out->wMonth = static_cast<WORD>(m);
  out->wDay = static_cast<WORD>(d);
  // 1970-01-01 was a Thursday (4).
  out->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
  out->wHour = static_cast<WORD>(secondsOfDay / 3600);
  out->wMinute = static_cast<WORD>(secondsOfDay / 60 % 60);
  out->wSecond = static_cast<WORD>(secondsOfDay % 60);
  out->wMilliseconds = static_cast<WORD>(ms);
}

uint64_t ToTicks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out) {
  if (time == nullptr || out == nullptr) return FALSE;
  SYSTEMTIME t = *time;
  // Cleared in the copy so that even an out-of-range millisecond field does not fail the check.
  t.wMilliseconds = 0;
  if (!FieldsValid(t, 100, 9999)) return FALSE;
  const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) - kOleEpoch;
  // The time of day moves the value away from zero on both sides: 1899-12-28 18:00 has days -2 and
  // fraction 0.75, which gives -2.75.
  const double fraction = (t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond) / 86400.0;
  *out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return TRUE;
}

INT VariantTimeToSystemTime(DATE value, SYSTEMTIME* out) {
  // On the first valid day the time still counts away from zero, so values down to just above
  // -657435 belong to it.
  if (out == nullptr || !std::isfinite(value) || value <= kOleMin - 1.0 || value >= kOleMax) return FALSE;
  const double whole = std::trunc(value);
  int64_t days = static_cast<int64_t>(whole);
  // The sign belongs to the day alone: -1.25 splits into day -1 and 0.25, which is 21600 seconds
  // or 06:00.
  int64_t seconds = std::llround(std::fabs(value - whole) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days + kOleEpoch, &y, &m, &d);
  // Rounding up in the last half second of 9999 reaches year 10000, which the range test above
  // cannot see.
  if (y < 100 || y > 9999) return FALSE;
  FillFromDays(days + kOleEpoch, seconds, 0, out);
  return TRUE;
}

void GetSystemTime(SYSTEMTIME* out) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t s = now.tv_sec;
  int64_t days = s / 86400;
  int64_t rest = s % 86400;
  // Division truncates toward zero, so one second before 1970 gives day 0 and rest -1; this turns
  // it into day -1 and second 86399.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  FillFromDays(days, rest, now.tv_nsec / 1000000, out);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out) {
  if (time == nullptr || out == nullptr || !FieldsValid(*time, 1601, 30827)) return FALSE;
  const int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay) - kFileTimeEpochDays;
  const int64_t seconds = days * 86400 + time->wHour * 3600 + time->wMinute * 60 + time->wSecond;
  *out = FromTicks(static_cast<uint64_t>(seconds) * kTicksPerSecond +
                   static_cast<uint64_t>(time->wMilliseconds) * 10000u);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out) {
  if (time == nullptr || out == nullptr) return FALSE;
  const uint64_t ticks = ToTicks(*time);
  // Keeps the tick count within the signed range that the arithmetic below uses.
  if (ticks >= 0x8000000000000000ull) return FALSE;
  const int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  // Ticks below a whole millisecond are dropped, not rounded.
  const int64_t ms = static_cast<int64_t>(ticks % kTicksPerSecond) / 10000;
  FillFromDays(seconds / 86400 + kFileTimeEpochDays, seconds % 86400, ms, out);
  return TRUE;
}

namespace {

// Offset of local time from UTC in seconds at the given moment.
bool LocalOffset(int64_t unixSeconds, int64_t* offset) {
  // tm_gmtoff is positive east of UTC and includes daylight saving time when it applies at that
  // moment.
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return false;
  *offset = local.tm_gmtoff;
  return true;
}

BOOL Shift(const FILETIME* in, FILETIME* out, bool toLocal) {
  if (in == nullptr || out == nullptr) return FALSE;
  const uint64_t ticks = ToTicks(*in);
  if (ticks >= 0x8000000000000000ull) return FALSE;
  int64_t seconds = 0, ns = 0;
  RavPlatformFileTimeToUnix(*in, &seconds, &ns);
  int64_t offset = 0;
  if (!LocalOffset(seconds, &offset)) return FALSE;
  // The first lookup read the local time as if it were UTC, which may pick the wrong side of a
  // daylight saving change. Subtracting that offset gives a close UTC moment, and the offset found
  // there is the one used.
  if (!toLocal) {
    // The offset of the UTC moment the local time stands for.
    int64_t second = 0;
    if (!LocalOffset(seconds - offset, &second)) return FALSE;
    offset = second;
  }
  const int64_t delta = (toLocal ? offset : -offset) * kTicksPerSecond;
  const int64_t shifted = static_cast<int64_t>(ticks) + delta;
  // A shift to before 1601 has no FILETIME, so it fails and leaves out untouched.
  if (shifted < 0) return FALSE;
  *out = FromTicks(static_cast<uint64_t>(shifted));
  return TRUE;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) { return Shift(utc, local, true); }

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) { return Shift(local, utc, false); }
