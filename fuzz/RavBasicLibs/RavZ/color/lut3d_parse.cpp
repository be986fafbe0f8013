// 3-D lookup payloads over hostile bytes: the first byte picks the byte
// order, the rest is the payload.  A parsed table maps a fixed pixel set at
// two maxima, and the mapping is composed with itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

constexpr size_t kMaxInput = 2 * 52 * 52 * 52 + 64;

void MapFixedSet(const RavZColor3DMapping& m) {
  std::vector<_RAVZPIXEL48> px;
  for (uint32_t v : {0u, 1u, 81u, 4094u, 4095u, 4096u, 20000u, 32768u, 65534u, 65535u}) {
    const uint16_t a = static_cast<uint16_t>(v);
    px.push_back({{a, static_cast<uint16_t>(65535 - a), static_cast<uint16_t>(a / 3)}});
  }
  std::vector<_RAVZPIXEL48> out(px.size());
  if (m.Map(px.data(), out.data(), static_cast<int32_t>(px.size()), false) != 0) std::abort();
  if (m.Map(px.data(), px.data(), static_cast<int32_t>(px.size()), false) != 0) std::abort();
  for (size_t i = 0; i < px.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (px[i].ch[k] != out[i].ch[k]) std::abort();  // in place gives the same
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const bool bigEndian = (data[0] & 1) != 0;
  RavZStorageMemBrowse storage(data + 1, static_cast<LONG>(size - 1));
  RavZColor3DMapping m(4095);
  if (m.GetTable()->Parse(&storage, bigEndian) != 0) return 0;
  MapFixedSet(m);
  m.SetMaximum(65535);
  MapFixedSet(m);
  RavZColor3DMapping product(65535);
  if (product.Mul(m, m) != 0) std::abort();
  MapFixedSet(product);
  return 0;
}
