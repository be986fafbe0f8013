// The interface of the process-wide worker pool, its job objects and the
// process-wide container through which foundation code posts jobs without
// knowing the pool's implementation.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// Job classes: 0 immediate, 1 limited to the processor count, 2 periodic
// (due value = period in microseconds), 3 limited to 1 (or 2).
constexpr int32_t RAVZ_JOB_CLASS_IMMEDIATE = 0;
constexpr int32_t RAVZ_JOB_CLASS_LIMITED = 1;
constexpr int32_t RAVZ_JOB_CLASS_PERIODIC = 2;
constexpr int32_t RAVZ_JOB_CLASS_SERIAL = 3;
constexpr int32_t RAVZ_JOB_CLASS_COUNT = 4;

using RavZThreadServiceCallback = int16_t (*)(void* userData, int32_t argument);

// The unit of work, shared between the submitter and the queue.  Its done
// lock is held from queuing until the job has run (or was cancelled).
class RavZThreadServiceJob : public RavZObjContents {
 public:
  RavZThreadServiceJob(RavZThreadServiceCallback callback = nullptr, void* userData = nullptr, int32_t argument = 0);
  // Waits for a queued job to finish.
  ~RavZThreadServiceJob() override;

  virtual void MarkQueued();
  virtual void MarkFinished();
  // The work: the callback with user data and argument.
  virtual int16_t Execute();

  // Execute, store the result, release the done lock.
  void RunAndSignal();
  // -1 for a job never queued; -11011 when the time-out elapsed; 0 when the
  // job ran; -1 when it was cancelled.  -1 waits without limit, 0 only tests.
  int16_t WaitFinished(int32_t timeoutMs);
  // WaitFinished(-1), then the job's result into *result; -1 for null.
  int16_t GetResult(int16_t* result);

  bool IsPending() const { return m_pending.load(std::memory_order_acquire) != 0; }
  RavZThreadServiceCallback GetCallback() const { return m_callback; }

 protected:
  RavZThreadServiceCallback m_callback;
  void* m_userData;
  int32_t m_argument;
  RavZSemaphoreXSpin m_doneLock;
  std::atomic<int16_t> m_result{0};
  std::atomic<uint8_t> m_pending{0};
};

using RavZThreadServiceJobContainer = RavZObjContainer<RavZThreadServiceJob>;

class RavZThreadService : public RavZObjContents {
 public:
  ~RavZThreadService() override = default;

  virtual int16_t Start(int32_t workerCount) = 0;
  virtual int16_t Stop() = 0;
  virtual int16_t AddCall(RavZThreadServiceJobContainer* outJob, RavZThreadServiceCallback callback, void* userData,
                          int32_t argument, int32_t jobClass, int32_t priority, int64_t due) = 0;
  virtual int16_t AddJob(RavZThreadServiceJobContainer job, int32_t jobClass, int32_t priority, int64_t due) = 0;
  virtual int16_t CancelJob(RavZThreadServiceJobContainer job) = 0;
  virtual void CancelAll() = 0;
  virtual int32_t GetRunningCount() = 0;
  virtual int32_t GetQueuedCount() = 0;
  virtual int16_t SetClassLimit(int32_t jobClass, int32_t limit) = 0;
};

// The process-wide container of the service: empty while no service exists.
// Built on first use and never destroyed.
RavZObjContainer<RavZThreadService>& RavZThreadServiceGlobal();

// AddJob on the process-wide service; -1 when none exists.
int16_t RavZThreadServiceSubmitJob(RavZThreadServiceJobContainer job, int32_t jobClass, int32_t priority, int64_t due);
