// One separable Gaussian pass: kernel set-up and the line convolutions.
#include "RavE/filters/RavEISFilterGaussianPreprocess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

constexpr double kE = 2.718281828459045;

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline int32_t Load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

RavYPerformanceProfiler& Profiler() {
  static RavYPerformanceProfiler p("RavEISFilterGaussianPreprocess::FilteringLine() : 処理時間");
  return p;
}

// Accepts plain pixels as well as this stage's own output, which lets a second pass follow the
// first. The result 0 marks a format SetSourceRaw refuses.
int32_t OutputFormat(int32_t source) {
  if (source == 48 || source == RAVE_PIXEL_GAUSS48) return RAVE_PIXEL_GAUSS48;
  if (source == 560 || source == RAVE_PIXEL_GAUSS16) return RAVE_PIXEL_GAUSS16;
  return 0;
}

inline int32_t SaturateInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// How the values of one source format are read: the filtered channels
// (3 or 1) and the edge distance between two pixels.
struct SourceLayout {
  int32_t bytes;
  int32_t channels;
  bool wide;  // 32-bit filtered values (format 4030)
  bool chroma;  // edge distance of the UCS layouts

  // The filtered values sit at the start of the pixel in both intermediate formats, so a second
  // pass continues from the first pass's result, not from the original samples.
  int64_t Value(const uint8_t* p, int c) const { return wide ? Load32(p + 4 * c) : Load16(p + 2 * c); }
  int64_t EdgeDistance(const uint8_t* a, const uint8_t* b) const {
    if (chroma) {
      // The second and third values count at 1/256 of the first: differences of 5, 2560 and 300
      // give 5, 10 and 1, and the largest, 10, is the distance.
      const int64_t d0 = std::abs(int64_t{Load16(a)} - Load16(b));
      const int64_t d1 = std::abs(int64_t{Load16(a + 2)} - Load16(b + 2)) / 256;
      const int64_t d2 = std::abs(int64_t{Load16(a + 4)} - Load16(b + 4)) / 256;
      return std::max({d0, d1, d2});
    }
    int64_t d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(Value(a, c) - Value(b, c)));
    return d;
  }
};

}  // namespace

int32_t RavEISFilterGaussianPreprocess::GetPixelFormat() { return OutputFormat(GetSourcePixelFormat()); }

int32_t RavEISFilterGaussianPreprocess::GetBitsPerPixel() { return 8 * GetBytesPerPixel(); }

int32_t RavEISFilterGaussianPreprocess::GetBytesPerPixel() {
  const int32_t f = GetPixelFormat();
  // 20 bytes hold three 32-bit filtered values, then the three original samples from byte 12; 8
  // bytes hold one filtered value, two carried values and the original sample at byte 6.
  return f == RAVE_PIXEL_GAUSS48 ? 20 : (f == RAVE_PIXEL_GAUSS16 ? 8 : 0);
}

int16_t RavEISFilterGaussianPreprocess::SetSourceRaw(RavEImageServer* source) {
  if (source && OutputFormat(source->GetPixelFormat()) == 0) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterGaussianPreprocess::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  // The margin is the full tap count, and only along the pass direction; FilteringLine relies on
  // it when it reads neighbours beyond the requested columns or rows.
  const int32_t n = m_kernel.GetCount();
  *kx = m_direction ? 0 : n;
  *ky = m_direction ? n : 0;
  return 0;
}

int16_t RavEISFilterGaussianPreprocess::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_GAUSSIAN_PREPROCESS);
  local.AddFilter1D(m_kernel);
  // The edge settings and the direction alter the result for the same kernel, so they are part of
  // the key.
  local.AddInt32(static_cast<uint32_t>(m_edgeThreshold));
  local.AddInt32(static_cast<uint32_t>(m_edgeRamp));
  local.AddFlag(m_direction != 0);
  const int32_t n = m_kernel.GetCount();
  RavEAddStageKey(key, key2, rect, local, m_direction ? 0 : n, m_direction ? n : 0);
  return 0;
}

