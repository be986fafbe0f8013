/*
 * Checks the sliding window of source lines that RavFBuffer keeps, the default answers of the
 * stage interface, and the rotation of rectangles by right angles. WindowStage turns the window
 * into visible output: Open checks the descriptor and allocates n lines, then each GetLine moves
 * the window on and returns one byte per held line. Since the source numbers its rows in that byte
 * and counts its reads, a test sees both which rows are held and how often rows were fetched.
 */
#include "fastdevelop/RavFBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "FastTestSource.h"

namespace {

// A minimal line stage over the window: answers the window's first byte of
// each line, so tests can see which source lines it holds.
class WindowStage : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override {
    if (info) info[0] = info[1] = 0;
    return 0;
  }
  int16_t GetDefaultParam(void*) override { return 0; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void*) override {
    if (int16_t st = CheckDescriptor(in); st != 0) return st;
    if (out) *out = *in;
    return AllocLines(in, source, n);
  }
  int16_t GetLine(void* context, void* line) override {
    unsigned char* lines[kMaxLines];
    if (int16_t st = GetSourceLines(context, lines); st != 0) return st;
    auto* out = static_cast<unsigned char*>(line);
    // Writes n bytes, not a full image row, so callers size their buffer by n.
    for (int32_t i = 0; i < n; ++i) out[i] = lines[i][0];
    return 0;
  }
  int16_t End() override { return Close(); }
  int16_t CheckPixelFormat(int32_t f) override { return f == 24 ? 0 : RAVF_ERR_FORMAT; }
  int32_t n = 5;
};

FastTestSource Numbered(int32_t lines) {
  FastTestSource s(2, lines, 3);
  for (int32_t y = 0; y < lines; ++y) s.Row(y)[0] = static_cast<uint8_t>(y);
  return s;
}

}  // namespace

TEST(FastBufferTest, WindowRepeatsEdgeLines) {
  FastTestSource src = Numbered(3);
  WindowStage stage;
  const _RAVFIMAGEINFO info = src.Info();
  ASSERT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), 0);
  std::vector<uint8_t> out(5);
  // Line y holds rows y - 2 to y + 2, clamped to 0 to 2: for y = 1 the rows -1 to 3 become 0, 0,
  // 1, 2, 2.
  const std::vector<std::vector<uint8_t>> expected = {{0, 0, 0, 1, 2}, {0, 0, 1, 2, 2}, {0, 1, 2, 2, 2}};
  for (const auto& e : expected) {
    ASSERT_EQ(stage.GetLine(&src, out.data()), 0);
    EXPECT_EQ(out, e);
  }
  EXPECT_EQ(src.calls, 3);
  EXPECT_EQ(stage.GetLinesDelivered(), 3);
}

TEST(FastBufferTest, ShortStreamIsNeverReadPastItsEnd) {
  FastTestSource src = Numbered(2);
  WindowStage stage;
  stage.n = 9;
  const _RAVFIMAGEINFO info = src.Info();
  ASSERT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), 0);
  std::vector<uint8_t> out(9);
  ASSERT_EQ(stage.GetLine(&src, out.data()), 0);
  // Rows -4 to 4: five fall on row 0 and four on row 1. A third read would get -99 from the source
  // and fail the call.
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 1, 1, 1}));
  ASSERT_EQ(stage.GetLine(&src, out.data()), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(src.calls, 2);
}

TEST(FastBufferTest, OneLineWindowReadsEachLineOnce) {
  FastTestSource src = Numbered(4);
  WindowStage stage;
  stage.n = 1;
  const _RAVFIMAGEINFO info = src.Info();
  ASSERT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), 0);
  uint8_t out = 0;
  for (int32_t y = 0; y < 4; ++y) {
    ASSERT_EQ(stage.GetLine(&src, &out), 0);
    EXPECT_EQ(out, y);
  }
  EXPECT_EQ(src.calls, 4);
}

TEST(FastBufferTest, WindowSizeLimits) {
  FastTestSource src = Numbered(3);
  const _RAVFIMAGEINFO info = src.Info();
  WindowStage stage;
  for (int32_t n : {0, 64, -1}) {
    stage.n = n;
    EXPECT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), RAVF_ERR_WINDOW) << n;
  }
  // 63 is the largest window taken, and the refused opens before it leave the stage usable.
  stage.n = 63;
  EXPECT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), 0);
}

