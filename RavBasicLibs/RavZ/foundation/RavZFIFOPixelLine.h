// The bounded, thread-safe queue of image lines through which the pipeline's
// line machinery hands lines between threads.
//
// A queue owns a fixed set of equal line buffers, all allocated by Init, and
// only moves them between four lists: a producer takes a free line
// (GetFreeLine), fills it and puts it; the consumer reads the filled lines in
// order (CheckReady, Take) and releases them (ReleaseLines); released lines
// may be held back on a delay list for a while before they become free again,
// so that readers of a window keep valid rows.  No allocation happens while
// lines flow.
//
// Every operation answers a 16-bit status: 0 done, 1 not yet (no free line,
// too few filled lines, not this line's turn), -1 failure, -19000 the queue
// was aborted.  An abort is one-way until the next Init and reaches every
// party at its next call.
//
// Three lock records serve as binary signals (filled, free, turn): a waiter
// takes the record with a short bounded wait, and any thread "signals" by
// releasing it without owning it.  Waiters always re-test their condition,
// so a missed or spurious signal costs at most one short wait.  Signals are
// given after the queue lock has been released; no operation waits while it
// holds the queue lock.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

// Status of an aborted queue.
constexpr int16_t RAVZFIFO_E_ABORTED = RAVZ_ST_ABORTED;
// Largest queue Init makes: line sizes come from image widths, which come
// from files.
constexpr int64_t RAVZFIFO_MAX_BYTES = int64_t{1} << 32;

// One line of a queue: a list node with its aligned buffer of pixels.
template <class T>
class RavZFIFOPixelLineElement : public RavZListElement {
 public:
  explicit RavZFIFOPixelLineElement(int32_t pixels) { Alloc(pixels); }
  ~RavZFIFOPixelLineElement() override = default;
  RavZFIFOPixelLineElement(const RavZFIFOPixelLineElement&) = delete;
  RavZFIFOPixelLineElement& operator=(const RavZFIFOPixelLineElement&) = delete;

  // Allocates pixels elements with the process-wide retry count; 0 or less
  // frees the buffer.  -1 when the allocation failed.
  int16_t Alloc(int32_t pixels) {
    if (pixels <= 0) {
      if (m_buffer.GetData()) m_buffer.Free();
      m_line = nullptr;
      return 0;
    }
    m_line = m_buffer.AllocWithRetry(pixels, true, -1);
    return m_line ? 0 : -1;
  }
  T* GetLine() const noexcept { return m_line; }
  int32_t GetPixelCount() const noexcept { return m_buffer.GetCount(); }

  RavZBufferAligned<T, 128> m_buffer;
  T* m_line = nullptr;
};

template <class T>
class RavZFIFOPixelLine {
 public:
  using Element = RavZFIFOPixelLineElement<T>;
  using List = RavZListPtrMT<Element>;

  RavZFIFOPixelLine(int32_t lines = 0, int32_t lineSize = 0, int32_t delay = 0)
      : m_filledSignal(RavZSemaphoreXSpinBlocking),
        m_freeSignal(RavZSemaphoreXSpinBlocking),
        m_turnSignal(RavZSemaphoreXSpinBlocking) {
    Init(lines, lineSize, delay);
  }
  RavZFIFOPixelLine(const RavZFIFOPixelLine&) = delete;
  RavZFIFOPixelLine& operator=(const RavZFIFOPixelLine&) = delete;
  // Deletes every line without waiting; the lock records and the lists'
  // records mark themselves deleted.
  ~RavZFIFOPixelLine() { Clear(false); }

  // Empties the queue and makes lines + delay free lines of lineSize
  // elements; the status returns to 0.  -1 for negative values, for a line
  // above INT32_MAX bytes or a queue above RAVZFIFO_MAX_BYTES (counted in 64
  // bits, before anything is allocated), or when a line cannot be allocated
  // (the lines made so far stay free).
  int16_t Init(int32_t lines, int32_t lineSize, int32_t delay) {
    RavZSemaphoreXSpinLock guard(&m_queueLock, 231, kFile);
    m_status = 0;
    DeleteAllLocked();
    m_delay = delay;
    if (lines < 0 || lineSize < 0 || delay < 0) return -1;
    const int64_t count = int64_t{lines} + int64_t{delay};
    const int64_t lineBytes = int64_t{lineSize} * static_cast<int64_t>(sizeof(T));
    if (lineBytes > INT32_MAX || count > INT32_MAX || count * lineBytes > RAVZFIFO_MAX_BYTES) return -1;
    return AddFreeLines(count, lineSize);
  }

