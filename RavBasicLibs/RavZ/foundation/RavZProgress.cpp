// Progress percents, dividers and their slaves.
#include "RavZ/foundation/RavZProgress.h"

#include <cmath>

#include "platform/rav_thread.h"

// --- RavZProgress ------------------------------------------------------------

RavZProgress::~RavZProgress() {
  // Only the state is closed here, without OnProgress: during base destruction a virtual call no
  // longer reaches a derived override.
  if (m_active && m_suspendCount <= 0) {
    if (!m_cancelled) m_lastPercent = 100;
    m_active = 0;
  }
}

int16_t RavZProgress::Begin(int32_t total) {
  // While suspended, Begin, SetPos and End report success but change nothing.
  if (m_suspendCount > 0) return 0;
  // A run still active is closed first, so its 100 is reported before the new 0.
  if (m_active) End();
  m_total = total;
  m_active = 1;
  m_current = 0;
  m_lastPercent = 0;
  OnProgress(0);
  return 0;
}

int16_t RavZProgress::SetPos(int32_t position, bool relative) {
  if (m_suspendCount > 0) return 0;
  if (!m_active) return -1;
  if (relative) {
    if (position == 0) return 0;
    // The sum is formed in 64 bits, so the addition itself cannot overflow.
    return SetPos(static_cast<int32_t>(static_cast<int64_t>(m_current) + position), false);
  }
  if (position == m_current) return 0;
  m_current = position;
  int32_t p = CalcPercent();
  if (p != m_lastPercent) {
    m_lastPercent = p;
    OnProgress(p);
  }
  return 0;
}

int16_t RavZProgress::End() {
  if (m_suspendCount > 0) return 0;
  if (!m_active) return -1;
  if (!m_cancelled) {
    m_lastPercent = 100;
    OnProgress(100);
  }
  m_active = 0;
  return 0;
}

int32_t RavZProgress::CalcPercent() const {
  if (m_total == 0) return 0;
  int64_t p = static_cast<int64_t>(m_current) * 100 / m_total;
  // Positions map to 1..99, leaving 100 to End: 1 of 1000 gives 0 and becomes 1, 1000 of 1000
  // becomes 99.
  if (p <= 0) return 1;
  if (p >= 100) return 99;
  return static_cast<int32_t>(p);
}

// --- RavZProgressDivideSlave ---------------------------------------------------

bool RavZProgressDivideSlave::IsCanceled() {
  if (!m_owner) return false;
  m_owner->AskParentCancel();
  return m_owner->m_cancelled != 0;
}

void RavZProgressDivideSlave::OnProgress(int32_t percent) {
  if (m_owner) m_owner->Notify(percent);
}

bool RavZProgressDivideSlave::IsPollingEnabled() {
  return m_owner ? m_owner->IsPollingEnabled() : false;
}

// --- RavZProgressDivide ----------------------------------------------------------

RavZProgressDivide::RavZProgressDivide() : m_slave(this) {}

RavZProgressDivide::~RavZProgressDivide() = default;

void RavZProgressDivide::AskParentCancel() {
  // Once the flag is set the parent is not asked again.
  if (!m_cancelled && m_parent && m_parent->IsCanceled()) m_cancelled = 1;
}

void RavZProgressDivide::Notify(int32_t percent) {
  if (!m_parent) return;
  // Blends the base percent with the own one: start 20, ratio 0.5 and percent 50 give 10 + 25 =
  // 35.
  int32_t m = static_cast<int32_t>(std::floor(m_start * (1.0 - m_ratio) + m_ratio * percent));
  if (m != m_lastMapped && m_parent->GetSuspendCount() <= 0) m_parent->OnProgress(m);
  if (m_polling) {
    uint32_t tick = GetTickCount();
    // The unsigned difference stays right when the tick count wraps past zero.
    if (static_cast<uint32_t>(tick - m_lastPoll) > 10u || m != m_lastMapped) {
      AskParentCancel();
      m_lastPoll = tick;
    }
  }
  // Stored last, because both tests above compare against the previous mapped value.
  m_lastMapped = m;
  m_ownPercent = percent;
}

void RavZProgressDivide::OnProgress(int32_t percent) {
  if (!m_parent) return;
  // The incoming percent becomes the new base, and the last own percent is mapped over it; when
  // polling, that waits for the next Notify.
  m_start = percent;
  if (!m_polling) Notify(m_ownPercent);
}

bool RavZProgressDivide::IsCanceled() {
  if (!m_polling) AskParentCancel();
  return m_cancelled != 0;
}

bool RavZProgressDivide::IsPollingEnabled() {
  if (m_polling) return true;
  return m_parent ? m_parent->IsPollingEnabled() : false;
}

bool RavZProgressDivide::CheckParentCancel() {
  AskParentCancel();
  return m_cancelled != 0;
}

int16_t RavZProgressDivide::SetParent(RavZProgress* parent, int32_t stepTotal) {
  // Ending the old binding first lets the former parent receive its final percent, unless
  // cancelled.
  if (m_bound) End();
  m_parent = parent;
  m_stepTotal = stepTotal;
  m_bound = 1;
  m_stepPosition = 0;
  m_lastMapped = 0;
  m_ownPercent = 0;
  m_start = 0;
  m_lastPoll = 0;
  Notify(0);
  AskParentCancel();
  // Polling stays off when the parent already reports it enabled, so nested dividers do not poll
  // twice.
  m_polling = (m_pollingWanted && m_parent && !m_parent->IsPollingEnabled()) ? 1 : 0;
  return 0;
}

int16_t RavZProgressDivide::SetPos(int32_t steps, bool relative) {
  if (!m_bound) return -1;
  if (relative) {
    if (steps != 0) SetPos(static_cast<int32_t>(static_cast<int64_t>(m_stepPosition) + steps), false);
    return 0;
  }
  if (steps != m_stepPosition) {
    m_stepPosition = steps;
    // Without a positive step total there is no percent to forward.
    if (m_stepTotal <= 0) return 0;
    int64_t p = static_cast<int64_t>(steps) * 100 / m_stepTotal;
    if (p < 1) p = 1;
    if (p > 99) p = 99;
    if (p != m_ownPercent) {
      m_ownPercent = static_cast<int32_t>(p);
      Notify(m_ownPercent);
    } else if (m_polling) {
      // The percent is unchanged, but Notify is also where polling looks for a parent's cancel, so
      // it must still run.
      Notify(m_ownPercent);
    }
  } else if (m_polling) {
    Notify(m_ownPercent);
  }
  return 0;
}

int16_t RavZProgressDivide::End() {
  if (!m_bound) return -1;
  if (!m_cancelled) {
    m_ownPercent = 100;
    Notify(100);
  }
  // Cleared only after the final Notify, which does nothing without a parent.
  m_parent = nullptr;
  m_bound = 0;
  return 0;
}

int16_t RavZProgressDivide::SetRatio(double ratio) {
  if (!(ratio >= 0.0)) ratio = 0.0;  // also NaN
  if (ratio > 1.0) ratio = 1.0;
  m_ratio = ratio;
  return 0;
}

int16_t RavZProgressDivide::SetPolling(bool on) {
  // The wish is kept apart from the effective state, so a call made before SetParent takes effect
  // when a parent is bound.
  m_pollingWanted = on ? 1 : 0;
  m_polling = (on && m_parent && !m_parent->IsPollingEnabled()) ? 1 : 0;
  return 0;
}
