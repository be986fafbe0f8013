/*
 * Walks the input once, turning each header into one memset or memcpy whose length is clamped
 * first.
 */
#include "RavZ/foundation/RavZUnpackBits.h"

#include <algorithm>
#include <cstring>

int64_t UnpackBits(uint8_t* output, int64_t capacity, const uint8_t* input, int64_t inputLength)
{
  if (!output || !input || capacity < 0 || inputLength < 0)
    return 0;
  int64_t in = 0;
  int64_t out = 0;
  while (inputLength - in >= 2) {
    const int h = static_cast<int8_t>(input[in]);
    if (h < 0) {
      // A header of 0xFE is -2 and gives three copies; once the output is full n is 0 and the loop
      // only consumes input.
      const int64_t n = std::min<int64_t>(1 - h, capacity - out);
      std::memset(output + out, input[in + 1], static_cast<size_t>(n));
      out += n;
      in += 2;
    } else {
      const int64_t avail = inputLength - in - 1;
      const int64_t n = std::min<int64_t>({h + 1, capacity - out, avail});
      std::memcpy(output + out, input + in + 1, static_cast<size_t>(n));
      out += n;
      in += 1 + std::min<int64_t>(h + 1, avail);
    }
  }
  return out;
}
