/*
 * Drives the thread service with jobs whose progress the test controls. The usual callback waits
 * at a gate in its Probe, so the running and queued counts can be checked while nothing moves.
 * AddCall takes the callback, its user pointer and tag, then class, priority and due value, and
 * fills a container through which the job is waited for, queried or cancelled. A gate has to be
 * opened before an unlimited wait for a job held by it, or the test hangs.
 */
#include "RavY/RavYThreadService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "RavY/RavYThread.h"

namespace {

using namespace std::chrono_literals;

// A started service for one test, stopped at its end.
class ServiceTest : public ::testing::Test {
 protected:
  // A failed start here makes the test framework skip the test body, so no body runs against a
  // stopped service.
  void SetUp() override { ASSERT_EQ(service.Start(4), 0); }
  void TearDown() override { service.Stop(); }
  RavYThreadService service;
};

// Shared state of the job callbacks of one test.
struct Probe {
  std::atomic<int> running{0};
  // Highest number of jobs seen inside the callback at the same time.
  std::atomic<int> peak{0};
  std::atomic<int> runs{0};
  std::atomic<bool> gate{true};  // jobs wait while it is false
  std::mutex orderLock;
  // Tags in the order in which jobs passed the gate, written under orderLock. It is read without
  // the lock, which works only after the jobs have been waited for.
  std::vector<int32_t> order;
};

struct Call {
  Probe* probe;
  int32_t tag;
};

// Counts itself as running before it waits at the gate, so a test can tell that a job has started
// though it cannot finish. The tag comes back as the job's result and has to fit in 16 bits.
int16_t Blocking(void* user, int32_t tag) {
  auto* p = static_cast<Probe*>(user);
  int now = p->running.fetch_add(1) + 1;
  int peak = p->peak.load();
  // A failed exchange reloads peak, so the loop ends once this job's value is stored or another
  // job has stored one at least as high. If 2 is stored first, the job that counted 1 stops at
  // once.
  while (now > peak && !p->peak.compare_exchange_weak(peak, now)) {
  }
  while (!p->gate.load()) std::this_thread::sleep_for(1ms);
  {
    std::lock_guard<std::mutex> g(p->orderLock);
    p->order.push_back(tag);
  }
  p->runs.fetch_add(1);
  p->running.fetch_sub(1);
  return static_cast<int16_t>(tag);
}

// Turns a condition that never comes true into a test failure after the limit, instead of a hang.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(ServiceTest, ClassLimitBoundsTheRunningJobs) {
  Probe p;
  p.gate = false;
  ASSERT_EQ(service.SetClassLimit(1, 2), 0);
  std::vector<RavZThreadServiceJobContainer> jobs(5);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(service.AddCall(&jobs[i], &Blocking, &p, i, 1, 0, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return p.running.load() == 2; }));
  // Gives a third job time to start wrongly; without the pause the next check could pass too
  // early.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(p.running.load(), 2);
  EXPECT_EQ(service.GetRunningCount(), 2);
  EXPECT_EQ(service.GetQueuedCount(), 3);
  p.gate = true;
  for (auto& j : jobs) EXPECT_EQ(j->WaitFinished(-1), 0);
  // The peak also covers the time after the gate opened, when the three queued jobs moved up.
  EXPECT_EQ(p.peak.load(), 2);
  EXPECT_EQ(p.runs.load(), 5);
}

