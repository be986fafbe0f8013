// The ranges of the raw-development settings that the frame takes, shared
// with the command-line decoder so that both refuse the same values.  Header
// only: a client that loads the codec library includes it without linking
// the codec.
#pragma once

// Exposure compensation in stops: beyond it a picture is black or white in
// every pixel, and far beyond it the development fails.
constexpr double kKVRExposureMin = -10.0;
constexpr double kKVRExposureMax = 10.0;

// The white point's colour temperature in Kelvin (GetKelvinRangeInfo).
constexpr unsigned kKVRKelvinMin = 2500;
constexpr unsigned kKVRKelvinMax = 10000;
constexpr unsigned kKVRKelvinStep = 100;
