// Debug log ring and debug sessions.
#include "RavY/RavYDebugLog.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/rav_thread.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZStatus.h"

// --- records ------------------------------------------------------------------

void RavYDebugLogElement::Fill(uint32_t threadId, const char* message, const char* appended, const char* sourceFile,
                               int32_t sourceLine, int32_t recordKind) {
  // Every field is overwritten, so a reused ring record keeps nothing of its former content. Null
  // strings are stored as empty ones.
  time = RavYQueryPerformanceCounter();
  thread = threadId;
  text.SetText(message ? message : "", message ? static_cast<int>(std::strlen(message)) : 0);
  if (appended && *appended) text.Append(appended);
  const char* f = sourceFile ? sourceFile : "";
  file.SetText(f, static_cast<int>(std::strlen(f)));
  line = sourceLine;
  kind = recordKind;
}

// --- the log --------------------------------------------------------------------

RavYDebugLog::RavYDebugLog() : m_createdAt(RavYQueryPerformanceCounter()), m_creator(GetCurrentThreadId()) {}

RavYDebugLog& RavYDebugLogGlobal() {
  // Built on the heap and left there, so sessions that end during static destruction can still
  // log.
  static auto* log = new RavYDebugLog();
  return *log;
}

uint8_t RavYDebugLog::Add(uint32_t threadId, const char* message, const char* appended, const char* file, int32_t line,
                          int32_t kind) {
  // Tested before the lock is taken, so a log that is off costs callers one relaxed load and no
  // contention.
  if (!IsOn()) return 0;
  RavZSemaphoreXSpinLock guard(&m_lock, 696, "RavYDebugLog");
  // The valid count when it is set and not larger than the element count.
  int32_t capacity = m_ring.GetValidCount();
  if (capacity < 1) return 0;
  // Wraps at the next record, not after the increment: with three records the slots run 0, 1, 2,
  // 0, and the oldest record is overwritten.
  if (m_ringIndex >= capacity) m_ringIndex = 0;
  RavYDebugLogElement* record = m_ring.GetData() + m_ringIndex;
  ++m_ringIndex;
  // Filled under the lock: with fewer records than logging threads, two
  // fills would otherwise race on one record.
  record->Fill(threadId, message, appended, file, line, kind);
  return 1;
}

uint8_t RavYDebugLog::AddCurrentThread(const char* message, const char* appended, const char* file, int32_t line,
                                       int32_t kind) {
  return Add(GetCurrentThreadId(), message, appended, file, line, kind);
}

uint8_t RavYDebugLog::Trace(const char* message, const char* file, int32_t line) {
  return Add(GetCurrentThreadId(), message, nullptr, file, line, RAVY_DEBUGLOG_TRACE);
}

int16_t RavYDebugLog::AllocRing(int32_t count) {
  RavZSemaphoreXSpinLock guard(&m_lock, 0, nullptr);
  // Reset under the same lock that Add takes, so the new ring fills from slot 0.
  m_ringIndex = 0;
  if (count <= 0) {
    m_ring.Free();
    return 0;
  }
  return m_ring.Alloc(count, true) ? 0 : -1;
}

int32_t RavYDebugLog::GetRingSize() {
  RavZSemaphoreXSpinLock guard(&m_lock, 0, nullptr);
  return static_cast<int32_t>(m_ring.GetCount());
}

bool RavYDebugLog::GetRecord(int32_t index, int64_t* time, uint32_t* thread, RavZStringEx2* text, RavZStringEx2* file,
                             int32_t* line, int32_t* kind) {
  RavZSemaphoreXSpinLock guard(&m_lock, 0, nullptr);
  // The index is a slot, not an age: once the ring has wrapped, slot 0 need not hold the oldest
  // record. A slot that has not been filled yet also succeeds.
  if (index < 0 || index >= static_cast<int32_t>(m_ring.GetCount())) return false;
  const RavYDebugLogElement& r = m_ring.GetData()[index];
  if (time) *time = r.time;
  if (thread) *thread = r.thread;
  if (text) *text = r.text;
  if (file) *file = r.file;
  if (line) *line = r.line;
  if (kind) *kind = r.kind;
  return true;
}

// --- session registry -------------------------------------------------------------

namespace {
// The atomics are read without the lock; the stacks, and the sessions in them, are touched only
// while it is held.
struct SessionRegistry {
  std::atomic<uint8_t> tracking{0};
  RavZSemaphoreXSpin lock;
  // One stack per thread with an open tracked session; owned.
  RavZListTemplate<RavZListDebugLog*> stacks;
  std::atomic<RavYDebugLogSessionCallback> callback{nullptr};
  std::atomic<void*> userData{nullptr};
};

SessionRegistry& Registry() {
  static auto* registry = new SessionRegistry();
  return *registry;
}

// Index of the thread's stack in the registry, or -1; the session lock is held.
int32_t FindStack(SessionRegistry& r, uint32_t threadId, RavZListDebugLog** stack) {
  int32_t n = r.stacks.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    // The list stores pointers, so GetAt yields the address of an entry, and both levels are
    // tested before use.
    RavZListDebugLog** s = r.stacks.GetAt(i);
    if (s && *s && (*s)->threadId == threadId) {
      *stack = *s;
      return i;
    }
  }
  *stack = nullptr;
  return -1;
}
}  // namespace

