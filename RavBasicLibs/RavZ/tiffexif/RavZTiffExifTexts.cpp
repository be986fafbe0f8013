// Display texts of EXIF values, the conversions between EXIF date texts and
// times, and the orientation keywords of parameter text.  Texts are UTF-8;
// the fixed-width cells count a CJK character as two columns.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZTime.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Getters compare with this by exact equality, so it marks a missing value where 0 or a negative
// number is a legal reading.
constexpr double kTextUndefined = RAVZ_EXIF_UNDEFINED;

// Denominators q of the fractional times 1/q, used for times below 0.275 s: 125 stands for 1/125
// s.
constexpr int32_t kDenominators[] = {4,    5,    6,    8,    10,   13,    15,    20,    25,    30,    40,   45,
                                     50,   60,   80,   90,   100,  125,   160,   180,   200,   250,   320,  350,
                                     400,  500,  640,  750,  800,  1000,  1250,  1500,  1600,  2000,  2500, 3000,
                                     3200, 4000, 5000, 6000, 6400, 8000, 10000, 12000, 12800, 16000, 20000};
// The longer times in tenths of a second, so that 0.3 s and 3.2 s stay integers: 3 is 0.3 s, 32 is
// 3.2 s and 600 is 60 s.
constexpr int32_t kTenths[] = {3,  4,  5,  6,  7,  8,   10,  13,  15,  16,  20,  25,  30, 32,
                               40, 50, 60, 80, 100, 130, 150, 200, 250, 300, 380, 470, 600};

// The counts come from the array sizes, so a step added to either scale needs no other change
// here.
const RavZTiffExifBasicFunctions::ExposureScaleTables kBuiltInScales = {
    kDenominators, static_cast<int32_t>(sizeof kDenominators / sizeof kDenominators[0]), kTenths,
    static_cast<int32_t>(sizeof kTenths / sizeof kTenths[0])};

// The codes 1 to 8 match the range that WriteOrientationKeyword accepts; the row with the null
// name closes the table and must stay last.
const RavZKeywordTable kOrientationKeywords[] = {
    {"TOPLEFT_TO_TOPRIGHT", 1},       {"TOPRIGHT_TO_TOPLEFT", 2},     {"BOTTOMRIGHT_TO_BOTTOMLEFT", 3},
    {"BOTTOMLEFT_TO_BOTTOMRIGHT", 4}, {"TOPLEFT_TO_BOTTOMLEFT", 5},   {"TOPRIGHT_TO_BOTTOMRIGHT", 6},
    {"BOTTOMRIGHT_TO_TOPRIGHT", 7},   {"BOTTOMLEFT_TO_TOPLEFT", 8},   {nullptr, 0},
};

// A double cut to an int, saturated; NaN gives 0.
int32_t SaturateInt(double v) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
  // The cast cuts toward zero, so 2.9 gives 2 and -2.9 gives -2; callers that want rounding add
  // their own offset first.
  return static_cast<int32_t>(v);
}

// The format must hold exactly one conversion, and it must be one for a double, since v is the
// only argument passed on.
RavZString Formatted(const char* format, double v) {
  RavZString s;
  s.Format(format, v);
  return s;
}

// Decimal value of the characters at 1-based positions first..first+count-1
// that lie inside the text; none inside gives 0.
int32_t Field(const char* text, size_t length, size_t first, size_t count) {
  // Rejecting a start past the end also keeps length - (first - 1) below from wrapping around in
  // unsigned arithmetic.
  if (text == nullptr || first < 1 || first > length) return 0;
  char buffer[16] = {};
  // At most 15 characters are copied, so the zeroed buffer keeps its terminator and the source
  // text itself needs none.
  const size_t n = std::min(count, std::min(length - (first - 1), sizeof buffer - 1));
  std::memcpy(buffer, text + first - 1, n);
  // Parsing stops at the first character that is no digit, so "5:" gives 5 and a field of blanks
  // or letters gives 0.
  return static_cast<int32_t>(std::strtol(buffer, nullptr, 10));
}

