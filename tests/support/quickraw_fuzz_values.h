// The maker-note values the quick readers' fuzz target and its seeds give
// the Olympus parser while that parser answers from a stand-in record: the
// file is fuzzed, these values are fixed.  The fuzz input's first byte
// chooses the reader code (modulo the number of codes); its quotient by
// that number carries two switches: bit 0 asks for the mode index 2 (the
// ORF reader's packed layout), bit 1 for an ORF file of two fields.
#pragma once

#include <cstdint>

#include "RavZ/makernote/RavZTiffExifOlympus_stub.h"

namespace rav_test {

inline constexpr int32_t kQuickFuzzCodeCount = 19;

inline bool QuickFuzzPackedLayout(uint8_t selector) { return (selector / kQuickFuzzCodeCount) & 1; }
inline bool QuickFuzzTwoFields(uint8_t selector) { return (selector / kQuickFuzzCodeCount) & 2; }

// Gains 2.0 and 1.5, an identity matrix, black levels 64, tone value 1,
// 12 valid bits, one or two fields.
inline RavZTiffExifOlympus::StubValues QuickFuzzOlympusValues(bool twoFields) {
  RavZTiffExifOlympus::StubValues v;
  v.numbers[RavZTiffExifOlympus::kWBGains] = {2.0, 1.5};
  v.numbers[RavZTiffExifOlympus::kColorMatrix] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  v.numbers[RavZTiffExifOlympus::kBlackLevels] = {64, 64, 64, 64};
  v.numbers[4137] = {1};
  v.numbers[4159] = {twoFields ? 2.0 : 1.0};
  v.numbers[317] = {12};
  return v;
}

}  // namespace rav_test
