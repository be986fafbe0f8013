/*
 * Adds a develop layer's own values to the base layer and swaps the bitmap it holds. Both copy
 * constructors and CopyFrom pass through CopyOwnValues, so a new member has to be added there.
 * ReplaceBitmap takes over the caller's bitmap, while SetBitmap inserts a clone and leaves the
 * caller's alone.
 */
#include "parameters/devparam/RavGLayer.h"

#include <algorithm>
#include <new>

#include "RavY/RavYPerformanceProfiler.h"

RavGLayer::RavGLayer(const RavGLayer& other) : RavZLayer(other) { CopyOwnValues(other); }

RavGLayer::RavGLayer(const RavZLayer& other) : RavZLayer(other) {
  // The cast is unchecked, so the argument must really be a RavGLayer; otherwise members it lacks
  // would be read.
  CopyOwnValues(static_cast<const RavGLayer&>(other));
}

void RavGLayer::CopyOwnValues(const RavGLayer& other) {
  m_Level1 = other.m_Level1;
  m_Level2 = other.m_Level2;
  m_Flag1 = other.m_Flag1;
  m_Flag2 = other.m_Flag2;
  std::copy_n(other.m_Color, 3, m_Color);
  m_Alpha = other.m_Alpha;
  std::copy_n(other.m_Values, 4, m_Values);
}

RavGLayer* RavGLayer::Dup() {
  RAVY_PERFORMANCE_SCOPE("RavGLayer::Dup()");
  auto* copy = new (std::nothrow) RavGLayer(*this);
  if (copy && !copy->IsComplete()) {
    delete copy;
    return nullptr;
  }
  return copy;
}

void RavGLayer::CopyFrom(const RavGLayer& other) {
  if (this == &other) return;
  // The base values are taken one by one; the surfaces stay this layer's own.
  m_value1 = other.m_value1;
  m_value2 = other.m_value2;
  m_value3 = other.m_value3;
  m_value4 = other.m_value4;
  m_value5 = other.m_value5;
  m_value6 = other.m_value6;
  m_value7 = other.m_value7;
  m_value8 = other.m_value8;
  CopyOwnValues(other);
}

int16_t RavGLayer::ReplaceBitmap(RavZObjContainer<RavZBSBase>& source) {
  RavZObjContainer<RavZBSBase> held(source);
  RavZBSBase* bitmap = held.GetObject();
  if (!bitmap) return -1;
  // A failed insertion does not bring the removed bitmap back, but source still holds the new one.
  RemoveBitmapByClass(RAVG_LAYER_BITMAP_CLASS);
  const int16_t st = InsertSurface(bitmap, 0, nullptr, nullptr, false, nullptr);
  // The layer now owns the bitmap and deletes it with its surfaces: both
  // containers let go of it without deleting it, so none releases it later.
  if (st == 0) {
    held.Detach();
    source.Detach();
  }
  return st;
}

int16_t RavGLayer::RemoveBitmapByClass(int32_t id) {
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    RavZBSBase* surface = GetSurface(i);
    if (surface && surface->GetClassID() == id) return RemoveSurface(i, nullptr, nullptr);
  }
  return -1;
}

int16_t RavGLayer::SetBitmap(RavZBSBase* object) {
  if (!object) return -1;
  // Cloning comes before the removal, so a failed clone leaves the layer's bitmaps in place, and
  // object may itself be one of them.
  RavZBSBase* copy = object->Clone();
  if (!copy) return -1;
  while (RemoveBitmapByClass(RAVG_LAYER_BITMAP_CLASS) == 0) {
  }
  const int16_t st = InsertSurface(copy, 0, nullptr, nullptr, false, nullptr);
  if (st != 0) delete copy;
  return st;
}
