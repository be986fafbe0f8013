/*
 * Implements the waiting side of a lock record, together with its process-wide settings, a pool of
 * wait objects and the scope guards. A contended take goes through Contend, which retries tightly,
 * then LockWait, which spins while yielding and finally blocks on a pooled wait object with short
 * timeouts. CopySettings runs the one-time set-up before copying the spin counts and main thread
 * id into a record. The main thread has its own wait slot and a flag that makes other threads hold
 * back. The SIMD queries share the set-up and cache their processor tests.
 */
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZCPU.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZSemaphoreXWaitObject.h"
#include "platform/rav_cpu.h"
#include "platform/rav_thread.h"
#include "platform/rav_threadproc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// A processor hint for spin loops; on other processors the macro does nothing.
#define RAVZSEMX_PAUSE() _mm_pause()
#else
#define RAVZSEMX_PAUSE() ((void)0)
#endif

namespace {

// Process-wide lock settings.  0 not done, 1 in progress, 2 done.
std::atomic<int> g_setupState{0};
// Id of the thread that first runs the set-up, 0 before that; whichever thread this is gets the
// precedence in Contend and SpinWait.
std::atomic<uint32_t> g_mainThreadId{0};
std::atomic<bool> g_multiProcessor{true};
std::atomic<int32_t> g_defaultTightTries{RAVZSEMX_TIGHT_TRIES};
std::atomic<int32_t> g_defaultSpinPasses{RAVZSEMX_SPIN_PASSES};
// SSE2 answer: -1 not yet tested, 0 absent, 1 present.
std::atomic<int32_t> g_sse2{-1};
// Plain variants forced: -1 not yet read from the environment, 0 no, 1 yes.
std::atomic<int32_t> g_forcePlain{-1};
// AVX answer and the SSE2 level forced, as the two above.
std::atomic<int32_t> g_avx{-1};
std::atomic<int32_t> g_avx2{-1};
std::atomic<int32_t> g_forceSSE2{-1};

// 1 when RAV_SIMD is `value`, else 0; read from the environment once into
// `slot`.
int32_t SimdEnvironmentSetting(std::atomic<int32_t>& slot, const char* value) {
  int32_t f = slot.load(std::memory_order_relaxed);
  if (f < 0) {
    const char* simd = std::getenv("RAV_SIMD");
    int32_t expected = -1;
    // Stores only over -1, so a setting forced by another thread in the meantime survives, and the
    // reload below returns it.
    slot.compare_exchange_strong(expected, simd && std::strcmp(simd, value) == 0 ? 1 : 0, std::memory_order_relaxed);
    f = slot.load(std::memory_order_relaxed);
  }
  return f;
}

int32_t ForceSSE2Setting() { return SimdEnvironmentSetting(g_forceSSE2, "sse2"); }
int32_t ForcePlainSetting() { return SimdEnvironmentSetting(g_forcePlain, "none"); }

// Wait-object pool: a list of idle wait objects behind a bare test-and-set
// word.  The list is built on first use and never destroyed, like the wait
// objects in it.
std::atomic<int32_t> g_poolWord{0};
RavZListPtr<RavZSemaphoreXWaitObject>& Pool() {
  static auto* pool = new RavZListPtr<RavZSemaphoreXWaitObject>;
  return *pool;
}

constexpr const char* kRavZSemaphoreXSpinSource = "RavZSemaphoreX";

// Takes an inner word (wait slot, pool): re-attempts at once on a
// multi-processor machine, else sleeps 1 ms between attempts.
void TakeInnerWord(std::atomic<int32_t>& word) {
  while (!RavZSemaphoreXSpin::Attempt(word)) {
    if (!g_multiProcessor.load(std::memory_order_relaxed)) Sleep(1);
  }
}

void FreeInnerWord(std::atomic<int32_t>& word) { word.store(0, std::memory_order_release); }

}  // namespace

