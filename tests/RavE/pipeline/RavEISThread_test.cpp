#include "RavE/pipeline/RavEISThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pipeline_test_support.h"

namespace {

uint16_t ThreadValue(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 5 + y * 1000 + c); }

// A source whose row failRow fails (or throws).
class FaultySource : public TestSource {
 public:
  FaultySource(const RavZRect& image) : TestSource(RAVE_PIXEL_RGB48, image, ThreadValue) {}
  int16_t GetLine(void* line) override {
    if (m_y == failRow) {
      failed = true;
      if (throwInstead) throw std::runtime_error("row");
      return -3;
    }
    if (rowDelay.count() > 0) std::this_thread::sleep_for(rowDelay);
    return TestSource::GetLine(line);
  }
  int32_t failRow = -1000;
  bool throwInstead = false;
  // Set on the stage's thread once the failing row was asked for.
  std::atomic<bool> failed{false};
  std::chrono::microseconds rowDelay{0};
};

// A stage whose thread cannot be created: the system refuses it (a limit
// on threads), or its stack cannot be had.
class NoThreadStage : public RavEISThread {
 public:
  explicit NoThreadStage(int16_t why = RAVZ_THREAD_NOT_CREATED) : m_why(why) {}
  int16_t CreateThread() override { return m_why; }

 private:
  int16_t m_why;
};

struct ThreadChain {
  RavZObjContainer<RavEImageServer> holder;
  FaultySource* source;
  RavEISThread stage;
  explicit ThreadChain(const RavZRect& image) {
    source = NewHeld<FaultySource>(holder, image);
    stage.SetSource(holder);
  }
};

// Rows read through the stage equal the source's, in order.
void ExpectRows(RavEISThread& stage, const RavZRect& rect) {
  std::vector<uint16_t> line(static_cast<size_t>(rect.Width()) * 3);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    ASSERT_EQ(stage.GetLine(line.data()), 0) << "row " << y;
    for (int32_t x = rect.left; x < rect.right; ++x)
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(line[(x - rect.left) * 3 + c], ThreadValue(x, y, c)) << x << "," << y;
  }
}

}  // namespace

TEST(RavEISThread, RowsPassInOrderAcrossReads) {
  ThreadChain chain(RavZRect(0, 0, 50, 600));
  EXPECT_EQ(chain.stage.GetClassID(), 3600);
  EXPECT_EQ(chain.stage.SetLineCount(3), -1);
  EXPECT_EQ(chain.stage.GetLineCount(), 256);
  const RavZRect rects[] = {RavZRect(0, 0, 50, 600), RavZRect(5, 100, 45, 130)};
  for (int32_t lines : {256, 4}) {
    ASSERT_EQ(chain.stage.SetLineCount(lines), 0);
    for (const RavZRect& rect : rects) {
      RecordingProgress progress;
      ASSERT_EQ(chain.stage.OpenSequentialRead(&rect, &progress), 0);
      ExpectRows(chain.stage, rect);
      std::vector<uint16_t> line(static_cast<size_t>(rect.Width()) * 3);
      EXPECT_EQ(chain.stage.GetLine(line.data()), -1);  // after the last row
      EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
      EXPECT_EQ(progress.highest, 100);
    }
  }
  EXPECT_EQ(chain.stage.CloseSequentialRead(), -1);  // nothing open
  EXPECT_EQ(chain.source->opens.load(), 4);
  EXPECT_EQ(chain.source->closes.load(), 4);

  // With stop-on-close the thread ends at every close and comes back at
  // the next open.
  chain.stage.SetStopOnClose(true);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(chain.stage.OpenSequentialRead(&rects[1], nullptr), 0);
    ExpectRows(chain.stage, rects[1]);
    EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
    EXPECT_EQ(chain.stage.GetState(), RavZThreadBase::kFinished);
  }
}

