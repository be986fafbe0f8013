// The Sony ARW front input (no quick reader: its opening fails).
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifSony.h"

RavEImageServerInputARW::RavEImageServerInputARW() {
  const RavZTiffExifSonyARW parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputARW::CreateInstance() { return new (std::nothrow) RavEImageServerInputARW; }
