// The maker's own front input: the note's active area as crop.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"

// Runs the shared raw opening with this maker's EXIF parser, installed at construction, then
// narrows the sensor area to the crop found in the note.
RavEImageServerInputKVR::RavEImageServerInputKVR() {
  const RavZTiffExifKorvel parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputKVR::CreateInstance() { return new (std::nothrow) RavEImageServerInputKVR; }

int16_t RavEImageServerInputKVR::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                             RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                             RavEImageInfo* info) {
  const int16_t st =
      RavEImageServerInputRawDevelop::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima, info);
  RavZRect crop;
  // The crop is read from info and set against the opened rectangle, so the base opening must
  // succeed first; a note without one leaves the result at 0.
  if (st == 0 && RavEFrontInputNoteCrop(info->GetTiffExif(), &crop)) SetSensorCrop(crop, GetOpenedRect());
  return st;
}
