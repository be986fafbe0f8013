// Parallel-for over a run of units (the pixels of a line, or a block of
// lines): one piece of work of n units is split into up to eight equal
// chunks that run at once.  Chunk 0 runs on the caller, chunk 1 on a private
// partner thread (created once, parked between passes, placed on the
// processor next to the caller's), chunks 2 and higher as jobs of the
// engine's thread service.  Without the thread service (the codec) at most
// the caller and the partner take part; a thread count of 1 runs everything
// on the caller.
//
// An owner sets the mode and thread count when it is configured, calls
// CreateJob when it opens, and for every piece of work StartParallel(n), its
// own chunk 0, then WaitParallel; StopPartner when it closes.  Chunk bodies
// (ProcessChunk) write disjoint parts of the output and read the split state
// (bounds, unit count, mode, progress marks), which is fixed before the
// partner and the jobs are released.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavY/RavYOneShotThread.h"
#include "RavZ/foundation/RavZThreadService.h"

// Threading modes.
constexpr int32_t RAVE_THREAD_MODE_PAIR = 1;        // at most two threads
constexpr int32_t RAVE_THREAD_MODE_DEFAULT = 2;     // up to eight threads
constexpr int32_t RAVE_THREAD_MODE_LINE_JOBS = 10;  // the neighbourhood filter's line jobs
constexpr int32_t RAVE_THREAD_MAX_CHUNKS = 8;

// True while the process-wide engine thread service exists.
bool RavEHasThreadService();

class RavEThread : public RavYOneShotThread {
 public:
  RavEThread();
  // Stops the partner thread and waits for it, then releases the jobs.  The
  // partner runs a body only between StartParallel and WaitParallel, so a
  // derived part is never used by it during destruction.
  ~RavEThread() override;

  // The partner's body: chunk 1.
  int16_t ThreadMain() override;

  // Launches the partner on the processor next to the caller's: 1 with a
  // count of 1 or less, or when the launch failed (the count becomes 1);
  // 0 on success (without the thread service the count becomes 2).
  virtual int16_t CreateOneShot();
  // The chunk body, supplied by the owner.
  virtual int16_t ProcessChunk(int32_t chunk) = 0;
  // Starts the partner (when not running) and makes the service jobs for a
  // count of 3 or more: 1 for a count below 2; CreateOneShot's failure; 0.
  virtual int16_t CreateJob();
  // With the stop-on-close flag, StopPartnerAndWait; 1 for a count of 1 or
  // less; else 0.
  virtual int16_t StopPartner();
  // Splits n units among the threads and releases the partner and the jobs:
  // 1 for a single-threaded pass, else the partner's release status.
  virtual int16_t StartParallel(int32_t n);
  // Joins the partner and the jobs (a job still queued runs here): 1 for a
  // single-threaded pass, else the first failing chunk status or 0.
  virtual int16_t WaitParallel();
  virtual int16_t RequestPartnerStop();
  virtual int16_t StopPartnerAndWait();
  virtual int16_t SetStopOnClose(bool flag);
  // The most threads a line split of this owner may use (base 1).
  virtual int32_t GetMaxParallelThreads();
  // Count = 1 below 1, else min(request, cap): the cap is
  // GetMaxParallelThreads limited to 2, or to 8 with the thread service
  // outside mode 1.  Written to out when given; 0.
  virtual int16_t SetThreadCount(int32_t request, int32_t* out);
  virtual int32_t GetThreadCount();
  // Stores the mode; mode 1 caps the count at 2.  0.
  virtual int16_t SetMode(int32_t mode);
  virtual int32_t GetMode();

  // Split state of the current pass, for chunk bodies.
  int32_t GetUnitCount() const noexcept { return m_unitCount; }
  // First unit of chunk i; chunk i covers [GetChunkBegin(i), GetChunkBegin(i + 1)).
  int32_t GetChunkBegin(int32_t chunk) const noexcept {
    return (chunk >= 0 && chunk <= RAVE_THREAD_MAX_CHUNKS) ? m_bounds[chunk] : 0;
  }
  // Two progress marks, 0 and n - 1 at every pass start; chunk bodies move
  // them at once in mode 1, hence atomic.
  std::atomic<int32_t>& GetProgressMark(int32_t i) noexcept { return m_progressMarks[i & 1]; }

  // Profiling totals in microseconds (kept while profiling is on).
  int64_t GetCallerChunkTime() const noexcept { return m_callerChunkUs; }
  int64_t GetPartnerChunkTime() const noexcept { return m_partnerChunkUs; }
  int64_t GetPartnerStartLatency() const noexcept { return m_partnerLatencyUs; }
  int64_t GetCallerWaitTime() const noexcept { return m_callerWaitUs; }
  int32_t GetPassCount() const noexcept { return m_passCount; }

 protected:
  bool IsPartnerLive() const {
    const int32_t s = GetState();
    return s == kStarted || s == kRunning;
  }
  // Sets the count directly (derived owners that keep a count of their own).
  void SetThreadCountRaw(int32_t count) noexcept { m_threadCount = count; }

  int32_t m_threadCount = 1;
  int32_t m_mode = RAVE_THREAD_MODE_DEFAULT;
  int32_t m_unitCount = 0;
  int32_t m_bounds[RAVE_THREAD_MAX_CHUNKS + 1] = {};
  uint8_t m_stopOnClose = 0;
  RavZThreadServiceJobContainer m_jobs[RAVE_THREAD_MAX_CHUNKS];
  bool m_submitted[RAVE_THREAD_MAX_CHUNKS] = {};

 private:
  static int16_t JobCallback(void* self, int32_t chunk);

  int64_t m_callerChunkUs = 0;
  int64_t m_partnerChunkUs = 0;
  int64_t m_partnerLatencyUs = 0;
  int64_t m_callerWaitUs = 0;
  int32_t m_passCount = 0;
  int64_t m_callerStart = 0;
  int64_t m_partnerStart = 0;
  int64_t m_callerEnd = 0;
  int64_t m_partnerEnd = 0;
  std::atomic<int32_t> m_progressMarks[2] = {0, 0};
};
