// Small process-wide services of the engine: the white-balance target
// object, the profile cache clearing of the shut-down, thread priority, 3-D
// colour mappings, the image-server container, and the bitmap and preview
// factories.
#pragma once

#include <cstdint>

#include "RavE/awb/RavEWBTargetCalc.h"
#include "RavE/pipeline/RavEImageServer.h"
#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZPoint.h"

class RavZBSBitmap;
class RavZTccb;
class RavZVector3;

// A container made to hold one image server.
class RavEServerContainer : public RavZObjContainer<RavEImageServer> {
 public:
  RavEServerContainer() = default;
  explicit RavEServerContainer(RavEImageServer* server) : RavZObjContainer<RavEImageServer>(server) {}
};

// The white-balance target object, made on first demand and shared
// afterwards: 0 and handed to the container, -1 when it cannot be made.
int16_t RavEGetWBTargetCalc(RavZObjContainer<RavEWBTargetCalc>* container);
// Drops the process's white-balance target object (the shut-down).
void RavEReleaseWBTargetCalc();

// Empties the cache of ICC profile files: the listed files are deleted (the
// shut-down).
void RavEClearICCProfileCache();

// Puts the calling thread back to the normal priority class when the first
// value of state is 0: that status; otherwise (or without state) 0.
int16_t RavEResetThreadPriority(const uint16_t* state);

// The 3-D colour mapping of an id into the container: the manager's status,
// or -1 without a container or manager.  No manager is installed in this
// system, so every lookup answers -1.
int16_t RavELookup3DMapping(RavZObjContainer<RavZColor3DMapping>* container, int32_t id);

namespace RavE {
// Combines the mappings of the ids (a list ending with 0) in order into
// one, handed to the container: the last lookup's status, the first failing
// lookup's or multiplication's, or -1 without a container, a list, an id or
// the manager.
int16_t Search3DMapping(RavZObjContainer<RavZColor3DMapping>* container, const int32_t* ids);
}  // namespace RavE

// Point measurements behind click white balance and click exposure.
//
// The average colour of the w x h rectangle around point (its valid part,
// at most 256 pixels wide), read in 48 bits through a front end: each
// channel's mean over the pixels whose three channels are all below 62965,
// as a fraction of 65535 (x channel 0, y channel 1, z channel 2).  0, or -1
// without a source or with an empty or too wide rectangle, a failed read or
// no usable pixel.
int16_t RavEMeasureAverageRGB(RavZVector3* result, RavEImageServer* source, const RavZPoint& point, int32_t w,
                              int32_t h);
// The white-balance gains (channel 2's, channel 0's, each relative to
// channel 1) that turn the measured colour grey (a negative targetHue) or
// into the colour of that hue with the measured saturation and value, times
// the two factors of the source's image information.  -1 when the
// measurement fails or a channel is too dark.
int16_t RavECalcClickWB(RavEImageServer* source, const RavZPoint& point, double targetHue, double* gain1,
                        double* gain2, int32_t w, int32_t h);
// The exposure factor that brings the brightest measured channel to the
// image information's level factor.  -1 when the measurement fails, a
// channel is too dark, or there is no image information or no factor out.
int16_t RavECalcClickExposure(RavEImageServer* source, const RavZPoint& point, double* factor, int32_t w, int32_t h);

// A fast layered bitmap over a tiled image (null without one or when memory
// runs out).
RavZBSBitmap* RavENewBSBitmap(RavZTccb* tccb);
// A new pipeline preview (RavEBSPreview), using the process-wide preview
// cache while its switch is on; null when memory runs out.  The typed form
// serves callers that fill its levels.
RavZObjContents* RavENewBSPreview();
class RavEBSPreview;
RavEBSPreview* RavENewPipelinePreview();
// A new pipeline preview of the stages as levels 0 .. count - 1 (a level
// whose stage does not tell its reduction is laid onto level 0 by its valid
// rectangle) into preview: 0, or -1.
int16_t RavEMakeLayeredPreview(RavZObjContainer<RavZObjContents>* preview, RavEServerContainer* stages,
                               int32_t count);
