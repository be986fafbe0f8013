// Run-share accounting of the active sleep.
#include "RavY/RavYActiveSleep.h"

#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZBuffer.h"

// Both times end up in microseconds. The sleep is measured instead of taken from the request, so a
// sleep that overruns lowers the next debt.
void RavYActiveSleep::SleepAndAccount(int32_t milliseconds, int64_t elapsed) {
  int64_t before = RavYQueryPerformanceCounter();
  RavZSleep(milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0);
  int64_t after = RavYQueryPerformanceCounter();
  m_lastYield = after;
  m_sleepTime += RavYCounterToMicroseconds(after - before);
  m_runTime += elapsed;
}

void RavYActiveSleep::Wait() {
  int64_t now = RavYQueryPerformanceCounter();
  if (m_lastCall == 0) {
    m_lastCall = now;
    return;
  }
  int64_t elapsed = RavYCounterToMicroseconds(now - m_lastCall);
  bool fresh = false;
  if (elapsed >= m_longestPause || m_runTime > 10000000) {
    // After a long pause the old figures say nothing about the current run.
    m_runTime = 0;
    m_sleepTime = 0;
    fresh = true;
  }
  if (!fresh) {
    // With a run share of 75, 20000 us of run and 2000 us of sleep, the debt is 25 * 20000 / 100 -
    // 2000 = 3000 us, a 3 ms sleep. A debt below 1000 us becomes a sleep of 0 ms but still counts
    // as a yield.
    int64_t debt = (100 - static_cast<int64_t>(m_runShare)) * m_runTime / 100 - m_sleepTime;
    if (debt > 0) {
      int64_t us = debt < m_longestSleep ? debt : m_longestSleep;
      SleepAndAccount(static_cast<int32_t>(us / 1000), elapsed);
      m_lastCall = now;
      return;
    }
  }
  if (m_lastYield == 0 || RavYCounterToMicroseconds(now - m_lastYield) >= m_yieldInterval) {
    SleepAndAccount(0, elapsed);
  }
  m_lastCall = now;
}
