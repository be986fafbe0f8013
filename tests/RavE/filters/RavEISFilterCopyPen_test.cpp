// The copy-pen retouch stage over strokes built by the pixel-copy
// parameter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilterCopyPen.h"
#include "support/RavTestStageRun.h"

namespace {

struct PenTap {
  int32_t x, y, w;
};
struct PenStroke {
  int32_t x, y;
  std::vector<PenTap> taps;
};

RavZObjContainer<RavZPixelCopyParam> PenStrokes(const std::vector<PenStroke>& strokes) {
  RavZPixelCopyElmList list;
  for (const PenStroke& s : strokes) {
    RavZPixelCopyElm e(s.x, s.y);
    for (const PenTap& t : s.taps) e.m_sources.Add(t.x, t.y, t.w);
    list.Append(e);
  }
  RavZObjContainer<RavZPixelCopyParam> param(new RavZPixelCopyParam(0));
  EXPECT_EQ(param->Build(list, 1, nullptr, 0), 0);
  return param;
}

constexpr int32_t kPenW = 120;
constexpr int32_t kPenH = 100;

uint16_t PenValue(int32_t x, int32_t y, int32_t c) { return uint16_t(x * 97 + y * 31 + c * 1000); }

std::vector<_RAVZPIXEL48> PenImage() {
  std::vector<_RAVZPIXEL48> px(size_t(kPenW) * kPenH);
  for (int32_t y = 0; y < kPenH; ++y)
    for (int32_t x = 0; x < kPenW; ++x)
      px[size_t(y) * kPenW + x] = _RAVZPIXEL48{{PenValue(x, y, 0), PenValue(x, y, 1), PenValue(x, y, 2)}};
  return px;
}

std::vector<_RAVZPIXEL48> PenRetouch(const std::vector<PenStroke>& strokes, bool marking, int16_t* status,
                                  const std::vector<_RAVZPIXEL48>& in = PenImage()) {
  RavTestChain chain(48, in, kPenW, kPenH);
  auto* pen = new RavEISFilterCopyPen;
  EXPECT_EQ(chain.Add(pen), 0);
  EXPECT_EQ(pen->SetCopyParam(PenStrokes(strokes), RavZObjContainer<RavZPixelCopyParam>(), 1, marking), 0);
  return RavTestPull<_RAVZPIXEL48>(pen, nullptr, status);
}

TEST(RavEISFilterCopyPen, TapsMixSourcePixels) {
  const auto in = PenImage();
  int16_t st = -1;
  const auto out = PenRetouch({{10, 20, {{60, 70, 4096}}},               // a copy
                            {11, 20, {{61, 71, 2048}}},               // the mean with its own value
                            {100, 90, {{10, 20, 1024}, {5, 5, 1024}}}},  // reads a retouched pixel's old value
                           false, &st, in);
  ASSERT_EQ(st, 0);
  auto at = [](const std::vector<_RAVZPIXEL48>& v, int32_t x, int32_t y) { return v[size_t(y) * kPenW + x]; };
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(at(out, 10, 20).ch[c], PenValue(60, 70, c));
    EXPECT_EQ(at(out, 11, 20).ch[c], (2048 * PenValue(61, 71, c) + 2048 * PenValue(11, 20, c)) / 4096);
    EXPECT_EQ(at(out, 100, 90).ch[c],
              (1024 * PenValue(10, 20, c) + 1024 * PenValue(5, 5, c) + 2048 * PenValue(100, 90, c)) / 4096);
  }
  // Every other pixel stays.
  EXPECT_EQ(at(out, 12, 20).ch[1], at(in, 12, 20).ch[1]);
  EXPECT_EQ(at(out, 0, 0).ch[2], at(in, 0, 0).ch[2]);
}

TEST(RavEISFilterCopyPen, MarkingTintsChannelTwo) {
  // A source pixel whose channel 2 is 0 becomes 1228 when marked.
  auto in = PenImage();
  in[size_t(40) * kPenW + 50] = _RAVZPIXEL48{{300, 400, 0}};
  int16_t st = -1;
  const auto out = PenRetouch({{1, 1, {{50, 40, 4096}}}}, true, &st, in);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(out[size_t(1) * kPenW + 1].ch[0], 300);
  EXPECT_EQ(out[size_t(1) * kPenW + 1].ch[2], 1228);
}

