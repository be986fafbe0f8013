// The TIFF/EXIF writer over structures read from hostile bytes: the file is
// read (plain, with the Korvel parser, and as DNG with its private data),
// the three export copies are made with parameters and a DNG write record
// taken from the first bytes, each copy is written, its size must equal what
// PrepareWrite announced and the written bytes must read back; the JPEG copy
// goes through the application segment container.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZJpegAppContainer.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

// An export must read back; a structure written as read may keep pointers
// into its source (an IFD1 whose thumbnail was not loaded), so only its size
// is checked.
void CheckWritten(RavZTiffExif& exif, bool reread = true) {
  const int64_t announced = exif.PrepareWrite();
  RavZBufferINT8U bytes;
  if (exif.WriteToBuffer(bytes) != 0) return;
  if (announced != bytes.GetValidCount()) std::abort();
  RavZStorageMemBrowse storage(bytes.GetAt(0), bytes.GetValidCount());
  RavZTiffExif back;
  back.SetThumbnailFlag(true);
  if (reread && back.Read(&storage) != 0) std::abort();
}

void Exports(RavZTiffExif& source, const uint8_t* data, size_t size) {
  uint8_t p[16] = {};
  std::memcpy(p, data, size < sizeof p ? size : sizeof p);
  const int32_t width = p[0] % 5 == 0 ? -1 : p[0] % 40;
  const int32_t height = p[1] % 5 == 0 ? -1 : p[1] % 40;
  const _RAVZPIXEL48 black{{p[2], p[3], p[4]}};
  const _RAVZPIXEL48 white{{uint16_t(p[5] * 16), uint16_t(p[6] * 16), 4095}};
  RavZBufferINT8U thumb;
  const int32_t tw = p[7] % 4, th = p[8] % 4;
  if (tw > 0 && th > 0) thumb.Alloc(tw * th * 3, true);
  const bool photographic = p[9] & 1;
  const int32_t kind = p[9] >> 1 & 3;
  const int32_t version = p[9] & 8 ? 0x0221 : 0x0220;
  std::unique_ptr<RavZTiffExif> tiff(source.CreateExportExif(width, height, 8 + (p[10] & 8), 1 + (p[10] & 2), &black,
                                                             &white, -1, 72, tw, th, &thumb, false, photographic,
                                                             kind, version, p[10] & 1, nullptr));
  if (tiff) CheckWritten(*tiff);
  std::unique_ptr<RavZTiffExif> jpeg(source.CreateExportExifForJpeg(width, height, 72, 72, 1, 1, nullptr, true,
                                                                    p[11] & 1, kind, 1, version, nullptr));
  if (jpeg) {
    CheckWritten(*jpeg);
    RavZJpegAppContainer container;
    container.AddExif(jpeg.get());
  }
  RavZTiffExifDNGWriteInfo info;
  info.m_cfaCode = p[12] % 13;
  info.m_cfaLayout = 1 + (p[13] & 1);
  info.m_asShotNeutralValid = p[13] & 2;
  info.m_blackLevelRepeatGiven = p[13] & 4;
  info.m_blackLevelRepeatRows = p[14] % 3;
  info.m_blackLevelRepeatColumns = p[15] % 3;
  std::unique_ptr<RavZTiffExif> dng(source.CreateExportExifForDng(width, height, 16, 1 + (p[10] & 2), &black, &white,
                                                                  72, 72, tw, th, &thumb, false, photographic,
                                                                  version, &info, nullptr));
  if (dng) CheckWritten(*dng);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const bool registered = [] {
    RavZTiffExifMakersRegister();
    return true;
  }();
  (void)registered;
  {
    RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
    RavZTiffExif exif;
    exif.SetThumbnailFlag(true);
    if (exif.Read(&storage) == 0) {
      Exports(exif, data, size);
      CheckWritten(exif, false);
    }
  }
  {
    RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
    RavZTiffExifKorvel korvel;
    if (korvel.Read(&storage) == 0) {
      Exports(korvel, data, size);
      CheckWritten(korvel, false);
    }
  }
  {
    RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
    RavZTiffExifDNG dng;
    int64_t end = 0;
    if (dng.ReadWithPrivateData(&storage, &end) == 0) Exports(dng, data, size);
  }
  return 0;
}
