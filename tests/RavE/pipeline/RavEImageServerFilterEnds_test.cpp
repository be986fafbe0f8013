#include "RavE/pipeline/RavEImageServerFilterEnds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "pipeline_test_support.h"

namespace {

class PassFilter : public RavEImageServerFilter {
 public:
  int32_t GetClassID() override { return 3615; }
};

// The first pixel an end delivers for a source of one colour (v0, v1, v2,
// v3), as output words (16-bit formats) or bytes (format 32); the status in
// *status.
std::vector<uint32_t> FirstPixel(RavEImageServerFilterFrontEnd& end, int32_t format, const RavZChannelInfo& sw,
                                 const uint16_t v[4], int16_t* status) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, format, RavZRect(0, 0, 4, 2),
                                        [v](int32_t, int32_t, int32_t c) { return v[c]; });
  src->m_white = sw;
  end.SetFollowSource(false);
  EXPECT_EQ(end.SetSource(holder), 0);
  std::vector<uint8_t> line(4 * 8 + 16, 0xCD);
  *status = end.OpenSequentialRead(nullptr, nullptr);
  if (*status != 0) return {};
  *status = end.GetLine(line.data());
  end.CloseSequentialRead();
  std::vector<uint32_t> out;
  const int32_t bytes = end.GetBytesPerPixel();
  if (bytes == 4) {
    for (int c = 0; c < 4; ++c) out.push_back(line[c]);
  } else {
    for (int c = 0; c < bytes / 2; ++c) {
      uint16_t w;
      std::memcpy(&w, &line[2 * c], 2);
      out.push_back(w);
    }
  }
  return out;
}

}  // namespace

