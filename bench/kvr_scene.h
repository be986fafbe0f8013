// Helpers of the ".kvr" development benchmarks.
//
// KvrPhotoSamples: the photograph-like scene of bench_compare.h (gradients,
// hard-edged objects, texture at several scales, sensor grain) seen through
// the writer's RGGB mosaic as 12-bit samples above the note's black level
// (256), each channel divided by the note's as-shot gain (red 2.0, blue 1.5)
// as a camera would record it.  The scene is made once and shared by the
// returned function.  ev brightens it by that many stops (each sample's
// level above the black times 2^ev, clipped at the 12-bit white 4095), as a
// longer exposure of the same photograph: the scenes of the development
// benchmarks are dark (0, the scene as made: its brightest greens just
// reach the white), normal (+1: about the brightest third of the greens is
// clipped, the rest carries twice the colour differences) and bright (+2:
// most greens are clipped; the scene's narrow range leaves little beyond).
// bits 14 writes the same light on the 14-bit scale (the level above the
// black times 4, black 1024, white 16383).
//
// KvrSceneEv: the exposure of a scene named "dark", "normal" or "bright"
// (-1 for any other name).
//
// KvrCpuSeconds, KvrPeakMiB, KvrMinorFaults: the process's CPU time so far
// (all threads, user and system), its peak resident memory and its minor
// page faults so far, for the benchmarks' counters beside the wall time.
//
// KvrFrameIsFlat: true when a developed 48-bit frame is (nearly) one colour:
// a channel whose samples span less than 1/64 of the range.  A benchmark
// that times such a frame times a short cut, not a development.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bench_compare.h"

// The scene as made, to be shared by several exposures.
inline std::shared_ptr<const rav_bench::PhotoScene> KvrPhotoScene(int width, int height) {
  return std::make_shared<const rav_bench::PhotoScene>(rav_bench::MakePhotoScene(width, height));
}

inline std::function<uint16_t(int, int)> KvrPhotoSamples(std::shared_ptr<const rav_bench::PhotoScene> scene,
                                                         int ev = 0, int bits = 12) {
  const double factor = static_cast<double>(1 << std::clamp(ev, 0, 8)) * (bits == 14 ? 4.0 : 1.0);
  const int black = bits == 14 ? 1024 : 256, white = bits == 14 ? 16383 : 4095;
  return [scene, factor, black, white](int x, int y) -> uint16_t {
    const int site = ((y & 1) << 1) | (x & 1);  // 0 red, 3 blue, else green (RGGB)
    const int channel = site == 0 ? 0 : site == 3 ? 2 : 1;
    const double gain = channel == 0 ? 2.0 : channel == 2 ? 1.5 : 1.0;
    const double level = scene->At16(x, y, channel) / 65535.0 * 3700.0 / gain * factor;
    return static_cast<uint16_t>(std::min(white, black + static_cast<int>(level + 0.5)));
  };
}

inline std::function<uint16_t(int, int)> KvrPhotoSamples(int width, int height, int ev = 0, int bits = 12) {
  return KvrPhotoSamples(KvrPhotoScene(width, height), ev, bits);
}

inline int KvrSceneEv(const char* name) {
  const std::string n = name ? name : "";
  return n == "dark" ? 0 : n == "normal" ? 1 : n == "bright" ? 2 : -1;
}

// rgb: count pixels of three 16-bit samples.
inline bool KvrFrameIsFlat(const uint16_t* rgb, size_t count) {
  if (count == 0) return true;
  for (int c = 0; c < 3; ++c) {
    uint16_t low = 65535, high = 0;
    for (size_t i = 0; i < count; ++i) {
      low = std::min(low, rgb[i * 3 + c]);
      high = std::max(high, rgb[i * 3 + c]);
    }
    if (high - low < 65536 / 64) return true;
  }
  return false;
}

inline double KvrCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Minor page faults of the process so far (pages first touched).
inline double KvrMinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt);
}

inline double KvrPeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}
