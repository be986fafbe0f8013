// Stand-in for the DNG metadata reader until it exists: it reads nothing,
// so every DNG file answers a read failure and is developed without a
// maker note.
#pragma once

#include <cstdint>

#include "RavZ/tiffexif/RavZTiffExif.h"

class RavZTiffExifDNG_stub : public RavZTiffExif {
 public:
  int32_t GetClassType() const override { return 130; }
  int16_t Read(RavZStorage* /*storage*/) override { return -1; }
};
