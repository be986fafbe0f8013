// The bounds of the values a raw development takes from a camera file as
// they are, stated once for every raw input and quick raw reader: a value
// outside them is one no camera writes, and would develop silently into a
// black, flat or one-coloured picture.
//
// - A black level lies at least a quarter of the samples' scale below the
//   white it is measured against (a black next to the white develops a flat
//   white, one at or above it a black picture).  The scale is the range the
//   samples are stored in (2^bits levels) where a reader knows it, else the
//   white's own range (white + 1 levels).
// - The red and blue white-balance gains lie within a factor of 16 of
//   green's: a wider spread leaves the weaker colour a few levels, or none,
//   of its range, and clips the stronger one.
// - A white level, which every development divides by, is at least 1.
// - An exposure a file states for its development (a DNG's
//   BaselineExposure) lies within 10 EV of 0.  Cameras and converters write
//   a few EV at most (a sensor's headroom above its rated sensitivity);
//   10 EV scales every level 1024 times up or down, which clips a whole
//   picture to white or leaves it black, so a value beyond is damage, as
//   are one that is not a number and one of a zero denominator.
//
// Header only: the maker's note rule, the raw inputs' rule on their raw
// description and the quick readers' settings all judge through these.
#pragma once

#include <cstdint>

// The widest factor between the red or blue gain and green's.
inline constexpr double kRavZRawGainSpread = 16.0;
// A black level lies at least (scale white + 1) / this below the white.
inline constexpr int32_t kRavZRawWorkingRangeDivisor = 4;

// The levels a black must leave below the white on a scale whose top level
// is scaleWhite.
inline constexpr int64_t RavZRawWorkingRange(int64_t scaleWhite) {
  return (scaleWhite + 1) / kRavZRawWorkingRangeDivisor;
}

// Whether a black level leaves the working range below white.
inline constexpr bool RavZRawBlackUsable(int64_t black, int64_t white, int64_t scaleWhite) {
  return black <= white - RavZRawWorkingRange(scaleWhite);
}

// The widest exposure, in EV either side of 0, a file may state.
inline constexpr double kRavZRawExposureLimitEV = 10.0;

// Whether a stated exposure lies within the limit (a value that is not a
// number does not).
inline constexpr bool RavZRawExposureUsable(double ev) {
  return ev >= -kRavZRawExposureLimitEV && ev <= kRavZRawExposureLimitEV;
}

// Whether a red or blue gain relative to green's lies within the spread
// (a value that is not a number does not).
inline constexpr bool RavZRawGainUsable(double gain) {
  return gain >= 1.0 / kRavZRawGainSpread && gain <= kRavZRawGainSpread;
}