TEST_F(ServiceTest, LowestPriorityValueRunsFirstWithinAClass) {
  Probe p;
  Probe blocker;
  blocker.gate = false;
  ASSERT_EQ(service.SetClassLimit(1, 1), 0);
  RavZThreadServiceJobContainer first, a, b, c;
  ASSERT_EQ(service.AddCall(&first, &Blocking, &blocker, 0, 1, 0, -1), 0);
  // The blocker must hold the only slot of the class before the others are added; otherwise the
  // first one added could start before its rivals are queued.
  ASSERT_TRUE(WaitUntil([&] { return blocker.running.load() == 1; }));
  ASSERT_EQ(service.AddCall(&a, &Blocking, &p, 5, 1, 5, -1), 0);
  ASSERT_EQ(service.AddCall(&b, &Blocking, &p, 10, 1, 1, -1), 0);
  ASSERT_EQ(service.AddCall(&c, &Blocking, &p, 11, 1, 1, -1), 0);
  blocker.gate = true;
  EXPECT_EQ(a->WaitFinished(-1), 0);
  EXPECT_EQ(b->WaitFinished(-1), 0);
  EXPECT_EQ(c->WaitFinished(-1), 0);
  // These are tags, not priorities: 10 and 11 have priority 1 and keep the order in which they
  // were added, and 5 has priority 5 and comes last.
  EXPECT_EQ(p.order, (std::vector<int32_t>{10, 11, 5}));
}

TEST_F(ServiceTest, ImmediateJobPassesBlockedLimitedJobs) {
  Probe limited, immediate;
  limited.gate = false;
  ASSERT_EQ(service.SetClassLimit(1, 1), 0);
  std::vector<RavZThreadServiceJobContainer> jobs(3);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(service.AddCall(&jobs[i], &Blocking, &limited, i, 1, 0, -1), 0);
  RavZThreadServiceJobContainer now;
  // This job has a probe of its own with an open gate, so it can finish while the class 1 jobs are
  // held up.
  ASSERT_EQ(service.AddCall(&now, &Blocking, &immediate, 99, 0, 0, -1), 0);
  EXPECT_EQ(now->WaitFinished(-1), 0);
  EXPECT_EQ(limited.runs.load(), 0);
  limited.gate = true;
  for (auto& j : jobs) EXPECT_EQ(j->WaitFinished(-1), 0);
}

struct PeriodicProbe {
  std::atomic<int> runs{0};
  std::atomic<int> overlaps{0};
  Probe* others;
};

int16_t Periodic(void* user, int32_t) {
  auto* p = static_cast<PeriodicProbe*>(user);
  if (p->others && p->others->running.load() > 0) p->overlaps.fetch_add(1);
  p->runs.fetch_add(1);
  return 0;
}

TEST_F(ServiceTest, PeriodicJobRunsWhenIdleAndStaysQueued) {
  Probe others;
  PeriodicProbe slow{{0}, {0}, &others};
  RavZThreadServiceJobContainer slowJob;
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(service.AddCall(&slowJob, &Periodic, &slow, 0, 2, 0, 1000000), 0);
  ASSERT_TRUE(WaitUntil([&] { return slow.runs.load() == 1; }));  // never started: runs at once
  // The wait ends with the first run even though the periodic job stays in the queue.
  EXPECT_EQ(slowJob->WaitFinished(-1), 0);
  EXPECT_EQ(service.GetQueuedCount(), 1);

  // While another job runs, no periodic job starts.
  others.gate = false;
  RavZThreadServiceJobContainer busy;
  ASSERT_EQ(service.AddCall(&busy, &Blocking, &others, 0, 0, 0, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return others.running.load() == 1; }));
  PeriodicProbe fast{{0}, {0}, &others};
  RavZThreadServiceJobContainer fastJob;
  ASSERT_EQ(service.AddCall(&fastJob, &Periodic, &fast, 0, 2, 0, 50000), 0);
  // Covers four periods of 50000 microseconds, and a job that never ran is due at once, so zero
  // runs can only come from the busy job.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fast.runs.load(), 0);
  EXPECT_EQ(fastJob->WaitFinished(0), RAVZ_THREAD_BUSY);

  // Idle again: the short period repeats, the long one about once a second.
  others.gate = true;
  EXPECT_EQ(busy->WaitFinished(-1), 0);
  ASSERT_TRUE(WaitUntil([&] { return fast.runs.load() >= 3; }));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // Allows the immediate first run, one per full second elapsed and one to spare: after 1.5
  // seconds the bound is 3.
  EXPECT_LE(slow.runs.load(), 2 + static_cast<int>(seconds));
  EXPECT_EQ(fast.overlaps.load(), 0);
  EXPECT_EQ(service.GetQueuedCount(), 2);
  EXPECT_EQ(service.CancelJob(slowJob), 0);
  EXPECT_EQ(service.GetQueuedCount(), 1);
}

