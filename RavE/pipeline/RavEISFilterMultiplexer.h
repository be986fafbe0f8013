// Lets several chains, or successive versions of one chain, read the result
// of one shared lower part while that part runs only once.  The master is a
// caching stage on top of the shared part; every chain that needs the
// result gets a clone of the master.  A clone never pulls its source: each
// pass asks the master to bring the request into the master's cache and
// then reads the lines from a clone of the master's image, so clones on
// different threads read in parallel once the master has rendered.
//
// Clones share the master's source (their attribute answers are the
// master's) and keep the master alive.  Lock order in an open: the clone's
// stage lock, the master's render lock, the master's own stage lock (taken
// and released by its RenderToTccb / ReleaseRenderedTccb).
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterCache.h"

class RavEISFilterMultiplexer : public RavEImageServerFilterCache {
 public:
  RavEISFilterMultiplexer();
  ~RavEISFilterMultiplexer() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_MULTIPLEXER; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // -1 without an open pass (opened on any thread); 1 when the user
  // cancelled.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;

  // A new clone of the master (a clone asks its master) into out: 0, or -1
  // without out or when the clone cannot be made or given the source.
  int16_t CreateClone(RavZObjContainer<RavEImageServer>* out);
  // The master of a clone; null in a master.
  RavEISFilterMultiplexer* GetMaster() const { return m_master.GetObject(); }

 private:
  static constexpr const char* kMuxLockLabel = "RavEISFilterMultiplexer";

  RavZObjContainer<RavEISFilterMultiplexer> m_master;
  RavZSemaphoreXSpin m_renderLock;
  RavZObjContainer<RavZTccb> m_passImage;
  RavZTccbLineAccess m_passAccess;
  int32_t m_passLines = 0;
  RavEPassLock m_muxLock;
};
