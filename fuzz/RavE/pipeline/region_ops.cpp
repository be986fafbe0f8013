// Regions from arbitrary bytes: the first byte picks the point encoding and
// the margins, the rest becomes a polygon of up to 64 points, either small
// integer coordinates (many self-crossings) or raw doubles (NaN, infinities,
// huge values).  Row crossings, the inside test, growing and shrinking, and
// loop splitting must end without fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/pipeline/RavERegion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* p = data + 1;
  const size_t rest = size - 1;
  std::vector<_RAVZVECTOR2> points;
  if (mode & 1) {
    const size_t n = rest / 16 > 64 ? 64 : rest / 16;
    points.resize(n);
    if (n) std::memcpy(points.data(), p, n * 16);
  } else {
    const size_t n = rest / 2 > 64 ? 64 : rest / 2;
    for (size_t i = 0; i < n; ++i) {
      points.push_back({static_cast<double>(static_cast<int8_t>(p[2 * i])),
                        static_cast<double>(static_cast<int8_t>(p[2 * i + 1]))});
    }
  }
  RavERegion region;
  if (region.SetPoints(points.data(), static_cast<int32_t>(points.size())) != 0) return 0;
  const double dx = static_cast<double>(static_cast<int8_t>(mode & 0xF0)) / 32.0;
  const double dy = static_cast<double>((mode >> 1) & 7) - 3.0;
  double values[32];
  for (const _RAVZVECTOR2& q : points) {
    region.Intersections(q.y, values, 32);
    region.Contains(q);
  }
  RavERegion out;
  region.Inflate(&out, dx, dy);
  out.Contains({0, 0});
  region.LargestLoop(&out);
  RavERegion loops[8];
  region.SplitLoops(loops, 8);
  region.Subdivide(&out, mode & 3);
  RavZRect bounds;
  region.GetBounds(&bounds);
  return 0;
}
