// The lock record embedded in every shared engine object, and its scope
// guards.
//
// A user-space test-and-set lock: an uncontended take is one read and one
// locked exchange, a release one store.  A contended take re-attempts at once
// (tight tries), then yields (spin passes) and finally blocks on a pooled wait
// object with a time-out of 1 ms growing to 100 ms.  Takes are counted
// (recursive for the owner: Lock/Unlock) or uncounted (not re-entrant).  The
// record always shows its state: while held the owner and the taker's source
// line and file, while free a marker and label.  The engine's main thread
// (the first thread that built a record) is given way to by the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/rav_thread.h"

class RavZSemaphoreXWaitObject;

// State markers shown in the line field while the record is not held.
constexpr uint32_t RAVZSEMX_MARK_NEW = 0x08765432u;
constexpr uint32_t RAVZSEMX_MARK_UNLOCKED = 0x01234567u;
constexpr uint32_t RAVZSEMX_MARK_DELETED = 0x89ABCDEFu;
inline constexpr const char* RAVZSEMX_LABEL_NEW = "(NEW)";
inline constexpr const char* RAVZSEMX_LABEL_UNLOCKED = "(UNLOCKED)";
inline constexpr const char* RAVZSEMX_LABEL_DELETED = "(DELETED)";

// Spin counts of a multi-processor machine (the defaults before set-up).
constexpr int32_t RAVZSEMX_TIGHT_TRIES = 1000;
constexpr int32_t RAVZSEMX_SPIN_PASSES = 50;

// Tag of the blocking construction: a record for locks that are held long
// and waited on; contended takes go straight to blocking.
struct RavZSemaphoreXSpinBlockingTag {
  explicit RavZSemaphoreXSpinBlockingTag() = default;
};
inline constexpr RavZSemaphoreXSpinBlockingTag RavZSemaphoreXSpinBlocking{};

// Process-wide set-up: fixes the main thread (the calling thread), the
// multi-processor setting with the default spin counts, and the SSE2 answer.
// Runs once; returns 0.
int16_t RavZSemaphoreXInit();
// True when the processor has SSE2 (tested once, then cached) and the plain
// variants are not forced.  Line routines with a vector variant choose it
// from this answer.
bool RavZSemaphoreXUseSSE2();
// Forces the plain variants of every line routine that has a vector variant
// (true), or lets the processor's answer through again (false); answers the
// previous setting so a caller can restore it.  The environment variable
// RAV_SIMD=none forces them from the start of the process.
bool RavZForcePlainSIMD(bool force);
// True when the 256-bit forms may serve: the SSE2 forms may (above), the
// processor and the system support AVX (tested once, then cached) and the
// SSE2 level is not forced.  The few routines with an AVX form beside the
// SSE2 one choose it from this answer; both give the plain form's bytes.
bool RavZSemaphoreXUseAVX();
// Keeps the vector routines at their SSE2 forms (true) or lets the AVX
// answer through again (false); answers the previous setting.  The
// environment variable RAV_SIMD=sse2 forces the SSE2 level from the start.
bool RavZForceSSE2SIMD(bool force);
// Pool of wait objects, last in first out.  Acquire returns null only when
// no wait object can be made; Release ignores null.
RavZSemaphoreXWaitObject* RavZSemaphoreXAcquireWaitObject();
void RavZSemaphoreXReleaseWaitObject(RavZSemaphoreXWaitObject* waitObject);
// 0 yields the processor, any other value sleeps that many milliseconds.
void RavZSemaphoreXSleep(uint32_t milliseconds);
// Settings fixed by the set-up (readable for tests and tuning).
uint32_t RavZSemaphoreXMainThreadId();
bool RavZSemaphoreXIsMultiProcessor();

// The calling thread's id, kept per thread after the first call so that an
// uncontended take makes no call at all.
inline uint32_t RavZSemaphoreXThreadId() noexcept {
  thread_local uint32_t id = 0;
  if (id == 0) id = GetCurrentThreadId();
  return id;
}

class RavZSemaphoreXSpin {
 public:
  // Default construction.  A record with static storage is built at compile
  // time with the multi-processor defaults and no main thread; every other
  // record runs the set-up first and copies the process-wide settings.
  constexpr RavZSemaphoreXSpin() noexcept {
    if (!std::is_constant_evaluated()) CopySettings(false);
  }
  // Blocking construction: tight tries and spin passes 0.
  explicit RavZSemaphoreXSpin(RavZSemaphoreXSpinBlockingTag) noexcept { CopySettings(true); }
  // A copy is a fresh record (objects that embed a record copy their data,
  // never their lock state); assignment leaves the record alone.
  RavZSemaphoreXSpin(const RavZSemaphoreXSpin&) noexcept { CopySettings(false); }
  RavZSemaphoreXSpin& operator=(const RavZSemaphoreXSpin&) noexcept { return *this; }
  // Marks the record "(DELETED)"; nothing else changes.
  ~RavZSemaphoreXSpin() { MarkDeleted(); }

