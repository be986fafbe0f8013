/*
 * Tests how a pass over n items is cut into chunks and spread over threads. CreateJob comes first;
 * each pass then calls StartParallel, runs chunk 0 on the calling thread and ends with
 * WaitParallel, which gives the combined status. Chunk 1 belongs to a partner thread that is kept
 * between passes, and chunk 2 in these tests becomes a job of the thread service. Splitter records
 * which thread ran which range, so the tests can check both the split and the placement.
 */
#include "RavE/pipeline/RavEThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/RavTestThreadService.h"

namespace {

// Records, per chunk, the range it covered and the thread that ran it.
class Splitter : public RavEThread {
 public:
  explicit Splitter(int32_t maxThreads = 8) : m_max(maxThreads) {}
  // The partner calls ProcessChunk and uses the members below, so it has to be stopped here,
  // before they are destroyed.
  ~Splitter() override { StopAndWait(); }

  int32_t GetMaxParallelThreads() override { return m_max; }
  int16_t ProcessChunk(int32_t chunk) override {
    // Chunks of one pass run at the same time and append to the same vector.
    std::lock_guard<std::mutex> g(m_mutex);
    // A chunk ends where the next one begins, so asking for chunk + 1 is valid even for the last
    // chunk.
    m_ran.push_back({chunk, GetChunkBegin(chunk), GetChunkBegin(chunk + 1), std::this_thread::get_id()});
    if (chunk == 1) m_partnerStarted = true;
    if (chunk == 1 && m_throwInPartner) throw std::runtime_error("chunk");
    // Chunks without an entry in m_status succeed, so a test lists only as many as it needs.
    return chunk < static_cast<int32_t>(m_status.size()) ? m_status[chunk] : 0;
  }
  // The owner's pass: its own chunk 0 between the two calls.
  int16_t Pass(int32_t n, bool waitForPartner = false) {
    const int16_t start = StartParallel(n);
    // 0 means that chunks were handed out and 1 that the caller covers the whole range; both go on
    // to WaitParallel. Other values end the pass at once.
    if (start != 0 && start != 1) return start;
    ProcessChunk(0);
    if (waitForPartner) {
      // Gives the partner up to about two seconds to start chunk 1, so that a test can rely on the
      // partner having run it. The limit keeps a lost partner from hanging the test.
      for (int i = 0; i < 2000 && !m_partnerStarted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WaitParallel();
  }

  struct Ran {
    int32_t chunk, begin, end;
    std::thread::id thread;
  };
  // Chunks finish in no fixed order, so they are sorted by number. The copy is made without the
  // lock and is valid only after the pass has ended.
  std::vector<Ran> Sorted() {
    std::vector<Ran> r = m_ran;
    std::sort(r.begin(), r.end(), [](const Ran& a, const Ran& b) { return a.chunk < b.chunk; });
    return r;
  }

  int32_t m_max;
  std::mutex m_mutex;
  std::vector<Ran> m_ran;
  std::vector<int16_t> m_status;
  // Atomic because Pass polls it without taking the mutex.
  std::atomic<bool> m_partnerStarted{false};
  bool m_throwInPartner = false;
};

// Occupies a service worker until the flag is set. The flag has to outlive the job.
int16_t BlockWorker(void* flag, int32_t) {
  auto* release = static_cast<std::atomic<bool>*>(flag);
  while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

}  // namespace

TEST(RavEThread, ThreadCountCaps) {
  struct Case {
    bool service;
    int32_t mode, max, request, expected;
  } cases[] = {
      {false, 2, 8, 8, 2}, {false, 2, 1, 8, 1}, {false, 2, 8, 0, 1}, {false, 2, 8, -3, 1},
      {true, 2, 8, 8, 8},  {true, 2, 4, 8, 4},  {true, 2, 64, 12, 8}, {true, 1, 8, 8, 2},
      {true, 2, 0, 5, 1},
  };
  for (const Case& c : cases) {
    // Declared before the Splitter, so it is destroyed after it.
    std::unique_ptr<RavTestThreadService> service;
    if (c.service) {
      service = std::make_unique<RavTestThreadService>(2);
      ASSERT_TRUE(service->IsStarted());
    }
    Splitter s(c.max);
    s.SetMode(c.mode);
    int32_t out = -1;
    EXPECT_EQ(s.SetThreadCount(c.request, &out), 0);
    EXPECT_EQ(out, c.expected) << "service " << c.service << " mode " << c.mode << " max " << c.max;
    EXPECT_EQ(s.GetThreadCount(), c.expected);
  }
  // Mode 1 set after the count caps it at 2.
  RavTestThreadService service(2);
  Splitter s;
  s.SetThreadCount(6, nullptr);
  s.SetMode(RAVE_THREAD_MODE_PAIR);
  EXPECT_EQ(s.GetThreadCount(), 2);
}

TEST(RavEThread, SingleThreadRunsEverythingOnTheCaller) {
  Splitter s;
  // No thread count was set, so there is nothing to hand out and the answer is 1.
  EXPECT_EQ(s.CreateJob(), 1);
  EXPECT_EQ(s.Pass(10), 1);
  auto ran = s.Sorted();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].begin, 0);
  EXPECT_EQ(ran[0].end, 10);
  EXPECT_EQ(ran[0].thread, std::this_thread::get_id());
  EXPECT_EQ(s.GetProgressMark(0).load(), 0);
  // The second mark stands at the last item, 10 - 1 = 9.
  EXPECT_EQ(s.GetProgressMark(1).load(), 9);
}

TEST(RavEThread, PartnerTakesChunkOneWithoutService) {
  Splitter s;
  s.SetThreadCount(8, nullptr);
  ASSERT_EQ(s.GetThreadCount(), 2);
  ASSERT_EQ(s.CreateJob(), 0);
  for (int pass = 0; pass < 3; ++pass) {  // the partner is parked between passes
    s.m_ran.clear();
    s.m_partnerStarted = false;
    EXPECT_EQ(s.Pass(101, true), 0);
    auto ran = s.Sorted();
    ASSERT_EQ(ran.size(), 2u);
    // 101 items don't halve evenly: 101 / 2 gives 50, and chunk 1 takes the remaining 51.
    EXPECT_EQ(ran[0].end, 50);
    EXPECT_EQ(ran[1].begin, 50);
    EXPECT_EQ(ran[1].end, 101);
    EXPECT_NE(ran[1].thread, std::this_thread::get_id());
  }
  // An exception in the partner's chunk is a failure of the pass.
  s.m_throwInPartner = true;
  EXPECT_EQ(s.Pass(4), -1);
  s.m_throwInPartner = false;

  // Stop on close ends the partner; the next CreateJob launches it again.
  s.SetStopOnClose(true);
  EXPECT_EQ(s.StopPartner(), 0);
  EXPECT_EQ(s.GetState(), RavZThreadBase::kFinished);
  EXPECT_EQ(s.CreateJob(), 0);
  s.m_partnerStarted = false;
  EXPECT_EQ(s.Pass(8, true), 0);
}

TEST(RavEThread, ServiceJobsSplitEvenlyAndQueuedJobsRunOnTheCaller) {
  RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  {
    Splitter s;
    s.SetThreadCount(3, nullptr);
    ASSERT_EQ(s.CreateJob(), 0);
    EXPECT_EQ(s.Pass(10), 0);
    auto ran = s.Sorted();
    ASSERT_EQ(ran.size(), 3u);
    // Ten items in three chunks give 3, 3 and 4; the last chunk takes the remainder.
    const int32_t expected[3][2] = {{0, 3}, {3, 6}, {6, 10}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ran[i].begin, expected[i][0]);
      EXPECT_EQ(ran[i].end, expected[i][1]);
    }
  }
  // With the only worker blocked, chunk 2's job is still queued at
  // WaitParallel: it runs on the caller and its status counts.
  RavTestThreadService single(1);
  ASSERT_TRUE(single.IsStarted());
  std::atomic<bool> release{false};
  RavZThreadServiceJobContainer blocker(new RavZThreadServiceJob(&BlockWorker, &release, 0));
  // Submitted before the pass starts, so the single worker is taken when chunk 2 is queued.
  ASSERT_EQ(RavZThreadServiceSubmitJob(blocker, 0, 0, -1), 0);
  Splitter s;
  s.SetThreadCount(3, nullptr);
  ASSERT_EQ(s.CreateJob(), 0);
  // Only chunk 2 fails, so a result of -7 can come from no other chunk.
  s.m_status = {0, 0, -7};
  EXPECT_EQ(s.Pass(9), -7);
  auto ran = s.Sorted();
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[2].thread, std::this_thread::get_id());
  release = true;
  // The worker still reads the flag until its job ends, so the test must not leave this scope
  // earlier.
  EXPECT_EQ(blocker->WaitFinished(-1), 0);
}
