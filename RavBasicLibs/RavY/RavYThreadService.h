// The process-wide worker pool: queued jobs of four classes taken by a fixed
// set of worker threads in a definite order, with per-class limits on how
// many run at once, and periodic jobs run while the pool is otherwise idle.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rav_thread.h"
#include "RavY/RavYThreadBase.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZThreadService.h"

class RavYThreadService : public RavZThreadService {
 public:
  // One queue entry; recycled through the free list.
  class Job : public RavZListElement {
   public:
    RavZThreadServiceJobContainer job;
    int64_t due = -1;
    int64_t lastStart = 0;
    int32_t jobClass = 0;
    int32_t priority = 0;
    // The operation of the thread that queued the job, which the worker
    // runs it for (none for periodic jobs: the process's upkeep).
    RavZAllocationRecordRef operation;
  };

  class WorkerThread : public RavYThreadBase {
   public:
    ~WorkerThread() override { Wait(-1); }
    void Run() override;
    RavYThreadService* service = nullptr;
  };

  RavYThreadService();
  ~RavYThreadService() override;

  // Starts n workers (n below 1: twice the processor count); the class-1
  // limit becomes the processor count.  -1 when started already or no
  // worker could be started.
  int16_t Start(int32_t workerCount) override;
  // Cancels every queued job and returns after every worker has left its
  // loop; -1 when not started.
  int16_t Stop() override;
  int16_t AddCall(RavZThreadServiceJobContainer* outJob, RavZThreadServiceCallback callback, void* userData,
                  int32_t argument, int32_t jobClass, int32_t priority, int64_t due) override;
  // Class 2 needs a due value of 0 or more (its period in microseconds),
  // classes 0, 1 and 3 exactly -1; any other class is refused.
  int16_t AddJob(RavZThreadServiceJobContainer job, int32_t jobClass, int32_t priority, int64_t due) override;
  // Removes the first queued entry holding this job object.
  int16_t CancelJob(RavZThreadServiceJobContainer job) override;
  void CancelAll() override;
  int32_t GetRunningCount() override;
  int32_t GetQueuedCount() override;
  int16_t SetClassLimit(int32_t jobClass, int32_t limit) override;
  virtual void WorkerLoop();

  int32_t GetStartedWorkers() const { return m_startedWorkers.load(std::memory_order_acquire); }
  int32_t GetClassLimit(int32_t jobClass) const;

 private:
  enum TakeResult { kNothing, kRanJob, kRanPeriodic };
  // Chooses and runs one job; the service lock is held on entry.
  TakeResult TakeAndRun();
  void Recycle(Job* entry);
  void LockService();
  void UnlockService();

  RavZBuffer<WorkerThread> m_workers;
  std::atomic<int32_t> m_startedWorkers{0};
  RavZListPtr<Job> m_queue;
  RavZListPtrMT<Job> m_freeList;
  // Binary semaphore of the idle workers: holding one pending wake at most.
  // Every job queued releases it, a worker that takes a job passes it on,
  // and idle workers wait on it for at most 10 ms.  A platform semaphore
  // rather than a lock record, because it is released by threads that do
  // not hold it.
  RavPlatformSemaphore m_wake{1, 1};
  RavZSemaphoreXSpin m_serviceLock;
  int32_t m_processorCount = 0;
  int32_t m_running = 0;
  std::atomic<uint8_t> m_stop{1};
  int32_t m_runningPerClass[RAVZ_JOB_CLASS_COUNT] = {0, 0, 0, 0};
  std::atomic<int32_t> m_limitPerClass[RAVZ_JOB_CLASS_COUNT] = {1, 1, 1, 1};
};

// AddCall on the process-wide service; -1 when none exists.
int16_t RavYThreadServiceAddCall(RavZThreadServiceJobContainer* outJob, RavZThreadServiceCallback callback,
                                 void* userData, int32_t argument, int32_t jobClass, int32_t priority, int64_t due);
// CancelJob on the process-wide service; -1 when none exists.
int16_t RavYThreadServiceCancelJob(RavZThreadServiceJobContainer job);