// Fields are handed on without a range check; a part missing from the text arrives here as 0, even
// for month and day.
int64_t LocalTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  RavZTime t;
  t.Set(year, month, day, hour, minute, second, 0);
  return t.GetValue();
}

struct TwoTexts {
  const char* english;
  const char* japanese;
};

}  // namespace

// --- Formatters --------------------------------------------------------------------------------

RavZString RavZTiffExifBasicFunctions::FormatExposureTime(double t) {
  // Callers pass only t above 0, as t is a divisor here. The limits lie just beside 1/3, 1 and 10,
  // so slightly inexact values still take the expected form: 0.004 gives "1/250  ", 0.5 gives
  // "1/2.0  ", 2.5 gives "2.5 sec" and 30 gives "30  sec".
  if (t < 0.334) return Formatted("1/%-5.0f", 1.0 / t);
  if (t < 0.999) return Formatted("1/%-3.1f  ", 1.0 / t);
  if (t < 9.99) return Formatted("%-3.1f sec", t);
  return Formatted("%-3.0f sec", t);
}

RavZString RavZTiffExifBasicFunctions::FormatFNumber(double f, int32_t form) {
  // Form 0 pads the number to four characters for column output, form 1 does not pad: 5.6 gives
  // "F5.6 " or "F5.6", 11 gives "F11  " or "F11". Another form gives an empty text.
  if (form != 0 && form != 1) return RavZString();
  if (f < 1.0) return Formatted(form == 0 ? "F%-4.2f" : "F%0.2f", f);
  if (f < 10.0) return Formatted(form == 0 ? "F%-4.1f" : "F%0.1f", f);
  return Formatted(form == 0 ? "F%-4.0f" : "F%0.0f", f);
}

RavZString RavZTiffExifBasicFunctions::FormatExposureBias(double e) {
  // The leading blank stands where the sign would be, so zero is as wide as "+0.7EV".
  if (e == 0.0) return RavZString(" 0.0EV");
  if (e > 0.0) return Formatted("+%3.1fEV", e);
  // The sign is in the format, so the value is negated to keep a second minus out: -0.7 gives
  // "-0.7EV".
  return Formatted("-%3.1fEV", -e);
}

void RavZTiffExifBasicFunctions::ExposureTimeToStandardRational(int32_t out[2], double t,
                                                                const ExposureScaleTables* tables) {
  // Cleared first, so each early return leaves 0/0, which FormatStandardExposureTime turns into an
  // empty text.
  out[0] = out[1] = 0;
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // times.
  if (!(t > 0.0)) return;
  // Both scales are taken from the same struct, so a caller's table has to supply the denominators
  // and the tenths.
  const ExposureScaleTables& s = tables != nullptr ? *tables : kBuiltInScales;
  // 0.275 is midway between 1/4 s, the longest built-in fraction, and 0.3 s, the shortest built-in
  // step in tenths. The search runs on the reciprocal: 0.0167 s gives about 59.9, nearest to 60,
  // hence 1/60.
  if (t < 0.275) {
    const int32_t i = FindNearestStep(s.denominators, s.denominatorCount, 1.0 / t);
    if (i < 0) return;
    out[0] = 1;
    out[1] = s.denominators[i];
    return;
  }
  if (t > 61.0) {
    // Whole seconds rounded at the tenths, saturated for huge times.
    const int64_t tenths = std::min<int64_t>(SaturateInt(t * 10.0), 2147483647 - 5);
    // Adding 5 tenths before the integer division rounds to the nearest second: 90.5 s is 905
    // tenths, 910 / 10 gives 91, while 75.25 s is 752 tenths and gives 75.
    out[0] = static_cast<int32_t>((tenths + 5) / 10);
    out[1] = 1;
    return;
  }
  const int32_t i = FindNearestStep(s.tenths, s.tenthCount, t * 10.0);
  if (i < 0) return;
  const int32_t e = s.tenths[i];
  // Only the denominators 10 and 1 are produced, as the text formatter knows just these for longer
  // times: 13 becomes 13/10, 15 stays 15/10 and is not reduced to 3/2, and 20 becomes 2/1.
  if (e % 10 != 0) {
    out[0] = e;
    out[1] = 10;
  } else {
    out[0] = e / 10;
    out[1] = 1;
  }
}

