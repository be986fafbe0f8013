// Pipelined line production (thread mode 10 with a thread service): the
// rows equal the direct rows bit for bit and reach the consumer in order
// whatever order the jobs finish in; failures, cancels, closes in the middle
// of a pass and services with fewer workers than jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17Preprocess.h"
#include "RavE/demosaic/RavEISDevelopRemoveIsolated.h"
#include "RavZ/foundation/RavZProgress.h"
#include "support/RavTestThreadService.h"

namespace pipelined_test {

// A stage whose row r is the source row (every sample of source row r is r)
// copied out, and whose kernel first asks a hook (null: none) for its
// status; for rows in the hook's care the hook may also hold the row back.
class GatedStage : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48> {
 public:
  int32_t GetClassID() override { return 4991; }
  int32_t GetMaxThreads() override { return 128; }
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) override {
    *marginX = 1;
    *marginY = 1;
    return 0;
  }
  int16_t DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count, int32_t, _RAVZPIXEL32*, int32_t,
                       int32_t) override {
    const int32_t row = lines[0][0];
    if (hook) {
      if (const int16_t status = hook(row); status != 0) return status;
    }
    for (int32_t x = 0; x < count; ++x) out[x] = _RAVZPIXEL48{{lines[0][x], static_cast<uint16_t>(x), lines[-1][x]}};
    return 0;
  }
  int16_t FinishDemosaic() override { return 0; }

  std::function<int16_t(int32_t)> hook;
};

std::vector<uint16_t> RowNumbers(int32_t w, int32_t h) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) v[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(y);
  return v;
}

// A progress whose cancel flag the test raises from its own thread while the
// jobs read it.
class CancelProgress : public RavZProgress {
 public:
  bool IsCanceled() override { return cancel.load(); }
  std::atomic<bool> cancel{false};
};

template <class Pre, class Main>
struct Pair {
  Pair(const std::vector<uint16_t>& m, int32_t w, int32_t h, int32_t phase, int32_t mode, int32_t count)
      : source(17, 2, w, h, m.data(), h), pre(new Pre), main(new Main) {
    source.source->SetBayer(phase);
    preHolder.SetObject(pre);
    mainHolder.SetObject(main);
    pre->SetLevel(150);
    pre->SetSource(source.container);
    main->SetMode(mode);
    main->SetThreadCount(count, nullptr);
    main->SetLevel(100, 50);
    main->SetSource(preHolder);
  }
  RavTestMemorySourceHolder source;
  Pre* pre;
  Main* main;
  RavZObjContainer<RavEImageServer> preHolder, mainHolder;
};

std::vector<uint8_t> PullBytes(RavEImageServer* stage, int32_t w, int32_t h) {
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(stage->GetBytesPerPixel());
  std::vector<uint8_t> out(row * static_cast<size_t>(h), 0xA5);
  EXPECT_EQ(stage->OpenSequentialRead(nullptr, nullptr), 0);
  for (int32_t y = 0; y < h; ++y) EXPECT_EQ(stage->GetLine(out.data() + row * y), 0) << y;
  EXPECT_EQ(stage->CloseSequentialRead(), 0);
  return out;
}

// KX16 and KX17 main stages pipelined at 2, 4 and 8 threads give the direct
// stage's bytes on random images, on a service of 4 workers and with 8
// threads on one of 2 (more jobs than workers: the consumer runs the queued
// ones).
template <class Pre, class Main>
void ExpectPipelinedEqualsDirect(int32_t images) {
  RavTestSceneRandom rng(77);
  for (int32_t i = 0; i < images; ++i) {
    const int32_t w = rng.range(5, 70), h = rng.range(2, 40), phase = rng.range(0, 3);
    const std::vector<uint16_t> m = KX16TestNoisyBlocks(w, h, 1000 + static_cast<uint64_t>(i));
    std::vector<uint8_t> direct;
    {
      Pair<Pre, Main> p(m, w, h, phase, 0, 1);
      direct = PullBytes(p.main, w, h);
    }
    for (int32_t workers : {4, 2}) {
      RavTestThreadService service(workers);
      ASSERT_TRUE(service.IsStarted());
      for (int32_t threads : {2, 4, 8}) {
        if (workers == 2 && threads != 8) continue;
        Pair<Pre, Main> p(m, w, h, phase, 10, threads);
        ASSERT_EQ(p.main->GetPipelineThreads(), threads);
        const std::vector<uint8_t> piped = PullBytes(p.main, w, h);
        EXPECT_EQ(p.main->GetSubmittedJobs() > 0, h > 1) << i;
        ASSERT_EQ(piped, direct) << "image " << i << " (" << w << "x" << h << ") threads " << threads
                                 << " workers " << workers;
      }
    }
  }
}

