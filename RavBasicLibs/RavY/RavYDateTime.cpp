/*
 * Builds date values from calendar fields, file times, the clock or fixed-position text, and
 * compares, formats and writes them to files. SetSystemTime decides validity: the other setters
 * end in it, and it marks the value invalid before it tests anything. Readers check that status
 * first, so a failed conversion leaves a value that formats to nothing and is before no other.
 */
#include "RavY/RavYDateTime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "RavY/RavYPathSpecA.h"
#include "platform/rav_file.h"
#include "platform/rav_path.h"

namespace {

// atoi of the characters [start, start + count) that exist in a text of
// length bytes: blanks skipped, an optional sign, digits up to the first
// other character; 0 when there are none.
int32_t FieldAt(const char* text, size_t length, size_t start, size_t count) {
  if (start >= length) return 0;
  // Clamps the field to the text, so a text that stops inside a field still yields the digits it
  // has. The callers ask for at most four characters, which keeps the sum below far from overflow.
  size_t end = start + count < length ? start + count : length;
  size_t i = start;
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int32_t value = 0;
  for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

}  // namespace

RavYDateTime::RavYDateTime() { SetFields(0, 0, 0, 0, 0, 0); }

bool RavYDateTime::SetSystemTime(const SYSTEMTIME& fields) {
  // Invalid until proven otherwise, so the early returns below need no cleanup and no earlier
  // value survives a failed set.
  m_value = 0.0;
  m_status = 1;
  DATE value = 0.0;
  SYSTEMTIME back {};
  if (!SystemTimeToVariantTime(&fields, &value) || !VariantTimeToSystemTime(value, &back)) return false;
  // The weekday and the milliseconds are left out of the comparison: SetFields leaves both 0,
  // while a clock reading fills them in.
  if (back.wYear != fields.wYear || back.wMonth != fields.wMonth || back.wDay != fields.wDay ||
      back.wHour != fields.wHour || back.wMinute != fields.wMinute || back.wSecond != fields.wSecond)
    return false;
  m_value = value;
  m_status = 0;
  return true;
}

bool RavYDateTime::SetFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second) {
  const int32_t values[6] = {year, month, day, hour, minute, second};
  for (int32_t v : values) {
    // The range test must come before the narrowing to WORD. A month of 65537 would otherwise wrap
    // to 1 and pass as January.
    if (v < 0 || v > 0xFFFF) {
      m_value = 0.0;
      m_status = 1;
      return false;
    }
  }
  SYSTEMTIME t {};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return SetSystemTime(t);
}

RavYDateTime RavYDateTime::NowUtc() {
  SYSTEMTIME now {};
  GetSystemTime(&now);
  RavYDateTime result;
  result.SetSystemTime(now);
  return result;
}

RavYDateTime RavYDateTime::NowLocal() {
  const time_t now = time(nullptr);
  struct tm local {};
  RavYDateTime result;
  // struct tm counts years from 1900 and months from 0. If the conversion fails, the result stays
  // invalid as constructed.
  if (localtime_r(&now, &local) != nullptr)
    result.SetFields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec);
  return result;
}

bool RavYDateTime::SetToNow() {
  *this = NowLocal();
  return IsValid();
}

bool RavYDateTime::FromFileTime(const FILETIME& time) {
  m_value = 0.0;
  m_status = 1;
  FILETIME local {};
  SYSTEMTIME fields {};
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &fields)) return false;
  return SetSystemTime(fields);
}

bool RavYDateTime::IsBefore(const RavYDateTime& other) const {
  // Raw values misorder dates below 0: -1.75 is 18:00 and -1.25 is 06:00 of the same day, yet
  // -1.75 is the smaller number. Linear gives -0.25 and -0.75, which order correctly.
  return IsValid() && other.IsValid() && Linear(m_value) < Linear(other.m_value);
}

bool RavYDateTime::IsNotAfter(const RavYDateTime& other) const {
  // An invalid operand makes this true, whereas IsBefore is false for it, so the two do not stand
  // in for each other when validity is unknown.
  return !(IsValid() && other.IsValid() && Linear(m_value) > Linear(other.m_value));
}

bool RavYDateTime::GetFields(SYSTEMTIME* out) const {
  return IsValid() && out != nullptr && VariantTimeToSystemTime(m_value, out);
}

int16_t RavYDateTime::Format(RavZString* text) const {
  if (text == nullptr || !IsValid()) return -1;
  SYSTEMTIME t {};
  if (VariantTimeToSystemTime(m_value, &t)) {
    text->Format("%04d:%02d:%02d:%02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  } else {
    text->Format("%04d:%02d:%02d:%02d:%02d:%02d", -1, -1, -1, -1, -1, -1);
  }
  return 0;
}

bool RavYDateTime::Parse(const char* text) {
  if (text == nullptr) {
    m_value = 0.0;
    m_status = 1;
    return false;
  }
  const size_t n = std::strlen(text);
  // "2024:03:05:07:08:09" gives 2024, 3, 5, 7, 8, 9. "2024:03:05" alone is read as midnight of
  // that day, because the missing time fields count as 0.
  return SetFields(FieldAt(text, n, 0, 4), FieldAt(text, n, 5, 2), FieldAt(text, n, 8, 2), FieldAt(text, n, 11, 2),
                   FieldAt(text, n, 14, 2), FieldAt(text, n, 17, 2));
}

int16_t RavYDateTime::ParseText(const char* text) {
  if (text == nullptr) return -1;
  return Parse(text) ? 0 : -1;
}

bool RavYDateTime::ApplyToFile(const RavYPathSpecA& path, int32_t which, bool local) const {
  SYSTEMTIME fields {};
  FILETIME time {};
  if (!IsValid() || !VariantTimeToSystemTime(m_value, &fields) || !SystemTimeToFileTime(&fields, &time))
    return false;
  if (local) {
    FILETIME utc {};
    if (LocalFileTimeToFileTime(&time, &utc)) time = utc;
  }
  // Only the last-write time can be set here.
  if ((which & 2) == 0) return false;
  std::string posix;
  if (!RavPlatformToPosixPath(path.GetPathA(), &posix) || posix.empty()) return false;
  // O_NONBLOCK keeps the open from waiting for a reader when the path names a FIFO.
  const int fd = ::open(posix.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int64_t seconds = 0, nanoseconds = 0;
  RavPlatformFileTimeToUnix(time, &seconds, &nanoseconds);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // With UTIME_OMIT the access time is kept and tv_sec of that entry is ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  const bool ok = ::futimens(fd, times) == 0;
  ::close(fd);
  return ok;
}
