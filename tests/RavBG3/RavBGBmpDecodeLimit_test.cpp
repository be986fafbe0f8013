#include <gtest/gtest.h>

#include "RavBG3/RavBGBmpDecode.h"
#include "RavZ/foundation/RavZDecodedImageLimit.h"
#include "support/RavTestBmpBuilder.h"

namespace {

// A run-length file of a few bytes declaring 32767 x 32767 pixels is
// refused before its expanded image is allocated when that exceeds the
// process's decoded-image limit; within the limit it decodes as before.
TEST(BmpDecodeLimit, RunLengthImagesMustFitTheLimit) {
  RavTestBmpLayout layout;
  layout.compression = 1;
  std::vector<uint8_t> small = RavTestMakeBmp(RavTestBmpPattern(4, 4, 8, 16), layout);
  std::vector<uint8_t> huge = small;
  for (int i = 0; i < 2; ++i) {
    huge[18 + 4 * i] = 0xFF;
    huge[19 + 4 * i] = 0x7F;
    huge[20 + 4 * i] = huge[21 + 4 * i] = 0;
  }
  const uint64_t previous = RavZGetDecodedImageLimit();
  RavZSetDecodedImageLimit(1u << 20);
  RavZDIB dib;
  BITMAPINFOHEADER* block = nullptr;
  bool runLength = false;
  RavBGBmpFailure failure;
  EXPECT_FALSE(RavBGDecodeBmp(RavZByteView(huge.data(), huge.size()), dib, block, &runLength, failure));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(failure.errorNo, 1003);
  EXPECT_EQ(failure.status, -2);

  RavZDIB smallDib;
  EXPECT_TRUE(RavBGDecodeBmp(RavZByteView(small.data(), small.size()), smallDib, block, &runLength, failure));
  RavZFreeMemory(block);
  RavZSetDecodedImageLimit(previous);
}

}  // namespace
