// XMP packets over hostile bytes: the pattern reader with the regular-
// expression matcher installed, the lens query and the date conversion.
#include <cstdint>
#include <string>

#include "RavZ/tiffexif/RavZTiffExifXMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > RavZXMPRegexMatcher::kMaxText + 16) return 0;
  RavZSetXMPMatcherHook(RavZXMPRegexMatcher::Create);
  RavZBufferINT8U packet;
  if (size > 0 && packet.Alloc(static_cast<int32_t>(size), true) == nullptr) return 0;
  for (size_t i = 0; i < size; ++i) *packet.GetAt(static_cast<int32_t>(i)) = data[i];
  RavZTiffExifXMP xmp;
  xmp.ReadFromBuffer(packet);
  RavZString text;
  xmp.GetProperty(RAVZ_XMP_NS_EXIF_AUX, "Lens", text);
  RavZTiffExif exif;
  exif.SetXMPPacket(packet);
  exif.GetLensNameFromXMP(text);
  RavZXMPRegexMatcher matcher;
  const std::string date(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  RavZTiffExifXMP::ConvertDate(matcher, date.c_str(), text);
  return 0;
}