void RavYDebugLogSetTracking(bool on) { Registry().tracking.store(on ? 1 : 0); }
bool RavYDebugLogIsTracking() { return Registry().tracking.load() != 0; }

void RavYDebugLogSetSessionCallback(RavYDebugLogSessionCallback callback, void* userData) {
  // The user data go in first, so a session that sees a newly set callback also finds the data
  // stored for it.
  Registry().userData.store(userData);
  Registry().callback.store(callback);
}

int32_t RavYDebugLogGetStackDepth(uint32_t threadId) {
  SessionRegistry& r = Registry();
  RavZSemaphoreXSpinCountedLock guard(&r.lock, 0, nullptr);
  RavZListDebugLog* stack;
  FindStack(r, threadId, &stack);
  return stack ? stack->GetCount() : 0;
}

int16_t RavZListDebugLog::RemoveTail() {
  int32_t n = GetCount();
  if (n <= 0) return RAVZ_ST_REMOVE_RANGE;
  return ::RavZListRemoveAt(this, n - 1);
}

// --- sessions -----------------------------------------------------------------------

RavYDebugLogSession::RavYDebugLogSession(const char* label, const char* file, int32_t line) : m_label(label) {
  // Logged before the tracking test, because the ring and the session stacks have separate
  // switches.
  RavYDebugLogGlobal().AddCurrentThread(label, " Enterd.", file, line, RAVY_DEBUGLOG_ENTRY);
  SessionRegistry& r = Registry();
  if (!r.tracking.load()) return;
  // Set before the stack is known to exist. If its allocation fails, the destructor finds no stack
  // for the thread and returns quietly.
  m_registered = 1;
  m_start = RavYQueryPerformanceCounter();
  m_thread = GetCurrentThreadId();
  RavZSemaphoreXSpinCountedLock guard(&r.lock, 308, "RavYDebugLog");
  RavZListDebugLog* stack;
  FindStack(r, m_thread, &stack);
  if (stack) {
    // The list holds a copy made through the copy constructor, so thread and start time must be
    // set by now.
    stack->AddTail(*this);
  } else {
    stack = new (std::nothrow) RavZListDebugLog(m_thread);
    if (!stack) return;
    stack->AddTail(*this);
    r.stacks.AddTail(stack);
  }
  // Runs with the session lock held, so the stack cannot change or go away during the call. A slow
  // callback holds up the tracked entries and exits of other threads.
  if (auto cb = r.callback.load()) cb(r.userData.load(), 1, m_thread, this, stack);
}

RavYDebugLogSession::RavYDebugLogSession(const RavYDebugLogSession& other)
    : m_label(other.m_label),
      m_result(other.m_result),
      m_hasResult(other.m_hasResult),
      m_thread(other.m_thread),
      m_start(other.m_start),
      m_registered(0),
      m_isRecord(1) {}

RavYDebugLogSession& RavYDebugLogSession::operator=(const RavYDebugLogSession& other) {
  // The registered and record flags are left alone: assignment changes what a session describes,
  // not whether it logs or unregisters itself.
  m_label = other.m_label;
  m_result = other.m_result;
  m_hasResult = other.m_hasResult;
  m_thread = other.m_thread;
  m_start = other.m_start;
  return *this;
}

RavYDebugLogSession::~RavYDebugLogSession() {
  // Removing a stack entry or deleting a stack destroys copies. Without this test each of them
  // would log an exit of its own and go on to the registry.
  if (m_isRecord) return;
  char text[48];
  if (m_hasResult)
    std::snprintf(text, sizeof text, " Exit. (ret=%d)", static_cast<int>(m_result));
  else
    std::snprintf(text, sizeof text, " Exit.");
  // The label is kept as a pointer, not copied, so its text must outlive the session.
  RavYDebugLogGlobal().AddCurrentThread(m_label, text, nullptr, 0, RAVY_DEBUGLOG_EXIT);
  SessionRegistry& r = Registry();
  if (!r.tracking.load() || !m_registered) return;
  RavZSemaphoreXSpinCountedLock guard(&r.lock, 367, "RavYDebugLog");
  RavZListDebugLog* stack;
  // Looks up the thread stored at entry, not the current one, so the stack searched is the one the
  // session was put on.
  int32_t index = FindStack(r, m_thread, &stack);
  if (!stack) return;
  RavZListDebugLog* remaining = stack;
  // A count of 1 means this was the thread's last open session. The registry entry goes before the
  // stack is deleted, so no dangling pointer stays in the list.
  if (stack->GetCount() < 2) {
    RavZListRemoveAt(&r.stacks, index);
    delete stack;
    remaining = nullptr;
  } else {
    // Drops the newest entry without comparing it with this session, which relies on a thread's
    // sessions closing in reverse order of opening, as nested scopes do.
    stack->RemoveTail();
  }
  if (auto cb = r.callback.load()) cb(r.userData.load(), 0, m_thread, this, remaining);
}
