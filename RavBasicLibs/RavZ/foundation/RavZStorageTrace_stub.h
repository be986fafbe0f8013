// STUB: the storages' messages to the debug trace.  The trace ring and debug
// log are being written alongside; until they land this stub only counts the
// messages (so tests can see one was left).  Replaced by the debug trace call.
#pragma once

#include <atomic>

inline std::atomic<int>& RavZStorageTraceCount_stub() {
  static std::atomic<int> count{0};
  return count;
}

inline void RavZStorageTrace_stub(const char* /*message*/) { ++RavZStorageTraceCount_stub(); }
