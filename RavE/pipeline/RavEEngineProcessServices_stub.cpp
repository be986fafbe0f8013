// Stand-ins for the engine's process state until the engine start-up's
// library provides it: the engine never counts as started, the process key
// is made once from the time and the process id, and a path gets a plain
// file storage.
#include <ctime>
#include <mutex>

#include <unistd.h>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorageFile.h"

bool RavEIsEngineStarted() { return false; }

int16_t RavEGetProcessKey(RavZCacheManKey* key) {
  static std::once_flag once;
  static uint32_t words[2] = {0, 0};
  std::call_once(once, [] {
    RavZCacheManKey k;
    k.AddInt32(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
    k.AddInt32(static_cast<uint32_t>(getpid()));
    words[0] = k.m_first.m_state;
    words[1] = k.m_second.m_state;
  });
  if (!key) return -1;
  key->m_first.m_state = words[0];
  key->m_second.m_state = words[1];
  return 0;
}

RavZStorageFile* RavEOpenStorageForPath(const char* path, uint8_t /*asked*/) { return RavZStorageFile::Create(path); }
