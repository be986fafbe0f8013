// The switches of the quick readers' fuzz target and its seeds: the fuzz
// input's first byte chooses the reader code (modulo the number of codes);
// bit 0 of its quotient by that number asks for the mode index 2 (the ORF
// reader's packed layout).
#pragma once

#include <cstdint>

namespace rav_test {

inline constexpr int32_t kQuickFuzzCodeCount = 19;

inline bool QuickFuzzPackedLayout(uint8_t selector) { return (selector / kQuickFuzzCodeCount) & 1; }

}  // namespace rav_test
