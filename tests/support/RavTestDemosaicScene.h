// Seeded test scenes for the demosaic stages: a full-colour ground truth and
// its Bayer mosaic in any of the four phases.
//
// A scene is a width x height image of 48-bit pixels (blue, green, red, as
// the stages write them).  Mosaicking keeps, at each site, the one channel
// that the CFA code of the site names (code 0 red, 1 and 2 green, 3 blue),
// where the code comes from the phase (the code of the sample at the origin)
// by the usual parity rule.  The same seed always gives the same scene.
//
// Header-only: the fuzz targets link the engine targets and nothing of the
// test tree.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavZ/foundation/RavZPixel48.h"

enum class RavTestSceneKind {
  Flat,        // one grey value (the seed picks it unless a value is given)
  Gradient,    // red along x, green along y, blue along the diagonal
  Edge0,       // two colours meeting on a horizontal line
  Edge45,      // ... on a rising diagonal
  Edge90,      // ... on a vertical line
  Edge135,     // ... on a falling diagonal
  ZonePlate,   // grey rings whose frequency reaches Nyquist at the edges
  Ramp,        // grey ramp along x through 32768 up to 65535, held at the end
  Mixed,       // vertical bands of all the kinds above but Flat
};

struct RavTestScene {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<_RAVZPIXEL48> pixels;  // row-major, width * height

  const _RAVZPIXEL48& at(int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Deterministic 64-bit generator (splitmix64).
class RavTestSceneRandom {
 public:
  explicit RavTestSceneRandom(uint64_t seed) : m_state(seed) {}
  uint64_t next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in lo..hi, both included.
  int32_t range(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1));
  }

 private:
  uint64_t m_state;
};

namespace rav_test_scene_detail {

inline uint16_t Clamp16(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v + 0.5);
}

inline _RAVZPIXEL48 Grey(uint16_t v) { return _RAVZPIXEL48{{v, v, v}}; }

inline _RAVZPIXEL48 RandomColour(RavTestSceneRandom& rng) {
  _RAVZPIXEL48 p;
  for (uint16_t& c : p.ch) c = static_cast<uint16_t>(rng.range(2000, 60000));
  return p;
}

// Fills columns x0..x1-1 of the scene with one kind.
inline void FillBand(RavTestScene& s, RavTestSceneKind kind, int32_t x0, int32_t x1, RavTestSceneRandom& rng,
                     int32_t flatValue) {
  const int32_t w = x1 - x0, h = s.height;
  if (w <= 0 || h <= 0) return;
  auto put = [&](int32_t x, int32_t y, const _RAVZPIXEL48& p) {
    s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = p;
  };
  const double wm = std::max(1, w - 1), hm = std::max(1, h - 1);
  switch (kind) {
    case RavTestSceneKind::Flat: {
      const uint16_t v = static_cast<uint16_t>(flatValue >= 0 ? std::min(flatValue, 65535) : rng.range(0, 65535));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = x0; x < x1; ++x) put(x, y, Grey(v));
      break;
    }
    case RavTestSceneKind::Gradient: {
      const double r0 = rng.range(0, 8000), g0 = rng.range(0, 8000), b0 = rng.range(0, 8000);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = x0; x < x1; ++x) {
          const double u = (x - x0) / wm, v = y / hm;
          put(x, y,
              _RAVZPIXEL48{{Clamp16(b0 + 50000.0 * (u + v) / 2.0), Clamp16(g0 + 50000.0 * v), Clamp16(r0 + 50000.0 * u)}});
        }
      break;
    }
    case RavTestSceneKind::Edge0:
    case RavTestSceneKind::Edge45:
    case RavTestSceneKind::Edge90:
    case RavTestSceneKind::Edge135: {
      const _RAVZPIXEL48 a = RandomColour(rng), b = RandomColour(rng);
      // Offsets of the line from the band's centre, a few pixels at most.
      const double cx = x0 + w / 2.0 + rng.range(-2, 2) * 0.5, cy = h / 2.0 + rng.range(-2, 2) * 0.5;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = x0; x < x1; ++x) {
          const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
          double side = 0;
          if (kind == RavTestSceneKind::Edge0) side = dy;
          if (kind == RavTestSceneKind::Edge90) side = dx;
          if (kind == RavTestSceneKind::Edge45) side = dx + dy;  // the line x + y = c rises to the right
          if (kind == RavTestSceneKind::Edge135) side = dx - dy;
          put(x, y, side < 0 ? a : b);
        }
      break;
    }
    case RavTestSceneKind::ZonePlate: {
      // Phase pi r^2 / (2 R): the local frequency r / (2 R) cycles per pixel
      // reaches 0.5 (Nyquist) at r = R, half the band's larger side.
      const double cx = x0 + w / 2.0, cy = h / 2.0, big = std::max(w, h) / 2.0;
      const double amp = rng.range(20000, 30000);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = x0; x < x1; ++x) {
          const double dx = x - cx, dy = y - cy;
          put(x, y, Grey(Clamp16(32768.0 + amp * std::cos(3.14159265358979 * (dx * dx + dy * dy) / (2.0 * big)))));
        }
      break;
    }
    case RavTestSceneKind::Ramp: {
      // 16384 at the left, 65535 from four fifths of the width on.
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = x0; x < x1; ++x) put(x, y, Grey(Clamp16(16384.0 + 49151.0 * ((x - x0) / wm) * 1.25)));
      break;
    }
    case RavTestSceneKind::Mixed:
      break;
  }
}

}  // namespace rav_test_scene_detail