  // Counted take (recursive for the owner); line and file of the outermost
  // take are kept.
  void Lock(int32_t line = 0, const char* file = nullptr) {
    const uint32_t t = RavZSemaphoreXThreadId();
    if (Attempt(m_lock)) {
      SetHolder(t, line, file);
      m_recursion = 1;
      return;
    }
    LockContended(t, line, file);
  }
  // Counted release: nothing when the recursion count is 0 or less; frees
  // the record when it falls to 0.  Does not test the owner.
  void Unlock() noexcept {
    if (m_recursion <= 0) return;
    if (--m_recursion == 0) Release();
  }
  // Counted single attempt: true when taken now or already owned by the
  // caller (the recursion count then grows).
  bool TryLock(int32_t line = 0, const char* file = nullptr);

  // Uncounted take and release (scope guards, queue locks, signal locks).
  // The release frees the record whoever holds it.
  void LockUncounted(int32_t line = 0, const char* file = nullptr) {
    const uint32_t t = RavZSemaphoreXThreadId();
    if (!Attempt(m_lock)) Contend(t, -1);
    SetHolder(t, line, file);
  }
  void UnlockUncounted() noexcept { Release(); }
  // Uncounted single attempt.
  bool TryLockUncounted(int32_t line = 0, const char* file = nullptr);

  // Uncounted take with a bound: -1 waits without end, 0 makes one attempt,
  // n > 0 allows n + 1 blocking waits of 1 ms.  Records owner, line 0.
  bool LockWithLimit(int32_t limit);

  // The contended path and its two stages.
  bool LockWait(uint32_t threadId, int32_t limit);
  bool SpinWait(int32_t passes, uint32_t threadId);
  bool BlockWait(uint32_t threadId, int32_t limit);
  void WakeWaiter(RavZSemaphoreXWaitObject* waitObject);

  // Report of a lock word that is neither 0 nor 1 (memory corruption).
  static void ErrorFunc4Lock(int32_t value);
  // One test-and-set attempt on a lock word: one read and, when it reads 0,
  // one locked exchange.
  static bool Attempt(std::atomic<int32_t>& word) noexcept {
    int32_t seen = word.load(std::memory_order_relaxed);
    if (seen == 0) {
      seen = word.exchange(1, std::memory_order_acquire);
      if (seen == 0) return true;
    }
    AttemptFailed(seen);
    return false;
  }
  // A failed attempt: pause hints for a held word, the corruption report
  // for any value but 0 and 1.
  static void AttemptFailed(int32_t seen) noexcept;

  // Volatile stores: the marker must survive the end of the object's
  // lifetime (it is there for whoever inspects the memory afterwards).
  void MarkDeleted() noexcept {
    static_cast<volatile std::atomic<uint32_t>&>(m_line).store(RAVZSEMX_MARK_DELETED, std::memory_order_relaxed);
    static_cast<volatile std::atomic<const char*>&>(m_file).store(RAVZSEMX_LABEL_DELETED,
                                                                  std::memory_order_relaxed);
  }

  bool IsHeld() const noexcept { return m_lock.load(std::memory_order_relaxed) != 0; }
  uint32_t GetOwner() const noexcept { return m_owner.load(std::memory_order_relaxed); }

  // Fields, in the record's order.  Recursion is written only by the holder;
  // owner and position also by an uncounted release from another thread (a
  // record used as a signal), hence relaxed atomics; the wait slots only
  // under the wait-slot word.
  std::atomic<int32_t> m_lock{0};
  std::atomic<uint32_t> m_owner{0};
  int32_t m_recursion = 0;
  std::atomic<uint32_t> m_line{RAVZSEMX_MARK_NEW};        // line while held, else marker
  std::atomic<const char*> m_file{RAVZSEMX_LABEL_NEW};   // file while held, else label
  std::atomic<int32_t> m_waitSlot{0};
  std::atomic<RavZSemaphoreXWaitObject*> m_mainWait{nullptr};
  int32_t m_mainWaiters = 0;
  std::atomic<RavZSemaphoreXWaitObject*> m_sharedWait{nullptr};
  int32_t m_sharedWaiters = 0;
  std::atomic<uint8_t> m_mainWaiting{0};
  int32_t m_tightTries = RAVZSEMX_TIGHT_TRIES;
  int32_t m_spinPasses = RAVZSEMX_SPIN_PASSES;
  uint32_t m_mainThreadId = 0;

