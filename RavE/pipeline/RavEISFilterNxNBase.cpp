#include "RavE/pipeline/RavEISFilterNxNBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/tccb/RavZTccb.h"

RavEISFilterNxNBase::RavEISFilterNxNBase()
    : m_producerLock(RavZSemaphoreXSpinBlocking), m_dispatchLock(RavZSemaphoreXSpinBlocking) {
  SetAuxiliaryImageRequest(false);
}

RavEISFilterNxNBase::~RavEISFilterNxNBase() {
  // Jobs left by a read that was never closed end before the stage does.
  for (auto& job : m_jobs)
    if (job) job->WaitFinished(-1);
  m_jobs.clear();
  StopAndWait();
}

bool RavEISFilterNxNBase::UseRegionRuns() { return false; }
int16_t RavEISFilterNxNBase::EndFiltering() { return 0; }
int32_t RavEISFilterNxNBase::GetMaxThreads() { return 1; }

void RavEISFilterNxNBase::GetRequestRect(RavZRect* out) {
  if (out) *out = m_nxnR;
}

// --- Thread counts ---------------------------------------------------------------------------

int16_t RavEISFilterNxNBase::SetLineThreadCount(int32_t request, int32_t* out) {
  int32_t count = 1;
  if (RavEHasThreadService() && request >= 1)
    count = std::max(1, std::min({request, GetMaxThreads(), RAVE_NXN_MAX_LINE_THREADS}));
  m_lineThreadCount = count;
  if (out) *out = count;
  return 0;
}

int16_t RavEISFilterNxNBase::SetThreadCount(int32_t request, int32_t* out) {
  if (GetMode() == RAVE_THREAD_MODE_LINE_JOBS) {
    SetThreadCountRaw(1);
    return SetLineThreadCount(request, out);
  }
  m_lineThreadCount = 1;
  return RavEThread::SetThreadCount(request, out);
}

int32_t RavEISFilterNxNBase::GetThreadCount() {
  return GetMode() == RAVE_THREAD_MODE_LINE_JOBS ? m_lineThreadCount : RavEThread::GetThreadCount();
}

int16_t RavEISFilterNxNBase::SetMode(int32_t mode) {
  const int32_t previous = GetThreadCount();
  RavEThread::SetMode(mode);
  return SetThreadCount(previous, nullptr);
}

// --- Open ------------------------------------------------------------------------------------

int16_t RavEISFilterNxNBase::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_nxnLock.Open(207, kNxNLockLabel);
  ClipRequestRect(&m_nxnR, rect, false);
  m_readProgress = progress;
  m_kx = m_ky = 0;
  int16_t status = GetKernelSize(&m_kx, &m_ky, m_nxnR.Width());
  m_jobCount = 0;
  m_jobs.clear();
  RavZProgress* windowProgress = progress;
  SetWindowCancelProgress(nullptr);
  auto fail = [&](int16_t st) {
    m_jobs.clear();
    m_jobCount = 0;
    m_output.Clear(false);
    m_outputLine.Free();
    ReleaseProgress();
    m_nxnLock.Abandon();
    return st;
  };
  if (status != 0) return fail(status);
  if (m_kx < 0 || m_ky < 0 || m_nxnR.IsEmpty()) return fail(-1);

  if (m_lineThreadCount >= 2 && RavEHasThreadService()) {
    m_jobCount = m_lineThreadCount - 1;
    const int64_t bytes = int64_t{m_nxnR.Width()} * GetBytesPerPixel();
    if (bytes <= 0 || bytes > INT32_MAX) return fail(-1);
    m_outputBytes = static_cast<int32_t>(bytes);
    if (m_output.Init(m_jobCount, m_outputBytes, 0) != 0) return fail(-1);
    if (CreateProgressDivide(progress, m_nxnR.Height()) != 0) return fail(-1);
    // The window (and the source below it) is advanced on the jobs' threads:
    // it only asks the caller's progress for a cancel, and reports nothing,
    // so that the progress objects are written by the consumer alone.
    windowProgress = nullptr;
    SetWindowCancelProgress(progress);
    if (RavZProgressDivide* child = GetChildProgress()) child->SetRatio(1.0);
    try {
      m_jobs.reserve(static_cast<size_t>(m_jobCount));
      for (int32_t i = 0; i < m_jobCount; ++i)
        m_jobs.emplace_back(new PMLThreadJob(this, m_jobCount - 2));
    } catch (...) {
      return fail(-1);
    }
    m_nextJob = 0;
  }
  // Snapshots (and the window rows they point to) must outlive every line
  // in flight: the job count's lines of the jobs, and the first line, which
  // the consumer filters without an output line while the jobs run ahead.
  const int32_t slots = m_jobCount > 0 ? m_jobCount + 1 : 0;
  if ((status = SetWindowMargins(m_kx, m_ky, slots)) != 0) return fail(status);
  if (m_kx == 0 && m_ky == 0) {
    // The centre row of the window is read into this line as it is.
    const int64_t bytes = int64_t{m_nxnR.Width()} * GetSourceBytesPerPixel();
    if (bytes <= 0 || bytes > INT32_MAX || !m_outputLine.Alloc(static_cast<int32_t>(bytes), true)) return fail(-1);
    m_oneRow[0] = m_outputLine.GetData();
  }
  if ((status = RavEImageServerFilterBuffer::OpenSequentialRead(&m_nxnR, windowProgress)) != 0) return fail(status);
  m_line.store(m_nxnR.top);
  m_delivered = 0;

  // The auxiliary image (single-line runs only): any failure drops it.
  m_auxOpen = false;
  DetachTccb();
  if (IsAuxiliaryImageRequested() && m_jobCount == 0) {
    RavZTccb* tccb = m_auxLine.Alloc(m_nxnR.Width(), true) ? RavEAllocTccbForPixelSize(4) : nullptr;
    if (tccb) {
      RavZObjContainer<RavZTccb> holder(tccb);
      AttachTccb(holder);
      m_auxOpen = m_auxAccess.Open(tccb, 1, true, &m_nxnR) == 0;
    }
    if (!m_auxOpen) {
      DetachTccb();
      if (m_auxLine.GetData()) m_auxLine.Free();
    }
  }
  CreateJob();
  return 0;
}

