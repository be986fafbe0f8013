/*
 * Checks a record that carries an image size, layer sizes, numbered blobs, a value and two
 * property blocks, and the reader call that obtains an image size through such a record. The first
 * tests work on the record alone: index limits, absent data, and what Assign copies compared with
 * Clone. The last one drives GetImageSizeOfFile with a small fake reader, which creates the
 * record, fills it in GetLayerInfo and counts how often it is closed. A status of 0 means success,
 * and failures are negative codes.
 */
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RavZ/foundation/RavZImageFileIO.h"

TEST(RavZImageFileIOLayerInfo, LayerSizesAndIndexRange) {
  RavZImageFileIOLayerInfo info;
  EXPECT_EQ(info.SetLayerCount(2), 0);
  EXPECT_EQ(info.SetLayerSize(10, 20, 1), 0);
  // Index -1 addresses a separate pair for the whole image, so it works beside layers 0 and 1 and
  // does not change them.
  EXPECT_EQ(info.SetLayerSize(30, 40, -1), 0);
  EXPECT_EQ(info.SetLayerSize(1, 1, 2), -10001);
  int32_t w = -1;
  int32_t h = -1;
  EXPECT_EQ(info.GetLayerSize(&w, &h, 0), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(info.GetLayerSize(&w, &h, 1), 0);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(info.GetLayerSize(&w, nullptr, -1), 0);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(info.GetLayerSize(&w, &h, 2), -10001);
  EXPECT_EQ(info.GetLayerSize(&w, &h, -2), -10001);
  // Two 32-bit sizes for each of these layers would take 8 GiB. The refused count also drops the
  // two layers set before, leaving 0.
  EXPECT_EQ(info.SetLayerCount(0x40000000), -10001);
  EXPECT_EQ(info.GetLayerCount(), 0);
}

TEST(RavZImageFileIOLayerInfo, BlobsAndProperties) {
  RavZImageFileIOLayerInfo info;
  const int32_t quality = 90;
  EXPECT_EQ(info.SetBlob(2, &quality, 4), 0);
  EXPECT_EQ(info.SetBlob(20, &quality, 4), -10002);
  EXPECT_EQ(info.SetBlob(3, nullptr, 7), 0);
  EXPECT_EQ(info.GetBlobSize(2), 4);
  EXPECT_EQ(info.GetBlobSize(3), 7);
  EXPECT_EQ(info.GetBlobSize(20), 0);
  int32_t out = 0;
  EXPECT_EQ(info.GetBlob(2, &out), 0);
  EXPECT_EQ(out, 90);
  EXPECT_EQ(info.GetBlob(3, &out), -10002);  // size recorded, no bytes
  EXPECT_EQ(info.GetBlob(2, nullptr), -10001);

  uint8_t record[268] = {};
  // A property that has not been set answers with an error, so a caller can tell it from one
  // filled with zeros.
  EXPECT_EQ(info.GetPropertyA(record), -10005);
  EXPECT_EQ(info.GetPropertyB(record), -10005);
  std::memset(record, 7, sizeof record);
  EXPECT_EQ(info.SetPropertyB(record), 0);
  uint8_t back[268] = {};
  EXPECT_EQ(info.GetPropertyB(back), 0);
  EXPECT_EQ(std::memcmp(record, back, sizeof back), 0);
}

TEST(RavZImageFileIOLayerInfo, AssignSkipsPropertiesCloneCopiesAll) {
  RavZImageFileIOLayerInfo a;
  a.SetSize(5, 6);
  a.SetLayerCount(1);
  a.SetLayerSize(7, 8, 0);
  a.SetLayerSize(9, 10, -1);
  const uint8_t on = 1;
  a.SetBlob(1, &on, 1);
  a.SetValue(4);
  uint8_t record[60] = {1};
  a.SetPropertyA(record);

  RavZImageFileIOLayerInfo b;
  EXPECT_EQ(b.Assign(&a), 0);
  int32_t x = 0;
  int32_t y = 0;
  b.GetSize(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  b.GetLayerSize(&x, &y, 0);
  EXPECT_EQ(x, 7);
  b.GetLayerSize(&x, &y, -1);
  EXPECT_EQ(x, 0);  // the whole-image pair is not copied
  EXPECT_EQ(b.GetBlobSize(1), 1);
  // Assign leaves out the value and the properties as well; b keeps its own defaults for them.
  EXPECT_EQ(b.GetValue(), 0);
  EXPECT_EQ(b.GetPropertyA(record), -10005);

  // The clone belongs to the caller, hence the unique_ptr.
  std::unique_ptr<RavZImageFileIOLayerInfo> c(a.Clone());
  ASSERT_NE(c, nullptr);
  c->GetLayerSize(&x, &y, -1);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(c->GetValue(), 4);
  EXPECT_EQ(c->GetPropertyA(record), 0);
  a.Reset();
  uint8_t byte = 0;
  EXPECT_EQ(c->GetBlob(1, &byte), 0);  // deep copy survives the source
  EXPECT_EQ(byte, 1);
}

namespace {
// A reader that opens only "ok" and reports one layer of 12 x 34.
class FakeReader : public RavZImageFileIORead {
 public:
  int closes = 0;
  int32_t layers = 1;
  RavZImageFileIOLayerInfo* NewLayerInfo() override { return new RavZImageFileIOLayerInfo(); }
  // The record is released by the object that created it, so new and delete stay paired.
  void DeleteLayerInfo(RavZImageFileIOLayerInfo* info) override { delete info; }
  RavZImageFileIORead* Clone() override { return nullptr; }
  void Delete(RavZImageFileIORead*) override {}
  int16_t Open(const char* path) override { return std::strcmp(path, "ok") == 0 ? 0 : -10004; }
  int16_t Close() override {
    ++closes;
    return 0;
  }
  int32_t GetImageCount() override { return 1; }
  int16_t GetLayerInfo(RavZImageFileIOLayerInfo* info, int32_t) override {
    // SetSize is not called here, so the size has to come from layer 0.
    info->SetLayerCount(layers);
    if (layers > 0) info->SetLayerSize(12, 34, 0);
    return 0;
  }
  int16_t BeginRead(int32_t, int32_t, int32_t) override { return 0; }
  const uint8_t* ReadLine() override { return nullptr; }
  int16_t EndRead() override { return 0; }
  int16_t OpenDevice(RavZImageFileFIO*, const char*) override { return -10005; }
  int16_t OpenMemory(const void*, int32_t, const char*) override { return -10005; }
};
}  // namespace

TEST(RavZImageFileIORead, ImageSizeFallsBackToFirstLayer) {
  FakeReader reader;
  int32_t w = -1;
  int32_t h = -1;
  EXPECT_EQ(reader.GetImageSizeOfFile("ok", &w, &h), 0);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 34);
  // One close for one successful open shows that the call does not leave the file open.
  EXPECT_EQ(reader.closes, 1);
  EXPECT_EQ(reader.GetImageSizeOfFile("missing", &w, &h), -10004);
  reader.layers = 0;
  w = -1;
  // With no layers the call still succeeds but leaves the caller's width alone, and a null height
  // pointer is accepted.
  EXPECT_EQ(reader.GetImageSizeOfFile("ok", &w, nullptr), 0);
  EXPECT_EQ(w, -1);
}
