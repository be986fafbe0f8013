/*
 * Tests the buffer and line operations that a colour transform base class builds on a few virtual
 * pixel functions. A fake derivation stands in for real colour profiles: it inverts values, so
 * results can be worked out by hand, and it records how it was called. The buffer tests cover
 * rectangles, in-place work, refusals and cancelling, and the last test follows one dithered line
 * through the 16-bit path.
 */
#include "RavZ/bitmap/RavZcmsTransform.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavZ/foundation/RavZProgress.h"
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"

namespace {

using Px = std::vector<uint8_t>;

// A derivation that inverts colours, records the widened values it is given
// and writes a marker into byte 3 of 16-to-32 output.
class FakeTransform : public RavZcmsTransform {
 public:
  bool Create(RavZcmsProfile*, RavZcmsProfile*, uint32_t, bool, const RavYPathSpecA*, int32_t) override { return true; }
  bool IsValid() override { return true; }
  bool Delete() override { return true; }
  bool TranslateColors(RavZcmsColorArray*, RavZcmsColorArray*) override { return false; }
  bool Translate16To16(const _RAVZPIXEL48*, _RAVZPIXEL48*, int32_t) override { return false; }
  bool Translate16To32(const _RAVZPIXEL48* in, _RAVZPIXEL32* out, int32_t count) override {
    // Replaces the earlier record, so wide holds the input of the latest call only.
    wide.assign(in, in + count);
    for (int32_t i = 0; i < count; ++i) {
      for (int k = 0; k < 3; ++k) out[i].ch[k] = uint8_t(255 - (in[i].ch[k] >> 8));
      // A marker the caller must overwrite: if 0x77 shows up in a result, alpha was not restored
      // from the input.
      out[i].ch[3] = 0x77;
    }
    return true;
  }
  bool TranslateQuads(const _RAVZPIXEL32* in, _RAVZPIXEL32* out, int32_t count) override {
    // Counts calls. The buffer functions make one for each row, so the total shows how many rows
    // were processed.
    ++rows;
    for (int32_t i = 0; i < count; ++i) {
      for (int k = 0; k < 3; ++k) out[i].ch[k] = uint8_t(255 - in[i].ch[k]);
      out[i].ch[3] = in[i].ch[3];
    }
    return true;
  }
  std::vector<_RAVZPIXEL48> wide;
  int rows = 0;
};

using CmsTransformTest = TccbFixture;

TEST_F(CmsTransformTest, RectanglesOfBuffers) {
  FakeTransform f;
  RavZTccb* src = New(4, {10, 20, 30, 40});
  ASSERT_EQ(PutPixel(src, 3, 3, {100, 0, 255, 9}), 0);
  RavZTccb* dst = New(4);
  // A rectangle beyond the source's valid one (3, 3, 4, 4) is used as given.
  const RavZRect r(0, 0, 140, 6);
  ASSERT_EQ(f.TransformTccb(dst, src, &r, nullptr), 0);
  EXPECT_EQ(f.rows, 6);
  EXPECT_EQ(Pixel(dst, 3, 3), (Px{155, 255, 0, 9}));
  // This pixel was never written, so it holds the background: 10, 20, 30 invert to 245, 235, 225,
  // and alpha 40 is copied.
  EXPECT_EQ(Pixel(dst, 139, 5), (Px{245, 235, 225, 40}));
  EXPECT_EQ(dst->GetValidRect(), r);

  // In place equals the two-buffer result.
  ASSERT_EQ(f.TransformTccbInPlace(src, &r, nullptr), 0);
  // The source was compared only after its own transform, so dst serves as the reference here.
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 140; x += 3) ASSERT_EQ(Pixel(src, x, y), Pixel(dst, x, y));
  }

  RavZTccb* wide = New(8);
  // The 8-byte format is refused with -1, both between buffers and in place, and so is a null
  // source.
  EXPECT_EQ(f.TransformTccb(wide, wide, &r, nullptr), -1);
  EXPECT_EQ(f.TransformTccbInPlace(wide, &r, nullptr), -1);
  EXPECT_EQ(f.TransformTccb(dst, nullptr, &r, nullptr), -1);
  for (RavZTccb* t : {src, dst, wide}) t->Free();
}

TEST_F(CmsTransformTest, CancelBeforeTheFirstRowTouchesNothing) {
  FakeTransform f;
  RavZTccb* src = New(4, {1, 1, 1, 1});
  RavZTccb* dst = New(4, {2, 2, 2, 2});
  RavZProgress cancelled;
  cancelled.SetCanceled();
  const RavZRect r(0, 0, 8, 8);
  // A cancelled transform returns 1, unlike a failure, which returns -1. The destination's valid
  // rectangle stays empty.
  EXPECT_EQ(f.TransformTccbDithered(dst, src, &r, &cancelled), 1);
  EXPECT_EQ(f.TransformTccbInPlace(src, &r, &cancelled), 1);
  EXPECT_TRUE(dst->GetValidRect().IsEmpty());
  EXPECT_EQ(Pixel(dst, 0, 0), (Px{2, 2, 2, 2}));
  EXPECT_EQ(Pixel(src, 0, 0), (Px{1, 1, 1, 1}));
  src->Free();
  dst->Free();
}

TEST(RavZcmsTransform, DitheredLine) {
  FakeTransform f;
  const _RAVZPIXEL32 in[2] = {{{0xFF, 0x00, 0x10, 0xAB}}, {{0xFF, 0xFF, 0xFF, 0x00}}};
  _RAVZPIXEL32 out[2] = {};
  ASSERT_TRUE(f.TransformLine32Dithered(in, out, 2, RAVZ_CMS_NO_DITHER, RAVZ_CMS_NO_DITHER));
  // Without dithering a byte is widened by a shift alone, so 0xFF becomes 0xFF00 and not 0xFFFF.
  EXPECT_EQ(f.wide[0].ch[0], 0xFF00);
  EXPECT_EQ(f.wide[0].ch[1], 0x0000);
  EXPECT_EQ(f.wide[1].ch[2], 0xFF00);
  // Byte 3 comes from the input, whatever the line operation wrote there.
  EXPECT_EQ(out[0].ch[3], 0xAB);
  EXPECT_EQ(out[1].ch[3], 0x00);

  ASSERT_TRUE(f.TransformLine32Dithered(in, out, 2, 1, 2));
  for (int k = 0; k < 3; ++k) {
    // Position 1, 2 adds 176 to the first pixel and 16 to its neighbour, the same for all three
    // channels. Even 255 x 256 + 176 = 65456 still fits into 16 bits.
    EXPECT_EQ(f.wide[0].ch[k], in[0].ch[k] * 256 + 176);
    EXPECT_EQ(f.wide[1].ch[k], in[1].ch[k] * 256 + 16);
  }
  EXPECT_EQ(f.wide[1].ch[0], 65296);
  // An empty or negative count is refused.
  EXPECT_FALSE(f.TransformLine32Dithered(in, out, 0, 0, 0));
  EXPECT_FALSE(f.TransformLine32Dithered(in, out, -3, 0, 0));
}

}  // namespace