// --- One line --------------------------------------------------------------------------------

RavELinePosition RavEISFilterNxNBase::PositionOf(int32_t xOffset, int32_t line) const {
  RavELinePosition pos;
  pos.x = m_nxnR.left + xOffset;
  pos.y = line;
  pos.firstLine = line == m_nxnR.top ? 1 : 0;
  return pos;
}

int16_t RavEISFilterNxNBase::ProcessChunk(int32_t chunk) {
  return FilteringLine(m_runDst, m_runRows, m_runCount, m_runAux, chunk, RavEThread::GetThreadCount(),
                       PositionOf(m_runX, m_line.load(std::memory_order_relaxed)));
}

int16_t RavEISFilterNxNBase::FilterRun() {
  int16_t status = StartParallel(m_runCount);
  if (status != 0 && status != 1) return status;
  const int16_t filtered = FilteringLine(m_runDst, m_runRows, m_runCount, m_runAux, 0, RavEThread::GetThreadCount(),
                                         PositionOf(m_runX, m_line.load(std::memory_order_relaxed)));
  status = WaitParallel();
  if (status != 0 && status != 1) return status;
  return filtered;
}

int16_t RavEISFilterNxNBase::FillLine(uint8_t* line, RavZThreadServiceJobContainer* next) {
  int16_t status = 0;
  if ((m_kx > 0 || m_ky > 0) && m_jobCount > 0) {
    // A line job: advance the window, dispatch the next line, filter this
    // one from a snapshot (the current run belongs to single-line reads).
    if ((status = RavEImageServerFilterBuffer::GetLine(nullptr)) != 0) return status;
    uint8_t** rows = GetWindowSnapshot(0);
    if (!rows) return -1;
    return ProcessRun(line, rows, m_nxnR.Width(), 0, true, next);
  }
  m_runDst = line;
  m_runX = 0;
  m_runCount = m_nxnR.Width();
  m_runAux = m_auxOpen ? m_auxLine.GetData() : nullptr;
  if (m_kx > 0 || m_ky > 0) {
    if ((status = RavEImageServerFilterBuffer::GetLine(nullptr)) != 0) return status;
    if ((status = LockWindow()) != 0) return status;
    m_runRows = GetWindowLines(0);
    status = m_runRows ? FilterRun() : -1;
    UnlockWindow();
  } else {
    if ((status = RavEImageServerFilterBuffer::GetLine(m_outputLine.GetData())) != 0) return status;
    m_runRows = m_oneRow;
    status = FilterRun();
  }
  if (status == 0 && m_runAux) status = m_auxAccess.PutLine(m_runAux);
  return status;
}

// --- Line jobs -------------------------------------------------------------------------------

