// Lateral chromatic aberration: the red and the blue channel are moved
// radially against green, each by its own ratio curve, so that the three
// colour images register.  Green never moves and the frame does not change.
//
// On Bayer lines (17) and dual-pixel S/R records (47) every red or blue site
// is resampled from the four nearest sites of its colour (two pixels apart),
// bilinearly or, with interpolation 5, by REALZOOM; green sites and lines
// without a Bayer pattern pass through.  On 16-bit RGB lines (48) the red
// and blue channels are resampled bilinearly.  The two conversion tables
// keep the centre that was in force when a model setter last built them.
#pragma once

#include <cstdint>

#include "RavE/filters/RavZDistortionCnv.h"
#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/bitmap/RavZRealZoom.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZCacheManKey.h"

constexpr int32_t RAVE_CLASSID_FILTER_RB = 3560;

class RavEISFilterRB : public RavEISFilterNxNBase {
 public:
  RavEISFilterRB();
  ~RavEISFilterRB() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_RB; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Formats 17, 47 and 48 only: -1 otherwise.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 1; }

  // The constant ratios 2a (red) and 2b (blue), amounts 1, tables built.
  // On failure the stage is made neutral and the first failure returned.
  virtual int16_t SetMagnification(double red, double blue);
  // Each channel: the user curve u (scaled by its amount) composed after
  // the camera curve k, or k alone when u is missing or its amount 0; then
  // sampled every 0.01 and the tables built.  Same failure rule.
  virtual int16_t SetCurves(double redAmount, double blueAmount, const RavZCurve* redCurve, const RavZCurve* blueCurve,
                            const RavZCurve* redCamera, const RavZCurve* blueCamera);
  // The linear ratio curves of the two coefficients (null counts as 0)
  // through SetCurves.
  virtual int16_t SetCoefficients(double redAmount, double blueAmount, const double* red, const double* blue,
                                  const RavZCurve* redCamera, const RavZCurve* blueCamera);
  virtual int16_t MakeLinearCurve(RavZCurve* curve, double c);
  virtual int16_t SetInterpolation(int32_t interpolation);

  // Both fractions in 0..1 (else -1, nothing changed).  The tables are not
  // rebuilt: call it after the model setter.
  int16_t SetCenter(double x, double y);
  // Builds both tables about the centre of the source's image rectangle.
  int16_t MakeUpDistortionCnv();

  RavZDistortionCnv& GetRedTable() { return m_red; }
  RavZDistortionCnv& GetBlueTable() { return m_blue; }
  const RavZCurve& GetRedCurve() const { return m_redCurve; }
  const RavZCurve& GetBlueCurve() const { return m_blueCurve; }
  double GetRedAmount() const { return m_redAmount; }
  double GetBlueAmount() const { return m_blueAmount; }
  int32_t GetPassMarginX() const { return m_mx; }
  int32_t GetPassMarginY() const { return m_my; }

 private:
  // One channel of SetCurves.
  int16_t MakeChannelCurve(RavZCurve* out, double* amount, const RavZCurve* u, const RavZCurve* k);
  void ResetToNeutral();
  // A red or blue Bayer/S-R sample of the value at offset `value` (in
  // 16-bit words) of records `words` long; -1 when the neighbourhood leaves
  // the window.
  int16_t SampleSite(uint16_t* out, uint8_t* const* rows, int32_t x, int32_t y, bool red, int32_t words,
                     int32_t value, int32_t n);

  RavZCurve m_redCurve;
  RavZCurve m_blueCurve;
  double m_redAmount = 1.0;
  double m_blueAmount = 1.0;
  double m_centerX = 0.5;
  double m_centerY = 0.5;
  double m_redCoefficient = 0.0;
  double m_blueCoefficient = 0.0;
  int32_t m_interpolation = 3;

  RavZDistortionCnv m_red;
  RavZDistortionCnv m_blue;
  bool m_madeUp = false;
  RavZCacheManKey m_key;
  bool m_keyBuilt = false;

  RavZRect m_outputRect;
  int32_t m_mx = 0;
  int32_t m_my = 0;
  int32_t m_row = 0;
  RavZAreaBase m_cubic;
  RavEPassLock m_lock;
};
