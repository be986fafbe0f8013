#include "RavE/manager/RavEProcessServices.h"

#include <new>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThread.h"

namespace {

RavZObjContainer<RavEWBTargetCalc_stub>& WBTargetContainer() {
  static auto* c = new RavZObjContainer<RavEWBTargetCalc_stub>;
  return *c;
}

// Stand-in until the white-balance calculators exist: nothing is made.
int16_t RavEGetWBTargetCalc_stub(RavZObjContainer<RavEWBTargetCalc_stub>* /*container*/) { return -1; }

// Stand-in until the colour filters keep a profile cache: nothing to clear.
void RavEClearICCProfileCache_stub() {}

// Stand-ins until the layered bitmaps and previews exist.
RavZBSBitmap* RavENewBSBitmap_stub(RavZTccb* /*tccb*/) { return nullptr; }
RavZObjContents* RavENewBSPreview_stub() { return nullptr; }
int16_t RavEMakeLayeredPreview_stub(RavZObjContainer<RavZObjContents>* /*preview*/, RavEServerContainer* /*stages*/,
                                    int32_t /*count*/) {
  return -1;
}

}  // namespace

int16_t RavEGetWBTargetCalc(RavZObjContainer<RavEWBTargetCalc_stub>* container) {
  return RavEGetWBTargetCalc_stub(container);
}

void RavEReleaseWBTargetCalc() { WBTargetContainer().SetObject(nullptr); }

void RavEClearICCProfileCache() { RavEClearICCProfileCache_stub(); }

int16_t RavEResetThreadPriority(const uint16_t* state) {
  if (state == nullptr || state[0] != 0) return 0;
  return RavYSetCurrentThreadPriority(RAVY_PRIORITY_CLASS_NORMAL);
}

int16_t RavELookup3DMapping(RavZObjContainer<RavZColor3DMapping>* container, int32_t /*id*/) {
  if (container == nullptr) return -1;
  // No 3-D colour-map manager is ever installed.
  return -1;
}

int16_t RavE::Search3DMapping(RavZObjContainer<RavZColor3DMapping>* container, const int32_t* ids) {
  if (container == nullptr || ids == nullptr || ids[0] == 0) return -1;
  RavZObjContainer<RavZColor3DMapping> combined;
  int16_t status = -1;
  for (const int32_t* id = ids; *id != 0; ++id) {
    RavZObjContainer<RavZColor3DMapping> found;
    status = RavELookup3DMapping(&found, *id);
    if (status != 0) return status;
    if (!found) return -1;
    if (!combined) {
      combined = found;
      continue;
    }
    auto* product = new (std::nothrow) RavZColor3DMapping(combined->GetMaximum());
    if (product == nullptr) return -1;
    RavZObjContainer<RavZColor3DMapping> next(product);
    {
      RAVY_PERFORMANCE_SCOPE("RavE::Search3DMapping() : RavZColor3DMapping::Mul() にかかる時間");
      status = product->Mul(*found.GetObject(), *combined.GetObject());
    }
    if (status != 0) return status;
    combined = next;
  }
  if (combined) *container = combined;
  return status;
}

RavZBSBitmap* RavENewBSBitmap(RavZTccb* tccb) { return RavENewBSBitmap_stub(tccb); }

RavZObjContents* RavENewBSPreview() { return RavENewBSPreview_stub(); }

int16_t RavEMakeLayeredPreview(RavZObjContainer<RavZObjContents>* preview, RavEServerContainer* stages,
                               int32_t count) {
  return RavEMakeLayeredPreview_stub(preview, stages, count);
}
