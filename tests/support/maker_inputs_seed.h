// The input form of the fuzz target maker_inputs, shared by the target and
// the tests that write its seeds: the selector byte (the input class), for
// the generic input of headerless data (type 110) its layout as seven
// little-endian 32-bit values (offset, width, height, coding, pattern,
// white level, stride), then the file.  The input's last byte also chooses
// the pixel format of the opening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"

namespace rav_test {

inline constexpr int32_t kMakerInputsGenericType = 110;
inline constexpr size_t kMakerInputsLayoutValues = 7;

// The layout values of a generic input's seed (the input's bytes after the
// selector); false when there are too few bytes.
inline bool MakerInputsLayout(const uint8_t* bytes, size_t size, int32_t out[kMakerInputsLayoutValues]) {
  RavZByteReader r(bytes, size, RavZByteOrder::Little);
  return r.readArray(out, kMakerInputsLayoutValues);
}

// A seed: the selector, the layout when given, the file and a last byte 0
// (the pixel format -2).
inline std::vector<uint8_t> MakerInputsSeed(uint8_t selector, const std::vector<uint8_t>& file,
                                            const int32_t* layout = nullptr) {
  std::vector<uint8_t> out = {selector};
  for (size_t i = 0; layout && i < kMakerInputsLayoutValues; ++i)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(layout[i]) >> (8 * b)));
  out.insert(out.end(), file.begin(), file.end());
  out.push_back(0);
  return out;
}

}  // namespace rav_test
