// Chroma noise reduction, first family: the common base of its three
// neighbourhood stages (pre-pass, horizontal pass, vertical pass) and its own
// one-pass filter.
//
// The family removes colour noise while keeping luminance: each pixel's two
// colour differences (channel 0 - channel 1 and channel 2 - channel 1) are
// replaced by the average difference-to-luminance ratio of similar
// neighbours, scaled to the pixel's own luminance.  Luminance is either the
// 1:2:1 sum or, with the matrix on (two positive colour ratios), the
// weighted sum of a luminance/colour-difference matrix.  The pre-pass
// writes, per pixel, the input colour, a box-smoothed colour and a
// similarity threshold (format 4021); the horizontal pass averages along the
// line (format 4022); the vertical pass across lines (format 48).  The base's
// own filter does both in one square neighbourhood.
//
// All pixel arithmetic is integer; products of samples with weights are
// formed in 64 bits.  Every output channel is clamped to 0..65535.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavZ/foundation/RavZMatrix3.h"

inline constexpr int32_t RAVE_PIXEL_CROMANR = 4021;
inline constexpr int32_t RAVE_PIXEL_CROMANRH = 4022;
inline constexpr int32_t RAVE_CLASSID_CROMANR_PREPROCESS = 3410;
inline constexpr int32_t RAVE_CLASSID_CROMANR = 3420;
inline constexpr int32_t RAVE_CLASSID_CROMANR_H = 3430;
inline constexpr int32_t RAVE_CLASSID_CROMANR_V = 3440;

#pragma pack(push, 1)
// Format 4021: what the pre-pass hands the horizontal pass.
struct _RAVECROMANRPIXEL {
  uint16_t input[3];     // the source colour (8-bit sources not rescaled)
  uint16_t smoothed[3];  // the box-smoothed colour
  uint16_t threshold;    // similarity threshold; 0 leaves the pixel alone
};
// Format 4022: what the horizontal pass hands the vertical pass.
struct _RAVECROMANRHPIXEL {
  uint16_t ch[3];
  uint16_t threshold;  // the pre-pass threshold, unchanged
};
#pragma pack(pop)
static_assert(sizeof(_RAVECROMANRPIXEL) == 14, "format 4021 is 14 bytes");
static_assert(sizeof(_RAVECROMANRHPIXEL) == 8, "format 4022 is 8 bytes");

class RavEISFilterCromaNR : public RavEISFilterNxNBase {
 public:
  RavEISFilterCromaNR() = default;
  ~RavEISFilterCromaNR() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR; }
  int32_t GetPixelFormat() override { return 48; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 4021; else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Margins R, R.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  // The one-pass filter over the (2R+1) x (2R+1) neighbourhood.
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 4; }

  // --- Operations added ----------------------------------------------------
  // Level 0..256 and a radius (3..9, or 16..36 with wide; -1 derives it from
  // the level); stores the radius and the Foveon, two-dimensional and
  // weighted switches.  -1 (nothing changes) outside the ranges.
  virtual int16_t SetParam(int32_t level, int32_t radius, int32_t ignored, bool wide, bool foveon, bool twoD,
                           bool weighted);

  // The luminance/colour-difference matrix from two colour ratios; a ratio
  // that is not positive (or not finite), or a singular matrix, switches it
  // off.  Always 0.
  int16_t SetYCCMatrix(double ratio1, double ratio2);
  // Chooses the sampled and walking neighbour searches of the passes.
  void SetSampledMode(bool on) { m_sampled = on ? 1 : 0; }

  int32_t GetRadius() const { return m_radius; }
  bool IsMatrixValid() const { return m_matrixValid != 0; }
  bool IsSampledMode() const { return m_sampled != 0; }
  bool IsFoveon() const { return m_foveon != 0; }
  bool IsTwoDimensional() const { return m_twoD != 0; }
  bool IsWeighted() const { return m_weighted != 0; }
  double GetRatio1() const { return m_ratio1; }
  double GetRatio2() const { return m_ratio2; }
  uint32_t GetLuminanceWeight(int32_t k) const { return m_kY[k]; }
  int32_t GetDifferenceWeight1() const { return m_kD1; }
  int32_t GetDifferenceWeight2() const { return m_kD2; }

  // Rebuilds a pixel from its reference colour o, the sums S of N
  // neighbour values: the neighbours' colour-difference-to-luminance ratio
  // applied to the reference's luminance.  Each output is held to 0..65535.
  void Reconstruct(const int32_t o[3], const int64_t S[3], int64_t N, uint16_t out[3]) const;

 protected:
  // The pass key: class id, R, the matrix switch, the ratios (with the
  // matrix on), the sampled switch, then `extra` values, then the Foveon,
  // two-dimensional and weighted switches.
  RavZCacheManKey MakeKey(const int32_t* extra, int32_t extraCount);

  int32_t m_radius = 5;
  double m_ratio1 = -1;
  double m_ratio2 = -1;
  RavZMatrix3 m_inverse;
  RavZMatrix3 m_forward;
  uint32_t m_kY[3] = {0, 0, 0};
  int32_t m_kD1 = 0;
  int32_t m_kD2 = 0;
  uint8_t m_matrixValid = 0;
  uint8_t m_sampled = 0;
  uint8_t m_foveon = 0;
  uint8_t m_twoD = 0;
  uint8_t m_weighted = 0;
};
