// The engine assertion: does nothing when condition is non-zero; otherwise
// records the failing place (source path, line, optional message) and, unless
// quiet is set, reports it.
#pragma once

#include <cstdint>

void RavZDebugAssert(int32_t condition, const char* file, int32_t line, const char* message, uint8_t quiet);
