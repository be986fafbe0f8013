// The ranges of the raw-development settings that the frame takes, shared
// with the command-line decoder so that both refuse the same values.  Every
// value inside a range develops; a value outside it (not a number and the
// infinities among them) is refused and leaves the setting as it was.
// Header only: a client that loads the codec library includes it without
// linking the codec.
#pragma once

// A closed range of a setting.
struct KVRSettingRange {
  double low;
  double high;
};

// Inside the range, ends included; not a number never is.
constexpr bool KVRInRange(double value, const KVRSettingRange& range) {
  return value >= range.low && value <= range.high;
}

// Exposure compensation in stops: beyond it a picture is black or white in
// every pixel, and far beyond it the development fails.
constexpr KVRSettingRange kKVRExposureRange = {-10.0, 10.0};

// The white point's colour temperature in Kelvin (GetKelvinRangeInfo).
constexpr unsigned kKVRKelvinMin = 2500;
constexpr unsigned kKVRKelvinMax = 10000;
constexpr unsigned kKVRKelvinStep = 100;

// The tint that goes with a temperature: the development gives the
// white-balance calculator -0.05 x tint, so the ends are the calculator's.
constexpr KVRSettingRange kKVRTintRange = {-1.0, 1.0};

// The tone gamma (each level raised to 1 / gamma), as the engine's own tone
// gammas take it: beyond it the picture is all but black or white.
constexpr KVRSettingRange kKVRGammaRange = {0.2, 5.0};

// Contrast, saturation and sharpness: x 3 onto the development's seven
// steps, -3 to 3.
constexpr KVRSettingRange kKVRLevelRange = {-1.0, 1.0};

// Noise reduction: (x + 1) x 200 onto the development's levels 0 to 200
// (-1, the default, is the least).
constexpr KVRSettingRange kKVRNoiseReductionRange = {-1.0, 0.0};

// A rotation lies within this many degrees of a quarter turn, on either
// side, and develops as that quarter turn.
constexpr double kKVRRotationTolerance = 1.0;

// Each channel of an RGB white point: the white balance is red / green and
// blue / green, and a channel of 0 gives no ratio to develop with.
constexpr unsigned kKVRWhitePointRGBMin = 1;