TEST_F(ServiceTest, InvalidClassesAndDueValuesAreRefused) {
  Probe p;
  const struct {
    int32_t cls;
    // Class 2 needs a due value and is refused with -1, classes 0, 1 and 3 are refused with a due
    // value, and classes outside 0 to 3 are refused either way.
    int64_t due;
  } bad[] = {{2, -1}, {0, 1000}, {1, 0}, {3, 5}, {4, -1}, {-1, -1}, {7, 100}};
  for (auto& c : bad) {
    RavZThreadServiceJobContainer out;
    EXPECT_EQ(service.AddCall(&out, &Blocking, &p, 0, c.cls, 0, c.due), -1) << c.cls << " " << c.due;
    EXPECT_EQ(out.GetObject(), nullptr);
  }
  EXPECT_EQ(service.AddCall(nullptr, nullptr, &p, 0, 0, 0, -1), -1);
  EXPECT_EQ(service.AddJob(RavZThreadServiceJobContainer(), 0, 0, -1), -1);
  EXPECT_EQ(service.SetClassLimit(0, 1), -1);
  EXPECT_EQ(service.SetClassLimit(4, 1), -1);
  EXPECT_EQ(service.SetClassLimit(1, 0), -1);
  EXPECT_EQ(service.GetQueuedCount(), 0);
}

