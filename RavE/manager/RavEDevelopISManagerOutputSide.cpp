// The output side of a pass: from the developed image to the chain's last
// stage (band noise, gain map, detail, geometry, colour, rotation, output
// conversions and the final stage).
#include "RavE/manager/RavEDevelopISManager.h"

namespace {

// Not built yet: the stage after demosaicing is the chain's last stage.
int16_t OutputSide_stub(RavEDevelopPass&) { return 0; }

}  // namespace

int16_t RavEDevelopISManager::RunOutputSide(RavEDevelopPass& pass) {
  m_refGainMap = pass.source;
  return OutputSide_stub(pass);
}