TEST(Ends, RangeScaling) {
  struct Case {
    bool backEnd;
    int32_t inFormat;
    int32_t depth;
    RavZChannelInfo sw;
    RavZChannelInfo dw;
    uint16_t v[4];
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      // Front end, 24 to 48 bits.
      {false, 24, 48, {{255, 255, 255, 255}}, {{65535, 65535, 65535, 65535}}, {255, 128, 0, 0}, {65535, 32896, 0}},
      // 32 bits to 64: all four scaled.
      {false, 32, 64, {{255, 255, 255, 255}}, {{65535, 65535, 65535, 65535}}, {255, 1, 0, 255}, {65535, 257, 0, 65535}},
      // 32 to 48 bits with whites 255 and 4087: the fixed table.
      {false, 32, 48, {{255, 255, 255, 255}}, {{4087, 4087, 4087, 4087}}, {255, 128, 1, 0}, {4087, 2051, 16}},
      // 32 to 48 bits with other whites: white stays white.
      {false, 32, 48, {{255, 255, 255, 255}}, {{65535, 65535, 65535, 65535}}, {255, 128, 1, 0}, {65535, 32896, 257}},
      // Equal whites clip.
      {false, 64, 48, {{4095, 4095, 4095, 4095}}, {{4095, 4095, 4095, 4095}}, {5000, 4095, 7, 1}, {4095, 4095, 7}},
      // Back end, 48 to 32 bits through the table (whites up to 4095).
      {true, 48, 32, {{4095, 4095, 4095, 65535}}, {{255, 255, 255, 255}}, {4095, 2048, 0, 0}, {255, 128, 0, 255}},
      // Values above the white level are clamped.
      {true, 48, 32, {{4095, 4095, 4095, 65535}}, {{255, 255, 255, 255}}, {65535, 4096, 4094, 0}, {255, 255, 255, 255}},
      // Direct arithmetic above 4095.
      {true, 48, 32, {{65535, 65535, 65535, 65535}}, {{255, 255, 255, 0}}, {65535, 0, 32768, 0}, {255, 0, 128, 0}},
      // Mixed whites: direct arithmetic, clamped to the output white.
      {true, 48, 32, {{4095, 4095, 8000, 65535}}, {{255, 255, 255, 255}}, {5000, 5000, 5000, 0}, {255, 255, 159, 255}},
      // 48 to 64: the fourth channel is the fourth output white.
      {true, 48, 64, {{4095, 4095, 4095, 0}}, {{65535, 65535, 65535, 1000}}, {4095, 1, 2048, 0}, {65535, 16, 32775, 1000}},
      // 64 to 32: all four scaled to bytes.
      {true, 64, 32, {{65535, 65535, 65535, 65535}}, {{255, 255, 255, 255}}, {65535, 257, 0, 65535}, {255, 1, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inFormat << "->" << c.depth << " " << c.v[0]);
    RavEImageServerFilterFrontEnd front;
    RavEImageServerFilterBackEnd back;
    RavEImageServerFilterFrontEnd& end = c.backEnd ? back : front;
    ASSERT_EQ(end.SetOutputDepth(c.depth), 0);
    ASSERT_EQ(end.SetChannelBits(c.dw.ch[0], c.dw.ch[1], c.dw.ch[2], c.dw.ch[3]), 0);
    int16_t st = -9;
    EXPECT_EQ(FirstPixel(end, c.inFormat, c.sw, c.v, &st), c.expected);
    EXPECT_EQ(st, 0);
  }
}

TEST(Ends, Refusals) {
  const uint16_t v[4] = {100, 100, 100, 100};
  int16_t st = 0;
  {
    // A zero colour white fails the front end's line and the back end's open.
    RavEImageServerFilterFrontEnd front;
    FirstPixel(front, 64, RavZChannelInfo{{255, 0, 255, 255}}, v, &st);
    EXPECT_EQ(st, -1);
    RavEImageServerFilterBackEnd back;
    FirstPixel(back, 48, RavZChannelInfo{{0, 4095, 4095, 4095}}, v, &st);
    EXPECT_EQ(st, -1);
    // A zero fourth white clips.
    RavEImageServerFilterBackEnd fourth;
    fourth.SetOutputDepth(64);
    fourth.SetChannelBits(65535, 65535, 65535, 65535);
    EXPECT_EQ(FirstPixel(fourth, 64, RavZChannelInfo{{65535, 65535, 65535, 0}}, v, &st)[3], 100u);
  }
  {
    // The front end takes no 48-bit lines; the back end only 48 or 64.
    RavEImageServerFilterFrontEnd front;
    FirstPixel(front, 48, RavZChannelInfo{{4095, 4095, 4095, 4095}}, v, &st);
    EXPECT_EQ(st, -1);
    RavEImageServerFilterBackEnd back;
    FirstPixel(back, 24, RavZChannelInfo{{255, 255, 255, 255}}, v, &st);
    EXPECT_EQ(st, -1);
    // Depth 48 over a 64-bit source.
    RavEImageServerFilterBackEnd narrow;
    narrow.SetOutputDepth(48);
    FirstPixel(narrow, 64, RavZChannelInfo{{4095, 4095, 4095, 4095}}, v, &st);
    EXPECT_EQ(st, -1);
  }
  RavEImageServerFilterBackEnd back;
  EXPECT_EQ(back.SetChannelBits(4095, 4095, 4094, 1), -1);
  RavZChannelInfo w;
  back.GetChannelInfo(&w);
  EXPECT_EQ(w, (RavZChannelInfo{{255, 255, 255, 255}}));
  EXPECT_EQ(back.SetOutputDepth(24), -1);
  RavEImageServerFilterFrontEnd front;
  EXPECT_EQ(front.SetOutputDepth(32), -1);
  EXPECT_EQ(back.SetOutputMode(16), -1);
  EXPECT_EQ(back.GetOutputMode(), 16);
  back.SetOutputMode(3);
  EXPECT_EQ(back.GetOutputMode(), 16);
  EXPECT_EQ(back.CloseSequentialRead(), -1);  // no pass open
}

TEST(Ends, ChangedOutputWhiteRebuildsTheTable) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 2, 1),
                                        [](int32_t, int32_t, int32_t) { return uint16_t{4095}; });
  src->m_white.Set(4095, 4095, 4095, 65535);
  RavEImageServerFilterBackEnd back;
  back.SetFollowSource(false);
  back.SetSource(holder);
  uint8_t line[8];
  for (const uint16_t white : {uint16_t{255}, uint16_t{128}, uint16_t{255}}) {
    back.SetChannelBits(white, white, white, 255);
    ASSERT_EQ(back.OpenSequentialRead(nullptr, nullptr), 0);
    ASSERT_EQ(back.GetLine(line), 0);
    back.CloseSequentialRead();
    EXPECT_EQ(line[0], white);
  }
}

