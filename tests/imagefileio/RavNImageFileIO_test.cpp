#include "imagefileio/RavNImageFileIO.h"

#include <gtest/gtest.h>

TEST(RavNImageFileIOStartup, InstallsPrototypesThatRefuseOpening) {
  ASSERT_EQ(RavNImageFileIOStartup(RavNWriterRegistry::kAllNoExifDLL), 0);
  RavZImageFileIORead* reader = RavNGetImageFileReader();
  RavZImageFileIOWrite* writer = RavNGetImageFileWriter();
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_NE(RavBGetDefaultReaderAccess(), nullptr);
  EXPECT_NE(RavBGetDefaultDeviceAccess(), nullptr);
  const uint8_t bytes[4] = {};
  EXPECT_EQ(reader->Open("a.jpg"), -10004);
  EXPECT_EQ(reader->OpenMemory(bytes, 4, "jpg"), -10004);
  EXPECT_EQ(reader->OpenDevice(nullptr, "jpg"), -10004);
  EXPECT_EQ(writer->Open("a.bmp"), -10005);
  EXPECT_EQ(writer->OpenMemory("jpg"), -10005);
  EXPECT_EQ(writer->OpenDevice(nullptr, "jpg"), -10005);

  RavZImageFileIOLayerInfo* info = reader->NewLayerInfo();
  ASSERT_NE(info, nullptr);
  RavZImageFileIOLayerInfo* copy = info->Clone();
  EXPECT_NE(dynamic_cast<RavNImageFileIOLayerInfo*>(copy), nullptr);
  reader->DeleteLayerInfo(copy);
  reader->DeleteLayerInfo(info);

  // Switch 1 picks the registry without a PNG writer; the full one has it.
  RavZImageFileIOWrite* clone = writer->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Open("a.png"), -10005);
  EXPECT_EQ(clone->Open("b.GIF"), -10005);
  writer->Delete(clone);
  ASSERT_EQ(RavNImageFileIOStartup(RavNWriterRegistry::kAllNoExifDLL2), 0);
  clone = RavNGetImageFileWriter()->Clone();
  EXPECT_EQ(clone->Open("a.png"), 0);
  EXPECT_EQ(clone->Open("b.GIF"), 0);
  EXPECT_EQ(static_cast<RavNImageFileIOWrite*>(clone)->GetTargetKind(), 2);
  EXPECT_EQ(clone->Close(), 0);
  RavNGetImageFileWriter()->Delete(clone);
  RavNImageFileIOShutdown();
  EXPECT_EQ(RavNGetImageFileReader(), nullptr);
}
