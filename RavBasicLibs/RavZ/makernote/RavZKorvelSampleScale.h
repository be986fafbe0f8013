// The working scale of the maker's sensor samples, shared by the raw input
// of the development and the quick reader so that both read a file's levels
// alike.  Every stage after the input measures in the steps of a 12-bit
// scale (0..4095: the demosaics' flatness and colour-difference thresholds,
// the direction corrections, the sharpening, the quick chain's input
// curves), so the samples of either depth come onto it from the white they
// are scaled from: the note's white level (tag 126) when it lies in
// 1..0x3FFE, else the samples' own, 2^bits - 1.  A sample v becomes
// (4095 v + w / 2) / w, and the note's black levels take the same rule, so
// that a black sample develops black whatever the depth and the white.  At
// 12 bits with no white level of the note (or one of 4095) the rule keeps
// every sample as it is.
#pragma once

#include <cstdint>

#include "RavZ/makernote/RavZTiffExifKorvel.h"

// The white of the working scale.
inline constexpr int32_t kRavZKvrWorkingWhite = 4095;

// The range of the note's exposure factor (tag 61), which scales every
// level of a development: a factor outside it is one no camera writes, and
// the raw input and the quick reader both refuse it.
inline constexpr double kRavZKvrExposureMin = 1.0 / 16.0;
inline constexpr double kRavZKvrExposureMax = 16.0;

// Whether an exposure factor lies in the range (a value that is not a
// number does not).
inline constexpr bool RavZKvrExposureUsable(double factor) {
  return factor >= kRavZKvrExposureMin && factor <= kRavZKvrExposureMax;
}

// Whether the samples are scaled from the note's white level (tag 126):
// only a level in 1..0x3FFE; any other leaves them on their own white.
inline bool RavZKvrScalesFromWhite(int32_t noteWhite) { return noteWhite >= 1 && noteWhite < 0x3FFF; }

// The largest sample of a depth (1 to 16 bits; 4095 for any other).
inline int32_t RavZKvrDepthWhite(int32_t bits) {
  return bits >= 1 && bits <= 16 ? static_cast<int32_t>((1u << bits) - 1) : kRavZKvrWorkingWhite;
}

// The white the samples of a depth are scaled from.
inline int32_t RavZKvrSampleWhite(int32_t noteWhite, int32_t bits) {
  return RavZKvrScalesFromWhite(noteWhite) ? noteWhite : RavZKvrDepthWhite(bits);
}
// The same from the note's white level (none when it cannot be read).
inline int32_t RavZKvrSampleWhite(const RavZTiffExifKorvel& note, int32_t bits) {
  int32_t noteWhite = 0;
  if (note.GetTag007E(noteWhite) != 0) noteWhite = 0;
  return RavZKvrSampleWhite(noteWhite, bits);
}

// A sample (or a black level) of the white `white` on the working scale,
// rounded, at most 65535.
inline uint16_t RavZKvrWorkingSample(int64_t v, int32_t white) {
  const int64_t scaled = (kRavZKvrWorkingWhite * v + white / 2) / white;
  return static_cast<uint16_t>(scaled > 65535 ? 65535 : scaled);
}