TEST(FastBufferTest, SourceStatusPassesThroughWithCountersKept) {
  FastTestSource src = Numbered(12);
  src.failLine = 7;
  WindowStage stage;
  stage.n = 3;
  const _RAVFIMAGEINFO info = src.Info();
  ASSERT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), 0);
  std::vector<uint8_t> out(3);
  // The 3-line window reads one line ahead: output line 6 needs line 7.
  for (int32_t y = 0; y < 6; ++y) ASSERT_EQ(stage.GetLine(&src, out.data()), 0);
  EXPECT_EQ(stage.GetLine(&src, out.data()), -5);
  EXPECT_EQ(stage.GetLinesDelivered(), 6);
  EXPECT_EQ(stage.GetLinesFetched(), 7);
  // The source did not advance on its failure, so the retry gets row 7 and the window goes on
  // without a gap.
  src.failLine = -1;
  ASSERT_EQ(stage.GetLine(&src, out.data()), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{5, 6, 7}));
}

TEST(FastBufferTest, MarkedLayoutIsRefusedBeforeTheFormat) {
  FastTestSource src = Numbered(3);
  _RAVFIMAGEINFO info = src.Info();
  info.unsupportedLayout = 1;
  info.pixelFormat = 7;
  WindowStage stage;
  // Layout mark and format are both bad here: the mark has to win, and the format error shows once
  // the mark is cleared.
  EXPECT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), RAVF_ERR_LAYOUT);
  info.unsupportedLayout = 0;
  EXPECT_EQ(stage.Open(&info, nullptr, FastTestSource::Read, nullptr), RAVF_ERR_FORMAT);
}

TEST(FastBaseTest, DefaultSlots) {
  WindowStage stage;
  RavZRect r(5, 5, 5, 5);
  stage.GetKernelRect(&r, nullptr, nullptr);
  EXPECT_EQ(r, RavZRect(0, 0, 1, 1));
  EXPECT_EQ(stage.Analyze(nullptr, nullptr, nullptr, nullptr, 0), RAVF_ERR_UNSUPPORTED);
  EXPECT_EQ(stage.Reserved9(), 0);
  EXPECT_EQ(stage.Reserved10(), RAVF_ERR_UNSUPPORTED);
}

TEST(FastRotateRectTest, RightAnglesAndOthers) {
  const RavZRect r(10, 20, 50, 30);
  const RavZPoint c(100, 60);
  struct Case {
    int32_t angle;
    RavZRect expected;
  };
  // At 90 degrees x becomes cx - cy + y and y becomes cx + cy - x. The new top, 160 - 50 = 110,
  // therefore comes from the old right edge, which keeps the edges in order and gives (60, 110,
  // 70, 150). 45 and also 360 answer an empty rectangle, so a caller has to reduce a full turn to
  // 0 first.
  const Case cases[] = {
      {0, r},
      {90, RavZRect(100 - 60 + 20, 100 + 60 - 50, 100 - 60 + 30, 100 + 60 - 10)},
      {180, RavZRect(200 - 50, 120 - 30, 200 - 10, 120 - 20)},
      {270, RavZRect(160 - 30, 60 - 100 + 10, 160 - 20, 60 - 100 + 50)},
      {45, RavZRect(0, 0, 0, 0)},
      {360, RavZRect(0, 0, 0, 0)},
  };
  for (const Case& k : cases) EXPECT_EQ(RavFRotateRect(r, c, k.angle), k.expected) << k.angle;
  EXPECT_EQ(RavFRotateRect(RavFRotateRect(r, c, 90), c, 270), r);
  EXPECT_EQ(RavFRotateRect(RavFRotateRect(r, c, 180), c, 180), r);
  // Rotating keeps the size with width and height exchanged.
  const RavZRect q = RavFRotateRect(r, c, 90);
  EXPECT_EQ(q.Width(), r.Height());
  EXPECT_EQ(q.Height(), r.Width());
}
