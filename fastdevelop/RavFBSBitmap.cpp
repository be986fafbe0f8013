/*
 * Creates tiled bitmaps that scale through RavFTccbZoom::StretchTransferEx, and defines
 * RavXTccbHost::NewBitmap so that it hands out this kind. Clone and the factory both allocate
 * through NewFastBitmap, which answers null when memory for the object runs out and shares one
 * atomic count of failures requested by tests.
 */
#include "fastdevelop/RavFBSBitmap.h"

#include <atomic>
#include <new>

#include "fastdevelop/RavFTccbZoom.h"
#include "host/RavXTccbHost.h"
#include "RavZ/tccb/RavYTccbSection.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSection.h"

namespace {

std::atomic<int32_t> g_failAllocations{0};

// A new fast bitmap, or null (also when the test seam asks for a failure).
template <typename... Args>
RavFBSBitmap* NewFastBitmap(Args&&... args) {
  int32_t pending = g_failAllocations.load();
  while (pending > 0) {
    // A failed exchange reloads pending, so concurrent callers each use up one requested failure
    // and the count never drops below 0.
    if (g_failAllocations.compare_exchange_weak(pending, pending - 1)) return nullptr;
  }
  return new (std::nothrow) RavFBSBitmap(std::forward<Args>(args)...);
}

}  // namespace

void RavFBSBitmapFailAllocationsForTest(int32_t count) { g_failAllocations = count < 0 ? 0 : count; }

RavFBSBitmap::~RavFBSBitmap() = default;

// Clones also draw on the requested test failures.
RavZBSBase* RavFBSBitmap::Clone() { return NewFastBitmap(*this); }

int16_t RavFBSBitmap::StretchTransfer(RavZTccb* source, RavZTccb* target, const RavZRect& rect,
                                      const RavZZoomMapping& mapping, int32_t interpolation) {
  const int32_t type = (interpolation == 2 || interpolation == 3) ? interpolation : 1;
  return RavFTccbZoom::StretchTransferEx(source, target, rect, &mapping, 0, type, nullptr, nullptr, 0);
}

RavFBSBitmap* RavFBSBitmapCreate(RavZTccbSection* section, RavZTccb* image, int32_t bytesPerPixel,
                                 const void* pattern, int32_t patternLength, int32_t id, const char* name) {
  if (image != nullptr) return NewFastBitmap(image);
  if (section == nullptr) return nullptr;
  RavZTccb* made = section->CreateTccb(bytesPerPixel, pattern, patternLength, -1, id, name);
  if (made == nullptr) return nullptr;
  RavFBSBitmap* bitmap = NewFastBitmap(made);
  // Only an image made here is released; one passed in returned earlier and stays with its owner.
  if (bitmap == nullptr) section->ReleaseTccb(made);
  return bitmap;
}

RavFBSBitmap* RavXTccbHost::NewBitmap(RavZTccb* tccb, int32_t bytesPerPixel, const void* pattern,
                                      int32_t patternLength, int32_t id, const char* name) {
  return RavFBSBitmapCreate(GetSection(), tccb, bytesPerPixel, pattern, patternLength, id, name);
}
