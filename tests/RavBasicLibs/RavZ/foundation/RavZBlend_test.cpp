/*
 * Follows blending from the lookup tables through the alpha weights to the line kernels, and
 * checks how a setting is stored. A table has 65536 entries, one for each pair of value below and
 * value above, and the kernels work on four-byte pixels whose last byte is alpha. Stored records
 * are also built by hand in both byte orders, so reading is tested apart from writing. Many
 * expected values depend on truncation, which makes them sensitive to any change in rounding.
 */
#include "RavZ/foundation/RavZBlend.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/RavTestTempDir.h"
#include "RavZ/foundation/RavZBlendKernels.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZRandom.h"

namespace {

// Builds the whole table for a single lookup. The value below selects the row and the value above
// the column, so swapped operands would fail the asymmetric codes.
uint8_t Entry(int32_t mode, int below, int above) {
  std::vector<uint8_t> t(65536);
  RavZBlendTableBuild(t.data(), mode, nullptr, nullptr);
  return t[below * 256 + above];
}

struct TableCase {
  int32_t code;
  int below;
  int above;
  int expected;
};

}  // namespace

TEST(RavZBlendTableBuild, Codes) {
  // Code 3 multiplies: 128 * 128 / 255 is 64.25, kept as 64. Code 8 divides by the inverse of the
  // value above: 100 * 255 / (255 - 155) = 255. Code 9 gives 255 - 55 * 255 / 100 = 114.75, kept
  // as 114. Both divisions have a zero divisor at one extreme, which the rows with 255 or 0 above
  // cover.
  const TableCase cases[] = {
      {3, 255, 255, 255}, {3, 128, 128, 64},  {8, 10, 255, 255},  {8, 0, 255, 0},
      {8, 100, 155, 255}, {9, 255, 0, 255},   {9, 254, 0, 0},     {9, 200, 100, 114},
      {15, 10, 20, 0},    {15, 20, 10, 10},   {2, 7, 99, 99},     {19, 0xF0, 0x0F, 0xFF},
      {6, 255, 0, 255},   {6, 0, 200, 0},     {17, 3, 0, 255},    {12, 10, 30, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Entry(0x1000 | c.code, c.below, c.above), c.expected)
        << "code " << c.code << " [" << c.below << "][" << c.above << "]";
  }
}

TEST(RavZBlendTableBuild, ZeroWeightsKeepTheValueBelow) {
  std::vector<uint8_t> t(65536), zero(256, 0);
  // With a weight of 0 for all 256 values the blended result has no share, so row b holds b in
  // each column.
  RavZBlendTableBuild(t.data(), 0x1003, nullptr, zero.data());
  for (int b = 0; b < 256; b += 17) {
    for (int s = 0; s < 256; s += 13) ASSERT_EQ(t[b * 256 + s], b);
  }
}

