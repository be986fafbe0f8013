/*
 * Draws generated images through RavXTccbDisp into in-memory targets and compares the pixels read
 * back with values worked out from the image formulas, the line kernel or the tile converters.
 * Init comes first in each test, since it settles depth, buffer and mode; a draw call then carries
 * tiles to the target, through the work buffer or directly. The DrawTest fixture supplies the
 * images, the targets and the read-back with At, while Pattern and Ref give the expected colour.
 * Blit and fill counters on a target tell by which way its pixels arrived.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "host/RavXDispConvert.h"
#include "host/RavXTccbDisp.h"
#include "platform/rav_dc.h"
#include "host/RavXDispTestImages.h"
#include "support/RavTestTempDir.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZBlendKernels.h"
#include "RavZ/foundation/RavZRandom.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

using disp_test::DrawTest;
using disp_test::Pattern;
using disp_test::Ref;

TEST_F(DrawTest, InitOnScreenAndSections) {
  RavZTccb* sample = Image(1, 1, Pattern);
  ASSERT_NE(sample, nullptr);
  RavXTccbDisp disp;
  // A 16-bit screen: 5-5-5 keeps equal precision (15 in work-buffer mode,
  // 16 direct), 5-6-5 does not; the probed pixel comes back.
  struct Case {
    bool is555, work;
    uint32_t depth;
  };
  for (const Case& c : {Case{true, true, 15}, Case{true, false, 16}, Case{false, true, 16}}) {
    RavPlatformSetScreenFormat(16, c.is555);
    SetPixel(nullptr, 0, 0, 0x102030);
    // A 16-bit screen can keep fewer bits of 0x102030 than were set, so the value read back, not
    // the constant, is what Init has to leave in place.
    const COLORREF before = GetPixel(nullptr, 0, 0);
    ASSERT_EQ(disp.Init(nullptr, sample, 0, 128, 128, c.work), 0);
    EXPECT_EQ(disp.GetDepthWord(), c.depth);
    EXPECT_EQ(GetPixel(nullptr, 0, 0), before);
  }
  // The screen format is platform state and not part of the display, so it would otherwise stay at
  // 16 bits for whatever runs next.
  RavPlatformResetScreenCaps();
  // Work-buffer sections hold a 2048-byte row at every depth.
  for (auto [depth, width] : {std::pair<uint32_t, int32_t>{8, 2048}, {15, 1024}, {16, 1024}, {24, 682}, {32, 512}}) {
    ASSERT_EQ(disp.Init(nullptr, sample, depth, 128, 128, true), 0) << depth;
    // At 24 bits, 682 pixels take 2046 bytes, and the 4-byte row alignment of a DIB brings that to
    // 2048. The other widths divide 2048 exactly, with 15 bits stored in 2 bytes.
    EXPECT_EQ(disp.GetDisplayHeader()->biWidth, width);
    // A negative height marks a top-down DIB, with row 0 at the lowest address.
    EXPECT_EQ(disp.GetDisplayHeader()->biHeight, -512);
    EXPECT_EQ(disp.GetBufferBitmap().GetStride(), 2048);
  }
  // Depth 8: palette block, display palette and colour table agree.
  ASSERT_EQ(disp.Init(nullptr, sample, 8, 128, 128, false), 0);
  const LOGPALETTE* block = disp.GetPaletteBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->palVersion, 0x300);
  EXPECT_EQ(block->palNumEntries, 256);
  const uint8_t* pal = RavXGetDisplayPalette();
  // The colour table follows the 40-byte BITMAPINFOHEADER. RGBQUAD and the display palette both
  // run blue, green, red, so red is at 4 * i + 2, whereas PALETTEENTRY starts with red; the named
  // fields keep the two orders apart.
  const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(disp.GetDisplayHeader()) + 40);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(block->palPalEntry[i].peRed, pal[4 * i + 2]);
    EXPECT_EQ(block->palPalEntry[i].peBlue, pal[4 * i]);
    EXPECT_EQ(table[i].rgbGreen, pal[4 * i + 1]);
    EXPECT_EQ(table[i].rgbRed, pal[4 * i + 2]);
  }
  // Refused requests change nothing: 15 in direct mode, a code of 4.
  EXPECT_EQ(disp.Init(nullptr, sample, 15, 128, 128, false), -1);
  EXPECT_EQ(disp.Init(nullptr, sample, 4, 128, 128, true), -1);
  EXPECT_EQ(disp.GetDepthWord(), 8u);
  EXPECT_TRUE(disp.IsInitialized());
  // After Init the dissolve draws a fresh generator's sequence.
  RavZSRand(0);
  const int32_t first = RavZRand();
  // Moves the generator past its first value. If Init left the generator alone, the draw after it
  // would give the third value of the sequence instead of the first.
  RavZRand();
  ASSERT_EQ(disp.Init(nullptr, sample, 32, 128, 128, true), 0);
  EXPECT_EQ(RavZRand(), first);
}

TEST_F(DrawTest, ScalesOfOneImage) {
  RavZTccb* image = Image(640, 640, Pattern);
  ASSERT_NE(image, nullptr);
  // With 128-pixel tiles the 300 x 260 target takes in three tile columns and three tile rows at
  // 1:1, so the comparisons cross tile borders. At 0.5 the last source pixel is (598, 518), still
  // inside the 640-pixel image.
  ASSERT_EQ(image->GetTileWidth(), 128);
  RavXTccbDisp disp;
  HDC dc = Target(300, 260, 32);
  ASSERT_EQ(disp.Init(dc, image, 0, 128, 128, true), 0);
  const RavZRect r(0, 0, 300, 260);
  struct Case {
    double scale;
    std::function<uint32_t(int32_t, int32_t)> source;
  };
  // For 20x, 65536 / 20 = 3276.8 is cut to 3276. Target column 20 then gives 65520 >> 16 = 0 and
  // still shows source column 0; column 21 gives 68796 >> 16 = 1.
  const Case cases[] = {
      {1.0, [](int32_t x, int32_t y) { return Pattern(x, y); }},
      {0.5, [](int32_t x, int32_t y) { return Pattern(2 * x, 2 * y); }},
      {2.0, [](int32_t x, int32_t y) { return Pattern(x / 2, y / 2); }},
      {8.0, [](int32_t x, int32_t y) { return Pattern(x / 8, y / 8); }},
      // 20x goes through the stack path; its 16.16 step (3276) is a little
      // short of 1/20, so source columns follow the step, not x / 20.
      {20.0, [](int32_t x, int32_t y) { return Pattern((x * 3276) >> 16, (y * 3276) >> 16); }},
  };
  for (const Case& c : cases) {
    const RavZZoomMapping zoom(c.scale, 0, 0);
    ASSERT_EQ(disp.DrawImage(dc, r, image, &zoom), 0) << c.scale;
    // ASSERT leaves the test at the first wrong pixel; EXPECT could report up to 78000 of them per
    // scale.
    for (int32_t y = 0; y < 260; ++y)
      for (int32_t x = 0; x < 300; ++x)
        ASSERT_EQ(At(dc, x, y), Ref(c.source(x, y))) << "scale " << c.scale << " at " << x << "," << y;
  }
  // Without a zoom 1:1, offset by the mapping's offsets when given.
  ASSERT_EQ(disp.DrawImage(dc, RavZRect(10, 20, 200, 90), image, nullptr), 0);
  EXPECT_EQ(At(dc, 10, 20), Ref(Pattern(10, 20)));
  // Offsets are in target pixels and are taken off to find the source: target (100, 100) shows
  // source (100 - 5, 100 - 7) = (95, 93).
  const RavZZoomMapping shifted(1.0, 5, 7);
  ASSERT_EQ(disp.DrawImage(dc, r, image, &shifted), 0);
  EXPECT_EQ(At(dc, 100, 100), Ref(Pattern(95, 93)));
}

TEST_F(DrawTest, BackgroundAndEmptyLayers) {
  RavZTccb* image = Image(100, 80, Pattern);
  ASSERT_NE(image, nullptr);
  RavXTccbDisp disp;
  HDC dc = Target(200, 150, 32);
  ASSERT_EQ(disp.Init(dc, image, 0, 128, 128, true), 0);
  disp.SetBackgroundMode(1);
  ASSERT_EQ(disp.DrawImage(dc, RavZRect(0, 0, 200, 150), image, nullptr), 0);
  // The image covers columns 0 to 99 and rows 0 to 79, so this is its last pixel; the two points
  // after it lie just past the right and the bottom edge.
  EXPECT_EQ(At(dc, 99, 79), Ref(Pattern(99, 79)));
  EXPECT_EQ(At(dc, 100, 10), 0x80C080u);
  EXPECT_EQ(At(dc, 10, 80), 0x80C080u);
  // An empty layer fills its buffer area with the background, alpha 0.
  RavZRect b, t;
  // The area is 40 - 5 = 35 wide and 30 - 5 = 25 high. The first rectangle answered places it at
  // the buffer's origin, the second keeps its place on the target.
  ASSERT_EQ(disp.ConvertLayer(RavZRect(5, 5, 40, 30), nullptr, RavZZoomMapping(), &b, &t, false), 0);
  EXPECT_EQ(b, RavZRect(0, 0, 35, 25));
  EXPECT_EQ(t, RavZRect(5, 5, 40, 30));
  // The last pixel of the 35 x 25 area, so the fill must have reached the far corner. Byte 3 is
  // the alpha, which has to be 0 although the colour is set.
  const uint8_t* p = disp.GetBufferBitmap().GetPixelAddress(34, 24);
  EXPECT_EQ(p[0], 0x80);
  EXPECT_EQ(p[1], 0xC0);
  EXPECT_EQ(p[2], 0x80);
  EXPECT_EQ(p[3], 0);
}

TEST_F(DrawTest, StacksComposeByAlphaAndBlend) {
  RavZTccb* bottom = Image(256, 256, Pattern);
  // Top: tile (0, 0) transparent, tile (1, 0) half transparent white.
  RavZTccb* top = Image(256, 128, [](int32_t x, int32_t) { return x < 128 ? 0x00FFFFFFu : 0x80FFFFFFu; });
  ASSERT_NE(bottom, nullptr);
  ASSERT_NE(top, nullptr);
  RavXTccbDisp disp;
  HDC dc = Target(256, 128, 32);
  ASSERT_EQ(disp.Init(dc, bottom, 32, 512, 512, true), 0);
  RavZTccb* images[2] = {bottom, top};
  const RavZZoomMapping zooms[2];
  const RavZRect r(0, 0, 256, 128);
  ASSERT_EQ(disp.DrawLayers(dc, r, images, zooms, 2), 0);
  EXPECT_EQ(At(dc, 3, 4), Ref(Pattern(3, 4)));
  // Alpha 0x80 is 128, so the lower image keeps 127 / 255 of each channel and white adds exactly
  // 128. A channel of 100 gives 12700 / 255 = 49, and 49 + 128 = 177.
  auto mixed = [](int32_t x, int32_t y) {
    const uint32_t p = Pattern(x, y);
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) out |= (((p >> (8 * k)) & 0xFF) * 127 / 255 + 255 * 128 / 255) << (8 * k);
    return out;
  };
  EXPECT_EQ(At(dc, 200, 50), Ref(mixed(200, 50)));
  const COLORREF byAlpha = At(dc, 200, 50);

  // A blend without a converter (mode 0xA000) and a normal blend without its
  // tables compose by alpha; mode 0x1001 too.
  RavZBlend odd, bare, opaque;
  odd.SetMode(0xA000);
  bare.SetMode(0x1000);
  bare.m_channel[0].Free();
  opaque.SetMode(RAVZ_BLEND_OPAQUE);
  for (RavZBlend* blend : {&odd, &bare, &opaque}) {
    // The earlier draw left the expected pixels behind; without clearing, a draw that did nothing
    // would pass.
    std::memset(RavPlatformSurfaceOf(dc)->block, 0, RavPlatformSurfaceOf(dc)->storage.size());
    // Entries pair with the images by index, bottom first. The bottom layer has no blend of its
    // own, hence the null.
    RavZBlend* blends[2] = {nullptr, blend};
    ASSERT_EQ(disp.DrawLayersBlend(dc, r, images, zooms, blends, 2), 0);
    EXPECT_EQ(At(dc, 200, 50), byAlpha) << std::hex << blend->GetMode();
    EXPECT_EQ(At(dc, 3, 4), Ref(Pattern(3, 4)));
  }
}

TEST_F(DrawTest, BlendTableRouteFollowsTheKernels) {
  RavZTccb* bottom = Image(256, 128, Pattern);
  // Opaque, with green rising by 3 per column and wrapping (x = 86 gives 258 & 0xFF = 2) and blue
  // equal to the row, so a pixel taken from a wrong row or column shows up.
  RavZTccb* top = Image(256, 128, [](int32_t x, int32_t y) { return 0xFF000000u | ((x * 3) & 0xFF) << 8 | (y & 0xFF); });
  ASSERT_NE(bottom, nullptr);
  ASSERT_NE(top, nullptr);
  RavXTccbDisp disp;
  HDC one = Target(256, 128, 32);
  HDC two = Target(256, 128, 32);
  ASSERT_EQ(disp.Init(one, bottom, 32, 512, 512, true), 0);
  RavZBlend blend;
  blend.SetMode(0x6001);
  RavZTccb* images[2] = {bottom, top};
  RavZBlend* blends[2] = {nullptr, &blend};
  const RavZZoomMapping zooms[2];
  ASSERT_TRUE(disp.SelectBlend(&blend));
  // Pins the route before drawing: if another blend function were chosen, the comparison below
  // would no longer be testing the table route.
  EXPECT_EQ(disp.GetSlots().currentBlend, RavXBlendTableStretch);
  ASSERT_EQ(disp.DrawLayersBlend(one, RavZRect(0, 0, 256, 128), images, zooms, blends, 2), 0);
  // Each row as the line kernel composes it.
  for (int32_t y : {0, 37, 127}) {
    std::vector<uint32_t> s(256), d(256);
    for (int32_t x = 0; x < 256; ++x) {
      s[x] = 0xFF000000u | ((x * 3) & 0xFF) << 8 | (y & 0xFF);
      d[x] = Pattern(x, y);
    }
    // The kernel composes in place: d enters as the bottom image's row and leaves as the result,
    // which is what the loop below compares. The source row repeats the formula of the top image.
    ASSERT_TRUE(BlendLine(&blend, reinterpret_cast<uint8_t*>(s.data()), reinterpret_cast<uint8_t*>(d.data()), 256, 0, y));
    for (int32_t x = 0; x < 256; x += 17) EXPECT_EQ(At(one, x, y), Ref(d[x])) << x << "," << y;
  }
  // Scaled, the rule applies to the source pixel under each target pixel.
  const RavZZoomMapping twice[2] = {RavZZoomMapping(2.0, 0, 0), RavZZoomMapping(2.0, 0, 0)};
  ASSERT_EQ(disp.DrawLayersBlend(two, RavZRect(0, 0, 256, 128), images, twice, blends, 2), 0);
  // The 1:1 result in the first target serves as the reference here, so it has to be drawn before.
  // Target pixel (13, 9), for example, must equal pixel (6, 4) of that result.
  for (int32_t y = 0; y < 128; y += 9)
    for (int32_t x = 0; x < 256; x += 13) EXPECT_EQ(At(two, x, y), At(one, x / 2, y / 2)) << x << "," << y;
}

TEST_F(DrawTest, BigTilesDirectModesAndPresenting) {
  // 1024-pixel tiles never fit the buffer: 1:1 fills the background.
  RavZTccbManager big;
  // A block of 1 << 22 bytes holds 1024 x 1024 pixels of 4 bytes, which is where the tile width
  // checked below comes from.
  ASSERT_EQ(big.InitPool(int64_t{8} << 22, nullptr, 0, 1 << 22), 0);
  RavZTccbSection* s = big.CreateSection(int64_t{16} << 22, "Big", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(s, nullptr);
  RavZTccb* huge = s->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
  ASSERT_NE(huge, nullptr);
  ASSERT_EQ(huge->GetTileWidth(), 1024);
  RavXTccbDisp disp;
  HDC dc = Target(64, 64, 32);
  ASSERT_EQ(disp.Init(dc, huge, 0, 128, 128, true), 0);
  ASSERT_EQ(disp.DrawImage(dc, RavZRect(0, 0, 64, 64), huge, nullptr), 0);
  EXPECT_EQ(At(dc, 10, 10), 0x80C080u);

  // Direct mode gives the converters' pixels.
  RavZTccb* image = Image(256, 256, Pattern);
  ASSERT_NE(image, nullptr);
  for (int32_t bits : {16, 24, 32}) {
    HDC t = Target(200, 100, bits);
    ASSERT_EQ(disp.Init(t, image, 0, 256, 256, false), 0);
    ASSERT_EQ(disp.DrawImage(t, RavZRect(0, 0, 200, 100), image, nullptr), 0);
    const RavPlatformBitmap* surface = RavPlatformSurfaceOf(t);
    for (int32_t x : {0, 17, 130, 199}) {
      const uint32_t p = Pattern(x, 77);
      uint8_t want[4] = {};
      // A 1 x 1 call of the converter for this depth gives the expected bytes, so the test follows
      // the converter's own rounding without restating it. Column 130 lies beyond the first 128
      // pixels, column 199 is the last of the target.
      if (bits == 16) RavXTileCopy16(1, 1, reinterpret_cast<const uint8_t*>(&p), want, 2);
      if (bits == 24) RavXTileCopy24(1, 1, reinterpret_cast<const uint8_t*>(&p), want, 3);
      if (bits == 32) RavXTileCopy32(1, 1, reinterpret_cast<const uint8_t*>(&p), want, 4);
      EXPECT_EQ(0, std::memcmp(surface->rows + 77 * surface->stride + x * (bits / 8), want, bits / 8)) << bits;
    }
  }

  // ICM on presents through the bitmap's rows with the same pixels.
  HDC plain = Target(300, 200, 32);
  HDC icm = Target(300, 200, 32);
  SetICMMode(icm, ICM_ON);
  ASSERT_EQ(disp.Init(plain, image, 0, 128, 128, true), 0);
  const RavZZoomMapping half(0.5, 3, 9);
  ASSERT_EQ(disp.DrawImage(plain, RavZRect(0, 0, 300, 200), image, &half), 0);
  // Init ran on the plain target only. The same display now draws to the colour-managed one, so
  // the way of presenting has to follow the DC passed to the draw.
  ASSERT_EQ(disp.DrawImage(icm, RavZRect(0, 0, 300, 200), image, &half), 0);
  EXPECT_GT(icm->stretchBlits, 0);
  EXPECT_EQ(icm->bitBlts, 0);
  // Compares the whole surfaces, so the parts that the halved 256-pixel image does not cover must
  // agree as well.
  EXPECT_EQ(RavPlatformSurfaceOf(plain)->storage, RavPlatformSurfaceOf(icm)->storage);

  // Hooks answering 0 take over presenting and filling.
  struct Seen {
    int draws = 0, fills = 0;
  } seen;
  // A lambda without captures converts to a plain function pointer, so the counters reach the hook
  // through the void pointer registered with it. They must live as long as the hooks can be
  // called.
  disp.SetDrawHook([](void* d, HDC, const RavZRect&, const RavZPoint&, HDC) -> int16_t {
    ++static_cast<Seen*>(d)->draws;
    return 0;
  }, &seen);
  disp.SetFillHook([](void* d, HDC, const RavZRect&, COLORREF*) -> int16_t {
    ++static_cast<Seen*>(d)->fills;
    return 0;
  }, &seen);
  // Gives the fill hook work: the image ends at 256, which leaves a strip up to 300 on the right
  // and at the bottom.
  disp.SetBackgroundMode(1);
  HDC hooked = Target(300, 300, 32);
  ASSERT_EQ(disp.DrawImage(hooked, RavZRect(0, 0, 300, 300), image, nullptr), 0);
  EXPECT_GT(seen.draws, 0);
  EXPECT_GT(seen.fills, 0);
  EXPECT_EQ(hooked->bitBlts + hooked->fills, 0);
  // Still the colour of a fresh target, as both hooks claimed the work and drew nothing.
  EXPECT_EQ(At(hooked, 5, 5), 0xFFFFFFu);
}

TEST_F(DrawTest, NotInitialisedDrawsNothing) {
  RavZTccb* image = Image(128, 128, Pattern);
  ASSERT_NE(image, nullptr);
  RavXTccbDisp disp;
  HDC dc = Target(64, 64, 32);
  // A buffer width of 0 is refused, so the display stays uninitialised and the draws below must
  // answer -1 before they reach the target.
  EXPECT_EQ(disp.Init(dc, image, 0, 0, 128, true), -1);
  EXPECT_EQ(disp.DrawImage(dc, RavZRect(0, 0, 64, 64), image, nullptr), -1);
  RavZTccb* images[1] = {image};
  const RavZZoomMapping zoom;
  EXPECT_EQ(disp.DrawLayers(dc, RavZRect(0, 0, 64, 64), images, &zoom, 1), -1);
  EXPECT_EQ(dc->bitBlts, 0);
}

}  // namespace