TEST_F(ServiceTest, CancellingQueuedJobs) {
  Probe blocker, p;
  blocker.gate = false;
  // With one slot, the holder keeps every later job of this class queued, so the jobs can be
  // cancelled before they run.
  ASSERT_EQ(service.SetClassLimit(3, 1), 0);
  RavZThreadServiceJobContainer holder;
  ASSERT_EQ(service.AddCall(&holder, &Blocking, &blocker, 0, 3, 0, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return blocker.running.load() == 1; }));

  RavZThreadServiceJobContainer queued;
  ASSERT_EQ(service.AddCall(&queued, &Blocking, &p, 1, 3, 0, -1), 0);
  EXPECT_EQ(queued->WaitFinished(0), RAVZ_THREAD_BUSY);
  // The starting value 1 differs from the expected -1, so the result must come from the wait. The
  // waiter may begin before or after the cancellation, and both orders have to give -1.
  std::atomic<int16_t> waited{1};
  std::thread waiter([&] { waited = queued->WaitFinished(-1); });
  EXPECT_EQ(service.CancelJob(queued), 0);
  waiter.join();
  EXPECT_EQ(waited.load(), -1);
  EXPECT_EQ(service.CancelJob(queued), -1);

  std::vector<RavZThreadServiceJobContainer> five(5);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(service.AddCall(&five[i], &Blocking, &p, i, 3, 0, -1), 0);
  EXPECT_EQ(service.GetQueuedCount(), 5);
  service.CancelAll();
  EXPECT_EQ(service.GetQueuedCount(), 0);
  for (auto& j : five) EXPECT_EQ(j->WaitFinished(-1), -1);

  blocker.gate = true;
  int16_t result = 0;
  EXPECT_EQ(holder->GetResult(&result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(service.CancelJob(holder), -1);  // it ran
  EXPECT_EQ(p.runs.load(), 0);
}

TEST_F(ServiceTest, ResultOfAFinishedJob) {
  Probe p;
  RavZThreadServiceJobContainer job;
  ASSERT_EQ(service.AddCall(&job, &Blocking, &p, 123, 0, 0, -1), 0);
  int16_t result = 0;
  // No wait comes first: GetResult itself holds until the job is done.
  EXPECT_EQ(job->GetResult(&result), 0);
  EXPECT_EQ(result, 123);
  EXPECT_EQ(job->WaitFinished(0), 0);
}

TEST(RavYThreadService, StartAndStop) {
  RavYThreadService s;
  EXPECT_EQ(s.Stop(), -1);
  Probe p;
  RavZThreadServiceJobContainer out;
  EXPECT_EQ(s.AddCall(&out, &Blocking, &p, 0, 0, 0, -1), -1);  // not started
  EXPECT_EQ(s.CancelJob(out), -1);
  ASSERT_EQ(s.Start(0), 0);
  EXPECT_EQ(s.Start(0), -1);
  int32_t n = RavYGetProcessorCount();
  // Start(0) leaves the sizes to the service: with 8 processors that is 16 workers and a class 1
  // limit of 8.
  EXPECT_EQ(s.GetStartedWorkers(), 2 * n);
  EXPECT_EQ(s.GetClassLimit(1), n);
  EXPECT_EQ(s.Stop(), 0);
  EXPECT_EQ(s.Stop(), -1);
  EXPECT_EQ(s.GetStartedWorkers(), 0);
  // A stopped service can be started again.
  ASSERT_EQ(s.Start(2), 0);
  ASSERT_EQ(s.AddCall(&out, &Blocking, &p, 5, 0, 0, -1), 0);
  EXPECT_EQ(out->WaitFinished(-1), 0);
  EXPECT_EQ(s.Stop(), 0);
}

int16_t Count(void* user, int32_t) {
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  return 0;
}

TEST_F(ServiceTest, ManySubmittersRunClean) {
  std::atomic<int> ran{0};
  std::vector<std::thread> submitters;
  for (int t = 0; t < 8; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        RavZThreadServiceJobContainer job;
        // Class 2 would need a due value, so its turn goes to class 0; the classes used are 0, 1
        // and 3.
        ASSERT_EQ(service.AddCall(&job, &Count, &ran, i, (t + i) % 4 == 2 ? 0 : (t + i) % 4, i % 3, -1), 0);
        // The job may already have started, so either answer is fine. For i = 35 the job is
        // cancelled and then waited for, and the wait has to return in both cases.
        if (i % 7 == 0) service.CancelJob(job);
        if (i % 5 == 0) job->WaitFinished(-1);
      }
    });
  }
  for (auto& s : submitters) s.join();
  // The submitters do not wait for every job, so both counts must reach 0 before the total is
  // read. Cancelled jobs do not run, hence a range up to 8 * 200 = 1600 and no exact figure.
  ASSERT_TRUE(WaitUntil([&] { return service.GetQueuedCount() == 0 && service.GetRunningCount() == 0; }));
  EXPECT_GT(ran.load(), 0);
  EXPECT_LE(ran.load(), 1600);
}

TEST(RavYThreadService, ProcessWideShortcuts) {
  Probe p;
  RavZThreadServiceJobContainer out;
  ASSERT_EQ(RavZThreadServiceGlobal().GetObject(), nullptr);
  EXPECT_EQ(RavYThreadServiceAddCall(&out, &Blocking, &p, 1, 0, 0, -1), -1);
  EXPECT_EQ(RavYThreadServiceCancelJob(out), -1);

  RavZObjContainer<RavZThreadService> holder(new RavYThreadService());
  ASSERT_EQ(holder->Start(2), 0);
  RavZThreadServiceGlobal() = holder;
  ASSERT_EQ(RavYThreadServiceAddCall(&out, &Blocking, &p, 4, 0, 0, -1), 0);
  int16_t result = 0;
  EXPECT_EQ(out->GetResult(&result), 0);
  EXPECT_EQ(result, 4);
  RavZThreadServiceJobContainer job(new RavZThreadServiceJob(&Blocking, &p, 6));
  EXPECT_EQ(RavZThreadServiceSubmitJob(job, 0, 0, -1), 0);
  EXPECT_EQ(job->WaitFinished(-1), 0);
  EXPECT_EQ(RavYThreadServiceCancelJob(job), -1);
  EXPECT_EQ(holder->Stop(), 0);
  // Clears the process-wide slot again, since this test begins by requiring it to be empty and may
  // be repeated in the same process.
  RavZThreadServiceGlobal().SetObject(nullptr);
}

}  // namespace
