// STUB: the stand-in for the automatic white-balance estimate that a
// development parameter reads from its text and keeps; it comes with other
// work not yet in the tree and is replaced (and this file removed) when it
// lands.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContents.h"

class RavZIniFileIO;

// --- Automatic white-balance estimate -------------------------------------------
// Reads nothing: a parameter's AWBEstimate stays empty.
class RavKAWBEstimate_stub : public RavZObjContents {
 public:
  int16_t ReadIni(RavZIniFileIO* /*ini*/) { return -1; }
};
using RavGAWBEstimate = RavKAWBEstimate_stub;
