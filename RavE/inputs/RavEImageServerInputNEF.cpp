// The Nikon front input: its thumbnail is the IFD 0 image.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifNikon.h"

// Installs a Nikon EXIF parser and, when the shared search for an embedded picture succeeds but
// finds none, falls back to the IFD 0 image.
RavEImageServerInputNEF::RavEImageServerInputNEF() {
  const RavZTiffExifNikon parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputNEF::CreateInstance() { return new (std::nothrow) RavEImageServerInputNEF; }

int16_t RavEImageServerInputNEF::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                                  int32_t flags, int32_t size) {
  const int16_t st = RavEImageServerInputRawDevelop::MakeEmbeddedImage(out, storage, exif, flags, -1);
  // The fallback needs a bit of 0xF00F1: flags 0x10 go on, 0x2 alone keeps the empty result.
  if (st != 0 || !out || *out || (flags & 0xF00F1) == 0) return st;
  out->SetObject(RavEFrontInputIFD0Image(storage, exif, size));
  return 0;
}