int16_t RavEISFilterNxNBase::ProcessRun(uint8_t* line, uint8_t** rows, int32_t count, int32_t xOffset, bool last,
                                        RavZThreadServiceJobContainer* next) {
  if (m_jobCount == 0) return -1;
  const RavELinePosition pos = PositionOf(xOffset, m_line.load());
  if (last) {
    const int32_t successor = m_line.fetch_add(1) + 1;
    if (m_dispatchLock.TryLockUncounted(0, kNxNLockLabel)) {
      int16_t status = 0;
      if (successor < m_nxnR.bottom) {
        uint8_t* out = nullptr;
        const int16_t got = m_output.GetFreeLine(&out);
        if (got == 0) {
          m_producerLock.TryLockUncounted(0, kNxNLockLabel);
          if (StartJob(out, next) != 0) {
            m_output.Put(out, true);
            ReleaseProducer();
          }
        } else {
          // No free output line (the chain ends; the consumer restarts it),
          // or the queue was aborted.
          ReleaseProducer();
          if (got != 1) status = got;
        }
      } else {
        ReleaseProducer();
      }
      m_dispatchLock.UnlockUncounted();
      if (status != 0) return status;
    } else {
      // Close holds the dispatch lock: the chain ends here.
      ReleaseProducer();
    }
  }
  return FilteringLine(line, rows, count, nullptr, 0, 1, pos);
}

int16_t RavEISFilterNxNBase::StartJob(uint8_t* line, RavZThreadServiceJobContainer* next) {
  if (m_jobCount <= 0 || m_jobs.empty()) return -1;
  RavZThreadServiceJobContainer job = m_jobs[static_cast<size_t>(m_nextJob)];
  job->WaitFinished(-1);
  static_cast<PMLThreadJob*>(job.GetObject())->m_line = line;
  m_nextJob = (m_nextJob + 1) % m_jobCount;
  const int16_t status = RavZThreadServiceSubmitJob(job, RAVZ_JOB_CLASS_IMMEDIATE, 0, -1);
  if (status == 0 && next) *next = job;
  return status;
}

bool RavEISFilterNxNBase::IsReadCanceled() { return m_readProgress && m_readProgress->IsCanceled(); }

int16_t RavEISFilterNxNBase::ProcessLine(uint8_t* line, RavZThreadServiceJobContainer* next) {
  const int16_t status = FillLine(line, next);
  if (status != 0) {
    m_output.Put(line, true);
    ReleaseProducer();
    return status;
  }
  // Lines leave in the order they were handed out: wait for this line's turn.
  while (!IsReadCanceled()) {
    for (int32_t i = 0; i < 101; ++i) {
      const int16_t put = m_output.Put(line, false);
      if (put != 1) return put;
      RavZSleep(0);
    }
    m_output.WaitTurn(1);
  }
  m_output.Put(line, true);
  return 1;
}

int16_t RavEISFilterNxNBase::PMLThreadJob::Execute() {
  int16_t status = m_owner->ProcessLine(m_line, &m_next);
  for (int32_t extra = 0; status == 0 && extra < m_budget; ++extra) {
    RavZThreadServiceJobContainer successor = m_next;
    if (!successor) break;
    // Still queued: its line is filtered here, saving a thread switch.
    if (RavYThreadServiceCancelJob(successor) != 0) break;
    status = m_owner->ProcessLine(static_cast<PMLThreadJob*>(successor.GetObject())->m_line, &m_next);
  }
  m_next.SetObject(nullptr);
  return status;
}

// --- GetLine ---------------------------------------------------------------------------------

int16_t RavEISFilterNxNBase::GetLine(void* line) {
  auto* dst = static_cast<uint8_t*>(line);
  if (m_jobCount == 0) {
    const int16_t status = FillLine(dst, nullptr);
    if (status == 0) m_line.fetch_add(1);
    return status;
  }
  const int16_t status = GetLineWithJobs(dst);
  // Any answer but 0 (a cancel included) stops the jobs.
  if (status != 0) m_output.Abort();
  return status;
}

int16_t RavEISFilterNxNBase::DeliverFinished(uint8_t* dst) {
  if (dst) {
    const uint8_t* finished = m_output.Take(0);
    if (!finished) return -1;
    std::memcpy(dst, finished, static_cast<size_t>(m_outputBytes));
  }
  return m_output.ReleaseLines(1);
}

