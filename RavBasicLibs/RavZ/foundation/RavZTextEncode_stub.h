// STUB: the ANSI code page setting of the platform layer, which is being
// written alongside.  UTF-8 (65001) until set; tests switch it to 932.  Replaced
// by the platform's code-page setting when it lands.
#pragma once

#include <atomic>

inline std::atomic<int>& RavZAnsiCodePage_stub() {
  static std::atomic<int> page{65001};
  return page;
}

inline bool RavZAnsiCodePageIsCP932_stub() { return RavZAnsiCodePage_stub().load() == 932; }
