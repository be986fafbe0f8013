// STUB of the engine assertion: it only remembers the last failed call (and
// counts failures) so that tests can see what was reported.  The real
// assertion with its registry, debug log file and callback replaces this file.
#include "RavZ/foundation/RavZDebugAssert.h"

#include <mutex>

#include "RavZ/foundation/RavZDebugAssert_stub.h"

namespace {
std::mutex& StubMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
int64_t g_failures = 0;
RavZDebugAssertStubCall* g_last = nullptr;
}  // namespace

void RavZDebugAssert(int32_t condition, const char* file, int32_t line, const char* message, uint8_t quiet) {
  if (condition) return;
  std::lock_guard<std::mutex> guard(StubMutex());
  if (!g_last) g_last = new RavZDebugAssertStubCall;
  g_last->condition = condition;
  g_last->file = file ? file : "";
  g_last->line = line;
  g_last->message = message ? message : "";
  g_last->quiet = quiet;
  ++g_failures;
}

int64_t RavZDebugAssertStubFailures() {
  std::lock_guard<std::mutex> guard(StubMutex());
  return g_failures;
}

RavZDebugAssertStubCall RavZDebugAssertStubLastCall() {
  std::lock_guard<std::mutex> guard(StubMutex());
  return g_last ? *g_last : RavZDebugAssertStubCall{};
}
