/*
 * Pins exact results for colour conversion, word filling, aligned blocks, memory images and
 * piecewise linear curves. Rounding is part of what is fixed here, so a change that is only
 * slightly more accurate can still fail. Bad sizes and counts must be refused or ignored without
 * touching memory.
 */
#include "RavZ/foundation/RavZBaseRoutines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "RavZ/foundation/RavZMemoryImage.h"

namespace {

TEST(RavZBaseRoutines, HsvToBgr) {
  struct Case {
    BYTE h, s, v, b, g, r;
  };
  const Case cases[] = {
      {0, 255, 255, 0, 0, 255},     {43, 255, 255, 0, 255, 255}, {85, 255, 255, 0, 255, 0},
      {170, 255, 255, 255, 0, 0},   {200, 0, 77, 77, 77, 77},    {128, 255, 255, 255, 255, 0},
      {255, 255, 255, 0, 0, 255},   {64, 128, 200, 99, 200, 150},
  };
  for (const Case& c : cases) {
    // No table row expects 1, so an output that is never written shows up.
    BYTE b = 1, g = 1, r = 1;
    RavZHsvToBgr(c.h, c.s, c.v, &b, &g, &r);
    EXPECT_EQ(b, c.b) << int(c.h);
    EXPECT_EQ(g, c.g) << int(c.h);
    EXPECT_EQ(r, c.r) << int(c.h);
  }
  // Every channel stays within [v - m, v] for all inputs.
  for (int h = 0; h < 256; h += 5) {
    for (int s = 0; s < 256; s += 17) {
      for (int v = 0; v < 256; v += 15) {
        BYTE b, g, r;
        RavZHsvToBgr(BYTE(h), BYTE(s), BYTE(v), &b, &g, &r);
        // This is s * v / 255 rounded up: s 128 and v 200 give 101, so the lowest channel is 99,
        // as in the last table row.
        const int m = (s * v + 254) / 255;
        for (int x : {int(b), int(g), int(r)}) {
          ASSERT_GE(x, v - m);
          ASSERT_LE(x, v);
        }
      }
    }
  }
}

TEST(RavZBaseRoutines, FillWordsAndAlignedBlocks) {
  uint32_t words[6] = {1, 1, 1, 1, 1, 1};
  // Words 0 and 5 are guards on both sides of the four filled ones.
  RavZFillWords32(words + 1, 0xDEADBEEF, 4);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[4], 0xDEADBEEFu);
  EXPECT_EQ(words[5], 1u);
  RavZFillWords32(words, 7, -3);
  EXPECT_EQ(words[0], 1u);
  void* out = nullptr;
  void* block = RavZAlignedOffsetMalloc(&out, 100, 64, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(out, block);
  // The address 16 bytes into the block is the aligned one, not the block itself.
  EXPECT_EQ((reinterpret_cast<uintptr_t>(block) + 16) % 64, 0u);
  RavZAlignedFree(block);
  RavZAlignedFree(nullptr);
}

TEST(RavZMemoryImage, BytesPerLineAndCreate) {
  // The format shifted right by 8 is bits per pixel: 5 * 24 bits are 15 bytes, and 9 single bits
  // round up to 2.
  EXPECT_EQ(RavZBytesPerLine(0x1800, 5), 15);
  EXPECT_EQ(RavZBytesPerLine(0x100, 9), 2);
  EXPECT_EQ(RavZBytesPerLine(-5, 9), 0);
  EXPECT_EQ(RavZBytesPerLine(0, 9), 0);
  RavZMemoryImage image;
  RavZMemoryImage::Layout layout;
  layout.width = 9;
  layout.height = 3;
  layout.format = -5;
  EXPECT_EQ(image.Create(layout), -1);
  layout.format = 0x7F0000;  // 32,512 bits per pixel
  layout.width = 0x7FFFFFFF;
  EXPECT_EQ(image.Create(layout), -1);
  // One line of 400,000 bytes fits in 32 bits, but 100,000 of them make 40,000,000,000 bytes.
  layout.width = 100000;
  layout.height = 100000;
  layout.format = 0x2000;
  EXPECT_EQ(image.Create(layout), -1);
  layout.width = 5;
  layout.height = 3;
  layout.format = 0x1800;
  layout.name = "lines";
  ASSERT_EQ(image.Create(layout), 0);
  EXPECT_EQ(image.GetStride(), 15);
  EXPECT_EQ(image.m_cachedIndex1, -1);
  EXPECT_TRUE(image.GetName() == "lines");
  for (int i = 0; i < 45; ++i) image.GetBlock()[i] = BYTE(i);
  BYTE line[15];
  ASSERT_EQ(image.GetLine(line, 2), 0);
  EXPECT_EQ(line[0], 30);
  EXPECT_EQ(image.GetLine(line, 3), -1);
  EXPECT_EQ(image.GetLine(line, -1), -1);
  EXPECT_EQ(image.GetLine(nullptr, 0), -1);
}

}  // namespace

#include "RavZ/foundation/RavZLinearSegments.h"

namespace {

TEST(RavZLinearSegments, BuildAndEvaluate) {
  RavZLinearSegments seg;
  EXPECT_EQ(seg.Evaluate(1234), 1234);
  const _RAVZVECTOR2 one[1] = {{5, 9}};
  // One point makes no segment, so Build succeeds and x still maps to itself.
  EXPECT_EQ(seg.Build(one, 1, 1.0, 1.0), 0);
  EXPECT_EQ(seg.Evaluate(77), 77);
  const _RAVZVECTOR2 pts[4] = {{0, 0}, {10, 20}, {20, 20}, {30, 0}};
  // The x scale puts the points at 0, 100, 200 and 300. Beyond the ends the outer segments
  // continue, so 400 gives -20. At 50 the exact line gives 10, but 9 is the pinned result.
  ASSERT_EQ(seg.Build(pts, 4, 10.0, 1.0), 0);
  struct Case {
    int32_t x, y;
  };
  // Out of order on purpose: the cursor walks both ways.
  for (const Case& c : std::initializer_list<Case>{
           {50, 9}, {150, 20}, {250, 10}, {0, 0}, {300, 0}, {-100, -20}, {400, -20}, {99, 19}, {100, 20}}) {
    EXPECT_EQ(seg.Evaluate(c.x), c.y) << c.x;
  }
  // Extreme inputs stay defined.
  seg.Evaluate(INT32_MIN);
  seg.Evaluate(INT32_MAX);
  // Equal x gives a flat segment.
  const _RAVZVECTOR2 flat[3] = {{0, 0}, {0, 50}, {10, 60}};
  ASSERT_EQ(seg.Build(flat, 3, 1.0, 1.0), 0);
  // Here 5 lies between (0, 50) and (10, 60), past the segment of zero width.
  EXPECT_EQ(seg.Evaluate(5), 55);
}

}  // namespace
