#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

#include <bit>
#include <cmath>

#include "RavZ/foundation/RavZByteReader.h"

namespace {

RavZByteOrder OrderOf(bool bigEndian) { return bigEndian ? RavZByteOrder::Big : RavZByteOrder::Little; }

template <class T>
T LoadValue(const uint8_t* bytes, bool bigEndian) {
  T value{};
  RavZByteView(bytes, sizeof(T)).readAt(0, OrderOf(bigEndian), value);
  return value;
}

template <class U>
void StoreValue(uint8_t* destination, U bits, bool bigEndian) {
  for (size_t i = 0; i < sizeof(U); ++i) {
    const size_t at = bigEndian ? sizeof(U) - 1 - i : i;
    destination[at] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

// Nominal F-numbers by whole stop: +0, +1/3, +1/2, +2/3.
constexpr double kFNumbers[10][4] = {
    {1.0, 1.1, 1.2, 1.2},     {1.4, 1.6, 1.7, 1.8},     {2.0, 2.2, 2.4, 2.5},     {2.8, 3.2, 3.5, 3.5},
    {4.0, 4.5, 4.5, 5.0},     {5.6, 6.3, 6.7, 7.1},     {8.0, 9.0, 9.5, 10.0},    {11.0, 13.0, 13.0, 14.0},
    {16.0, 18.0, 19.0, 20.0}, {22.0, 22.0, 22.0, 22.0},
};

constexpr int32_t kCompose[8][8] = {
    {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 8, 7, 6, 5}, {3, 4, 1, 2, 7, 8, 5, 6}, {4, 3, 2, 1, 6, 5, 8, 7},
    {5, 6, 7, 8, 1, 2, 3, 4}, {6, 5, 8, 7, 4, 3, 2, 1}, {7, 8, 5, 6, 3, 4, 1, 2}, {8, 7, 6, 5, 2, 1, 4, 3},
};

constexpr uint8_t kCFAPatterns[12][4] = {
    {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}, {3, 4, 5, 1}, {4, 3, 1, 5},
    {5, 1, 3, 4}, {1, 5, 4, 3}, {3, 5, 4, 1}, {5, 3, 1, 4}, {4, 1, 3, 5}, {1, 4, 5, 3},
};

// Rotation and mirror of each orientation code 1..8.
constexpr int32_t kRotation[8] = {0, 0, 180, 180, -90, 90, 90, -90};
constexpr bool kMirrored[8] = {false, true, false, true, true, false, true, false};

}  // namespace

uint16_t RavZTiffExifBasicFunctions::ReadUInt16(const uint8_t* bytes, bool bigEndian) {
  return LoadValue<uint16_t>(bytes, bigEndian);
}
uint32_t RavZTiffExifBasicFunctions::ReadUInt32(const uint8_t* bytes, bool bigEndian) {
  return LoadValue<uint32_t>(bytes, bigEndian);
}
float RavZTiffExifBasicFunctions::ReadFloat(const uint8_t* bytes, bool bigEndian) {
  return std::bit_cast<float>(LoadValue<uint32_t>(bytes, bigEndian));
}
double RavZTiffExifBasicFunctions::ReadDouble(const uint8_t* bytes, bool bigEndian) {
  return std::bit_cast<double>(LoadValue<uint64_t>(bytes, bigEndian));
}
void RavZTiffExifBasicFunctions::WriteUInt16(uint8_t* destination, uint16_t value, bool bigEndian) {
  StoreValue(destination, value, bigEndian);
}
void RavZTiffExifBasicFunctions::WriteUInt32(uint8_t* destination, uint32_t value, bool bigEndian) {
  StoreValue(destination, value, bigEndian);
}
void RavZTiffExifBasicFunctions::WriteFloat(uint8_t* destination, float value, bool bigEndian) {
  StoreValue(destination, std::bit_cast<uint32_t>(value), bigEndian);
}
void RavZTiffExifBasicFunctions::WriteDouble(uint8_t* destination, double value, bool bigEndian) {
  StoreValue(destination, std::bit_cast<uint64_t>(value), bigEndian);
}

int32_t RavZTiffExifBasicFunctions::GetTypeSize(uint32_t type) {
  switch (type) {
    case RAVZ_TIFF_BYTE:
    case RAVZ_TIFF_ASCII:
    case RAVZ_TIFF_SBYTE:
    case RAVZ_TIFF_UNDEFINED:
      return 1;
    case RAVZ_TIFF_SHORT:
    case RAVZ_TIFF_SSHORT:
      return 2;
    case RAVZ_TIFF_LONG:
    case RAVZ_TIFF_SLONG:
    case RAVZ_TIFF_FLOAT:
    case RAVZ_TIFF_IFD:
      return 4;
    case RAVZ_TIFF_RATIONAL:
    case RAVZ_TIFF_SRATIONAL:
    case RAVZ_TIFF_DOUBLE:
      return 8;
    default:
      return -1;
  }
}

double RavZTiffExifBasicFunctions::RoundApexThirds(double av) {
  if (av == RAVZ_EXIF_UNDEFINED) return av;
  if (av >= 0.0 && av <= 9.001) {
    const int n = static_cast<int>(std::floor(av));
    const double f = av - n;
    if (f >= 0.999 && n + 1 <= 9) return kFNumbers[n + 1][0];
    if (f <= 0.001) return kFNumbers[n][0];
    if (f >= 0.332 && f <= 0.376) return kFNumbers[n][1];
    if (f >= 0.475 && f <= 0.525) return kFNumbers[n][2];
    if (f >= 0.624 && f <= 0.667) return kFNumbers[n][3];
  }
  return std::pow(2.0, av / 2.0);
}

double RavZTiffExifBasicFunctions::ApexToExposureTime(double tv) {
  if (tv == RAVZ_EXIF_UNDEFINED) return tv;
  return std::pow(2.0, -tv);
}

double RavZTiffExifBasicFunctions::Log2(double x) { return std::log(x) / std::log(2.0); }
double RavZTiffExifBasicFunctions::Pow2(double x) { return std::pow(2.0, x); }

int32_t RavZTiffExifBasicFunctions::FindNearestStep(const int32_t* table, int32_t count, double x) {
  if (table == nullptr || count <= 0) return -1;
  int32_t i = 0;
  while (i < count && !(table[i] >= x)) ++i;
  if (i == count) return count - 1;
  if (i == 0) return 0;
  // The neighbour product in 64 bits: the same result for every table whose
  // product fits 31 bits, and no overflow for larger ones.
  const int64_t product = static_cast<int64_t>(table[i - 1]) * static_cast<int64_t>(table[i]);
  const double g = std::sqrt(static_cast<double>(product));
  return x < g ? i - 1 : i;
}

int16_t RavZTiffExifBasicFunctions::RotationFromOrientation(int32_t code, int32_t* angle, bool* mirrored) {
  if (!IsValidOrientation(code)) return -1;
  if (angle) *angle = kRotation[code - 1];
  if (mirrored) *mirrored = kMirrored[code - 1];
  return 0;
}

int32_t RavZTiffExifBasicFunctions::OrientationFromRotation(int32_t angle, bool mirrored) {
  switch (angle) {
    case 0:
      return mirrored ? 2 : 1;
    case 90:
      return mirrored ? 7 : 6;
    case 180:
      return mirrored ? 4 : 3;
    case 270:
    case -90:
      return mirrored ? 5 : 8;
    default:
      return -1;
  }
}

bool RavZTiffExifBasicFunctions::IsValidOrientation(int32_t code) { return code >= 1 && code <= 8; }

int32_t RavZTiffExifBasicFunctions::NormalizeOrientation(int32_t code, bool useNormal) {
  if (IsValidOrientation(code)) return code;
  return useNormal ? 1 : -1;
}

RavZRect& RavZTiffExifBasicFunctions::TransformRectByOrientation(RavZRect& result, const RavZRect& r,
                                                                  const RavZRect& f, int32_t code) {
  const int32_t L = r.left - f.left;
  const int32_t T = r.top - f.top;
  const int32_t R = r.right - f.left;
  const int32_t B = r.bottom - f.top;
  switch (code) {
    case 2:
      result.Set(f.right - R, r.top, f.right - L, r.bottom);
      break;
    case 3:
      result.Set(f.right - R, f.bottom - B, f.right - L, f.bottom - T);
      break;
    case 4:
      result.Set(r.left, f.bottom - B, r.right, f.bottom - T);
      break;
    case 5:
      result.Set(f.left + T, f.top + L, f.left + B, f.top + R);
      break;
    case 6:
      result.Set(f.bottom - B, f.top + L, f.bottom - T, f.top + R);
      break;
    case 7:
      result.Set(f.bottom - B, f.right - R, f.bottom - T, f.right - L);
      break;
    case 8:
      result.Set(f.left + T, f.right - R, f.left + B, f.right - L);
      break;
    default:
      result = r;
      break;
  }
  return result;
}

int32_t RavZTiffExifBasicFunctions::ComposeOrientation(int32_t first, int32_t second) {
  if (!IsValidOrientation(first) || !IsValidOrientation(second)) return -1;
  const int32_t code = kCompose[first - 1][second - 1];
  return code == 0 ? 1 : code;
}

int32_t RavZTiffExifBasicFunctions::ComposeInverseOrientation(int32_t first, int32_t second) {
  if (!IsValidOrientation(first) || !IsValidOrientation(second)) return -1;
  const int32_t inverse = first == 6 ? 8 : first == 8 ? 6 : first;
  return ComposeOrientation(inverse, second);
}

int16_t RavZTiffExifBasicFunctions::CFAPatternFromCode(int32_t code, uint8_t pattern[4]) {
  if (code < 0 || code > 11) return -1;
  for (int i = 0; i < 4; ++i) pattern[i] = kCFAPatterns[code][i];
  return 0;
}

int32_t RavZTiffExifBasicFunctions::CFACodeFromPattern(const uint8_t pattern[4]) {
  for (int32_t code = 0; code < 12; ++code) {
    const uint8_t* p = kCFAPatterns[code];
    if (p[0] == pattern[0] && p[1] == pattern[1] && p[2] == pattern[2] && p[3] == pattern[3]) return code;
  }
  return -1;
}

int64_t RavZRoundInt64(double x) {
  if (std::isnan(x)) return 0;
  const double v = std::floor(x + 0.5);
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}
