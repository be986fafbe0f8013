/*
 * Checks date-time values kept as day numbers, from text or field input through comparison and
 * conversion to a file's modification time. RavYDateTime is tested for parsing and order, then the
 * SYSTEMTIME and DATE conversions it shares its number format with, then RavZTime. The last test
 * joins the classes: ApplyToFile writes a time, and stat and RavZGetFileModifiedTime read it back.
 * Failing calls are tested as closely as good ones, including what they leave in their outputs.
 */
#include "RavY/RavYDateTime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>

#include "support/RavTestTempDir.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZTime.h"

namespace {

TEST(RavYDateTime, ParseAndFormat) {
  RavYDateTime exif, engine;
  // Date and time may be parted by a space or a colon; Format writes the colon form whichever was
  // read.
  EXPECT_TRUE(exif.Parse("2010:10:18 12:34:56"));
  EXPECT_TRUE(engine.Parse("2010:10:18:12:34:56"));
  EXPECT_EQ(exif.GetValue(), engine.GetValue());
  RavZString text;
  EXPECT_EQ(exif.Format(&text), 0);
  EXPECT_EQ(std::string(text), "2010:10:18:12:34:56");
  EXPECT_EQ(exif.Format(nullptr), -1);

  for (const char* bad : {"2010:02:30:00:00:00", "2010", "2010:13:01:00:00:00", "2010:01:01:24:00:00",
                          "2010:01:01:00:00:60", "", "abcd:ef"}) {
    RavYDateTime t;
    EXPECT_FALSE(t.Parse(bad)) << bad;
    EXPECT_EQ(t.ParseText(bad), -1) << bad;
    RavZString out("kept");
    EXPECT_EQ(t.Format(&out), -1);
    // A failed Format leaves the old text in place, so callers must look at the return value.
    EXPECT_EQ(std::string(out), "kept");
  }
  RavYDateTime t;
  EXPECT_EQ(t.ParseText(nullptr), -1);
  EXPECT_EQ(t.ParseText("2010:10:18 12:34:56"), 0);
}

TEST(RavYDateTime, Order) {
  RavYDateTime invalid, valid;
  valid.Parse("2010:10:18 12:34:56");
  EXPECT_FALSE(invalid.IsValid());
  // An invalid operand makes IsBefore false and IsNotAfter true in both directions, so values that
  // include invalid ones cannot be sorted by these calls.
  EXPECT_FALSE(invalid.IsBefore(valid));
  EXPECT_FALSE(valid.IsBefore(invalid));
  EXPECT_TRUE(invalid.IsNotAfter(valid));
  EXPECT_TRUE(valid.IsNotAfter(invalid));

  // Before day 0 the fraction still counts forward from the whole day: -1.25 is day -1 plus 0.25,
  // or -0.75 on a straight line. Evening is stored as -1.75 and becomes -0.25; comparing the
  // stored numbers would put it before morning.
  EXPECT_DOUBLE_EQ(RavYDateTime::Linear(-1.25), -0.75);
  RavYDateTime morning, evening;  // 1899-12-29 06:00 and 18:00
  ASSERT_TRUE(morning.SetFields(1899, 12, 29, 6, 0, 0));
  ASSERT_TRUE(evening.SetFields(1899, 12, 29, 18, 0, 0));
  EXPECT_DOUBLE_EQ(morning.GetValue(), -1.25);
  EXPECT_TRUE(morning.IsBefore(evening));
  EXPECT_FALSE(evening.IsBefore(morning));
  EXPECT_TRUE(morning.IsNotAfter(evening));
}

TEST(RavYDateTime, OleDatesRoundTrip) {
  // Every second of one day, and the first and last valid days.
  for (int s = 0; s < 86400; ++s) {
    // The third field is the weekday; it stays 0, and the conversion must succeed without it.
    SYSTEMTIME in {2010, 10, 0, 18, static_cast<WORD>(s / 3600), static_cast<WORD>(s / 60 % 60),
                   static_cast<WORD>(s % 60), 0};
    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&in, &d));
    SYSTEMTIME out {};
    ASSERT_TRUE(VariantTimeToSystemTime(d, &out));
    ASSERT_EQ(out.wHour * 3600 + out.wMinute * 60 + out.wSecond, s);
    ASSERT_EQ(out.wDay, 18);
  }
  for (const SYSTEMTIME& in : {SYSTEMTIME{100, 1, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{100, 1, 0, 1, 23, 59, 59, 0},
                               SYSTEMTIME{9999, 12, 0, 31, 0, 0, 0, 0}, SYSTEMTIME{9999, 12, 0, 31, 23, 59, 59, 0},
                               SYSTEMTIME{1899, 12, 0, 29, 12, 34, 56, 0}}) {
    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&in, &d));
    SYSTEMTIME out {};
    ASSERT_TRUE(VariantTimeToSystemTime(d, &out));
    EXPECT_EQ(out.wYear, in.wYear);
    EXPECT_EQ(out.wMonth, in.wMonth);
    EXPECT_EQ(out.wDay, in.wDay);
    EXPECT_EQ(out.wHour * 3600 + out.wMinute * 60 + out.wSecond, in.wHour * 3600 + in.wMinute * 60 + in.wSecond);
  }
  SYSTEMTIME early {99, 12, 0, 31, 0, 0, 0, 0}, out {};
  DATE d = 0;
  EXPECT_FALSE(SystemTimeToVariantTime(&early, &d));
  // 3e6 lies past the last valid day, 9999-12-31, which is 2958465.
  EXPECT_FALSE(VariantTimeToSystemTime(3e6, &out));
  // NaN compares false with everything, so a range check made only of "too small" and "too large"
  // tests would let it through.
  EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &out));
}

