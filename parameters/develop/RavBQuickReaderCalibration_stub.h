// STUB: neutral stand-ins for the camera calibration data of the quick
// reader families (built-in matrices other than the one of codes 61, 70
// and 74, grey-patch values, reference colours and reference matrices, the
// 1024-entry tone tables, the 32-point shading lists).  The real values
// belong to each camera family and are not in the tree; these keep the
// counts the families use so that every formula of the set-ups runs:
// identity matrices, grey patches whose two values are equal (so every
// channel's reference value is the family's scale), reference pairs whose
// measured and target values are equal, one straight tone table and flat
// shading lists (gain 1.0).  Replace each with the family's data when it
// exists.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

// An 8-bit 3 x 3 matrix (rows), as the families store their patch and
// reference matrices.
struct RavBQuickReaderMatrix8_stub {
  uint8_t m[3][3];
};

inline constexpr RavBQuickReaderMatrix8_stub kRavBQuickReaderIdentity8_stub = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};

// Grey patches (p, q) per channel of the families with per-channel
// reference values: equal, so K = S.
struct RavBQuickReaderPatch_stub {
  uint8_t p[3];
  uint8_t q[3];
};
inline constexpr RavBQuickReaderPatch_stub kRavBQuickReaderPatch_stub = {{128, 128, 128}, {128, 128, 128}};

// Reference colour pairs (measured, target) per channel, 8-bit; up to 10
// (code 100/101), of which codes 60, 80 and 30 use the first 7, 6 and 4.
inline constexpr int32_t kRavBQuickReaderRefCount_stub = 10;
inline constexpr uint8_t kRavBQuickReaderRefPairs_stub[kRavBQuickReaderRefCount_stub][3][2] = {
    {{16, 16}, {16, 16}, {16, 16}},     {{40, 40}, {44, 44}, {36, 36}},     {{64, 64}, {72, 72}, {60, 60}},
    {{90, 90}, {96, 96}, {84, 84}},     {{112, 112}, {120, 120}, {108, 108}}, {{140, 140}, {144, 144}, {132, 132}},
    {{168, 168}, {172, 172}, {160, 160}}, {{192, 192}, {196, 196}, {188, 188}}, {{216, 216}, {220, 220}, {212, 212}},
    {{240, 240}, {244, 244}, {236, 236}}};

// One 1024-entry tone table (code 61) on the scale 0..4087: a straight line.
inline constexpr int32_t kRavBQuickReaderBuiltInToneCount_stub = 1;
inline uint16_t RavBQuickReaderBuiltInTone_stub(int32_t /*table*/, int32_t entry) {
  return static_cast<uint16_t>(entry * 4087 / 1023);
}

// The 32-point shading lists of codes 100 and 101 (stored third channel
// first, then green, then the first channel): radius i / 31, gain 1.0.
inline constexpr int32_t kRavBQuickReaderShadingPoints_stub = 32;
inline double RavBQuickReaderShadingRho_stub(int32_t /*list*/, int32_t i) { return i / 31.0; }
inline double RavBQuickReaderShadingGain_stub(int32_t /*list*/, int32_t /*i*/) { return 1.0; }

// The built-in colour matrix of the families that use one (codes 21, 40, 41, 42, 51, 52, 53, 200): the identity.
inline RavZMatrix3 RavBQuickReaderBuiltInMatrix_stub(int32_t /*readerCode*/) {
  RavZMatrix3 m;
  m.SetIdentity();
  return m;
}
