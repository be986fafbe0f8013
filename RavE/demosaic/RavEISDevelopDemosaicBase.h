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
// production (whole rows on worker jobs); anything else splits in up to 8
// parts with the thread service and 2 without.  Pipelined production is not
// available yet (PipelinedModeStub_Available answers false), so a stage
// configured for mode 10 runs directly on the caller's thread.
//
// Two rules beyond the plain loop keep a pass sound: a close from a thread
// while another thread holds the stage answers -1 and touches nothing, and a
// failed row latches its status so that later rows cannot come out of step
// with the CFA phase (a cancel is reported before the window moves and does
// not latch).
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavEThread.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZFIFOPixelLine.h"
#include "RavZ/foundation/RavZPixel32.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// Whether pipelined line production exists.  It does not yet: a stage in
// thread mode 10 runs its rows directly on the caller's thread.
bool PipelinedModeStub_Available();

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

  RavEISDevelopDemosaicBaseT() : outputFifo(0, 0, 0) {}
  RavEISDevelopDemosaicBaseT(const RavEISDevelopDemosaicBaseT&) = delete;
  RavEISDevelopDemosaicBaseT& operator=(const RavEISDevelopDemosaicBaseT&) = delete;
  ~RavEISDevelopDemosaicBaseT() override {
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
  // sample under out[0].
  virtual int16_t DemosaicLine(OutPixel* out, InPixel** lines, int32_t count, int32_t cfaCode,
                               _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) = 0;
  // Frees what PrepareDemosaic made; must tolerate nothing made.
  virtual int16_t FinishDemosaic() = 0;
  // One row: with out, the next source row is pulled and demosaiced into
  // out; without, the window only advances.
  virtual int16_t DemosaicLineStep(OutPixel* out, void* next);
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
  int32_t GetCurrentDemosaicLine() const { return currentLine; }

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
  int32_t currentLine = 0;
  int32_t marginX = 0;
  int32_t marginY = 0;
  RavZBufferAligned<InPixel, 128> lineBuffer;
  RavZFIFOPixelLine<OutPixel> outputFifo;
  int32_t pipelineJobs = 0;
  int32_t pipelineThreads = 1;
  RavZSemaphoreXSpin pipelineLock;
  RavZSemaphoreXSpin handOffLock;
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
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::OpenSequentialRead(const RavZRect* rect,
                                                                                        RavZProgress* progress) {
  objectLock.Lock(604, "RavE/RavEISDevelopDemosaicBase");
  latchedStatus = 0;
  if (this->GetSourceBytesPerPixel() != static_cast<int32_t>(sizeof(InPixel)) ||
      this->GetSourcePixelFormat() != InFmt)
    return FailOpen(-1);

  RavZRect r;
  this->GetSourceValidRect(&r);
  if (rect) r = *rect;
  // An empty or inverted request, or one wider than 32 bits can count.
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  if (width <= 0 || width > INT32_MAX || r.bottom <= r.top) return FailOpen(-1);
  requestRect = r;

  marginX = 0;
  marginY = 0;
  int16_t status = PrepareDemosaic(&marginX, &marginY, static_cast<int32_t>(width));
  if (status != 0) return FailOpen(status);

  // Pipelined production (worker jobs over whole rows) is set up here once
  // it exists; until then every pass runs directly on the caller's thread.
  pipelineJobs = 0;
  if (pipelineThreads >= 2 && RavEHasThreadService() && PipelinedModeStub_Available())
    pipelineJobs = pipelineThreads - 1;
  status = this->SetWindowMargins(marginX, marginY, pipelineJobs);
  if (status == 0 && marginX == 0 && marginY == 0) {
    if (!lineBuffer.AllocWithRetry(static_cast<int32_t>(width), true, -1)) status = -1;
  }
  if (status == 0) {
    status = Filter::OpenSequentialRead(&requestRect, progress);
    if (status != 0) lineBuffer.Free();
  }
  if (status != 0) {
    FinishDemosaic();
    return FailOpen(status);
  }
  currentLine = requestRect.top;
  RavEThread::CreateJob();
  return 0;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::GetLine(void* line) {
  if (latchedStatus != 0) return latchedStatus;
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
  const int16_t status = Filter::CloseSequentialRead();
  FinishDemosaic();
  currentLine = 0;
  lineBuffer.Free();
  latchedStatus = 0;
  RavEThread::StopPartnerAndWait();
  if (objectLock.IsHeld() && objectLock.m_recursion > 0) objectLock.Unlock();
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>::DemosaicLineStep(OutPixel* out, void*) {
  if (!out) return Filter::GetLine(nullptr);
  runOut = out;
  runStart = 0;
  runCount = requestRect.right - requestRect.left;
  runCfaCode = RavECFACodeAt(requestRect.left, currentLine, this->GetSourceBayerPattern());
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

// Instances made once in the library.
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48>;
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, unsigned short, 17>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVZPIXEL48, 48>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVEKX1xPIXEL, 4010>;
extern template class RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX16PPIXEL, 4002>;
extern template class RavEISDevelopDemosaicBaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010>;
