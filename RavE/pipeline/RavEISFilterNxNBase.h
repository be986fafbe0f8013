// The base of every stage that computes one output line from an N x N
// neighbourhood of source lines.  The derived stage states its kernel
// half-sizes (GetKernelSize) and filters one line (FilteringLine); the base
// keeps the window of source rows (RavEImageServerFilterBuffer) and runs the
// filter in one of three ways:
//
// - single-threaded: each GetLine advances the window and filters the line
//   on the caller's thread;
// - split within the line: the pixels of each line are divided among the
//   caller, a partner thread and (with the engine thread service) service
//   jobs through RavEThread;
// - line jobs (mode 10, only with the engine thread service): threads - 1
//   jobs filter consecutive lines while the consumer collects the finished
//   lines from an output queue in line order.
//
// Line jobs form chains: each job advances the window for its line, then
// dispatches the job of the next line (while an output line is free), then
// filters its own line from a snapshot of the window.  So the window
// advances strictly in line order, on one thread at a time, while the
// filtering of consecutive lines overlaps.  The producer lock is a flag
// meaning "a chain owns the window"; the dispatch lock lets Close refuse
// further dispatches.  Window rows stay valid for the jobs through the
// snapshot ring and the window queue's delay, both sized to the job count.
//
// A thread never waits for a line job that no worker has started: the
// service may have fewer workers than the stages ask for jobs, and its
// workers may all be inside jobs of stages above, each waiting for lines of
// the stage below.  So a consumer waiting for a line, and Close, withdraw a
// job still queued and run (or drop) it themselves; only jobs a worker has
// started are waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavEThread.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZFIFOPixelLine.h"
#include "RavZ/foundation/RavZThreadService.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"

// Where the line handed to FilteringLine lies: its first column and row
// (absolute), and whether it is the first row of the read.
struct RavELinePosition {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t firstLine = 0;
};

// The cap of line jobs a stage may ask for.
constexpr int32_t RAVE_NXN_MAX_LINE_THREADS = 128;

class RavEISFilterNxNBase : public RavEImageServerFilterBuffer, public RavEThread {
 public:
  // A line job: fills one output line, and keeps filtering the lines it
  // dispatched itself while their jobs have not been started elsewhere (up
  // to its budget of extra lines).
  class PMLThreadJob : public RavZThreadServiceJob {
   public:
    PMLThreadJob(RavEISFilterNxNBase* owner, int32_t budget) : m_owner(owner), m_budget(budget) {}
    int16_t Execute() override;

    RavEISFilterNxNBase* m_owner;
    int32_t m_budget;
    uint8_t* m_line = nullptr;
    // The job this one dispatched last.
    RavZThreadServiceJobContainer m_next;
  };

  RavEISFilterNxNBase();
  ~RavEISFilterNxNBase() override;

  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The request rectangle R of the read.
  void GetRequestRect(RavZRect* out) override;

  // --- Operations added, in table order ------------------------------------
  // Filter only the runs of the valid region (asked only while a region is
  // active, which never happens in this system).
  virtual bool UseRegionRuns();
  virtual int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) = 0;
  // Filters chunk `chunk` of `chunks` of `count` pixels into dst.  rows
  // points at the centre entry of a window array: rows[k] (k = -ky .. +ky)
  // is source row pos.y + k at column pos.x.  aux (null when not asked)
  // receives one 32-bit value per pixel.
  virtual int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                                int32_t chunks, const RavELinePosition& pos) = 0;
  virtual int16_t EndFiltering();
  // The cap of line threads in mode 10 (base 1).
  virtual int32_t GetMaxThreads();

  // --- The thread part -------------------------------------------------------
  // FilteringLine of the current run for one chunk of the line split.
  int16_t ProcessChunk(int32_t chunk) override;
  // Mode 10: the line thread count (the split count becomes 1); any other
  // mode: the split count (the line thread count becomes 1).  0.
  int16_t SetThreadCount(int32_t request, int32_t* out) override;
  // Mode 10: the line thread count; else the split count.
  int32_t GetThreadCount() override;
  // Stores the mode, then applies the previous count under it.  0.
  int16_t SetMode(int32_t mode) override;

  int32_t GetJobCount() const { return m_jobCount; }

 protected:
  static constexpr const char* kNxNLockLabel = ".\\RavEISFilterNxNBase.cpp";

  int16_t FillLine(uint8_t* line, RavZThreadServiceJobContainer* next);
  int16_t FilterRun();
  int16_t ProcessRun(uint8_t* line, uint8_t** rows, int32_t count, int32_t xOffset, bool last,
                     RavZThreadServiceJobContainer* next);
  int16_t StartJob(uint8_t* line, RavZThreadServiceJobContainer* next);
  int16_t ProcessLine(uint8_t* line, RavZThreadServiceJobContainer* next);
  bool IsReadCanceled();
  RavELinePosition PositionOf(int32_t xOffset, int32_t line) const;

 private:
  int16_t SetLineThreadCount(int32_t request, int32_t* out);
  int16_t GetLineWithJobs(uint8_t* dst);
  int16_t DeliverFinished(uint8_t* dst);
  // Takes this stage's line job that still waits in the service queue out
  // of it, so that the caller runs or drops it instead of waiting for a
  // worker that may never come; its output line, or null when every job has
  // been started by a worker (or is done).
  uint8_t* WithdrawQueuedJob();
  void ReleaseProducer() { m_producerLock.UnlockUncounted(); }
  void CloseJobs();

  RavZRect m_nxnR;
  std::atomic<int32_t> m_line{0};
  int32_t m_kx = 0;
  int32_t m_ky = 0;
  RavZBufferINT8U m_outputLine;
  uint8_t* m_oneRow[1] = {nullptr};
  RavZFIFOPixelLine<unsigned char> m_output;
  int32_t m_jobCount = 0;
  int32_t m_lineThreadCount = 1;
  RavZSemaphoreXSpin m_producerLock;
  RavZSemaphoreXSpin m_dispatchLock;
  std::vector<RavZThreadServiceJobContainer> m_jobs;
  int32_t m_nextJob = 0;
  RavZTccbLineAccess m_auxAccess;
  RavZBufferRAVZPIXEL32 m_auxLine;
  bool m_auxOpen = false;
  // The current run of the line split.
  uint8_t* m_runDst = nullptr;
  uint8_t** m_runRows = nullptr;
  int32_t m_runX = 0;
  int32_t m_runCount = 0;
  _RAVZPIXEL32* m_runAux = nullptr;
  RavEPassLock m_nxnLock;
  RavZProgress* m_readProgress = nullptr;
  int32_t m_outputBytes = 0;
  // Lines handed to the consumer in a read with jobs.
  int32_t m_delivered = 0;
};