RavZString RavZTiffExifBasicFunctions::FormatStandardExposureTime(double t, const ExposureScaleTables* tables,
                                                                  bool usePrefix, const char* prefix,
                                                                  const char* separator) {
  int32_t r[2];
  ExposureTimeToStandardRational(r, t, tables);
  const int32_t p = r[0], q = r[1];
  RavZString s;
  // Tested before p == 1, because one full second is 1/1 and must read "1", not "1/1".
  if (q == 1) {
    s.Format("%d", p);
  } else if (p == 1) {
    // Reached only when the step picked from a caller's table is a denominator of 0; the built-in
    // scale has none.
    if (q == 0) {
      s = "Bulb";
    } else if (usePrefix) {
      // The prefix takes the place of "1/": 1/60 s with the prefix "x" gives "x60", and a null
      // prefix leaves the bare "60".
      s.Format("%s%d", prefix != nullptr ? prefix : "", q);
    } else {
      s.Format("1/%d", q);
    }
  } else if (q == 10) {
    // The tenths are split by integer arithmetic: 13/10 gives "1.3" with the separator "." and
    // "1,3" when the separator is null.
    if (separator != nullptr) {
      s.Format("%d%s%d", p / 10, separator, p % 10);
    } else {
      s.Format("%d,%d", p / 10, p % 10);
    }
  }
  return s;
}

RavZString RavZTiffExifBasicFunctions::FormatFocalLengthNumber(double x) {
  // The small offset lifts values stored just below a tenth, since the digits are then cut and not
  // rounded: 5.8 becomes 5.805 and gives "5.8", 17.996 becomes 18.001 and gives "18", but 17.96
  // gives "17.9".
  const double a = x + 0.005;
  const int32_t w = SaturateInt(a);
  const int32_t d = SaturateInt((a - std::trunc(a)) * 10.0);
  RavZString s;
  // A zero decimal is dropped only above 12: 50 gives "50" while 8 gives "8.0". Because a includes
  // the offset, 12 itself already gives "12".
  if (a > 12.0 && d == 0) {
    s.Format("%d", w);
  } else {
    // The fraction carries the sign of a; dropping it here keeps a second minus from appearing
    // after the point.
    s.Format("%d.%d", w, d < 0 ? -d : d);
  }
  return s;
}

int16_t RavZTiffExifBasicFunctions::FormatLensSpecification(RavZString& out, double f1, double f2, double n1,
                                                            double n2) {
  // Both focal lengths are required, and NaN fails this form of the test too. On -1 the caller's
  // text is left as it was.
  if (!(f1 > 0.0) || !(f2 > 0.0)) return -1;
  // Only what a lens can have: a value outside is a misread, not a text.
  const auto lensFocal = [](double f) { return f >= kLensShortestFocal && f <= kLensLongestFocal; };
  // An f-number of 0 or below means "not given" and passes, leading to a text without aperture;
  // NaN fails both halves and is rejected.
  const auto fNumber = [](double n) { return n <= 0.0 || (n >= kLensWidestFNumber && n <= kLensSmallestFNumber); };
  if (!lensFocal(f1) || !lensFocal(f2) || !fNumber(n1) || !fNumber(n2)) return -1;
  RavZString focal;
  // Equal ends collapse into one number: 50, 50, 1.8, 1.8 gives "50mm F/1.8", and 24, 70, 2.8, 4
  // gives "24-70mm F/2.8-4.0".
  if (f1 == f2) {
    // The cast is needed because a string object cannot pass through a variadic call as text; the
    // temporary lives until the statement ends, which is long enough for Format.
    focal.Format("%smm", static_cast<const char*>(FormatFocalLengthNumber(f1)));
  } else {
    focal.Format("%s-%smm", static_cast<const char*>(FormatFocalLengthNumber(f1)),
                 static_cast<const char*>(FormatFocalLengthNumber(f2)));
  }
  // Both f-numbers must be given; with just one of them the text holds the focal length alone.
  if (n1 > 0.0 && n2 > 0.0) {
    RavZString aperture;
    if (n1 == n2) {
      aperture.Format("F/%0.1f", n1);
    } else {
      aperture.Format("F/%0.1f-%0.1f", n1, n2);
    }
    out.Format("%s %s", static_cast<const char*>(focal), static_cast<const char*>(aperture));
  } else {
    out = focal;
  }
  return 0;
}