  // A free line for a producer, moved to the in-work list: 0 with *line set,
  // 1 when none is free, the status when aborted, -1 for a line without
  // buffer.
  int16_t GetFreeLine(T** line) {
    *line = nullptr;
    RavZSemaphoreXSpinLock guard(&m_queueLock, 369, kFile);
    if (m_status != 0) return m_status;
    Element* e = m_free.RemoveHead();
    if (!e) return 1;
    if (!e->GetLine()) {
      m_free.AddHead(e);
      return -1;
    }
    m_inWork.AddHead(e);
    *line = e->GetLine();
    return 0;
  }

  // The ordered put of parallel producers: only the oldest line in work
  // moves to the filled list (0); any other line answers 1 and stays.  With
  // abort the queue is aborted and the line (wherever it is in work) goes
  // back to the free list.  -1 when nothing is in work, for null, or (with
  // abort) for a line that is not in work.
  int16_t Put(T* line, bool abort) {
    int16_t result = -1;
    int32_t inWork = 0;
    {
      RavZSemaphoreXSpinLock guard(&m_queueLock, 444, kFile);
      if (abort) m_status = RAVZFIFO_E_ABORTED;
      inWork = m_inWork.GetCount();
      if (line && inWork > 0) {
        Element* tail = m_inWork.GetTail();
        if (tail && tail->GetLine() == line) {
          m_inWork.RemoveTail();
          if (abort)
            m_free.AddHead(tail);
          else
            m_filled.AddTail(tail);
          result = 0;
        } else if (!abort) {
          result = 1;
        } else {
          for (int32_t i = inWork - 2; i >= 0; --i) {
            Element* e = m_inWork.GetAt(i);
            if (e && e->GetLine() == line) {
              m_inWork.RemoveAt(i);
              m_free.AddHead(e);
              result = 0;
              break;
            }
          }
        }
      }
    }
    if (result != 0) return result;
    Signal(m_filledSignal);
    if (inWork >= 2) {
      // Every job waiting for its turn gets a chance to retry.
      for (int32_t i = 0; i < inWork - 1; ++i) {
        Signal(m_turnSignal);
        RavZSleep(0);
      }
    }
    if (abort) Signal(m_freeSignal);
    return 0;
  }

  // The put of a single producer: the line moves to the end of the filled
  // list whatever its place in work (0; -1 when it is not in work).  Null
  // aborts the queue (0), returning the only line in work to the free list.
  int16_t PutUnordered(T* line) {
    int16_t result = -1;
    {
      RavZSemaphoreXSpinLock guard(&m_queueLock, 406, kFile);
      const int32_t inWork = m_inWork.GetCount();
      if (!line) {
        if (inWork == 1) m_free.AddHead(m_inWork.RemoveTail());
        m_status = RAVZFIFO_E_ABORTED;
        result = 0;
      } else {
        for (int32_t i = 0; i < inWork; ++i) {
          Element* e = m_inWork.GetAt(i);
          if (e && e->GetLine() == line) {
            m_inWork.RemoveAt(i);
            m_filled.AddTail(e);
            result = 0;
            break;
          }
        }
      }
    }
    if (result == 0) {
      Signal(m_filledSignal);
      Signal(m_turnSignal);
      if (!line) Signal(m_freeSignal);
    }
    return result;
  }

  // The status when aborted; else 1 when fewer than n lines are filled, 0
  // when at least n are.
  int16_t CheckReady(int32_t n) {
    RavZSemaphoreXSpinLock guard(&m_queueLock, 272, kFile);
    if (m_status != 0) return m_status;
    return m_filled.GetCount() < n ? 1 : 0;
  }

  // The filled line number index (negative: counted from the newest, -1 the
  // newest), or null; the line stays filled.
  T* Take(int32_t index) {
    RavZSemaphoreXSpinLock guard(&m_queueLock, 305, kFile);
    const int32_t n = m_filled.GetCount();
    if (index < 0) index += n;
    if (index < 0 || index >= n) return nullptr;
    Element* e = m_filled.GetAt(index);
    return e ? e->GetLine() : nullptr;
  }

  // The filled lines number first .. first + n - 1 (as Take gives them) into
  // out, under one hold of the queue lock; false when fewer are filled or a
  // line has no buffer (out may then be partly written).
  bool TakeRange(int32_t first, int32_t n, T** out) {
    RavZSemaphoreXSpinLock guard(&m_queueLock, 314, kFile);
    if (first < 0 || n < 0 || int64_t{first} + n > m_filled.GetCount()) return false;
    if (n == 0) return true;
    // The lines are walked along their links: the queue lock keeps the list
    // as it is, and the bound above keeps the walk off the list's end.
    RavZListElement* e = m_filled.GetAt(first);
    for (int32_t i = 0; e && i < n; ++i) {
      out[i] = static_cast<Element*>(e)->GetLine();
      if (!out[i]) return false;
      if (i + 1 < n) e = e->m_next;
    }
    return e != nullptr;
  }

