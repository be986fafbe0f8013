// The engine thread base on the platform's threads: a joinable system thread
// per run, joined by Wait, by the next start and by the destructor, so that
// no system thread of the object outlives it; engine priority classes
// applied best effort.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rav_threadstart.h"
#include "platform/rav_types.h"
#include "RavZ/foundation/RavZThreadBase.h"

class RavYThreadBase : public RavZThreadBase {
 public:
  RavYThreadBase() = default;
  // Waits for the run's end and joins its system thread.
  ~RavYThreadBase() override;

  // Joins the previous run's system thread, then creates one running
  // RavZThreadEntry with this object at the mapped priority; -11001 when it
  // cannot be created.
  int16_t CreateThread() override;
  int16_t Sleep(int32_t milliseconds) override;
  // Stores the class and applies it to the running thread, if any.
  int16_t SetPriority(int32_t priorityClass) override;
  // Applies the class when it changed since the thread was created.
  void OnBeforeRun() override;
  // Forgets the system thread's id; it is not used again after the run.
  void OnAfterRun() override;
  // Joins the ended run's system thread.
  void JoinEnded() override;

  int32_t GetPriorityClass() const { return m_priorityClass.load(std::memory_order_relaxed); }
  int32_t GetAppliedClass() const { return m_appliedClass.load(std::memory_order_relaxed); }
  // Kernel id of the running system thread; 0 while none runs.
  int32_t GetSystemThreadId() const { return m_threadId.load(std::memory_order_acquire); }

 private:
  static DWORD PlatformEntry(void* object);

  RavPlatformJoinableThread m_thread;
  std::atomic<int32_t> m_threadId{0};
  std::atomic<int32_t> m_priorityClass{13};
  std::atomic<int32_t> m_appliedClass{-2};
};
