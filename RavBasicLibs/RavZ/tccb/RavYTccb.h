// Tiled buffer of the system layer: what a system-layer section creates.  It
// adds nothing to the base buffer; it gives these buffers their own type.
#pragma once

#include "RavZ/tccb/RavZTccb.h"

class RavYTccb : public RavZTccb {
 public:
  RavYTccb(RavZTccbSection* section, int32_t id, const char* name);
  ~RavYTccb() override;
};
