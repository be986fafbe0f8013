/*
 * Checks which scaler RavFBSBitmap chooses for a stretch and who owns the images behind a bitmap.
 * For the choice, a recording function replaces the plain stretch and counts its calls in g_plain,
 * while the fast zoom leaves its mode in a global trace, so the pair tells which path ran. For
 * ownership, each test starts RavXTccbHost on a temporary folder, makes bitmaps through its
 * factory and compares the section's image count before and after.
 */
#include "fastdevelop/RavFBSBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fastdevelop/RavFTccbZoom.h"
#include "host/RavXTccbHost.h"
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavZ/tccb/RavYTccbSection.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "support/RavTestTempDir.h"

namespace {

struct PlainCall {
  int32_t calls = 0;
  int32_t type = -1;
  int32_t composition = -1;
};
PlainCall g_plain;

// Answers success without touching the target, so a case on the plain path is judged by its
// recorded arguments alone.
int16_t RecordPlain(RavZTccb*, RavZTccb*, const RavZRect&, const RavZZoomMapping*, int32_t composition, int32_t type,
                    void*, RavZProgress*) {
  ++g_plain.calls;
  g_plain.type = type;
  g_plain.composition = composition;
  return 0;
}

class FastBitmapTest : public TccbFixture {
 public:
  void SetUp() override {
    TccbFixture::SetUp();
    g_plain = {};
    RavFTccbZoom::SetPlainStretchForTest(&RecordPlain);
    // Hook and trace are global and outlive a test; -1 marks that no zoom has run since.
    RavFTccbZoomTraceForTest().zoomMode = -1;
  }
  void TearDown() override { RavFTccbZoom::SetPlainStretchForTest(nullptr); }
};

TEST_F(FastBitmapTest, CloneStaysFastAndScalesThroughTheZoom) {
  RavZTccb* source = New(4, {10, 20, 30, 255});
  source->ExpandValidRect(0, 0, 64, 64);
  RavZTccb* target = New(4);
  RavFBSBitmap bitmap(source);
  RavZBSBase* copy = bitmap.Clone();
  auto* fast = dynamic_cast<RavFBSBitmap*>(copy);
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->GetPlaneImage(0), source);  // the copy shares the image
  EXPECT_EQ(fast->StretchTransfer(source, target, RavZRect(0, 0, 32, 32), RavZZoomMapping(0.5, 0, 0), 2), 0);
  EXPECT_EQ(g_plain.calls, 0);
  EXPECT_EQ(RavFTccbZoomTraceForTest().zoomMode.load(), 10);
  EXPECT_EQ(Pixel(target, 5, 5), (std::vector<uint8_t>{10, 20, 30, 255}));
  delete copy;
  target->Free();
}

TEST_F(FastBitmapTest, TypesRouteBetweenPlainScalingAndZoom) {
  RavZTccb* source = New(4);
  source->ExpandValidRect(0, 0, 64, 64);
  RavZTccb* target = New(4);
  RavFBSBitmap bitmap(source);
  const RavZZoomMapping identity(1.0, 0, 0), half(0.5, 0, 0);
  struct Case {
    const RavZZoomMapping* mapping;
    int32_t type;
    int32_t plainType;  // -1: the fast zoom
    int32_t zoomMode;
  };
  // Types 0 and 5 reach the plain stretch as type 1 at half size. Types 2 and 3 keep their number
  // there at scale 1, but at half size go to the zoom as modes 10 and 2.
  const Case cases[] = {
      {&half, 0, 1, -1}, {&half, 5, 1, -1}, {&identity, 2, 2, -1}, {&identity, 3, 3, -1}, {&half, 2, -1, 10},
      {&half, 3, -1, 2},
  };
  for (const Case& k : cases) {
    // Both records are cleared per case, or a mode left by one case could pass for the next one's.
    g_plain = {};
    RavFTccbZoomTraceForTest().zoomMode = -1;
    EXPECT_EQ(bitmap.StretchTransfer(source, target, RavZRect(0, 0, 20, 20), *k.mapping, k.type), 0) << k.type;
    EXPECT_EQ(g_plain.calls, k.plainType < 0 ? 0 : 1) << k.type;
    if (k.plainType >= 0) {
      EXPECT_EQ(g_plain.type, k.plainType);
      EXPECT_EQ(g_plain.composition, 0);
    }
    EXPECT_EQ(RavFTccbZoomTraceForTest().zoomMode.load(), k.zoomMode) << k.type;
  }
  target->Free();
}

