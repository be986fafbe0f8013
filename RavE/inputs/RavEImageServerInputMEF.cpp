// The Mamiya front input: the note's cropped size from the origin as crop.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifMamiya.h"

RavEImageServerInputMEF::RavEImageServerInputMEF() {
  const RavZTiffExifMamiya parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputMEF::CreateInstance() { return new (std::nothrow) RavEImageServerInputMEF; }

namespace {

// No value of the Mamiya note is known to hold the cropped size, so no
// crop is found.
int16_t MamiyaNoteCropSize_stub(const RavZTiffExifMamiya& /*note*/, uint16_t* /*width*/, uint16_t* /*height*/) {
  return -1;
}

}  // namespace

int16_t RavEImageServerInputMEF::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                             RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                             RavEImageInfo* info) {
  const int16_t st =
      RavEImageServerInputRawDevelop::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima, info);
  RavZTiffExif* exif = st == 0 ? info->GetTiffExif() : nullptr;
  auto* note = exif && exif->GetClassType() == RavZTiffExifMamiya::kClassType ? dynamic_cast<RavZTiffExifMamiya*>(exif)
                                                                              : nullptr;
  uint16_t w = 0, h = 0;
  if (note && MamiyaNoteCropSize_stub(*note, &w, &h) == 0) SetSensorCrop(RavZRect(0, 0, w, h), GetOpenedRect());
  return st;
}
