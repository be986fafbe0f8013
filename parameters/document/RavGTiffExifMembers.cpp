/*
 * Lays out a grid of file, TIFF and EXIF properties as constant text and turns a property name
 * into its place in that layout. The row index ties the parts together: a caller looks up a name,
 * then uses the index to read the row's cells and to reach its label. Tag, type and count are
 * texts for display, so entries such as "SHORT or LONG", "3x256" and "Any" cannot be parsed as one
 * plain number or type. Rows follow the grouping under headings, not the tag numbers: 282 comes
 * after 531. The table never changes at run time.
 */
#include <cstring>

#include "parameters/document/RavGTiffExifMembers.h"

// A row's position is part of its meaning, because its label is text row + 16: ImageWidth in row 7
// uses text 23, ImageUniqueID in row 104 uses text 120. Inserting, removing or moving a row shifts
// the labels of the rows behind it, so the label texts and any stored row numbers must move with
// it. The count constant must follow too: too many initialisers do not compile, while too few
// leave zeroed rows at the end, whose null names would reach strcmp in the lookup below. The
// trailing row numbers are plain comments that nothing checks.
const RavGTiffExifMember RavGTiffExifMembers[RAVG_EXIF_MEMBER_COUNT] = {
    {"", "", "", "", RAVG_EXIF_HEADING},                                                             // 0
    {"FileName", "", "", "", RAVG_EXIF_ITEM},                                                        // 1
    {"FileSize", "", "", "", RAVG_EXIF_ITEM},                                                        // 2
    {"FilePath", "", "", "", RAVG_EXIF_ITEM},                                                        // 3
    {"FileUpdateTime", "", "", "", RAVG_EXIF_ITEM},                                                  // 4
    {"", "", "", "", RAVG_EXIF_HEADING},                                                             // 5
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 6
    {"ImageWidth", "256", "SHORT or LONG", "1", RAVG_EXIF_ITEM},                                     // 7
    {"ImageLength", "257", "SHORT or LONG", "1", RAVG_EXIF_ITEM},                                    // 8
    {"BitsPerSample", "258", "SHORT", "3", RAVG_EXIF_ITEM},                                          // 9
    {"Compression", "259", "SHORT", "1", RAVG_EXIF_ITEM},                                            // 10
    {"Photometricinterpretation", "262", "SHORT", "1", RAVG_EXIF_ITEM},                              // 11
    {"Orientation", "274", "SHORT", "1", RAVG_EXIF_ITEM},                                            // 12
    {"SamplesPerPixel", "277", "SHORT", "1", RAVG_EXIF_ITEM},                                        // 13
    {"PlanarConfiguration", "284", "SHORT", "1", RAVG_EXIF_ITEM},                                    // 14
    {"YCbCrSubSampling", "530", "SHORT", "2", RAVG_EXIF_ITEM},                                       // 15
    {"YCbCrPositioning", "531", "SHORT", "1", RAVG_EXIF_ITEM},                                       // 16
    {"XResolution", "282", "RATIONAL", "1", RAVG_EXIF_ITEM},                                         // 17
    {"YResolution", "283", "RATIONAL", "1", RAVG_EXIF_ITEM},                                         // 18
    {"ResolutionUnit", "296", "SHORT", "1", RAVG_EXIF_ITEM},                                         // 19
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 20
    {"StripOffsets", "273", "SHORT or LONG", "StripsPerImage(xSamplePerPixel)", RAVG_EXIF_ITEM},     // 21
    {"RowsPerStrip", "278", "SHORT or LONG", "1", RAVG_EXIF_ITEM},                                   // 22
    {"StripByteCounts", "279", "SHORT or LONG", "StripsPerImage(xSamplePerPixel)", RAVG_EXIF_ITEM},  // 23
    {"JPEGInterchangeFormat", "513", "LONG", "1", RAVG_EXIF_ITEM},                                   // 24
    {"JPEGInterchangeFormatLength", "514", "LONG", "1", RAVG_EXIF_ITEM},                             // 25
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 26
    {"TransferFunction", "301", "SHORT", "3x256", RAVG_EXIF_ITEM},                                   // 27
    {"WhitePoint", "318", "RATIONAL", "2", RAVG_EXIF_ITEM},                                          // 28
    {"PrimaryChromaticities", "319", "RATIONAL", "6", RAVG_EXIF_ITEM},                               // 29
    {"YCbCrCoefficients", "529", "RATIONAL", "3", RAVG_EXIF_ITEM},                                   // 30
    {"ReferenceBlackWhite", "532", "RATIONAL", "6", RAVG_EXIF_ITEM},                                 // 31
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 32
    {"DateTime", "306", "ASCII", "20", RAVG_EXIF_ITEM},                                              // 33
    {"ImageDescription", "270", "ASCII", "Any", RAVG_EXIF_ITEM},                                     // 34
    {"Make", "271", "ASCII", "Any", RAVG_EXIF_ITEM},                                                 // 35
    {"Model", "272", "ASCII", "Any", RAVG_EXIF_ITEM},                                                // 36
    {"SoftWare", "305", "ASCII", "Any", RAVG_EXIF_ITEM},                                             // 37
    {"Artist", "315", "ASCII", "Any", RAVG_EXIF_ITEM},                                               // 38
    {"Copyright", "33432", "ASCII", "Any", RAVG_EXIF_ITEM},                                          // 39
    {"", "", "", "", RAVG_EXIF_HEADING},                                                             // 40
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 41
    {"ExifVersion", "36864", "UNDEFINED", "4", RAVG_EXIF_ITEM},                                      // 42
    {"FlashpixVersion", "40960", "UNDEFINED", "4", RAVG_EXIF_ITEM},                                  // 43
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 44
    {"ColorSpace", "40961", "SHORT", "1", RAVG_EXIF_ITEM},                                           // 45
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 46
    {"ComponentsConfiguration", "37121", "UNDEFINED", "4", RAVG_EXIF_ITEM},                          // 47
    {"CompressedBitsPerPixel", "37122", "RATIONAL", "1", RAVG_EXIF_ITEM},                            // 48
    {"PixelXDimension", "40962", "SHORT or LONG", "1", RAVG_EXIF_ITEM},                              // 49
    {"PixelYDimension", "40963", "SHORT or LONG", "1", RAVG_EXIF_ITEM},                              // 50
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 51
    {"MakerNote", "37500", "UNDEFINED", "Any", RAVG_EXIF_ITEM},                                      // 52
    {"UserComment", "37510", "UNDEFINED", "Any", RAVG_EXIF_ITEM},                                    // 53
    {"", "40964", "", "", RAVG_EXIF_SUBHEADING},                                                     // 54
    {"RelatedSoundFile", "40964", "ASCII", "13", RAVG_EXIF_ITEM},                                    // 55
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 56
    {"DateTimeOriginal", "36867", "ASCII", "20", RAVG_EXIF_ITEM},                                    // 57
    {"DateTimeDigitized", "36868", "ASCII", "20", RAVG_EXIF_ITEM},                                   // 58
    {"SubSecTime", "37520", "ASCII", "Any", RAVG_EXIF_ITEM},                                         // 59
    {"SubSecTimeOriginal", "37521", "ASCII", "Any", RAVG_EXIF_ITEM},                                 // 60
    {"SubSecTimeDigitized", "37522", "ASCII", "Any", RAVG_EXIF_ITEM},                                // 61
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 62
    {"ExposureTime", "33434", "RATIONAL", "1", RAVG_EXIF_ITEM},                                      // 63
    {"FNumber", "33437", "RATIONAL", "1", RAVG_EXIF_ITEM},                                           // 64
    {"ExposureProgram", "34850", "SHORT", "1", RAVG_EXIF_ITEM},                                      // 65
    {"SpectralSensitivity", "34852", "ASCII", "Any", RAVG_EXIF_ITEM},                                // 66
    {"ISOSpeedRatings", "34855", "SHORT", "Any", RAVG_EXIF_ITEM},                                    // 67
    {"OECF", "34856", "UNDEFINED", "Any", RAVG_EXIF_ITEM},                                           // 68
    {"ShutterSpeedValue", "37377", "SRATIONAL", "1", RAVG_EXIF_ITEM},                                // 69
    {"ApertureValue", "37378", "RATIONAL", "1", RAVG_EXIF_ITEM},                                     // 70
    {"BrightnessValue", "37379", "SRATIONAL", "1", RAVG_EXIF_ITEM},                                  // 71
    {"ExposureBiasValue", "37380", "SRATIONAL", "1", RAVG_EXIF_ITEM},                                // 72
    {"MaxApertureValue", "37381", "RATIONAL", "1", RAVG_EXIF_ITEM},                                  // 73
    {"SubjectDistance", "37382", "RATIONAL", "1", RAVG_EXIF_ITEM},                                   // 74
    {"MeteringMode", "37383", "SHORT", "1", RAVG_EXIF_ITEM},                                         // 75
    {"LightSource", "37384", "SHORT", "1", RAVG_EXIF_ITEM},                                          // 76
    {"Flash", "37385", "SHORT", "1", RAVG_EXIF_ITEM},                                                // 77
    {"FocalLength", "37386", "RATIONAL", "1", RAVG_EXIF_ITEM},                                       // 78
    {"SubjectArea", "37396", "SHORT", "2 or 3 or 4", RAVG_EXIF_ITEM},                                // 79
    {"FlashEnergy", "41483", "RATIONAL", "1", RAVG_EXIF_ITEM},                                       // 80
    {"SpatialFrequencyResponse", "41484", "UNDEFINED", "Any", RAVG_EXIF_ITEM},                       // 81
    {"FocalPlaneXResolution", "41486", "RATIONAL", "1", RAVG_EXIF_ITEM},                             // 82
    {"FocalPlaneYResolution", "41487", "RATIONAL", "1", RAVG_EXIF_ITEM},                             // 83
    {"FocalPlaneResolutionUnit", "41488", "SHORT", "1", RAVG_EXIF_ITEM},                             // 84
    {"SubjectLocation", "41492", "SHORT", "2", RAVG_EXIF_ITEM},                                      // 85
    {"ExposureIndex", "41493", "RATIONAL", "1", RAVG_EXIF_ITEM},                                     // 86
    {"SensingMethod", "41495", "SHORT", "1", RAVG_EXIF_ITEM},                                        // 87
    {"FileSource", "41728", "UNDEFINED", "1", RAVG_EXIF_ITEM},                                       // 88
    {"SceneType", "41729", "UNDEFINED", "1", RAVG_EXIF_ITEM},                                        // 89
    {"CFAPattern", "41730", "UNDEFINED", "Any", RAVG_EXIF_ITEM},                                     // 90
    {"CustomRendered", "41985", "SHORT", "1", RAVG_EXIF_ITEM},                                       // 91
    {"ExposureMode", "41986", "SHORT", "1", RAVG_EXIF_ITEM},                                         // 92
    {"WhiteBalance", "41987", "SHORT", "1", RAVG_EXIF_ITEM},                                         // 93
    {"DigitalZoomRatio", "41988", "RATIONAL", "1", RAVG_EXIF_ITEM},                                  // 94
    {"FocalLengthIn35mmFilm", "41989", "SHORT", "1", RAVG_EXIF_ITEM},                                // 95
    {"SceneCaptureType", "41990", "SHORT", "1", RAVG_EXIF_ITEM},                                     // 96
    {"GainControl", "41991", "SHORT", "1", RAVG_EXIF_ITEM},                                          // 97
    {"Contrast", "41992", "SHORT", "1", RAVG_EXIF_ITEM},                                             // 98
    {"Saturation", "41993", "SHORT", "1", RAVG_EXIF_ITEM},                                           // 99
    {"Sharpness", "41994", "SHORT", "1", RAVG_EXIF_ITEM},                                            // 100
    {"DeviceSettingDescription", "41995", "UNDEFINED", "Any", RAVG_EXIF_ITEM},                       // 101
    {"SubjectDistanceRange", "41996", "SHORT", "1", RAVG_EXIF_ITEM},                                 // 102
    {"", "", "", "", RAVG_EXIF_SUBHEADING},                                                          // 103
    {"ImageUniqueID", "42016", "ASCII", "33", RAVG_EXIF_ITEM},                                       // 104
};

