// Shading correction: every sample is multiplied by a gain that depends only
// on the squared distance of its pixel from an optical centre, correcting a
// lens's vignetting.
//
// The gain is 1 / y of a relative-illumination curve y(r) (r = 1 is half the
// image diagonal), given per channel or generated from the cos⁴ law of a
// lens of a given field angle, and scaled by an amount that blends between
// no correction (0) and the curve (1).  At open the curves become integer
// tables of the gain in 1/4096 over r² in pixels², so a line is one lookup
// and one multiplication per sample.  Bayer lines (format 17) take one
// table per CFA colour, BGR48 lines one per channel; when all channels
// share one curve ("SameBGR") one gain serves a whole pixel.
//
// The gains are limited to 0..65535 (a curve point with y near 0 or below
// gives the largest or no gain; a gain that is not a number counts as 1), so
// the tables and the products never overflow.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZLinearSegments.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_SHADING = 3660;

class RavEISFilterShading : public RavEImageServerFilter {
 public:
  RavEISFilterShading() = default;
  ~RavEISFilterShading() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_SHADING; }
  // -1 for a source of another format than 17 or 48, or an image whose
  // squared diagonal does not fit 31 bits.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then the class id, SameBGR, the curves in use and the
  // centre (built once per setting).
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Sources of format 17 or 48 only (-1 otherwise).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // The three channel curves (blue, green, red of BGR48), each optional,
  // scaled by the amount (each y becomes 1 / (a (1 / y - 1) + 1)).  An
  // amount within 1e-10 of 0, or no curve, clears the correction; curve 0
  // alone serves all three channels; a missing curve 1 or 2 beside another
  // is a copy of curve 0.  -1 (nothing changes) for an amount that is not
  // finite.
  int16_t SetGainCurves(double amount, const RavZCurve* c0, const RavZCurve* c1, const RavZCurve* c2);
  // The cos⁴ falloff of a lens whose image-plane size d and focal distance
  // f give the field angle 2 atan((d / 2) / f).
  int16_t SetCos4(double amount, double d, double f);
  // The 64-point cos⁴ curve of field angle `angle` (r_i = 2i / 63,
  // y_i = cos(atan(r_i tan(angle / 2)))⁴) with the amount 2^a - 1, either
  // alone (no curves), or multiplied into c0 or into c0, c1 and c2 (with
  // `asGiven` the given curves are used as they are).  Another combination
  // of curves: -1 and nothing changes.
  int16_t SetCos4Model(double amount, double angle, bool asGiven, const RavZCurve* c0, const RavZCurve* c1,
                       const RavZCurve* c2);
  // The optical centre as fractions of width and height, each in 0..1
  // (-1 and nothing changes otherwise).
  int16_t SetCentre(double fx, double fy);

  // The 64-point cos⁴ curve of a field angle.
  static int16_t MakeCos4Curve(RavZCurve* out, double angle);
  // The product of two curves: the union of both point sets (each y times
  // the other curve's value at that r, linear), sorted by r.
  static int16_t MultiplyCurves(RavZCurve* out, const RavZCurve& a, const RavZCurve& b);

  const RavZCurve& GetCurve(int32_t i) const { return m_curves[i]; }
  bool IsSameBGR() const { return m_sameBGR; }
  bool AreTablesBuilt() const { return m_tablesBuilt; }

 private:
  int16_t BuildTables(const RavZRect& image);
  int64_t Gain(int32_t table, int64_t r2);
  void ApplyBayer(uint16_t* samples, int32_t width, int64_t dy2);
  void ApplyBGR(uint16_t* samples, int32_t width, int64_t dy2);

  RavZCurve m_curves[3];
  bool m_sameBGR = false;
  double m_fx = 0.5;
  double m_fy = 0.5;
  RavZLinearSegments m_tables[3];
  bool m_tablesBuilt = false;
  int32_t m_cx = 0;
  int32_t m_cy = 0;
  RavZRect m_open;
  int32_t m_format = 0;
  int32_t m_bayer = 0;
  int32_t m_line = 0;
  RavZCacheManKey m_key;
  RavEPassLock m_passLock;
};
