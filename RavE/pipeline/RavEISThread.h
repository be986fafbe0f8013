// A pass-through stage that runs its source on a thread of its own: the
// stage's thread reads the source's rows ahead into a line queue (256 rows
// by default), while the consumer's GetLine takes them from the queue.  Rows
// leave unchanged and in order.  It gives a chain a second thread also where
// no engine thread service exists (the codec).
//
// The thread is launched by the first open and parked between reads; each
// read releases it once (at the first GetLine) and joins it once (Close).
// With the stop-on-close flag the thread ends at every close instead.  The
// source below the stage is called only by the stage's thread during a read.
// A cancel, a source error or an early close aborts the queue, which stops
// the other side at its next queue call; the progress objects are the
// consumer's alone (the thread never reads them).
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavY/RavYOneShotThread.h"
#include "RavZ/foundation/RavZFIFOPixelLine.h"

constexpr int32_t RAVE_CLASSID_ISTHREAD = 3600;
constexpr int32_t RAVE_ISTHREAD_DEFAULT_LINES = 256;
constexpr int32_t RAVE_ISTHREAD_MIN_LINES = 4;

// What one side of the queue counted while profiling was on.
struct RavEISThreadStatistics {
  int32_t rows = 0;
  int32_t waits = 0;
  int64_t waitCycles = 0;
  int64_t waitMicroseconds = 0;
};

class RavEISThread : public RavEImageServerFilter, public RavYOneShotThread {
 public:
  RavEISThread();
  // Stops the thread (its body reads this stage) before the stage goes.
  ~RavEISThread() override;

  int32_t GetClassID() override { return RAVE_CLASSID_ISTHREAD; }
  // The source's key: the stage changes no pixel.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // 0; -1 outside the read's rows; 1 or -19000 on cancel; the producer's
  // error otherwise.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;

  // --- Operations added, in table order ------------------------------------
  // -1 below 4 lines (the count stays); else 0.
  virtual int16_t SetLineCount(int32_t lines);
  virtual int16_t SetStopOnClose(bool flag);

  // The thread's body: one read of the source into the queue.
  int16_t ThreadMain() override { return ProducerMain(); }
  int16_t ProducerMain();

  // Priority class (10 idle .. 16 time-critical, default 13) applied when
  // the thread is launched.
  void SetPriorityClass(int32_t priorityClass) { m_priorityClass = priorityClass; }
  int32_t GetRequestedPriorityClass() const { return m_priorityClass; }
  int32_t GetLineCount() const { return m_lineCount; }
  // The queue's status: 0 while rows flow, -19000 once a cancel, a source
  // error or an early close aborted it (tests and assertions).
  int16_t GetQueueStatus() { return m_queue.GetStatus(); }

  // Statistics of the last read (kept while profiling is on).
  const RavEISThreadStatistics& GetConsumerStatistics() const { return m_consumer; }
  const RavEISThreadStatistics& GetProducerStatistics() const { return m_producer; }
  // Rows read per processor (initial APIC id 0 .. 31).
  const int32_t* GetProcessorHistogram() const { return m_histogram; }
  int64_t GetProducerMicroseconds() const { return m_producerMicroseconds; }

 private:
  static constexpr const char* kThreadLockLabel = ".\\RavEISThread.cpp";

  RavZRect m_R;
  RavZFIFOPixelLine<unsigned char> m_queue;
  int32_t m_lineCount = RAVE_ISTHREAD_DEFAULT_LINES;
  int32_t m_consumerRow = 0;
  uint8_t m_firstRow = 0;
  uint8_t m_stopOnClose = 0;
  RavEISThreadStatistics m_consumer;
  RavEISThreadStatistics m_producer;
  int32_t m_histogram[32] = {};
  int64_t m_producerMicroseconds = 0;
  RavEPassLock m_threadLock;
  int32_t m_priorityClass = 13;
  int32_t m_lineBytes = 0;
};
