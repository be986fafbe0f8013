#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

using F = RavZTiffExifBasicFunctions;

std::string S(const RavZString& s) { return static_cast<const char*>(s); }

// Sets TZ for one scope and restores the previous zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

int64_t Local(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = 0;
  return static_cast<int64_t>(mktime(&t));
}

class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    RavZTiffExifIFD empty;
    x.InsertIFD(empty, -1);
    x.InsertExifIFD(empty, -1);
    x.InsertGPSIFD(empty, -1);
  }
  void Rational(uint16_t number, uint32_t n, uint32_t d) {
    RavZTiffExifTag t;
    t.SetRATIONALValue(number, n, d);
    x.SetExifTag(t, 0);
  }
  void SRational(uint16_t number, int32_t n, int32_t d) {
    RavZTiffExifTag t;
    t.SetSRATIONALValue(number, n, d);
    x.SetExifTag(t, 0);
  }
  void Short(uint16_t number, uint16_t v) {
    RavZTiffExifTag t;
    t.SetSHORTValue(number, v);
    x.SetExifTag(t, 0);
  }
  void Ascii(uint16_t number, const char* text) {
    RavZTiffExifTag t;
    t.SetASCII(number, text);
    x.SetExifTag(t, 0);
  }
  RavZTiffExif x;
};

}  // namespace

TEST(RavZTiffExifTexts, Formatters) {
  EXPECT_EQ(S(F::FormatExposureTime(0.004)), "1/250  ");
  EXPECT_EQ(S(F::FormatExposureTime(0.5)), "1/2.0  ");
  EXPECT_EQ(S(F::FormatExposureTime(2.5)), "2.5 sec");
  EXPECT_EQ(S(F::FormatExposureTime(30)), "30  sec");
  EXPECT_EQ(S(F::FormatFNumber(5.6, 0)), "F5.6 ");
  EXPECT_EQ(S(F::FormatFNumber(5.6, 1)), "F5.6");
  EXPECT_EQ(S(F::FormatFNumber(0.95, 1)), "F0.95");
  EXPECT_EQ(S(F::FormatFNumber(16, 1)), "F16");
  EXPECT_EQ(S(F::FormatFNumber(5.6, 2)), "");
  EXPECT_EQ(S(F::FormatExposureBias(0)), " 0.0EV");
  EXPECT_EQ(S(F::FormatExposureBias(-0.7)), "-0.7EV");
  EXPECT_EQ(S(F::FormatExposureBias(0.3)), "+0.3EV");

  const struct {
    double t;
    int32_t p, q;
  } snaps[] = {{1.0 / 250, 1, 250}, {1.0 / 3000, 1, 3000}, {0.5, 5, 10}, {2, 2, 1}, {75.4, 75, 1}, {0, 0, 0},
               {1e300, 214748364, 1}};
  for (const auto& c : snaps) {
    int32_t r[2] = {-1, -1};
    F::ExposureTimeToStandardRational(r, c.t, nullptr);
    EXPECT_EQ(r[0], c.p) << c.t;
    EXPECT_EQ(r[1], c.q) << c.t;
  }
  EXPECT_EQ(S(F::FormatStandardExposureTime(0.5, nullptr, false, nullptr, nullptr)), "0,5");
  EXPECT_EQ(S(F::FormatStandardExposureTime(0.5, nullptr, false, nullptr, ".")), "0.5");
  EXPECT_EQ(S(F::FormatStandardExposureTime(0.004, nullptr, true, "1/", nullptr)), "1/250");
  EXPECT_EQ(S(F::FormatStandardExposureTime(0, nullptr, false, nullptr, nullptr)), "");

  EXPECT_EQ(S(F::FormatFocalLengthNumber(18)), "18");
  EXPECT_EQ(S(F::FormatFocalLengthNumber(5.8)), "5.8");
  EXPECT_EQ(S(F::FormatFocalLengthNumber(10)), "10.0");
  EXPECT_EQ(S(F::FormatFocalLengthNumber(55.04)), "55");
  EXPECT_EQ(S(F::FormatFocalLengthNumber(1e20)), "2147483647");
  RavZString lens("keep");
  EXPECT_EQ(F::FormatLensSpecification(lens, 0, 55, 3.5, 5.6), -1);
  EXPECT_EQ(S(lens), "keep");
  ASSERT_EQ(F::FormatLensSpecification(lens, 18, 55, 3.5, 5.6), 0);
  EXPECT_EQ(S(lens), "18-55mm F/3.5-5.6");
  F::FormatLensSpecification(lens, 50, 50, 1.4, 1.4);
  EXPECT_EQ(S(lens), "50mm F/1.4");
  F::FormatLensSpecification(lens, 50, 50, 0, 0);
  EXPECT_EQ(S(lens), "50mm");
  // A focal length or f-number no lens has (a record read from the wrong
  // place) gives no text; the bounds themselves do.
  for (const auto& [f1, f2, n1, n2] : {std::array<double, 4>{0.9, 1.0, 1.4e59, 1.4e59},
                                       std::array<double, 4>{18, 55, 3.5, 1e136}, std::array<double, 4>{18, 6000, 4, 4},
                                       std::array<double, 4>{50, 50, 0.3, 0.3}, std::array<double, 4>{50, 50, 200, 200}}) {
    lens = "keep";
    EXPECT_EQ(F::FormatLensSpecification(lens, f1, f2, n1, n2), -1) << f1 << " " << f2 << " " << n1;
    EXPECT_EQ(S(lens), "keep");
  }
  ASSERT_EQ(F::FormatLensSpecification(lens, 1, 5200, 0.5, 128), 0);
  EXPECT_EQ(S(lens), "1.0-5200mm F/0.5-128.0");
}

