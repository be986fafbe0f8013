// The non-linear tone stage: every sample of a line goes through a 16-bit
// lookup table of its channel, built from black levels, white-balance gains,
// an overall gain and user curves.  On three-channel lines the stage can also
// clip and rebuild blown highlights, roll the highlights off, desaturate
// near-white pixels and pull colours outside the gamut toward grey; on UCS
// lines (format 560) it bends the lightness through a curve.
//
// The stage works in place on the line its source delivered; its output has
// the source's format, size and rectangles.  Floating point is used only to
// build the tables and the per-line constants; the line kernels are integer
// table lookups and arithmetic, with every product of a sample and a
// parameter formed in 64 bits and every stored value saturated to 16 bits.
//
// Tables are built at the first open after a change and kept for later
// passes; a setter that changes what a table depends on frees it.  A table
// never holds more than 65536 entries (no 16-bit sample reaches further); its
// nominal length and its last entry are still those of the full input range
// times the input scale, so the derived levels are the same.
//
// Passes: the stage lock is held from a successful open to the close.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/color/RavZMatrix3Fixed16.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZVector3.h"

inline constexpr int32_t RAVE_CLASSID_DEVELOP_NONLINEAR = 4080;

class RavEISDevelopNonlinear : public RavEImageServerFilter {
 public:
  // Table indices of GetTable.
  enum Table { kT0 = 0, kT1 = 1, kT2 = 2, kRollOff = 3, kLightness = 4 };

  // Levels derived from the component tables (valid after a build).
  struct DerivedLevels {
    int32_t W[3];   // white output of each component: Tk[ck]
    int32_t H[3];   // floor(Wk / 2 + 0.5)
    int32_t Wmin;
    int32_t Wmax;
    int32_t Wend;   // the largest last entry of the three tables
    int32_t K[3];   // (256 Wmax - 256 Wk) / max(1, Wk - Hk)
  };

