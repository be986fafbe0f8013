// The process-wide values of the tiled-buffer host, shared by its start-up,
// maintenance and payload-codec files.  Internal to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "platform/rav_types.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZThreadService.h"

class RavYTccbSection;
class RavZImageFileIORead;
class RavZImageFileIOWrite;

struct RavXTccbHostState {
  bool started = false;
  std::string folder;
  // Why the last start failed for its working folder (errno), else 0.
  int startError = 0;
  RavYTccbSection* section = nullptr;
  int lockFd = -1;
  std::string lockPath;
  std::string sectionName;
  int32_t budget = 0;
  int32_t workingLimit = 0;
  int32_t trimPolicy = 1;
  int32_t writeBackPolicy = 1;
  int64_t sectionSizeLimit = 0;
  RavZImageFileIORead* reader = nullptr;
  RavZImageFileIOWrite* writer = nullptr;
  RavZThreadServiceJobContainer periodicJob;
  // Read by the periodic job itself (on a worker) while the start or the
  // end writes it.
  std::atomic<bool> periodicRegistered{false};
  RavZObjContainer<RavYThreadService> hostService;
  bool createThreadService = false;
  // The handler in force before Begin installed the host's.
  std::new_handler previousHandler = nullptr;
  bool handlerInstalled = false;

  // Maintenance.
  int32_t lastCheck = 0;
  int32_t lastLowDiskWarning = 0;
  int32_t diskWarnings[4] = {0, 0, 0, 0};

  // Test seams.
  uint64_t (*freeDiskHook)(const char* folder) = nullptr;
  int64_t (*clockHook)() = nullptr;
  void (*sleepHook)(uint32_t ms) = nullptr;
  void (*messageHook)(const char* text, UINT style) = nullptr;
};

RavXTccbHostState& RavXTccbHostValues();
