// The Canon CIFF front input: the note's thumbnail and preview JPEGs.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifCanon.h"

// Gives the raw-develop base the Canon parser as its TIFF/EXIF structure and backs up its
// embedded-picture search with the Canon JPEGs.
RavEImageServerInputCRW::RavEImageServerInputCRW() {
  const RavZTiffExifCanon parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputCRW::CreateInstance() { return new (std::nothrow) RavEImageServerInputCRW; }

int16_t RavEImageServerInputCRW::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                                  int32_t flags, int32_t size) {
  const int16_t st = RavEImageServerInputRawDevelop::MakeEmbeddedImage(out, storage, exif, flags, -1);
  if (st != 0 || !out || *out) return st;
  // Reached only when the base succeeded but left out empty; without a matching JPEG a null is set
  // and the status is still 0.
  out->SetObject(RavEFrontInputCanonJpeg(storage, exif, flags, size));
  return 0;
}
