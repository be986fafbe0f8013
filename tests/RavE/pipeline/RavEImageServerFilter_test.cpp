/*
 * Exercises the base behaviour of a filter stage that passes its source through. An open trims the
 * request to the source's image, takes the source's attributes for the length of the pass and
 * opens the source; GetLine then fills just the part of each line that the source covers, and a
 * close from the opening thread ends the pass. The tests also cover nested passes, calls without a
 * source, the text dump and cache keys. Counters in the source show which calls really reached it.
 */
#include "RavE/pipeline/RavEImageServerFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "pipeline_test_support.h"

namespace {

// Supplies nothing but a class id, so what the tests see is the base class at work. The id is a
// plain member because one test changes it.
class FilterPass : public RavEImageServerFilter {
 public:
  int32_t GetClassID() override { return m_id; }
  int32_t m_id = 3615;
};

struct FilterChain {
  explicit FilterChain(int32_t format = RAVE_PIXEL_RGB48, RavZRect image = RavZRect(0, 0, 20, 10)) {
    source = NewHeld<TestSource>(sourceHolder, format, image);
    // EXPECT is used because a constructor cannot contain the ASSERT macros, which return from the
    // function.
    EXPECT_EQ(filter.SetSource(sourceHolder), 0);
  }
  RavZObjContainer<RavEImageServer> sourceHolder;
  TestSource* source;
  FilterPass filter;
};

}  // namespace

TEST(Filter, RequestLeftAndAboveTheSource) {
  FilterChain c;
  // The request is 30 pixels by 13 lines, of which the source covers the last 20 pixels and the
  // last 10 lines.
  const RavZRect request(-10, -3, 20, 10);
  ASSERT_EQ(c.filter.OpenSequentialRead(&request, nullptr), 0);
  EXPECT_EQ(c.source->m_rect, RavZRect(0, 0, 20, 10));
  std::vector<uint16_t> line(30 * 3, 0xEEEE);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.filter.GetLine(line.data()), 0);
    EXPECT_EQ(c.source->lines, 0);  // lines above the image read nothing
  }
  EXPECT_EQ(line[0], 0xEEEE);
  ASSERT_EQ(c.filter.GetLine(line.data()), 0);
  EXPECT_EQ(c.source->lines, 1);
  for (int x = 0; x < 10 * 3; ++x) EXPECT_EQ(line[x], 0xEEEE);  // first 10 pixels untouched
  EXPECT_EQ(line[10 * 3], 0);  // source pixel (0, 0), channel 0
  EXPECT_EQ(line[11 * 3 + 1], 7 + 1);
  // Lines are counted in the request's coordinates: it started at -3 and four lines were read.
  EXPECT_EQ(c.filter.GetCurrentLine(), 1);
  EXPECT_EQ(c.filter.CloseSequentialRead(), 0);
  EXPECT_EQ(c.source->closes, 1);
}

TEST(Filter, RequestWhollyOutsideOpensNoSource) {
  FilterChain c;
  const RavZRect request(100, 100, 110, 104);
  // A request without any overlap is not an error: the pass opens, each line succeeds and the
  // buffer keeps its content.
  ASSERT_EQ(c.filter.OpenSequentialRead(&request, nullptr), 0);
  uint16_t line[30];
  std::memset(line, 0x5A, sizeof(line));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.filter.GetLine(line), 0);
  EXPECT_EQ(line[0], 0x5A5A);
  EXPECT_EQ(c.filter.CloseSequentialRead(), 0);
  EXPECT_EQ(c.source->opens, 0);
  EXPECT_EQ(c.source->closes, 0);
}

TEST(Filter, AttributesCachedWhileOpen) {
  FilterChain c;
  c.source->m_white.Set(4095, 4095, 4095, 65535);
  ASSERT_EQ(c.filter.OpenSequentialRead(nullptr, nullptr), 0);
  // The source changes in the middle of a pass. The filter must keep its first answers, since the
  // reader sized its line buffer from them.
  c.source->m_format = RAVE_PIXEL_RGBA64;
  c.source->m_image = RavZRect(0, 0, 5, 5);
  c.source->m_white.SetAll(1);
  RavZRect r;
  c.filter.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 20, 10));
  EXPECT_EQ(c.filter.GetPixelFormat(), RAVE_PIXEL_RGB48);
  EXPECT_EQ(c.filter.GetBytesPerPixel(), 6);
  RavZChannelInfo w;
  c.filter.GetChannelInfo(&w);
  EXPECT_EQ(w.ch[0], 4095);
  EXPECT_EQ(c.filter.CloseSequentialRead(), 0);
  // Idle: the source's answers.
  EXPECT_EQ(c.filter.GetPixelFormat(), RAVE_PIXEL_RGBA64);
  c.filter.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 5, 5));
}