TEST(RavEISThread, EarlyCloseReturnsPromptlyAndTheNextReadIsWhole) {
  ThreadChain chain(RavZRect(0, 0, 16, 2000));
  chain.stage.SetLineCount(4);  // the producer soon waits for room
  const RavZRect all(0, 0, 16, 2000);
  ASSERT_EQ(chain.stage.OpenSequentialRead(&all, nullptr), 0);
  ExpectRows(chain.stage, RavZRect(0, 0, 16, 1000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_EQ(chain.stage.OpenSequentialRead(&all, nullptr), 0);
  ExpectRows(chain.stage, all);
  EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
}

TEST(RavEISThread, SourceErrorsAndCancelAbortTheQueue) {
  for (bool throwInstead : {false, true}) {
    ThreadChain chain(RavZRect(0, 0, 8, 40));
    chain.source->failRow = 6;
    chain.source->throwInstead = throwInstead;
    const RavZRect all(0, 0, 8, 40);
    ASSERT_EQ(chain.stage.OpenSequentialRead(&all, nullptr), 0);
    uint16_t line[24];
    const int16_t first = chain.stage.GetLine(line);  // releases the producer
    EXPECT_TRUE(first == 0 || first == RAVZFIFO_E_ABORTED);
    // The producer reaches the failing row (however slowly its thread
    // starts: a sanitizer's, on a busy machine), then aborts the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (chain.stage.GetQueueStatus() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(chain.source->failed.load());
    ASSERT_EQ(chain.stage.GetQueueStatus(), RAVZFIFO_E_ABORTED);
    // Rows 1 to 5 are still queued, yet the abort is answered first.
    EXPECT_EQ(chain.stage.GetLine(line), RAVZFIFO_E_ABORTED);
    EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
    EXPECT_EQ(chain.stage.GetLastResult(), throwInstead ? -1 : -3);
  }
  // A cancel reaches the consumer while the producer is slow.
  ThreadChain chain(RavZRect(0, 0, 8, 400));
  chain.source->rowDelay = std::chrono::microseconds(200);
  RecordingProgress progress;
  const RavZRect all(0, 0, 8, 400);
  ASSERT_EQ(chain.stage.OpenSequentialRead(&all, &progress), 0);
  uint16_t line[24];
  ASSERT_EQ(chain.stage.GetLine(line), 0);
  progress.cancel = true;
  int16_t status = 0;
  for (int i = 0; i < 400 && status == 0; ++i) status = chain.stage.GetLine(line);
  EXPECT_TRUE(status == 1 || status == RAVZFIFO_E_ABORTED) << status;
  EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
}

// The caller's progress (a callback of the caller's behind it) is reached
// from the consumer's thread only, also when a cancel stops the read.
TEST(RavEISThread, CallersProgressIsReachedFromTheConsumersThreadOnly) {
  class ThreadProgress : public RavZProgress {
   public:
    bool IsCanceled() override {
      Record();
      return cancelAfter >= 0 && ++asked > cancelAfter;
    }
    void OnProgress(int32_t) override { Record(); }
    void Record() {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int cancelAfter = -1;
    int asked = 0;
  };
  for (int cancelAfter : {-1, 20}) {
    ThreadChain chain(RavZRect(0, 0, 8, 300));
    chain.source->rowDelay = std::chrono::microseconds(100);
    chain.stage.SetLineCount(4);
    ThreadProgress progress;
    progress.cancelAfter = cancelAfter;
    const RavZRect all(0, 0, 8, 300);
    ASSERT_EQ(chain.stage.OpenSequentialRead(&all, &progress), 0);
    uint16_t line[24];
    int16_t status = 0;
    for (int32_t y = 0; y < 300 && status == 0; ++y) status = chain.stage.GetLine(line);
    EXPECT_EQ(status != 0, cancelAfter >= 0);
    EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
    EXPECT_EQ(progress.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  }
}

TEST(RavEISThread, ThreadThatCannotStartFailsTheOpen) {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* source = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8));
  NoThreadStage stage;
  stage.SetSource(holder);
  RecordingProgress progress;
  const RavZRect all(0, 0, 8, 8);
  // A thread the system refuses fails the open as such: neither too little
  // memory nor a bad file.
  EXPECT_EQ(stage.OpenSequentialRead(&all, &progress), RAVZ_ST_THREAD_NOT_CREATED);
  EXPECT_EQ(source->opens.load(), 1);
  EXPECT_EQ(source->closes.load(), 1);
  EXPECT_EQ(stage.GetChildProgress(), nullptr);
  EXPECT_EQ(stage.CloseSequentialRead(), -1);
  // Nothing is left held: another thread can open the stage (and fails the
  // same way rather than waiting).
  int16_t other = 0;
  std::thread([&] { other = stage.OpenSequentialRead(&all, nullptr); }).join();
  EXPECT_EQ(other, RAVZ_ST_THREAD_NOT_CREATED);
  // A thread whose stack cannot be had fails it for want of memory.
  NoThreadStage starved(RAVZ_ST_ALLOC);
  starved.SetSource(holder);
  EXPECT_EQ(starved.OpenSequentialRead(&all, nullptr), RAVZ_ST_ALLOC);

  // A thread gone before the first row: the release fails and is answered.
  RavEISThread live;
  live.SetSource(holder);
  ASSERT_EQ(live.OpenSequentialRead(&all, nullptr), 0);
  live.StopAndWait();
  uint16_t line[24];
  EXPECT_EQ(live.GetLine(line), -1);
  EXPECT_EQ(live.GetLine(line), RAVZFIFO_E_ABORTED);
  EXPECT_EQ(live.CloseSequentialRead(), 0);

  // A stage dropped with a read still open does not hang on its thread.
  auto* open = new RavEISThread;
  open->SetSource(holder);
  open->SetLineCount(4);
  const RavZRect tall(0, 0, 8, 8);
  ASSERT_EQ(open->OpenSequentialRead(&tall, nullptr), 0);
  ASSERT_EQ(open->GetLine(line), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the queue fills up
  delete open;
}
