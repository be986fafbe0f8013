// A calendar date and time of day as an OLE Automation date (days since
// 1899-12-30 with the time of day as the fraction) with a validity status.
// A value is valid when its calendar fields survive the conversion to an OLE
// date and back unchanged, so impossible dates (month 0, 30 February,
// second 60) come out invalid.
#pragma once

#include <cmath>
#include <cstdint>

#include "RavZ/foundation/RavZString.h"
#include "platform/rav_datetime.h"
#include "platform/rav_types.h"

class RavYPathSpecA;

class RavYDateTime {
 public:
  // All calendar fields 0: invalid.
  RavYDateTime();
  RavYDateTime(const RavYDateTime& other) = default;
  RavYDateTime& operator=(const RavYDateTime& other) = default;
  virtual ~RavYDateTime() = default;

  static RavYDateTime NowUtc();
  // The current time in local calendar fields.
  static RavYDateTime NowLocal();
  // Makes the value NowLocal; whether it is valid.
  bool SetToNow();
  bool IsValid() const { return m_status == 0; }

  // Sets the value from calendar fields through the validity test; whether
  // it is valid.
  bool SetFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
  // A UTC file time in local fields; whether it is valid.
  bool FromFileTime(const FILETIME& time);

  // Both valid and this earlier than the other.
  bool IsBefore(const RavYDateTime& other) const;
  // Not (both valid and this later than the other).
  bool IsNotAfter(const RavYDateTime& other) const;

  // "%04d:%02d:%02d:%02d:%02d:%02d" into text; -1 (nothing written) without
  // a text or for an invalid value.
  int16_t Format(RavZString* text) const;
  // Reads year, month, day, hour, minute and second at the fixed places 0,
  // 5, 8, 11, 14 and 17 (separators not examined, a short text has missing
  // fields); whether the result is valid.
  bool Parse(const char* text);
  // -1 for a null text, otherwise Parse: 0 when valid, -1 when not.
  int16_t ParseText(const char* text);

  // Writes the value into the times of the file of the path: bit 1 of which
  // sets the last-write time (the access time is kept); the creation time
  // (bit 0) cannot be set on this platform.  With local set the value is
  // local time.  Whether the time was set.
  bool ApplyToFile(const RavYPathSpecA& path, int32_t which, bool local) const;

  DATE GetValue() const { return m_value; }
  int32_t GetStatus() const { return m_status; }
  // The calendar fields of a valid value; false otherwise.
  bool GetFields(SYSTEMTIME* out) const;

  // Day order of an OLE date: days count backward below 0 while the time of
  // day counts forward, so -1.25 orders as -0.75.
  static double Linear(DATE value) { return value >= 0 ? value : 2.0 * std::ceil(value) - value; }

 private:
  bool SetSystemTime(const SYSTEMTIME& fields);

  DATE m_value = 0.0;
  int32_t m_status = 1;
};
