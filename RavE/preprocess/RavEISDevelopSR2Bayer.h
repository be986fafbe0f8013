// Combines the two samples of every photosite of a dual-pixel sensor (format
// 47: a high-sensitivity sample S, a low-sensitivity sample R that saturates
// much later, and a third sample not read here) into one value of extended
// highlight range.
//
// S is taken alone while it is well below its saturation level thr; once S
// saturates, an estimate built from R (scaled by the S/R sensitivity ratio
// and moved to the position of S by averaging with the R sample two rows
// and two columns up-left, or one diagonal step for green) replaces it; in
// the last eighth below thr the two are blended linearly.  In EXR mode the R
// estimate is in addition mixed into every unsaturated value with the weight
// m.  The output is a plain Bayer line (format 17) or a format-47 line whose
// fields hold the combined value, the ratio of R to it (8.8 fixed point) and
// the blend weight (0..256).
//
// A scan stage upstream that measured the S/R ratio and the channel levels
// (RavESRMeasurement, class id 3830) is consulted when the first line of a
// pass is filtered: its measurement replaces the ratio gains and levels for
// that pass.  The arithmetic is 64-bit with the value saturated to 32 bits,
// so large ratio gains never wrap into dark highlights.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZReciprocal.h"

class RavEISDevelopSR2Bayer : public RavEISFilterNxNBase {
 public:
  // The ratio gains (1/256) of red, green on red rows, green on blue rows
  // and blue, and the highest value the R samples reach per channel (blue,
  // green, red, fourth).
  struct SRRatio {
    uint32_t gR = 0;
    uint32_t gGr = 0;
    uint32_t gGb = 0;
    uint32_t gB = 0;
    uint16_t levels[4] = {5475, 5475, 5475, 65535};
    SRRatio() { Set(-1, -1, -1); }
    // ratio <= 0 stands for 16, redFactor <= 0 and blueFactor <= 0 for the
    // sensor's default corrections of it for red and blue.
    void Set(double redFactor, double blueFactor, double ratio);
  };

  RavEISDevelopSR2Bayer();
  ~RavEISDevelopSR2Bayer() override;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_SR2BAYER; }
  int32_t GetPixelFormat() override { return m_outputFormat; }
  int32_t GetBitsPerPixel() override;
  int32_t GetBytesPerPixel() override;
  // The largest value each output channel can take: the R-sample levels
  // scaled by the ratio gains and the output gains.
  void GetChannelInfo(RavZChannelInfo* out) override;
  // The source's key, then the class id, the three output gains, EXR mode
  // and weight; the region grows by 2.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 47; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // -1 unless the source delivers format 47; takes the source's levels as
  // the S saturation levels; margins 2 and 2.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }

  // --- Settings (before the first open) ------------------------------------
  // 17 or 47; anything else -1, nothing changed.
  int16_t SetOutputFormat(int32_t format);
  // All three > 0 (and finite), else -1 and nothing changes.
  int16_t SetGains(double red, double green, double blue);
  // levels (when given and levels[0] != 0) replace the R-sample levels; the
  // ratio gains are set from the three values either way.  0.
  int16_t SetSRRatio(double redFactor, double blueFactor, double ratio, const uint16_t* levels);
  void SetEXRMode(bool on) { m_exr = on; }
  void SetEXRWeight(int32_t m) { m_mix = m; }
  bool GetEXRMode() const { return m_exr; }
  int32_t GetEXRWeight() const { return m_mix; }
  const SRRatio& GetSRRatioRecord() const { return m_ratio; }
  void GetGains(double* red, double* green, double* blue) const;
  // The S saturation levels and the output limits of the current pass.
  void GetPassLevels(uint32_t thr[4], uint32_t limit[4]) const;

  // The gains the manager hands to the stage: per colour the largest of
  // 1, 1/2, 1/4, ... with gain x level / 65535 <= total (level: the
  // source's channel level, 15553 without a source), 0 when no positive
  // gain qualifies.  0.
  static int16_t CalcGains(RavEImageServer* source, double* outRed, double* outGreen, double* outBlue, double totalRed,
                           double totalGreen, double totalBlue);

  // Everything one colour of the pair loop needs.
  struct ColourParams {
    int32_t channel;  // 0 blue, 1 green, 2 red
    int32_t shift;    // s: 2 for red and blue, 1 for green
    int32_t back;     // 2 (red, blue) or 1 (green): the neighbour's offset up-left
    uint32_t gNeighbour;
    uint32_t gOwn;
    uint32_t ownWeight;  // 3 for red and blue, 1 for green
    uint32_t thr;
    uint32_t knee;
    int32_t reciprocal;
    uint32_t go;
    uint32_t limit;
  };

 private:
  void SetSourceLevels(const uint16_t levels[4]);
  void RefreshFromScan();
  ColourParams ParamsOf(int32_t code) const;
  template <bool kEXR, bool kSR>
  void CalcLineT(uint8_t* dst, uint8_t** rows, int32_t count, int32_t phase);
  // The four members of the line family: format 17 or 47, EXR or not.
  void CalcLine(uint8_t* dst, uint8_t** rows, int32_t count, int32_t phase);
  void CalcLineEXR(uint8_t* dst, uint8_t** rows, int32_t count, int32_t phase);

  int32_t m_outputFormat = RAVE_PIXEL_BAYER;
  double m_gain[3] = {1.0, 1.0, 1.0};  // red, green, blue
  bool m_exr = false;
  int32_t m_mix = 128;
  SRRatio m_ratio;
  // Per pass (channel order blue, green, red, fourth).
  uint32_t m_thr[4] = {0, 0, 0, 65535};
  uint32_t m_max[4] = {0, 0, 0, 65535};
  uint32_t m_range[4] = {0, 0, 0, 0};
  uint32_t m_knee[4] = {2147483647u, 2147483647u, 2147483647u, 2147483647u};
  RavZReciprocal m_recip[3];
  uint32_t m_go[3] = {4096, 4096, 4096};  // red, green, blue
};
