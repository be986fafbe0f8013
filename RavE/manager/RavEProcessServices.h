// Small process-wide services of the engine: the white-balance target
// object, the profile cache clearing of the shut-down, thread priority, 3-D
// colour mappings, the image-server container, and the stand-ins for the
// bitmap and preview factories that wait for the layered bitmaps.
#pragma once

#include <cstdint>

#include "RavE/manager/RavEGlobalCacheElements_stub.h"
#include "RavE/pipeline/RavEImageServer.h"
#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/foundation/RavZObjContainer.h"

class RavZBSBitmap;
class RavZTccb;

// A container made to hold one image server.
class RavEServerContainer : public RavZObjContainer<RavEImageServer> {
 public:
  RavEServerContainer() = default;
  explicit RavEServerContainer(RavEImageServer* server) : RavZObjContainer<RavEImageServer>(server) {}
};

// The white-balance target object, made on first demand: 0 and handed to
// the container, -1 when it cannot be made (always, until the calculators
// exist).
int16_t RavEGetWBTargetCalc(RavZObjContainer<RavEWBTargetCalc_stub>* container);
// Drops the process's white-balance target object (the shut-down).
void RavEReleaseWBTargetCalc();

// Empties the cache of ICC profiles that colour filters keep (the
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

// A bitmap over a tiled image, a preview object and a layered preview of
// developed stages.  They wait for the layered bitmaps: null and -1.
RavZBSBitmap* RavENewBSBitmap(RavZTccb* tccb);
RavZObjContents* RavENewBSPreview();
int16_t RavEMakeLayeredPreview(RavZObjContainer<RavZObjContents>* preview, RavEServerContainer* stages,
                               int32_t count);
