// The Sony SR2 front input (no quick reader: its opening fails); it shares
// the maker's note crop, which a Sony note never gives.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifSony.h"

RavEImageServerInputSR2::RavEImageServerInputSR2() {
  const RavZTiffExifSony parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputSR2::CreateInstance() { return new (std::nothrow) RavEImageServerInputSR2; }

int16_t RavEImageServerInputSR2::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                             RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                             RavEImageInfo* info) {
  const int16_t st =
      RavEImageServerInputRawDevelop::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima, info);
  RavZRect crop;
  if (st == 0 && RavEFrontInputNoteCrop(info->GetTiffExif(), &crop)) SetSensorCrop(crop, GetOpenedRect());
  return st;
}
