#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaic0.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZProgress.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestSplitDemosaicStage.h"

// Counts heap allocations while armed, to show that rows allocate nothing.
// Not under ThreadSanitizer, whose runtime owns operator new (the program
// then links and runs the threaded tests under it; the count is skipped).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RAV_TEST_NO_NEW_COUNT 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RAV_TEST_NO_NEW_COUNT 1
#endif
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<int64_t> g_allocations{0};
}  // namespace

#ifndef RAV_TEST_NO_NEW_COUNT
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static void* CountedAlloc(size_t size) noexcept {
  if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  return std::malloc(size ? size : 1);
}
void* operator new(size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif  // RAV_TEST_NO_NEW_COUNT

namespace {

// The process-wide thread service for one test.
class ThreadServiceScope {
 public:
  ThreadServiceScope() : m_holder(new RavYThreadService()) {
    m_holder->Start(4);
    RavZThreadServiceGlobal() = m_holder;
  }
  ~ThreadServiceScope() {
    m_holder->Stop();
    RavZThreadServiceGlobal().SetObject(nullptr);
  }

 private:
  RavZObjContainer<RavZThreadService> m_holder;
};

std::vector<uint16_t> Mosaic(int32_t w, int32_t h, int32_t phase, uint64_t seed = 3) {
  return RavTestMosaic(RavTestMakeScene(RavTestSceneKind::Mixed, w, h, seed, 4), phase);
}

TEST(RavEISDevelopDemosaicBase, RefusesASourceOfAnotherFormat) {
  // A 17 -> 48 stage over records of format 4010: refused when set.
  std::vector<_RAVEKX1xPIXEL> records(16 * 4);
  StageOver<RavEISDevelopDemosaicBL> wrong(kRavEPixelFormatKX1x, records, 16, 4);
  EXPECT_EQ(wrong.setStatus, -1);
  EXPECT_EQ(wrong.stage->GetSource(), nullptr);
  EXPECT_EQ(wrong.stage->OpenSequentialRead(nullptr, nullptr), -1);

  // A source that answers 4010 only after it was set: refused at opening,
  // and the stage stays closed (another thread can open it).
  StageOver<RavEISDevelopDemosaicBL> s(RAVE_PIXEL_BAYER, Mosaic(16, 4, 0), 16, 4);
  ASSERT_EQ(s.setStatus, 0);
  s.source.source->SetFormatAnswer(kRavEPixelFormatKX1x, 14);
  EXPECT_EQ(s.stage->OpenSequentialRead(nullptr, nullptr), -1);
  EXPECT_EQ(s.source.source->opens, 0);
  s.source.source->SetFormatAnswer(RAVE_PIXEL_BAYER, 2);
  int16_t other = -2;
  std::thread([&] {
    other = s.stage->OpenSequentialRead(nullptr, nullptr);
    if (other == 0) s.stage->CloseSequentialRead();
  }).join();
  EXPECT_EQ(other, 0);

  // Answers of the frame.
  EXPECT_EQ(s.stage->GetPixelFormat(), 48);
  EXPECT_EQ(s.stage->GetBitsPerPixel(), 48);
  EXPECT_EQ(s.stage->GetBytesPerPixel(), 6);
}

TEST(RavEISDevelopDemosaicBase, EmptyOrInvertedRequestFailsBeforePreparing) {
  StageOver<RavTestSplitDemosaicStage> s(RAVE_PIXEL_BAYER, Mosaic(8, 8, 0), 8, 8);
  for (const RavZRect& r : {RavZRect(4, 0, 4, 8), RavZRect(0, 5, 8, 2), RavZRect(INT32_MIN, 0, INT32_MAX, 2)}) {
    EXPECT_EQ(s.stage->OpenSequentialRead(&r, nullptr), -1);
  }
  EXPECT_EQ(s.stage->prepares, 0);
  EXPECT_EQ(s.source.source->opens, 0);

  // A source of one row cannot fill a window: the opening fails after
  // preparing, undoes the preparation and leaves the stage free (a second
  // thread's opening answers instead of waiting).
  StageOver<RavTestSplitDemosaicStage> thin(RAVE_PIXEL_BAYER, Mosaic(8, 1, 0), 8, 1);
  EXPECT_EQ(thin.stage->OpenSequentialRead(nullptr, nullptr), -1);
  EXPECT_EQ(thin.stage->prepares, 1);
  EXPECT_EQ(thin.stage->finishes, 1);
  int16_t other = 0;
  std::thread([&] { other = thin.stage->OpenSequentialRead(nullptr, nullptr); }).join();
  EXPECT_EQ(other, -1);
}

TEST(RavEISDevelopDemosaicBase, ThreadConfiguration) {
  struct Case {
    bool service;
    int32_t mode, maxParallel, maxPipeline, request;
    int32_t wantOut, wantCount, wantBase;
  } cases[] = {
      {false, 2, 4, 1, 0, 1, 1, 1},
      {true, 2, 4, 1, 0, 1, 1, 1},
      {true, 2, 4, 1, 6, 4, 4, 4},
      {true, 1, 4, 1, 6, 2, 2, 2},
      {false, 2, 4, 1, 6, 2, 2, 2},
      {false, 2, 1, 1, 6, 1, 1, 1},
      {true, 10, 4, 128, 32, 32, 32, 1},
      {true, 10, 4, 1, 32, 1, 1, 1},
      {true, 10, 4, 500, 300, 128, 128, 1},
      {false, 10, 4, 128, 32, 1, 1, 1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ThreadServiceScope> service(c.service ? new ThreadServiceScope : nullptr);
    RavZObjContainer<RavEImageServer> holder;
    auto* stage = new RavTestSplitDemosaicStage(c.maxParallel, c.maxPipeline);
    holder.SetObject(stage);
    EXPECT_EQ(stage->SetMode(c.mode), 0);
    int32_t out = -1;
    EXPECT_EQ(stage->SetThreadCount(c.request, &out), 0);
    EXPECT_EQ(out, c.wantOut) << c.mode << " " << c.request;
    EXPECT_EQ(stage->GetThreadCount(), c.wantCount) << c.mode << " " << c.request;
    EXPECT_EQ(stage->RavEThread::GetThreadCount(), c.wantBase) << c.mode << " " << c.request;
  }

  // A count set in mode 2 carries over into mode 10 as pipeline threads.
  ThreadServiceScope service;
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavTestSplitDemosaicStage(4, 8);
  holder.SetObject(stage);
  ASSERT_EQ(stage->SetThreadCount(4, nullptr), 0);
  ASSERT_EQ(stage->SetMode(10), 0);
  EXPECT_EQ(stage->GetPipelineThreads(), 4);
  EXPECT_EQ(stage->GetThreadCount(), 4);
  EXPECT_EQ(stage->RavEThread::GetThreadCount(), 1);
}

TEST(RavEISDevelopDemosaicBase, PartBoundsAndSplitOutputs) {
  const int32_t three[] = {0, 3, 6, 10}, four[] = {0, 2, 5, 7, 10};
  for (int32_t k = 0; k <= 3; ++k) EXPECT_EQ(RavEDemosaicPartBound(k, 10, 3), three[k]);
  for (int32_t k = 0; k <= 4; ++k) EXPECT_EQ(RavEDemosaicPartBound(k, 10, 4), four[k]);

  // The same rows whole and split in 2 and 4 parts (4 with the service),
  // and in mode 10, which a GetMaxThreads of 1 keeps direct.
  const int32_t w = 203, h = 9;
  const std::vector<uint16_t> mosaic = Mosaic(w, h, 2);
  std::vector<std::vector<_RAVZPIXEL48>> outputs;
  ThreadServiceScope service;
  for (int32_t mode : {2, 10}) {
    for (int32_t request : {1, 2, 4}) {
      StageOver<RavTestSplitDemosaicStage> s(RAVE_PIXEL_BAYER, mosaic, w, h, 2);
      ASSERT_EQ(s.stage->SetMode(mode), 0);
      ASSERT_EQ(s.stage->SetThreadCount(request, nullptr), 0);
      outputs.push_back(PullAll<_RAVZPIXEL48>(s.stage, nullptr, w, h));
      EXPECT_EQ(s.stage->maxParts.load(), mode == 10 ? 1 : request);
    }
  }
  for (size_t i = 1; i < outputs.size(); ++i)
    EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[i].data(), outputs[0].size() * 6), 0) << i;
}

TEST(RavEISDevelopDemosaicBase, RequestBeyondTheSourceKeepsTheCfaPattern) {
  // Placement over a rectangle 3 columns and 2 rows beyond every edge: each
  // pixel holds, in the channel of its own CFA colour, the nearest real
  // sample of the same colour.
  const int32_t w = 7, h = 6;
  for (int32_t phase = 0; phase < 4; ++phase) {
    const std::vector<uint16_t> mosaic = Mosaic(w, h, phase, 11);
    StageOver<RavEISDevelopDemosaic0> s(RAVE_PIXEL_BAYER, mosaic, w, h, phase);
    const RavZRect r(-3, -2, w + 3, h + 2);
    const std::vector<_RAVZPIXEL48> out = PullAll<_RAVZPIXEL48>(s.stage, &r, w + 6, h + 4);
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        const _RAVZPIXEL48& p = out[static_cast<size_t>(y - r.top) * (w + 6) + (x - r.left)];
        const int32_t ch = RavTestChannelOfCode(RavECFACodeAt(x, y, phase));
        const uint16_t want = mosaic[static_cast<size_t>(EdgeIndex(y, h)) * w + EdgeIndex(x, w)];
        EXPECT_EQ(p.ch[ch], want) << phase << " " << x << "," << y;
        EXPECT_EQ(p.ch[0] + p.ch[1] + p.ch[2], want) << phase << " " << x << "," << y;
      }
  }
}

