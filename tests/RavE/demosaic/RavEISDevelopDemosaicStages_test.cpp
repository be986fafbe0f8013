// The reduced-size bilinear stage, the back end of the multi-stage chains
// and the two Bayer repair stages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "RavE/demosaic/RavEDemosaicKernels.h"
#include "RavE/demosaic/RavEISDevelopDemosaic43A.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicHalfBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"
#include "RavE/demosaic/RavEISPanaRemoveBlack.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "support/RavTestDemosaicScene.h"

namespace {

using Pixel = _RAVZPIXEL48;

std::vector<uint16_t> StagesMosaic(int32_t w, int32_t h, int32_t phase, uint64_t seed = 5) {
  return RavTestMosaic(RavTestMakeScene(RavTestSceneKind::Mixed, w, h, seed, 6), phase);
}

RavZCacheManKey SourceKeyThen(std::initializer_list<uint32_t> own) {
  RavZCacheManKey key, part;
  key.AddInt32(6990);  // the memory source's key
  for (uint32_t v : own) part.AddInt32(v);
  key.AddKey(part);
  return key;
}

// --- Half-size bilinear -----------------------------------------------------

TEST(RavEISDevelopDemosaicHalfBL, ReductionFactors) {
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavEISDevelopDemosaicHalfBL;
  holder.SetObject(stage);
  EXPECT_EQ(stage->GetReduction(), 2);
  for (int32_t bad : {1, 3, 18, 0, -2}) EXPECT_EQ(stage->SetReduction(bad), -1) << bad;
  EXPECT_EQ(stage->GetReduction(), 2);
  EXPECT_EQ(stage->SetReduction(16), 0);
  EXPECT_EQ(stage->GetReduction(), 16);
}

TEST(RavEISDevelopDemosaicHalfBL, SamplesTheFullSizeBilinearAtEveryDthSite) {
  // Output (j, i) is the full-size bilinear pixel at (j d, i d): with a red
  // origin each pixel holds its red sample.
  const int32_t w = 37, h = 21;
  for (int32_t phase : {0, 3}) {
    const std::vector<uint16_t> m = StagesMosaic(w, h, phase);
    StageOver<RavEISDevelopDemosaicBL> full(RAVE_PIXEL_BAYER, m, w, h, phase);
    const std::vector<Pixel> ref = PullAll<Pixel>(full.stage, nullptr, w, h);
    for (int32_t d : {2, 4, 8}) {
      StageOver<RavEISDevelopDemosaicHalfBL> s(RAVE_PIXEL_BAYER, m, w, h, phase);
      ASSERT_EQ(s.stage->SetReduction(d), 0);
      RavZRect valid;
      s.stage->GetValidRect(&valid);
      EXPECT_EQ(valid.right, w / d);
      EXPECT_EQ(valid.bottom, h / d);
      const int32_t ow = w / d, oh = h / d;
      std::vector<Pixel> out(static_cast<size_t>(ow) * oh);
      ASSERT_EQ(s.stage->OpenSequentialRead(nullptr, nullptr), 0);
      for (int32_t y = 0; y < oh; ++y) ASSERT_EQ(s.stage->GetLine(out.data() + y * ow), 0);
      // The last row also passed over d - 1 rows, all inside the source
      // rectangle of oh * d rows.
      EXPECT_EQ(s.stage->GetCurrentDemosaicLine(), oh * d);
      EXPECT_EQ(s.stage->CloseSequentialRead(), 0);
      for (int32_t i = 0; i < oh; ++i)
        for (int32_t j = 0; j < ow; ++j) {
          const Pixel& p = out[static_cast<size_t>(i) * ow + j];
          const Pixel& q = ref[static_cast<size_t>(i * d) * w + j * d];
          EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0) << phase << " d " << d << " " << j << "," << i;
          if (phase == 0) {
            EXPECT_EQ(p.ch[2], m[static_cast<size_t>(i * d) * w + j * d]);
          }
        }
    }
  }
}