  // Releases the n oldest filled lines (to the delay list when a delay is
  // set, the delay list's oldest then becoming free); -1 and nothing moves
  // when fewer are filled.  0 only signals; a negative n aborts the queue.
  int16_t ReleaseLines(int32_t n) {
    int16_t result = 0;
    int16_t status = 0;
    {
      RavZSemaphoreXSpinLock guard(&m_queueLock, 322, kFile);
      if (n > 0) {
        if (m_filled.GetCount() < n) {
          result = -1;
        } else {
          for (int32_t i = 0; i < n; ++i) {
            Element* e = m_filled.RemoveHead();
            if (!e) {
              result = -1;
              break;
            }
            if (m_delay <= 0) {
              m_free.AddHead(e);
            } else {
              m_delayed.AddTail(e);
              while (m_delayed.GetCount() > m_delay) m_free.AddHead(m_delayed.RemoveHead());
            }
          }
        }
      } else if (n < 0) {
        m_status = RAVZFIFO_E_ABORTED;
      }
      status = m_status;
    }
    if (result == 0) {
      Signal(m_freeSignal);
      if (status != 0) {
        Signal(m_filledSignal);
        Signal(m_turnSignal);
      }
    }
    return result;
  }

  // Waits on the filled, free or turn signal with waits short blocking
  // waits (0: one try only, -1 without limit); true when the signal was
  // taken.  Callers re-test their condition either way.
  bool LockData(int32_t waits) { return m_filledSignal.LockWithLimit(waits); }
  bool WaitFree(int32_t waits) { return m_freeSignal.LockWithLimit(waits); }
  bool WaitTurn(int32_t waits) { return m_turnSignal.LockWithLimit(waits); }

  // Empties the queue; with waitInWork it first waits until no line is in
  // work.  The status is left as it is.
  int16_t Clear(bool waitInWork) {
    if (waitInWork) {
      for (;;) {
        int32_t inWork;
        {
          RavZSemaphoreXSpinLock guard(&m_queueLock, 249, kFile);
          inWork = m_inWork.GetCount();
        }
        if (inWork <= 0) break;
        LockData(1);
      }
    }
    RavZSemaphoreXSpinLock guard(&m_queueLock, 256, kFile);
    DeleteAllLocked();
    return 0;
  }

  // Aborts the queue (status -19000) and wakes every party.
  void Abort() {
    {
      RavZSemaphoreXSpinLock guard(&m_queueLock, 0, kFile);
      m_status = RAVZFIFO_E_ABORTED;
    }
    Signal(m_filledSignal);
    Signal(m_freeSignal);
    Signal(m_turnSignal);
  }
  int16_t GetStatus() {
    RavZSemaphoreXSpinLock guard(&m_queueLock, 0, kFile);
    return m_status;
  }
  int32_t GetDelay() const noexcept { return m_delay; }

  // Line counts of the four lists (tests and assertions).
  int32_t GetFilledCount() const { return m_filled.GetCount(); }
  int32_t GetFreeCount() const { return m_free.GetCount(); }
  int32_t GetInWorkCount() const { return m_inWork.GetCount(); }
  int32_t GetDelayedCount() const { return m_delayed.GetCount(); }

 private:
  static constexpr const char* kFile = "RavZFIFOPixelLine.h";

  static void Signal(RavZSemaphoreXSpin& signal) noexcept { signal.UnlockUncounted(); }

  void DeleteAllLocked() noexcept {
    RavZListPtrMTDeleteAll(&m_free);
    RavZListPtrMTDeleteAll(&m_filled);
    RavZListPtrMTDeleteAll(&m_inWork);
    RavZListPtrMTDeleteAll(&m_delayed);
  }

  int16_t AddFreeLines(int64_t count, int32_t lineSize) {
    for (int64_t i = 0; i < count; ++i) {
      Element* e = nullptr;
      try {
        e = new Element(lineSize);
      } catch (...) {
        return -1;
      }
      if (e->GetPixelCount() != lineSize) {
        delete e;
        return -1;
      }
      m_free.AddHead(e);
    }
    return 0;
  }

  List m_filled;
  List m_free;
  List m_inWork;
  List m_delayed;
  int32_t m_delay = 0;
  int16_t m_status = 0;
  RavZSemaphoreXSpin m_queueLock;
  RavZSemaphoreXSpin m_filledSignal;
  RavZSemaphoreXSpin m_freeSignal;
  RavZSemaphoreXSpin m_turnSignal;
};