TEST(Ends, WideningTableGivesTheScaledWords) {
  // 48 to 64 bits from source whites up to 4095 through the back end's
  // table: every value at and around the whites and beyond them, channels
  // scaled and clipped (equal whites), and one back end whose whites change
  // between passes (the table is rebuilt).
  const struct {
    RavZChannelInfo source;
    uint16_t white;
  } cases[] = {{{{4095, 4095, 4095, 4095}}, 65535}, {{{1, 2000, 4095, 0}}, 65535}, {{{4095, 300, 4095, 7}}, 4095},
               {{{49, 49, 49, 0}}, 4095},          {{{4095, 4095, 4095, 0}}, 65535}, {{{4095, 4095, 4095, 0}}, 4095}};
  const int32_t width = 4200;
  RavEImageServerFilterBackEnd back;
  ASSERT_EQ(back.SetOutputDepth(64), 0);
  for (const auto& k : cases) {
    ASSERT_EQ(back.SetChannelBits(k.white, k.white, k.white, 700), 0);
    RavZObjContainer<RavEImageServer> holder;
    // Every value 0..4199 on each channel, then a few far beyond.
    TestSource* src = NewHeld<TestSource>(holder, 48, RavZRect(0, 0, width, 1), [](int32_t x, int32_t, int32_t c) {
      return static_cast<uint16_t>(x < 4190 ? (x + 7 * c) % 4200 : 65535 - x % 3 - c);
    });
    src->m_white = k.source;
    ASSERT_EQ(back.SetSource(holder), 0);
    std::vector<uint16_t> line(static_cast<size_t>(width) * 4);
    ASSERT_EQ(back.OpenSequentialRead(nullptr, nullptr), 0);
    ASSERT_EQ(back.GetLine(line.data()), 0);
    back.CloseSequentialRead();
    for (int32_t x = 0; x < width; ++x) {
      ASSERT_EQ(line[static_cast<size_t>(x) * 4 + 3], 700);
      for (int c = 0; c < 3; ++c) {
        const uint64_t v = x < 4190 ? (x + 7 * c) % 4200 : 65535 - x % 3 - c;
        const uint64_t sw = k.source.ch[c];
        const uint64_t q = sw == k.white ? v : v * k.white / sw;
        ASSERT_EQ(line[static_cast<size_t>(x) * 4 + c], std::min<uint64_t>(q, k.white))
            << x << "," << c << " source white " << sw << " white " << k.white;
      }
    }
  }
}

TEST(Ends, FollowSourceAndColourConversion) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB24, RavZRect(0, 0, 3, 1),
                                        [](int32_t x, int32_t, int32_t) { return static_cast<uint16_t>(x * 100); });
  src->m_white.SetAll(255);
  RavEImageInfo info;
  src->SetImageInfo(&info);
  RavEImageServerFilterFrontEnd front;
  front.SetHighlightMode(true);
  ASSERT_EQ(front.SetSource(holder), 0);
  ASSERT_NE(front.GetColorMatch(), nullptr);  // taken from the source's information
  EXPECT_TRUE(front.GetFollowSource());
  EXPECT_EQ(front.GetColorMatch()->m_highlightWeight, 0);
  EXPECT_EQ(front.GetColorMatch()->m_highlightCompression, 128);
  ASSERT_EQ(front.OpenSequentialRead(nullptr, nullptr), 0);
  uint16_t line[9];
  EXPECT_EQ(front.GetLine(line), 0);
  front.CloseSequentialRead();
  // Gamma 2.2 turns mid grey darker: linear below the input's share.
  EXPECT_EQ(line[0], 0);
  EXPECT_LT(line[3], 100 * 65535 / 255);
  EXPECT_GT(line[3], 0);
  // Keys: the end adds its id and its conversion to the source's key.
  RavZCacheManKey ids;
  ids.AddInt32(3);
  src->SetCacheKeyIds(&ids);
  RavZCacheManKey withConversion;
  ASSERT_EQ(front.GetCacheManKey(&withConversion, nullptr, nullptr), 0);
  front.SetColorMatch(nullptr);
  EXPECT_FALSE(front.GetFollowSource());
  RavZCacheManKey plain;
  ASSERT_EQ(front.GetCacheManKey(&plain, nullptr, nullptr), 0);
  EXPECT_FALSE(plain.IsEqual(withConversion));
  EXPECT_FALSE(plain.IsEqual(ids));
}