int16_t RavEISFilterGaussianPreprocess::SetKernel(double sigma, int32_t direction, int32_t taps, double cutoff,
                                                  double base, bool invert) {
  if (direction != 0 && direction != 1) return -1;
  RavZFilterObject1D gaussian;
  if (RavZFilterObject1D::MakeGaussian(&gaussian, sigma, taps, cutoff, base, false) != 0 || gaussian.GetCount() < 2)
    return -1;
  // The plain Gaussian is stored before any inversion, so a refusal further down leaves it and the
  // new direction in place.
  if (m_kernel.Assign(gaussian) != 0) return -1;
  m_direction = static_cast<uint8_t>(direction);
  if (!invert) return 0;
  if (gaussian.GetCount() > RAVE_GAUSSIAN_MAX_INVERT_TAPS) return -1;
  RavZFilterObject1D inverse;
  const int16_t st = RavZFilterObject1D::MakeInverse(&inverse, gaussian, -1, 0.01);
  if (st != 0) return st;
  return m_kernel.Assign(inverse);
}

int16_t RavEISFilterGaussianPreprocess::SetKernelHalfStep(double sigma, int32_t direction, double cutoff) {
  if (direction != 0 && direction != 1) return -1;
  RavZFilterObject1D gaussian;
  if (RavZFilterObject1D::MakeGaussian(&gaussian, sigma, -1, cutoff, kE, true) != 0 || gaussian.GetCount() < 2)
    return -1;
  if (m_kernel.Assign(gaussian) != 0) return -1;
  m_direction = static_cast<uint8_t>(direction);
  return 0;
}

// Values are stored unchecked; a negative threshold or a ramp of 0 or less makes FilteringLine use
// the plain convolution.
int16_t RavEISFilterGaussianPreprocess::SetEdgeLimit(int32_t threshold, int32_t ramp) {
  m_edgeThreshold = threshold;
  m_edgeRamp = ramp;
  return 0;
}

int16_t RavEISFilterGaussianPreprocess::GetKernel(RavZFilterObject1D* kernel, uint8_t* direction) {
  if (!kernel) return -1;
  if (direction) *direction = m_direction;
  return kernel->Assign(m_kernel);
}

RavEISFilterGaussianPreprocess* RavEISFilterGaussianPreprocess::DownCast(RavEImageServer* stage) {
  // The class ID is compared first, so a stage reporting another ID yields null without a cast.
  if (!stage || stage->GetClassID() != RAVE_CLASSID_GAUSSIAN_PREPROCESS) return nullptr;
  return dynamic_cast<RavEISFilterGaussianPreprocess*>(stage);
}