// --- Dates -----------------------------------------------------------------------------------

int64_t RavZTiffExifBasicFunctions::ParseExifDateTime(const char* text) {
  // Fields are taken by position from "YYYY:MM:DD hh:mm:ss" and the separators are not checked. A
  // null text counts as length 0, so all fields become 0.
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  return LocalTime(Field(text, n, 1, 4), Field(text, n, 6, 2), Field(text, n, 9, 2), Field(text, n, 12, 2),
                   Field(text, n, 15, 2), Field(text, n, 18, 2));
}

int64_t RavZTiffExifBasicFunctions::ParseDateTimeText(const char* text) {
  if (text == nullptr) text = "";
  const size_t n = std::strlen(text);
  const char fifth = n >= 5 ? text[4] : 0;
  // The fifth character selects the layout. A slash date counts here only with a colon as 14th
  // character, where a time has its first colon.
  if (fifth == '-' || (fifth == '/' && n >= 14 && text[13] == ':')) {
    int32_t hour = 0, minute = 0, second = 0;
    // The time is read only when the text reaches the seconds at position 18; a shorter one keeps
    // 00:00:00.
    if (n > 17) {
      hour = Field(text, n, 12, 2);
      minute = Field(text, n, 15, 2);
      second = Field(text, n, 18, 2);
    }
    int64_t offset = 0;
    if (n > 18 && n > 19 && (text[19] == '+' || text[19] == '-') && n > 23) {
      offset = static_cast<int64_t>(Field(text, n, 21, 2)) * 3600 + static_cast<int64_t>(Field(text, n, 24, 2)) * 60;
      if (text[19] == '-') offset = -offset;
    }
    return LocalTime(Field(text, n, 1, 4), Field(text, n, 6, 2), Field(text, n, 9, 2), hour, minute, second) +
           offset;
  }
  if (fifth == ':') return ParseExifDateTime(text);
  // The remaining layout is the compact YYYYMMDD: "20240517" gives 2024, 5, 17 at midnight.
  return LocalTime(Field(text, n, 1, 4), Field(text, n, 5, 2), Field(text, n, 7, 2), 0, 0, 0);
}