TEST(RavEISFilterCopyPen, RecordsOfABlockApplyRowByRow) {
  // In one block the later stroke lies on an earlier row: each retouches
  // its own pixel.
  int16_t st = -1;
  const auto out = PenRetouch({{5, 30, {{60, 30, 4096}}}, {6, 10, {{70, 10, 4096}}}, {7, 20, {{80, 20, 4096}}}},
                           false, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(out[size_t(30) * kPenW + 5].ch[1], PenValue(60, 30, 1));
  EXPECT_EQ(out[size_t(10) * kPenW + 6].ch[1], PenValue(70, 10, 1));
  EXPECT_EQ(out[size_t(20) * kPenW + 7].ch[1], PenValue(80, 20, 1));
  EXPECT_EQ(out[size_t(10) * kPenW + 5].ch[1], PenValue(5, 10, 1));
}

TEST(RavEISFilterCopyPen, EightBytePixelsAreLeftAlone) {
  std::vector<_RAVZPIXEL64> wide(size_t(kPenW) * kPenH);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = _RAVZPIXEL64(uint16_t(i), uint16_t(i * 3), uint16_t(i * 5), 9);
  RavTestChain chain(64, wide, kPenW, kPenH);
  auto* pen = new RavEISFilterCopyPen;
  ASSERT_EQ(chain.Add(pen), 0);
  ASSERT_EQ(pen->SetCopyParam(PenStrokes({{1, 1, {{50, 40, 4096}}}}), RavZObjContainer<RavZPixelCopyParam>(), 1, false),
            0);
  int16_t st = -1;
  const auto out = RavTestPull<_RAVZPIXEL64>(pen, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(0, std::memcmp(out.data(), wide.data(), wide.size() * sizeof wide[0]));
}

TEST(RavEISFilterCopyPen, KeysAndChangedRectangles) {
  EXPECT_EQ(RavEISFilterCopyPen::ReduceRect(RavZRect(3, 3, 9, 9), 2), RavZRect(1, 1, 5, 5));
  EXPECT_EQ(RavEISFilterCopyPen::ReduceRect(RavZRect(3, 3, 9, 9), 1), RavZRect(3, 3, 9, 9));
  const auto in = PenImage();
  RavTestChain chain(48, in, kPenW, kPenH);
  auto* pen = new RavEISFilterCopyPen;
  ASSERT_EQ(chain.Add(pen), 0);
  // Without strokes the stage leaves no trace in the keys, and its
  // post-process fails the render.
  RavZCacheManKey bare;
  ASSERT_EQ(pen->GetCacheManKey(&bare, nullptr, nullptr), 0);
  RavZCacheManKey source;
  chain.Source()->GetCacheManKey(&source, nullptr, nullptr);
  EXPECT_EQ(bare.GetValue(), source.GetValue());
  int16_t st = 0;
  RavTestPull<_RAVZPIXEL48>(pen, nullptr, &st);
  EXPECT_NE(st, 0);
  // With strokes and no previous ones: the region key takes the stroke key
  // (the source, a whole image, leaves it unset and the rectangle empty).
  const auto current = PenStrokes({{10, 20, {{60, 70, 4096}}}});
  ASSERT_EQ(pen->SetCopyParam(current, RavZObjContainer<RavZPixelCopyParam>(), 1, false), 0);
  RavZCacheManKey key, key2;
  RavZRect rect(1, 2, 3, 4);
  ASSERT_EQ(pen->GetCacheManKey(&key, &key2, &rect), 0);
  EXPECT_TRUE(key2.IsSet());
  EXPECT_TRUE(rect.IsEmpty());
  EXPECT_NE(key.GetValue(), source.GetValue());
  // Previous strokes: the region to render again is where they changed,
  // reduced, under the chain key followed by the previous strokes' key.
  const auto previous = PenStrokes({{10, 20, {{60, 70, 4096}}}, {100, 90, {{1, 1, 4096}}}});
  ASSERT_EQ(pen->SetCopyParam(current, previous, 2, false), 0);
  EXPECT_TRUE(pen->GetPreviousStrokeKey().IsSet());
  const RavZRect changed = pen->GetChangedRect();
  EXPECT_FALSE(changed.IsEmpty());
  EXPECT_GE(changed.right, 100 / 2);
  RavZCacheManKey again, region;
  ASSERT_EQ(pen->GetCacheManKey(&again, &region, &rect), 0);
  EXPECT_EQ(rect, changed);
  EXPECT_TRUE(region.IsSet());
  EXPECT_NE(region.GetValue(), again.GetValue());
}

}  // namespace
