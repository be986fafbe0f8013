// The Canon raw TIFF front input (no quick reader: its opening fails); its
// thumbnail is the IFD 0 image.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifCanon.h"

RavEImageServerInputCanonRawTiff::RavEImageServerInputCanonRawTiff() {
  const RavZTiffExifCanon parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputCanonRawTiff::CreateInstance() { return new (std::nothrow) RavEImageServerInputCanonRawTiff; }

int16_t RavEImageServerInputCanonRawTiff::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                                  int32_t flags, int32_t size) {
  const int16_t st = RavEImageServerInputRawDevelop::MakeEmbeddedImage(out, storage, exif, flags, -1);
  if (st != 0 || !out || *out || (flags & 0xF00F1) == 0) return st;
  out->SetObject(RavEFrontInputIFD0Image(storage, exif, size));
  return 0;
}