int64_t RavZTiffExifBasicFunctions::ParseIptcDateTime(const uint8_t* date, int32_t dateCount, const uint8_t* time,
                                                      int32_t timeCount) {
  // These defaults stand in for whichever part is missing or too short, so a time without a date
  // is still converted, with year 1900 and month and day 0.
  int32_t year = 1900, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t offset = 0;
  if (date != nullptr && dateCount > 7) {
    const char* d = reinterpret_cast<const char*>(date);
    // The IPTC bytes carry no terminator, so the fixed lengths 8 and 11, already checked against
    // the counts, bound each read.
    year = Field(d, 8, 1, 4);
    month = Field(d, 8, 5, 2);
    day = Field(d, 8, 7, 2);
  }
  if (time != nullptr && timeCount > 10) {
    const char* t = reinterpret_cast<const char*>(time);
    // The layout is hhmmss, a sign, then hhmm: in "102030+0900" the sign is at index 6 and the
    // zone's digits start at positions 8 and 10.
    hour = Field(t, 11, 1, 2);
    minute = Field(t, 11, 3, 2);
    second = Field(t, 11, 5, 2);
    if (t[6] == '+' || t[6] == '-') {
      offset = static_cast<int64_t>(Field(t, 11, 8, 2)) * 3600 + static_cast<int64_t>(Field(t, 11, 10, 2)) * 60;
      if (t[6] == '-') offset = -offset;
    }
  }
  return LocalTime(year, month, day, hour, minute, second) + offset;
}

void RavZTiffExifBasicFunctions::FormatExifDateTime(RavZString& out, int64_t time) {
  // Emptied before anything can fail, so a time that cannot be converted yields an empty text and
  // not the caller's old one.
  out.Empty();
  const time_t t = static_cast<time_t>(time);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return;
  char buffer[128];
  // A four-digit year gives exactly 19 characters, the length that DateText demands.
  if (std::strftime(buffer, sizeof buffer, "%Y:%m:%d %H:%M:%S", &local) == 0) return;
  out = buffer;
}

// --- Orientation keywords -------------------------------------------------------------------

int32_t RavZTiffExifBasicFunctions::ReadOrientationKeyword(const RavZIniFileIOSection* section, const char* key,
                                                           int32_t defaultCode) {
  if (section == nullptr) return defaultCode;
  int32_t values[2] = {0, 0};
  // Any result other than exactly one value falls back to defaultCode, so callers cannot tell an
  // absent key from a rejected one.
  if (section->GetKeyword(key, values, kOrientationKeywords, 2) != 1) return defaultCode;
  return values[0];
}

int16_t RavZTiffExifBasicFunctions::WriteOrientationKeyword(RavZIniFileIOSection* section, const char* key,
                                                            int32_t code) {
  // The range is that of the keyword table, and it also makes the narrowing to uint8_t below
  // lossless.
  if (section == nullptr || code < 1 || code > 8) return -1;
  const uint8_t value = static_cast<uint8_t>(code);
  return section->SetKeyword(key, &value, 1, kOrientationKeywords);
}

// --- Text getters ------------------------------------------------------------------------------

RavZString RavZTiffExif::GetExposureTimeText(bool) const {
  const double t = GetExposureTime();
  // The test also protects FormatExposureTime, which divides by t.
  return t > 0.0 ? FormatExposureTime(t) : RavZString();
}

RavZString RavZTiffExif::GetShutterSpeedText(bool) const {
  const double v = GetShutterSpeedValue();
  // The APEX shutter value v stands for 2^-v seconds: 8 gives 1/256 s and -1 gives 2 s. Zero and
  // negative values are therefore valid, and only the marker means missing.
  return v != kTextUndefined ? FormatExposureTime(std::pow(2.0, -v)) : RavZString();
}

RavZString RavZTiffExif::GetEffectiveExposureTimeText(bool) const {
  const double t = GetEffectiveExposureTime();
  return t > 0.0 ? FormatExposureTime(t) : RavZString();
}

RavZString RavZTiffExif::GetFNumberText(bool, int32_t form) const {
  const double f = GetFNumber();
  return f > 0.0 ? FormatFNumber(f, form) : RavZString();
}

RavZString RavZTiffExif::GetApertureText(bool, int32_t form) const {
  const double a = GetApertureValue();
  // An APEX aperture of 0 is valid (F1), hence the comparison with the marker where the f-number
  // getters test for above 0.
  return a != kTextUndefined ? FormatFNumber(RoundApexThirds(a), form) : RavZString();
}