TEST(RavZBlend, AlphaTablesAndSharing) {
  RavZBlend blend;
  blend.BuildAlphaTable(1, 128, 200);
  const int32_t* a = blend.GetAlphaWeights();
  ASSERT_NE(a, nullptr);
  // The threshold itself still counts as below; the step to opacity * 32897 comes at 129.
  EXPECT_EQ(a[128], 0);
  EXPECT_EQ(a[129], 200 * 32897);
  EXPECT_EQ(a[255], 200 * 32897);
  blend.SetMode(0x1003);
  // Without weights of their own the channels need the same table, so channel 1 borrows that of
  // channel 0 instead of building another.
  EXPECT_TRUE(blend.m_channel[1].Borrows(blend.m_channel[0]));
  std::vector<uint8_t> half(256, 128);
  // The weights passed here belong to channel 1, which now needs its own table, while channel 2
  // can go on borrowing.
  ASSERT_TRUE(blend.SetModeAndWeights(0x1003, nullptr, nullptr, nullptr, nullptr, half.data(), nullptr));
  EXPECT_TRUE(blend.m_channel[2].Borrows(blend.m_channel[0]));
  EXPECT_FALSE(blend.m_channel[1].Borrows(blend.m_channel[0]));
  EXPECT_FALSE(blend.SetModeAndWeights(0x1801, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

  RavZBlend copy;
  // The copy is made after the refused call, so it is compared with whatever state that call left
  // behind.
  copy.CopyFrom(blend);
  EXPECT_TRUE(copy.m_channel[0].IsEqual(blend.m_channel[0]));
  EXPECT_TRUE(copy.m_channel[1].IsEqual(blend.m_channel[1]));
  EXPECT_TRUE(copy.m_alpha.IsEqual(blend.m_alpha));
}

TEST(RavZBlendSetting, OpacityAndAlphaMode) {
  RavZBlendSetting s;
  // No blend object exists at full opacity, so callers must be ready for null and ask again after
  // each SetOpacity.
  EXPECT_EQ(s.PeekBlend(), nullptr);
  s.SetOpacity(128);
  ASSERT_NE(s.PeekBlend(), nullptr);
  EXPECT_EQ(s.GetCurrentMode(), RAVZ_BLEND_OPACITY);
  EXPECT_EQ(s.PeekBlend()->GetAlphaWeights()[255], 128 * 32897);
  s.SetOpacity(255);
  EXPECT_EQ(s.PeekBlend(), nullptr);
  EXPECT_EQ(s.GetCurrentMode(), RAVZ_BLEND_OPAQUE);
}

namespace {

void PutBlendWord(std::vector<uint8_t>& b, uint32_t v, bool big) {
  // Shifting makes the bytes independent of the host order: 0x1003 becomes 00 00 10 03 when big
  // and 03 10 00 00 otherwise.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}

// A chunk file holding one chunk with the given payload.
std::string ChunkFile(const RavTestTempDir& dir, const std::vector<uint8_t>& payload, bool big) {
  std::vector<uint8_t> f(76);
  RavZFileFormat::InitHeader(f.data());
  // Drops the last 12 bytes of the prepared header so that its three words can be written again in
  // the requested byte order. They bring the length back to 76, where the chunk starts.
  f.resize(64);
  PutBlendWord(f, big ? 1 : 0, big);
  PutBlendWord(f, 1, big);
  PutBlendWord(f, 76, big);
  // The first word counts the 20 bytes of chunk header as well as the payload.
  for (uint32_t v : {static_cast<uint32_t>(20 + payload.size()), 1u, 7u, 1u, 20u}) PutBlendWord(f, v, big);
  f.insert(f.end(), payload.begin(), payload.end());
  const std::string path = dir.file(big ? "be.iif" : "le.iif");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                              static_cast<std::streamsize>(f.size()));
  return path;
}

std::vector<uint8_t> Record(int32_t mode, int32_t alphaMode, uint8_t threshold, uint8_t opacity,
                            uint32_t size, bool big) {
  // Lays out opacity at byte 1, size at 8, mode at 12, alpha mode at 16 and threshold at 20.
  std::vector<uint8_t> r = {2, opacity, 0, 0};
  PutBlendWord(r, 1, big);
  PutBlendWord(r, size, big);
  PutBlendWord(r, static_cast<uint32_t>(mode), big);
  PutBlendWord(r, static_cast<uint32_t>(alphaMode), big);
  r.push_back(threshold);
  // At least 21 bytes are kept, so a small size value never cuts off the fields themselves.
  r.resize(size > 21 ? size : 21, 0);
  return r;
}

int16_t ReadSetting(const std::string& path, RavZBlendSetting& s) {
  RavZFileFormat ff;
  // Values -99 and -98 tell a broken test file from a status returned by the setting.
  if (ff.OpenChunkRead(path.c_str()) != 0) return -99;
  uint32_t type, key, len;
  if (ff.NextChunk(&type, &key, &len) != 0) return -98;
  const int16_t st = s.Read(&ff);
  ff.CloseChunkFile();
  return st;
}

}  // namespace

TEST(RavZBlendSetting, RecordRoundTripSwappedAndFormOne) {
  RavTestTempDir dir;
  {
    RavZBlendSetting s;
    s.SetOpacity(255);
    const std::string path = dir.file("w.iif");
    RavZFileFormat ff;
    ASSERT_EQ(ff.CreateChunkFile(path.c_str()), 0);
    ASSERT_EQ(ff.BeginChunk(7, 1), 0);
    ASSERT_EQ(s.Write(&ff), 0);
    ASSERT_EQ(ff.EndChunk(), 0);
    // The file must be closed before it is read back, or buffered bytes could be absent.
    ASSERT_EQ(ff.CloseChunkFile(), 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // File header, chunk header and record add up to 376 bytes.
    ASSERT_EQ(bytes.size(), 76u + 20u + 280u);
    uint32_t mode;
    // The record starts at 76 + 20 = 96 and its mode is 12 bytes further on.
    std::memcpy(&mode, bytes.data() + 96 + 12, 4);
    EXPECT_EQ(mode, 0x1001u);
  }
  for (bool big : {false, true}) {
    RavZBlendSetting s;
    ASSERT_EQ(ReadSetting(ChunkFile(dir, Record(0x1003, 1, 40, 200, 280, big), big), s), 0);
    ASSERT_NE(s.PeekBlend(), nullptr);
    EXPECT_EQ(s.GetCurrentMode(), 0x1003);
    EXPECT_EQ(s.GetAlphaMode(), 1);
    EXPECT_EQ(s.GetThreshold(), 40);
    EXPECT_EQ(s.GetOpacity(), 200);
  }
  RavZBlendSetting small;
  std::vector<uint8_t> shortSize = Record(0x1003, 0, 0, 200, 200, false);
  // The payload is padded to full length while its size word still says 200, so the size word
  // alone causes the refusal.
  shortSize.resize(280, 0);
  EXPECT_EQ(ReadSetting(ChunkFile(dir, shortSize, false), small), -1);
  EXPECT_EQ(small.PeekBlend(), nullptr);

  // The older form has no size word: two bytes, the mode, then 1536 weight bytes.
  std::vector<uint8_t> v1 = {1, 100};
  PutBlendWord(v1, 0x1003, false);
  v1.resize(v1.size() + 1536, 255);
  RavZBlendSetting old;
  ASSERT_EQ(ReadSetting(ChunkFile(dir, v1, false), old), 0);
  EXPECT_EQ(old.GetCurrentMode(), 0x1003);
  EXPECT_EQ(old.GetOpacity(), 100);
}

namespace {

using Line = std::vector<uint8_t>;

Line Pixels(std::initializer_list<uint8_t> bytes) { return Line(bytes); }

}  // namespace

TEST(RavZBlendKernels, NormalGroupAtFullAndZeroAlpha) {
  RavZBlend blend;
  blend.SetMode(0x1002);
  Line src = Pixels({10, 20, 30, 255, 40, 50, 60, 0});
  Line dst = Pixels({200, 201, 202, 7, 100, 101, 102, 9});
  // Each source alpha decides for its own pixel: 255 replaces the colour and 0 keeps it.
  // Destination alphas 7 and 9 stay, unlike with CompositeRGBA, which also updates alpha.
  ASSERT_TRUE(BlendLine(&blend, src.data(), dst.data(), 2, 0, 0));
  EXPECT_EQ(dst, Pixels({10, 20, 30, 7, 100, 101, 102, 9}));

  blend.SetMode(0xA000);
  EXPECT_FALSE(BlendLine(&blend, src.data(), dst.data(), 2, 0, 0));
  EXPECT_EQ(dst, Pixels({10, 20, 30, 7, 100, 101, 102, 9}));

  RavZBlend empty;  // no tables built
  // Setting the mode directly skips the table building in SetMode. The kernels must notice the
  // absent tables and leave the line alone.
  empty.m_mode = 0x1003;
  Line before = dst;
  EXPECT_FALSE(BlendLine(&empty, src.data(), dst.data(), 2, 0, 0));
  EXPECT_EQ(CompositeRGBA(&empty, src.data(), dst.data(), 2), 0);
  empty.m_mode = 0x1002;
  EXPECT_EQ(CompositeRGBA(&empty, src.data(), dst.data(), 2), 0);
  EXPECT_EQ(dst, before);
}

TEST(RavZBlendKernels, DissolveAtZeroAlphaNeverReplaces) {
  RavZBlend blend;
  blend.SetMode(0x5002);
  // Dissolve draws random numbers, so a fixed seed keeps the run repeatable.
  RavZSRand(0);
  Line src(4 * 256, 0), dst(4 * 256, 77);
  for (int i = 0; i < 256; ++i) src[4 * i] = 1;  // alpha 0
  ASSERT_TRUE(BlendLine(&blend, src.data(), dst.data(), 256, 0, 0));
  EXPECT_EQ(dst, Line(4 * 256, 77));
  for (int i = 0; i < 256; ++i) src[4 * i + 3] = 255;
  ASSERT_TRUE(BlendLine(&blend, src.data(), dst.data(), 256, 0, 0));
  EXPECT_EQ(dst[0], 1);  // full alpha replaces every pixel
  EXPECT_EQ(dst[4 * 255], 1);
}

TEST(RavZBlendKernels, CompositeRGBA) {
  RavZBlend blend;
  blend.SetMode(0x1002);
  Line src = Pixels({10, 20, 30, 0, 10, 20, 30, 255, 200, 100, 0, 128});
  Line dst = Pixels({1, 2, 3, 0, 90, 91, 92, 40, 0, 0, 0, 255});
  ASSERT_EQ(CompositeRGBA(&blend, src.data(), dst.data(), 3), 1);
  // A transparent source leaves the first pixel as it was, and an opaque one replaces colour and
  // alpha of the second.
  EXPECT_EQ(Line(dst.begin(), dst.begin() + 8), Pixels({1, 2, 3, 0, 10, 20, 30, 255}));
  // Half alpha over an opaque black pixel: e = 128 x 255, w = 255 x 127.
  EXPECT_EQ(dst[8], 200 * 128 * 255 / (255 * 255));
  EXPECT_EQ(dst[11], 255);
  EXPECT_EQ(CompositeRGBA(&blend, nullptr, dst.data(), 1), 0);
}

TEST(RavZBlendKernels, CompositeRGBAIsExactForEveryAlphaPair) {
  // Every source and destination alpha against the plain rule with a true
  // division, for a spread of channel values.
  std::vector<uint8_t> src(4 * 65536), dst(4 * 65536), want(4 * 65536);
  for (int s = 0; s < 256; s += 17) {
    // The low byte of i is the source alpha and the high byte the destination alpha, so 65536
    // pixels cover all pairs.
    for (int i = 0; i < 65536; ++i) {
      const int as = i & 255, ad = i >> 8, d = 255 - s;
      uint8_t* sp = &src[4 * i];
      uint8_t* dp = &dst[4 * i];
      sp[0] = static_cast<uint8_t>(s), sp[1] = static_cast<uint8_t>(d), sp[2] = 255, sp[3] = static_cast<uint8_t>(as);
      dp[0] = static_cast<uint8_t>(d), dp[1] = static_cast<uint8_t>(s), dp[2] = 255, dp[3] = static_cast<uint8_t>(ad);
      uint8_t* wp = &want[4 * i];
      // The expected pixel starts as a copy because CompositeRGBA later overwrites dst in place.
      std::memcpy(wp, dp, 4);
      const int64_t e = int64_t{as} * 255, o = 255 * ad + e - int64_t{ad} * as;
      // Only two zero alphas make the divisor 0; such a pixel keeps its old bytes.
      if (o == 0) continue;
      for (int k = 0; as >= 1 && k < 3; ++k) wp[k] = static_cast<uint8_t>((sp[k] * e + int64_t{ad} * (255 - as) * dp[k]) / o);
      // Alpha is rounded up: alphas 1 and 1 give o = 509, and (509 + 254) / 255 = 2.
      wp[3] = static_cast<uint8_t>(std::min<int64_t>(255, (o + 254) / 255));
    }
    // A null blend is accepted and means plain compositing.
    ASSERT_EQ(CompositeRGBA(nullptr, src.data(), dst.data(), 65536), 1);
    ASSERT_EQ(dst, want) << "channel value " << s;
  }
}

TEST(RavZBlendKernels, CropViewWithRectangle) {
  RavZBlend blend;
  blend.SetMode(0x19000);
  blend.m_rect = RavZRect(1, 0, 3, 5);
  ASSERT_TRUE(blend.m_map.Allocate(256));
  for (int i = 0; i < 256; ++i) blend.m_map.GetData()[i] = static_cast<uint8_t>(255 - i);
  Line src = Pixels({10, 10, 10, 0, 20, 20, 20, 0, 30, 30, 30, 0, 40, 40, 40, 0});
  Line dst(16, 5);
  // The rectangle covers columns 1 and 2, its right edge being excluded. Outside it the map
  // applies, so 10 becomes 245 and 40 becomes 215; inside, the source is copied as it is.
  ASSERT_TRUE(BlendLine(&blend, src.data(), dst.data(), 4, 0, 2));
  EXPECT_EQ(dst, Pixels({245, 245, 245, 5, 20, 20, 20, 5, 30, 30, 30, 5, 215, 215, 215, 5}));
  // Stretching 4 source columns to 8 and starting at 5 reads columns 5 * 4 / 8 = 2 and 6 * 4 / 8 =
  // 3.
  RavZBlendScaledLineRecord rec{src.data(), dst.data(), 2, 4, 8, 5, 0, 2};
  EXPECT_EQ(BlendScaledLine(&blend, &rec), 1);  // target columns 0, 1 read source 2, 3
  EXPECT_EQ(Line(dst.begin(), dst.begin() + 8), Pixels({225, 225, 225, 5, 40, 40, 40, 5}));  // x 1 lies inside
  // A width of 0 would be the divisor in that column mapping, so the call must refuse it.
  rec.destinationWidth = 0;
  EXPECT_EQ(BlendScaledLine(&blend, &rec), 0);
  rec.destinationWidth = 8;
  // Four columns from 5 would reach 8, one past the last, where the source index would be 4.
  rec.count = 4;
  EXPECT_EQ(BlendScaledLine(&blend, &rec), 0);
}
