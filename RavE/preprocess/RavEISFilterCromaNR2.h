// Chroma noise reduction, second family: the common base of its three
// neighbourhood stages (RavEISFilterCromaNRPreprocess2, RavEISFilterCromaNRH2,
// RavEISFilterCromaNRV2) and its own one-pass filter.
//
// It does the job of the first family on the demosaic working records,
// keeping the whole record: it reads 4010 or 4011 lines, replaces only their
// three colour channels and hands the records on in the same format.  The
// pre-pass writes the record with a box-smoothed colour and a similarity
// threshold (4026, 4027), the horizontal pass the record with its colour
// rebuilt along the line (4028, 4029), the vertical pass the record rebuilt
// along the column (4010, 4011).
//
// Where it differs from the first family: the luminance/colour axes of its
// matrix are orthogonal and of equal length, and the reconstruction with the
// matrix runs in double precision; the passes only look along the line or
// the column, either at every neighbour alone or (pair mode) at the mean of
// the two neighbours at each distance, under a threshold that falls with the
// distance.
#pragma once

#include <cstdint>
#include <cstring>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZMatrix3.h"

class RavEISFilterCromaNR2 : public RavEISFilterNxNBase {
 public:
  RavEISFilterCromaNR2() = default;
  ~RavEISFilterCromaNR2() override;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR2; }
  // 4010 for a 4026 source, 4011 for a 4027 source, else 48.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetBytesPerPixel() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 4021, 4026 or 4027; else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Margins R, R.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  // The one-pass filter over the (2R+1) x (2R+1) window: 4026 and 4027 only.
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 4; }

  // --- Operations added ----------------------------------------------------
  // Level 0..256 and a radius 3..9 (-1 derives 3 + (6 level + 128) / 256);
  // the other values are ignored.  -1 (nothing changes) outside the ranges.
  virtual int16_t SetParam(int32_t level, int32_t radius, int32_t ignored, bool wide, bool foveon, bool twoD,
                           bool weighted);

  // The luminance/colour matrix from two colour ratios a and b: luminance
  // axis w = (a, a b, b) / (a + a b + b), colour axes u = (w1, -w0, 0) and
  // v = u x w, both scaled to the length of w; the forward matrix has the
  // columns w, u, v.  A ratio that is not positive or not finite, or a
  // singular matrix, switches it off (ratios -1, -1).  Always 0.
  int16_t SetYCCMatrix(double ratio1, double ratio2);
  // The pair search of the passes.
  void SetSampledMode(bool on) { m_pairMode = on ? 1 : 0; }

  int32_t GetRadius() const { return m_radius; }
  bool IsMatrixValid() const { return m_matrixValid != 0; }
  bool IsPairMode() const { return m_pairMode != 0; }
  double GetRatio1() const { return m_ratio1; }
  double GetRatio2() const { return m_ratio2; }
  const RavZMatrix3& GetForwardMatrix() const { return m_forward; }
  const RavZMatrix3& GetInverseMatrix() const { return m_inverse; }

  // Rebuilds a colour from the reference o and the sums S (centre value
  // included) of N values; each channel is held to 0..65535.
  void Reconstruct(const int64_t o[3], const int64_t S[3], int64_t N, uint16_t out[3]) const;

 protected:
  // The family's key: class id, R, the matrix switch, the ratios (with the
  // matrix on), the pair switch, then `extra` values.
  RavZCacheManKey MakeKey(const int32_t* extra, int32_t extraCount);
  // The record size (14 or 18) of a working format of the family: 4026 and
  // 4028 carry a 4010 record, 4027 and 4029 a 4011 record; 0 for others.
  static int32_t RecordBytesOf(int32_t format);

  int32_t m_radius = 5;
  double m_ratio1 = -1;
  double m_ratio2 = -1;
  RavZMatrix3 m_inverse;
  RavZMatrix3 m_forward;
  uint8_t m_matrixValid = 0;
  uint8_t m_pairMode = 0;
};

// The L1 distance of two colours.
inline int64_t RavECromaNR2Distance(const int64_t a[3], const int64_t b[3]) {
  const int64_t d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return (d0 < 0 ? -d0 : d0) + (d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2);
}

// The search of the horizontal and vertical passes along their direction:
// at(k) points at the three 16-bit colour values k places on (k = -R .. R,
// not 0).  The colours similar to s are summed into S and counted (the
// count is returned): with the single search each neighbour at distance k
// (the one k on, then the one k back) whose distance to s is below T; with
// the pair search the mean of the two at distance k, below a threshold that
// starts at T and falls by (T / R) / 2 per distance.  The sums are scalars
// until the end, so that they stay in registers.
template <bool kPair, class At>
int64_t RavECromaNR2Search(const int64_t s[3], int64_t T, int32_t R, At at, int64_t S[3]) {
  auto load = [](const uint8_t* p, int32_t c) {
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return int64_t{v};
  };
  const int64_t s0 = s[0], s1 = s[1], s2 = s[2];
  int64_t sum0 = 0, sum1 = 0, sum2 = 0, n = 0;
  auto take = [&](int64_t v0, int64_t v1, int64_t v2, int64_t limit) {
    const int64_t d0 = v0 - s0, d1 = v1 - s1, d2 = v2 - s2;
    if ((d0 < 0 ? -d0 : d0) + (d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2) >= limit) return;
    sum0 += v0;
    sum1 += v1;
    sum2 += v2;
    ++n;
  };
  auto one = [&](const uint8_t* p, int64_t limit) { take(load(p, 0), load(p, 1), load(p, 2), limit); };
  if constexpr (kPair) {
    int64_t h = T;
    const int64_t step = (T / R) / 2;
    for (int32_t k = 1; k <= R; ++k, h -= step) {
      const uint8_t* a = at(k);
      const uint8_t* b = at(-k);
      take((load(a, 0) + load(b, 0) + 1) >> 1, (load(a, 1) + load(b, 1) + 1) >> 1, (load(a, 2) + load(b, 2) + 1) >> 1,
           h);
    }
  } else {
    for (int32_t k = 1; k <= R; ++k) {
      one(at(k), T);
      one(at(-k), T);
    }
  }
  S[0] = sum0;
  S[1] = sum1;
  S[2] = sum2;
  return n;
}
