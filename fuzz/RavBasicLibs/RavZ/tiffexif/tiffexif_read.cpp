// The TIFF/EXIF reader over hostile bytes: Read() from a memory storage with
// the thumbnail flag set, then every IFD of the five lists serialised in both
// byte orders and read back, every tag dumped, the copies and the data end
// computed.  A serialised IFD must read back with at most its own tags.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

void CheckRoundTrip(RavZTiffExifIFD& ifd) {
  for (bool big : {false, true}) {
    RavZBufferINT8U bytes;
    if (ifd.Serialize(bytes, big, 0, true, 0) != 0) continue;
    RavZStorageMemBrowse storage(bytes.GetAt(0), bytes.GetValidCount());
    RavZTiffExifIFD back;
    if (back.Read(&storage, big, 0, false, 0, true, 65535) != 0) std::abort();
    if (back.GetTagCount() > ifd.GetTagCount()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
  RavZTiffExif exif;
  exif.SetThumbnailFlag(true);
  exif.Read(&storage);
  exif.HasThumbnail();
  int64_t end = 0;
  exif.GetDataEndOffset(end);
  for (int kind = RAVZ_IFDLIST_MAIN; kind <= RAVZ_IFDLIST_GPS; ++kind) {
    for (int32_t n = 0;; ++n) {
      RavZTiffExifIFD* ifd = nullptr;
      switch (kind) {
        case RAVZ_IFDLIST_MAIN:
          ifd = exif.GetIFDPointer(nullptr, n);
          break;
        case RAVZ_IFDLIST_EXIF:
          ifd = exif.GetExifIFDPointer(nullptr, n);
          break;
        case RAVZ_IFDLIST_INTEROP:
          ifd = exif.GetInteropIFDPointer(nullptr, n);
          break;
        case RAVZ_IFDLIST_SUB:
          ifd = exif.GetSubIFDPointer(nullptr, n);
          break;
        default:
          ifd = exif.GetGPSIFDPointer(nullptr, n);
          break;
      }
      if (ifd == nullptr) break;
      RavZString text;
      for (int32_t i = 0; i < ifd->GetTagCount(); ++i) ifd->GetTagPointer(i)->Dump(text, nullptr);
      double matrix[9];
      ifd->GetColorMatrix1(matrix);
      ifd->GetCFAPatternCode();
      CheckRoundTrip(*ifd);
    }
  }
  std::unique_ptr<RavZTiffExif> dup(exif.Dup());
  std::unique_ptr<RavZIptcRecord> iptc(exif.GetIptcRecord());
  exif.SetByteOrder(!exif.IsBigEndian());
  return 0;
}
