// The engine's process state that stages and inputs read: the started flag,
// the process key, the storage factory, the ICC profile slots and the
// gain-map plug-in.  Every lock and slot is built on first use and never
// destroyed, so that releases during static destruction still find them.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <new>
#include <string>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYStorageFile.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "platform/rav_path.h"
#include "platform/rav_thread.h"

namespace {

constexpr const char* kRavEEngineProcessServicesSource = ".\\RavE";

std::atomic<bool> g_engineStarted{false};

RavZSemaphoreXSpin& ProcessKeyLock() {
  static RavZSemaphoreXSpin* lock = new RavZSemaphoreXSpin;
  return *lock;
}
uint32_t g_processKey[2] = {0, 0};

RavZBufferINT8U* Slots() {
  static RavZBufferINT8U* slots = new RavZBufferINT8U[kRavEICCProfileSlotCount];
  return slots;
}

RavZSemaphoreXSpin& PIPECLock() {
  static RavZSemaphoreXSpin* lock = new RavZSemaphoreXSpin;
  return *lock;
}
RavZObjContainer<RavEPIPEC>& PIPECContainer() {
  static auto* c = new RavZObjContainer<RavEPIPEC>;
  return *c;
}
std::atomic<RavEPIPECCreator> g_pipecCreator{nullptr};
std::atomic<uint8_t> g_gainMapFeature{0};
uint8_t g_pipecLoadFailed = 0;

// Creates and loads the plug-in into its container; a failure empties the
// container and is remembered.  Runs under the plug-in lock.
int16_t LoadPIPEC() {
  RavZObjContainer<RavEPIPEC>& held = PIPECContainer();
  const RavEPIPECCreator creator = g_pipecCreator.load();
  RavEPIPEC* plugin = creator ? creator() : nullptr;
  if (plugin == nullptr) {
    g_pipecLoadFailed = 1;
    return -1;
  }
  held.SetObject(plugin);
  const int16_t status = plugin->Load();
  if (status != 0) {
    held.SetObject(nullptr);
    g_pipecLoadFailed = 1;
  } else {
    g_pipecLoadFailed = 0;
  }
  return status;
}

}  // namespace

bool RavEIsEngineStarted() { return g_engineStarted.load(); }
void RavESetEngineStarted() { g_engineStarted.store(true); }

// --- process key -----------------------------------------------------------------------

