/*
 * Converts between local calendar fields and seconds through the C library, and reads file
 * modification times with stat. The value -1 means unset throughout: a failed Set stores it and
 * GetLocalFields refuses it.
 */
#include "RavZ/foundation/RavZTime.h"

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "platform/rav_path.h"

namespace {

// Serialises the calendar conversions of all threads.
RavZSemaphoreXSpin& LocalFieldsLock() {
  static RavZSemaphoreXSpin lock;
  return lock;
}

}  // namespace

int16_t RavZTime::Set(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      int32_t daylight) {
  struct tm t {};
  // The C library counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  // mktime normalises fields out of range: month 13 gives January of the next year.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = daylight == 0 ? 0 : (daylight == 1 ? 1 : -1);
  const time_t value = mktime(&t);
  // One second before the epoch also yields -1 and is therefore treated as a failure.
  if (value == static_cast<time_t>(-1)) {
    m_time = -1;
    return -1;
  }
  m_time = static_cast<int64_t>(value);
  return 0;
}

int16_t RavZTime::Now() {
  m_time = static_cast<int64_t>(time(nullptr));
  return 0;
}

int16_t RavZTime::GetLocalFields(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                 int32_t* second) const {
  if (m_time == -1) return -1;
  struct tm t {};
  {
    RavZSemaphoreXSpinCountedLock guard(&LocalFieldsLock(), __LINE__, __FILE__);
    const time_t value = static_cast<time_t>(m_time);
    // Leaving before any output is written keeps the caller's fields unchanged on failure.
    if (localtime_r(&value, &t) == nullptr) return -1;
  }
  if (year) *year = t.tm_year + 1900;
  if (month) *month = t.tm_mon + 1;
  if (day) *day = t.tm_mday;
  if (hour) *hour = t.tm_hour;
  if (minute) *minute = t.tm_min;
  if (second) *second = t.tm_sec;
  return 0;
}

int16_t RavZGetFileModifiedTime(RavZTime& time, const char* path) {
  std::string posix;
  if (!RavPlatformToPosixPath(path, &posix) || posix.empty()) return -1;
  struct stat st {};
  if (::stat(posix.c_str(), &st) != 0) return -1;
  time.SetValue(static_cast<int64_t>(st.st_mtime));
  return 0;
}
