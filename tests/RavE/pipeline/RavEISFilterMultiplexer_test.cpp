/*
 * Verifies that a multiplexer and its clones serve many readers from a single pass over one
 * source. Shared connects the source to the master, clones are made from the master, and ReadAll
 * pulls a rectangle through any of them while comparing samples. The source's open count is the
 * main evidence: it must stay at 1 however many readers follow. The remaining checks cover which
 * thread may pull lines, which may close, and what is still held after a failure.
 */
#include "RavE/pipeline/RavEISFilterMultiplexer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pipeline_test_support.h"

namespace {

// Within a channel no two pixels of the 48 x 40 image are equal, as 9 * dx = 101 * dy needs
// columns 101 apart. A misplaced line or column therefore shows. The largest value, 4364, fits 16
// bits.
uint16_t MultiplexerValue(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 9 + y * 101 + c); }

struct Shared {
  RavZObjContainer<RavEImageServer> sourceHolder;
  TestSource* source;
  RavZObjContainer<RavEImageServer> masterHolder;
  RavEISFilterMultiplexer* master;
  Shared() {
    source = NewHeld<TestSource>(sourceHolder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 48, 40), MultiplexerValue);
    master = NewHeld<RavEISFilterMultiplexer>(masterHolder);
    master->SetSource(sourceHolder);
  }
};

// Reports by status instead of asserting, so it can run on worker threads: -99 means a wrong
// sample. Once the open succeeds the close is reached even after a bad line, and the earlier error
// wins over the close's result.
int16_t ReadAll(RavEImageServer* stage, const RavZRect& rect) {
  int16_t status = stage->OpenSequentialRead(&rect, nullptr);
  if (status != 0) return status;
  std::vector<uint16_t> line(static_cast<size_t>(rect.Width()) * 3);
  for (int32_t y = rect.top; y < rect.bottom && status == 0; ++y) {
    status = stage->GetLine(line.data());
    for (int32_t x = rect.left; status == 0 && x < rect.right; ++x)
      if (line[(x - rect.left) * 3 + 2] != MultiplexerValue(x, y, 2)) status = -99;
  }
  const int16_t closed = stage->CloseSequentialRead();
  return status != 0 ? status : closed;
}

}  // namespace

TEST(RavEISFilterMultiplexer, ClonesPullTheSharedSourceOnce) {
  Shared shared;
  RavZObjContainer<RavEImageServer> a, b, c;
  ASSERT_EQ(shared.master->CreateClone(&a), 0);
  ASSERT_EQ(shared.master->CreateClone(&b), 0);
  auto* cloneA = static_cast<RavEISFilterMultiplexer*>(a.GetObject());
  ASSERT_EQ(cloneA->CreateClone(&c), 0);  // a clone's clone is the master's
  EXPECT_EQ(static_cast<RavEISFilterMultiplexer*>(c.GetObject())->GetMaster(), shared.master);
  EXPECT_EQ(cloneA->GetMaster(), shared.master);
  EXPECT_EQ(shared.master->GetMaster(), nullptr);
  EXPECT_EQ(cloneA->GetClassID(), 3810);
  EXPECT_EQ(shared.master->CreateClone(nullptr), -1);

  // Two clones on two threads over the same rectangle: one source pass.
  const RavZRect all(0, 0, 48, 40);
  // No call under test is expected to return -5, so a thread that never stored its status cannot
  // pass as a success.
  int16_t sa = -5, sb = -5;
  std::thread ta([&] { sa = ReadAll(a.GetObject(), all); });
  std::thread tb([&] { sb = ReadAll(b.GetObject(), all); });
  ta.join();
  tb.join();
  EXPECT_EQ(sa, 0);
  EXPECT_EQ(sb, 0);
  // This part lies inside the rectangle already read, so it must be served without touching the
  // source.
  EXPECT_EQ(ReadAll(c.GetObject(), RavZRect(5, 5, 20, 30)), 0);
  EXPECT_EQ(shared.source->opens.load(), 1);

  // The clones keep the master alive.
  shared.masterHolder.SetObject(nullptr);
  EXPECT_EQ(ReadAll(b.GetObject(), all), 0);
  EXPECT_EQ(shared.source->opens.load(), 1);
}

TEST(RavEISFilterMultiplexer, WithoutClonesAndWithoutOpens) {
  Shared shared;
  const RavZRect all(0, 0, 48, 40);
  EXPECT_EQ(ReadAll(shared.master, all), 0);
  EXPECT_EQ(ReadAll(shared.master, all), 0);
  EXPECT_EQ(shared.source->opens.load(), 1);
  EXPECT_EQ(shared.master->CloseSequentialRead(), -1);
  uint16_t line[3 * 48];
  EXPECT_EQ(shared.master->GetLine(line), -1);
  // A failing shared part fails the open and leaves nothing held.
  Shared failing;
  failing.source->failOpen = true;
  RavZObjContainer<RavEImageServer> clone;
  ASSERT_EQ(failing.master->CreateClone(&clone), 0);
  EXPECT_NE(clone->OpenSequentialRead(&all, nullptr), 0);
  EXPECT_EQ(clone->CloseSequentialRead(), -1);
  int16_t other = -5;
  // InvalidateRect runs on another thread because a lock left behind by the failed open would
  // block it there, while the owning thread could simply re-enter.
  std::thread([&] { other = failing.master->InvalidateRect(nullptr); }).join();
  EXPECT_EQ(other, 0);
}

// A pipeline-thread stage opens its source on the consumer's thread and
// pulls the lines on a thread of its own: a pass open on another thread
// serves them, and only the opening thread closes it.
TEST(RavEISFilterMultiplexer, LinesArePulledOnAnotherThreadThanTheOpen) {
  Shared shared;
  RavZObjContainer<RavEImageServer> clone;
  ASSERT_EQ(shared.master->CreateClone(&clone), 0);
  const RavZRect part(3, 2, 40, 37);
  for (RavEImageServer* stage : {static_cast<RavEImageServer*>(shared.master), clone.GetObject()}) {
    ASSERT_EQ(stage->OpenSequentialRead(&part, nullptr), 0);
    int16_t status = -5;
    // Starts at 0, the opposite of the expected -1, so the refusal must come from the call itself.
    int16_t workerClose = 0;
    std::thread worker([&] {
      std::vector<uint16_t> line(static_cast<size_t>(part.Width()) * 3);
      status = 0;
      for (int32_t y = part.top; y < part.bottom && status == 0; ++y) {
        status = stage->GetLine(line.data());
        for (int32_t x = part.left; status == 0 && x < part.right; ++x)
          if (line[(x - part.left) * 3 + 1] != MultiplexerValue(x, y, 1)) status = -99;
      }
      workerClose = stage->CloseSequentialRead();
    });
    worker.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(workerClose, -1);
    // The worker's refused close must have left the pass open, or this one would return -1.
    EXPECT_EQ(stage->CloseSequentialRead(), 0);
  }
}