RavZString RavZTiffExif::GetEffectiveFNumberText(bool, int32_t form) const {
  const double f = GetEffectiveFNumber();
  return f > 0.0 ? FormatFNumber(f, form) : RavZString();
}

RavZString RavZTiffExif::GetExposureBiasText(bool) const {
  const double e = GetExposureBiasValue();
  return e != kTextUndefined ? FormatExposureBias(e) : RavZString();
}

RavZString RavZTiffExif::GetISOSpeedText() const {
  const int32_t s = GetISOSpeedRatings();
  // Converted to double because Formatted passes a double to the format; 100 gives "ISO100 ",
  // padded to four digits.
  return s > 0 ? Formatted("ISO%-4.0f", static_cast<double>(s)) : RavZString();
}

RavZString RavZTiffExif::GetSubjectDistanceText() const {
  const double d = GetSubjectDistance();
  if (d == kTextUndefined) return RavZString();
  // Fewer decimals from 10 m on: 2.5 gives "2.50m", 12.34 gives "12.3m".
  return Formatted(d < 10.0 ? "%4.2fm" : "%4.1fm", d);
}

RavZString RavZTiffExif::GetFocalLengthText() const {
  const double f = GetFocalLength();
  if (!(f > 0.0)) return RavZString();
  // Decimals shrink as the number grows: 5.8 gives "5.80mm", 50 gives "50.0mm" and 200 gives "200
  // mm", the blank coming from the padding to four characters.
  return Formatted(f < 10.0 ? "%-4.2fmm" : (f < 100.0 ? "%-4.1fmm" : "%-4.0fmm"), f);
}

RavZString RavZTiffExif::GetExposureProgramText(bool english) const {
  // Rows stand in the order of the EXIF codes 1 to 8 and are indexed by code - 1, so their order
  // must not change.
  static const TwoTexts kTexts[] = {
      {"Manual", "マニュアル"},
      {"Normal program", "ノーマルプログラム"},
      {"Aperture program", "絞り優先"},
      {"Shutter priority", "シャッター速度優先"},
      {"Creative program", "被写界深度優先プログラム"},
      {"Action program", "高速シャッター優先プログラム"},
      {"Portrait mode", "ポートレイトモード"},
      {"Landscape mode", "風景写真モード"},
  };
  const int32_t v = GetExposureProgram();
  // A missing tag (-1) gives an empty text, whereas a stored but unlisted code such as 0 gives
  // "Unknown".
  if (v == -1) return RavZString();
  if (v < 1 || v > 8) return RavZString(english ? "Unknown" : "不明");
  return RavZString(english ? kTexts[v - 1].english : kTexts[v - 1].japanese);
}

RavZString RavZTiffExif::GetMeteringModeText(bool english) const {
  static const TwoTexts kTexts[] = {
      {"Average", "平均測光"},        {"Center weighted average", "中央重点平均測光"},
      {"Spot", "スポット測光"},       {"Multi spot", "マルチスポット測光"},
      {"Pattern", "パターン測光"},    {"Partial", "部分測光"},
  };
  const int32_t v = GetMeteringMode();
  if (v == -1) return RavZString();
  // 255 must be handled before the range test, which would otherwise report it as unknown.
  if (v == 255) return RavZString(english ? "Other" : "特殊測光");
  if (v < 1 || v > 6) return RavZString(english ? "Unknown" : "不明");
  return RavZString(english ? kTexts[v - 1].english : kTexts[v - 1].japanese);
}

namespace {

// Index of the flash row: 0 not fired, 1 fired, 2 no return, 3 return, 4 other; -1 missing.
int FlashRow(int32_t code) {
  // Codes are matched whole, not bit by bit. The rows index the tables of the three flash getters
  // below, so a new row has to be added to each of them at the same place.
  switch (code) {
    case -1: return -1;
    case 0: return 0;
    case 1: return 1;
    case 5: return 2;
    case 7: return 3;
    default: return 4;
  }
}

}  // namespace