TEST(RavZTime, LocalFieldsAndLateYears) {
  RavZTime unset;
  int32_t y = 7, m = 7, d = 7, h = 7, mi = 7, s = 7;
  EXPECT_EQ(unset.GetLocalFields(&y, &m, &d, &h, &mi, &s), -1);
  // Six untouched sevens make 42, which shows that the failed call wrote no field.
  EXPECT_EQ(y + m + d + h + mi + s, 42);

  RavZTime late;
  ASSERT_EQ(late.Set(2040, 6, 1, 12, 0, 0, -1), 0);
  // The seconds no longer fit in 32 bits from January 2038 on, so the value must not be narrowed.
  EXPECT_GT(late.GetValue(), INT32_MAX);
  ASSERT_EQ(late.GetLocalFields(&y, &m, &d, &h, &mi, &s), 0);
  EXPECT_EQ(y, 2040);
  EXPECT_EQ(m, 6);
}

class RavYDateTimeFile : public RavTestTempDirFixture {};

TEST_F(RavYDateTimeFile, ApplyToFileSetsOnlyTheModificationTime) {
  const std::string name = tempFile("t.txt");
  std::ofstream(name) << "x";
  struct stat before {};
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  RavYPathSpecA path;
  ASSERT_EQ(path.SetFileName(name.c_str()), 0);

  RavYDateTime when;
  ASSERT_TRUE(when.SetFields(2001, 2, 3, 4, 5, 6));
  EXPECT_FALSE(when.ApplyToFile(path, 0, false));
  EXPECT_FALSE(when.ApplyToFile(path, 1, false));
  EXPECT_TRUE(when.ApplyToFile(path, 2, false));
  struct stat after {};
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  // The fields are taken as UTC: midnight of that day is 981158400, and 4:05:06 adds 14706
  // seconds.
  EXPECT_EQ(after.st_mtime, 981173106);  // 2001-02-03 04:05:06 UTC
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);

  RavZTime t;
  EXPECT_EQ(RavZGetFileModifiedTime(t, name.c_str()), 0);
  EXPECT_EQ(t.GetValue(), 981173106);
  EXPECT_EQ(RavZGetFileModifiedTime(t, tempFile("missing").c_str()), -1);
  // The failed lookup keeps the time read before.
  EXPECT_EQ(t.GetValue(), 981173106);

  RavYPathSpecA missing;
  missing.SetFileName(tempFile("missing").c_str());
  EXPECT_FALSE(when.ApplyToFile(missing, 2, false));
}

}  // namespace
