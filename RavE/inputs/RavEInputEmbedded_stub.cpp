// Stand-ins for the embedded-picture operations until the picture readers
// exist: no embedded picture is found, and only images that need no turn are
// passed through.
#include "RavE/inputs/RavEImageServerInput.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

int16_t RavEImageServerInput::ApplyOrientation(RavEImageHolder* out, const RavEImageHolder& image,
                                               bool applyInfoOrientation, int32_t orientation) {
  if (!out) return -1;
  out->SetObject(nullptr);
  if (!image) return -1;
  RavEImageInfo* info = image->GetImageInfo();
  const int32_t own = applyInfoOrientation && info ? info->GetOrientation() : 1;
  if (RavZTiffExifBasicFunctions::ComposeOrientation(own, orientation) != 1) return -1;
  *out = image;
  return 0;
}

int16_t RavEImageServerInputStorage::MakeImageFromPath(RavEImageHolder*, const char*, int32_t, int32_t) { return 0; }
int16_t RavEImageServerInputStorage::MakeImageFromStorage(RavEImageHolder*, RavZStorage*, int32_t, int32_t) {
  return 0;
}
int16_t RavEImageServerInputStorage::MakeEmbeddedImage(RavEImageHolder*, RavZStorage*, RavZTiffExif*, int32_t,
                                                       int32_t) {
  return 0;
}
