// The process-wide keeper of 3-D colour maps: up to 32 loaded maps, found by
// the id of their colour table, and map files registered for loading the
// first time a map is searched.  The engine holds at most one manager (the
// codec none, so every lookup fails and its chains run the matrix step
// alone).  Find, Append and the delayed loading take the manager's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "RavY/RavYPathSpecA.h"
#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

inline constexpr int32_t RAVE_3DCM_SLOTS = 32;

class RavE3DCMManager : public RavZObjContents {
 public:
  RavE3DCMManager() = default;
  ~RavE3DCMManager() override = default;

  // Shares the map of that id into out (when given) and stores its slot
  // (when asked): 0, or -1 when no map has the id (out unchanged).  With two
  // maps of one id the later slot answers.
  int16_t Find(RavZObjContainer<RavZColor3DMapping>* out, int32_t id, int32_t* slot);
  // Registers the held map: a map of the same id is replaced, else the next
  // free slot takes it.  -1 for an empty container or with all 32 slots
  // taken by other ids.
  int16_t Append(RavZObjContainer<RavZColor3DMapping> mapping);
  // Registers a map file for loading at the next search.
  int16_t AddDelayed(const RavYPathSpecA& path);
  // Loads every pending file and registers each map loaded; a failure is
  // reported and the file dropped.  The status of the first failure.
  int16_t AppendDelay();
  // Loads one map file (input range 4095) and registers it.
  int16_t LoadDelayed(const RavYPathSpecA& path);
  // AppendDelay, then Find.
  int16_t Search(RavZObjContainer<RavZColor3DMapping>* out, int32_t id, int32_t* slot);

  int32_t GetCount() const { return m_count; }
  int32_t GetPendingCount() const { return static_cast<int32_t>(m_pending.size()); }

 private:
  RavZObjContainer<RavZColor3DMapping> m_slots[RAVE_3DCM_SLOTS];
  int32_t m_count = 0;
  std::vector<RavYPathSpecA> m_pending;
  RavZSemaphoreXSpin m_lock;
};
