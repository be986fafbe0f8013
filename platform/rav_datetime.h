// Calendar times in the shape of the Windows time calls: SYSTEMTIME fields,
// OLE Automation dates (DATE: days since 1899-12-30 00:00 with the time of
// day as the fraction) and FILETIME conversions.
#pragma once

#include "platform/rav_types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

using DATE = double;

// Calendar fields to an OLE date.  Years 100 to 9999, every field checked
// against its range (day against the month's length, second 0-59);
// milliseconds are ignored.  Days before 1899-12-30 count backwards while
// the time of day still counts forwards (1899-12-29 06:00 is -1.25).
// FALSE (out untouched) for a field out of range.
INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out);

// OLE date to calendar fields, the time of day rounded to the nearest second
// (a rounding to midnight moves to the next day).  FALSE for a value that is
// not a number or lies outside years 100 to 9999.
INT VariantTimeToSystemTime(DATE value, SYSTEMTIME* out);

// The current time in UTC.
void GetSystemTime(SYSTEMTIME* out);

// FILETIME (100 ns since 1601-01-01) and calendar fields; years 1601-30827.
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out);
BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out);

// Between UTC and local file times by the C library's time-zone rules for
// that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
