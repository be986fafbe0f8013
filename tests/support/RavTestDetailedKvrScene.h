// A photograph-like Bayer scene for the tests that compare developments
// byte for byte: a gradient, hard-edged blocks, a fine ring texture,
// diagonal lines, sensor noise, colour that differs by site (RGGB), and a
// clipped highlight (a disc at the 12-bit white level with a soft edge).
// Small enough for many developments in a test, detailed enough that a
// stage that reads its neighbours differently shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/kvr_builder.h"

constexpr int kRavTestDetailedSceneWidth = 144;
constexpr int kRavTestDetailedSceneHeight = 96;

inline uint16_t RavTestDetailedSceneSample(int x, int y) {
  int v = 400 + 7 * x + 4 * y;
  if (((x / 11) + (y / 9)) % 2 == 0) v += 800;
  if (((x - 70) * (x - 70) + (y - 50) * (y - 50)) / 30 % 2 == 0) v += 300;
  if ((x + 2 * y) % 17 < 2) v += 600;
  const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
  v += static_cast<int>(hash % 121) - 60;
  const bool red = (y % 2 == 0) && (x % 2 == 0);
  const bool blue = (y % 2 == 1) && (x % 2 == 1);
  if (red) v = v * 5 / 4;
  if (blue) v = v * 3 / 4 + 250 * ((x / 23) % 2);
  const int dx = x - 115, dy = y - 30, d2 = dx * dx + dy * dy;
  if (d2 < 120)
    v = 4095;
  else if (d2 < 220)
    v = std::max(v, 3900);
  return static_cast<uint16_t>(std::clamp(v, 200, 4095));
}

// The scene as a 12-bit, PackBits-coded ".kvr" file of the given
// orientation.
inline std::vector<uint8_t> RavTestDetailedSceneFile(uint16_t orientation = 1) {
  KvrBuilderOptions o;
  o.width = kRavTestDetailedSceneWidth;
  o.height = kRavTestDetailedSceneHeight;
  o.bits = 12;
  o.compression = 32773;
  o.orientation = orientation;
  o.sample = RavTestDetailedSceneSample;
  return KvrBuilder(o).Build();
}
