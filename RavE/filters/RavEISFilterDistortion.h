// The geometry stage: removes radial lens distortion, rotates about a
// centre, corrects two-axis perspective (keystones) and magnifies the
// result so that it covers the frame, on 16-bit RGB lines.
//
// Every output pixel is resampled from the source at the position the
// stage's conversion table gives in 1/65536 pixel: nearest neighbour,
// bilinear with 8-bit weights, or REALZOOM (bilinear, with a six-sample
// cubic wherever a step above 32 shows among six neighbours).  The line
// window is sized once per pass from the displacement range the table
// samples over the request, and shifted by its mean, so no line reads
// beyond the planned rows; a position outside the window fails the line.
//
// The model half (parameters, setters, keystone geometry, the fit search
// for the magnification and the combined camera model) is in
// RavEISFilterDistortionModel.cpp.  The setters store values; only the
// three model setters and MakeUpDistortionCnv build the table, so the
// other setters come first.  A table that cannot be built makes the
// operations that need it fail; the model setters then fall back to a
// neutral table so the stage still works as an identity.
#pragma once

#include <cstdint>

#include "RavE/filters/RavZDistortionCnv.h"
#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/pipeline/RavERegion.h"
#include "RavZ/bitmap/RavZRealZoom.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZCacheManKey.h"

constexpr int32_t RAVE_CLASSID_FILTER_DISTORTION = 3550;
// 47 degrees: the full diagonal angle of view the keystone geometry assumes
// by default.
constexpr double RAVE_DISTORTION_DEFAULT_VIEW = 0.8203047484373349;

// Interpolations of the geometry stages.
constexpr int32_t RAVE_INTERPOLATION_NEAREST = 2;
constexpr int32_t RAVE_INTERPOLATION_BILINEAR = 3;
constexpr int32_t RAVE_INTERPOLATION_REALZOOM = 5;

class RavEISFilterDistortion : public RavEISFilterNxNBase {
 public:
  RavEISFilterDistortion();
  ~RavEISFilterDistortion() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_DISTORTION; }
  // The source's rectangles carried into output coordinates by the fit
  // mode (inscribed, fitted to the source's aspect, or bounding box); all
  // zero when the table cannot be built.
  void GetImageRect(RavZRect* out) override;
  void GetValidRect(RavZRect* out) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  int16_t PrepareRegion(int32_t marginX, int32_t marginY) override;
  // Only 16-bit RGB (format 48): -1 otherwise.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Through the table; all zero when it cannot be built.
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  // The window margins of the open pass.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 1; }

  // --- Model (RavEISFilterDistortionModel.cpp) ---------------------------------
  // Copies the curve (none for null), stores the amount and builds the
  // table with the normalising radius (0: the valid rectangle's diagonal)
  // and the region the fit search must stay in.  On failure the stage is
  // made neutral (no curve, amount 0, no rotation or keystone, 47 degrees,
  // divisors 1), its table rebuilt, and the first failure returned.
  virtual int16_t SetDistortionCurve(double amount, const RavZCurve* curve, double radius, const RavERegion* region);
  // The polynomial curve of (a, b, minimum slope), second divisor 1, then
  // SetDistortionCurve; a curve error is returned without building.
  virtual int16_t SetPolynomialModel(double amount, double a, double b, double minSlope);
  virtual int16_t SetFitMode(int32_t mode);
  virtual int16_t SetInterpolation(int32_t interpolation);

  int16_t SetRotation(double angle);
  int16_t SetPerspective(double vertical, double horizontal, double angleOfView);
  // Both fractions in 0..1, else -1 and nothing changes.
  int16_t SetCenter(double x, double y);
  // The camera curve k composed with the polynomial of (p, q) scaled by a,
  // fitted in two steps so the result covers the frame; the outline of the
  // area that keeps source data goes to fill (when given).  Fewer than two
  // points in k: SetPolynomialModel.
  // keepFinalDivisor and keepFirstDivisor leave the second divisor at 1 after
  // the final and the first fit.
  int16_t SetCombinedModel(double a, double p, double q, const RavZCurve* k, double radius, RavERegion* fill,
                           double minSlope, bool keepFinalDivisor, bool keepFirstDivisor);
  // Builds the table from the parameters: keystones, Setup, then the fit
  // mode's magnification (written to magnification when given).
  int16_t MakeUpDistortionCnv(double* magnification, double radius, const RavERegion* region);

  RavZDistortionCnv& GetTable() { return m_cnv; }
  bool IsMadeUp() const { return m_madeUp; }
  const RavZCurve& GetCurve() const { return m_curve; }
  double GetAmount() const { return m_amount; }
  int32_t GetFitMode() const { return m_fitMode; }
  int32_t GetInterpolation() const { return m_interpolation; }
  double GetRotation() const { return m_rotation; }
  double GetSecondDivisor() const { return m_divisor2; }
  // Window margins and shift of the open (or last) pass.
  int32_t GetPassMarginX() const { return m_mx; }
  int32_t GetPassMarginY() const { return m_my; }
  RavZPoint GetPassShift() const { return RavZPoint(m_shiftX, m_shiftY); }
  const RavZRect& GetOutputRect() const { return m_outputRect; }

 protected:
  int16_t FilteringLineREALZOOM(uint16_t* dst, uint8_t** rows, int32_t first, int32_t end, int32_t n,
                                const int32_t* points, int32_t c, int32_t thread);

 private:
  // Builds the table when none was built yet.
  int16_t EnsureTable();
  int16_t BuildKeystones(RavEProjectiveTransform* out, double width, double height);
  // The stage made neutral after a failed model, its table rebuilt.
  void ResetToNeutral();
  // Whether every point of rect's outline maps backward into region.
  bool OutlineMapsInto(const RavZRect& rect, const RavERegion& region);
  RavZRect Inscribed(const RavZRect& r);
  RavZRect Fitted(const RavZRect& r);
  RavZRect BoundingBox(const RavZRect& r);
  bool FirstDivisorIsOne() const;

  // Parameters.
  RavZCurve m_curve;
  double m_amount = 1.0;
  int32_t m_fitMode = 2;
  int32_t m_interpolation = RAVE_INTERPOLATION_BILINEAR;
  double m_centerX = 0.5;
  double m_centerY = 0.5;
  double m_rotation = 0.0;
  double m_keystoneV = 0.0;
  double m_keystoneH = 0.0;
  double m_angleOfView = RAVE_DISTORTION_DEFAULT_VIEW;
  double m_divisor1 = 1.0;
  double m_divisor2 = 1.0;

  // Derived.
  RavZDistortionCnv m_cnv;
  bool m_madeUp = false;
  RavZCacheManKey m_key;
  bool m_keyBuilt = false;

  // Pass.
  RavZRect m_sourceImage;
  RavZRect m_outputRect;
  RavZRect m_requestRect;
  int32_t m_mx = 0;
  int32_t m_my = 0;
  int32_t m_shiftX = 0;
  int32_t m_shiftY = 0;
  int32_t m_outLine[2] = {0, 0};
  int32_t m_winLine[2] = {0, 0};
  RavZBufferINT32S m_points;
  RavZAreaBase m_cubic[2];
  RavEPassLock m_lock;
};
