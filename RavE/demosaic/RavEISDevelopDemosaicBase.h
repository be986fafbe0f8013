// The frame of every demosaic stage: a buffered line filter that turns a
// stream of source lines of one record into a stream of output lines of
// another, one output row per source row over the same rectangle.
//
// RavEISDevelopBaseT answers the constant output format, bits and bytes and
// refuses a source of the wrong format.  RavEISDevelopDemosaicBaseT adds
// everything but the line kernel: the source check at opening, the line
// window of neighbouring source rows with the stage's margins (through the
// buffered line filter), the top-to-bottom line loop, and the split of each
// row into equal parts that several threads compute at once (through
// RavEThread).  A concrete stage adds its class id, PrepareDemosaic (margins
// and per-opening buffers), the kernel DemosaicLine, FinishDemosaic and, where
// it needs them, thread limits and setters.
//
// Configuration happens while the stage is closed: the chain builder sets the
// thread mode, then the count, the stage's own settings and the source.  The
// consumer then opens, pulls every row top to bottom and closes; the stage
// may be opened again with another rectangle.  The destructor does not close:
// the consumer closes first.
//
// Thread modes: 1 splits a row in at most 2 parts; 10 is pipelined line
// production (whole rows on worker jobs of the thread service, for stages
// whose GetMaxThreads is above 1 and that read a window); anything else
// splits in up to 8 parts with the thread service and 2 without.  Without
// the thread service (the codec) a stage in mode 10 runs directly on the
// caller's thread.
//
// Pipelined production: pipelineThreads - 1 jobs and as many output lines
// (a line queue) are made once per opening.  The production token
// (pipelineLock) passes from each production to the job it posts: its
// holder advances the source window by one row, copies the window's row
// pointers into a snapshot slot, posts the job of the next row (with a free
// output line, under handOffLock, which the close takes to stop the chain)
// and then computes its own row whole while the posted job already pulls the
// next source row.  Finished lines enter the queue's filled list strictly in
// row order, whatever order the jobs finish in.  The consumer computes the
// first row itself (into the caller's line, never through the queue), then
// copies each later row once from the queue and restarts production
// whenever it paused for want of a free line.  A worker that finishes takes
// over the job it has just posted while that is still queued (up to
// pipelineJobs - 2 times).  Nobody waits on a job that no worker has
// started (the service may have fewer workers than jobs, all busy
// upstream): a consumer waiting for a row withdraws a queued job and runs it
// itself, the close withdraws it and drops its row.  The window keeps
// pipelineJobs + 1 snapshot slots and as many delayed rows: one for every
// row in flight and one for the first row, which the consumer computes while
// the chain may already run pipelineJobs rows ahead.  Any failure or cancel
// aborts the queue (-19000 reaches every party).
//
// Two rules beyond the plain loop keep a pass sound: a close from a thread
// while another thread holds the stage answers -1 and touches nothing, and a
// failed row latches its status so that later rows cannot come out of step
// with the CFA phase (a cancel is reported before the window moves and does
// not latch).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavEThread.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZFIFOPixelLine.h"
#include "RavZ/foundation/RavZPixel32.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZThreadService.h"

// The most pipeline threads a stage may use.
inline constexpr int32_t RAVE_MAX_PIPELINE_THREADS = 128;

// Part k of `parts` of a run of `count` pixels starts at (k * count) / parts;
// part `parts` ends at count.  Computed in 64 bits.
inline int32_t RavEDemosaicPartBound(int32_t k, int32_t count, int32_t parts) {
  if (parts <= 0 || k >= parts) return count;
  return static_cast<int32_t>((static_cast<int64_t>(k) * count) / parts);
}

template <class Buffer, int32_t InFmt, int32_t OutFmt, int32_t OutBytes>
class RavEISDevelopBaseT : public Buffer {
 public:
  int32_t GetPixelFormat() override { return OutFmt; }
  int32_t GetBitsPerPixel() override { return 8 * OutBytes; }
  int32_t GetBytesPerPixel() override { return OutBytes; }
  // Sets the source as the filter does when it answers InFmt; otherwise -1
  // and nothing is set.
  int16_t SetSourceRaw(RavEImageServer* source) override {
    if (!source || source->GetPixelFormat() != InFmt) return -1;
    return Buffer::SetSourceRaw(source);
  }
};


