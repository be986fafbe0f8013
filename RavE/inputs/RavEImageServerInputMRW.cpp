// The Minolta front input.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifMinolta.h"

// Puts a Minolta EXIF parser in place at construction and leaves the rest to the inherited raw
// input.
RavEImageServerInputMRW::RavEImageServerInputMRW() {
  const RavZTiffExifMinolta parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputMRW::CreateInstance() { return new (std::nothrow) RavEImageServerInputMRW; }
