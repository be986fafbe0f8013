// The host layer's assertion report: counts of assertions on the creating
// thread, on other threads and while assertion dialogs were not allowed, and
// the last suppressed message, told to the user in message boxes at the end
// of a run.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rav_types.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZString.h"

class RavXDebugAssertReport {
 public:
  RavXDebugAssertReport();
  RavXDebugAssertReport(const RavXDebugAssertReport&) = delete;
  RavXDebugAssertReport& operator=(const RavXDebugAssertReport&) = delete;

  // Offers to show the last message of the suppressed assertions; 1 when it
  // asked, 0 when there was nothing to report.
  uint8_t ReportSuppressed();
  // The whole report; clears the counters it reported.
  void Report();

  // Host recording: one assertion with its message, on the calling thread;
  // dialogsAllowed clear counts it as suppressed and keeps its message.
  void Record(const char* message, bool dialogsAllowed);
  // Direct setting of the counters (host tools and tests).
  void SetCounts(int32_t mainThread, int32_t suppressed, int32_t otherThreads);
  void SetLastMessage(const char* message);
  int32_t GetMainThreadCount() const { return m_mainCount.load(); }
  int32_t GetSuppressedCount() const { return m_suppressedCount.load(); }
  int32_t GetOtherThreadCount() const { return m_otherCount.load(); }

 private:
  std::atomic<int32_t> m_mainCount{0};
  std::atomic<int32_t> m_suppressedCount{0};
  uint32_t m_creator;
  std::atomic<int32_t> m_otherCount{0};
  RavZString m_lastMessage;
  RavZSemaphoreXSpin m_lock;
};

// The process-wide report, built on first use and never destroyed.
RavXDebugAssertReport& RavXDebugAssertReportGlobal();

// Report on the process-wide object.
void RavXReportAsserts();

// Shows a message box with the calling thread raised to the highest
// priority for its duration; answers the button.
int RavXMessageBoxRaised(const char* text, UINT style);
