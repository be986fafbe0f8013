/*
 * Checks a caching stage by counting how often, and for which rectangles, it opens the source
 * beneath it. A CacheChain puts the cache on top of a CountingSource, and its Read pulls a
 * rectangle through the cache and compares the samples with the formula that generated them. Tests
 * therefore see both sides: the delivered pixels must be right, and the list of opened rectangles
 * tells whether they were rendered or came from the cache. A pass runs open, one GetLine per row,
 * close, and the stage stays locked to the opening thread in between.
 */
#include "RavE/pipeline/RavEImageServerFilterCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "RavZ/tccb/RavZTccb.h"
#include "pipeline_test_support.h"

namespace {

// Inside a 64 x 64 image the three colour samples of all pixels differ, so a misplaced row, column
// or channel shows up. Within a row the value adds at most 63 * 3 + 2 * 7 = 203, less than the row
// step of 211; the largest value, 13496, fits 16 bits.
uint16_t CacheValue(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 3 + y * 211 + c * 7); }

// Records every rectangle it was opened for.
class CountingSource : public TestSource {
 public:
  explicit CountingSource(const RavZRect& image) : TestSource(RAVE_PIXEL_RGB48, image, CacheValue) {}
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override {
    RavZRect r;
    // The clipped rectangle is recorded, and before the base class opens, so an open that fails is
    // listed too.
    ClipRequestRect(&r, rect, false);
    opened.push_back(r);
    return TestSource::OpenSequentialRead(rect, progress);
  }
  std::vector<RavZRect> opened;
};

struct CacheChain {
  RavZObjContainer<RavEImageServer> holder;
  CountingSource* source;
  RavZObjContainer<RavEImageServer> cacheHolder;
  RavEImageServerFilterCache* cache;
  explicit CacheChain(const RavZRect& image = RavZRect(0, 0, 64, 64)) {
    source = NewHeld<CountingSource>(holder, image);
    cache = NewHeld<RavEImageServerFilterCache>(cacheHolder);
    cache->SetSource(holder);
  }
  // Reads rect through the cache and checks every sample.
  void Read(const RavZRect& rect, RavZProgress* progress = nullptr) {
    // Taken from the source's present format, so Read still works after a test changes it: 6 / 2 =
    // 3 words for RGB48, 8 / 2 = 4 for RGBA64. The fourth word is stepped over, not compared.
    const int32_t words = RavEPixelFormatBytes(source->m_format) / 2;
    // A failed ASSERT returns from Read alone; the calling test goes on.
    ASSERT_EQ(cache->OpenSequentialRead(&rect, progress), 0);
    std::vector<uint16_t> line(static_cast<size_t>(rect.Width()) * words);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      ASSERT_EQ(cache->GetLine(line.data()), 0);
      for (int32_t x = rect.left; x < rect.right; ++x)
        for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(line[(x - rect.left) * words + c], CacheValue(x, y, c)) << x << "," << y;
    }
    ASSERT_EQ(cache->CloseSequentialRead(), 0);
  }
};

}  // namespace

TEST(RavEImageServerFilterCache, SecondPassOpensNoSource) {
  CacheChain chain;
  EXPECT_EQ(chain.cache->GetClassID(), 3800);
  const RavZRect all(0, 0, 64, 64);
  chain.Read(all);
  ASSERT_EQ(chain.source->opened.size(), 1u);
  EXPECT_FALSE(chain.cache->IsRenderedPass());
  EXPECT_TRUE(chain.cache->HasCachedResult());
  RecordingProgress progress;
  chain.Read(all, &progress);
  chain.Read(RavZRect(10, 20, 30, 40));
  EXPECT_EQ(chain.source->opened.size(), 1u);
  // The progress must reach 100 even though this pass opened no source.
  EXPECT_EQ(progress.highest, 100);
  EXPECT_FALSE(chain.cache->IsSequentialOnly());  // a cached stage reads in any order

  // The published result is a copy of the cache.
  RavZRectList rects;
  RavZObjContainer<RavZTccb> image;
  int32_t bpp = 0;
  ASSERT_EQ(chain.cache->GetCachedImage(&rects, &image, &bpp), 0);
  EXPECT_EQ(bpp, 6);
  EXPECT_TRUE(RavZRectIsCovered(rects, all));
  ASSERT_NE(image.GetObject(), nullptr);
  EXPECT_NE(image.GetObject(), chain.cache->GetTccb());
}