template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
class RavEISDevelopDemosaicBaseT
    : public RavEISDevelopBaseT<RavEImageServerFilterBuffer, InFmt, OutFmt, static_cast<int32_t>(sizeof(OutPixel))>,
      public RavEThread {
  static_assert(std::is_trivially_copyable_v<InPixel> && std::is_trivially_copyable_v<OutPixel>);

 public:
  using Filter = RavEISDevelopBaseT<RavEImageServerFilterBuffer, InFmt, OutFmt, static_cast<int32_t>(sizeof(OutPixel))>;
  using InPixelType = InPixel;
  using OutPixelType = OutPixel;

  // A worker job of pipelined production: fills its target line with the
  // next row, then keeps producing the rows it posted itself while their
  // jobs are still queued (up to its budget).
  class PMLThreadJob : public RavZThreadServiceJob {
   public:
    PMLThreadJob(RavEISDevelopDemosaicBaseT* owner, int32_t budget) : ownerStage(owner), followOnBudget(budget) {}
    int16_t Execute() override;

    RavEISDevelopDemosaicBaseT* ownerStage;
    int32_t followOnBudget;
    OutPixel* targetLine = nullptr;
  };

  RavEISDevelopDemosaicBaseT() : outputFifo(0, 0, 0) {}
  RavEISDevelopDemosaicBaseT(const RavEISDevelopDemosaicBaseT&) = delete;
  RavEISDevelopDemosaicBaseT& operator=(const RavEISDevelopDemosaicBaseT&) = delete;
  ~RavEISDevelopDemosaicBaseT() override {
    // Jobs of a pipelined read that was never closed end before the stage:
    // the queue is aborted, a queued job withdrawn, the others awaited.
    if (!jobs.empty()) {
      outputFifo.Abort();
      WithdrawQueuedJob();
      for (auto& job : jobs)
        if (job) job->WaitFinished(-1);
      jobs.clear();
    }
    // The partner thread runs this stage's kernel: stop it while the stage
    // is still whole.  The pass itself is the consumer's to close.
    RavEThread::StopPartnerAndWait();
    objectLock.MarkDeleted();
    handOffLock.MarkDeleted();
    pipelineLock.MarkDeleted();
  }

  // --- Image-server operations --------------------------------------------
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  void GetRequestRect(RavZRect* out) override { *out = requestRect; }

  // --- Operations of the template ------------------------------------------
  // Whether rows may be computed in runs of a valid region (never used: no
  // stage is opened with a region restriction).
  virtual bool AllowLineRuns() { return true; }
  // Margins of the kernel (both preset to 0) for a run of `width` pixels;
  // per-opening buffers are made here.  Both 0 selects single-line mode.
  virtual int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) = 0;
  // Part `part` of `parts` of the run: columns RavEDemosaicPartBound(part)
  // up to RavEDemosaicPartBound(part + 1).  lines[0] is the current row,
  // lines[-k] / lines[k] the rows k above / below, each pointing at the
  // sample under out[0].  In the pipelined mode calls for different rows run
  // at once (always part 0 of 1).
  virtual int16_t DemosaicLine(OutPixel* out, InPixel** lines, int32_t count, int32_t cfaCode,
                               _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) = 0;
  // Frees what PrepareDemosaic made; must tolerate nothing made.
  virtual int16_t FinishDemosaic() = 0;
  // One row: with out, the next source row is pulled and demosaiced into
  // out (pipelined: by the token's holder, which posts the next row's job
  // into *next); without, the window only advances.
  virtual int16_t DemosaicLineStep(OutPixel* out, RavZThreadServiceJobContainer* next);
  // The most pipeline threads the stage can use.
  virtual int32_t GetMaxThreads() { return 1; }

  // --- Thread configuration (overrides of the thread base) ----------------
  // In mode 10 the pipeline thread count (the thread base then counts 1);
  // otherwise the thread base's rule, with one pipeline thread.
  int16_t SetThreadCount(int32_t request, int32_t* out) override;
  int32_t GetThreadCount() override;
  // Applies the count again under the new mode.
  int16_t SetMode(int32_t mode) override;
  int16_t SetPipelineThreadCount(int32_t request, int32_t* out);
  int32_t GetPipelineThreads() const { return pipelineThreads; }

  // Runs part k of the current run (parts 1 and up, on other threads).
  int16_t ProcessChunk(int32_t part) override;

  // The row whose source line is taken next.
  int32_t GetCurrentDemosaicLine() const { return currentLine.load(std::memory_order_relaxed); }
  // Worker jobs of the open (or last) pipelined read, 0 otherwise.
  int32_t GetPipelineJobs() const { return pipelineJobs; }
  // Jobs posted since the stage was made (tests).
  int64_t GetSubmittedJobs() const { return submittedJobs.load(std::memory_order_relaxed); }

  // --- Pipelined production ------------------------------------------------
  // Posts the next worker job for line; *next (when given) receives it.
  // The posted job owns the production token.  -1 without thread service.
  int16_t SubmitLineJob(OutPixel* line, RavZThreadServiceJobContainer* next);
  // The end of the pipelined line step, on the token's holder: passes the
  // token on (posting the next row's job when a free line is there) and
  // computes the row whole.
  int16_t DemosaicLinePipelined(OutPixel* out, InPixel** lines, int32_t count, int32_t cfaCode, bool last,
                                RavZThreadServiceJobContainer* next);
  // The work of a job for one row: the line step into line, then the line
  // delivered in row order.  1 when cancelled.
  int16_t ProduceLine(OutPixel* line, RavZThreadServiceJobContainer* next);

 protected:
  // The line split of the current run: part 0 here, the others on the
  // thread base's partner and jobs.
  int16_t RunDemosaicLine();
  // Undoes a failed opening: one level of the stage lock and the progress.
  int16_t FailOpen(int16_t status) {
    objectLock.Unlock();
    this->ReleaseProgress();
    return status;
  }

  RavZRect requestRect;
  std::atomic<int32_t> currentLine{0};
  int32_t marginX = 0;
  int32_t marginY = 0;
  RavZBufferAligned<InPixel, 128> lineBuffer;
  RavZFIFOPixelLine<OutPixel> outputFifo;
  int32_t pipelineJobs = 0;
  int32_t pipelineThreads = 1;
  RavZSemaphoreXSpin pipelineLock;
  RavZSemaphoreXSpin handOffLock;
  std::vector<RavZThreadServiceJobContainer> jobs;
  int32_t nextJob = 0;
  OutPixel* runOut = nullptr;
  InPixel** runLines = nullptr;
  int32_t runStart = 0;
  int32_t runCount = 0;
  int32_t runCfaCode = -1;
  _RAVZPIXEL32* runDebugMap = nullptr;
  RavZSemaphoreXSpin objectLock;
  // The one-entry row list of single-line mode.
  InPixel* singleLine[1] = {nullptr};
  // A negative row status, returned until the stage is closed.
  int16_t latchedStatus = 0;

 private:
  static constexpr const char* kLockFile = "RavE/RavEISDevelopDemosaicBase";

  // The pipelined set-up of an opening (queue, progress divider, jobs).
  int16_t OpenPipelined(int32_t width, int32_t height, RavZProgress* progress);
  int16_t GetLinePipelined(OutPixel* out);
  // Copies the oldest filled line into out (when given) and releases it.
  int16_t DeliverFinished(OutPixel* out);
  // Takes this stage's job that still waits in the service queue out of
  // it: its line, or null when every posted job was started by a worker.
  OutPixel* WithdrawQueuedJob();
  // Stops production and waits for every job (the pipelined close).
  void CloseJobs();
  bool IsReadCanceled() const { return readProgress && readProgress->IsCanceled(); }

  RavZProgress* readProgress = nullptr;
  // Rows handed to the consumer in a pipelined read.
  int32_t delivered = 0;
  std::atomic<int64_t> submittedJobs{0};
  // Set while a pipelined close stops the chain.
  std::atomic<bool> closing{false};
};