// A valid area off the grid of d (a sensor's active area) reduces to its
// own size divided by d, from the first pixel whose sample lies in it; the
// pixels are the full-size ones at those samples.  Where that run would
// pass the reduced image (70 is no multiple of 4) it starts one earlier.
TEST(RavEISDevelopDemosaicHalfBL, ValidAreaReducesToItsOwnSize) {
  const struct {
    int32_t w, h;
    RavZRect area;
    int32_t d;
    RavZRect reduced;
  } cases[] = {
      {64, 48, RavZRect(2, 0, 64, 48), 8, RavZRect(1, 0, 8, 6)},
      {64, 48, RavZRect(1, 1, 64, 48), 2, RavZRect(1, 1, 32, 24)},
      {64, 48, RavZRect(2, 2, 64, 48), 4, RavZRect(1, 1, 16, 12)},
      {64, 48, RavZRect(1, 0, 63, 48), 2, RavZRect(1, 0, 32, 24)},
      {64, 48, RavZRect(16, 8, 64, 48), 8, RavZRect(2, 1, 8, 6)},
      {70, 50, RavZRect(0, 0, 70, 50), 4, RavZRect(0, 0, 17, 12)},
      {70, 50, RavZRect(2, 2, 70, 50), 4, RavZRect(0, 0, 17, 12)},
      {70, 50, RavZRect(6, 1, 66, 45), 4, RavZRect(2, 1, 17, 12)},
  };
  for (const auto& c : cases) {
    const std::vector<uint16_t> m = StagesMosaic(c.w, c.h, 0);
    StageOver<RavEISDevelopDemosaicBL> full(RAVE_PIXEL_BAYER, m, c.w, c.h, 0);
    const std::vector<Pixel> ref = PullAll<Pixel>(full.stage, nullptr, c.w, c.h);
    StageOver<RavEISDevelopDemosaicHalfBL> s(RAVE_PIXEL_BAYER, m, c.w, c.h, 0);
    s.source.source->SetValid(c.area);
    ASSERT_EQ(s.stage->SetReduction(c.d), 0);
    RavZRect valid;
    s.stage->GetValidRect(&valid);
    EXPECT_EQ(valid, c.reduced) << c.area.left << "," << c.area.top << " 1/" << c.d;
    if (valid != c.reduced) continue;
    EXPECT_EQ(valid.Width(), c.area.Width() / c.d);
    EXPECT_EQ(valid.Height(), c.area.Height() / c.d);
    const std::vector<Pixel> out = PullAll<Pixel>(s.stage, nullptr, valid.Width(), valid.Height());
    for (int32_t i = 0; i < valid.Height(); ++i)
      for (int32_t j = 0; j < valid.Width(); ++j) {
        const Pixel& q = ref[static_cast<size_t>((valid.top + i) * c.d) * c.w + (valid.left + j) * c.d];
        ASSERT_EQ(std::memcmp(&out[static_cast<size_t>(i) * valid.Width() + j], &q, sizeof q), 0)
            << c.area.left << "," << c.area.top << " 1/" << c.d << " at " << j << "," << i;
      }
  }
  // An empty area stays empty.
  const std::vector<uint16_t> m = StagesMosaic(16, 16, 0);
  StageOver<RavEISDevelopDemosaicHalfBL> s(RAVE_PIXEL_BAYER, m, 16, 16, 0);
  s.source.source->SetValid(RavZRect(4, 4, 4, 10));
  RavZRect valid;
  s.stage->GetValidRect(&valid);
  EXPECT_EQ(valid, RavZRect(4, 4, 4, 10));
}

TEST(RavEISDevelopDemosaicHalfBL, FiveByFiveAtHalfSize) {
  const std::vector<uint16_t> m = StagesMosaic(5, 5, 0);
  StageOver<RavEISDevelopDemosaicHalfBL> s(RAVE_PIXEL_BAYER, m, 5, 5, 0);
  RavZRect image;
  s.stage->GetImageRect(&image);
  EXPECT_EQ(image.right, 2);
  EXPECT_EQ(image.bottom, 2);
  const std::vector<Pixel> out = PullAll<Pixel>(s.stage, nullptr, 2, 2);
  EXPECT_EQ(out[3].ch[2], m[2 * 5 + 2]);
  RavZRect request;
  s.stage->GetRequestRect(&request);
  EXPECT_EQ(request.right, 2);

  // A request whose source rectangle would not fit 32 bits is refused.
  const RavZRect huge(0, 0, (INT32_MAX / 2) + 1, 2);
  EXPECT_EQ(s.stage->OpenSequentialRead(&huge, nullptr), -1);

  // Without a Bayer position every pixel is black, whatever the line held.
  StageOver<RavEISDevelopDemosaicHalfBL> none(RAVE_PIXEL_BAYER, m, 5, 5, 13);
  std::vector<Pixel> line(2);
  ASSERT_EQ(none.stage->OpenSequentialRead(nullptr, nullptr), 0);
  for (int32_t y = 0; y < 2; ++y) {
    std::memset(line.data(), 0xFF, line.size() * sizeof(Pixel));
    ASSERT_EQ(none.stage->GetLine(line.data()), 0);
    for (const Pixel& p : line) EXPECT_EQ(p.ch[0] | p.ch[1] | p.ch[2], 0);
  }
  EXPECT_EQ(none.stage->CloseSequentialRead(), 0);
}

