// The Olympus front input: the note's output size centred in the sensor as
// crop, and the shading switch.
#include "RavE/inputs/RavEImageServerInputFronts.h"

#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"

// Adds two steps to the shared raw input, both only after the base call has succeeded. Opening
// turns the output size in the Olympus note into a centred sensor crop, and the profiled opening
// drops the file's curves when the parameters carry a shading correction. Neither step can turn a
// successful opening into a failure.
RavEImageServerInputORF::RavEImageServerInputORF() {
  const RavZTiffExifOlympus parser;
  SetTiffExif(&parser);
}

RavEImageServerInput* RavEImageServerInputORF::CreateInstance() { return new (std::nothrow) RavEImageServerInputORF; }

int16_t RavEImageServerInputORF::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                             RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                             RavEImageInfo* info) {
  const int16_t st =
      RavEImageServerInputRawDevelop::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima, info);
  RavZTiffExif* exif = st == 0 ? info->GetTiffExif() : nullptr;
  auto* note = exif && exif->GetClassType() == RavZTiffExifOlympus::kClassType
                   ? dynamic_cast<RavZTiffExifOlympus*>(exif)
                   : nullptr;
  if (!note) return st;
  const int64_t w = note->GetOutputWidth();
  const int64_t h = note->GetOutputHeight();
  if (w < 1 || h < 1) return st;
  // Half the surplus goes on each side: a 4100 wide image with an output width of 4000 gives left
  // 50 and right 4050. The 64-bit arithmetic keeps the sums below from overflowing before they are
  // checked.
  const int64_t left = (int64_t{note->GetImageWidth(0)} - w) / 2;
  const int64_t top = (int64_t{note->GetImageLength(0)} - h) / 2;
  if (left < 0 || top < 0 || left + w > INT32_MAX || top + h > INT32_MAX) return st;
  SetSensorCrop(RavZRect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
                         static_cast<int32_t>(top + h)),
                GetOpenedRect());
  return st;
}

int16_t RavEImageServerInputORF::OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) {
  const int16_t st = RavEImageServerInputRawDevelop::OpenInternalProfiled(storage, pixelFormat);
  // The null arguments ask for no values; only the return, zero for no shading, matters here.
  if (st != 0 || m_param.GetShad(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) return st;
  // A shading correction replaces the file's own curves.
  RavEImageInfo* info = GetImageInfo();
  RavEImageInfo* copy = info ? info->Clone() : nullptr;
  if (!copy) return st;
  copy->SetCurves(nullptr, nullptr, nullptr);
  copy->SetFlag1(1);
  SetImageInfo(copy);
  delete copy;
  return st;
}
