// Static rules shared by every TIFF/EXIF class: the TIFF value types, numbers
// in a chosen byte order, APEX conversions, EXIF orientation arithmetic and
// the codes of 2 x 2 colour-filter patterns.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZTiffExifRational.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "TIFF/EXIF values are held in little-endian order in memory");

// TIFF value type codes.
enum : uint32_t {
  RAVZ_TIFF_BYTE = 1,
  RAVZ_TIFF_ASCII = 2,
  RAVZ_TIFF_SHORT = 3,
  RAVZ_TIFF_LONG = 4,
  RAVZ_TIFF_RATIONAL = 5,
  RAVZ_TIFF_SBYTE = 6,
  RAVZ_TIFF_UNDEFINED = 7,
  RAVZ_TIFF_SSHORT = 8,
  RAVZ_TIFF_SLONG = 9,
  RAVZ_TIFF_SRATIONAL = 10,
  RAVZ_TIFF_FLOAT = 11,
  RAVZ_TIFF_DOUBLE = 12,
  RAVZ_TIFF_IFD = 13,
};

// The double that stands for a missing EXIF value.
constexpr double RAVZ_EXIF_UNDEFINED = -1e10;

// Empty type-definition base of the TIFF/EXIF classes.
class RavZTiffExifTypeDefine {};

class RavZTiffExifBasicFunctions {
 public:
  // Numbers in a chosen byte order (big-endian when the flag is set).  The
  // readers take exactly 2, 4 or 8 bytes from memory the caller owns.
  static uint16_t ReadUInt16(const uint8_t* bytes, bool bigEndian);
  static uint32_t ReadUInt32(const uint8_t* bytes, bool bigEndian);
  static float ReadFloat(const uint8_t* bytes, bool bigEndian);
  static double ReadDouble(const uint8_t* bytes, bool bigEndian);
  static void WriteUInt16(uint8_t* destination, uint16_t value, bool bigEndian);
  static void WriteUInt32(uint8_t* destination, uint32_t value, bool bigEndian);
  static void WriteFloat(uint8_t* destination, float value, bool bigEndian);
  static void WriteDouble(uint8_t* destination, double value, bool bigEndian);

  // Bytes of one value of the type; -1 for a code that is not a type.
  static int32_t GetTypeSize(uint32_t type);

  // APEX conversions; RAVZ_EXIF_UNDEFINED passes through.
  static double RoundApexThirds(double apertureValue);
  static double ApexToExposureTime(double shutterSpeedValue);
  static double Log2(double x);
  static double Pow2(double x);

  // Index of the entry of an ascending table nearest to x on a log scale.
  static int32_t FindNearestStep(const int32_t* table, int32_t count, double x);

  // Orientation codes 1..8.
  static int16_t RotationFromOrientation(int32_t code, int32_t* angle, bool* mirrored);
  static int32_t OrientationFromRotation(int32_t angle, bool mirrored);
  static bool IsValidOrientation(int32_t code);
  static int32_t NormalizeOrientation(int32_t code, bool useNormal);
  static RavZRect& TransformRectByOrientation(RavZRect& result, const RavZRect& rect, const RavZRect& frame,
                                              int32_t code);
  static int32_t ComposeOrientation(int32_t first, int32_t second);
  static int32_t ComposeInverseOrientation(int32_t first, int32_t second);

  // The four pattern bytes of a colour-filter code 0..11.
  static int16_t CFAPatternFromCode(int32_t code, uint8_t pattern[4]);
  // The code of four pattern bytes, -1 when they name none.
  static int32_t CFACodeFromPattern(const uint8_t pattern[4]);

  // --- Display texts ------------------------------------------------------------------
  // Scale tables for snapping exposure times: denominators and times in tenths.
  struct ExposureScaleTables {
    const int32_t* denominators;
    int32_t denominatorCount;
    const int32_t* tenths;
    int32_t tenthCount;
  };
  static RavZString FormatExposureTime(double seconds);
  // Form 0 padded, 1 compact, any other empty.
  static RavZString FormatFNumber(double fNumber, int32_t form);
  static RavZString FormatExposureBias(double ev);
  // (0, 0) for a time of 0 or less.
  static void ExposureTimeToStandardRational(int32_t out[2], double seconds, const ExposureScaleTables* tables);
  static RavZString FormatStandardExposureTime(double seconds, const ExposureScaleTables* tables, bool usePrefix,
                                               const char* prefix, const char* separator);
  static RavZString FormatFocalLengthNumber(double millimetres);
  // The focal lengths (millimetres) and f-numbers a lens can have.
  static constexpr double kLensShortestFocal = 1.0;
  static constexpr double kLensLongestFocal = 5200.0;
  static constexpr double kLensWidestFNumber = 0.5;
  static constexpr double kLensSmallestFNumber = 128.0;
  // -1 (text unchanged) without both focal lengths, or for a focal length
  // or f-number outside what a lens can have (f-numbers of 0 or below give
  // no aperture part).
  static int16_t FormatLensSpecification(RavZString& out, double shortestFocal, double longestFocal, double firstF,
                                         double secondF);

  // --- Dates (process time zone, daylight saving off) -------------------------------------
  static int64_t ParseExifDateTime(const char* text);
  static int64_t ParseDateTimeText(const char* text);
  static int64_t ParseIptcDateTime(const uint8_t* date, int32_t dateCount, const uint8_t* time, int32_t timeCount);
  static void FormatExifDateTime(RavZString& out, int64_t time);

  // --- Orientation keywords in parameter text ---------------------------------------------
  static int32_t ReadOrientationKeyword(const class RavZIniFileIOSection* section, const char* key,
                                        int32_t defaultCode);
  static int16_t WriteOrientationKeyword(class RavZIniFileIOSection* section, const char* key, int32_t code);
};

// floor(x + 0.5) as a signed 64-bit number, saturated; NaN gives 0.
int64_t RavZRoundInt64(double x);