int16_t RavZSemaphoreXInit() {
  if (g_setupState.load(std::memory_order_acquire) == 2) return 0;
  int expected = 0;
  // One thread moves the state from 0 to 1 and does the set-up; the others wait below for 2.
  if (g_setupState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    g_mainThreadId.store(RavZSemaphoreXThreadId(), std::memory_order_relaxed);
    const bool multi = RavPlatformProcessorCount() > 1;
    g_multiProcessor.store(multi, std::memory_order_relaxed);
    // On a single processor the holder cannot run while a waiter spins, so both counts become 0
    // and waiters go on to blocking.
    g_defaultTightTries.store(multi ? RAVZSEMX_TIGHT_TRIES : 0, std::memory_order_relaxed);
    g_defaultSpinPasses.store(multi ? RAVZSEMX_SPIN_PASSES : 0, std::memory_order_relaxed);
    // Called to fill the cached SSE2 answer; the result is not needed here.
    RavZSemaphoreXUseSSE2();
    // Release order makes the relaxed stores above visible to a thread that reads 2 with acquire
    // order.
    g_setupState.store(2, std::memory_order_release);
    return 0;
  }
  // Another thread runs the set-up right now: wait for its settings.
  while (g_setupState.load(std::memory_order_acquire) != 2) SwitchToThread();
  return 0;
}

bool RavZForcePlainSIMD(bool force) {
  // Read through the setting, not the raw variable, so a first call reports what RAV_SIMD asked
  // for. Passing the result back later restores the earlier state.
  const bool previous = ForcePlainSetting() == 1;
  g_forcePlain.store(force ? 1 : 0, std::memory_order_relaxed);
  return previous;
}

