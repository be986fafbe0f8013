// The Fuji front input (no quick reader: its opening fails): the RAF's
// preview JPEG.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"

RavEImageServerInputRAF::RavEImageServerInputRAF() {
  const RavZTiffExifFuji parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputRAF::CreateInstance() { return new (std::nothrow) RavEImageServerInputRAF; }

int16_t RavEImageServerInputRAF::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                                  int32_t flags, int32_t size) {
  // The base class is asked first, with -1 in place of the caller's size. The preview below is
  // tried when it succeeded but left *out empty, so an image it made is not replaced.
  const int16_t st = RavEImageServerInputRawDevelop::MakeEmbeddedImage(out, storage, exif, flags, -1);
  if (st != 0 || !out || *out || !storage || (flags & 0xF00700) == 0) return st;
  // The class type is compared before the cast; a null or foreign exif gives null here and the
  // offset -1.
  auto* fuji = exif && exif->GetClassType() == RavZTiffExifFuji::kClassType ? dynamic_cast<RavZTiffExifFuji*>(exif)
                                                                            : nullptr;
  const int64_t offset = fuji ? fuji->GetJpegOffset() : -1;
  if (offset >= 0) out->SetObject(RavEMakeJpegInput(storage, RavEFrontInputOrientation(exif), offset, size));
  // Finding no preview is still 0, so callers have to look at *out.
  return 0;
}
