// Makes a long computation yield the processor: called from its progress
// steps, it sleeps off a share of the run time and otherwise gives up the
// time slice at most once per yield interval.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"

class RavYActiveSleep : public RavZObjContents {
 public:
  RavYActiveSleep() = default;

  void Wait();

  // Share of the time the computation may run, in percent (100: never
  // sleeps for a debt).
  void SetRunShare(int32_t percent) { m_runShare = percent; }
  void SetYieldInterval(int32_t microseconds) { m_yieldInterval = microseconds; }
  int32_t GetRunShare() const { return m_runShare; }
  int32_t GetYieldInterval() const { return m_yieldInterval; }
  int64_t GetAccumulatedRunTime() const { return m_runTime; }
  int64_t GetAccumulatedSleepTime() const { return m_sleepTime; }
  int64_t GetLastCall() const { return m_lastCall; }
  int64_t GetLastYield() const { return m_lastYield; }

 private:
  // Sleeps, records the yield and adds the measured sleep and the elapsed run.
  void SleepAndAccount(int32_t milliseconds, int64_t elapsed);

  int32_t m_runShare = 100;
  int32_t m_yieldInterval = 50000;
  int32_t m_longestPause = 100000;
  int32_t m_longestSleep = 5000;
  int64_t m_lastCall = 0;
  int64_t m_lastYield = 0;
  int64_t m_runTime = 0;
  int64_t m_sleepTime = 0;
};
