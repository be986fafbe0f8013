// Marked UTF-16 text: decode, encode, decode again; the units must agree.
// The bytes need not: a valid four-byte group for a unit up to 0x7F encodes
// back as one byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RavZ/foundation/RavZWideTextBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);  // ends at the first NUL
  RavZWideTextBuffer first;
  const int32_t n = RavZMarkedTextLength(body.c_str());
  if (first.RavZMarkedTextToWide(body.c_str()) != 0) {
    if (n != -1) std::abort();
    return 0;
  }
  if (n != first.GetLength()) std::abort();
  std::string again;
  RavZWideToMarkedBytes(again, first.GetText());
  RavZWideTextBuffer second;
  if (second.RavZMarkedTextToWide(again.c_str()) != 0) std::abort();
  // A group may encode the unit 0, which ends the text as its users see it:
  // the units agree up to the first zero unit.
  const int32_t len = static_cast<int32_t>(RavZWideLength(first.GetText()));
  if (second.GetLength() != len) std::abort();
  for (int32_t i = 0; i <= len; ++i) {
    if (first.GetText()[i] != second.GetText()[i]) std::abort();
  }
  return 0;
}
