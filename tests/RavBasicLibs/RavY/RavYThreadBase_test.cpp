// An engine thread's system thread is gone, not just done with its run, when
// Wait answers, before the object starts it again and when the object is
// destroyed: what a thread does after its entry function (here a slow
// thread-local destructor) never outlives its owner.
#include "RavY/RavYThreadBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

std::atomic<int> g_threadsGone{0};

// Lives in each thread that touches it; its destructor runs as the thread
// ends, after the engine's entry function has returned.
struct SlowThreadExit {
  int touched = 0;
  ~SlowThreadExit() {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    g_threadsGone.fetch_add(1);
  }
};
thread_local SlowThreadExit t_exit;

class Worker : public RavYThreadBase {
 public:
  void Run() override { ++t_exit.touched; }
  // The run's last call into this object: after it the object may go.
  void OnThreadEnd() override { runEnded.store(true, std::memory_order_release); }

  std::atomic<bool> runEnded{false};
};

TEST(RavYThreadBase, WaitRestartAndDestructionOutlastTheSystemThread) {
  g_threadsGone = 0;
  auto worker = std::make_unique<Worker>();
  ASSERT_EQ(worker->Start(0), 0);
  ASSERT_EQ(worker->Wait(-1), 0);
  EXPECT_EQ(g_threadsGone.load(), 1);

  // A second run: the first thread was joined, the second is joined by
  // Wait with a time-out as well.
  ASSERT_EQ(worker->Start(1000), 0);
  int16_t status;
  while ((status = worker->Wait(0)) != 0) ASSERT_EQ(status, RAVZ_THREAD_BUSY);
  EXPECT_EQ(g_threadsGone.load(), 2);

  // Destroyed once its run has ended, without a wait of its own.
  worker->runEnded = false;
  ASSERT_EQ(worker->Start(0), 0);
  while (!worker->runEnded.load(std::memory_order_acquire)) std::this_thread::yield();
  worker.reset();
  EXPECT_EQ(g_threadsGone.load(), 3);
}

}  // namespace
