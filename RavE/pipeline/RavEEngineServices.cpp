// The engine's process-wide services: product string, prototypes,
// throttles and tiled images in the host's section.
#include "RavE/pipeline/RavEEngineServices.h"

#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYActiveSleep.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/tccb/RavYTccbSection.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "host/RavXTccbHost.h"

namespace {

// Built on first use and never destroyed, so that stages released during
// static destruction still find them.
RavZString& ProductString() {
  static RavZString* s = new RavZString;
  return *s;
}

// Guards both prototype pointers below. The objects belong to this code: setters store copies and
// getters hand out copies, so a caller's object is never shared with the engine.
RavZSemaphoreXSpin g_prototypeLock;
RavEImageInfo* g_prototypeInfo = nullptr;
RavZTiffExif* g_prototypeExif = nullptr;

// Paced-wait settings given to every throttle made here.
constexpr int32_t kRunShare = 100;
constexpr int32_t kYieldInterval = 50000;

}  // namespace

int16_t RavESetProductString(const char* text) {
  ProductString() = text;  // null empties it
  return 0;
}

const char* RavEGetProductString() {
  RavZString& s = ProductString();
  // An unset and an emptied string look the same to callers: both give null, not a pointer to an
  // empty text.
  if (s.IsEmpty()) return nullptr;
  return static_cast<const char*>(s);
}

int16_t RavESetPrototypeImageInfo(const RavEImageInfo* info) {
  RavEImageInfo* copy = nullptr;
  if (info) {
    // Cloned before the lock is taken, so a failed clone leaves the current prototype in place and
    // the spin lock covers only the pointer swap.
    copy = info->Clone();
    if (!copy) return -1;
  }
  RavEImageInfo* old = nullptr;
  {
    RavZSemaphoreXSpinCountedLock guard(&g_prototypeLock, __LINE__, __FILE__);
    old = g_prototypeInfo;
    g_prototypeInfo = copy;
  }
  // Deleted outside the lock. Readers clone while holding it, so none can still be using the old
  // object here.
  delete old;
  return 0;
}

RavEImageInfo* RavEClonePrototypeImageInfo() {
  // The lock stays held through Clone, since a concurrent setter could otherwise delete the
  // prototype halfway through the copy.
  RavZSemaphoreXSpinCountedLock guard(&g_prototypeLock, __LINE__, __FILE__);
  return g_prototypeInfo ? g_prototypeInfo->Clone() : nullptr;
}

int16_t RavESetPrototypeTiffExif(const RavZTiffExif* exif) {
  RavZTiffExif* copy = nullptr;
  if (exif) {
    // Same order as for the image information: duplicate first, swap under the lock, delete last.
    copy = exif->Dup();
    if (!copy) return -1;
  }
  RavZTiffExif* old = nullptr;
  {
    RavZSemaphoreXSpinCountedLock guard(&g_prototypeLock, __LINE__, __FILE__);
    old = g_prototypeExif;
    g_prototypeExif = copy;
  }
  delete old;
  return 0;
}

RavZTiffExif* RavEDupPrototypeTiffExif() {
  RavZSemaphoreXSpinCountedLock guard(&g_prototypeLock, __LINE__, __FILE__);
  return g_prototypeExif ? g_prototypeExif->Dup() : nullptr;
}

int16_t RavEGetActiveSleep(RavZObjContainer<RavYActiveSleep>& container) {
  RavYActiveSleep* s = new (std::nothrow) RavYActiveSleep;
  if (!s) return -1;
  s->SetRunShare(kRunShare);
  s->SetYieldInterval(kYieldInterval);
  // Both settings are in place before the container receives the throttle.
  container.SetObject(s);
  return 0;
}

RavZTccb* RavEAllocTccb(int32_t bytesPerPixel, const void* pattern, int32_t patternLength) {
  RavYTccbSection* section = RavXTccbHost::GetSection();
  if (!section || bytesPerPixel <= 0) return nullptr;
  return section->CreateTccb(bytesPerPixel, pattern, patternLength, -1, 0, nullptr);
}

RavZTccb* RavEAllocTccbForPixelSize(int32_t bytesPerPixel) {
  if (bytesPerPixel == 4) {
    // Static storage keeps the pattern's address valid after this call returns.
    static const uint8_t kBackground[4] = {0xFF, 0xFF, 0xFF, 0x00};
    return RavEAllocTccb(4, kBackground, 4);
  }
  return RavEAllocTccb(bytesPerPixel, nullptr, 0);
}

void RavEFreeTccb(RavZTccb* tccb) {
  // Released through Free, not delete, because the image was created by a section.
  if (tccb) tccb->Free();
}
