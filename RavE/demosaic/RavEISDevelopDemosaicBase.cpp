// The demosaic frame's instances and the pipelined-mode switch (see
// RavEISDevelopDemosaicBase.h).
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZPixel48.h"

bool PipelinedModeStub_Available() { return false; }

template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48>;
template class RavEISDevelopDemosaicBaseT<unsigned short, 17, unsigned short, 17>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVZPIXEL48, 48>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVEKX1xPIXEL, 4010>;
template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX16PPIXEL, 4002>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010>;

// Typed line buffers of the working records.
template class RavZBuffer<_RAVEKX10PPIXEL>;
template class RavZBuffer<_RAVEKX15PPIXEL>;
template class RavZBuffer<_RAVEKX1xPIXEL>;
template class RavZBuffer<_RAVEKX1xSRPIXEL>;
template class RavZBuffer<_RAVEKX16PPIXEL>;
template class RavZBufferAligned<_RAVEKX10PPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX15PPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX1xPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX1xSRPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX16PPIXEL, 128>;
