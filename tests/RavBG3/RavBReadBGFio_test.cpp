/*
 * Checks the adaptors that put a file-style interface over byte readers and writers. Callers count
 * origins as 0 start, 1 position and 2 end, while the devices use 2 for the start and 1 for the
 * end, so a seek is translated on its way through. The tests also compare how a failed seek is
 * reported and what an unknown origin does.
 */
#include "RavBG3/RavBReadBGFio.h"

#include <gtest/gtest.h>

#include "RavBG3/RavBGIOW_G3_JPGNoExifDLL.h"

namespace {

// A byte writer that records its seeks and can be made to fail them.
struct RecordingWriter : RavBMWrite {
  int16_t Seek(int32_t offset, int32_t origin) override {
    ++seeks;
    lastOffset = offset;
    lastOrigin = origin;
    return status;
  }
  int16_t Write(int32_t count, int32_t* countOut, const void*) override {
    if (countOut != nullptr) *countOut = count;
    return 0;
  }
  // Seek returns this but Write ignores it, so writes still succeed on a device whose seeks fail.
  int16_t status = 0;
  int seeks = 0;
  int32_t lastOffset = 0;
  int32_t lastOrigin = -1;
};

// Holds real bytes but refuses to seek, so the adaptor's own error code can be told from the
// reader's -1.
struct FailingReader : RavBMRead_Mem {
  int16_t Seek(int32_t, int32_t) override { return -1; }
};

}  // namespace

TEST(RavBReadBGFio, ReadsTranslatesOriginsAndWritesNothing) {
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  RavBMRead_Mem memory;
  ASSERT_EQ(memory.Open(nullptr, bytes, 6), 0);
  RavBReadBGFio fio(&memory);
  EXPECT_EQ(fio.GetSize(), 6u);
  EXPECT_EQ(fio.Write(bytes, 6), 0u);
  EXPECT_EQ(fio.Tell(), 0u);  // the device did not move
  EXPECT_EQ(fio.Seek(0, 2), 0);
  EXPECT_EQ(fio.Tell(), 6u);
  EXPECT_EQ(fio.Seek(4, 0), 0);
  uint8_t got[4] = {};
  // Position 4 of 6 leaves two bytes, so a request for 4 gives 2, the first being 5.
  EXPECT_EQ(fio.Read(got, 4, nullptr), 2u);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(fio.Seek(0, 7), 0);  // an unknown origin counts from the start
  EXPECT_EQ(fio.Tell(), 0u);
  EXPECT_EQ(fio.Seek(1, 1), 0);
  const void* in = nullptr;
  // With a null buffer the data comes back as a pointer through the third argument.
  EXPECT_EQ(fio.Read(nullptr, 3, &in), 3u);
  EXPECT_EQ(static_cast<const uint8_t*>(in)[0], 2);
  EXPECT_FALSE(fio.IsMapped());

  FailingReader failing;
  failing.Open(nullptr, bytes, 6);
  RavBReadBGFio failingFio(&failing);
  EXPECT_EQ(failingFio.Seek(0, 0), 1015);
}

TEST(RavBWriteBGFio, GeneralAndJpegAdaptorsTellSeekFailuresApart) {
  RecordingWriter device;
  device.status = -1;
  RavBWriteBGFio general(&device);
  EXPECT_EQ(general.Seek(4, 0), 1015);
  EXPECT_EQ(device.lastOrigin, 2);
  EXPECT_EQ(general.Write("abc", 3), 3u);
  RavBGIOW_G3_JPGNoExifDLL_FIO jpeg(&device);
  EXPECT_EQ(jpeg.Seek(4, 2), -1);  // the device's own status
  EXPECT_EQ(device.lastOrigin, 1);
  // Unlike the read adaptor, this one must not pass an unknown origin on, so the count has to stay
  // as it is.
  const int seeks = device.seeks;
  EXPECT_EQ(jpeg.Seek(0, 7), 0);  // nothing moves
  EXPECT_EQ(device.seeks, seeks);
  EXPECT_TRUE(jpeg.IsMapped());
  EXPECT_EQ(jpeg.Read(nullptr, 4, nullptr), 0u);  // the device yields no block
}
