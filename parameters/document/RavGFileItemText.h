// The texts an information view shows for one named item of an image file:
// the file's name, size, folder and time; each TIFF and EXIF tag of its
// TIFF/EXIF object formatted by the tag's meaning; the lens; and the XMP and
// IPTC properties of the IPTC Core field set.  Coded values read through the
// localised texts of the string table (text n below is RavGStringTable's
// text n in the parameter layer's language).  Every status is 0 or -1; on
// -1 the output holds what the failing step left.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZString.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

class RavGFileData;

// The tag items, Lens and LensID, then the XMP and IPTC look-ups, for a
// TIFF/EXIF object without its document.  With raw set the items that
// describe the stored raw data rather than the developed image answer -1,
// and so do ImageWidth, ImageLength, PixelSize and Orientation, which a raw
// file takes from its document's development geometry.
int16_t RavGFormatTagItem(const RavZString& name, RavZTiffExif* exif, bool raw, RavZString* out);

// The item's text for a document: the file items first (FileName, FileSize,
// FilePath, FileUpdateTime), then with the document's TIFF/EXIF object when
// none is given the tag items; a raw file takes its width, length, size and
// orientation from its development geometry.
int16_t GetFileInfoItemText(RavZString name, RavZString* out, RavGFileData* document, RavZTiffExif* exif);
// The size of the file's image: a raw file's developed rectangle, else the
// first IFD's ImageWidth and ImageLength (0x80000000 when missing).
int16_t GetFileImageSize(int32_t* width, int32_t* height, RavGFileData* document, RavZTiffExif* exif);

// The XMP property of the field table named name (no XMP reader is
// registered in this system, so every row fails and the answer is -1).
int16_t GetXmpItemText(RavZString name, RavZString* out, RavZTiffExif* exif);
// The IPTC datasets of the field table's row named name.
int16_t GetIptcItemText(RavZString name, RavZString* out, RavZTiffExif* exif);

// A localised text used as a number format: only integer conversions (flags,
// "#" with x and X only, a width up to 64, d i u x X) and "%%" are taken,
// and no more conversions than values given; any other text stands as it
// is.
RavZString RavGFormatLocalisedNumbers(const RavZString& format, const int32_t* values, int32_t count);

// The XMP property name of a row of the field table (33 rows, in table
// order; some names repeat); null past the last row.
const char* RavGXmpIptcFieldName(int32_t row);
