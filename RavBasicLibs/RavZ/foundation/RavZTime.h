// A C-library time: seconds since 1970-01-01 00:00 UTC, -1 when unset.  The
// value is held in 64 bits, so times from 2038 on keep their year.
#pragma once

#include <cstdint>

class RavZTime {
 public:
  RavZTime() = default;
  explicit RavZTime(int64_t seconds) : m_time(seconds) {}

  // Local calendar fields (month 1-12) through mktime; daylight saving off
  // for flag 0, on for 1, the library's choice for any other flag.  0, or -1
  // with the value unset when mktime fails.
  int16_t Set(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
              int32_t daylight);
  // The current time; 0.
  int16_t Now();
  // Local calendar fields of the value (full year, month 1-12); -1 with the
  // outs untouched when the value is unset or the conversion fails.
  int16_t GetLocalFields(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                         int32_t* second) const;

  int64_t GetValue() const { return m_time; }
  void SetValue(int64_t seconds) { m_time = seconds; }
  bool IsSet() const { return m_time != -1; }

 private:
  int64_t m_time = -1;
};

// The last modification time of the file (any engine path form) into time;
// 0, or -1 with time unchanged when the file cannot be examined.
int16_t RavZGetFileModifiedTime(RavZTime& time, const char* path);