TEST(RavEISDevelopDemosaicBase, ReopensWithAnotherRectAndAllocatesNothingPerRow) {
  const int32_t w = 64, h = 40;
  const std::vector<uint16_t> mosaic = Mosaic(w, h, 1);
  StageOver<RavEISDevelopDemosaicBL> whole(RAVE_PIXEL_BAYER, mosaic, w, h, 1);
  const std::vector<_RAVZPIXEL48> all = PullAll<_RAVZPIXEL48>(whole.stage, nullptr, w, h);

  // Second pass over an inner rectangle: equal to the whole pass there, and
  // every row after the first allocates nothing.
  const RavZRect r(5, 7, 50, 33);
  const int32_t rw = r.right - r.left;
  std::vector<_RAVZPIXEL48> part(static_cast<size_t>(rw) * (r.bottom - r.top));
  ASSERT_EQ(whole.stage->OpenSequentialRead(&r, nullptr), 0);
  ASSERT_EQ(whole.stage->GetLine(part.data()), 0);
  g_allocations = 0;
  g_countAllocations = true;
  for (int32_t y = 1; y < r.bottom - r.top; ++y) ASSERT_EQ(whole.stage->GetLine(part.data() + y * rw), 0);
  g_countAllocations = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(whole.stage->CloseSequentialRead(), 0);
  for (int32_t y = r.top; y < r.bottom; ++y)
    EXPECT_EQ(std::memcmp(&part[static_cast<size_t>(y - r.top) * rw], &all[static_cast<size_t>(y) * w + r.left],
                          static_cast<size_t>(rw) * 6),
              0)
        << y;
}

