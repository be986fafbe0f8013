/*
 * Checks what Init settles from the device, the request and the sample image's tile width: depth
 * word, buffer size and mode. RecordingDisp logs each depth word handed to the converter choice,
 * which also shows whether a refused Init stopped before that step. Accepted and refused calls
 * follow each other on one display, so the tests can tell that a refusal keeps the earlier state.
 */
#include "host/RavXTccbDisp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/rav_dc.h"
#include "support/RavTestTempDir.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"

namespace {

// A display that records what it asked its converter choice for.
class RecordingDisp : public RavXTccbDisp {
 public:
  void InitConverters(uint32_t depthWord) override {
    calls.push_back(depthWord);
    // Forwarding keeps the base class's own work, so the display behaves as it would without the
    // log.
    RavXTccbDisp::InitConverters(depthWord);
  }
  std::vector<uint32_t> calls;
};

// Sample Tccbs of 4-byte pixels with 128- and 256-pixel tiles.
class DispTest : public ::testing::Test {
 protected:
  void SetUp() override { RavPlatformResetScreenCaps(); }
  // TearDown runs after a failed ASSERT too, so screen caps changed by one test do not reach the
  // next.
  void TearDown() override { RavPlatformResetScreenCaps(); }

  RavZTccb* Sample(int32_t blockSize) {
    // The block size sets the tile: 65536 bytes are 128 x 128 pixels of 4 bytes, 262144 are 256 x
    // 256.
    RavZTccbManager& mgr = blockSize == 65536 ? small : large;
    EXPECT_EQ(mgr.InitPool(4 * int64_t{blockSize}, nullptr, 0, blockSize), 0);
    RavZTccbSection* s = mgr.CreateSection(16 * int64_t{blockSize}, blockSize == 65536 ? "Small" : "Large",
                                            dir.path().c_str(), nullptr, 0);
    // ASSERT needs a function that returns void, so a failure travels out as null for the caller
    // to assert on.
    return s == nullptr ? nullptr : s->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
  }

  // Declared before the managers and therefore destroyed after them, as their sections are created
  // with this directory's path.
  RavTestTempDir dir;
  RavZTccbManager small;
  RavZTccbManager large;
};

TEST_F(DispTest, ScreenGivesDepth32AndTileRoundedBand) {
  RavZTccb* t128 = Sample(65536);
  RavZTccb* t256 = Sample(262144);
  ASSERT_NE(t128, nullptr);
  ASSERT_NE(t256, nullptr);
  ASSERT_EQ(t256->GetTileWidth(), 256);

  RecordingDisp disp;
  int32_t w = 0, h = 0;
  disp.GetBufferSize(&w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_FALSE(disp.IsInitialized());

  ASSERT_EQ(disp.Init(nullptr, t128, 0, 128, 128, true), 0);
  EXPECT_EQ(disp.GetDepthWord(), 32u);
  EXPECT_TRUE(disp.IsWorkBuffer());
  disp.GetBufferSize(&w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 128);
  EXPECT_EQ(disp.calls, std::vector<uint32_t>{32u});

  ASSERT_EQ(disp.Init(nullptr, t256, 0, 128, 128, false), 0);
  disp.GetBufferSize(&w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  EXPECT_FALSE(disp.IsWorkBuffer());

  // Requests round up to whole tiles and stay within 512; a side below 1
  // is refused and changes nothing.
  ASSERT_EQ(disp.Init(nullptr, t256, 0, 600, 300, false), 0);
  // With 256-pixel tiles 600 would round up to 768 and is held at 512; 300 rounds up to 512.
  disp.GetBufferSize(&w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(disp.Init(nullptr, t128, 0, 600, -300, false), -1);
  EXPECT_EQ(disp.Init(nullptr, t128, 0, 0, 128, false), -1);
  disp.GetBufferSize(&w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_TRUE(disp.IsInitialized());
  disp.GetBatchSize(&w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(disp.Release(), 0);
  EXPECT_FALSE(disp.IsInitialized());
}

TEST_F(DispTest, DepthWordFromDeviceOrRequest) {
  RavZTccb* t = Sample(65536);
  ASSERT_NE(t, nullptr);
  struct Case {
    int32_t bits;
    uint32_t request;
    uint32_t expected;
  };
  // A request of 0x8000 keeps that bit on 8- and 16-bit devices (0x8000 | 16 = 0x8010) and loses
  // it at 24 and 32. A request that names a depth, as 0x8010 does, wins over the device's 32 bits.
  const Case cases[] = {
      {8, 0x8000, 0x8008},  {8, 0, 8},    {16, 0x8000, 0x8010}, {15, 0, 16},
      {32, 0x8000, 32},     {24, 0x8000, 24}, {4, 0, 24},       {32, 0x8010, 0x8010},
  };
  for (const Case& c : cases) {
    RavPlatformDC dc;
    dc.bitsPixel = c.bits;
    RavXTccbDisp disp;
    ASSERT_EQ(disp.Init(&dc, t, c.request, 128, 128, false), 0);
    EXPECT_EQ(disp.GetDepthWord(), c.expected) << c.bits << " bits, request " << c.request;
  }
}

TEST_F(DispTest, DeviceWithoutBlitLeavesStateUnchanged) {
  RavZTccb* t128 = Sample(65536);
  RavZTccb* t256 = Sample(262144);
  ASSERT_NE(t128, nullptr);
  ASSERT_NE(t256, nullptr);
  RecordingDisp disp;
  ASSERT_EQ(disp.Init(nullptr, t128, 0, 128, 128, true), 0);

  RavPlatformSetScreenCaps(16, 0);
  // Tile size, buffer size and mode all differ from the accepted Init, so a partly applied request
  // would show in the checks below.
  EXPECT_EQ(disp.Init(nullptr, t256, 0, 256, 256, false), -1);
  RavPlatformDC dc;
  dc.rasterCaps = 0;
  EXPECT_EQ(disp.Init(&dc, t256, 0, 256, 256, false), -1);

  int32_t w = 0, h = 0;
  disp.GetBufferSize(&w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 128);
  EXPECT_EQ(disp.GetDepthWord(), 32u);
  EXPECT_TRUE(disp.IsWorkBuffer());
  EXPECT_TRUE(disp.IsInitialized());
  EXPECT_EQ(disp.calls.size(), 1u);
}

}  // namespace
