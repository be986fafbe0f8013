// The host's JPEG payload codec over fake image-file objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/RavXTccbHost.h"
#include "support/RavTestTempDir.h"
#include "RavZ/foundation/RavZImageFileIO.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"

namespace {

// A reader whose "file" is a width x height image of 4-byte pixels (x, y,
// 7, 255) at a given origin; it hands out lines of the requested depth.
class FakeReader : public RavZImageFileIORead {
 public:
  // rows: lines the payload really holds (fewer than h for a cut payload).
  FakeReader(int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t rows = INT32_MAX)
      : m_w(w), m_h(h), m_ox(ox), m_oy(oy), m_rows(rows) {}
  RavZImageFileIOLayerInfo* NewLayerInfo() override { return new RavZImageFileIOLayerInfo(); }
  void DeleteLayerInfo(RavZImageFileIOLayerInfo* info) override { delete info; }
  // The registered reader acts as a prototype: the host works on a clone, which starts closed
  // because the open state is not copied. The count stays on the object that was asked to clone.
  RavZImageFileIORead* Clone() override {
    ++clones;
    return new FakeReader(m_w, m_h, m_ox, m_oy, m_rows);
  }
  // Takes the clone as an argument and counts on the object it is called on, so the tests see
  // matching numbers only if the host returns clones to the registered reader.
  void Delete(RavZImageFileIORead* object) override {
    ++deletes;
    delete object;
  }
  int16_t Open(const char*) override { return -1; }
  int16_t Close() override { return 0; }
  int32_t GetImageCount() override { return 1; }
  int16_t GetLayerInfo(RavZImageFileIOLayerInfo* info, int32_t image) override {
    if (image != 0 || !m_open) return -10005;
    // SetSize carries the origin of the image here, not its extent; width and height travel as
    // layer sizes, with index -1 set to the same values as layer 0. The writer below reads them
    // back the same way.
    info->SetSize(m_ox, m_oy);
    info->SetLayerCount(1);
    info->SetLayerSize(m_w, m_h, 0);
    return info->SetLayerSize(m_w, m_h, -1);
  }
  int16_t BeginRead(int32_t bits, int32_t, int32_t) override {
    m_bpp = bits / 8;
    m_row = 0;
    // One line buffer serves all rows, so a pointer from ReadLine holds its row only until the
    // next call.
    m_line.assign(size_t(m_w) * m_bpp, 0);
    return 0;
  }
  const uint8_t* ReadLine() override {
    // Two limits end the data: the height promised by the layer info and the rows really present.
    // With 20 promised and 7 present, the eighth call answers null.
    if (m_row >= m_h || m_row >= m_rows) return nullptr;
    for (int32_t x = 0; x < m_w; ++x) {
      const uint8_t px[4] = {uint8_t(x), uint8_t(m_row), 7, 255};
      // Copies as many bytes as the requested depth has; at 24 bits the 255 is left out.
      std::memcpy(&m_line[size_t(x) * m_bpp], px, size_t(std::min(m_bpp, 4)));
    }
    ++m_row;
    return m_line.data();
  }
  int16_t EndRead() override { return 0; }
  int16_t OpenDevice(RavZImageFileFIO*, const char*) override { return -1; }
  int16_t OpenMemory(const void* bytes, int32_t size, const char* type) override {
    // An empty payload fails here with -1, and the decode test expects that very code back from
    // the host.
    m_open = bytes != nullptr && size > 0 && std::strcmp(type, "jpg") == 0;
    return m_open ? 0 : -1;
  }

  int clones = 0;
  int deletes = 0;

