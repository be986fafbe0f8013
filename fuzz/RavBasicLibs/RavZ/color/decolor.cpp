// Palette reducer driven by hostile parameters and callbacks: gammas and
// sizes, strength, tolerance, depth and kernel, preset palette entries
// (also set after the first Scan), pixel values and weights all come from
// the input; every pass runs on an image of at most 64 x 64.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavZ/color/RavZDecolor.h"

namespace {

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  double Gamma() {
    switch (Byte() % 6) {
      case 0: return NAN;
      case 1: return -1.5;
      case 2: return 0.0;
      case 3: return 1e300;
      default: return 0.1 * Byte();
    }
  }
};

// The image the callbacks read: channels and weights from the input.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // r, g, b, weight selector per pixel
  int32_t failGetterAt = -1, failSetterAt = -1, cancelAt = -1;
  int32_t getterCalls = 0, setterCalls = 0;
};
Image g;

int32_t Get(int32_t x, int32_t y, int32_t* r, int32_t* gr, int32_t* b) {
  if (x < 0 || y < 0 || x >= g.width || y >= g.height) std::abort();
  if (g.getterCalls++ == g.failGetterAt) return -1;
  const uint8_t* p = &g.pixels[static_cast<size_t>(y * g.width + x) * 4];
  // Channels outside 0..255 on purpose: the reducer clamps them.
  *r = p[0] * 3 - 200;
  *gr = p[1];
  *b = p[2] * 2;
  switch (p[3] % 5) {
    case 0: return RavZDecolor::kSkip;
    case 1: return 0x7FFE;
    case 2: return 0;
    default: return p[3];
  }
}
int32_t Set(int32_t x, int32_t y, int32_t index) {
  if (x < 0 || y < 0 || x >= g.width || y >= g.height || index < 0 || index > 255) std::abort();
  return g.setterCalls++ == g.failSetterAt ? 1 : 0;
}
int32_t Progress(int32_t stage, int32_t) { return stage == g.cancelAt ? -3 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32768) return 0;
  Input in{data, size};
  g = Image{};
  g.width = in.Byte() % 65;
  g.height = in.Byte() % 65;
  g.failGetterAt = in.Byte() == 7 ? in.Byte() : -1;
  g.failSetterAt = in.Byte() == 7 ? in.Byte() : -1;
  g.cancelAt = in.Byte() % 8;
  g.pixels.resize(static_cast<size_t>(g.width * g.height) * 4);
  for (uint8_t& b : g.pixels) b = in.Byte();

  RavZDecolor d;
  const double gr = in.Gamma(), gg = in.Gamma(), gb = in.Gamma();
  d.SetGamma(gr, gg, gb, in.Int32(), in.Int32(), in.Int32());
  d.SetParam(in.Int32(), in.Int32(), in.Int32(), in.Int32());
  d.SetFunc2(Get, Set, Progress);
  RavZPixel32 palette[256];
  const int presets = in.Byte() % 8;
  for (int i = 0; i < presets; ++i) {
    RavZPixel32 c{{in.Byte(), in.Byte(), in.Byte(), 0}};
    d.SetPalette(in.Int32() % 300, &c, in.Byte());
  }
  d.PreScan();
  d.ScanHist(g.width, g.height);
  d.Scan(g.width, g.height);
  // Presets after the first Scan, then a second Scan that must return.
  for (int i = 0; i < 2; ++i) {
    RavZPixel32 c{{in.Byte(), in.Byte(), in.Byte(), 0}};
    d.SetPalette(in.Byte(), &c, in.Byte());
  }
  d.Scan(g.width, g.height);
  const int32_t count = d.GetPalette(palette);
  if (count < 0 || count > 256) std::abort();
  d.GetNearest(in.Int32(), in.Int32(), in.Int32());
  d.Decolor(g.width, g.height);
  return 0;
}