// Searches the name column only, so a tag text such as "40964" finds nothing although two rows
// carry it. The result is an index into RavGTiffExifMembers: "ImageWidth" gives 7, and from there
// the tag is "256" and the label is text 23. No two items share a name, so for a name that is not
// empty the first match is the only one. The cost is a linear scan of up to 105 string
// comparisons, and the function neither keeps the pointer nor changes any state, so it can be
// called from several threads at once.
int32_t RavGTiffExifItemIndex(const char* text) {
  // strcmp must not be given a null pointer, so null is answered here in the same way as an
  // unknown name. Null and empty text differ: null gives -1, while "" goes on to the loop and
  // matches the heading in row 0.
  if (!text) return -1;
  // The comparison covers the whole text and its case, so "SoftWare" finds row 37 but "software"
  // does not. A shared beginning is not enough either: "Flash" passes over "FlashpixVersion" in
  // row 43 and stops at row 77. Headings and sub-headings have empty names, so an empty text
  // always ends at row 0 and the later ones, such as row 54, can be reached by index only.
  for (int32_t i = 0; i < RAVG_EXIF_MEMBER_COUNT; ++i)
    if (std::strcmp(RavGTiffExifMembers[i].name, text) == 0) return i;
  // This value is no valid row, so a caller has to test it before indexing the table or deriving a
  // label. Adding the label base without the test would give -1 + 16 = 15, a text number just
  // below the first label.
  return -1;
}