TEST(RavEISDevelopDemosaicHalfBL, GeometryAndKey) {
  const std::vector<uint16_t> m = StagesMosaic(16, 16, 0);
  StageOver<RavEISDevelopDemosaicHalfBL> s(RAVE_PIXEL_BAYER, m, 16, 16, 0);

  // Mapping: scale s d, offsets o d - (d - 1) / 2.
  RavZZoomMapping mapping;
  s.stage->GetRegionInfo(&mapping);
  EXPECT_DOUBLE_EQ(mapping.GetScale(), 2.0);
  EXPECT_DOUBLE_EQ(mapping.GetOffset().x, -0.5);
  ASSERT_EQ(s.source.source->SetRegionInfo(RavZZoomMapping(1.5, RavZVector2(3.0, 4.0))), 0);
  s.stage->GetRegionInfo(&mapping);
  EXPECT_DOUBLE_EQ(mapping.GetScale(), 3.0);
  EXPECT_DOUBLE_EQ(mapping.GetOffset().x, 5.5);
  EXPECT_DOUBLE_EQ(mapping.GetOffset().y, 7.5);
  ASSERT_EQ(s.stage->SetReduction(4), 0);
  s.stage->GetRegionInfo(&mapping);
  EXPECT_DOUBLE_EQ(mapping.GetOffset().x, 3.0 * 4 - 1.5);
  EXPECT_EQ(s.stage->SetRegionInfo(mapping), -1);

  // Points: this stage divides by d on the way out and multiplies back.
  _RAVZVECTOR2 p{};
  ASSERT_EQ(s.stage->MapPointForward(&p, _RAVZVECTOR2{8.0, 12.0}, false), 0);
  EXPECT_DOUBLE_EQ(p.x, 2.0);
  EXPECT_DOUBLE_EQ(p.y, 3.0);
  ASSERT_EQ(s.stage->MapPointBackward(&p, _RAVZVECTOR2{2.0, 3.0}, false), 0);
  EXPECT_DOUBLE_EQ(p.x, 8.0);

  // Key: the source's, then the class id and the factor.
  RavZCacheManKey key;
  ASSERT_EQ(s.stage->GetCacheManKey(&key, nullptr, nullptr), 0);
  EXPECT_TRUE(key.IsEqual(SourceKeyThen({4120, 4})));
  ASSERT_EQ(s.stage->SetReduction(2), 0);
  RavZCacheManKey key2;
  ASSERT_EQ(s.stage->GetCacheManKey(&key2, nullptr, nullptr), 0);
  EXPECT_TRUE(key2.IsEqual(SourceKeyThen({4120, 2})));
}

// --- Back end ---------------------------------------------------------------

