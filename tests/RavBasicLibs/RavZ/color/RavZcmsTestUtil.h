// Shared helpers of the ICC tests: profiles opened from bytes, elements made
// from bytes, and writers saved to bytes.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/color/RavZcmsProfileWriter.h"
#include "RavZ/foundation/RavZStorage.h"

namespace RavZcmsTest {

using Bytes = std::vector<uint8_t>;
using Element = RavZcmsProfile::RavZcmsElement;

inline std::unique_ptr<RavZcmsProfile> Load(const Bytes& b) {
  RavZcmsProfileData data(b.data(), static_cast<int32_t>(b.size()));
  return std::make_unique<RavZcmsProfile>(&data);
}

// The profile opened (check IsOpen()).
inline std::unique_ptr<RavZcmsProfile> Open(const Bytes& b) {
  auto p = Load(b);
  p->Open(0);
  return p;
}

// Holds the element made from a copy of b (or none).
struct Made {
  RavZcmsProfile::ElementContainer holder;
  Element* get() const { return holder.GetObject(); }
  template <class T>
  T* as() const {
    return dynamic_cast<T*>(holder.GetObject());
  }
};

inline std::unique_ptr<Made> Make(const Bytes& b) {
  auto made = std::make_unique<Made>();
  uint8_t* copy = new uint8_t[b.size() ? b.size() : 1];
  if (!b.empty()) std::memcpy(copy, b.data(), b.size());
  Element* e = RavZcmsCreateElement(copy, static_cast<uint32_t>(b.size()));
  if (!e || e->GetData() != copy) delete[] copy;
  if (e) made->holder.SetObject(e);
  return made;
}

inline Bytes Save(RavZcmsProfileWriter& w, bool* ok = nullptr) {
  RavZStorageMemoryWrite sink;
  const bool saved = w.Save(&sink);
  if (ok) *ok = saved;
  sink.Seek(0, RAVZ_SEEK_SET);
  const LONG size = sink.GetSize();
  Bytes out(static_cast<size_t>(size));
  if (size > 0) {
    LONG got = size;
    sink.Read(out.data(), got);
  }
  return out;
}

inline uint32_t U32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

}  // namespace RavZcmsTest