void RavEMakeProcessKey() {
  RavZSemaphoreXSpinCountedLock guard(&ProcessKeyLock(), 1209, kRavEEngineProcessServicesSource);
  RavZCacheManKey key;
  key.AddInt32(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
  // The millisecond tick from the high-resolution counter, or the system
  // tick when there is none.
  const int64_t counter = RavYQueryPerformanceCounter();
  const uint64_t ms = counter > 0 ? static_cast<uint64_t>(RavYCounterToMicroseconds(counter) / 1000)
                                  : static_cast<uint64_t>(GetTickCount());
  key.AddInt32(static_cast<uint32_t>(ms));
  g_processKey[0] = key.m_first.m_state;
  g_processKey[1] = key.m_second.m_state;
}

int16_t RavEGetProcessKey(RavZCacheManKey* key) {
  RavZSemaphoreXSpinCountedLock guard(&ProcessKeyLock(), 1199, kRavEEngineProcessServicesSource);
  if (g_processKey[0] == 0 && g_processKey[1] == 0) RavEMakeProcessKey();
  if (key == nullptr) return -1;
  key->m_first.m_state = g_processKey[0];
  key->m_second.m_state = g_processKey[1];
  return 0;
}

// --- storages --------------------------------------------------------------------------

RavZStorageFile* RavEOpenStorageForPath(const char* path, uint8_t asked) {
  // Engine path texts (external or marked form) reach the file system in
  // POSIX form.
  std::string posix;
  if (!RavPlatformToPosixPath(path, &posix) || posix.empty()) return nullptr;
  if (asked == 0) return RavZStorageFile::Create(posix.c_str());
  RavYStorageFile* storage = new (std::nothrow) RavYStorageFile(posix.c_str());
  if (storage == nullptr) return nullptr;
  if (RavYGetProcessorCount() >= 2) {
    storage->SetReadMethods(false, true, true);
  } else {
    storage->SetReadMethods(true, false, false);
  }
  return storage;
}

int16_t RavEOpenStorageContainer(RavZObjContainer<RavZStorage>& container, const RavYPathSpecA& path,
                                 uint8_t asked) {
  RavZStorageFile* storage = RavEOpenStorageForPath(path.GetPathA(), asked);
  if (storage == nullptr) return -1;
  container.SetObject(storage);
  return 0;
}

// --- ICC profile slots -----------------------------------------------------------------

RavZBufferINT8U* RavEGetICCProfileSlot(int32_t index) {
  if (index < 0 || index >= kRavEICCProfileSlotCount) return nullptr;
  RavZBufferINT8U& slot = Slots()[index];
  return slot.GetData() != nullptr && slot.GetCount() > 0 ? &slot : nullptr;
}

int16_t RavELoadICCProfileSlot(int32_t index, const char* path) {
  if (index < 0 || index >= kRavEICCProfileSlotCount || path == nullptr) return -1;
  RavZStorageFile* storage = RavEOpenStorageForPath(path, 1);
  if (storage == nullptr) return -1;
  int16_t status = -1;
  if (storage->Reopen(1) == 0) {
    // The storage reports 32-bit sizes; taken in 64 bits, a size that is
    // not positive or exceeds a buffer's count fails the slot.
    const int64_t size = storage->GetSize();
    if (size > 0 && size <= INT32_MAX) {
      RavZBufferINT8U loaded;
      if (loaded.AllocWithRetry(static_cast<int32_t>(size), true, -1) != nullptr) {
        LONG count = static_cast<LONG>(size);
        if (storage->Read(loaded.GetData(), count) == 0 && count == size) {
          Slots()[index].Assign(loaded);
          status = Slots()[index].GetCount() == size ? 0 : -1;
        }
      }
    }
    storage->Close();
  }
  delete storage;
  return status;
}

void RavEFreeICCProfileSlot(int32_t index) {
  if (index < 0 || index >= kRavEICCProfileSlotCount) return;
  Slots()[index].Free();
}

// --- gain-map plug-in ------------------------------------------------------------------

void RavESetPIPECCreator(RavEPIPECCreator creator) { g_pipecCreator.store(creator); }

void RavESetGainMapFeature(uint8_t on) { g_gainMapFeature.store(on); }
uint8_t RavEGetGainMapFeature() { return g_gainMapFeature.load(); }

int16_t RavEGetPIPEC(uint8_t retry) {
  if (g_gainMapFeature.load() == 0) return 1;
  RavZSemaphoreXSpinCountedLock guard(&PIPECLock(), 4468, kRavEEngineProcessServicesSource);
  if (PIPECContainer()) return 0;
  if (g_pipecLoadFailed != 0 && retry == 0) return -1;
  return LoadPIPEC();
}

int16_t RavELockPIPEC(RavZObjContainer<RavEPIPEC>& container) {
  RavZSemaphoreXSpinCountedLock guard(&PIPECLock(), 4468, kRavEEngineProcessServicesSource);
  if (g_gainMapFeature.load() == 0) return -1;
  RavZObjContainer<RavEPIPEC>& held = PIPECContainer();
  if (!held) {
    if (g_pipecLoadFailed != 0 || LoadPIPEC() != 0) return -1;
  }
  container = held;
  return 0;
}

void RavEReleasePIPEC() {
  RavZSemaphoreXSpinCountedLock guard(&PIPECLock(), 4468, kRavEEngineProcessServicesSource);
  RavZObjContainer<RavEPIPEC>& held = PIPECContainer();
  if (!held) return;
  held->Unload();
  held.SetObject(nullptr);
}
