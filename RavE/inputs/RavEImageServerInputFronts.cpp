// What the per-format front inputs share: the maker-note crop, the
// orientation of the embedded pictures and the readers over them.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

bool RavEFrontInputNoteCrop(RavZTiffExif* exif, RavZRect* sensorCrop) {
  auto* note = exif && exif->GetClassType() == 30 ? dynamic_cast<RavZTiffExifKorvel*>(exif) : nullptr;
  uint16_t x = 0, y = 0, w = 0, h = 0;
  if (!note || !sensorCrop || note->GetTag0038(x, y) != 0 || note->GetTag0039(w, h) != 0) return false;
  sensorCrop->Set(x, y, int32_t{x} + w, int32_t{y} + h);
  return true;
}

int32_t RavEFrontInputOrientation(RavZTiffExif* exif) {
  return RavZTiffExifBasicFunctions::NormalizeOrientation(exif ? exif->GetOrientation(0) : 1, true);
}

RavEImageServer* RavEFrontInputIFD0Image(RavZStorage* storage, RavZTiffExif* exif, int32_t size) {
  RavZTiffExifIFD* ifd = exif ? exif->GetIFDPointer(nullptr, 0) : nullptr;
  if (!storage || !ifd) return nullptr;
  return RavEMakeTiffInput(storage, RavEFrontInputOrientation(exif), *ifd, exif->GetTiffBaseOffset(),
                           exif->IsBigEndian(), size, -2);
}

RavEImageServer* RavEFrontInputCanonJpeg(RavZStorage* storage, RavZTiffExif* exif, int32_t flags, int32_t size) {
  auto* canon = exif && exif->GetClassType() == RavZTiffExifCanon::kClassType ? dynamic_cast<RavZTiffExifCanon*>(exif)
                                                                              : nullptr;
  if (!canon || !storage) return nullptr;
  const bool thumbnail = (flags & 0xF00F1) != 0;
  const bool preview = (flags & 0xF00700) != 0;
  if (!thumbnail && !preview) return nullptr;
  // A CIFF file keeps its pictures in the heap; a TIFF-based file its
  // thumbnail in IFD 1 and its preview in IFD 0.
  int64_t offset = -1;
  if (canon->IsCRW()) {
    offset = canon->GetCIFFJpegOffset(thumbnail ? 0 : 1);
  } else {
    offset = canon->GetIFDJpegOffset(thumbnail ? 1 : 0);
  }
  if (offset < 0) return nullptr;
  return RavEMakeJpegInput(storage, RavEFrontInputOrientation(exif), offset, size);
}
