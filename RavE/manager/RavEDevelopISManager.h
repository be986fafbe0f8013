// The development manager: the owner of one development of one file, shared
// through object containers by the engine's entry points and the codec.
//
// This header starts with the manager's process-wide side, which the engine
// start-up and shut-down need: the levels of the global result caches and
// the memory-pressure eviction across them.  The manager's own state and its
// development operations are added beside them.
#pragma once

#include <cstdint>
#include <new>

#include "RavE/pipeline/RavEImageBasicFunctions.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZObjContents.h"

class RavEDevelopISManager : public RavEImageBasicFunctions,
                             public RavEImageTypeDefine,
                             public RavZColor3DTypeDefine,
                             public RavZKX2BasicFunctions,
                             public RavZKX2TypeDefine,
                             public RavZStorageTools,
                             public RavZObjContents {
 public:
  // One entry of a global cache as the eviction sees it: its key, its last
  // use and the name of its cache.  The eviction's list keeps these in
  // ascending last use, least recently used first.
  class RavEGlobalCacheMaintenanceElement : public RavZListElement {
   public:
    RavEGlobalCacheMaintenanceElement(const RavZCacheManKey& key, int64_t lastUse, const char* name)
        : m_key(key), m_lastUse(lastUse), m_name(name) {}
    ~RavEGlobalCacheMaintenanceElement() override = default;

    long long GetKey() const { return m_lastUse; }

    RavZCacheManKey m_key;
    int64_t m_lastUse;
    const char* m_name;  // one of the caches' static names
  };
  using RavEGlobalCacheMaintenanceList = RavZListSorted<RavZList, RavEGlobalCacheMaintenanceElement, long long>;

  ~RavEDevelopISManager() override = default;

  // Sets the limits of the thirteen chain caches from a memory level (1 to
  // 3; 0 keeps nothing; negative: chosen from the physical memory) and
  // empties every cache group whose bit is clear in the keep mask (level 0
  // stores the mask 0).  Emptying stops at an entry another thread holds.
  // 0.
  static int16_t SetGlobalCacheLevel(int32_t keepMask, int32_t level);

  // Evicts the least recently used entries of all caches while available
  // memory is short: 1 with 200 MiB or more available (nothing done), 0
  // when enough was freed, 2 when stopped by a busy entry or the switched-off
  // preview cache, -1 for a broken list element or no memory figure after a
  // removal.  At most two entries go per call.
  static int16_t GlobalCacheMaintenance();
};

// Adds one maintenance element per entry of the cache to the list (entries
// that vanish meanwhile are skipped; an element that cannot be linked is
// dropped).
template <class T>
void RavEAddCacheMaintenanceElements(RavZCacheMan<T>& cache, const char* identifier,
                                     RavEDevelopISManager::RavEGlobalCacheMaintenanceList& list) {
  const int32_t count = cache.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    RavZCacheManKey key;
    int64_t lastUse = 0;
    if (cache.GetAt(nullptr, i, &key, &lastUse) != 0) continue;
    auto* element = new (std::nothrow) RavEDevelopISManager::RavEGlobalCacheMaintenanceElement(key, lastUse, identifier);
    if (element == nullptr) continue;
    if (list.Add(element) != 0) delete element;
  }
}