 private:
  int32_t m_w, m_h, m_ox, m_oy, m_rows;
  int32_t m_bpp = 4;
  int32_t m_row = 0;
  bool m_open = false;
  std::vector<uint8_t> m_line;
};

// A writer that "encodes" by keeping the lines it was given.
class FakeWriter : public RavZImageFileIOWrite {
 public:
  RavZImageFileIOLayerInfo* NewLayerInfo() override { return new RavZImageFileIOLayerInfo(); }
  void DeleteLayerInfo(RavZImageFileIOLayerInfo* info) override { delete info; }
  // The clone keeps a pointer to the registered writer and reports there, so what BeginWrite
  // learned can still be read after the clone is deleted.
  RavZImageFileIOWrite* Clone() override { return new FakeWriter(this); }
  void Delete(RavZImageFileIOWrite* object) override { delete object; }
  int16_t Open(const char*) override { return -1; }
  int16_t Close() override { return 0; }
  void SetUserValue(int32_t) override {}
  int32_t GetUserValue() override { return 0; }
  int16_t BeginWrite(RavZImageFileIOLayerInfo* info, int32_t bits) override {
    info->GetSize(&m_owner->x, &m_owner->y);
    info->GetLayerSize(&m_owner->w, &m_owner->h, -1);
    // Stores the byte size of blob 2, not its content: a quality of 90 held in an int32_t is
    // recorded as 4.
    m_owner->quality = info->GetBlobSize(2);
    m_lineBytes = size_t(m_owner->w) * size_t(bits / 8);
    return 0;
  }
  int16_t WriteLine(const uint8_t* row) override {
    m_bytes.insert(m_bytes.end(), row, row + m_lineBytes);
    return 0;
  }
  int16_t EndWrite() override { return 0; }
  int16_t OpenDevice(RavZImageFileFIO*, const char*) override { return -1; }
  int16_t OpenMemory(const char*) override { return 0; }
  int16_t FreeMemory() override {
    m_bytes.clear();
    return 0;
  }
  // Points into this writer's own vector, so the bytes must be copied before FreeMemory or before
  // the writer is deleted.
  const uint8_t* GetMemoryData() override { return m_bytes.data(); }
  int32_t GetMemorySize() override { return static_cast<int32_t>(m_bytes.size()); }

  int32_t x = 0, y = 0, w = 0, h = 0, quality = 0;

 private:
  FakeWriter() = default;
  explicit FakeWriter(FakeWriter* owner) : m_owner(owner) {}
  // The default constructor is private; the fixture needs this to hold a writer as a member.
  friend class BlobTest;
  // A writer that is not a clone is its own owner.
  FakeWriter* m_owner = this;
  size_t m_lineBytes = 0;
  std::vector<uint8_t> m_bytes;
};

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mgr.InitPool(64 * int64_t{65536}, nullptr, 0, 65536), 0);
    section = mgr.CreateSection(256 * int64_t{65536}, "Blob", dir.path().c_str(), nullptr, 0);
    ASSERT_NE(section, nullptr);
    tccb = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
    ASSERT_NE(tccb, nullptr);
  }
  // The registration is static, while the readers are locals of the test bodies. Without the reset
  // the next test would find a pointer to a destroyed object.
  void TearDown() override { RavXTccbHost::SetImageFileIO(nullptr, nullptr); }

  RavTestTempDir dir;
  RavZTccbManager mgr;
  RavZTccbSection* section = nullptr;
  RavZTccb* tccb = nullptr;
  FakeWriter writer;
};

