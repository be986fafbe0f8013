// Item texts of hostile TIFF/EXIF files: the input (after its first byte,
// whose low bit is the raw-file flag) is read as a TIFF/EXIF structure, and
// every item name of the information table, PixelSize, Lens, LensID and the
// XMP and IPTC field names is formatted.  Lists of any count, rationals with
// a zero denominator and APEX values of any size must give a text or -1.
#include <cstdint>
#include <cstdlib>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "parameters/document/RavGFileItemText.h"
#include "parameters/document/RavGStringTable.h"
#include "parameters/document/RavGTiffExifMembers.h"

namespace {

void ExifItemTextsOne(RavZTiffExif& exif, const char* name, bool raw) {
  RavZString out;
  const int16_t st = RavGFormatTagItem(RavZString(name), &exif, raw, &out);
  if (st != 0 && st != -1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // Localised texts that are number formats, plain and hostile.
  static const bool texts = [] {
    RavGSetStringTableText(0, 126, "%d:%s");
    RavGSetStringTableText(0, 141, "%d x %04X");
    RavGSetStringTableText(0, 150, "%d %d %d %d %d");
    RavGSetStringTableText(0, 136, "rotated %u");
    return true;
  }();
  (void)texts;
  const bool raw = (data[0] & 1) != 0;
  RavZStorageMemBrowse storage(data + 1, static_cast<LONG>(size - 1));
  RavZTiffExif exif;
  exif.Read(&storage);
  for (int32_t i = 0; i < RAVG_EXIF_MEMBER_COUNT; ++i) ExifItemTextsOne(exif, RavGTiffExifMembers[i].name, raw);
  for (const char* name : {"PixelSize", "Lens", "LensID"}) ExifItemTextsOne(exif, name, raw);
  for (int32_t row = 0; const char* name = RavGXmpIptcFieldName(row); ++row) ExifItemTextsOne(exif, name, raw);
  return 0;
}