TEST(Filter, NoSourceDefaults) {
  FilterPass f;
  EXPECT_EQ(f.OpenSequentialRead(nullptr, nullptr), -1);
  EXPECT_EQ(f.GetLine(nullptr), -1);
  EXPECT_EQ(f.CloseSequentialRead(), -1);
  EXPECT_EQ(f.GetBitsPerPixel(), -1);
  EXPECT_EQ(f.GetCfaLayout(), 1);
  EXPECT_EQ(f.GetImageInfo(), nullptr);
  EXPECT_EQ(f.PrepareRegion(0, 0), -1);
  _RAVZVECTOR2 p{1, 2};
  // The last argument decides whether a missing source is reported as a failure.
  EXPECT_EQ(f.MapPointForward(&p, p, true), -1);
  EXPECT_EQ(f.MapPointForward(&p, p, false), 0);
  // A negative margin becomes 0.
  f.SetMargins(-5, 0);
  EXPECT_EQ(f.GetMarginX(), 0);
  EXPECT_EQ(f.GetMarginY(), 0);
}

TEST(Filter, AsFilterOrScan) {
  FilterPass scan;
  scan.m_id = 5010;
  EXPECT_EQ(RavEImageServerFilter::AsFilterOrScan(&scan), &scan);
  TestSource generator(RAVE_PIXEL_RGB48, RavZRect(0, 0, 1, 1));
  EXPECT_EQ(RavEImageServerFilter::AsFilterOrScan(&generator), nullptr);
}

TEST(Filter, ChainDumpAndUncacheableKey) {
  FilterChain c;
  RavZString text;
  c.filter.Dump(&text);
  const std::string t = static_cast<const char*>(text);
  const size_t input = t.find("ClassName:RavEISGenerate ");
  const size_t filter = t.find("ClassName:RavEISFilterNop ");
  ASSERT_NE(input, std::string::npos);
  ASSERT_NE(filter, std::string::npos);
  // The dump lists the chain in data order, the source before the filter that reads it.
  EXPECT_LT(input, filter);
  RavZCacheManKey key;
  RavZCacheManKey ids;
  ids.AddInt32(9);
  c.source->SetCacheKeyIds(&ids);
  EXPECT_EQ(c.filter.GetSourceCacheManKey(&key, nullptr, nullptr), 0);
  // The source's key can be built from its ids, yet the filter gives none for its own result. A -1
  // here therefore does not mean that the source lacks ids.
  EXPECT_EQ(c.filter.GetCacheManKey(&key, nullptr, nullptr), -1);
}

TEST(Filter, StrayCloseTouchesNothing) {
  FilterChain c;
  EXPECT_EQ(c.filter.CloseSequentialRead(), -1);  // no pass at all
  ASSERT_EQ(c.filter.OpenSequentialRead(nullptr, nullptr), 0);
  int16_t otherThread = 0;
  // A pass belongs to the thread that opened it, so a close from another thread is refused and the
  // source stays open.
  std::thread t([&] { otherThread = c.filter.CloseSequentialRead(); });
  t.join();
  EXPECT_EQ(otherThread, -1);
  EXPECT_EQ(c.source->closes, 0);
  EXPECT_TRUE(c.filter.IsOpenByCaller());
  EXPECT_EQ(c.filter.CloseSequentialRead(), 0);
  EXPECT_EQ(c.source->closes, 1);
  EXPECT_EQ(c.filter.CloseSequentialRead(), -1);
  EXPECT_EQ(c.source->closes, 1);
}

TEST(Filter, NestedOpensFreeTheLockAtTheLastClose) {
  FilterChain c;
  ASSERT_EQ(c.filter.OpenSequentialRead(nullptr, nullptr), 0);
  // The same thread may open again without blocking. Each level needs its own close, and each one
  // reaches the source, which explains the three opens counted at the end.
  ASSERT_EQ(c.filter.OpenSequentialRead(nullptr, nullptr), 0);
  ASSERT_EQ(c.filter.CloseSequentialRead(), 0);
  std::atomic<bool> opened{false};
  std::thread t([&] {
    if (c.filter.OpenSequentialRead(nullptr, nullptr) == 0) {
      opened = true;
      c.filter.CloseSequentialRead();
    }
  });
  // Gives the thread time to reach its open, which must block. If the thread starts late the check
  // below proves less, but it does not fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(opened);  // one level still held
  ASSERT_EQ(c.filter.CloseSequentialRead(), 0);
  t.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(c.source->opens, 3);
  EXPECT_EQ(c.source->closes, 3);
}
