/*
 * Checks an area made of a stored rectangle and a zoom mapping, and the chunk records that hold
 * them. The first two tests stay in memory: spans on a row, equality within a tolerance and
 * integer lookup tables. The last one saves an area, reads it back, and then loads hand-built
 * records of an unexpected kind and size.
 */
#include "RavZ/bitmap/RavZArea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZFileFormat.h"
#include "support/RavTestTempDir.h"

TEST(RavZArea, SpansAndEquality) {
  RavZArea a;
  a.SetRectW(RavZRectW(1, 2, 5, 6));
  double x[2];
  EXPECT_EQ(a.GetSpans(2, x, 2), 2);
  // Both edge rows, 2 and 6, belong to the area; 6.001 no longer does.
  EXPECT_EQ(a.GetSpans(6, x, 2), 2);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 5);
  // A crossed row yields two values, so room for one is an error.
  EXPECT_EQ(a.GetSpans(4, x, 1), -1);
  EXPECT_EQ(a.GetSpans(6.001, x, 2), 0);

  RavZArea b(a);
  RavZZoomMapping z1, z2;
  ASSERT_EQ(z1.SetScaleOffset(1.0, RavZVector2(0, 0)), 0);
  ASSERT_EQ(z2.SetScaleOffset(1.0000001, RavZVector2(0, 0)), 0);
  a.SetZoom(z1);
  b.SetZoom(z2);
  EXPECT_TRUE(a.IsEqual(b));
  ASSERT_EQ(z2.SetScaleOffset(2, RavZVector2(10, 0)), 0);
  b.SetZoom(z2);
  EXPECT_TRUE(a.IsDifferent(b));
  RavZRectW r;
  b.GetRectW(&r);
  // Left is 1 * 2 + 10 and bottom is 6 * 2 + 0.
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.bottom, 12);
}

TEST(RavZZoomMapping, ColumnTables) {
  RavZZoomMapping m;
  RavZBufferINT32S t;
  EXPECT_EQ(m.BuildColumnTable(t, 5, 4), -1);
  ASSERT_EQ(m.SetScaleOffset(0.5, RavZVector2(10, 3)), 0);
  ASSERT_EQ(m.BuildColumnTable(t, 0, 3), 0);
  // Both end columns are included: 10, 10.5, 11 and 11.5 are rounded down.
  EXPECT_EQ(std::vector<int32_t>(t.GetData(), t.GetData() + 4), (std::vector<int32_t>{10, 10, 11, 11}));
  ASSERT_EQ(m.BuildRowTable(t, 0, 1), 0);
  EXPECT_EQ(t[1], 3);
}

namespace {


// Replaces whatever the path held. The first chunk word counts the 20-byte chunk header plus the
// payload, and the temporary stream is closed at the end of its statement, so the file can be read
// at once.
void AppendRaw(const std::string& path, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(76);
  RavZFileFormat::InitHeader(f.data());
  const uint32_t head[5] = {static_cast<uint32_t>(20 + payload.size()), 1, 7, 1, 20};
  f.resize(76 + 20);
  std::memcpy(f.data() + 76, head, 20);
  f.insert(f.end(), payload.begin(), payload.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                              static_cast<std::streamsize>(f.size()));
}

}  // namespace

TEST(RavZZoomMapping, RecordRoundTripAndSkippedKinds) {
  RavTestTempDir dir;
  const std::string path = dir.file("z.iif");
  RavZArea area;
  area.m_zoomRecordFlag = 1;
  area.SetRectW(RavZRectW(1.5, 2.5, 3.5, 4.5));
  RavZZoomMapping z;
  ASSERT_EQ(z.SetScaleOffset(0.25, RavZVector2(-3, 7)), 0);
  area.SetZoom(z);
  {
    RavZFileFormat ff;
    ASSERT_EQ(ff.CreateChunkFile(path.c_str()), 0);
    ASSERT_EQ(ff.BeginChunk(7, 1), 0);
    ASSERT_EQ(area.Save(&ff), 0);
    ASSERT_EQ(ff.EndChunk(), 0);
    ASSERT_EQ(ff.CloseChunkFile(), 0);
  }
  {
    RavZFileFormat ff;
    ASSERT_EQ(ff.OpenChunkRead(path.c_str()), 0);
    uint32_t type, key, len;
    ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
    EXPECT_EQ(len, 72u);
    RavZArea back;
    back.m_zoomRecordFlag = 1;
    ASSERT_EQ(back.Load(&ff), 0);
    EXPECT_TRUE(back.IsEqual(area));
    // The stored rectangle is the one before zoom; mapped, right would be 3.5 * 0.25 - 3 = -2.125.
    EXPECT_EQ(back.GetStoredRect().right, 3.5);
  }
  // Kind 1 of size 48: skipped, mapping unchanged; the next record follows.
  std::vector<uint8_t> p = {1, 0, 0, 0, 48, 0, 0, 0};
  // The size of 48 includes the 8 bytes of kind and size, so the next record starts right here.
  p.resize(48, 0xEE);
  std::vector<uint8_t> tiny = {0, 0, 0, 0, 8, 0, 0, 0};  // kind 0 below its fields
  p.insert(p.end(), tiny.begin(), tiny.end());
  AppendRaw(path, p);
  RavZFileFormat ff;
  ASSERT_EQ(ff.OpenChunkRead(path.c_str()), 0);
  uint32_t type, key, len;
  ASSERT_EQ(ff.NextChunk(&type, &key, &len), 0);
  RavZZoomMapping m = z;
  ASSERT_EQ(m.Load(&ff), 0);
  EXPECT_FALSE(m != z);
  EXPECT_EQ(m.GetScale(), 0.25);
  EXPECT_EQ(m.Load(&ff), -1);
  ff.CloseChunkFile();
}
