// Progress reporting: a percent from 1 to 99 while work runs and 100 at its
// end, a cancel flag, and dividers that let part of the work report into a
// parent progress.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"

class RavZProgress {
 public:
  RavZProgress() = default;
  RavZProgress(const RavZProgress&) = delete;
  RavZProgress& operator=(const RavZProgress&) = delete;
  // Ends a running, unsuspended progress without notifying anybody.
  virtual ~RavZProgress();

  // 1 for the plain progress, 2 for a divider, 3 for a divider's slave.
  virtual int32_t GetType() const { return 1; }
  virtual bool IsCanceled() { return m_cancelled != 0; }
  // Receiver of every percent change.
  virtual void OnProgress(int32_t /*percent*/) {}
  virtual bool IsPollingEnabled() { return false; }

  int16_t Begin(int32_t total);
  // Absolute position, or relative to the current one when relative is set.
  // -1 when not active.
  int16_t SetPos(int32_t position, bool relative = false);
  int16_t End();
  int32_t CalcPercent() const;

  int32_t GetTotal() const { return m_total; }
  int32_t GetCurrent() const { return m_current; }
  int32_t GetLastPercent() const { return m_lastPercent; }
  bool IsActive() const { return m_active != 0; }
  int32_t GetSuspendCount() const { return m_suspendCount; }
  void Suspend() { ++m_suspendCount; }
  void Resume() { --m_suspendCount; }
  // Latches the cancel flag (it is never cleared again).  Any thread may
  // set and read it: threaded stages ask for a cancel from their own
  // threads.
  void SetCanceled() { m_cancelled = 1; }

 protected:
  int32_t m_total = 0;
  int32_t m_current = 0;
  int32_t m_lastPercent = 0;
  uint8_t m_active = 0;
  int32_t m_suspendCount = 0;
  std::atomic<uint8_t> m_cancelled{0};
};

class RavZProgressDivide;

// The progress handed to a divider's inner work: its percents go to the
// divider, its cancel question to the divider's parent.
class RavZProgressDivideSlave : public RavZProgress, public RavZObjContents {
 public:
  explicit RavZProgressDivideSlave(RavZProgressDivide* owner = nullptr) : m_owner(owner) {}

  int32_t GetType() const override { return 3; }
  bool IsCanceled() override;
  void OnProgress(int32_t percent) override;
  bool IsPollingEnabled() override;

  RavZProgressDivide* GetOwner() const { return m_owner; }

 private:
  RavZProgressDivide* m_owner;
};

class RavZProgressDivide : public RavZProgress, public RavZObjContents {
 public:
  RavZProgressDivide();
  ~RavZProgressDivide() override;

  int32_t GetType() const override { return 2; }
  bool IsCanceled() override;
  // Receiver of the divider's own Begin/SetPos/End and of child dividers.
  void OnProgress(int32_t percent) override;
  bool IsPollingEnabled() override;

  int16_t SetParent(RavZProgress* parent, int32_t stepTotal);
  // Steps of the divider's own count; -1 when not bound.  With a step total
  // of 0 or less the position is stored and nothing is forwarded.
  int16_t SetPos(int32_t steps, bool relative = false);
  int16_t End();
  int16_t SetRatio(double ratio);
  int16_t SetPolling(bool on);
  // Forwards floor(start x (1 - ratio) + ratio x percent) to the parent.
  void Notify(int32_t percent);
  void Renotify() { Notify(m_ownPercent); }
  bool CheckParentCancel();

  RavZProgressDivideSlave& GetSlave() { return m_slave; }
  RavZProgress* GetParent() const { return m_parent; }
  int32_t GetStepPosition() const { return m_stepPosition; }
  int32_t GetOwnPercent() const { return m_ownPercent; }
  int32_t GetLastMapped() const { return m_lastMapped; }
  bool IsPolling() const { return m_polling != 0; }
  double GetRatio() const { return m_ratio; }

 private:
  friend class RavZProgressDivideSlave;
  // Asks the parent and latches a true answer.
  void AskParentCancel();

  RavZProgress* m_parent = nullptr;
  int32_t m_stepTotal = 0;
  int32_t m_stepPosition = 0;
  int32_t m_start = 0;
  int32_t m_ownPercent = 0;
  int32_t m_lastMapped = 0;
  uint32_t m_lastPoll = 0;
  uint8_t m_bound = 0;
  uint8_t m_polling = 0;
  uint8_t m_pollingWanted = 0;
  double m_ratio = 0.5;
  RavZProgressDivideSlave m_slave;
};
