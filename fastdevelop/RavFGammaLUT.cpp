/*
 * Fills per-channel power-curve tables for gamma decoding and encoding, and runs pixels through
 * the 8-bit encoding table. Each Set turns the three levels into scales and passes every channel
 * to one shared fill routine; decoding uses the exponent g, encoding 1 / g. The channels lie one
 * after another in a single table, so the fill and the lookup must use the same stride. The
 * encoders only look up, so they reflect the last Set.
 */
#include "fastdevelop/RavFGammaLUT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZMath.h"

namespace {

// pow with pow(0, g) = 0 for every g (a negative exponent would give
// infinity there).
inline double GammaPow(double x, double g) { return x <= 0.0 ? 0.0 : std::pow(x, g); }

// Fills count entries of one channel: rnd(pow(i / last, exponent) x scale),
// saturated to the element type (not-a-number stores 0).
template <class T>
void FillGammaChannel(T* out, int32_t count, int32_t last, double exponent, double scale) {
  for (int32_t i = 0; i < count; ++i) {
    // The added 0.5 turns the floor below into rounding; entry 0 comes out as 0 for any finite
    // scale.
    const double v = GammaPow(static_cast<double>(i) / last, exponent) * scale + 0.5;
    if constexpr (sizeof(T) == 1)
      out[i] = static_cast<T>(RavZFloorSatU(v, 255));
    else
      out[i] = static_cast<T>(RavZFloorSatU(v, 65535));
  }
}

// Decoding scales: the smallest level spans `full`, the others min / level.
// A level of 0 stores a zero channel (its scale would divide by zero).
void DecodeScales(double scales[3], const uint8_t levels[3], double full) {
  const double m = std::min({levels[0], levels[1], levels[2]});
  // Levels 200, 100, 250 give full / 2, full and 0.4 x full: the weakest channel keeps the whole
  // range.
  for (int c = 0; c < 3; ++c) scales[c] = levels[c] == 0 ? 0.0 : m * full / levels[c];
}
// Encoding scales: level x full / the largest level.
void EncodeScales(double scales[3], const uint8_t levels[3], double full) {
  const double m = std::max({levels[0], levels[1], levels[2]});
  // Levels 200, 100, 250 with full = 255 give 204, 102 and 255. The test on m avoids 0 / 0 when
  // all levels are 0.
  for (int c = 0; c < 3; ++c) scales[c] = m == 0 ? 0.0 : levels[c] * full / m;
}

}  // namespace

int16_t RavFGammaLUT::Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2) {
  const double g[3] = {g0, g1, g2};
  const uint8_t levels[3] = {l0, l1, l2};
  double scales[3];
  DecodeScales(scales, levels, kRavFGammaMax12);
  for (int c = 0; c < 3; ++c) FillGammaChannel(table + 256 * c, 256, 255, g[c], scales[c]);
  return 0;
}

RavFGammaLUT* RavFGammaLUT::SetDefault() {
  Set(1.8, 1.8, 1.8, 255, 255, 255);
  return this;
}

int16_t RavFGammaEncodeLUT::Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2) {
  const double g[3] = {g0, g1, g2};
  const uint8_t levels[3] = {l0, l1, l2};
  double scales[3];
  EncodeScales(scales, levels, 255.0);
  for (int c = 0; c < 3; ++c)
    FillGammaChannel(table + kRavFGammaEntries12 * c, kRavFGammaEntries12, kRavFGammaMax12, 1.0 / g[c], scales[c]);
  return 0;
}

RavFGammaEncodeLUT* RavFGammaEncodeLUT::SetDefault() {
  Set(1.8, 1.8, 1.8, 255, 255, 255);
  return this;
}

void RavFGammaEncodeLUT::EncodePixel32(uint8_t* out, const uint16_t* in) const {
  // Inputs above kRavFGammaMax12 would index past their channel's entries, so they skip the table.
  for (int c = 0; c < 3; ++c) out[c] = in[c] > kRavFGammaMax12 ? 255 : table[kRavFGammaEntries12 * c + in[c]];
  // The fourth channel gets no gamma, just a division by 16: 2048 gives 128, and 4096 or more is
  // held to 255.
  out[3] = static_cast<uint8_t>(std::min(in[3] >> 4, 255));
}

void RavFGammaEncodeLUT::EncodeLine32(void* out, const void* in, int32_t n) const {
  auto* o = static_cast<uint8_t*>(out);
  const auto* p = static_cast<const uint8_t*>(in);
  const uint8_t* t0 = Channel(0);
  const uint8_t* t1 = Channel(1);
  const uint8_t* t2 = Channel(2);
  for (int32_t i = 0; i < n; ++i, o += 4, p += 8) {
    uint16_t v[4];
    // The whole pixel is copied out before its four bytes are written, so the input needs no
    // alignment and the output may start at the same address.
    std::memcpy(v, p, 8);
    o[0] = v[0] > kRavFGammaMax12 ? 255 : t0[v[0]];
    o[1] = v[1] > kRavFGammaMax12 ? 255 : t1[v[1]];
    o[2] = v[2] > kRavFGammaMax12 ? 255 : t2[v[2]];
    o[3] = static_cast<uint8_t>(std::min(v[3] >> 4, 255));
  }
}

int16_t RavFGammaLUT12::Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2) {
  const double g[3] = {g0, g1, g2};
  const uint8_t levels[3] = {l0, l1, l2};
  double scales[3];
  DecodeScales(scales, levels, kRavFGammaMax12);
  for (int c = 0; c < 3; ++c)
    FillGammaChannel(table + kRavFGammaEntries12 * c, kRavFGammaEntries12, kRavFGammaMax12, g[c], scales[c]);
  return 0;
}

RavFGammaLUT12* RavFGammaLUT12::SetDefault() {
  Set(1.8, 1.8, 1.8, 255, 255, 255);
  return this;
}

int16_t RavFGammaEncodeLUT12::Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2) {
  const double g[3] = {g0, g1, g2};
  const uint8_t levels[3] = {l0, l1, l2};
  double scales[3];
  // Input and output both span 0 to kRavFGammaMax12 here, unlike the encoding table above, which
  // ends at 255.
  EncodeScales(scales, levels, kRavFGammaMax12);
  for (int c = 0; c < 3; ++c)
    FillGammaChannel(table + kRavFGammaEntries12 * c, kRavFGammaEntries12, kRavFGammaMax12, 1.0 / g[c], scales[c]);
  return 0;
}
