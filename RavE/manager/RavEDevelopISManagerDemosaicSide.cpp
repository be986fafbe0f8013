// The demosaic side of a pass: demosaicing with the noise-reduction and
// colour-noise stages around it, the layout conversions, the gain-and-matrix
// stage, and the reference point after demosaicing.
#include "RavE/manager/RavEDevelopISManager.h"

namespace {

// Not built yet: the chain goes on with the corrected sensor data.
int16_t DemosaicSide_stub(RavEDevelopPass&) { return 0; }

}  // namespace

int16_t RavEDevelopISManager::RunDemosaicSide(RavEDevelopPass& pass) {
  const int16_t status = DemosaicSide_stub(pass);
  if (status != 0) return status;
  m_refDemosaic = pass.source;
  return 0;
}
