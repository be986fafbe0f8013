// Pure decisions of the stage-group builders, kept apart from the stages so
// that they can be checked on their own: the gains of the raw tone stage and
// the effective method of the shading group.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZChannelInfo.h"

class RavBRawReadParam;
class RavEImageInfo;
class RavERawInfo;

// --- Raw tone gains -------------------------------------------------------------------------
struct RavERawToneGainInput {
  bool gainsOff = false;     // a 48-bit RGB input: no gains
  int32_t reduction = 1;     // gains only at full size
  bool suppressed = false;   // the manager's raw-gain suppression flag
  int32_t wbMode = 2;        // 0 the gains, 1 none, 2 quantised to 0.3 stops
  int32_t exposureMode = 2;  // 0 the exposure gain, 1 none, 2 the exposure value
  double wbGain1 = 1.0;
  double wbGain2 = 1.0;
  double exposureGain = 1.0;
  double exposureValue = 1.0;
  double exposureReference = 1.0;
  RavZChannelInfo white{};  // white levels: ch[0] first .. ch[2] third
  bool dualPixel = false;   // a source of pixel format 47: limits 1
  double black = 0.0;       // the largest black offset, a fraction of the range
};

// The three gains of the raw tone stage (white balance 1 and 2, exposure):
// the exposure at least 1 - black, so that with the stage's normalising
// stretch no sample step maps onto less than one level (the gain-and-matrix
// stage applies the rest), then lowered so that no channel passes 16383.
// -1 for a gain that is not finite and above 0 in the quantising mode or a
// white level of 0.
int16_t RavERawToneGains(const RavERawToneGainInput& in, double gains[3]);

// --- Shading --------------------------------------------------------------------------------
struct RavEShadingChoice {
  // 0 none, 1 or 2 gain curves, 3 lens geometry, 4 cosine-fourth falloff.
  int32_t method = 0;
  double factor = 1.0;
  RavZCurve curves[3];  // C1 .. C3 of the curve methods: red, green, blue
  double lensValues[3] = {0.0, 0.0, 0.0};
  double angle = 0.0;
  double centre[2] = {0.5, 0.5};
  bool byLensData = false;  // method 4 chosen by the lens curves
  RavZCurve lensCurves[3];  // red, green, blue of the lens shading
  int32_t lensCurveCount = 0;  // 3, 1 (red only) or 0 (none)
};

// The effective shading method from the record's shading group, the input's
// raw description (lens shading, camera curves, optical centre) and its
// image information (camera curves and lens values).  -1 for a method
// outside 0 to 4 and 10, and for a cosine-fourth centre outside 0 .. 1.
int16_t RavEChooseShading(RavEShadingChoice* out, const RavBRawReadParam& param, const RavERawInfo* raw,
                          RavEImageInfo* info);
