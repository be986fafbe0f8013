// Buffers of the TIFF RATIONAL and SRATIONAL value records.
#pragma once

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZTiffExifRational.h"

// Gives the two record types buffers that differ from RavZBuffer only in their element type;
// storage and ownership stay with the base, to which the counted constructors hand both arguments
// unchanged.
class RavZBufferRavZTiffExifRational : public RavZBuffer<RavZTiffExifRational> {
 public:
  RavZBufferRavZTiffExifRational() = default;
  RavZBufferRavZTiffExifRational(int32_t count, bool own) : RavZBuffer<RavZTiffExifRational>(count, own) {}
};

class RavZBufferRavZTiffExifSrational : public RavZBuffer<RavZTiffExifSrational> {
 public:
  RavZBufferRavZTiffExifSrational() = default;
  RavZBufferRavZTiffExifSrational(int32_t count, bool own) : RavZBuffer<RavZTiffExifSrational>(count, own) {}
};