TEST_F(Texts, ValueTexts) {
  EXPECT_EQ(S(x.GetFlashShortText(true)), "      ");
  EXPECT_EQ(S(x.GetFlashText(true)), "");
  const struct {
    uint16_t flash;
    const char* text;
    const char* shortText;
    const char* japaneseShort;
  } flashes[] = {{0x0F, "Fire/Retern", "Fire/Return", "発光OK"},
                 {0x01, "Fire", "Fire", "発光  "},
                 {0x05, "Fire/No return", "Fire/No return", "発光NG"},
                 {0x00, "Not fire", "Not fire", "非発光"},
                 {0x03, "Unknown", "Unknown", "不明  "}};
  for (const auto& c : flashes) {
    Short(37385, c.flash);
    EXPECT_EQ(S(x.GetFlashText(true)), c.text);
    EXPECT_EQ(S(x.GetFlashShortText(true)), c.shortText);
    EXPECT_EQ(S(x.GetFlashShortText(false)), c.japaneseShort);
  }
  Ascii(36867, "2010:10:18 12:34:56");
  Ascii(37521, "50");
  EXPECT_EQ(S(x.GetDateTimeOriginalText()), "2010/10/18 12:34:56.50");
  Ascii(36867, "2010:10:18");
  EXPECT_EQ(S(x.GetDateTimeOriginalText()), "");

  Short(34850, 3);
  SRational(37380, 3, 10);
  EXPECT_EQ(S(x.GetProgramSummaryText(true)), "Av +0.3EV");
  SRational(37380, 12, 1);
  EXPECT_EQ(S(x.GetProgramSummaryText(true)), "Av        ");
  Short(34850, 1);
  EXPECT_EQ(S(x.GetProgramSummaryText(true)), "Manual    ");
  EXPECT_EQ(S(x.GetExposureProgramText(false)), "マニュアル");
  Short(34850, 0);
  EXPECT_EQ(S(x.GetExposureProgramText(true)), "Unknown");

  EXPECT_EQ(S(x.GetExposureSummaryText(true)), "             ");
  Rational(33437, 56, 10);
  Rational(33434, 1, 250);
  EXPECT_EQ(S(x.GetExposureSummaryText(true)), "F5.6  1/250   ");
  Short(34855, 400);
  EXPECT_EQ(S(x.GetISOSpeedText()), "ISO400 ");
  Rational(37386, 35, 1);
  EXPECT_EQ(S(x.GetFocalLengthText()), "35.0mm");

  const struct {
    const char* make;
    const char* model;
    const char* name;
  } names[] = {{"Maker", "MAKER X1", "MAKER X1"}, {"Maker", "X1", "Maker X1"}, {"", "X1", "X1"}};
  for (const auto& c : names) {
    if (*c.make) {
      x.SetMake(c.make, 0);
    } else {
      x.DeleteTag(0, 271);
    }
    x.SetModel(c.model, 0);
    EXPECT_EQ(S(x.GetCameraName()), c.name);
  }

  RavZTiffExifTag t;
  t.SetASCII(1, "S");
  x.SetGPSTag(t, 0);
  RavZBufferRavZTiffExifRational dms(3, true);
  *dms.GetAt(0) = {33, 1};
  *dms.GetAt(1) = {52, 1};
  *dms.GetAt(2) = {1234, 100};
  t.SetRATIONAL(2, dms);
  x.SetGPSTag(t, 0);
  EXPECT_EQ(S(x.GetGPSLatitudeText(true)), "S.L. 33°52′12.34″");
  EXPECT_EQ(S(x.GetGPSLatitudeText(false)), "南緯 33°52′12.34″");
  EXPECT_EQ(S(x.GetGPSLongitudeText(true)), "");
  t.SetBYTEValue(5, 0);
  x.SetGPSTag(t, 0);
  t.SetRATIONALValue(6, 1234, 10);
  x.SetGPSTag(t, 0);
  EXPECT_EQ(S(x.GetGPSAltitudeText(true)), "  123.40m above sea level");
}

