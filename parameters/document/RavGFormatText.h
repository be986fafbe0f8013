// How an image file is stored, as a short multi-line text for display
// (container and version, bit depth, colour encoding, compression, the
// raw-compression kind), and whether its pixels are sRGB or Adobe RGB.
// The document's GetFormatText and GetColorSpace answer through these, with
// the file's develop type, TIFF/EXIF object and main path; the labels are
// texts of the string table.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

class RavZcmsProfile;

// The lines for a file of the develop type (120/121 DNG, 204 CR2, 212 NEF,
// 332 ARW, 100 TIFF, 101 JPEG, others) joined by one "\r"; the JPEG line
// reads the main file's header.  With paramWriteOption not 0 the raw kind of
// a NEF is asked in detail.  0 and the outputs set when a line was made, else
// -1 with the outputs untouched.
int16_t RavGMakeFormatText(int32_t developType, RavZTiffExif* exif, const RavYPathSpecA& mainPath,
                           int32_t paramWriteOption, RavZString* out, int32_t* lineCount);

// The colour space of a file that is not developed, from its TIFF/EXIF
// object: 0 sRGB, 1 Adobe RGB, -1 undecided (also without an object).  An
// embedded profile is copied into profile (when given), the answer then -1.
int32_t RavGColorSpaceOfExif(RavZTiffExif* exif, RavZcmsProfile* profile);

// The version digits of a four-character ExifVersion: "0221" gives "2.21",
// "0230" "2.3", "0100" "1.0".
RavZString RavGExifVersionDigits(const RavZString& version);