TEST_F(BlobTest, DecodePlacesTheImageAtItsOriginPlusOffset) {
  const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(RavXTccbHost::DecodeJpegBlob(tccb, jpeg, 4, 10, 20, 0), RAVX_HOST_ERR_DECODE);

  FakeReader reader(100, 50, 0, 0);
  RavXTccbHost::SetImageFileIO(&reader, nullptr);
  ASSERT_EQ(RavXTccbHost::DecodeJpegBlob(tccb, jpeg, 4, 10, 20, 0), 0);
  // Origin (0, 0) plus offset (10, 20) is the top left corner; adding 100 x 50 gives right 110 and
  // bottom 70, both exclusive.
  const RavZRect v = tccb->GetValidRect();
  EXPECT_EQ(v.left, 10);
  EXPECT_EQ(v.top, 20);
  EXPECT_EQ(v.right, 110);
  EXPECT_EQ(v.bottom, 70);
  uint8_t px[4] = {};
  ASSERT_EQ(tccb->GetPixel(10 + 99, 20 + 49, px), 0);
  EXPECT_EQ(px[0], 99);
  EXPECT_EQ(px[1], 49);
  EXPECT_EQ(px[2], 7);
  EXPECT_EQ(reader.clones, 1);
  EXPECT_EQ(reader.deletes, 1);

  // A bad payload is the reader's failure; an image whose placement leaves
  // the coordinate range is refused.
  EXPECT_EQ(RavXTccbHost::DecodeJpegBlob(tccb, jpeg, 0, 0, 0, 0), -1);
  // The left edge still fits, but adding the width of 100 passes INT32_MAX.
  FakeReader far(100, 50, INT32_MAX - 10, 0);
  RavXTccbHost::SetImageFileIO(&far, nullptr);
  EXPECT_EQ(RavXTccbHost::DecodeJpegBlob(tccb, jpeg, 4, 0, 0, 0), RAVX_HOST_ERR_DECODE);
  EXPECT_EQ(far.clones, far.deletes);
}

TEST_F(BlobTest, CutPayloadIsADecodeFailure) {
  // The header promises 20 lines, the data ends after 7.
  FakeReader cut(16, 20, 0, 0, 7);
  RavXTccbHost::SetImageFileIO(&cut, nullptr);
  const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(RavXTccbHost::DecodeJpegBlob(tccb, jpeg, 4, 0, 0, 0), RAVX_HOST_ERR_DECODE);
  // The clone has to be returned on the failure path as well.
  EXPECT_EQ(cut.clones, cut.deletes);
}

TEST_F(BlobTest, EncodeHandsOverTheValidRectangle) {
  // Starts from values that are neither null nor 0, so the checks prove that the failing call
  // resets both outputs.
  void* data = reinterpret_cast<void*>(1);
  int32_t size = -1;
  EXPECT_EQ(RavXTccbHost::EncodeJpegBlob(tccb, &data, &size, nullptr), RAVX_HOST_ERR_ENCODE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);

  RavXTccbHost::SetImageFileIO(nullptr, &writer);
  // Nothing valid: no bytes, no failure.
  EXPECT_EQ(RavXTccbHost::EncodeJpegBlob(tccb, &data, &size, nullptr), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);

  FakeReader reader(30, 4, 0, 0);
  RavXTccbHost::SetImageFileIO(&reader, &writer);
  // One byte is enough, since the fake reader looks only at the pointer, the size and the type.
  const uint8_t jpeg[1] = {1};
  ASSERT_EQ(RavXTccbHost::DecodeJpegBlob(tccb, jpeg, 1, 5, 6, 0), 0);

  RavZImageFileIOLayerInfo given;
  const int32_t quality = 90;
  given.SetBlob(2, &quality, sizeof(quality));
  ASSERT_EQ(RavXTccbHost::EncodeJpegBlob(tccb, &data, &size, &given), 0);
  EXPECT_EQ(writer.x, 5);
  EXPECT_EQ(writer.y, 6);
  EXPECT_EQ(writer.w, 30);
  EXPECT_EQ(writer.h, 4);
  // The size in bytes of the quality blob, which shows that the caller's layer info reached the
  // writer.
  EXPECT_EQ(writer.quality, 4);
  // 30 pixels by 4 rows by 4 bytes is 480, so the last pixel starts at byte 476.
  ASSERT_EQ(size, 30 * 4 * 4);
  ASSERT_NE(data, nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Pixel (29, 3) of the image, last in the encoded lines.
  EXPECT_EQ(bytes[size - 4], 29);
  EXPECT_EQ(bytes[size - 3], 3);
  EXPECT_EQ(bytes[size - 2], 7);
  // The caller owns the encoded bytes and frees them as an array.
  delete[] bytes;
}

}  // namespace
