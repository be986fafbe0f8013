// The system layer's debug log: a process-wide in-memory ring of timed
// records, and debug sessions that log a routine's entry and exit and, while
// tracking is on, keep a per-thread stack of open sessions.  Both switches
// are off at load; nothing in the engine turns them on.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStringEx2.h"

// Record kinds.
constexpr int32_t RAVY_DEBUGLOG_ENTRY = 1;
constexpr int32_t RAVY_DEBUGLOG_EXIT = -1;
constexpr int32_t RAVY_DEBUGLOG_TRACE = 0;

struct RavYDebugLogElement {
  int64_t time = 0;
  uint32_t thread = 0;
  RavZStringEx2 text;
  RavZStringEx2 file;
  int32_t line = 0;
  int32_t kind = 0;

  void Fill(uint32_t threadId, const char* message, const char* appended, const char* sourceFile, int32_t sourceLine,
            int32_t recordKind);
};

class RavYDebugLog {
 public:
  RavYDebugLog();
  RavYDebugLog(const RavYDebugLog&) = delete;
  RavYDebugLog& operator=(const RavYDebugLog&) = delete;

  // Stores one record (1), or nothing while the log is off or has no ring (0).
  uint8_t Add(uint32_t threadId, const char* message, const char* appended, const char* file, int32_t line,
              int32_t kind);
  uint8_t AddCurrentThread(const char* message, const char* appended, const char* file, int32_t line, int32_t kind);
  uint8_t Trace(const char* message, const char* file, int32_t line);

  // Host operations: the log switch and the ring of records.
  void SetOn(bool on) { m_on.store(on ? 1 : 0, std::memory_order_relaxed); }
  bool IsOn() const { return m_on.load(std::memory_order_relaxed) != 0; }
  // Replaces the ring by count empty records (0 removes it); 0 or -1.
  int16_t AllocRing(int32_t count);
  int32_t GetRingSize();
  // Copies of a record's fields, read under the log lock; false when there
  // is no such record.
  bool GetRecord(int32_t index, int64_t* time, uint32_t* thread, RavZStringEx2* text, RavZStringEx2* file,
                 int32_t* line, int32_t* kind);
  int64_t GetCreatedAt() const { return m_createdAt; }
  uint32_t GetCreator() const { return m_creator; }

 private:
  std::atomic<uint8_t> m_on{0};
  int64_t m_createdAt;
  uint32_t m_creator;
  RavZSemaphoreXSpin m_lock;
  RavZBuffer<RavYDebugLogElement> m_ring;
  int32_t m_ringIndex = 0;
};

// The process-wide debug log: built on first use, never destroyed.
RavYDebugLog& RavYDebugLogGlobal();

class RavZListDebugLog;

class RavYDebugLogSession {
 public:
  // Logs the entry " Enterd." and, with tracking on, registers the session
  // on this thread's stack.
  RavYDebugLogSession(const char* label, const char* file, int32_t line);
  // Logs " Exit." or " Exit. (ret=%d)" and unregisters the session.  Copies
  // (the entries of the stacks) log nothing.
  ~RavYDebugLogSession();
  // A copy is a plain record of label, result and thread, not registered.
  RavYDebugLogSession(const RavYDebugLogSession& other);
  RavYDebugLogSession& operator=(const RavYDebugLogSession& other);

  // The result logged at the exit.
  void SetResult(int16_t result) {
    m_result = result;
    m_hasResult = 1;
  }
  const char* GetLabel() const { return m_label; }
  int16_t GetResult() const { return m_result; }
  bool HasResult() const { return m_hasResult != 0; }
  uint32_t GetThread() const { return m_thread; }
  int64_t GetStart() const { return m_start; }
  bool IsRegistered() const { return m_registered != 0; }

 private:
  const char* m_label = nullptr;
  int16_t m_result = 0;
  uint8_t m_hasResult = 0;
  uint32_t m_thread = 0;
  int64_t m_start = 0;
  uint8_t m_registered = 0;
  uint8_t m_isRecord = 0;
};

// One thread's open sessions, oldest at the head.
class RavZListDebugLog : public RavZListTemplate<RavYDebugLogSession> {
 public:
  explicit RavZListDebugLog(uint32_t threadId = 0) : threadId(threadId) {}
  // 0, or -10203 when the stack is empty.
  int16_t RemoveTail();

  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  uint32_t threadId;
};

// Called at each entry (1) and exit (0) of a tracked session with the
// thread's stack (null when the exit removed it).
using RavYDebugLogSessionCallback = void (*)(void* userData, int32_t entry, uint32_t threadId,
                                             RavYDebugLogSession* session, RavZListDebugLog* stack);

// Host operations on the session registry.
void RavYDebugLogSetTracking(bool on);
bool RavYDebugLogIsTracking();
void RavYDebugLogSetSessionCallback(RavYDebugLogSessionCallback callback, void* userData);
// Number of open tracked sessions of a thread (0 without a stack), and
// whether the thread has a stack.
int32_t RavYDebugLogGetStackDepth(uint32_t threadId);
