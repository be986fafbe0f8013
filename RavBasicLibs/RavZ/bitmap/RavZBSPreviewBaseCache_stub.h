// Stand-in for the cached preview image that the preview cache holds, until
// the layered bitmaps and previews exist.  It carries nothing: the engine's
// preview cache is never attached to a preview (its switch stays off), so no
// entry is ever made.
#pragma once

#include "RavZ/foundation/RavZObjContents.h"

class RavZBSPreviewBaseCache_stub : public RavZObjContents {
 public:
  ~RavZBSPreviewBaseCache_stub() override = default;
};
