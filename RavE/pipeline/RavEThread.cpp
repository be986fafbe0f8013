/*
 * Runs one piece of work as chunks through ProcessChunk, on the caller, a partner thread and
 * queued service jobs. CreateJob launches the partner and makes the jobs; each pass then pairs
 * StartParallel, which writes the bounds and releases the workers, with WaitParallel, which joins
 * them and runs leftover job chunks itself. m_threadCount steers both halves and drops when a
 * launch or a job allocation fails, so it must not change between them.
 */
#include "RavE/pipeline/RavEThread.h"

#include <algorithm>
#include <new>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThread.h"
#include "RavY/RavYThreadService.h"

bool RavEHasThreadService() {
  RavZObjContainer<RavZThreadService> service;
  service = RavZThreadServiceGlobal();
  return service.GetObject() != nullptr;
}

RavEThread::RavEThread() = default;

RavEThread::~RavEThread() {
  // Tests the thread's state rather than m_threadCount: with a count lowered to 1,
  // StopPartnerAndWait would return without stopping a partner that is still live.
  if (IsPartnerLive()) StopAndWait();
  for (auto& job : m_jobs) job.SetContents(nullptr, 0);
}

int16_t RavEThread::JobCallback(void* self, int32_t chunk) {
  return static_cast<RavEThread*>(self)->ProcessChunk(chunk);
}

int16_t RavEThread::ThreadMain() {
  if (!RavYIsProfilingOn()) return ProcessChunk(1);
  m_partnerStart = RavYQueryPerformanceCounter();
  const int16_t status = ProcessChunk(1);
  m_partnerEnd = RavYQueryPerformanceCounter();
  return status;
}

int16_t RavEThread::CreateOneShot() {
  if (m_threadCount <= 1) return 1;
  // The partner goes to the processor next to the caller's (its hyper-thread
  // sibling on machines that number siblings in pairs).
  const int32_t p = RavYGetThreadIdealProcessor();
  // Flips the lowest bit of the number: 4 gives 5, and 5 gives 4. A negative number makes no
  // request.
  if (p >= 0) SetRequestedIdealProcessor((p & 1) ? p - 1 : p + 1);
  if (Launch() != 0) {
    m_threadCount = 1;
    return 1;
  }
  if (!RavEHasThreadService()) m_threadCount = 2;
  return 0;
}

int16_t RavEThread::CreateJob() {
  if (m_threadCount < 2) return 1;
  if (!IsPartnerLive()) {
    const int16_t status = CreateOneShot();
    if (status != 0) return status;
  }
  if (m_threadCount < 3) return 0;
  for (int32_t i = 0; i < RAVE_THREAD_MAX_CHUNKS; ++i) {
    // Jobs from an earlier call are kept, so opening again allocates only the empty slots.
    if (m_jobs[i]) continue;
    RavZThreadServiceJob* job = new (std::nothrow) RavZThreadServiceJob(&RavEThread::JobCallback, this, i);
    if (!job) {
      m_threadCount = 2;
      continue;
    }
    m_jobs[i].SetContents(job, sizeof(RavZThreadServiceJob));
  }
  return 0;
}

int16_t RavEThread::StopPartner() {
  if (m_threadCount <= 1) return 1;
  if (m_stopOnClose) return StopPartnerAndWait();
  return 0;
}

int16_t RavEThread::StartParallel(int32_t n) {
  m_progressMarks[0].store(0, std::memory_order_relaxed);
  m_progressMarks[1].store(n - 1, std::memory_order_relaxed);
  m_unitCount = n;
  int16_t result = 1;
  const int32_t count = std::clamp(m_threadCount, 1, RAVE_THREAD_MAX_CHUNKS);
  // The 64-bit product cannot overflow for large n. With n = 10 and 4 threads the bounds are 0, 2,
  // 5, 7, 10; with n = 2 they are 0, 0, 1, 1, 2, so a chunk body must accept an empty range.
  for (int32_t i = 0; i < count; ++i)
    m_bounds[i] = static_cast<int32_t>(int64_t{i} * int64_t{n} / int64_t{count});
  m_bounds[count] = n;
  if (count > 1) {
    result = Trigger();
    if (result == 0 && count > 2) {
      for (int32_t j = 2; j < count; ++j)
        m_submitted[j] = m_jobs[j] && RavZThreadServiceSubmitJob(m_jobs[j], RAVZ_JOB_CLASS_IMMEDIATE, 0, -1) == 0;
    }
  }
  if (RavYIsProfilingOn()) m_callerStart = RavYQueryPerformanceCounter();
  return result;
}

