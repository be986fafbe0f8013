// The colour-mode set: one colour-mode record per colour mode (53).  The
// set's own members, its text and its white-balance calculator come with the
// colour-mode work; until then the two conversions between white-balance
// gains and colour temperature are stand-ins that always fail.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZString.h"
#include "parameters/devparam/RavGDPCM.h"
#include "parameters/devparam/RavGDPSetTemplate.h"

// One input colour-space title entry of the colour-mode set: a title with
// its colour-space value (-1 until set).
struct RavGDPSetCMTitleEntry {
  RavZString Title;
  int32_t Value = -1;
};

class RavGDPSetCM
    : public RavGDPSetTemplate<RavGDPCM, RavGDPTypeDefine::_CM_METHOD, 53, RavGDPTypeDefine::CM_NONE> {
 public:
  // Gains of a colour temperature and tint, through the set's white-balance
  // calculator.  Stand-in: -1, outputs untouched.
  int16_t TempTintToGain_stub(double* red, double* blue, double kelvin, double tint) const;
  // Colour temperature and tint of gains.  Stand-in: -1, outputs untouched.
  int16_t GainToTempTint_stub(double red, double blue, double* kelvin, double* tint) const;
};