int16_t RavEISFilterGaussianPreprocess::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count,
                                                      _RAVZPIXEL32* /*aux*/, int32_t chunk, int32_t chunks,
                                                      const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  const int32_t source = GetSourcePixelFormat();
  SourceLayout layout{};
  switch (source) {
    case 48:
      layout = {6, 3, false, false};
      break;
    case RAVE_PIXEL_GAUSS48:
      layout = {20, 3, true, false};
      break;
    case 560:
      layout = {6, 1, false, true};
      break;
    case RAVE_PIXEL_GAUSS16:
      layout = {8, 1, false, true};
      break;
    default:
      return -1;
  }
  const int32_t* taps = m_kernel.GetTaps();
  const int32_t n = m_kernel.GetCount();
  if (!m_kernel.IsUsable()) return -1;
  const int32_t c = m_kernel.GetCentre();
  const int64_t total = m_kernel.GetSum();
  const bool vertical = m_direction != 0;
  const bool edge = m_edgeThreshold >= 0 && m_edgeRamp > 0;
  // Doubled because the distance compared with them is the sum over the left and right neighbours.
  const int64_t twoThreshold = 2 * int64_t{m_edgeThreshold};
  const int64_t twoRamp = 2 * int64_t{m_edgeRamp};
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavYPerformanceScope scope;
  scope.Begin(&Profiler(), end - begin);
  for (int32_t x = begin; x < end; ++x) {
    // Offsets count from the centre pixel and may be negative: a vertical pass then indexes rows
    // before rows[0], a horizontal one columns before x. The signed ptrdiff_t keeps the byte
    // offset negative.
    auto at = [&](int32_t offset) -> const uint8_t* {
      return vertical ? rows[offset] + static_cast<ptrdiff_t>(x) * layout.bytes
                      : rows[0] + static_cast<ptrdiff_t>(x + offset) * layout.bytes;
    };
    const uint8_t* centre = at(0);
    int64_t result[3] = {0, 0, 0};
    if (!edge) {
      for (int32_t j = 0; j < n; ++j) {
        // Tap j belongs to offset j - c. Taps 1, 2, 1 over values 100, 200, 100 sum to 600, and
        // dividing by the total of 4 gives 150.
        const uint8_t* p = at(j - c);
        for (int ch = 0; ch < layout.channels; ++ch) result[ch] += taps[j] * layout.Value(p, ch);
      }
      for (int ch = 0; ch < layout.channels; ++ch) result[ch] /= total;
    } else {
      // Neighbours may be weakened or left out here, so the weights really used are summed and
      // replace the kernel's fixed total as divisor.
      int64_t weight = taps[c];
      for (int ch = 0; ch < layout.channels; ++ch) result[ch] = taps[c] * layout.Value(centre, ch);
      // Damping factor where 32768 means full weight. It is carried from step to step, so an edge
      // also weakens all taps farther out.
      int64_t d = 32768;
      for (int32_t k = 1; k <= c - 1; ++k) {
        const uint8_t* left = at(-k);
        const uint8_t* right = at(k);
        const int64_t e = layout.EdgeDistance(left, centre) + layout.EdgeDistance(right, centre);
        // With threshold 100 and ramp 50 the limits are 200 and 100: e = 250 gives f = 50 and
        // halves d to 16384, while e = 300 gives f = 0 and ends the walk.
        if (e > twoThreshold) {
          const int64_t f = twoThreshold + twoRamp - e;
          if (f <= 0) break;
          d = d * f / twoRamp;
        }
        // One tap, taken from the left half of the kernel, serves both neighbours, so the kernel
        // is treated as symmetric and the weight grows by 2 * w.
        const int64_t w = d * taps[c - k] / 32768;
        if (w == 0) break;
        for (int ch = 0; ch < layout.channels; ++ch)
          result[ch] += w * (layout.Value(left, ch) + layout.Value(right, ch));
        weight += 2 * w;
      }
      // Avoids dividing by zero, for instance when the centre tap is 0 and no neighbour
      // contributed.
      if (weight == 0) weight = 1;
      for (int ch = 0; ch < layout.channels; ++ch) result[ch] /= weight;
    }
    uint8_t* out = dst + static_cast<size_t>(x) * (layout.channels == 3 ? 20 : 8);
    if (layout.channels == 3) {
      _RAVEGAUSSPIXEL48 o{};
      // Filtered values keep their 32-bit range, including negatives and values above 65535; the
      // single-channel format below is clamped to 16 bits instead.
      for (int ch = 0; ch < 3; ++ch) o.filtered[ch] = SaturateInt32(result[ch]);
      // The original sample travels along unfiltered: a first pass takes it from the source pixel,
      // a later one from byte 12 of the previous output. The closing stage can thus compare it
      // with the fully filtered value.
      if (source == 48)
        std::memcpy(o.sample, centre, 6);
      else
        std::memcpy(o.sample, centre + 12, 6);
      std::memcpy(out, &o, sizeof(o));
    } else {
      _RAVEGAUSSPIXEL16 o{};
      o.filtered = static_cast<uint16_t>(std::clamp<int64_t>(result[0], 0, 65535));
      // The carried values lie at byte 2 in both layouts; only the original sample moves, from
      // byte 0 in the source pixel to byte 6 in an earlier pass's output.
      if (source == 560) {
        o.sample = Load16(centre);
        std::memcpy(o.carried, centre + 2, 4);
      } else {
        o.sample = Load16(centre + 6);
        std::memcpy(o.carried, centre + 2, 4);
      }
      std::memcpy(out, &o, sizeof(o));
    }
  }
  scope.Stop();
  return 0;
}
