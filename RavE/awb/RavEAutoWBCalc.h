// The automatic white-balance calculators: each turns the histogram scan of
// an image (RavEISScanAutoResult) into a pair of gains, red (green over red
// of the estimated light) and blue (green over blue).
//
//   RavEAutoWBCalc0   cells whose brightest luminance band stands a clear
//                     step above the next band; the step's light is weighed
//                     against four light-source windows in mired and tint,
//                     or seven when the scene brightness is known
//   RavEAutoWBCalcUW0 the four windows plus an underwater window around
//                     6500 K weighted by how well the light fits a
//                     temperature
//   RavEAutoWBCalc1   seven windows of its own, a score of how straight a
//                     cell's three brightest bands line up and a
//                     highlight-over-mean weight
//   RavEAutoWBCalcK0  the light-source estimator's other calculation, which
//                     this system does not provide (it answers -9003)
//
// Without an accepted cell every calculator answers the fallback pair (the
// as-shot white balance), clamped into the caller's limits.
#pragma once

#include <cstdint>

#include "RavE/awb/RavEISScanAuto.h"
#include "RavE/pipeline/RavEImageBasicFunctions.h"
#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"

class RavZProgress;

// The unclamped answer of a calculator.
struct RavEAWBEstimateRecord {
  double red = 0;
  double blue = 0;
  uint8_t valid = 0;
};

// One light-source window: centre and edge in kelvin, tint centre and
// width, weight.
struct RavEAWBWindowSpec {
  double centreK;
  double edgeK;
  double tintCentre;
  double tintWidth;
  double weight;
};

class RavEAutoWBCalc0 : public RavEImageTypeDefine, public RavZColor3DTypeDefine, public RavZObjContents {
 public:
  RavEAutoWBCalc0() = default;
  ~RavEAutoWBCalc0() override = default;

  // Step fraction, minimum and maximum luminance step.  0.
  virtual int16_t SetParam(double stepFraction, double minLuminanceStep, double maxLuminanceStep);
  // The gains (red, blue) of the scan: 0, or -1 without a converter, on a
  // cancel or when the fallback light cannot be converted.  record (may be
  // null) receives the unclamped pair.
  virtual int16_t CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan, RavEAWBEstimateRecord* record,
                          double lower, double upper, RavZProgress* progress);

  // The fallback as gains (sets the gains flag), or as a light.  0.
  int16_t SetAsShotWB(double red, double blue);
  int16_t SetAsShotWBSource(double temperature, double tint);
  // Shares the converter.  0.
  int16_t SetCalcObject(const RavZObjContainer<RavZWBCalc>& calc);

 protected:
  struct Window {
    double centre = 0;     // mired
    double halfWidth = 0;  // mired
    double tintCentre = 0;
    double tintWidth2 = 0;
    double weight = 0;
    double acc[4] = {0, 0, 0, 0};
    // The window's weight for a light, 0 outside it.
    double Weight(double mired, double tint) const;
  };

  // Windows from a table.
  static int32_t MakeWindows(Window* out, const RavEAWBWindowSpec* windows, int32_t n);
  // The fallback pair: 0, or -1 when the light cannot be converted.
  int16_t Fallback(double pair[2]);
  // Writes the pair (or the fallback when the sums are not positive) to the
  // outputs, clamped, and the record, unclamped.
  int16_t Finish(double* red, double* blue, RavEAWBEstimateRecord* record, double lower, double upper,
                 const double sums[3]);
  // Thresholds of the step test per channel.
  static void Thresholds(const RavEISScanAutoResult* scan, double stepFraction, uint16_t out[3]);

  double m_stepFraction = 0.008;
  double m_minLuminanceStep = 0.03;
  double m_maxLuminanceStep = 0.33;
  RavZObjContainer<RavZWBCalc> m_calc;
  double m_asShotRed = 1.0;
  double m_asShotBlue = 1.0;
  double m_asShotTemperature = 5200.0;
  double m_asShotTint = 0.003;
  uint8_t m_gainsFlag = 0;
};

class RavEAutoWBCalcUW0 : public RavEAutoWBCalc0 {
 public:
  int16_t SetParam(double stepFraction, double minLuminanceStep, double maxLuminanceStep) override;
  int16_t CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan, RavEAWBEstimateRecord* record,
                  double lower, double upper, RavZProgress* progress) override;
};

class RavEAutoWBCalc1 : public RavEAutoWBCalc0 {
 public:
  int16_t SetParam(double stepFraction, double minLuminanceStep, double maxLuminanceStep) override;
  int16_t CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan, RavEAWBEstimateRecord* record,
                  double lower, double upper, RavZProgress* progress) override;
};

class RavEAutoWBCalcK0 : public RavEAutoWBCalc0 {
 public:
  int16_t CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan, RavEAWBEstimateRecord* record,
                  double lower, double upper, RavZProgress* progress) override;
};

// The window tables (four-window, seven-window of RavEAutoWBCalc0 before the
// brightness factors, seven-window of RavEAutoWBCalc1 likewise).
extern const RavEAWBWindowSpec kRavEAWBFourWindows[4];
extern const RavEAWBWindowSpec kRavEAWBSevenWindows0[7];
extern const RavEAWBWindowSpec kRavEAWBSevenWindows1[7];
// c8, c5, c4 of a brightness value: clamp((limit - Bv) * 0.5, 0, 1).
double RavEAWBBrightnessFactor(double limit, double bv);