// Makes a scene.  noiseCodes > 0 adds uniform noise of up to that many codes
// to every channel (clamped to 0..65535).  flatValue applies to Flat (-1: the
// seed picks it).
inline RavTestScene RavTestMakeScene(RavTestSceneKind kind, int32_t width, int32_t height, uint64_t seed,
                                     int32_t noiseCodes = 0, int32_t flatValue = -1) {
  using namespace rav_test_scene_detail;
  RavTestScene s;
  s.width = std::max(0, width);
  s.height = std::max(0, height);
  s.pixels.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), _RAVZPIXEL48{});
  RavTestSceneRandom rng(seed);
  if (kind == RavTestSceneKind::Mixed) {
    static const RavTestSceneKind kinds[] = {RavTestSceneKind::Gradient, RavTestSceneKind::Edge0,
                                             RavTestSceneKind::Edge45,   RavTestSceneKind::Edge90,
                                             RavTestSceneKind::Edge135,  RavTestSceneKind::ZonePlate,
                                             RavTestSceneKind::Ramp};
    const int32_t n = 7;
    for (int32_t i = 0; i < n; ++i)
      FillBand(s, kinds[i], static_cast<int32_t>(static_cast<int64_t>(s.width) * i / n),
               static_cast<int32_t>(static_cast<int64_t>(s.width) * (i + 1) / n), rng, flatValue);
  } else {
    FillBand(s, kind, 0, s.width, rng, flatValue);
  }
  if (noiseCodes > 0)
    for (_RAVZPIXEL48& p : s.pixels)
      for (uint16_t& c : p.ch) c = static_cast<uint16_t>(std::clamp(c + rng.range(-noiseCodes, noiseCodes), 0, 65535));
  return s;
}

// The channel (0 blue, 1 green, 2 red) of a CFA code 0-3; -1 for any other.
inline int32_t RavTestChannelOfCode(int32_t code) {
  switch (code) {
    case 0: return 2;
    case 1:
    case 2: return 1;
    case 3: return 0;
    default: return -1;
  }
}

// The Bayer mosaic of a scene in phase 0-3 (the code of the origin sample).
inline std::vector<uint16_t> RavTestMosaic(const RavTestScene& s, int32_t phase) {
  std::vector<uint16_t> out(s.pixels.size());
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const int32_t ch = RavTestChannelOfCode(RavECFACodeAt(x, y, phase & 3));
      out[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = s.at(x, y).ch[ch];
    }
  return out;
}