 private:
  void CopySettings(bool blocking) noexcept;
  // Steps shared by the counted and uncounted takes after a failed first
  // attempt; limit as LockWithLimit.
  bool Contend(uint32_t t, int32_t limit);
  void LockContended(uint32_t t, int32_t line, const char* file);
  // Frees the record and wakes one waiter (the main thread's first).  The
  // wait object is picked before the word is freed; acquire pairs with the
  // waiter's publishing store, so it is fully built before it is signalled.
  void Release() noexcept {
    m_line.store(RAVZSEMX_MARK_UNLOCKED, std::memory_order_relaxed);
    m_file.store(RAVZSEMX_LABEL_UNLOCKED, std::memory_order_relaxed);
    m_owner.store(0, std::memory_order_relaxed);
    RavZSemaphoreXWaitObject* wake = m_mainWait.load(std::memory_order_acquire);
    if (!wake) wake = m_sharedWait.load(std::memory_order_acquire);
    m_lock.store(0, std::memory_order_release);
    if (wake) WakeWaiter(wake);
  }
  void SetHolder(uint32_t t, int32_t line, const char* file) noexcept {
    m_owner.store(t, std::memory_order_relaxed);
    m_line.store(static_cast<uint32_t>(line), std::memory_order_relaxed);
    m_file.store(file, std::memory_order_relaxed);
  }
};

// Uncounted scope guard.  A null record makes an empty guard.
class RavZSemaphoreXSpinLock {
 public:
  explicit RavZSemaphoreXSpinLock(RavZSemaphoreXSpin* record, int32_t line = 0, const char* file = nullptr);
  ~RavZSemaphoreXSpinLock() { Unlock(); }
  RavZSemaphoreXSpinLock(const RavZSemaphoreXSpinLock&) = delete;
  RavZSemaphoreXSpinLock& operator=(const RavZSemaphoreXSpinLock&) = delete;
  // Early release; the guard then holds nothing.
  void Unlock();
  RavZSemaphoreXSpin* m_record;
};

// Counted scope guard: Lock on construction, Unlock on destruction.
class RavZSemaphoreXSpinCountedLock {
 public:
  explicit RavZSemaphoreXSpinCountedLock(RavZSemaphoreXSpin* record, int32_t line = 0, const char* file = nullptr);
  ~RavZSemaphoreXSpinCountedLock() { Unlock(); }
  RavZSemaphoreXSpinCountedLock(const RavZSemaphoreXSpinCountedLock&) = delete;
  RavZSemaphoreXSpinCountedLock& operator=(const RavZSemaphoreXSpinCountedLock&) = delete;
  void Unlock();
  RavZSemaphoreXSpin* m_record;
};

// Uncounted take of two records without deadlock; released a, then b.
class RavZSemaphoreXSpinPairLock {
 public:
  RavZSemaphoreXSpinPairLock(RavZSemaphoreXSpin* a, RavZSemaphoreXSpin* b, int32_t line = 0,
                             const char* file = nullptr);
  ~RavZSemaphoreXSpinPairLock() { Unlock(); }
  RavZSemaphoreXSpinPairLock(const RavZSemaphoreXSpinPairLock&) = delete;
  RavZSemaphoreXSpinPairLock& operator=(const RavZSemaphoreXSpinPairLock&) = delete;
  void Unlock();
  RavZSemaphoreXSpin* m_a;
  RavZSemaphoreXSpin* m_b;
};

// Counted take of two records without deadlock; released a, then b.
class RavZSemaphoreXSpinCountedPairLock {
 public:
  RavZSemaphoreXSpinCountedPairLock(RavZSemaphoreXSpin* a, RavZSemaphoreXSpin* b, int32_t line = 0,
                                    const char* file = nullptr);
  ~RavZSemaphoreXSpinCountedPairLock() { Unlock(); }
  RavZSemaphoreXSpinCountedPairLock(const RavZSemaphoreXSpinCountedPairLock&) = delete;
  RavZSemaphoreXSpinCountedPairLock& operator=(const RavZSemaphoreXSpinCountedPairLock&) = delete;
  void Unlock();
  RavZSemaphoreXSpin* m_a;
  RavZSemaphoreXSpin* m_b;
};
