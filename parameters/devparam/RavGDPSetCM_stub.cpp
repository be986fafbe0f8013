#include "parameters/devparam/RavGDPSetCM.h"

int16_t RavGDPSetCM::TempTintToGain_stub(double* /*red*/, double* /*blue*/, double /*kelvin*/,
                                         double /*tint*/) const {
  return -1;
}

int16_t RavGDPSetCM::GainToTempTint_stub(double /*red*/, double /*blue*/, double* /*kelvin*/,
                                         double* /*tint*/) const {
  return -1;
}
