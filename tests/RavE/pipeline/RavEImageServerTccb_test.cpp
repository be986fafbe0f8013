/*
 * Exercises a stage that holds a finished image in memory and serves it line by line, and a filter
 * that transforms a whole rendered image. The image enters through SetTccb, or through RenderFrom,
 * which pulls a rectangle from another stage, may turn it and moves it to the origin. After that
 * the stage is read like any other source: open, one GetLine per line, close from the same thread.
 * The tests compare the lines served with the generating source, and check refusals, cancelling
 * and the pixel size in memory against the size served.
 */
#include "RavE/pipeline/RavEImageServerTccb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tccb/RavZTccb.h"
#include "pipeline_test_support.h"

namespace {

// Reads rect of a stage line by line with bytes-per-pixel from the stage;
// the buffer is exactly one line long (ASan sees an overrun).
std::vector<std::vector<uint16_t>> ReadAll(RavEImageServer& s, const RavZRect* rect, int16_t* status = nullptr) {
  // Used only to size the lines and count them. The stage still receives the caller's pointer,
  // null included, so its own default rectangle is tested too.
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    s.GetImageRect(&r);
  }
  std::vector<std::vector<uint16_t>> lines;
  int16_t st = s.OpenSequentialRead(rect, nullptr);
  if (st == 0) {
    // Lines are held as 16-bit words, hence the division by 2: 8 pixels of 6 bytes make 24 words.
    const size_t words = static_cast<size_t>(r.Width()) * s.GetBytesPerPixel() / 2;
    for (int32_t y = r.top; y < r.bottom && st == 0; ++y) {
      std::vector<uint16_t> line(words);
      st = s.GetLine(line.data());
      // The line is kept even when its read failed, so callers that care must check the status and
      // not just the number of lines.
      lines.push_back(std::move(line));
    }
    s.CloseSequentialRead();
  }
  if (status) *status = st;
  return lines;
}

class TccbPassFilter : public RavEImageServerFilter {
 public:
  int32_t GetClassID() override { return 3615; }
};

}  // namespace

TEST(TccbStage, SetTccbLevelsFromDepth) {
  RavZTccb* image = RavEAllocTccbForPixelSize(4);
  ASSERT_NE(image, nullptr);
  image->ExpandValidRect(0, 0, 16, 8);
  RavEImageServerTccb s;
  EXPECT_EQ(s.GetPixelFormat(), -1);
  ASSERT_EQ(s.SetTccb(image, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  RavZChannelInfo w;
  s.GetChannelInfo(&w);
  // No levels were passed, so the white level follows from the image: 4 bytes per pixel means 8
  // bits per channel, thus 255.
  EXPECT_EQ(w, (RavZChannelInfo{{255, 255, 255, 255}}));
  EXPECT_EQ(s.GetPixelFormat(), 32);
  EXPECT_EQ(s.GetBitsPerPixel(), 32);
  RavZRect r;
  s.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 16, 8));
  EXPECT_NE(s.GetTccb(), image);  // a copy
  // A null image empties the stage. The rectangle goes and opening fails, but the pixel format
  // stays as last set.
  ASSERT_EQ(s.SetTccb(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  s.GetImageRect(&r);
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(s.GetPixelFormat(), 32);  // unchanged without image or value
  EXPECT_EQ(s.OpenSequentialRead(nullptr, nullptr), -1);
  image->Free();
}

TEST(TccbStage, PullOffTakesGeometryOnly) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB48, RavZRect(5, 5, 45, 35));
  RavEImageInfo info;
  src->SetImageInfo(&info);
  src->m_white.Set(4095, 4095, 4095, 65535);
  RavEImageServerTccb s;
  // With the third argument false only geometry and attributes are taken, and the source is never
  // opened. Its 40 x 30 rectangle at (5, 5) comes out as 30 x 40 at the origin, because
  // orientation 6 is a quarter turn.
  ASSERT_EQ(s.RenderFrom(src, nullptr, false, nullptr, false, 6, true), 0);
  EXPECT_EQ(src->opens, 0);
  RavZRect r;
  s.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 30, 40));
  EXPECT_EQ(s.GetPixelFormat(), RAVE_PIXEL_RGB48);
  RavZChannelInfo w;
  s.GetChannelInfo(&w);
  EXPECT_EQ(w.ch[0], 4095);
  ASSERT_NE(s.GetTccb(), nullptr);
  EXPECT_EQ(s.GetTccb()->GetBytesPerPixel(), 4);  // a placeholder
  EXPECT_EQ(s.OpenSequentialRead(nullptr, nullptr), -1);  // not servable as 48-bit lines
  // No image information: -1.
  TestSource bare(RAVE_PIXEL_RGB48, RavZRect(0, 0, 4, 4));
  // Same kind of call on a source without image information, which RenderFrom requires.
  EXPECT_EQ(s.RenderFrom(&bare, nullptr, false, nullptr, false, 1, false), -1);
}

