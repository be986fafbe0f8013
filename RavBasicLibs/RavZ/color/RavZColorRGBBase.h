// The common part of the UCS and LAB line converters: one RGB colour space
// (a matrix of primaries written as white-relative sRGB colours), one white
// level with the D65 white, the RGB-to-XYZ matrix and its inverse, and the
// cache search that shares ready objects through a process-wide cache of
// eight entries.
#pragma once

#include <cstdint>
#include <new>

#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

// What the UCS and LAB objects share: the colour space, the white and the
// setting sequence.
class RavZColorRGBBase : public RavZObjContents {
 public:
  RavZColorRGBBase();
  RavZColorRGBBase(const RavZColorRGBBase& other) = default;
  bool CanDelete() override { return true; }

  // Primaries from the matrix (its triples read as white-relative sRGB
  // colours), then SetPrimaries.
  int16_t SetRGBMatrix(const RavZMatrix3& matrix, int32_t whiteLevel);
  // 0; -1 for a white level outside 1..65535 or a failed table allocation;
  // -10101 for a singular RGB-to-XYZ matrix.
  int16_t SetPrimaries(const RavZVector2* primaries, int32_t whiteLevel);

  const RavZMatrix3& GetRGBToXYZ() const { return m_rgbToXYZ; }
  double GetWhiteLevel() const { return m_white.z; }
  const RavZVector3& GetWhiteXYZ() const { return m_whiteXYZ; }

 protected:
  virtual int16_t MakeTables() = 0;
  virtual void FillFixed() = 0;
  int16_t ComputeWhite();

  RavZMatrix3 m_rgbToXYZ;
  RavZVector3 m_white;  // x, y and the white level
  RavZMatrix3 m_xyzToRGB;
  RavZVector3 m_whiteXYZ;
};


// The shared cache search of both objects: a hit shares the cached object;
// a miss copies the most recent entry's object (or makes a new one), sets it
// and adds it under the key, keeping at most eight entries.
template <class T>
 int16_t RavZColorGetCached(RavZCacheMan<T>& cache, RavZObjContainer<T>* out, const RavZMatrix3& matrix,
                   int32_t whiteLevel) {
  if (!out) return -1;
  RavZCacheManKey key;
  key.AddMatrix3(matrix);
  key.AddInt32(static_cast<uint32_t>(whiteLevel));
  RavZObjContainer<T> found;
  const int16_t st = cache.Find(key, &found, true, nullptr);
  if (st == 0 && found.Get()) {
    *out = found;
    return 0;
  }
  RavZObjContainer<T> recent;
  T* object = nullptr;
  if (cache.GetAt(&recent, 0, nullptr, nullptr) == 0 && recent.Get()) {
    object = recent.Get()->Clone();
  } else {
    object = new (std::nothrow) T();
  }
  if (!object) return st != 0 ? st : int16_t{-1};
  RavZObjContainer<T> local(object);
  const int16_t set = object->SetRGBMatrix(matrix, whiteLevel);
  if (set != 0) return set;
  if (cache.Add(key, local) != 0) return -1;
  cache.SetMaxCount(8);
  *out = local;
  return 0;
}