uint8_t* RavEISFilterNxNBase::WithdrawQueuedJob() {
  for (auto& job : m_jobs) {
    if (job && job->IsPending() && RavYThreadServiceCancelJob(job) == 0)
      return static_cast<PMLThreadJob*>(job.GetObject())->m_line;
  }
  return nullptr;
}

int16_t RavEISFilterNxNBase::GetLineWithJobs(uint8_t* dst) {
  if (m_delivered >= m_nxnR.Height()) return -1;  // every line was delivered
  ++m_delivered;
  const bool plain = m_kx == 0 && m_ky == 0;
  if (plain || m_line.load() == m_nxnR.top) {
    // The first line (and every line of a 0 x 0 kernel, which never goes
    // through the jobs) is filtered here; for a larger kernel this also
    // dispatches the job of the next line.
    if (m_line.load() == m_nxnR.top && GetChildProgress()) GetChildProgress()->SetPolling(true);
    const int32_t row = m_line.load();
    int16_t status = FillLine(dst, nullptr);
    if (status != 0) return status;
    if (plain) m_line.fetch_add(1);
    return StepProgress(row + 1 - m_nxnR.top);
  }

  bool delivered = false;
  if (m_producerLock.TryLockUncounted(0, kNxNLockLabel)) {
    // No chain runs: take a finished line if there is one, and restart the
    // chain for the lines still to come.
    int16_t status = m_output.CheckReady(1);
    if (status == 0) {
      if ((status = DeliverFinished(dst)) != 0) {
        ReleaseProducer();
        return status;
      }
      delivered = true;
    } else if (status != 1) {
      ReleaseProducer();
      return status;
    }
    if (m_line.load() >= m_nxnR.bottom) {
      ReleaseProducer();
    } else {
      uint8_t* out = nullptr;
      status = m_output.GetFreeLine(&out);
      if (status == 0) {
        status = StartJob(out, nullptr);
        if (status != 0) {
          m_output.Put(out, true);
          ReleaseProducer();
        }
      } else {
        ReleaseProducer();
      }
      if (status != 0 && status != 1) return status;
    }
  }
  if (!delivered) {
    int16_t status = m_output.CheckReady(1);
    while (status == 1) {
      if (uint8_t* queued = WithdrawQueuedJob()) {
        // No worker took it: its line is filtered here.  A failure reaches
        // the queue (an aborted line) and so this loop.
        RavZThreadServiceJobContainer next;
        ProcessLine(queued, &next);
        status = m_output.CheckReady(1);
        continue;
      }
      RavZSleep(0);
      if ((status = m_output.CheckReady(1)) != 1) break;
      if (IsAborted()) {
        m_output.Abort();
        return 1;
      }
      m_output.LockData(1);
      status = m_output.CheckReady(1);
    }
    if (status != 0) return status;
    if ((status = DeliverFinished(dst)) != 0) return status;
  }
  return StepProgress(m_line.load() - m_nxnR.top);
}

// --- Close -----------------------------------------------------------------------------------

void RavEISFilterNxNBase::CloseJobs() {
  // No line is being dispatched and no chain runs any more; the dispatch
  // lock stays held so that no job dispatches another until all are done.
  m_dispatchLock.LockWithLimit(-1);
  // A job still queued carries the chain: drop its line and end the chain
  // here rather than wait for a worker to start it.
  if (uint8_t* queued = WithdrawQueuedJob()) {
    m_output.Put(queued, true);
    ReleaseProducer();
  }
  m_producerLock.LockWithLimit(-1);
  ReleaseProducer();
  m_output.Clear(true);
  for (auto& job : m_jobs) job->WaitFinished(-1);
  RavZDebugAssert(static_cast<int32_t>(m_jobs.size()) == m_jobCount, kNxNLockLabel, 796, nullptr, 0);
  m_dispatchLock.UnlockUncounted();
}

int16_t RavEISFilterNxNBase::CloseSequentialRead() {
  if (!m_nxnLock.IsOpenByCaller()) return -1;
  if (m_jobCount > 0) CloseJobs();
  int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  EndFiltering();
  m_line.store(0);
  if (m_outputLine.GetData()) m_outputLine.Free();
  m_oneRow[0] = nullptr;
  if (m_jobCount > 0) ReleaseProgress();
  if (m_auxLine.GetData()) m_auxLine.Free();
  if (m_auxOpen) {
    m_auxAccess.Close(nullptr);
    m_auxOpen = false;
  }
  m_jobs.clear();
  m_jobCount = 0;
  StopPartner();
  m_nxnLock.Close();
  return status;
}