bool RavZSemaphoreXUseSSE2() {
  // Leaves the cached processor answer alone, so lifting the force brings it back into effect.
  if (ForcePlainSetting() == 1) return false;
  int32_t v = g_sse2.load(std::memory_order_relaxed);
  if (v < 0) {
    int32_t has = 0;
    RavZCPUHasSSE2(&has);
    v = has ? 1 : 0;
    // Threads that race here store the same answer, so no stronger ordering is needed.
    g_sse2.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

bool RavZForceSSE2SIMD(bool force) {
  const bool previous = ForceSSE2Setting() == 1;
  g_forceSSE2.store(force ? 1 : 0, std::memory_order_relaxed);
  return previous;
}

bool RavZSemaphoreXUseAVX() {
  // The levels are nested: forcing plain code turns off SSE2, AVX and AVX2, while forcing SSE2
  // turns off just the last two.
  if (!RavZSemaphoreXUseSSE2() || ForceSSE2Setting() == 1) return false;
  int32_t v = g_avx.load(std::memory_order_relaxed);
  if (v < 0) {
    v = RavPlatformCpuHasAVX() ? 1 : 0;
    g_avx.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

bool RavZSemaphoreXUseAVX2() {
  if (!RavZSemaphoreXUseAVX()) return false;
  int32_t v = g_avx2.load(std::memory_order_relaxed);
  if (v < 0) {
    v = RavPlatformCpuHasAVX2() ? 1 : 0;
    g_avx2.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

uint32_t RavZSemaphoreXMainThreadId() { return g_mainThreadId.load(std::memory_order_relaxed); }
bool RavZSemaphoreXIsMultiProcessor() { return g_multiProcessor.load(std::memory_order_relaxed); }

RavZSemaphoreXWaitObject* RavZSemaphoreXAcquireWaitObject() {
  TakeInnerWord(g_poolWord);
  RavZSemaphoreXWaitObject* idle = Pool().RemoveHead();
  FreeInnerWord(g_poolWord);
  if (idle) return idle;
  // Created after the pool's word is freed, so a slow allocation does not hold up other threads. A
  // failure becomes null, which BlockWait handles by sleeping.
  try {
    return new RavZSemaphoreXWaitObject;
  } catch (...) {
    return nullptr;
  }
}

void RavZSemaphoreXReleaseWaitObject(RavZSemaphoreXWaitObject* waitObject) {
  if (!waitObject) return;
  TakeInnerWord(g_poolWord);
  // Put back at the head, where the next acquire looks first, so the latest one returned is reused
  // first.
  Pool().AddHead(waitObject);
  FreeInnerWord(g_poolWord);
}

void RavZSemaphoreXSleep(uint32_t milliseconds) {
  if (milliseconds == 0)
    SwitchToThread();
  else
    Sleep(milliseconds);
}

// --- record ---------------------------------------------------------------

void RavZSemaphoreXSpin::CopySettings(bool blocking) noexcept {
  RavZSemaphoreXInit();
  // A blocking record gets zero counts: it skips the tight tries and the spin passes and reaches
  // BlockWait after a few single attempts.
  m_tightTries = blocking ? 0 : g_defaultTightTries.load(std::memory_order_relaxed);
  m_spinPasses = blocking ? 0 : g_defaultSpinPasses.load(std::memory_order_relaxed);
  m_mainThreadId = g_mainThreadId.load(std::memory_order_relaxed);
}

void RavZSemaphoreXSpin::ErrorFunc4Lock(int32_t value) {
  (void)value;
  // Source and line 25: the record's fixed names in the report (docs/kept-behaviours.md).
  RavZDebugAssert(0, "RavZSemaphoreX2", 25,
                  "RavZSemaphoreXSpin::ErrorFunc4Lock() メモリが破壊されています。",
                  0);
}

void RavZSemaphoreXSpin::AttemptFailed(int32_t seen) noexcept {
  // A word of 1 is the ordinary held state and earns a short pause; another value is reported as
  // damaged memory.
  if (seen == 1) {
    RAVZSEMX_PAUSE();
    RAVZSEMX_PAUSE();
  } else {
    ErrorFunc4Lock(seen);
  }
}

bool RavZSemaphoreXSpin::Contend(uint32_t t, int32_t limit) {
  const bool main = (t == m_mainThreadId && t != 0);
  // Raised before the first attempt, so other threads start giving way while the main thread is
  // still trying.
  if (main) m_mainWaiting.store(1, std::memory_order_relaxed);
  bool taken = Attempt(m_lock);
  // While the main thread waits, other threads skip the tight tries, though they have already made
  // one attempt above.
  if (!taken && m_tightTries > 0 && (main || !m_mainWaiting.load(std::memory_order_relaxed))) {
    for (int32_t i = 0; i < m_tightTries && !taken; ++i) taken = Attempt(m_lock);
  }
  if (!taken) taken = LockWait(t, limit);
  // Lowered after a failed limited wait as well; otherwise other threads would go on giving way to
  // nobody.
  if (main) m_mainWaiting.store(0, std::memory_order_relaxed);
  return taken;
}

void RavZSemaphoreXSpin::LockContended(uint32_t t, int32_t line, const char* file) {
  if (m_owner.load(std::memory_order_relaxed) == t) {
    ++m_recursion;  // the owner's nested take: position of the outermost kept
    return;
  }
  // A negative limit never gives up, so the result can be ignored.
  Contend(t, -1);
  SetHolder(t, line, file);
  m_recursion = 1;
}

bool RavZSemaphoreXSpin::TryLock(int32_t line, const char* file) {
  const uint32_t t = RavZSemaphoreXThreadId();
  if (Attempt(m_lock)) {
    SetHolder(t, line, file);
    m_recursion = 1;
    return true;
  }
  // The word is also taken when the caller itself holds it; then the take is counted and the
  // outermost position is kept.
  if (m_owner.load(std::memory_order_relaxed) == t) {
    ++m_recursion;
    return true;
  }
  return false;
}

bool RavZSemaphoreXSpin::TryLockUncounted(int32_t line, const char* file) {
  // Has no owner test, so a thread that already holds the record gets false here, unlike with
  // TryLock.
  if (!Attempt(m_lock)) return false;
  SetHolder(RavZSemaphoreXThreadId(), line, file);
  return true;
}

// A limit of 0 makes one attempt, and a negative one waits until the lock is taken. A positive one
// bounds the rounds in BlockWait: 3 allows four waits, numbered 0 to 3, of about 1 ms each. The
// holder is recorded without a position.
bool RavZSemaphoreXSpin::LockWithLimit(int32_t limit) {
  const uint32_t t = RavZSemaphoreXThreadId();
  if (!Attempt(m_lock)) {
    if (limit == 0 || !Contend(t, limit)) return false;
  }
  SetHolder(t, 0, nullptr);
  return true;
}

bool RavZSemaphoreXSpin::LockWait(uint32_t threadId, int32_t limit) {
  if (Attempt(m_lock)) return true;
  if (m_spinPasses > 0 && SpinWait(m_spinPasses, threadId)) return true;
  return BlockWait(threadId, limit);
}

bool RavZSemaphoreXSpin::SpinWait(int32_t passes, uint32_t threadId) {
  for (int32_t p = 0; p < passes; ++p) {
    // Others give way while the main thread waits for this record.
    if (m_mainWaiting.load(std::memory_order_relaxed) && threadId != m_mainThreadId) {
      SwitchToThread();
      // Giving way uses up a pass without an attempt, so a thread that keeps yielding still ends
      // up in BlockWait.
      continue;
    }
    if (Attempt(m_lock)) return true;
    // A true result means another thread ran, so the next pass starts afresh. When nothing else
    // was ready to run, 100 quick attempts are made instead.
    if (SwitchToThread()) continue;
    for (int k = 0; k < 100; ++k)
      if (Attempt(m_lock)) return true;
  }
  return false;
}

// Registers in the main or shared wait slot, alternates attempts with timed waits, then
// deregisters. The wait's result is ignored because an attempt follows in either case; a missed
// signal therefore costs no more than the current timeout.
bool RavZSemaphoreXSpin::BlockWait(uint32_t threadId, int32_t limit) {
  if (Attempt(m_lock)) return true;
  // An unlimited wait lengthens its timeout by 1 ms per round, from 1 up to 100; a limited one
  // stays at 1 ms, so that its limit roughly counts milliseconds.
  const DWORD ceiling = limit < 0 ? 100 : 1;
  const bool main = (threadId == m_mainThreadId && threadId != 0);
  std::atomic<RavZSemaphoreXWaitObject*>& slot = main ? m_mainWait : m_sharedWait;
  // The counts are plain integers, changed only while m_waitSlot is held.
  int32_t& waiters = main ? m_mainWaiters : m_sharedWaiters;

  TakeInnerWord(m_waitSlot);
  RavZSemaphoreXWaitObject* w = slot.load(std::memory_order_relaxed);
  if (!w) {
    // An empty slot must mean no registered waiters, because the last one to leave empties it.
    RavZDebugAssert(waiters == 0, kRavZSemaphoreXSpinSource, __LINE__, nullptr, 0);
    w = RavZSemaphoreXAcquireWaitObject();
    // Release order lets a thread that reads the slot with acquire order see a fully built object.
    slot.store(w, std::memory_order_release);
  }
  // Without a wait object (none could be made) this waiter sleeps instead
  // and does not register.
  if (w) {
    ++waiters;
    RavZDebugAssert(waiters > 0, kRavZSemaphoreXSpinSource, __LINE__, nullptr, 0);
  }
  FreeInnerWord(m_waitSlot);

  bool taken = false;
  DWORD timeout = 1;
  for (int32_t i = 0;; ++i) {
    if (Attempt(m_lock)) {
      taken = true;
      break;
    }
    if (w)
      w->Wait(timeout);
    else
      Sleep(1);
    if (Attempt(m_lock)) {
      taken = true;
      break;
    }
    // Checked after the attempt, so the last wait still gets its chance to take the lock.
    if (limit >= 0 && i >= limit) break;
    if (timeout < ceiling) ++timeout;
  }

  if (w) {
    RavZSemaphoreXWaitObject* giveBack = nullptr;
    TakeInnerWord(m_waitSlot);
    RavZDebugAssert(waiters > 0, kRavZSemaphoreXSpinSource, __LINE__, nullptr, 0);
    // Only the last waiter detaches the object; earlier leavers keep giveBack null, since others
    // still wait on it.
    if (--waiters == 0) {
      giveBack = slot.load(std::memory_order_relaxed);
      slot.store(nullptr, std::memory_order_relaxed);
    }
    FreeInnerWord(m_waitSlot);
    // Done after the slot word is freed, so waiting for the pool does not prolong the hold; null
    // is ignored.
    RavZSemaphoreXReleaseWaitObject(giveBack);
  }
  return taken;
}

void RavZSemaphoreXSpin::WakeWaiter(RavZSemaphoreXWaitObject* waitObject) {
  if (waitObject) waitObject->Signal();
}

// --- guards ---------------------------------------------------------------

RavZSemaphoreXSpinLock::RavZSemaphoreXSpinLock(RavZSemaphoreXSpin* record, int32_t line, const char* file)
    : m_record(record) {
  if (m_record) m_record->LockUncounted(line, file);
}

void RavZSemaphoreXSpinLock::Unlock() {
  if (m_record) m_record->UnlockUncounted();
  // Cleared so that a second Unlock does nothing.
  m_record = nullptr;
}

RavZSemaphoreXSpinCountedLock::RavZSemaphoreXSpinCountedLock(RavZSemaphoreXSpin* record, int32_t line,
                                                             const char* file)
    : m_record(record) {
  if (m_record) m_record->Lock(line, file);
}

void RavZSemaphoreXSpinCountedLock::Unlock() {
  if (m_record) m_record->Unlock();
  m_record = nullptr;
}

RavZSemaphoreXSpinPairLock::RavZSemaphoreXSpinPairLock(RavZSemaphoreXSpin* a, RavZSemaphoreXSpin* b,
                                                       int32_t line, const char* file)
    : m_a(a), m_b(b) {
  // The same record given twice must be taken once: an uncounted second try would fail each time
  // and the loop below would not end.
  if (!a || !b || a == b) {
    // One record (or none): a single take; the second pointer stays null.
    m_a = a ? a : b;
    m_b = nullptr;
    if (m_a) m_a->LockUncounted(line, file);
    return;
  }
  // Never waits for one record while holding the other. If the second is busy, the first is
  // released and the wait moves to the busy one. Two threads given (a, b) and (b, a) can thus each
  // fail and let go, but not block each other for good.
  for (;;) {
    a->LockUncounted(line, file);
    if (b->TryLockUncounted(line, file)) return;
    a->UnlockUncounted();
    b->LockUncounted(line, file);
    if (a->TryLockUncounted(line, file)) return;
    b->UnlockUncounted();
  }
}

void RavZSemaphoreXSpinPairLock::Unlock() {
  if (m_a) m_a->UnlockUncounted();
  if (m_b) m_b->UnlockUncounted();
  m_a = m_b = nullptr;
}

RavZSemaphoreXSpinCountedPairLock::RavZSemaphoreXSpinCountedPairLock(RavZSemaphoreXSpin* a,
                                                                     RavZSemaphoreXSpin* b, int32_t line,
                                                                     const char* file)
    : m_a(a), m_b(b) {
  if (!a || !b || a == b) {
    // Counted records could be taken twice, but one take keeps it matched with the single release
    // in Unlock.
    m_a = a ? a : b;
    m_b = nullptr;
    if (m_a) m_a->Lock(line, file);
    return;
  }
  // The same back-off as in the uncounted pair, except that TryLock also succeeds on a record the
  // caller already owns and raises its count.
  for (;;) {
    a->Lock(line, file);
    if (b->TryLock(line, file)) return;
    a->Unlock();
    b->Lock(line, file);
    if (a->TryLock(line, file)) return;
    b->Unlock();
  }
}

void RavZSemaphoreXSpinCountedPairLock::Unlock() {
  if (m_a) m_a->Unlock();
  if (m_b) m_b->Unlock();
  m_a = m_b = nullptr;
}
