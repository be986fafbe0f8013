// Stand-ins for the entries of three global caches whose owners do not
// exist yet: the channel maxima of the scan-max stage, the gain maps of the
// gain-map filter and the white-balance target object.  They carry nothing;
// their caches stay empty (nothing makes an entry) but take part in the
// cache levels and the shut-down like the others.
#pragma once

#include "RavZ/foundation/RavZObjContents.h"

class RavEGlobalScanMaxCacheElement_stub : public RavZObjContents {
 public:
  ~RavEGlobalScanMaxCacheElement_stub() override = default;
};

class RavEGlobalGainMapCacheElement_stub : public RavZObjContents {
 public:
  ~RavEGlobalGainMapCacheElement_stub() override = default;
};

class RavEWBTargetCalc_stub : public RavZObjContents {
 public:
  ~RavEWBTargetCalc_stub() override = default;
};
