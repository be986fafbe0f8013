/*
 * Supplies the reader's default size query, built on the virtual open, describe and close calls
 * that concrete readers implement.
 */
#include "RavZ/foundation/RavZImageFileIO.h"

#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"

int16_t RavZImageFileIORead::GetImageSizeOfFile(const char* path, int32_t* width, int32_t* height) {
  return GetFirstLayerSize(path, width, height);
}

int16_t RavZImageFileIORead::GetFirstLayerSize(const char* path, int32_t* width, int32_t* height) {
  int16_t status = Open(path);
  // A failed Open returns without Close; once Open succeeds, both remaining exits close.
  if (status != 0) return status;
  RavZImageFileIOLayerInfo* info = NewLayerInfo();
  if (info == nullptr) {
    Close();
    return -1;
  }
  status = GetLayerInfo(info, 0);
  if (status == 0 && info->GetLayerCount() > 0) info->GetLayerSize(width, height, 0);
  DeleteLayerInfo(info);
  Close();
  return status;
}