TEST(Ends, OutputWhiteAndToneCurves) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 3, 1));
  src->m_white.Set(4095, 4095, 4095, 65535);
  RavEImageServerFilterBackEnd back;
  back.SetFollowSource(false);
  back.SetSource(holder);
  RavZChannelInfo w;
  back.GetOutputWhite(&w);
  EXPECT_EQ(w, (RavZChannelInfo{{255, 255, 255, 255}}));
  const double gamma = RavZColorMatch().GetGamma();
  EXPECT_EQ(back.SetOutputToneCurves(2.0, nullptr, 0), -1);
  ASSERT_NE(back.GetColorMatch(), nullptr);
  EXPECT_DOUBLE_EQ(back.GetColorMatch()->GetGamma(), gamma * 2.0);
  // Two curves: the first applies first.
  const _RAVZVECTOR2 half[2] = {{0, 0}, {1, 0.5}};
  const _RAVZVECTOR2 square[3] = {{0, 0}, {0.5, 0.25}, {1, 1}};
  RavZCurveRGB curves[2];
  for (int c = 0; c < 3; ++c) {
    curves[0].GetCurve(c).SetPoints(half, 2, false);
    curves[1].GetCurve(c).SetPoints(square, 3, false);
  }
  EXPECT_EQ(back.SetOutputToneCurves(1.0, curves, 2), -1);
  RavZCurve applied = back.GetColorMatch()->GetToneCurves().GetCurve(0);
  EXPECT_NEAR(applied.EvaluateLinear(1.0, false), 0.25, 1e-9);
}

TEST(Ends, ChainRenderedIntoATiledImage) {
  // Generated 48-bit lines (white 4095), a pass-through filter and a back end
  // to 64 bits with whites 65535, rendered from the origin.
  RavZObjContainer<RavEImageServer> sourceHolder;
  TestSource* src = NewHeld<TestSource>(
      sourceHolder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 37, 23),
      [](int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>((x * 111 + y * 13 + c * 1000) % 4096); });
  src->m_white.Set(4095, 4095, 4095, 4095);
  RavEImageInfo info;
  src->SetImageInfo(&info);
  RavZObjContainer<RavEImageServer> filterHolder;
  PassFilter* filter = NewHeld<PassFilter>(filterHolder);
  ASSERT_EQ(filter->SetSource(sourceHolder), 0);
  RavZObjContainer<RavEImageServer> backHolder;
  RavEImageServerFilterBackEnd* back = NewHeld<RavEImageServerFilterBackEnd>(backHolder);
  back->SetFollowSource(false);
  ASSERT_EQ(back->SetSource(filterHolder), 0);
  ASSERT_EQ(back->SetOutputDepth(64), 0);
  ASSERT_EQ(back->SetChannelBits(65535, 65535, 65535, 65535), 0);

  RavEImageServerTccb result;
  RecordingProgress progress;
  ASSERT_EQ(result.RenderFrom(back, nullptr, true, &progress, false, 1, true), 0);
  EXPECT_EQ(progress.highest, 100);
  EXPECT_EQ(result.GetPixelFormat(), RAVE_PIXEL_RGBA64);
  ASSERT_EQ(result.OpenSequentialRead(nullptr, nullptr), 0);
  std::vector<uint16_t> line(37 * 4);
  for (int32_t y = 0; y < 23; ++y) {
    ASSERT_EQ(result.GetLine(line.data()), 0);
    for (int32_t x = 0; x < 37; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        const uint32_t v = src->m_value(x, y, c);
        ASSERT_EQ(line[x * 4 + c], v * 65535 / 4095) << x << "," << y << "," << c;
      }
      ASSERT_EQ(line[x * 4 + 3], 65535);
    }
  }
  EXPECT_EQ(result.CloseSequentialRead(), 0);
}