int16_t RavEThread::WaitParallel() {
  const bool profiling = RavYIsProfilingOn();
  if (profiling) {
    m_callerEnd = RavYQueryPerformanceCounter();
    ++m_passCount;
    m_callerChunkUs += RavYCounterToMicroseconds(m_callerEnd - m_callerStart);
  }
  int16_t result = 1;
  const int32_t count = std::clamp(m_threadCount, 1, RAVE_THREAD_MAX_CHUNKS);
  if (count > 1) {
    result = Join();
    for (int32_t j = 2; j < count; ++j) {
      // A chunk whose job was not queued, is withdrawn while still queued,
      // or was cancelled by the service runs here: no chunk is left undone.
      bool ranElsewhere = false;
      // A zero return means the job was withdrawn before it started, so waiting is skipped and the
      // chunk runs below.
      if (m_submitted[j] && RavYThreadServiceCancelJob(m_jobs[j]) != 0) {
        ranElsewhere = m_jobs[j]->WaitFinished(-1) == 0;
        if (ranElsewhere) {
          int16_t s = 0;
          m_jobs[j]->GetResult(&s);
          if (s != 0) result = s;
        }
      }
      // Cleared after each pass because StartParallel rewrites the flags only when Trigger
      // succeeds; a stale one would make the next wait look for a job never queued.
      m_submitted[j] = false;
      if (!ranElsewhere) {
        const int16_t s = ProcessChunk(j);
        if (s != 0) result = s;
      }
    }
  }
  if (profiling) {
    m_partnerChunkUs += RavYCounterToMicroseconds(m_partnerEnd - m_partnerStart);
    m_partnerLatencyUs += RavYCounterToMicroseconds(m_partnerStart - m_callerStart);
    m_callerWaitUs += RavYCounterToMicroseconds(RavYQueryPerformanceCounter() - m_callerEnd);
  }
  return result;
}

int16_t RavEThread::RequestPartnerStop() {
  if (m_threadCount <= 1) return 1;
  return RequestStop();
}

int16_t RavEThread::StopPartnerAndWait() {
  if (m_threadCount <= 1) return 1;
  return StopAndWait();
}

int16_t RavEThread::SetStopOnClose(bool flag) {
  m_stopOnClose = flag ? 1 : 0;
  return 0;
}

int32_t RavEThread::GetMaxParallelThreads() { return 1; }

int16_t RavEThread::SetThreadCount(int32_t request, int32_t* out) {
  const int32_t cap = GetMaxParallelThreads();
  int32_t limit = std::min(cap, 2);
  // Reads m_mode, so the mode has to be set first. If an override allows 8, a request for 6 gives
  // 6 with the service, but 2 in pair mode.
  if (RavEHasThreadService() && m_mode != RAVE_THREAD_MODE_PAIR) limit = std::min(cap, RAVE_THREAD_MAX_CHUNKS);
  const int32_t count = request < 1 ? 1 : std::max(1, std::min(request, limit));
  m_threadCount = count;
  if (out) *out = count;
  return 0;
}

int32_t RavEThread::GetThreadCount() { return m_threadCount; }

int16_t RavEThread::SetMode(int32_t mode) {
  m_mode = mode;
  // Only lowers the count; leaving pair mode later does not restore it.
  if (mode == RAVE_THREAD_MODE_PAIR && m_threadCount > 2) m_threadCount = 2;
  return 0;
}

int32_t RavEThread::GetMode() { return m_mode; }
