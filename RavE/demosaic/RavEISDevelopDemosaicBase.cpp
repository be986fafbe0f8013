// The demosaic frame's instances (see RavEISDevelopDemosaicBase.h).
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZPixel48.h"

// Generates the frame's member code once for each pixel pair; the header's extern template list
// keeps other sources from instantiating the non-inline members themselves. The two lists must
// therefore match: a pair declared there but dropped here leaves unresolved symbols at link time.
template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48>;
template class RavEISDevelopDemosaicBaseT<unsigned short, 17, unsigned short, 17>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVZPIXEL48, 48>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVEKX1xPIXEL, 4010>;
// A stage's output format must equal the next stage's input format, because SetSourceRaw answers
// -1 on a mismatch. This pair and the next chain as 17 to 4002 to 4010, and the 4010 to 48
// instance can follow.
template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX16PPIXEL, 4002>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010>;
template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX10PPIXEL, 4000>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX10PPIXEL, 4000, _RAVEKX1xPIXEL, 4010>;
template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX15PPIXEL, 4001>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX15PPIXEL, 4001, _RAVEKX1xPIXEL, 4010>;
// The SR records chain apart, 47 to 4003 to 4011; no instance here takes 4011 to 48.
template class RavEISDevelopDemosaicBaseT<_RAVEPIXEL_BAYER_SR, 47, _RAVEKX16SRPPIXEL, 4003>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX16SRPPIXEL, 4003, _RAVEKX1xSRPIXEL, 4011>;
template class RavEISDevelopDemosaicBaseT<_RAVEKX1xSRPIXEL, 4011, _RAVEKX1xSRPIXEL, 4011>;

// Typed line buffers of the working records.
template class RavZBuffer<_RAVEKX10PPIXEL>;
template class RavZBuffer<_RAVEKX15PPIXEL>;
template class RavZBuffer<_RAVEKX1xPIXEL>;
template class RavZBuffer<_RAVEKX1xSRPIXEL>;
template class RavZBuffer<_RAVEKX16PPIXEL>;
template class RavZBuffer<_RAVEKX16SRPPIXEL>;
template class RavZBuffer<_RAVEPIXEL_BAYER_SR>;
// The alignment is part of the type: 128 matches the frame's lineBuffer, which is allocated only
// when both margins are 0.
template class RavZBufferAligned<_RAVEKX10PPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX15PPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX1xPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX1xSRPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX16PPIXEL, 128>;
template class RavZBufferAligned<_RAVEKX16SRPPIXEL, 128>;
template class RavZBufferAligned<_RAVEPIXEL_BAYER_SR, 128>;