TEST(TccbStage, Orientation6TurnsThePixels) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGBA64, RavZRect(0, 0, 40, 30));
  RavEImageInfo info;
  info.SetOrientation(6);
  src->SetImageInfo(&info);
  RavZCacheManKey ids;
  ids.AddInt32(42);
  src->SetCacheKeyIds(&ids);
  RavEImageServerTccb s;
  RecordingProgress progress;
  // The fifth argument is false, so the source's own orientation 6 is not added to the requested
  // 6. Together they would make a half turn and keep the image 40 x 30.
  ASSERT_EQ(s.RenderFrom(src, nullptr, true, &progress, false, 6, true), 0);
  RavZRect r;
  s.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 30, 40));
  ASSERT_NE(s.GetImageInfo(), nullptr);
  // The pixels are already turned, so the information must say upright; a reader that honoured a
  // remaining 6 would turn them again.
  EXPECT_EQ(s.GetImageInfo()->GetOrientation(), 1);
  EXPECT_TRUE(s.GetCacheKeyIds().IsEqual(ids));  // the stage shares the chain's key
  const auto lines = ReadAll(s, nullptr);
  ASSERT_EQ(lines.size(), 40u);
  // Output (x, y) is source (y, 29 - x): the first source row is the right
  // column.
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 30; ++x) {
      // Output (0, 0) comes from source (0, 29) and output (29, 0) from source (0, 0). The index
      // steps by 4 words a pixel and so compares channel 0.
      EXPECT_EQ(lines[y][x * 4], src->m_value(y, 29 - x, 0)) << x << "," << y;
    }
  }
  // The image information's orientation composed with the request's: 6
  // then 8 is upright, so the pull keeps the source's rectangle.
  RavEImageServerTccb composed;
  // Here the fifth argument is true and the two orientations add up: 90 + 270 = 360 degrees.
  ASSERT_EQ(composed.RenderFrom(src, nullptr, true, nullptr, true, 8, true), 0);
  composed.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 40, 30));
}

TEST(TccbStage, Served48BitLinesFromAnImageOf8BytePixels) {
  // Rendering at (0, 0) without orientation lets the source render itself:
  // a 48-bit source gives an image of 8-byte pixels.
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 17, 9));
  RavEImageInfo info;
  src->SetImageInfo(&info);
  RavEImageServerTccb s;
  ASSERT_EQ(s.RenderFrom(src, nullptr, true, nullptr, false, 1, true), 0);
  ASSERT_NE(s.GetTccb(), nullptr);
  EXPECT_EQ(s.GetTccb()->GetBytesPerPixel(), 8);
  // Pixels take 8 bytes in memory but 6 in a served line, so a line must be packed pixel by pixel.
  // A plain copy would be 2 bytes further off with each pixel.
  EXPECT_EQ(s.GetBytesPerPixel(), 6);
  const RavZRect part(3, 2, 11, 7);
  int16_t st = -1;
  const auto lines = ReadAll(s, &part, &st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(lines.size(), 5u);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // The part starts at (3, 2), so word x * 3 + c of line y belongs to source pixel (3 + x, 2 +
      // y).
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(lines[y][x * 3 + c], src->m_value(3 + x, 2 + y, c));
    }
  }
}

TEST(TccbStage, CancelAndStrayClose) {
  RavZTccb* image = RavEAllocTccbForPixelSize(8);
  ASSERT_NE(image, nullptr);
  image->ExpandValidRect(0, 0, 4, 4);
  RavEImageServerTccb s;
  const int32_t format = RAVE_PIXEL_RGBA64;
  s.SetTccb(image, nullptr, nullptr, nullptr, &format, nullptr);
  // The stage keeps its own copy, so the test can let go of its image before the pass begins.
  image->Free();
  EXPECT_EQ(s.CloseSequentialRead(), -1);
  RecordingProgress progress;
  ASSERT_EQ(s.OpenSequentialRead(nullptr, &progress), 0);
  uint16_t line[16];
  EXPECT_EQ(s.GetLine(line), 0);
  progress.cancel = true;
  // Cancelling returns 1, which keeps it apart from the failure value -1. The pass stays open
  // after it and still has to be closed by the thread that opened it.
  EXPECT_EQ(s.GetLine(line), 1);
  int16_t other = 0;
  std::thread t([&] { other = s.CloseSequentialRead(); });
  t.join();
  EXPECT_EQ(other, -1);
  EXPECT_EQ(s.CloseSequentialRead(), 0);
  EXPECT_EQ(s.CloseSequentialRead(), -1);
}