TEST(DemosaicPipelined, KX16AndKX17EqualDirectOutput) {
  ExpectPipelinedEqualsDirect<RavEISDevelopDemosaicKX16Preprocess, RavEISDevelopDemosaicKX16>(50);
  ExpectPipelinedEqualsDirect<RavEISDevelopDemosaicKX17Preprocess, RavEISDevelopDemosaicKX17>(50);
}

// Rows 2 to 5 finish in the order 5, 3, 4, 2 and still reach the consumer in
// row order.
TEST(DemosaicPipelined, RowsLeaveInOrderWhateverOrderJobsFinish) {
  RavTestThreadService service(12);
  const int32_t w = 9, h = 12;
  const std::vector<uint16_t> rows = RowNumbers(w, h);
  StageOver<GatedStage> s(RAVE_PIXEL_BAYER, rows, w, h);
  ASSERT_EQ(s.stage->SetMode(10), 0);
  // Eight jobs and lines: rows 1 to 8 may be in flight at once, and no
  // posting before row 9 waits for a job's earlier run (which may be a held
  // row taken over by its worker).  The consumer may itself run a queued job
  // and wait at the gate; the others go on on the workers.
  ASSERT_EQ(s.stage->SetThreadCount(9, nullptr), 0);
  const int32_t order[] = {5, 3, 4, 2};
  std::atomic<int32_t> turn{0};
  std::atomic<bool> late{false};
  s.stage->hook = [&](int32_t row) -> int16_t {
    for (int32_t i = 0; i < 4; ++i) {
      if (order[i] != row) continue;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (turn.load() != i) {
        if (std::chrono::steady_clock::now() > deadline) {
          late = true;
          break;
        }
        std::this_thread::yield();
      }
      turn.fetch_add(1);
    }
    return 0;
  };
  const std::vector<_RAVZPIXEL48> out = PullAll<_RAVZPIXEL48>(s.stage, nullptr, w, h);
  EXPECT_FALSE(late.load());
  EXPECT_EQ(turn.load(), 4);
  for (int32_t y = 0; y < h; ++y) {
    EXPECT_EQ(out[static_cast<size_t>(y) * w].ch[0], y);
    EXPECT_EQ(out[static_cast<size_t>(y) * w + w - 1].ch[1], w - 1);
  }
}

// A pass of one row (the window needs two source rows, so a request of one
// row) is computed by the consumer alone.
TEST(DemosaicPipelined, OneRowPassPostsNoJob) {
  RavTestThreadService service(4);
  const std::vector<uint16_t> rows = RowNumbers(7, 4);
  StageOver<GatedStage> s(RAVE_PIXEL_BAYER, rows, 7, 4);
  ASSERT_EQ(s.stage->SetMode(10), 0);
  ASSERT_EQ(s.stage->SetThreadCount(4, nullptr), 0);
  const RavZRect one(0, 2, 7, 3);
  const std::vector<_RAVZPIXEL48> out = PullAll<_RAVZPIXEL48>(s.stage, &one, 7, 1);
  EXPECT_EQ(out[3].ch[0], 2);
  EXPECT_EQ(s.stage->GetSubmittedJobs(), 0);
}

// A close in the middle of a pass finishes or drops the rows in flight; the
// stage then opens again and gives the full output.
TEST(DemosaicPipelined, CloseMidImageThenReopen) {
  RavTestThreadService service(3);
  const int32_t w = 31, h = 40;
  const std::vector<uint16_t> m = KX16TestNoisyBlocks(w, h, 5);
  Pair<RavEISDevelopDemosaicKX16Preprocess, RavEISDevelopDemosaicKX16> p(m, w, h, 1, 10, 6);
  const std::vector<uint8_t> first = PullBytes(p.main, w, h);
  for (int32_t stopAfter : {0, 1, 3, 17}) {
    std::vector<uint8_t> row(static_cast<size_t>(w) * 14);
    ASSERT_EQ(p.main->OpenSequentialRead(nullptr, nullptr), 0);
    for (int32_t y = 0; y < stopAfter; ++y) ASSERT_EQ(p.main->GetLine(row.data()), 0);
    EXPECT_EQ(p.main->CloseSequentialRead(), 0);
    EXPECT_EQ(PullBytes(p.main, w, h), first) << stopAfter;
  }
}

