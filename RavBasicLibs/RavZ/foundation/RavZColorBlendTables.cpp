/*
 * Fills two lookup tables for 8-bit products and division by 255, even with competing threads.
 */
#include "RavZ/foundation/RavZColorBlendTables.h"

#include <mutex>

uint16_t RavZProductTable[65536];
uint8_t RavZDiv255CeilTable[65026];

void RavZColorInitBlendTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) RavZProductTable[a * 256 + b] = static_cast<uint16_t>(a * b);
    }
    // Input 255 gives 1, while 256 already gives 2.
    for (int i = 0; i < 65026; ++i) RavZDiv255CeilTable[i] = static_cast<uint8_t>((i + 254) / 255);
  });
}
