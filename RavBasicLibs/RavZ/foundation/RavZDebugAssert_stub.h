// Test access to the stand-in assertion of RavZDebugAssert_stub.cpp.
// STUB: goes away together with that file when the real debug log and
// assertion registry land; tests that read the last call move to its hooks.
#pragma once

#include <cstdint>
#include <string>

struct RavZDebugAssertStubCall {
  int32_t condition = 1;
  std::string file;
  int32_t line = 0;
  std::string message;
  uint8_t quiet = 0;
};

// Number of failed assertions seen so far, and the last one.
int64_t RavZDebugAssertStubFailures();
RavZDebugAssertStubCall RavZDebugAssertStubLastCall();
