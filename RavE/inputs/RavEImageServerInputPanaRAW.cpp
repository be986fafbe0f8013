// The Panasonic front input (no quick reader: its opening fails).
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifPanasonic.h"

RavEImageServerInputPanaRAW::RavEImageServerInputPanaRAW() {
  const RavZTiffExifPanasonic parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputPanaRAW::CreateInstance() { return new (std::nothrow) RavEImageServerInputPanaRAW; }