// ---------------------------------------------------------------------------

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::SetPipelineThreadCount(int32_t request,
                                                                                            int32_t* out) {
  if (!RavEHasThreadService()) {
    pipelineThreads = 1;
  } else {
    const int32_t m = std::clamp(GetMaxThreads(), 1, RAVE_MAX_PIPELINE_THREADS);
    pipelineThreads = request < 1 ? 1 : std::min(m, request);
  }
  if (out) *out = pipelineThreads;
  return RavEThread::SetThreadCount(1, nullptr);
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::SetThreadCount(int32_t request, int32_t* out) {
  if (RavEThread::GetMode() == RAVE_THREAD_MODE_LINE_JOBS) return SetPipelineThreadCount(request, out);
  const int16_t status = RavEThread::SetThreadCount(request, out);
  pipelineThreads = 1;
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int32_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::GetThreadCount() {
  return RavEThread::GetMode() == RAVE_THREAD_MODE_LINE_JOBS ? pipelineThreads : RavEThread::GetThreadCount();
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::SetMode(int32_t mode) {
  const int32_t count = GetThreadCount();
  const int16_t status = RavEThread::SetMode(mode);
  if (status != 0) return status;
  return SetThreadCount(count, nullptr);
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::OpenPipelined(int32_t width, int32_t height,
                                                                                   RavZProgress* progress) {
  pipelineJobs = pipelineThreads - 1;
  closing.store(false, std::memory_order_release);
  // The queue checks its size (lines x width) before it allocates.
  if (outputFifo.Init(pipelineJobs, width, 0) != 0) return -1;
  if (this->CreateProgressDivide(progress, height) != 0) return -1;
  if (RavZProgressDivide* child = this->GetChildProgress()) child->SetRatio(1.0);
  jobs.clear();
  try {
    jobs.reserve(static_cast<size_t>(pipelineJobs));
    for (int32_t i = 0; i < pipelineJobs; ++i) jobs.emplace_back(new PMLThreadJob(this, pipelineJobs - 2));
  } catch (...) {
    jobs.clear();
    return -1;
  }
  nextJob = 0;
  return 0;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::OpenSequentialRead(const RavZRect* rect,
                                                                                        RavZProgress* progress) {
  objectLock.Lock(604, kLockFile);
  latchedStatus = 0;
  if (this->GetSourceBytesPerPixel() != static_cast<int32_t>(sizeof(InPixel)) ||
      this->GetSourcePixelFormat() != InFmt)
    return FailOpen(-1);

  RavZRect r;
  this->GetSourceValidRect(&r);
  if (rect) r = *rect;
  // An empty or inverted request, or one wider or taller than 32 bits can
  // count.
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
  if (width <= 0 || width > INT32_MAX || height <= 0 || height > INT32_MAX) return FailOpen(-1);
  requestRect = r;

  marginX = 0;
  marginY = 0;
  int16_t status = PrepareDemosaic(&marginX, &marginY, static_cast<int32_t>(width));
  if (status != 0) return FailOpen(status);

  // Pipelined production when asked for, with the thread service, for a
  // stage that reads a window.  The window is then advanced on the jobs'
  // threads: it only asks the caller's progress for a cancel and reports
  // nothing, so that the progress objects are written by the consumer.
  pipelineJobs = 0;
  readProgress = progress;
  RavZProgress* windowProgress = progress;
  this->SetWindowCancelProgress(nullptr);
  auto fail = [&](int16_t st) {
    jobs.clear();
    outputFifo.Init(0, 0, 0);
    pipelineJobs = 0;
    this->SetWindowCancelProgress(nullptr);
    lineBuffer.Free();
    FinishDemosaic();
    return FailOpen(st);
  };
  int32_t slots = 0;
  if (pipelineThreads >= 2 && RavEHasThreadService() && (marginX > 0 || marginY > 0)) {
    if ((status = OpenPipelined(static_cast<int32_t>(width), static_cast<int32_t>(height), progress)) != 0)
      return fail(status);
    windowProgress = nullptr;
    this->SetWindowCancelProgress(progress);
    // One snapshot slot (and delayed window row) per row in flight, and one
    // for the first row, which the consumer computes while the jobs run on.
    slots = pipelineJobs + 1;
  }
  if ((status = this->SetWindowMargins(marginX, marginY, slots)) != 0) return fail(status);
  if (marginX == 0 && marginY == 0) {
    if (!lineBuffer.AllocWithRetry(static_cast<int32_t>(width), true, -1)) return fail(-1);
  }
  if ((status = Filter::OpenSequentialRead(&requestRect, windowProgress)) != 0) return fail(status);
  currentLine.store(requestRect.top, std::memory_order_relaxed);
  delivered = 0;
  RavEThread::CreateJob();
  return 0;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::GetLine(void* line) {
  if (latchedStatus != 0) return latchedStatus;
  if (pipelineJobs > 0) {
    int16_t status = GetLinePipelined(static_cast<OutPixel*>(line));
    // A job that saw the user's cancel first aborted the queue: the caller
    // still learns of the cancel, not of a failure.
    if (status < 0 && IsReadCanceled()) status = 1;
    if (status != 0) {
      // Any answer but 0 (a cancel included) stops the jobs.
      outputFifo.Abort();
      if (status < 0) latchedStatus = status;
    }
    return status;
  }
  const int16_t status = DemosaicLineStep(static_cast<OutPixel*>(line), nullptr);
  if (status == 0)
    ++currentLine;
  else if (status < 0)
    latchedStatus = status;
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::CloseSequentialRead() {
  // A close from a thread while another holds the stage would wreck that
  // thread's pass and free its lock.
  if (objectLock.IsHeld() && objectLock.GetOwner() != RavZSemaphoreXThreadId()) return -1;
  const bool pipelined = pipelineJobs > 0;
  if (pipelined) CloseJobs();
  const int16_t status = Filter::CloseSequentialRead();
  FinishDemosaic();
  currentLine.store(0, std::memory_order_relaxed);
  lineBuffer.Free();
  latchedStatus = 0;
  if (pipelined) {
    this->ReleaseProgress();
    this->SetWindowCancelProgress(nullptr);
    pipelineJobs = 0;
  }
  readProgress = nullptr;
  RavEThread::StopPartnerAndWait();
  if (objectLock.IsHeld() && objectLock.m_recursion > 0) objectLock.Unlock();
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::DemosaicLineStep(
    OutPixel* out, RavZThreadServiceJobContainer* next) {
  if (!out) {
    const int16_t status = Filter::GetLine(nullptr);
    if (pipelineJobs > 0) {
      // The row is passed over: the token goes free for the next production.
      if (status == 0) ++currentLine;
      pipelineLock.UnlockUncounted();
    }
    return status;
  }
  const int32_t count = requestRect.right - requestRect.left;
  const int32_t cfaCode = RavECFACodeAt(requestRect.left, currentLine.load(std::memory_order_relaxed),
                                        this->GetSourceBayerPattern());
  if (pipelineJobs > 0) {
    // On the token's holder: pull the row, keep its own copy of the row
    // pointers, pass the token on and compute.
    int16_t status = Filter::GetLine(nullptr);
    if (status != 0) return status;
    auto** lines = reinterpret_cast<InPixel**>(this->GetWindowSnapshot(0));
    if (!lines) return -1;
    return DemosaicLinePipelined(out, lines, count, cfaCode, true, next);
  }

  runOut = out;
  runStart = 0;
  runCount = count;
  runCfaCode = cfaCode;
  runDebugMap = nullptr;
  if (marginX == 0 && marginY == 0) {
    if (!lineBuffer.GetData()) return -1;
    const int16_t status = Filter::GetLine(lineBuffer.GetData());
    if (status != 0) return status;
    singleLine[0] = lineBuffer.GetData();
    runLines = singleLine;
    return RunDemosaicLine();
  }

  int16_t status = Filter::GetLine(nullptr);
  if (status != 0) return status;
  status = this->LockWindow();
  if (status != 0) return status;
  runLines = reinterpret_cast<InPixel**>(this->GetWindowLines(0));
  status = runLines ? RunDemosaicLine() : int16_t{-1};
  this->UnlockWindow();
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::RunDemosaicLine() {
  // The thread base's count: in mode 10 GetThreadCount answers the
  // pipeline threads, which never split a row.
  const int32_t parts = RavEThread::GetThreadCount();
  int16_t status = RavEThread::StartParallel(runCount);
  if (status != 0 && status != 1) return status;
  const int16_t result = DemosaicLine(runOut, runLines, runCount, runCfaCode, runDebugMap, 0, parts);
  status = RavEThread::WaitParallel();
  if (status != 0 && status != 1) return status;
  return result;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::ProcessChunk(int32_t part) {
  return DemosaicLine(runOut, runLines, runCount, runCfaCode, runDebugMap, part, RavEThread::GetThreadCount());
}

// --- Pipelined production ------------------------------------------------------

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::SubmitLineJob(
    OutPixel* line, RavZThreadServiceJobContainer* next) {
  if (pipelineJobs <= 0 || jobs.size() != static_cast<size_t>(pipelineJobs)) return -1;
  RavZThreadServiceJobContainer job = jobs[static_cast<size_t>(nextJob)];
  // Its previous run was started by a worker (only the token's holder posts,
  // and a queued job holds the token), so this wait ends.
  job->WaitFinished(-1);
  static_cast<PMLThreadJob*>(job.GetObject())->targetLine = line;
  nextJob = (nextJob + 1) % pipelineJobs;
  submittedJobs.fetch_add(1, std::memory_order_relaxed);
  const int16_t status = RavZThreadServiceSubmitJob(job, RAVZ_JOB_CLASS_IMMEDIATE, 0, -1);
  if (status == 0 && next) *next = job;
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::DemosaicLinePipelined(
    OutPixel* out, InPixel** lines, int32_t count, int32_t cfaCode, bool last, RavZThreadServiceJobContainer* next) {
  if (pipelineJobs <= 0) return -1;
  if (last) {
    // The next source row may now be pulled.
    const int32_t following = ++currentLine;
    // The hand-off lock is held by the close, or for a moment by the
    // production that posted this job (it releases it right after the
    // post): only the close ends the chain here.
    bool handOff = handOffLock.TryLockUncounted(0, kLockFile);
    while (!handOff && !closing.load(std::memory_order_acquire)) {
      RavZSleep(0);
      handOff = handOffLock.TryLockUncounted(0, kLockFile);
    }
    if (!handOff) {
      pipelineLock.UnlockUncounted();
    } else {
      int16_t status = 0;
      if (following < requestRect.bottom) {
        OutPixel* line = nullptr;
        status = outputFifo.GetFreeLine(&line);
        if (status == 0) {
          // Normally held for this production already; the first row takes
          // it here.
          pipelineLock.TryLockUncounted(0, kLockFile);
          status = SubmitLineJob(line, next);
          if (status != 0) {
            outputFifo.Put(line, true);
            pipelineLock.UnlockUncounted();
          }
        } else {
          // 1: no free line (the consumer is behind and restarts the chain);
          // otherwise the queue was aborted.
          pipelineLock.UnlockUncounted();
          if (status == 1) status = 0;
        }
        if (status == 1) status = 0;
      } else {
        pipelineLock.UnlockUncounted();
      }
      handOffLock.UnlockUncounted();
      if (status != 0) return status;
    }
  }
  return DemosaicLine(out, lines, count, cfaCode, nullptr, 0, 1);
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::ProduceLine(
    OutPixel* line, RavZThreadServiceJobContainer* next) {
  const int16_t status = DemosaicLineStep(line, next);
  if (status != 0) {
    outputFifo.Put(line, true);
    pipelineLock.UnlockUncounted();
    return status;
  }
  // Lines leave in the order they were handed out: wait for this line's
  // turn, 100 yields before each blocking wait.
  while (!IsReadCanceled()) {
    for (int32_t i = 0; i <= 100; ++i) {
      if (i > 0) RavZSleep(0);
      const int16_t put = outputFifo.Put(line, false);
      if (put != 1) return put;
    }
    outputFifo.WaitTurn(1);
  }
  outputFifo.Put(line, true);
  return 1;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::PMLThreadJob::Execute() {
  RavZThreadServiceJobContainer next;
  int16_t status = ownerStage->ProduceLine(targetLine, &next);
  for (int32_t extra = 0; status == 0 && extra < followOnBudget; ++extra) {
    RavZThreadServiceJobContainer successor = next;
    if (!successor) break;
    // Still queued: its row is produced here, saving a thread switch.
    if (RavYThreadServiceCancelJob(successor) != 0) break;
    status = ownerStage->ProduceLine(static_cast<PMLThreadJob*>(successor.GetObject())->targetLine, &next);
  }
  next.SetObject(nullptr);
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
OutPixel* RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::WithdrawQueuedJob() {
  for (auto& job : jobs) {
    if (job && job->IsPending() && RavYThreadServiceCancelJob(job) == 0)
      return static_cast<PMLThreadJob*>(job.GetObject())->targetLine;
  }
  return nullptr;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::DeliverFinished(OutPixel* out) {
  if (out) {
    const OutPixel* finished = outputFifo.Take(0);
    if (!finished) return -1;
    std::memcpy(out, finished, static_cast<size_t>(requestRect.right - requestRect.left) * sizeof(OutPixel));
  }
  return outputFifo.ReleaseLines(1);
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::GetLinePipelined(OutPixel* out) {
  if (delivered >= requestRect.bottom - requestRect.top) return -1;  // every row was delivered
  if (delivered == 0) {
    // The first row here, straight into out; this also posts the first job.
    if (RavZProgressDivide* child = this->GetChildProgress()) child->SetPolling(true);
    const int16_t status = DemosaicLineStep(out, nullptr);
    if (status != 0) return status;
  } else {
    bool done = false;
    if (pipelineLock.TryLockUncounted(0, kLockFile)) {
      // No production runs: take a finished row if there is one, and
      // restart production for the rows still to come.
      int16_t status = outputFifo.CheckReady(1);
      if (status == 0) {
        if ((status = DeliverFinished(out)) != 0) {
          pipelineLock.UnlockUncounted();
          return status;
        }
        done = true;
      } else if (status != 1) {
        pipelineLock.UnlockUncounted();
        return status;
      }
      status = 0;
      if (currentLine.load(std::memory_order_relaxed) < requestRect.bottom) {
        OutPixel* line = nullptr;
        status = outputFifo.GetFreeLine(&line);
        if (status == 0) {
          status = SubmitLineJob(line, nullptr);
          if (status != 0) {
            outputFifo.Put(line, true);
            pipelineLock.UnlockUncounted();
          }
        } else {
          pipelineLock.UnlockUncounted();
          if (status == 1) status = 0;
        }
      } else {
        pipelineLock.UnlockUncounted();
      }
      if (status != 0) return status;
    }
    if (!done) {
      int16_t status = outputFifo.CheckReady(1);
      while (status == 1) {
        if (OutPixel* queued = WithdrawQueuedJob()) {
          // No worker took it: its row is produced here.  A failure reaches
          // the queue (aborted) and so this loop.
          RavZThreadServiceJobContainer next;
          ProduceLine(queued, &next);
          status = outputFifo.CheckReady(1);
          continue;
        }
        RavZSleep(0);
        if ((status = outputFifo.CheckReady(1)) != 1) break;
        if (this->IsAborted()) return 1;
        outputFifo.LockData(1);
        status = outputFifo.CheckReady(1);
      }
      if (status != 0) return status;
      if ((status = DeliverFinished(out)) != 0) return status;
    }
  }
  ++delivered;
  return this->StepProgress(delivered);
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
void RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::CloseJobs() {
  // The hand-off lock stays held until every job has finished, so that no
  // production posts another job meanwhile.
  closing.store(true, std::memory_order_release);
  handOffLock.LockUncounted(1048, kLockFile);
  // A job still queued carries the production token: drop its row and end
  // the chain here rather than wait for a worker to start it.
  if (OutPixel* queued = WithdrawQueuedJob()) {
    outputFifo.Put(queued, true);
    pipelineLock.UnlockUncounted();
  }
  // Once the token is held no production is between pulling a row and
  // posting the next job.
  pipelineLock.LockUncounted(1056, kLockFile);
  pipelineLock.UnlockUncounted();
  // The running jobs deliver or give back their lines; then every line goes.
  outputFifo.Clear(true);
  {
    RAVY_PERFORMANCE_SCOPE("RavEISDevelopDemosaicBaseT::CloseSequentialRead() : PML スレッド終了待ち時間");
    RavZDebugAssert(static_cast<int32_t>(jobs.size()) == pipelineJobs, kLockFile, 1075, nullptr, 0);
    for (auto& job : jobs)
      if (job) job->WaitFinished(-1);
  }
  handOffLock.UnlockUncounted();
}

// Instances made once in the library.
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48>;
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, unsigned short, 17>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVZPIXEL48, 48>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVEKX1xPIXEL, 4010>;
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX16PPIXEL, 4002>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010>;
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX10PPIXEL, 4000>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX10PPIXEL, 4000, _RAVEKX1xPIXEL, 4010>;
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX15PPIXEL, 4001>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX15PPIXEL, 4001, _RAVEKX1xPIXEL, 4010>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEPIXEL_BAYER_SR, 47, _RAVEKX16SRPPIXEL, 4003>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX16SRPPIXEL, 4003, _RAVEKX1xSRPIXEL, 4011>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX1xSRPIXEL, 4011, _RAVEKX1xSRPIXEL, 4011>;