  RavEISDevelopNonlinear();
  ~RavEISDevelopNonlinear() override;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_NONLINEAR; }
  // The source's white levels mapped through the curves at 1.0 (format 560:
  // the lightness curve on the first value; else each component curve, and
  // with the clip on all three become their minimum).
  void GetChannelInfo(RavZChannelInfo* out) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Formats 17, 47, 48, 560, 4010 and 4011 only (-1 otherwise, also for a
  // null source).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // --- Operations added, in table order ------------------------------------
  // Blacks of red, green and blue as fractions of the range, the red and
  // blue gains, the overall gain, the normalise flag and user curves (null:
  // none); the component curves are built at once.
  virtual int16_t SetLevels(double redBlack, double greenBlack, double blueBlack, double redGain,
                            double blueGain, double gain, bool normalise, const RavZCurveRGB* curves);
  // Replaces the component curves directly (null clears one).  Such curves
  // are not part of the cache key; the call reports that as an assertion.
  virtual int16_t Set(const RavZCurve* c0, const RavZCurve* c1, const RavZCurve* c2);
  // As SetLevels with the blacks and the curves' x in source units; the
  // curves are built at the next open from the source's white levels.
  virtual int16_t SetLevelsDeferred(double redBlack, double greenBlack, double blueBlack, double redGain,
                                    double blueGain, double gain, bool normalise, const RavZCurveRGB* curves);
  // b or c below 0: clip off (g becomes 0, b and c kept); b or c above 256:
  // -1; else the clip is on with blend b, compress c and grey factor g.
  virtual int16_t SetHighlightClip(int32_t b, int32_t c, int32_t g);
  // Parameter 1 (within 1e-10): roll-off off; above 1: on with level n;
  // anything else (not finite included): -1.
  virtual int16_t SetRollOff(double parameter, int32_t level);

  // --- Further setters ---------------------------------------------------------
  // 1 (within 1e-10) or a finite factor above it; else -1.
  int16_t SetInputScale(double factor);
  // -1 (within 1e-10) switches the reconstruction off; 0..1 sets it; else -1.
  int16_t SetReconstructStrength(double strength);
  // Desaturation of near-white pixels from start S (0: off) with a ratio
  // below 1 and optional red, green, blue weights of the grey target.
  int16_t SetHighlightDesaturation(double start, double ratio, const RavZVector3* weights);
  int16_t SetLightnessCurve(const RavZCurve* curve);
  // The luminance matrix of the reconstruction (stored reversed).
  int16_t SetLuminanceMatrix(const RavZMatrix3& matrix);
  // The gamut matrix; null switches the gamut step off.
  int16_t SetGamutMatrix(const RavZMatrix3* matrix);

  // --- Inspection ----------------------------------------------------------
  const uint16_t* GetTable(int32_t table) const;
  // Entries held (at most 65536).
  int32_t GetTableLength(int32_t table) const;
  int32_t GetKnee() const { return m_knee; }
  const DerivedLevels& GetDerivedLevels() const { return m_levels; }
  const RavZCurve& GetComponentCurve(int32_t k) const { return m_curves[k]; }
  bool IsClipEnabled() const { return m_clip != 0; }
  int32_t GetGreyFactor() const { return m_greyFactor; }
  bool IsDeferred() const { return m_deferred != 0; }

 protected:
  // Component curves from blacks, gains and user curves; frees T0..T3.
  int16_t MakeUpCurves(double redBlack, double greenBlack, double blueBlack, double redGain, double blueGain,
                       double gain, bool normalise, const RavZCurveRGB* curves);
  // Component tables, derived levels and the roll-off table.
  int16_t MakeUpLUT();
  // The lightness table of format 560.
  int16_t MakeUpLUTL();

 private:
  struct LineConstants;

  void FreeComponentTables();
  void StoreLevels(double redBlack, double greenBlack, double blueBlack, double redGain, double blueGain,
                   double gain, bool normalise, const RavZCurveRGB* curves);
  // Table entries from a curve: floor(curve(i / c) * c + 1e-10) in 0..65535
  // for i = 0 .. nominal - 1 (at most 65536 held); the nominal last entry is
  // written to *last.  -1 when the table cannot be allocated.
  static int16_t FillTable(RavZBufferINT16U* table, RavZCurve& curve, int32_t c, int64_t nominal, int32_t* last);
  int64_t NominalLength(int32_t c) const;
  void PrepareLineConstants(LineConstants* k) const;

  int16_t FilterBayer(uint8_t* line, int32_t count, int32_t step);
  int16_t FilterClipOff(uint8_t* line, int32_t count, int32_t step);
  int16_t FilterClip(uint8_t* line, int32_t count, int32_t step);
  int16_t FilterReconstruct(uint8_t* line, int32_t count, int32_t step);
  int16_t FilterLightness(uint8_t* line, int32_t count);

  // Level parameters: red, green, blue black, red gain, blue gain, gain.
  double m_level[6] = {0, 0, 0, 1, 1, 0};
  uint8_t m_normalise = 0;
  RavZCurveRGB m_userCurves;
  uint8_t m_deferred = 0;
  RavZCurve m_curves[3];
  RavZCurve m_lightnessCurve;
  RavZRect m_openRect;
  int32_t m_line = 0;
  int32_t m_format = 0;

  uint8_t m_clip = 0;
  int32_t m_blend = 0;
  int32_t m_compress = 0;
  int32_t m_greyFactor = 0;
  double m_rollOff = 1.0;
  int32_t m_rollOffLevel = 0;
  int32_t m_knee = 0;
  double m_reconstruct = -1.0;
  int32_t m_strength = 0;
  RavZMatrix3 m_luminanceMatrix;
  RavZMatrix3Fixed16 m_luminanceFixed;
  uint8_t m_luminanceSet = 0;
  double m_inputScale = 1.0;

  RavZBufferINT16U m_tables[5];
  // Per table: nominal length, the white level it was built for and its
  // nominal last entry.
  int64_t m_nominal[5] = {0, 0, 0, 0, 0};
  int32_t m_tableWhite[5] = {0, 0, 0, 0, 0};
  int32_t m_lastEntry[5] = {0, 0, 0, 0, 0};

  double m_desatStart = 0;
  double m_desatRatio = 0.8;
  double m_desatWeights[3] = {0, 0, 0};
  RavZMatrix3Fixed16 m_gamutFixed;
  uint8_t m_gamutSet = 0;
  DerivedLevels m_levels{};

  RavEPassLock m_passLock;
};