TEST(RavEISDevelopDemosaicBase, SingleLineModeHandsTheKernelTheSourceRow) {
  // The back end works in single-line mode: its rows are the source's
  // records, whatever is around them.
  const int32_t w = 5, h = 3;
  std::vector<_RAVEKX1xPIXEL> records(w * h);
  for (int32_t i = 0; i < w * h; ++i) records[i] = {uint16_t(i), uint16_t(100 + i), uint16_t(200 + i), 1, 2, 3, 4, 5, 6, 7, 8};
  StageOver<RavEISDevelopDemosaicKX1xBackEnd> s(kRavEPixelFormatKX1x, records, w, h);
  ASSERT_EQ(s.setStatus, 0);
  const RavZRect r(1, 1, 4, 3);
  const std::vector<_RAVZPIXEL48> out = PullAll<_RAVZPIXEL48>(s.stage, &r, 3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const int32_t i = (y + 1) * w + x + 1;
      EXPECT_EQ(out[y * 3 + x].ch[0], i);
      EXPECT_EQ(out[y * 3 + x].ch[1], 100 + i);
      EXPECT_EQ(out[y * 3 + x].ch[2], 200 + i);
    }
}

TEST(RavEISDevelopDemosaicBase, StrayCloseFromAnotherThreadLeavesTheReadAlone) {
  const int32_t w = 32, h = 20;
  const std::vector<uint16_t> mosaic = Mosaic(w, h, 3);
  StageOver<RavEISDevelopDemosaic0> ref(RAVE_PIXEL_BAYER, mosaic, w, h, 3);
  const std::vector<_RAVZPIXEL48> want = PullAll<_RAVZPIXEL48>(ref.stage, nullptr, w, h);

  // Single-line mode: a close would free the row buffer under the reader.
  StageOver<RavEISDevelopDemosaic0> s(RAVE_PIXEL_BAYER, mosaic, w, h, 3);
  // Thread A's opening fails (an empty request) ...
  const RavZRect bad(3, 3, 3, 3);
  EXPECT_EQ(s.stage->OpenSequentialRead(&bad, nullptr), -1);
  std::vector<_RAVZPIXEL48> got(want.size());
  std::atomic<int> phase{0};
  std::thread reader([&] {
    EXPECT_EQ(s.stage->OpenSequentialRead(nullptr, nullptr), 0);
    for (int32_t y = 0; y < h; ++y) {
      if (y == h / 2) {
        phase = 1;
        while (phase != 2) std::this_thread::yield();
      }
      EXPECT_EQ(s.stage->GetLine(got.data() + y * w), 0) << y;
    }
    EXPECT_EQ(s.stage->CloseSequentialRead(), 0);
  });
  while (phase != 1) std::this_thread::yield();
  // ... and A closes while B reads.
  EXPECT_EQ(s.stage->CloseSequentialRead(), -1);
  phase = 2;
  reader.join();
  EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * 6), 0);
  EXPECT_EQ(s.source.source->closes, 1);
}

