// A thread kept alive to run its body once per trigger; the owner joins each
// run and, when the thread has not picked the trigger up yet, runs the body
// itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavY/RavYThreadBase.h"

class RavYOneShotThread : public RavYThreadBase {
 public:
  RavYOneShotThread();
  // Stops a live thread and waits for it.  A derived class whose body may
  // still run calls StopAndWait in its own destructor, before its part of
  // the object is gone.
  ~RavYOneShotThread() override;

  // Starts the thread (the caller then holds the go and done locks); -1 when
  // a thread of this object is live, else the status of Start.  With
  // awaitStart it returns once the thread waits in its loop: the thread's
  // first calls through the object's virtual table are then done, so a
  // derived object may be destroyed (its table rewritten) at any time after.
  // Without it the thread may still be on its way there.
  int16_t Launch(bool awaitStart = true);
  // Lets the thread run the body once; -1 when no thread is live or a run
  // is triggered and not yet joined.
  int16_t Trigger();
  // The result of the triggered run (run here when the thread has not taken
  // it yet); without a trigger, the previous result.
  int16_t Join();
  // Asks the thread to leave its loop; -1 when no thread is live.
  int16_t RequestStop();
  // RequestStop, then waits for the thread's end; -1 when none is live.
  int16_t StopAndWait();

  // Processor the thread moves to before its next run; -1 leaves it.
  void SetRequestedIdealProcessor(int32_t number) { m_requestedIdeal.store(number, std::memory_order_relaxed); }
  int32_t GetCurrentIdealProcessor() const { return m_currentIdeal.load(std::memory_order_relaxed); }
  bool IsBusy() const { return m_busy != 0; }
  int16_t GetLastResult() const { return m_result.load(std::memory_order_acquire); }

  // The loop; final, as Launch waits for the signal it gives on entry.
  void Run() final;
  // The body; its result is what Join answers.
  virtual int16_t ThreadMain() = 0;

 private:
  bool IsLive() const {
    int32_t s = GetState();
    return s == kStarted || s == kRunning;
  }
  int16_t RunBody();

  uint8_t m_busy = 0;
  std::atomic<int32_t> m_requestedIdeal{-1};
  std::atomic<int32_t> m_currentIdeal{-1};
  RavZSemaphoreXSpin m_goLock;
  RavZSemaphoreXSpin m_doneLock;
  std::atomic<int16_t> m_result{0};
  std::atomic<uint8_t> m_stop{0};
  // Whether the thread hands the done lock back once as it enters its loop.
  std::atomic<uint8_t> m_signalStart{0};
  // The operation of the triggering thread, which the run works for.
  RavZAllocationRecordRef m_trigger;
};