TEST(TccbStage, ChainThroughAFilter) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGBA64, RavZRect(0, 0, 12, 6));
  RavEImageInfo info;
  src->SetImageInfo(&info);
  RavZObjContainer<RavEImageServer> filterHolder;
  TccbPassFilter* f = NewHeld<TccbPassFilter>(filterHolder);
  ASSERT_EQ(f->SetSource(holder), 0);
  RavEImageServerTccb s;
  RecordingProgress progress;
  const RavZRect rect(2, 1, 10, 5);
  ASSERT_EQ(s.RenderFrom(f, &rect, true, &progress, false, 1, true), 0);
  RavZRect r;
  s.GetImageRect(&r);
  // The rectangle from (2, 1) to (10, 5) keeps its 8 x 4 size, and its first pixel is source pixel
  // (2, 1).
  EXPECT_EQ(r, RavZRect(0, 0, 8, 4));  // moved to the origin
  const auto lines = ReadAll(s, nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0][0], src->m_value(2, 1, 0));
  EXPECT_EQ(progress.highest, 100);
}

namespace {

// A random-access filter whose transform copies the rendered image.
class CopyFilter : public RavEImageServerFilterTccb {
 public:
  int32_t GetClassID() override { return 3520; }
  RavZTccb* TransformTccb(RavZTccb* image, const RavZRect& rect, const RavZRect&, const RavZRect&) override {
    ++transforms;
    return image->CreateCopyRect(rect, -1, 0, nullptr);
  }
  int32_t transforms = 0;
};

}  // namespace

TEST(RandomAccessFilter, Serves48BitPixelsFromItsRenderedImage) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* src = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 9, 7));
  CopyFilter f;
  ASSERT_EQ(f.SetSource(holder), 0);
  EXPECT_EQ(f.CloseSequentialRead(), -1);
  const RavZRect part(2, 1, 8, 6);
  int16_t st = -1;
  const auto lines = ReadAll(f, &part, &st);
  EXPECT_EQ(st, 0);
  // The whole part is transformed once, and all five lines are served from that result.
  EXPECT_EQ(f.transforms, 1);
  ASSERT_EQ(lines.size(), 5u);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(lines[y][x * 3 + c], src->m_value(2 + x, 1 + y, c));
    }
  }
  EXPECT_EQ(f.GetTccb(), nullptr);  // freed at the close
  _RAVZVECTOR2 p{3.4, 2.6};
  // Points go to the nearest whole pixel, 3.4 to 3 and 2.6 to 3. The same variable is input and
  // output here.
  f.MapPointToOutput(&p, p);
  EXPECT_EQ(p.x, 3.0);
  EXPECT_EQ(p.y, 3.0);
  // A source that renders nothing fails the open.
  src->failOpen = true;
  EXPECT_EQ(f.OpenSequentialRead(nullptr, nullptr), -1);
  // The failed open left no pass behind, so there is nothing to close.
  EXPECT_EQ(f.CloseSequentialRead(), -1);
}

TEST(TccbStage, LinesTooLongForMemoryAreRefused) {
  // 400 million pixels in a line: more bytes than a line may hold.
  TestSource wide(RAVE_PIXEL_RGB48, RavZRect(0, 0, 400000000, 2));
  // At 6 bytes a pixel the line needs 2,400,000,000 bytes, more than the 2,147,483,647 a signed
  // 32-bit count can hold. The render must fail and leave no image.
  EXPECT_EQ(wide.RenderToTccb(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(wide.GetTccb(), nullptr);
  RavEImageInfo info;
  // Without image information RenderFrom would return -1 for that reason alone, and the length
  // check would not be tested.
  wide.SetImageInfo(&info);
  RavEImageServerTccb s;
  const RavZRect off(5, 0, 400000000, 2);  // not at the origin: the line loop
  EXPECT_EQ(s.RenderFrom(&wide, &off, true, nullptr, false, 1, false), -1);
}

TEST(TccbStage, PlaceholderBackground) {
  RavZTccb* image = RavEAllocTccbForPixelSize(4);
  ASSERT_NE(image, nullptr);
  uint8_t px[4] = {0, 0, 0, 0};
  // The point lies far outside anything stored, so the answer is the image's background colour and
  // the call still succeeds.
  ASSERT_EQ(image->GetPixel(1000, -50, px), 0);
  EXPECT_EQ(px[0], 0xFF);
  EXPECT_EQ(px[2], 0xFF);
  EXPECT_EQ(px[3], 0x00);
  image->Free();
  RavZTccb* wide = RavEAllocTccbForPixelSize(8);
  ASSERT_NE(wide, nullptr);
  uint8_t p8[8];
  // Filled with a nonzero value so that a zero afterwards must have been written by GetPixel. The
  // background with 8-byte pixels starts with 0, unlike the 0xFF of the 4-byte image.
  std::memset(p8, 0x11, sizeof(p8));
  ASSERT_EQ(wide->GetPixel(3, 3, p8), 0);
  EXPECT_EQ(p8[0], 0);
  wide->Free();
}
