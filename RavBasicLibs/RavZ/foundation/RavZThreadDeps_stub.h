// Stub: stands in for RavZSleep of the typed-buffer header, which is not
// built yet; replaced by it (and this file removed) when that header lands.
#pragma once

#include <cstdint>

#include "platform/rav_thread.h"

// A processor pause hint, then the system sleep (0 gives up the time slice).
inline int16_t RavZSleep_stub(int32_t milliseconds) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
  Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0);
  return 0;
}