TEST(RavZTiffExifTexts, DatesInTheProcessTimeZone) {
  for (const char* zone : {"UTC", "JST-9"}) {
    ScopedTimeZone tz(zone);
    EXPECT_EQ(F::ParseDateTimeText("2010-10-18T12:00:00+09:00"), Local(2010, 10, 18, 12, 0, 0) + 32400) << zone;
    EXPECT_EQ(F::ParseDateTimeText("2010/10/18 12:00:00"), Local(2010, 10, 18, 12, 0, 0));
    EXPECT_EQ(F::ParseDateTimeText("20101018"), Local(2010, 10, 18, 0, 0, 0));
    EXPECT_EQ(F::ParseDateTimeText("2010:10:18 01:02:03"), Local(2010, 10, 18, 1, 2, 3));
    EXPECT_EQ(F::ParseExifDateTime("2010:10"), Local(2010, 10, 0, 0, 0, 0));
    const uint8_t date[] = {'2', '0', '1', '0', '1', '0', '1', '8'};
    const uint8_t time[] = {'1', '2', '0', '0', '0', '0', '-', '0', '1', '3', '0'};
    EXPECT_EQ(F::ParseIptcDateTime(date, 8, time, 11), Local(2010, 10, 18, 12, 0, 0) - 5400);
    RavZString text;
    F::FormatExifDateTime(text, Local(2010, 10, 18, 12, 34, 56));
    EXPECT_EQ(S(text), "2010:10:18 12:34:56");
  }
  // Texts shorter than their fields never read past their end.
  EXPECT_NO_FATAL_FAILURE(F::ParseDateTimeText("2010-1"));
  EXPECT_NO_FATAL_FAILURE(F::ParseDateTimeText(""));
}

TEST(RavZTiffExifTexts, OrientationKeywords) {
  RavZIniFileIOSection section;
  section.SetString("Orientation", "TOPRIGHT_TO_BOTTOMRIGHT");
  EXPECT_EQ(F::ReadOrientationKeyword(&section, "Orientation", 1), 6);
  section.SetString("Orientation", "LEFT");
  EXPECT_EQ(F::ReadOrientationKeyword(&section, "Orientation", 4), 4);
  EXPECT_EQ(F::ReadOrientationKeyword(nullptr, "Orientation", 2), 2);
  ASSERT_EQ(F::WriteOrientationKeyword(&section, "Orientation", 8), 0);
  EXPECT_EQ(F::ReadOrientationKeyword(&section, "Orientation", 1), 8);
  EXPECT_EQ(F::WriteOrientationKeyword(nullptr, "Orientation", 8), -1);
}