TEST(RavEISDevelopDemosaicKX1xBackEnd, KeyAndSourceFormats) {
  std::vector<_RAVEKX1xPIXEL> records(4 * 4);
  StageOver<RavEISDevelopDemosaicKX1xBackEnd> s(kRavEPixelFormatKX1x, records, 4, 4);
  ASSERT_EQ(s.setStatus, 0);
  RavZCacheManKey key;
  ASSERT_EQ(s.stage->GetCacheManKey(&key, nullptr, nullptr), 0);
  EXPECT_TRUE(key.IsEqual(SourceKeyThen({4300})));

  // Without a source: -1 and the keys untouched.
  RavZObjContainer<RavEImageServer> holder;
  auto* alone = new RavEISDevelopDemosaicKX1xBackEnd;
  holder.SetObject(alone);
  RavZCacheManKey untouched, region;
  untouched.AddInt32(77);
  region.AddInt32(78);
  const RavZCacheManKey before = untouched, regionBefore = region;
  RavZRect rect(0, 0, 4, 4);
  EXPECT_EQ(alone->GetCacheManKey(&untouched, &region, &rect), -1);
  EXPECT_TRUE(untouched.IsEqual(before));
  EXPECT_TRUE(region.IsEqual(regionBefore));

  // Dual-pixel records are not taken.
  std::vector<_RAVEKX1xSRPIXEL> sr(4 * 4);
  StageOver<RavEISDevelopDemosaicKX1xBackEnd> wrong(kRavEPixelFormatKX1xSR, sr, 4, 4);
  EXPECT_EQ(wrong.setStatus, -1);
}

// A dual-pixel stage refuses 4010 records, and the record stages answer
// eight bits per byte.
class SrPassThrough : public RavEISDevelopDemosaicBaseT<_RAVEKX1xSRPIXEL, 4011, _RAVEKX1xSRPIXEL, 4011> {
 public:
  int32_t GetClassID() override { return 4991; }
  int16_t PrepareDemosaic(int32_t*, int32_t*, int32_t) override { return 0; }
  int16_t DemosaicLine(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines, int32_t count, int32_t, _RAVZPIXEL32*,
                       int32_t, int32_t) override {
    std::memcpy(out, lines[0], static_cast<size_t>(count) * sizeof *out);
    return 0;
  }
  int16_t FinishDemosaic() override { return 0; }
};

TEST(RavEISDevelopDemosaicRecords, FormatsOfTheRecordStages) {
  std::vector<_RAVEKX1xPIXEL> records(4 * 4);
  StageOver<SrPassThrough> s(kRavEPixelFormatKX1x, records, 4, 4);
  EXPECT_EQ(s.setStatus, -1);
  EXPECT_EQ(s.stage->GetPixelFormat(), 4011);
  EXPECT_EQ(s.stage->GetBytesPerPixel(), 18);
  EXPECT_EQ(s.stage->GetBitsPerPixel(), 144);

  // Record lines of up to 128 bytes sit in the buffer itself, longer ones on
  // 16-byte and, from 4096 bytes, 256-byte boundaries.
  struct Case {
    int32_t count;
    bool inlineStorage;
    uintptr_t alignment;
  } cases[] = {{7, true, 1}, {8, false, 16}, {228, false, 256}};
  for (const Case& c : cases) {
    RavZBufferAligned<_RAVEKX1xSRPIXEL, 128> line;
    ASSERT_NE(line.Alloc(c.count, true), nullptr);
    EXPECT_EQ(line.IsInline(), c.inlineStorage) << c.count;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(line.GetData()) % c.alignment, 0u) << c.count;
  }
}

// --- Diagonal repair --------------------------------------------------------

TEST(RavEISDevelopDemosaic43A, CodeMapping) {
  const int32_t want[] = {-1, -1, -1, -1, 1, 0, 3, 2, 2, 3, 0, 1, -1};
  for (int32_t code = 0; code <= 12; ++code) EXPECT_EQ(RavEISDevelopDemosaic43A::MapCode(code), want[code]) << code;
  EXPECT_EQ(RavEISDevelopDemosaic43A::MapCode(-1), -1);

  const std::vector<uint16_t> m(8 * 8, 50);
  StageOver<RavEISDevelopDemosaic43A> s(RAVE_PIXEL_BAYER, m, 8, 8, 6);
  EXPECT_EQ(s.stage->GetBayerPattern(), 3);
  // Ordinary layouts are refused at opening.
  for (int32_t code : {0, 3, 12}) {
    StageOver<RavEISDevelopDemosaic43A> bad(RAVE_PIXEL_BAYER, m, 8, 8, code);
    EXPECT_EQ(bad.stage->OpenSequentialRead(nullptr, nullptr), -1) << code;
    EXPECT_EQ(bad.source.source->opens, 0);
  }
}

