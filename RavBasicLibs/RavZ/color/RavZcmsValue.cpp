/*
 * Converts doubles to and from the big-endian fixed-point fields of ICC profiles and fills the
 * 12-byte XYZ and date records. The encoders clamp what their format cannot hold and turn NaN into
 * 0, so one bad number cannot spill into a neighbouring field.
 */
#include "RavZ/color/RavZcmsValue.h"

#include <cmath>
#include <ctime>

#include "RavZ/foundation/RavZMath.h"

double RavZcmsValueS15Fixed16::Decode(const uint8_t* b) {
  const int32_t v = static_cast<int32_t>(RavZReadU32BE(b));
  return static_cast<double>(v) / 65536.0;
}

void RavZcmsValueS15Fixed16::Encode(double x, uint8_t* out) {
  // RavZFloorSat32 saturates both ends and gives 0 for NaN.
  RavZWriteU32BE(out, static_cast<uint32_t>(RavZFloorSat32(x * 65536.0 + 0.5)));
}

double RavZcmsDecodeU16Fixed16(const uint8_t* b) { return static_cast<double>(RavZReadU32BE(b)) / 65536.0; }

double RavZcmsDecodeU8Fixed8(const uint8_t* b) { return b[0] + b[1] / 256.0; }

void RavZcmsEncodeU8Fixed8(double x, uint8_t* out) {
  // The limit is 255 + 255/256, the largest value the two bytes can hold.
  if (x > 255.99609375) {
    out[0] = out[1] = 0xFF;
    return;
  }
  // The negated test matters: x >= 0 is false for NaN, which is thereby caught before the integer
  // casts below.
  if (!(x >= 0)) {  // below 0, or NaN
    out[0] = out[1] = 0;
    return;
  }
  // For 2.2 the whole part is 2 and floor(0.2 x 256) is 51, stored as 02 33.
  const uint8_t whole = static_cast<uint8_t>(static_cast<uint32_t>(std::floor(x)) & 0xFF);
  const double frac = std::floor((x - whole) * 256.0);
  out[0] = whole;
  out[1] = static_cast<uint8_t>(static_cast<uint32_t>(frac) & 0xFF);
}

void RavZcmsXYZNumber::Set(int32_t x, int32_t y, int32_t z) {
  RavZWriteU32BE(m_bytes, static_cast<uint32_t>(x));
  RavZWriteU32BE(m_bytes + 4, static_cast<uint32_t>(y));
  RavZWriteU32BE(m_bytes + 8, static_cast<uint32_t>(z));
}

void RavZcmsXYZNumber::SetFromVector(const RavZVector3& v) {
  RavZcmsValueS15Fixed16::Encode(v.x, m_bytes);
  RavZcmsValueS15Fixed16::Encode(v.y, m_bytes + 4);
  RavZcmsValueS15Fixed16::Encode(v.z, m_bytes + 8);
}

void RavZcmsWriteDateTimeNow(uint8_t* out12) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  const int values[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  for (int i = 0; i < 6; ++i) RavZWriteU16BE(out12 + 2 * i, static_cast<uint32_t>(values[i]));
}