class CancelSwitch : public RavZProgress {
 public:
  bool IsCanceled() override { return cancel; }
  bool cancel = false;
};

TEST(RavEISDevelopDemosaicBase, NegativeRowStatusLatchesACancelDoesNot) {
  const int32_t w = 12, h = 40;
  const std::vector<uint16_t> mosaic = Mosaic(w, h, 0);
  std::vector<_RAVZPIXEL48> line(w);

  // The source fails at row 9: the stage answers that status from then on.
  StageOver<RavEISDevelopDemosaicBL> s(RAVE_PIXEL_BAYER, mosaic, w, h);
  s.source.source->FailAtRow(9, -123);
  ASSERT_EQ(s.stage->OpenSequentialRead(nullptr, nullptr), 0);
  int16_t status = 0;
  int32_t y = 0;
  for (; y < h && status == 0; ++y) status = s.stage->GetLine(line.data());
  EXPECT_EQ(status, -123);
  s.source.source->FailAtRow(-1, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.stage->GetLine(line.data()), -123);
  EXPECT_EQ(s.stage->CloseSequentialRead(), 0);

  // A cancel (asked when the window loads row 32) answers 1 without moving;
  // once lifted the next rows are the right ones.
  StageOver<RavEISDevelopDemosaicBL> ref(RAVE_PIXEL_BAYER, mosaic, w, h);
  const std::vector<_RAVZPIXEL48> want = PullAll<_RAVZPIXEL48>(ref.stage, nullptr, w, h);
  CancelSwitch progress;
  ASSERT_EQ(s.stage->OpenSequentialRead(nullptr, &progress), 0);
  std::vector<_RAVZPIXEL48> got(want.size());
  int cancels = 0;
  for (y = 0; y < h;) {
    progress.cancel = (y >= 16 && cancels == 0);
    status = s.stage->GetLine(got.data() + y * w);
    if (status == 1) {
      ++cancels;
      continue;
    }
    ASSERT_EQ(status, 0) << y;
    ++y;
  }
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(s.stage->CloseSequentialRead(), 0);
  EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * 6), 0);
}

}  // namespace