// The limit for the second read is 160 pixels, a tenth of 1600. With 100 cached, even the 10 x 10
// corner is rendered again; in the third read 1600 of 1920 are cached, and the 40 x 8 band is all
// that is opened.
TEST(RavEImageServerFilterCache, TenthOfTheRequestChoosesTheRoad) {
  CacheChain chain;
  chain.Read(RavZRect(0, 0, 10, 10));
  // 100 of 1600 pixels cached: streamed, the whole request recorded.
  chain.Read(RavZRect(0, 0, 40, 40));
  ASSERT_EQ(chain.source->opened.size(), 2u);
  EXPECT_EQ(chain.source->opened[1], RavZRect(0, 0, 40, 40));
  EXPECT_EQ(chain.cache->GetCachedBounds(), RavZRect(0, 0, 40, 40));
  // 1600 of 1920 cached: only the missing band is rendered.
  chain.Read(RavZRect(0, 0, 40, 48));
  ASSERT_EQ(chain.source->opened.size(), 3u);
  EXPECT_EQ(chain.source->opened[2], RavZRect(0, 40, 40, 48));
}

// What is cached before a whole-image read decides how the missing
// fragments are rendered.
TEST(RavEImageServerFilterCache, FragmentsMergeOnlyWhenWorthIt) {
  // Each cached area exceeds a tenth of the 4096 pixels (the smallest, 22 x 22, is 484); below
  // that the whole request would be streamed and the fragment choice never reached. The band
  // leaves 2048 pixels missing and the large hole 1792, rendered piece by piece. The small hole
  // leaves 3612, so one open of the whole rectangle replaces four.
  struct Case {
    const char* name;
    std::vector<RavZRect> cached;
    std::vector<RavZRect> expectedOpens;
  } cases[] = {
      {"two holes: more than five fragments", {RavZRect(8, 8, 24, 24), RavZRect(36, 36, 52, 52)},
       {RavZRect(0, 0, 64, 64)}},
      {"a band: two fragments", {RavZRect(0, 16, 64, 48)}, {RavZRect(0, 0, 64, 16), RavZRect(0, 48, 64, 64)}},
      {"a large hole: four sparse fragments",
       {RavZRect(8, 8, 56, 56)},
       {RavZRect(0, 0, 64, 8), RavZRect(0, 8, 8, 56), RavZRect(56, 8, 64, 56), RavZRect(0, 56, 64, 64)}},
      {"a small hole: four dense fragments", {RavZRect(22, 22, 44, 44)}, {RavZRect(0, 0, 64, 64)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheChain chain;
    for (const RavZRect& r : c.cached) chain.Read(r);
    // Drops the opens made while filling the cache, leaving those of the whole-image read.
    chain.source->opened.clear();
    chain.Read(RavZRect(0, 0, 64, 64));
    std::vector<RavZRect> opens = chain.source->opened;
    // Both lists are sorted by top, then left, so the order in which fragments are rendered does
    // not matter here.
    auto byPosition = [](const RavZRect& a, const RavZRect& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    };
    std::sort(opens.begin(), opens.end(), byPosition);
    std::vector<RavZRect> expected = c.expectedOpens;
    std::sort(expected.begin(), expected.end(), byPosition);
    EXPECT_EQ(opens, expected);
  }
}

TEST(RavEImageServerFilterCache, PixelSizeChangeEmptiesTheCache) {
  CacheChain chain;
  const RavZRect all(0, 0, 64, 64);
  chain.Read(all);
  // The cache is not told of the change; it has to notice on the next read that a pixel now takes
  // 8 bytes instead of 6 and render everything again.
  chain.source->m_format = RAVE_PIXEL_RGBA64;
  chain.Read(all);
  ASSERT_EQ(chain.source->opened.size(), 2u);
  ASSERT_NE(chain.cache->GetTccb(), nullptr);
  EXPECT_EQ(chain.cache->GetTccb()->GetBytesPerPixel(), 8);
  chain.Read(all);
  EXPECT_EQ(chain.source->opened.size(), 2u);
}

TEST(RavEImageServerFilterCache, BypassWhileEmptyPassesThrough) {
  CacheChain chain;
  // With nothing cached the lines are passed on without being recorded, so the second read finds
  // the cache still empty and opens the source again.
  chain.cache->SetBypassWhileEmpty(true);
  chain.Read(RavZRect(0, 0, 64, 64));
  EXPECT_EQ(chain.cache->GetCachedRectCount(), 0);
  EXPECT_FALSE(chain.cache->HasCachedResult());
  chain.Read(RavZRect(0, 0, 64, 64));
  EXPECT_EQ(chain.source->opened.size(), 2u);
}

TEST(RavEImageServerFilterCache, InvalidationAndLocks) {
  CacheChain chain;
  const RavZRect all(0, 0, 64, 64);
  chain.Read(all);
  // Another thread holds the stage: nothing changes.
  ASSERT_EQ(chain.cache->OpenSequentialRead(&all, nullptr), 0);
  int16_t other = 0;
  // Joined at once, so reading the answer afterwards is no race. A thread of its own is needed
  // because the lock is held by the thread that opened the pass.
  std::thread([&] { other = chain.cache->InvalidateRect(nullptr); }).join();
  EXPECT_EQ(other, -1);
  EXPECT_TRUE(chain.cache->HasCachedResult());
  EXPECT_EQ(chain.cache->CloseSequentialRead(), 0);
  EXPECT_EQ(chain.cache->CloseSequentialRead(), -1);
  // A part forgotten is rendered again; forgetting everything empties it.
  RavZRect part(0, 0, 64, 8);
  // 3584 of 4096 pixels stay cached, well over a tenth, so the next read renders just the
  // forgotten band.
  EXPECT_EQ(chain.cache->InvalidateRect(&part), 0);
  chain.Read(all);
  ASSERT_EQ(chain.source->opened.size(), 2u);
  EXPECT_EQ(chain.source->opened[1], part);
  // A rectangle covering all that is cached acts like a null one: the image itself is released
  // too.
  EXPECT_EQ(chain.cache->InvalidateRect(&all), 0);
  EXPECT_EQ(chain.cache->GetCachedRectCount(), 0);
  EXPECT_EQ(chain.cache->GetTccb(), nullptr);
  EXPECT_FALSE(chain.cache->HasCachedResult());

  // A render holds the stage until ReleaseRenderedTccb; a stray release or
  // close frees nothing.
  RavZRect out;
  ASSERT_EQ(chain.cache->RenderToTccb(&all, nullptr, &out), 0);
  EXPECT_EQ(out, all);
  EXPECT_EQ(chain.cache->CloseSequentialRead(), -1);
  // This thread does not hold the stage, so its release must change nothing; the next call, still
  // refused, proves it.
  std::thread([&] { chain.cache->ReleaseRenderedTccb(); }).join();
  std::thread([&] { other = chain.cache->InvalidateRect(nullptr); }).join();
  EXPECT_EQ(other, -1);
  chain.cache->ReleaseRenderedTccb();
  std::thread([&] { other = chain.cache->InvalidateRect(nullptr); }).join();
  EXPECT_EQ(other, 0);
}

TEST(RavEImageServerFilterCache, AdoptionCopiesTheResult) {
  CacheChain first, second;
  const RavZRect all(0, 0, 64, 64);
  EXPECT_EQ(second.cache->CompareSource(first.cache, 0), -1);  // nothing to adopt yet
  first.Read(all);
  EXPECT_EQ(second.cache->CompareSource(first.source, 0), -1);  // not a caching stage
  // Comparing a cache with itself succeeds even while it is empty.
  EXPECT_EQ(second.cache->CompareSource(second.cache, 0), 0);
  ASSERT_EQ(second.cache->CompareSource(first.cache, 0), 0);
  EXPECT_TRUE(second.cache->HasCachedResult());
  second.Read(all);
  EXPECT_TRUE(second.source->opened.empty());
  // The adopted image is a copy: the first cache can be emptied.
  EXPECT_EQ(first.cache->InvalidateRect(nullptr), 0);
  second.Read(all);
  EXPECT_TRUE(second.source->opened.empty());
}

TEST(RavEImageServerFilterCache, WholeImageRendersEverything) {
  CacheChain chain;
  chain.cache->SetWholeImage(true);
  // An 8 x 8 request makes the stage render all 64 x 64 pixels, so the later read of another
  // corner needs no source.
  chain.Read(RavZRect(4, 4, 12, 12));
  ASSERT_EQ(chain.source->opened.size(), 1u);
  EXPECT_EQ(chain.source->opened[0], RavZRect(0, 0, 64, 64));
  EXPECT_TRUE(chain.cache->HasCachedResult());
  chain.Read(RavZRect(30, 30, 64, 64));
  EXPECT_EQ(chain.source->opened.size(), 1u);
}

TEST(RavEImageServerFilterCache, FindsTheNearest45DegreeStageUpstream) {
  class Layout45 : public RavEImageServerFilter {
   public:
    int32_t GetClassID() override { return RAVE_CLASSID_FILTER_H2S45; }
  };
  CacheChain chain;
  EXPECT_EQ(RavEImageServerFilterCache::FindUpstreamH2S45(chain.cache), nullptr);
  RavZObjContainer<RavEImageServer> layoutHolder;
  Layout45* layout = NewHeld<Layout45>(layoutHolder);
  layout->SetSource(chain.holder);
  RavZObjContainer<RavEImageServer> cacheHolder;
  auto* cache = NewHeld<RavEImageServerFilterCache>(cacheHolder);
  cache->SetSource(layoutHolder);
  EXPECT_EQ(RavEImageServerFilterCache::FindUpstreamH2S45(cache), layout);
  // The search begins at the stage's source, so a 45 degree stage does not find itself.
  EXPECT_EQ(RavEImageServerFilterCache::FindUpstreamH2S45(layout), nullptr);  // upstream only
}