TEST_F(FastBitmapTest, EightBytePixelsFailTheZoom) {
  RavZTccb* source = New(8);
  source->ExpandValidRect(0, 0, 64, 64);
  RavZTccb* target = New(8);
  RavFBSBitmap bitmap(source);
  // The zoom's error comes back to the caller; zero plain calls show that nothing falls back to
  // the other scaler.
  EXPECT_EQ(bitmap.StretchTransfer(source, target, RavZRect(0, 0, 20, 20), RavZZoomMapping(0.5, 0, 0), 2), -10402);
  EXPECT_EQ(g_plain.calls, 0);
  target->Free();
}

// The host's bitmap factory over the host's own section.
class HostBitmapTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(RavXTccbHost::Begin(0x3200000, 16 << 20, dir.path().c_str(), true, true, 0x10000000, 65536, -1), 0);
    section = RavXTccbHost::GetSection();
    ASSERT_NE(section, nullptr);
  }
  void TearDown() override {
    // A failure still armed could strike the next test. The result of End is not asserted, because
    // one test has already ended the host itself.
    RavFBSBitmapFailAllocationsForTest(0);
    RavXTccbHost::End();
  }
  RavTestTempDir dir;
  RavZTccbSection* section = nullptr;
};

TEST_F(HostBitmapTest, WrapsAGivenImageOrMakesOne) {
  const int32_t before = section->GetTccbCount();
  RavZTccb* given = section->CreateTccb(4, nullptr, 0, -1, 3, nullptr);
  ASSERT_NE(given, nullptr);
  // Asks for 8 bytes per pixel although the given image has 4: the given image is used as it
  // stands.
  RavFBSBitmap* over = RavXTccbHost::NewBitmap(given, 8, nullptr, 0, 0, nullptr);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->GetPlaneImage(0), given);
  delete over;

  const uint8_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RavFBSBitmap* made = RavXTccbHost::NewBitmap(nullptr, 8, pattern, 8, 42, "made");
  ASSERT_NE(made, nullptr);
  RavZTccb* image = made->GetPlaneImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetSection(), section);
  EXPECT_EQ(image->GetBytesPerPixel(), 8);
  EXPECT_EQ(image->GetId(), 42);
  EXPECT_STREQ(image->GetName(), "made");
  uint8_t px[8] = {};
  ASSERT_EQ(image->GetPixel(7, 9, px), 0);
  EXPECT_EQ(std::memcmp(px, pattern, 8), 0);
  EXPECT_GT(section->GetTccbCount(), before);
  // The bitmap owns both images it was given or made.
  delete made;
  EXPECT_EQ(section->GetTccbCount(), before);
}

TEST_F(HostBitmapTest, FailuresAnswerNullAndKeepNothing) {
  const int32_t before = section->GetTccbCount();
  RavFBSBitmapFailAllocationsForTest(1);
  EXPECT_EQ(RavXTccbHost::NewBitmap(nullptr, 4, nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(section->GetTccbCount(), before);

  // A given image stays the caller's.
  RavZTccb* given = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr);
  // Armed anew for this call. The count stays one higher afterwards, because the failed wrap must
  // not free the caller's image.
  RavFBSBitmapFailAllocationsForTest(1);
  EXPECT_EQ(RavXTccbHost::NewBitmap(given, 4, nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(section->GetTccbCount(), before + 1);
  EXPECT_EQ(section->ReleaseTccb(given), 0);

  // Without the host's section there is nothing to make an image in.
  ASSERT_EQ(RavXTccbHost::End(), 0);
  // The section pointer came from the host that has just ended, so nothing from here on uses it.
  EXPECT_EQ(RavXTccbHost::NewBitmap(nullptr, 4, nullptr, 0, 0, nullptr), nullptr);
}

}  // namespace
