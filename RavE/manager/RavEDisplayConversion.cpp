/*
 * Sends a tiled image, in place, through the colour transform that an installed source gives for
 * one of two kinds. The source is asked again on each Process call, so a newly installed one takes
 * effect without remaking the shared conversion objects.
 */
#include "RavE/manager/RavEDisplayConversion.h"

#include <atomic>

#include "RavZ/tccb/RavZTccb.h"

namespace {

std::atomic<RavEDisplayConverterSource> g_ravEDisplayConverterSource{nullptr};

RavZObjContainer<RavEDisplayConversion>& RavEDisplayConversionObject(int32_t kind) {
  static RavZObjContainer<RavEDisplayConversion> objects[2] = {
      RavZObjContainer<RavEDisplayConversion>(new RavEDisplayConversion(0)),
      RavZObjContainer<RavEDisplayConversion>(new RavEDisplayConversion(1))};
  // Kind 1 picks the second object and any other value, such as 2 or -1, the first, so the index
  // stays in range.
  return objects[kind == 1 ? 1 : 0];
}

}  // namespace

void RavESetDisplayConverterSource(RavEDisplayConverterSource source) {
  g_ravEDisplayConverterSource.store(source, std::memory_order_release);
}

RavZObjContainer<RavZcmsTransform> RavEDisplayConversion::GetTransform() const {
  RavZObjContainer<RavZcmsTransform> transform;
  const RavEDisplayConverterSource source = g_ravEDisplayConverterSource.load(std::memory_order_acquire);
  // A failing source may already have filled the container; emptying it makes failure look like no
  // transform.
  if (source && source(m_kind, &transform) != 0) transform.SetObject(nullptr);
  return transform;
}

int16_t RavEDisplayConversion::Process(RavZTccb* tccb, RavZProgress* progress) {
  if (!tccb) return -1;
  const RavZObjContainer<RavZcmsTransform> transform = GetTransform();
  if (!transform || !transform->IsValid()) return 0;
  const RavZRect valid = tccb->GetValidRect();
  return transform->TransformTccbInPlace(tccb, &valid, progress);
}

int16_t RavESelectDisplayConversion(RavZObjContainer<RavEDisplayConversion>* holder, int32_t kind) {
  if (!holder) return -1;
  *holder = RavEDisplayConversionObject(kind);
  return 0;
}