RavZString RavZTiffExif::GetFlashText(bool english) const {
  static const TwoTexts kTexts[] = {{"Not fire", "非発光"},
                                    {"Fire", "発光"},
                                    {"Fire/No return", "発光(リターンなし)"},
                                    {"Fire/Retern", "発光(リターンあり)"},
                                    {"Unknown", "不明"}};
  const int row = FlashRow(GetFlash(nullptr, nullptr, nullptr));
  if (row < 0) return RavZString();
  return RavZString(english ? kTexts[row].english : kTexts[row].japanese);
}

RavZString RavZTiffExif::GetFlashShortText(bool english) const {
  // Six display columns each (a CJK character takes two).
  static const TwoTexts kTexts[] = {{"Not fire", "非発光"},
                                    {"Fire", "発光  "},
                                    {"Fire/No return", "発光NG"},
                                    {"Fire/Return", "発光OK"},
                                    {"Unknown", "不明  "}};
  const int row = FlashRow(GetFlash(nullptr, nullptr, nullptr));
  // A missing value gives six blanks here, not an empty text, to keep the column width.
  if (row < 0) return RavZString("      ");
  return RavZString(english ? kTexts[row].english : kTexts[row].japanese);
}

RavZString RavZTiffExif::GetFlashTextKey() const {
  static const char* const kKeys[] = {"<@QMT_RAVZ_EXIF_FLASH_OFF@>", "<@QMT_RAVZ_EXIF_FLASH_ON@>",
                                      "<@QMT_RAVZ_EXIF_FLASH_ON_NODETECT@>", "<@QMT_RAVZ_EXIF_FLASH_ON_DETECT@>",
                                      "<@QMT_RAVZ_EXIF_FLASH_UNKNOWN@>"};
  const int row = FlashRow(GetFlash(nullptr, nullptr, nullptr));
  // A missing value gives blanks instead of a key; only a code that is present but unlisted gets
  // the UNKNOWN key.
  return RavZString(row < 0 ? "      " : kKeys[row]);
}

namespace {

RavZString DateText(const RavZString& date, const RavZString& subSeconds) {
  // Any length but 19 gives an empty text, which also makes the accesses to p[4] and p[7] valid.
  if (date.GetLength() != 19) return RavZString();
  RavZString text(date);
  char* p = text.GetBufferSetLength(19);
  if (p == nullptr) return RavZString();
  // Only the two date separators change, and only if both are colons: "2024:05:17 10:20:30" with
  // sub-seconds "25" becomes "2024/05/17 10:20:30.25".
  if (p[4] == ':' && p[7] == ':') p[4] = p[7] = '/';
  if (!subSeconds.IsEmpty()) {
    text += ".";
    text += subSeconds;
  }
  return text;
}

}  // namespace

RavZString RavZTiffExif::GetDateTimeOriginalText() const {
  return DateText(GetDateTimeOriginal(), GetSubSecTimeOriginal());
}

RavZString RavZTiffExif::GetDateTimeDigitizedText() const {
  return DateText(GetDateTimeDigitized(), GetSubSecTimeDigitized());
}

RavZString RavZTiffExif::GetExposureSummaryText(bool english) const {
  // Form 0 is the padded one: "F5.6 " plus the blank added below is six characters, as wide as the
  // filler for a missing aperture.
  const RavZString f = GetEffectiveFNumberText(english, 0);
  const RavZString t = GetEffectiveExposureTimeText(english);
  RavZString s = f.IsEmpty() ? RavZString("      ") : f + " ";
  s += t.IsEmpty() ? RavZString("       ") : t + " ";
  return s;
}

