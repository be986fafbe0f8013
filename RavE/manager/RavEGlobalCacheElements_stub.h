// Stand-ins for the entries of two global caches whose owners do not exist
// yet: the channel maxima of the scan-max stage and the white-balance
// target object.  They carry nothing; their caches stay empty (nothing makes
// an entry) but take part in the cache levels and the shut-down like the
// others.
#pragma once

#include "RavZ/foundation/RavZObjContents.h"

class RavEGlobalScanMaxCacheElement_stub : public RavZObjContents {
 public:
  ~RavEGlobalScanMaxCacheElement_stub() override = default;
};

class RavEWBTargetCalc_stub : public RavZObjContents {
 public:
  ~RavEWBTargetCalc_stub() override = default;
};