TEST(RavEISDevelopDemosaic43A, RepairsOnlyTheCode4And8Sites) {
  const int32_t w = 12, h = 10;
  for (int32_t code : {4, 7, 8, 10}) {
    // Flat v stays v.
    const std::vector<uint16_t> flat(w * h, 4321);
    StageOver<RavEISDevelopDemosaic43A> f(RAVE_PIXEL_BAYER, flat, w, h, code);
    for (uint16_t v : PullAll<uint16_t>(f.stage, nullptr, w, h)) EXPECT_EQ(v, 4321);

    // Random samples: the other sites are copied; a repaired site whose four
    // diagonal neighbours agree takes their value whatever the weights.
    std::vector<uint16_t> m = StagesMosaic(w, h, 0, 9);
    // A repaired site near the middle.
    int32_t sx = -1, sy = -1;
    for (int32_t y = 4; y < 7 && sx < 0; ++y)
      for (int32_t x = 4; x < 7; ++x) {
        const int32_t c = RavECFACodeAt(x, y, code);
        if (c == 4 || c == 8) {
          sx = x;
          sy = y;
          break;
        }
      }
    ASSERT_GE(sx, 0);
    for (int32_t dy : {-1, 1})
      for (int32_t dx : {-1, 1}) m[static_cast<size_t>(sy + dy) * w + sx + dx] = 900;
    StageOver<RavEISDevelopDemosaic43A> s(RAVE_PIXEL_BAYER, m, w, h, code);
    const std::vector<uint16_t> out = PullAll<uint16_t>(s.stage, nullptr, w, h);
    EXPECT_EQ(out[static_cast<size_t>(sy) * w + sx], 900) << code;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t c = RavECFACodeAt(x, y, code);
        if (c != 4 && c != 8) {
          EXPECT_EQ(out[static_cast<size_t>(y) * w + x], m[static_cast<size_t>(y) * w + x]);
        }
      }
  }
}

// --- Zero fill --------------------------------------------------------------

TEST(RavEISPanaRemoveBlack, FillValue) {
  struct Case {
    uint32_t up, left, right, down, want;
  } cases[] = {
      {100, 0, 0, 300, 200},       // two: their mean
      {100, 200, 200, 300, 200},   // four: the smoother pair dominates
      {0, 0, 0, 0, 0},             // none
      {0, 0, 700, 0, 700},         // one
      {500, 500, 0, 500, 500},     // three equal
      {1, 65535, 65535, 0, 65535}, // three: the odd one weighs nothing
      {65535, 1, 65535, 65535, 65535},
      {65535, 65535, 65535, 65535, 65535},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RavEZeroFillValue(c.up, c.left, c.right, c.down), c.want) << c.up << " " << c.left << " " << c.right
                                                                         << " " << c.down;
}

TEST(RavEISPanaRemoveBlack, FillsZerosFromSameColourNeighbours) {
  const int32_t w = 14, h = 14, x = 6, y = 6;
  std::vector<uint16_t> m(w * h, 1000);
  auto at = [&](int32_t px, int32_t py) -> uint16_t& { return m[static_cast<size_t>(py) * w + px]; };
  // Up 100, down 300, left and right 0 at distance 2 and 200 at distance 4.
  at(x, y) = 0;
  at(x, y - 2) = 100;
  at(x, y + 2) = 300;
  at(x - 2, y) = 0;
  at(x + 2, y) = 0;
  at(x - 4, y) = 200;
  at(x + 4, y) = 200;
  // A zero whose four distance-2 neighbours are zero stays zero.
  at(2, 11) = 0;
  at(2, 9) = 0;
  at(2, 13) = 0;
  at(0, 11) = 0;
  at(4, 11) = 0;
  StageOver<RavEISPanaRemoveBlack> s(RAVE_PIXEL_BAYER, m, w, h);
  const std::vector<uint16_t> out = PullAll<uint16_t>(s.stage, nullptr, w, h);
  EXPECT_EQ(out[static_cast<size_t>(y) * w + x], 200);
  EXPECT_EQ(out[static_cast<size_t>(11) * w + 2], 0);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[static_cast<size_t>(y - 2) * w + x], 100);

  RavZCacheManKey key;
  ASSERT_EQ(s.stage->GetCacheManKey(&key, nullptr, nullptr), 0);
  EXPECT_TRUE(key.IsEqual(SourceKeyThen({3690})));
}

}  // namespace
