// The Canon CR2 front input (no quick reader: its opening fails): the
// note's thumbnail and preview JPEGs.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavZ/makernote/RavZTiffExifCanon.h"

RavEImageServerInputCR2::RavEImageServerInputCR2() {
  const RavZTiffExifCanon parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputCR2::CreateInstance() { return new (std::nothrow) RavEImageServerInputCR2; }

int16_t RavEImageServerInputCR2::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                                  int32_t flags, int32_t size) {
  const int16_t st = RavEImageServerInputRawDevelop::MakeEmbeddedImage(out, storage, exif, flags, -1);
  if (st != 0 || !out || *out) return st;
  out->SetObject(RavEFrontInputCanonJpeg(storage, exif, flags, size));
  return 0;
}