RavZString RavZTiffExif::GetProgramSummaryText(bool) const {
  static const char* const kAbbreviations[] = {"Manual    ", "P  ", "Av ", "Tv ", "Cre", "Act", "Por", "Lan"};
  const int32_t program = GetExposureProgram();
  RavZString s(program >= 1 && program <= 8 ? kAbbreviations[program - 1] : "   ");
  // For manual exposure the bias is left out; its ten-character label already fills the place of
  // abbreviation and bias.
  if (program == 1) return s;
  const double bias = GetExposureBiasValue();
  // The limits keep one digit before the point, so the bias text stays six characters wide:
  // program 3 with -0.7 gives "Av -0.7EV". Zero and values outside become blanks.
  if (bias != 0.0 && bias >= -9.9 && bias <= 9.9) {
    s += FormatExposureBias(bias);
  } else {
    s += "       ";
  }
  return s;
}

RavZString RavZTiffExif::GetCameraName() const {
  RavZString make;
  RavZString model;
  // A failed read is treated like an empty name, so the other name can still be returned alone.
  if (GetMake(make, 0) != 0) make.Empty();
  if (GetModel(model, 0) != 0) model.Empty();
  if (make.IsEmpty()) return model;
  if (model.IsEmpty()) return make;
  // A model that already begins with the make, whatever the case, is not prefixed again: "Abc" and
  // "ABC X1" give "ABC X1", while "Abc" and "X1" give "Abc X1".
  if (make.GetLength() < model.GetLength() && RavZStringStartsWithNoCase(model, make) == 0) return model;
  return make + " " + model;
}

RavZString RavZTiffExif::GetGPSVersionText() const {
  uint8_t b[4];
  RavZString s;
  if (GetGPSVersionID(b) != 0) return s;
  s.Format("%c.%c.%c.%c", static_cast<char>(b[0] + 48), static_cast<char>(b[1] + 48), static_cast<char>(b[2] + 48),
           static_cast<char>(b[3] + 48));
  return s;
}

namespace {

RavZString DmsText(uint8_t code, int16_t status, const char* const words[2], double d, double m, double s) {
  RavZString text;
  // The code indexes the two words, so anything above 1 has to stop here, as does a failed read of
  // the angles.
  if (code > 1 || status != 0) return text;
  // Degrees and minutes are rounded by the format, so they should arrive as whole numbers: 35, 5,
  // 7.5 with "N.L." gives "N.L. 35°05′07.50″".
  text.Format("%s %02.0lf°%02.0lf′%05.2lf″", words[code], d, m, s);
  return text;
}

}  // namespace

RavZString RavZTiffExif::GetGPSLatitudeText(bool english) const {
  static const char* const kEnglish[2] = {"N.L.", "S.L."};
  static const char* const kJapanese[2] = {"北緯", "南緯"};
  double d = 0, m = 0, s = 0;
  // Called in a statement of its own because d, m and s are passed on by value, and the order in
  // which arguments are evaluated is not fixed.
  const int16_t st = GetGPSLatitudeDMS(&d, &m, &s);
  return DmsText(GetGPSLatitudeRefCode(), st, english ? kEnglish : kJapanese, d, m, s);
}

RavZString RavZTiffExif::GetGPSLongitudeText(bool english) const {
  // The order of the words follows the reference code: 0 is east, 1 is west.
  static const char* const kEnglish[2] = {"E.L.", "W.L."};
  static const char* const kJapanese[2] = {"東経", "西経"};
  double d = 0, m = 0, s = 0;
  const int16_t st = GetGPSLongitudeDMS(&d, &m, &s);
  return DmsText(GetGPSLongitudeRefCode(), st, english ? kEnglish : kJapanese, d, m, s);
}

RavZString RavZTiffExif::GetGPSAltitudeText(bool english) const {
  const double a = GetGPSAltitude();
  // Only reference 0, above sea level, has a wording; any other reference gives an empty text.
  if (GetGPSAltitudeRef() != 0 || a == kTextUndefined) return RavZString();
  // The number is right-aligned in eight characters: 123.45 gives "  123.45m above sea level".
  return Formatted(english ? "%8.2lfm above sea level" : "海抜 %8.2lfm", a);
}
