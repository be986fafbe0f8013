#include "RavE/pipeline/RavEISThread.h"

#include <cstring>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZStatus.h"

RavEISThread::RavEISThread() = default;

RavEISThread::~RavEISThread() {
  // A read left open may have the thread waiting for room in the queue.
  m_queue.Abort();
  StopAndWait();
}

int16_t RavEISThread::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  return GetSourceCacheManKey(key, key2, rect);
}

int16_t RavEISThread::SetLineCount(int32_t lines) {
  if (lines < RAVE_ISTHREAD_MIN_LINES) return -1;
  m_lineCount = lines;
  return 0;
}

int16_t RavEISThread::SetStopOnClose(bool flag) {
  m_stopOnClose = flag ? 1 : 0;
  return 0;
}

int16_t RavEISThread::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_threadLock.Open(171, kThreadLockLabel);
  ClipRequestRect(&m_R, rect, false);
  int16_t status = CreateProgressDivide(progress, m_R.Height());
  // The source runs on the stage's thread: it is given no progress, so that
  // the progress objects, and the caller's callback behind them, are reached
  // from the consumer's thread alone.  The consumer asks for a cancel at
  // every row and while it waits for one, and aborts the queue, which stops
  // the thread at its next row.
  if (status == 0) {
    if (RavZProgressDivide* child = GetChildProgress()) child->SetRatio(1.0);  // the rows delivered are all of it
    status = RavEImageServerFilter::OpenSequentialRead(&m_R, nullptr);
  }
  if (status != 0) {
    ReleaseProgress();
    m_threadLock.Abandon();
    return status;
  }
  const int64_t lineBytes = int64_t{m_R.Width()} * GetSourceBytesPerPixel();
  status = -1;
  if (lineBytes > 0 && lineBytes <= INT32_MAX) {
    m_lineBytes = static_cast<int32_t>(lineBytes);
    status = m_queue.Init(m_lineCount, m_lineBytes, 0);
  }
  if (status == 0) {
    m_consumerRow = m_R.top;
    m_firstRow = 1;
    m_consumer = RavEISThreadStatistics{};
    m_producer = RavEISThreadStatistics{};
    std::memset(m_histogram, 0, sizeof m_histogram);
    const int32_t state = GetState();
    if (state == kIdle || state == kFinished) {
      SetPriority(m_priorityClass);
      // Without a producer the consumer would wait for ever: a thread that
      // cannot be launched fails the open, for want of memory when its
      // stack could not be had (RAVZ_ST_ALLOC), else because the system
      // refused another thread (RAVZ_ST_THREAD_NOT_CREATED).
      const int16_t launched = Launch();
      if (launched != 0) status = launched == RAVZ_ST_ALLOC ? RAVZ_ST_ALLOC : RAVZ_ST_THREAD_NOT_CREATED;
    }
  }
  if (status != 0) {
    m_queue.Clear(false);
    RavEImageServerFilter::CloseSequentialRead();
    ReleaseProgress();
    m_threadLock.Abandon();
    return status;
  }
  return 0;
}

int16_t RavEISThread::ProducerMain() {
  const bool profiling = RavYIsProfilingOn();
  const int64_t passStart = profiling ? RavYQueryPerformanceCounter() : 0;
  int16_t status = 0;
  for (int32_t ys = m_R.top; ys < m_R.bottom; ++ys) {
    uint8_t* line = nullptr;
    bool waited = false;
    int64_t waitCycles = 0;
    const int64_t waitStart = profiling ? RavYQueryPerformanceCounter() : 0;
    int16_t got;
    for (;;) {
      if ((got = m_queue.GetFreeLine(&line)) != 1) break;
      RavZSleep(0);
      if ((got = m_queue.GetFreeLine(&line)) != 1) break;
      m_queue.WaitFree(1);
      waited = true;
      ++waitCycles;
    }
    if (got != 0) {
      status = got;  // the queue was aborted
      break;
    }
    if (profiling) {
      ++m_producer.rows;
      if (waited) {
        ++m_producer.waits;
        m_producer.waitCycles += waitCycles;
        m_producer.waitMicroseconds += RavYCounterToMicroseconds(RavYQueryPerformanceCounter() - waitStart);
      }
      const int32_t apic = RavYGetCurrentApicId();
      if (apic >= 0 && apic < 32) ++m_histogram[apic];
    }
    int16_t read;
    try {
      read = RavEImageServerFilter::GetLine(line);
    } catch (...) {
      read = -1;
    }
    if (read != 0) {
      m_queue.PutUnordered(nullptr);
      status = read;
      break;
    }
    m_queue.PutUnordered(line);
  }
  if (profiling) m_producerMicroseconds = RavYCounterToMicroseconds(RavYQueryPerformanceCounter() - passStart);
  return status;
}

int16_t RavEISThread::GetLine(void* line) {
  if (m_consumerRow < m_R.top || m_consumerRow >= m_R.bottom) return -1;
  if (m_firstRow) {
    m_firstRow = 0;
    if (RavZProgressDivide* child = GetChildProgress()) child->SetPolling(true);
    if (Trigger() != 0) {
      m_queue.Abort();
      return -1;
    }
  }
  const bool profiling = RavYIsProfilingOn();
  bool waited = false;
  int64_t waitCycles = 0;
  int64_t waitStart = 0;
  int16_t status = m_queue.CheckReady(1);
  while (status == 1) {
    if (profiling && !waited) waitStart = RavYQueryPerformanceCounter();
    waited = true;
    RavZSleep(0);
    if ((status = m_queue.CheckReady(1)) != 1) break;
    if (IsAborted()) {
      m_queue.Abort();
      return 1;
    }
    m_queue.LockData(1);
    status = m_queue.CheckReady(1);
    ++waitCycles;
  }
  if (status != 0) return status;
  if (profiling) {
    ++m_consumer.rows;
    if (waited) {
      ++m_consumer.waits;
      m_consumer.waitCycles += waitCycles;
      m_consumer.waitMicroseconds += RavYCounterToMicroseconds(RavYQueryPerformanceCounter() - waitStart);
    }
  }
  if (line) {
    const uint8_t* row = m_queue.Take(0);
    if (!row) return -1;
    std::memcpy(line, row, static_cast<size_t>(m_lineBytes));
  }
  m_queue.ReleaseLines(1);
  ++m_consumerRow;
  status = StepProgress(m_consumerRow - m_R.top);
  if (status != 0) m_queue.Abort();
  return status;
}

int16_t RavEISThread::CloseSequentialRead() {
  if (!m_threadLock.IsOpenByCaller()) return -1;
  // A consumer that stopped early: the producer stops at its next line
  // instead of waiting for room in a queue nobody empties.
  if (m_consumerRow < m_R.bottom) m_queue.Abort();
  if (m_stopOnClose)
    StopAndWait();
  else
    Join();
  m_queue.Clear(false);
  const int16_t status = RavEImageServerFilter::CloseSequentialRead();
  ReleaseProgress();
  m_firstRow = 0;
  m_threadLock.Close();
  return status;
}