// Rows passed over (GetLine without a line), the first one among them,
// leave the others as the direct pass gives them.
TEST(DemosaicPipelined, PassedOverRowsLeaveTheOthers) {
  RavTestThreadService service(4);
  const int32_t w = 23, h = 30;
  const std::vector<uint16_t> m = KX16TestNoisyBlocks(w, h, 21);
  std::vector<uint8_t> direct;
  {
    Pair<RavEISDevelopDemosaicKX16Preprocess, RavEISDevelopDemosaicKX16> p(m, w, h, 0, 0, 1);
    direct = PullBytes(p.main, w, h);
  }
  Pair<RavEISDevelopDemosaicKX16Preprocess, RavEISDevelopDemosaicKX16> p(m, w, h, 0, 10, 4);
  const size_t row = static_cast<size_t>(w) * 14;
  std::vector<uint8_t> line(row);
  ASSERT_EQ(p.main->OpenSequentialRead(nullptr, nullptr), 0);
  for (int32_t y = 0; y < h; ++y) {
    const bool skip = y == 0 || y % 7 == 3 || (y > 10 && y < 15);
    ASSERT_EQ(p.main->GetLine(skip ? nullptr : line.data()), 0) << y;
    if (!skip) {
      EXPECT_EQ(std::memcmp(line.data(), direct.data() + row * y, row), 0) << y;
    }
  }
  EXPECT_EQ(p.main->CloseSequentialRead(), 0);
}

// A job's kernel failure reaches the consumer as the aborted FIFO's -19000
// (rows finished before it may be dropped with the FIFO); rows delivered
// before are the right ones, and the next opening starts clean.
TEST(DemosaicPipelined, JobFailureGivesAbortedStatus) {
  RavTestThreadService service(4);
  const int32_t w = 8, h = 12;
  const std::vector<uint16_t> rows = RowNumbers(w, h);
  StageOver<GatedStage> s(RAVE_PIXEL_BAYER, rows, w, h);
  ASSERT_EQ(s.stage->SetMode(10), 0);
  ASSERT_EQ(s.stage->SetThreadCount(4, nullptr), 0);
  s.stage->hook = [](int32_t row) -> int16_t { return row == 6 ? -7 : 0; };
  std::vector<_RAVZPIXEL48> line(w);
  ASSERT_EQ(s.stage->OpenSequentialRead(nullptr, nullptr), 0);
  int16_t status = 0;
  int32_t y = 0;
  for (; y < h; ++y) {
    if ((status = s.stage->GetLine(line.data())) != 0) break;
    EXPECT_EQ(line[0].ch[0], y);
  }
  EXPECT_EQ(status, -19000);
  EXPECT_LE(y, 6);
  EXPECT_EQ(s.stage->GetLine(line.data()), -19000);
  EXPECT_EQ(s.stage->CloseSequentialRead(), 0);
  s.stage->hook = nullptr;
  PullAll<_RAVZPIXEL48>(s.stage, nullptr, w, h);
}

// A cancel while rows are in flight: GetLine answers the cancel status.
TEST(DemosaicPipelined, CancelGivesTheCancelStatus) {
  RavTestThreadService service(4);
  const int32_t w = 8, h = 64;
  const std::vector<uint16_t> rows = RowNumbers(w, h);
  StageOver<GatedStage> s(RAVE_PIXEL_BAYER, rows, w, h);
  ASSERT_EQ(s.stage->SetMode(10), 0);
  ASSERT_EQ(s.stage->SetThreadCount(4, nullptr), 0);
  CancelProgress progress;
  progress.Begin(h);
  std::vector<_RAVZPIXEL48> line(w);
  ASSERT_EQ(s.stage->OpenSequentialRead(nullptr, &progress), 0);
  int16_t status = 0;
  for (int32_t y = 0; y < h && status == 0; ++y) {
    if (y == 5) progress.cancel = true;
    status = s.stage->GetLine(line.data());
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(s.stage->CloseSequentialRead(), 0);
  progress.End();
}

// A stage of the remove-isolated kind (split and pipelined) gives the same
// rows both ways too.
TEST(DemosaicPipelined, RemoveIsolatedPipelinedEqualsSplit) {
  const int32_t w = 45, h = 21;
  const std::vector<_RAVEKX1xPIXEL> recs = KX16TestRandomRecords<_RAVEKX1xPIXEL>(static_cast<size_t>(w) * h, 9);
  std::vector<uint8_t> split;
  {
    StageOver<RavEISDevelopRemoveIsolated> s(kRavEPixelFormatKX1x, recs, w, h);
    ASSERT_EQ(s.stage->SetThreadCount(2, nullptr), 0);
    split = PullBytes(s.stage, w, h);
  }
  RavTestThreadService service(4);
  StageOver<RavEISDevelopRemoveIsolated> s(kRavEPixelFormatKX1x, recs, w, h);
  ASSERT_EQ(s.stage->SetMode(10), 0);
  ASSERT_EQ(s.stage->SetThreadCount(8, nullptr), 0);
  EXPECT_EQ(PullBytes(s.stage, w, h), split);
}

}  // namespace pipelined_test
