/*
 * Builds the display text of a file property that is asked for by name. GetFileInfoItemText
 * answers the file's own items from the document, then the geometry of raw documents from the
 * developed image, and hands the other names to RavGFormatTagItem. That tries the tag items, the
 * lens names, the XMP packet and at last the IPTC record. Between these steps status 0 means
 * answered, a negative status means the name is known but has no value, and 1 means the name is
 * not handled here, so that only 1 lets the search go on. Wording comes from the string table by
 * number.
 */
#include "parameters/document/RavGFileItemText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZBufferRavZTiffExifRational.h"
#include "RavZ/foundation/RavZTime.h"
#include "RavZ/tiffexif/RavZIptcRecord.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"
#include "RavZ/tiffexif/RavZTiffExifXMP.h"
#include "parameters/document/RavGFileData.h"
#include "parameters/document/RavGStringTable.h"

namespace {

using BF = RavZTiffExifBasicFunctions;

RavZString RavGItemText(int32_t id) { return RavGStringTable::GetLocalText(id); }

bool RavGItemIs(const RavZString& name, const char* item) { return name.Compare(item) == 0; }

// --- Localised number formats ----------------------------------------------------

// One conversion of a number format: its text (from "%" to the conversion
// letter) and that letter.
struct RavGItemConversion {
  // Complete enough to be a printf format of its own: "%04d" is kept whole, with kind 'd'.
  std::string text;
  char kind;
};

// Splits format into literal text and integer conversions; false for any
// other conversion, a width above 64, "#" with a decimal conversion or more
// than count conversions.
bool RavGItemParseFormat(const char* f, int32_t count, std::string* literal, std::vector<RavGItemConversion>* out,
                         std::vector<std::string>* pieces) {
  // On success pieces[i] is the literal text in front of conversion i, and literal is what follows
  // the last one. "%d x %d mm" gives the pieces "" and " x ", two "%d" conversions and the literal
  // " mm". The caller relies on pieces and out having the same length.
  std::string text;
  for (const char* p = f; *p;) {
    if (*p != '%') {
      text += *p++;
      continue;
    }
    // Looking at p[1] stays inside the string, since at worst it is the terminating zero. A
    // doubled percent sign becomes one literal sign here because the literal text does not pass
    // through printf later.
    if (p[1] == '%') {
      text += '%';
      p += 2;
      continue;
    }
    // From here start marks the percent sign while p runs over flags, width and letter.
    const char* start = p++;
    bool alternate = false;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') alternate |= *p++ == '#';
    int32_t width = 0;
    // The limit is tested after each digit, so a long run of digits is refused before width can
    // overflow.
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + (*p - '0');
      if (width > 64) return false;
      ++p;
    }
    // Whatever is not one of these letters ends the parse: a precision, a length modifier, "*",
    // "%s", and also the terminating zero of a format that breaks off after "%". The accepted
    // conversions therefore take exactly one int or unsigned argument each.
    if (*p != 'd' && *p != 'i' && *p != 'u' && *p != 'x' && *p != 'X') return false;
    // The alternate form is defined for the hexadecimal conversions only.
    if (alternate && *p != 'x' && *p != 'X') return false;
    // Refusing the surplus conversion here is what keeps the caller's values[i] within its count
    // entries. Fewer conversions than values are accepted, and the remaining values go unused.
    if (static_cast<int32_t>(out->size()) >= count) return false;
    pieces->push_back(text);
    text.clear();
    // The letter itself belongs to the text, hence the + 1: for "%04d" p is 3 past start and 4
    // characters are copied.
    out->push_back({std::string(start, static_cast<size_t>(p - start + 1)), *p});
    ++p;
  }
  *literal = text;
  return true;
}

}  // namespace

// Fills the values into a format that comes from the string table, so the format is parsed before
// printf sees it. values must hold at least count entries. A format that does not parse is
// returned as it stands, which shows the reader the raw wording instead of nothing; a null one
// gives an empty text. "%d x %d" with 2 and 1 gives "2 x 1".
RavZString RavGFormatLocalisedNumbers(const RavZString& format, const int32_t* values, int32_t count) {
  const char* f = format;
  if (!f) return RavZString();
  // The standard strings and vectors can throw when memory runs out; the handler below turns that
  // into the same fallback as a format that does not parse.
  try {
    std::string tail;
    std::vector<RavGItemConversion> conversions;
    std::vector<std::string> pieces;
    if (!RavGItemParseFormat(f, count, &tail, &conversions, &pieces)) return format;
    std::string result;
    for (size_t i = 0; i < conversions.size(); ++i) {
      result += pieces[i];
      // A width is at most 64 and a precision is refused, so a converted 32-bit integer fits in 96
      // bytes with room to spare.
      char buffer[96];
      const RavGItemConversion& c = conversions[i];
      // The argument type has to agree with the conversion letter: signed for d and i, unsigned
      // for u, x and X. The value -1 prints as -1 with "%d" and as ffffffff with "%x".
      if (c.kind == 'd' || c.kind == 'i')
        std::snprintf(buffer, sizeof buffer, c.text.c_str(), static_cast<int>(values[i]));
      else
        std::snprintf(buffer, sizeof buffer, c.text.c_str(), static_cast<unsigned>(values[i]));
      result += buffer;
    }
    result += tail;
    return RavZString(result.c_str());
  } catch (...) {
    return format;
  }
}

namespace {

// The number format (text 126) with one value.
RavZString RavGItemNumber(int32_t value) { return RavGFormatLocalisedNumbers(RavGItemText(126), &value, 1); }

// --- The TIFF/EXIF answers, with their missing values ----------------------------------
// The object's getters report a missing tag as 0x80000000 (integers), -1
// (codes), -1e10 (doubles) or an empty text; these adapters keep that
// contract where the object answers otherwise.

constexpr int32_t kRavGItemMissing = RAVZ_EXIF_MISSING;
// Compared with == further down, so a getter has to hand back this very value and not a computed
// one.
constexpr double kRavGItemUndefined = RAVZ_EXIF_UNDEFINED;

// Looks in image directory 0, whereas RavGItemExifTag looks in the Exif directory. The table
// entries choose between the two with exifIFD or their source, since a tag number is found only in
// the directory that holds it.
bool RavGItemMainTag(const RavZTiffExif* exif, uint16_t number, RavZTiffExifTag* tag) {
  return exif->GetTag(tag, 0, number, nullptr) == 0;
}
bool RavGItemExifTag(const RavZTiffExif* exif, uint16_t number, RavZTiffExifTag* tag) {
  return exif->GetExifTag(tag, 0, number, nullptr) == 0;
}

// ExposureMode: 0, 1 and 2 as stored, any other value 3, -1 missing.
int32_t RavGItemExposureMode(const RavZTiffExif* exif) {
  // A stored 7 is returned as 3. The code table has no text for 3, so the item then shows the
  // plain number 3. The result -1 is left for a tag that could not be read.
  int32_t v = 0;
  if (exif->GetExifTagLong(v, 0, 41986) != 0) return -1;
  return v >= 0 && v <= 2 ? v : 3;
}

// The exposure time in seconds: ExposureTime within 0.00001 to 10000, else
// 2^-ShutterSpeedValue within the same range, else -1e10.
double RavGItemExposureSeconds(const RavZTiffExif* exif) { return exif->GetEffectiveExposureTime(); }

// An exposure time in seconds as a standard fraction's text, without prefix
// or decimal separator.
RavZString RavGItemExposureTimeText(double seconds) {
  return BF::FormatStandardExposureTime(seconds, nullptr, false, nullptr, nullptr);
}

// --- Value readers ----------------------------------------------------------------------

bool RavGItemShorts(const RavZTiffExifTag& tag, RavZBufferINT16U* out, int32_t atLeast) {
  // With atLeast 0 an empty list is a success and leads to an empty text; callers that go on to
  // read element 0 or 1 have to ask for 1 or 2.
  return tag.GetSHORT(*out) == 0 && out->GetValidCount() >= atLeast;
}

// The first n rationals of a RATIONAL or SRATIONAL tag as stored words.
bool RavGItemRationals(const RavZTiffExifTag& tag, int32_t n, int32_t* pairs) {
  // pairs must have room for 2 * n words, laid out as numerator, denominator, numerator and so on.
  // A tag with fewer than n values fails, and values beyond n are ignored. The type is asked first
  // because signed and unsigned rationals have different readers and buffers.
  if (tag.GetType() == RAVZ_TIFF_SRATIONAL) {
    RavZBufferRavZTiffExifSrational values;
    if (tag.GetSRATIONAL(values) != 0 || values.GetValidCount() < n) return false;
    for (int32_t i = 0; i < n; ++i) {
      pairs[2 * i] = values.GetAt(i)->numerator;
      pairs[2 * i + 1] = values.GetAt(i)->denominator;
    }
    return true;
  }
  RavZBufferRavZTiffExifRational values;
  if (tag.GetRATIONAL(values) != 0 || values.GetValidCount() < n) return false;
  for (int32_t i = 0; i < n; ++i) {
    // Unsigned words are kept by their bits in the signed array, so 0xFFFFFFFF becomes -1. The
    // BrightnessValue item tests for that -1, and MaxApertureValue casts back to unsigned before
    // it divides.
    pairs[2 * i] = static_cast<int32_t>(values.GetAt(i)->numerator);
    pairs[2 * i + 1] = static_cast<int32_t>(values.GetAt(i)->denominator);
  }
  return true;
}

RavZString RavGItemPairs(const int32_t* pairs, int32_t n, const char* suffix) {
  // The fractions are shown as stored, neither reduced nor divided: 313/1000 and 329/1000 give
  // "313/1000 329/1000". The suffix follows once, after the last pair and without a blank, as in
  // "50/1BCPS".
  RavZString text;
  for (int32_t i = 0; i < n; ++i) {
    RavZString one;
    one.Format("%s%d/%d", i ? " " : "", pairs[2 * i], pairs[2 * i + 1]);
    text += one;
  }
  text += suffix;
  return text;
}

// Values joined by one blank, each with its own format.
template <class T>
RavZString RavGItemJoin(const T* values, int32_t n, const char* format) {
  // format must hold exactly one integer conversion, since each value is passed as one 32-bit
  // argument. The bytes 1 and 171 with "0x%02X" give "0x01 0xAB"; n = 0 gives an empty text
  // without touching values.
  RavZString text;
  for (int32_t i = 0; i < n; ++i) {
    RavZString one;
    one.Format(format, static_cast<unsigned>(values[i]));
    if (i) text += " ";
    text += one;
  }
  return text;
}

// --- Tables of simple items ----------------------------------------------------------------

struct RavGItemCode {
  // Pairs a stored code with the number of its wording in RavGStringTable.
  int32_t value;
  int32_t text;
};

// Says how RavGItemCodedValue gets the number: the first SHORT of a tag in directory 0 or in the
// Exif directory, the first byte of an UNDEFINED Exif tag, or a getter that is picked by
// RavGItemGetter.
enum class RavGItemSource : uint8_t { MainShort, ExifShort, ExifByte, Getter };

// A coded item: the value is written with the number format, and a listed
// value's text replaces it.
struct RavGItemCoded {
  // The name has to be spelled as callers ask for it, and likewise in kRavGItemRawExcluded if raw
  // files are to refuse the item.
  const char* name;
  RavGItemSource source;
  uint16_t tag;  // for the tag sources, or the getter's number
  // An initializer_list only refers to its values. They live as long as the table because the
  // table is initialised with braces at namespace scope; an entry assembled at run time and kept
  // for later would refer to values that are gone.
  std::initializer_list<RavGItemCode> codes;
};

// These numbers share the tag field of RavGItemCoded with real tag numbers. The source is what
// tells them apart, so they need not avoid any tag's value.
enum RavGItemGetter : uint16_t {
  kGetterCompression = 1,
  kGetterPhotometric,
  kGetterResolutionUnit,
  kGetterColorSpace,
  kGetterFocalPlaneUnit,
  kGetterExposureMode,
};

// A value without an entry is still an answer, shown as a number. Compression 1 shows text 127,
// while a Compression of 7 shows the number 7 through text 126. The codes of one item must be
// distinct, because the search runs through the whole list and a later match would replace an
// earlier one.
const RavGItemCoded kRavGItemCodedTable[] = {
    {"Compression", RavGItemSource::Getter, kGetterCompression, {{1, 127}, {6, 128}}},
    {"Photometricinterpretation", RavGItemSource::Getter, kGetterPhotometric, {{2, 129}, {6, 130}}},
    {"PlanarConfiguration", RavGItemSource::MainShort, 284, {{1, 139}, {2, 140}}},
    {"YCbCrPositioning", RavGItemSource::MainShort, 531, {{1, 144}, {2, 145}}},
    {"ResolutionUnit", RavGItemSource::Getter, kGetterResolutionUnit, {{2, 146}, {3, 147}}},
    {"ColorSpace", RavGItemSource::Getter, kGetterColorSpace, {{1, 148}, {65535, 149}}},
    {"LightSource", RavGItemSource::ExifShort, 37384, {{0, 151},  {1, 159},  {2, 160},  {3, 161},  {4, 162},  {9, 163},
                                                       {10, 164}, {11, 165}, {12, 166}, {13, 167}, {14, 168}, {15, 169},
                                                       {17, 170}, {18, 171}, {19, 172}, {20, 173}, {21, 174}, {22, 175},
                                                       {23, 176}, {24, 177}, {255, 178}}},
    {"FocalPlaneResolutionUnit", RavGItemSource::Getter, kGetterFocalPlaneUnit, {{2, 146}, {3, 147}}},
    {"SensingMethod",
     RavGItemSource::ExifShort,
     41495,
     {{1, 202}, {2, 203}, {3, 204}, {4, 205}, {5, 206}, {7, 207}, {8, 208}}},
    {"FileSource", RavGItemSource::ExifByte, 41728, {{1, 324}, {2, 325}, {3, 323}}},
    {"SceneType", RavGItemSource::ExifByte, 41729, {{1, 209}}},
    {"CustomRendered", RavGItemSource::ExifShort, 41985, {{0, 210}, {1, 211}}},
    {"ExposureMode", RavGItemSource::Getter, kGetterExposureMode, {{0, 212}, {1, 213}, {2, 214}}},
    {"SceneCaptureType", RavGItemSource::ExifShort, 41990, {{0, 218}, {1, 219}, {2, 220}, {3, 221}}},
    {"GainControl", RavGItemSource::ExifShort, 41991, {{0, 222}, {1, 223}, {2, 224}, {3, 225}, {4, 226}}},
    {"SubjectDistanceRange", RavGItemSource::ExifShort, 41996, {{0, 151}, {1, 233}, {2, 234}, {3, 235}}},
};

// False means that there is no value, which the caller reports as -1. The first switch returns for
// the tag sources; only Getter leaves it and goes on to the second switch, where item.tag is a
// RavGItemGetter number.
bool RavGItemCodedValue(const RavGItemCoded& item, RavZTiffExif* exif, int32_t* value) {
  RavZTiffExifTag tag;
  switch (item.source) {
    case RavGItemSource::MainShort:
    case RavGItemSource::ExifShort: {
      const bool found = item.source == RavGItemSource::MainShort ? RavGItemMainTag(exif, item.tag, &tag)
                                                                  : RavGItemExifTag(exif, item.tag, &tag);
      RavZBufferINT16U shorts;
      // At least one element is demanded, as element 0 is read next; an empty tag counts as
      // missing.
      if (!found || !RavGItemShorts(tag, &shorts, 1)) return false;
      *value = *shorts.GetAt(0);
      return true;
    }
    case RavGItemSource::ExifByte: {
      RavZBufferINT8U bytes;
      // These Exif tags are of type UNDEFINED, so they are read as bytes and not as SHORT values.
      if (!RavGItemExifTag(exif, item.tag, &tag) || tag.GetUNDEFINED(bytes) != 0 || bytes.GetValidCount() < 1)
        return false;
      *value = *bytes.GetAt(0);
      return true;
    }
    case RavGItemSource::Getter: break;
  }
  switch (item.tag) {
    case kGetterCompression: *value = exif->GetCompression(0); return *value != -1;
    case kGetterPhotometric: *value = exif->GetPhotometricInterpretation(0); return *value != -1;
    case kGetterResolutionUnit: *value = exif->GetResolutionUnit(0); return *value != -1;
    // Here the status decides and not a value of -1, so the stored number is passed on as read,
    // including 65535, which has its own text.
    case kGetterColorSpace: return exif->GetExifTagLong(*value, 0, 40961) == 0;
    case kGetterFocalPlaneUnit: *value = exif->GetFocalPlaneResolutionUnit(); return *value != -1;
    case kGetterExposureMode: *value = RavGItemExposureMode(exif); return *value != -1;
    default: return false;
  }
}

// A rational item: a tag of main IFD 0 or the Exif IFD, the values it needs.
struct RavGItemRational {
  // count is both the number of values that must be present and the number shown. suffix must not
  // be null; an empty one adds nothing.
  const char* name;
  bool exifIFD;
  uint16_t tag;
  int32_t count;
  const char* suffix;
};

// The largest count is 6, which needs 12 words in RavGItemTag's pairs array. An entry with a
// larger count needs a larger array there.
const RavGItemRational kRavGItemRationalTable[] = {
    {"XResolution", false, 282, 1, ""},
    {"YResolution", false, 283, 1, ""},
    {"WhitePoint", false, 318, 2, ""},
    {"PrimaryChromaticities", false, 319, 6, ""},
    {"YCbCrCoefficients", false, 529, 3, ""},
    {"ReferenceBlackWhite", false, 532, 6, ""},
    {"FlashEnergy", true, 41483, 1, "BCPS"},
    {"FocalPlaneXResolution", true, 41486, 1, ""},
    {"FocalPlaneYResolution", true, 41487, 1, ""},
    {"ExposureIndex", true, 41493, 1, ""},
};

// A text item: the ASCII value of a tag (an empty text is a success).
struct RavGItemAscii {
  // Unlike the items that go through RavGItemNonEmpty, these succeed with an empty text when the
  // tag is there but blank, so a caller can tell a blank tag from a missing one by the status.
  const char* name;
  bool exifIFD;
  uint16_t tag;
};

const RavGItemAscii kRavGItemAsciiTable[] = {
    {"ImageDescription", false, 270},  {"Artist", false, 315},      {"Copyright", false, 33432},
    {"RelatedSoundFile", true, 40964}, {"SubSecTime", true, 37520}, {"SpectralSensitivity", true, 34852},
    {"ImageUniqueID", true, 42016},
};

// A byte list shown in full as "0x%02X" values.
struct RavGItemBytes {
  // The tags are read from the Exif directory as UNDEFINED bytes. There is no limit on their
  // number here, whereas MakerNote shows its first 10 bytes only.
  const char* name;
  uint16_t tag;
};
const RavGItemBytes kRavGItemBytesTable[] = {
    {"OECF", 34856}, {"SpatialFrequencyResponse", 41484}, {"CFAPattern", 41730}, {"DeviceSettingDescription", 41995}};

// Items that describe the stored raw data, not the developed image.
const char* const kRavGItemRawExcluded[] = {"BitsPerSample",
                                            "Compression",
                                            "Photometricinterpretation",
                                            "SamplesPerPixel",
                                            "PlanarConfiguration",
                                            "YCbCrSubSampling",
                                            "YCbCrPositioning",
                                            "XResolution",
                                            "YResolution",
                                            "ResolutionUnit",
                                            "StripOffsets",
                                            "RowsPerStrip",
                                            "StripByteCounts",
                                            "JPEGInterchangeFormat",
                                            "JPEGInterchangeFormatLength",
                                            "TransferFunction",
                                            "WhitePoint",
                                            "PrimaryChromaticities",
                                            "YCbCrCoefficients",
                                            "ReferenceBlackWhite",
                                            "ImageDescription",
                                            "Artist",
                                            "Copyright"};

// --- The items ---------------------------------------------------------------------------

int16_t RavGItemSet(RavZString* out, const RavZString& text) {
  *out = text;
  return 0;
}

// A non-empty text is the answer; an empty one fails.
int16_t RavGItemNonEmpty(RavZString* out, const RavZString& text) {
  // The output is left as it was on failure, so a caller must look at the status before using the
  // text.
  if (text.IsEmpty()) return -1;
  return RavGItemSet(out, text);
}

int16_t RavGItemDecimal(RavZString* out, int32_t value) {
  // The getters mark a missing tag with 0x80000000. Without this test it would appear as
  // -2147483648.
  if (value == kRavGItemMissing) return -1;
  out->Format("%d", value);
  return 0;
}

int16_t RavGItemUserComment(RavZTiffExif* exif, RavZString* out) {
  RavZBufferINT8U bytes;
  // An Exif user comment starts with 8 bytes that name its character code, so a shorter one cannot
  // be interpreted. Exactly 8 bytes are a valid comment without content and give the prefix alone.
  if (exif->GetUserCommentBytes(bytes) != 0 || bytes.GetValidCount() < 8) return -1;
  const uint8_t* b = bytes.GetAt(0);
  const int32_t n = bytes.GetValidCount();
  static const uint8_t kAscii[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
  static const uint8_t kJis[8] = {'J', 'I', 'S', 0, 0, 0, 0, 0};
  static const uint8_t kUnicode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
  const bool ascii = std::memcmp(b, kAscii, 8) == 0;
  const bool jis = std::memcmp(b, kJis, 8) == 0;
  if (ascii || jis) {
    // The text ends at the first zero byte or at the end of the data, whichever comes first,
    // because the field need not be terminated. The bytes "Hi", zero, "x" after the ASCII code
    // give "ASCII: Hi". JIS bytes are copied as they are, without conversion.
    const void* zero = std::memchr(b + 8, 0, static_cast<size_t>(n - 8));
    const int32_t length = zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - (b + 8)) : n - 8;
    RavZString text(ascii ? "ASCII: " : "JIS: ");
    if (length > 0) text += RavZString(reinterpret_cast<const char*>(b + 8), length);
    return RavGItemSet(out, text);
  }
  // Unicode and unidentified contents are listed as hexadecimal bytes instead of being decoded,
  // zero bytes included.
  RavZString text(std::memcmp(b, kUnicode, 8) == 0 ? "Unicode: " : "Undefined: ");
  text += RavGItemJoin(b + 8, n - 8, "0x%02X");
  return RavGItemSet(out, text);
}

int16_t RavGItemFlash(RavZTiffExif* exif, RavZString* out) {
  int32_t v = 0;
  // The value is a set of bits, but the wording exists per combination, so the exact value is
  // looked up first and the bits are consulted only for values without an entry.
  if (exif->GetExifTagLong(v, 0, 37385) != 0) return -1;
  static const RavGItemCode kCodes[] = {{0, 180},  {1, 181},  {5, 182},  {7, 183},  {9, 184},  {13, 185},
                                        {15, 186}, {16, 187}, {24, 188}, {25, 189}, {29, 190}, {31, 191},
                                        {32, 192}, {65, 193}, {69, 194}, {71, 195}, {73, 196}, {77, 197},
                                        {79, 198}, {89, 199}, {93, 200}, {95, 201}};
  for (const RavGItemCode& c : kCodes)
    if (c.value == v) return RavGItemSet(out, RavGItemText(c.text));
  // For unlisted values bit 0x20 is tested before bit 0x01, and the order matters: 33 has both
  // bits set and gets text 192. Without bit 0x20, a value with bit 0x01 such as 3 is refused, and
  // one without it such as 8 gets text 180.
  if (v & 0x20) return RavGItemSet(out, RavGItemText(192));
  if (v & 0x01) return -1;
  return RavGItemSet(out, RavGItemText(180));
}

int16_t RavGItemLens(RavZTiffExif* exif, bool identifier, RavZString* out) {
  RavZString lens;
  // A name in the XMP packet takes precedence over the one from the EXIF data. For LensID it is
  // marked with "<XMP>" so that its origin remains visible; for Lens it is shown alone.
  if (exif->GetLensNameFromXMP(lens) == 0 && !lens.IsEmpty()) {
    RavZString text(identifier ? "<XMP>" : "");
    text += lens;
    return RavGItemSet(out, text);
  }
  // Clears what the XMP attempt may have left behind before the same variable is used again.
  lens.Empty();
  if (exif->GetLensName(lens, identifier) == 0 && !lens.IsEmpty()) return RavGItemSet(out, lens);
  // Neither Lens nor LensID is a row of the field table, so those look-ups end in -1 and the
  // output is emptied.
  return 1;  // not answered here: the XMP and IPTC look-ups follow
}

// The tag items; 1 when the name is none of them.
int16_t RavGItemTag(const RavZString& name, RavZTiffExif* exif, bool raw, RavZString* out) {
  // A known item that must not be shown returns -1 and not 1. With 1, RavGFormatTagItem would go
  // on to search XMP and IPTC for the name.
  for (const char* item : kRavGItemRawExcluded)
    if (raw && RavGItemIs(name, item)) return -1;

  // For raw files the size is refused here because the stored directory need not describe the
  // developed image. GetFileInfoItemText answers these names itself beforehand; the refusal takes
  // effect for callers that come directly through RavGFormatTagItem.
  if (RavGItemIs(name, "ImageWidth")) return raw ? -1 : RavGItemDecimal(out, exif->GetImageWidth(0));
  if (RavGItemIs(name, "ImageLength")) return raw ? -1 : RavGItemDecimal(out, exif->GetImageLength(0));
  if (RavGItemIs(name, "PixelSize")) {
    if (raw) return -1;
    const int32_t w = exif->GetImageWidth(0), h = exif->GetImageLength(0);
    if (w == kRavGItemMissing) return -1;
    out->Format("%d x %d", w, h);
    return 0;
  }
  // One tag object serves all the branches below; each branch fills it before reading and then
  // returns.
  RavZTiffExifTag tag;
  if (RavGItemIs(name, "BitsPerSample")) {
    RavZBufferINT16U v;
    if (!RavGItemMainTag(exif, 258, &tag) || !RavGItemShorts(tag, &v, 0)) return -1;
    return RavGItemSet(out, RavGItemJoin(v.GetData(), v.GetValidCount(), "%d"));
  }
  for (const RavGItemCoded& item : kRavGItemCodedTable) {
    if (!RavGItemIs(name, item.name)) continue;
    int32_t value = 0;
    if (!RavGItemCodedValue(item, exif, &value)) return -1;
    // The number is the default text, which a matching code replaces.
    RavZString text = RavGItemNumber(value);
    for (const RavGItemCode& c : item.codes)
      if (c.value == value) text = RavGItemText(c.text);
    return RavGItemSet(out, text);
  }
  if (RavGItemIs(name, "Orientation")) {
    if (raw) return -1;
    const int32_t v = exif->GetOrientation(0);
    // Texts 131 to 138 belong to the orientations 1 to 8, so 6 gives text 136. The range test
    // keeps other values from picking an unrelated text. The value is also passed as an argument
    // for wordings that contain a conversion.
    if (v < 1 || v > 8) return -1;
    return RavGItemSet(out, RavGFormatLocalisedNumbers(RavGItemText(130 + v), &v, 1));
  }
  if (RavGItemIs(name, "SamplesPerPixel")) return RavGItemDecimal(out, exif->GetSamplesPerPixel(0));
  if (RavGItemIs(name, "YCbCrSubSampling")) {
    RavZBufferINT16U v;
    if (!RavGItemMainTag(exif, 530, &tag) || !RavGItemShorts(tag, &v, 2)) return -1;
    const int32_t pair[2] = {*v.GetAt(0), *v.GetAt(1)};
    // Text 141 takes both factors as numbers; the pairs 2,1 and 2,2 have wordings of their own. A
    // pair such as 4,1 keeps the numeric form.
    RavZString text = RavGFormatLocalisedNumbers(RavGItemText(141), pair, 2);
    if (pair[0] == 2 && pair[1] == 1) text = RavGItemText(142);
    if (pair[0] == 2 && pair[1] == 2) text = RavGItemText(143);
    return RavGItemSet(out, text);
  }
  for (const RavGItemRational& item : kRavGItemRationalTable) {
    if (!RavGItemIs(name, item.name)) continue;
    // Room for 6 rationals, the largest count in the table.
    int32_t pairs[12];
    const bool found = item.exifIFD ? RavGItemExifTag(exif, item.tag, &tag) : RavGItemMainTag(exif, item.tag, &tag);
    if (!found || !RavGItemRationals(tag, item.count, pairs)) return -1;
    return RavGItemSet(out, RavGItemPairs(pairs, item.count, item.suffix));
  }
  if (RavGItemIs(name, "StripOffsets") || RavGItemIs(name, "StripByteCounts")) {
    RavZBufferINT32U v;
    const int16_t st = RavGItemIs(name, "StripOffsets") ? exif->GetStripOffsets(v, 0) : exif->GetStripByteCounts(v, 0);
    if (st != 0) return -1;
    // The list has one entry per strip and can be very long, so the first 10 are shown, without a
    // sign that more follow.
    return RavGItemSet(out, RavGItemJoin(v.GetData(), std::min(v.GetValidCount(), 10), "0x%X"));
  }
  if (RavGItemIs(name, "RowsPerStrip")) return RavGItemDecimal(out, exif->GetRowsPerStrip(0));
  if (RavGItemIs(name, "JPEGInterchangeFormat")) return RavGItemDecimal(out, exif->GetJPEGInterchangeFormat(0));
  if (RavGItemIs(name, "JPEGInterchangeFormatLength"))
    return RavGItemDecimal(out, exif->GetJPEGInterchangeFormatLength(0));
  if (RavGItemIs(name, "TransferFunction")) {
    RavZBufferINT16U v;
    if (!RavGItemMainTag(exif, 301, &tag) || !RavGItemShorts(tag, &v, 0)) return -1;
    // A transfer function is a table with many entries; as with the strips, the first 10 stand for
    // it.
    return RavGItemSet(out, RavGItemJoin(v.GetData(), std::min(v.GetValidCount(), 10), "%d"));
  }
  if (RavGItemIs(name, "DateTime")) return RavGItemNonEmpty(out, exif->GetDateTime(0));
  for (const RavGItemAscii& item : kRavGItemAsciiTable) {
    if (!RavGItemIs(name, item.name)) continue;
    const bool found = item.exifIFD ? RavGItemExifTag(exif, item.tag, &tag) : RavGItemMainTag(exif, item.tag, &tag);
    RavZString text;
    // Only the status of the read decides; a blank text is passed on as a success.
    if (!found || tag.GetASCII(text) != 0) return -1;
    return RavGItemSet(out, text);
  }
  if (RavGItemIs(name, "Make") || RavGItemIs(name, "Model")) {
    RavZString text;
    if ((RavGItemIs(name, "Make") ? exif->GetMake(text, 0) : exif->GetModel(text, 0)) != 0) return -1;
    return RavGItemSet(out, text);
  }
  if (RavGItemIs(name, "SoftWare")) return RavGItemNonEmpty(out, exif->GetSoftware(0));
  if (RavGItemIs(name, "ExifVersion")) return RavGItemNonEmpty(out, exif->GetExifVersion());
  if (RavGItemIs(name, "FlashpixVersion")) {
    RavZBufferINT8U bytes;
    if (!RavGItemExifTag(exif, 40960, &tag) || tag.GetUNDEFINED(bytes) != 0) return -1;
    RavZString text;
    // The version is stored as characters without a terminating zero, so the bytes are appended
    // one at a time: 0x30 0x31 0x30 0x30 gives "0100".
    for (int32_t i = 0; i < bytes.GetValidCount(); ++i) text += static_cast<char>(*bytes.GetAt(i));
    return RavGItemSet(out, text);
  }
  if (RavGItemIs(name, "ComponentsConfiguration")) {
    RavZBufferINT8U bytes;
    if (!RavGItemExifTag(exif, 37121, &tag) || tag.GetUNDEFINED(bytes) != 0 || bytes.GetValidCount() < 4) return -1;
    const uint8_t* b = bytes.GetAt(0);
    const int32_t four[4] = {b[0], b[1], b[2], b[3]};
    // Text 150 takes the four component codes as numbers. The orders 4,5,6,0 and 1,2,3,0 are
    // replaced by texts 129 and 130, the same ones Photometricinterpretation uses for its values 2
    // and 6.
    RavZString text = RavGFormatLocalisedNumbers(RavGItemText(150), four, 4);
    if (b[0] == 4 && b[1] == 5 && b[2] == 6 && b[3] == 0) text = RavGItemText(129);
    if (b[0] == 1 && b[1] == 2 && b[2] == 3 && b[3] == 0) text = RavGItemText(130);
    return RavGItemSet(out, text);
  }
  if (RavGItemIs(name, "CompressedBitsPerPixel")) {
    double v = 0;
    if (exif->GetExifTagDouble(v, 0, 37122) != 0) return -1;
    // Six decimals are printed, so 4 appears as "4.000000bit/pel".
    out->Format("%fbit/pel", v);
    return 0;
  }
  if (RavGItemIs(name, "PixelXDimension")) return RavGItemDecimal(out, exif->GetPixelXDimension());
  if (RavGItemIs(name, "PixelYDimension")) return RavGItemDecimal(out, exif->GetPixelYDimension());
  if (RavGItemIs(name, "MakerNote")) {
    RavZBufferINT8U bytes;
    if (exif->GetMakerNoteBytes(bytes, nullptr) != 0) return -1;
    return RavGItemSet(out, RavGItemJoin(bytes.GetData(), std::min(bytes.GetValidCount(), 10), "0x%02X"));
  }
  if (RavGItemIs(name, "UserComment")) return RavGItemUserComment(exif, out);
  // The original times without the sub-second texts (those are items of
  // their own).
  if (RavGItemIs(name, "DateTimeOriginal")) return RavGItemNonEmpty(out, exif->GetDateTimeOriginal());
  if (RavGItemIs(name, "DateTimeDigitized")) return RavGItemNonEmpty(out, exif->GetDateTimeDigitized());
  if (RavGItemIs(name, "SubSecTimeOriginal")) return RavGItemNonEmpty(out, exif->GetSubSecTimeOriginal());
  if (RavGItemIs(name, "SubSecTimeDigitized")) return RavGItemNonEmpty(out, exif->GetSubSecTimeDigitized());
  if (RavGItemIs(name, "ExposureTime")) {
    const double t = RavGItemExposureSeconds(exif);
    // The undefined mark is itself negative, so both tests refuse it; the second also refuses
    // other negative times. Zero is passed on to the formatter, whose empty text would count as a
    // failure.
    if (t == kRavGItemUndefined || t < 0) return -1;
    return RavGItemNonEmpty(out, RavGItemExposureTimeText(t));
  }
  if (RavGItemIs(name, "FNumber")) return RavGItemNonEmpty(out, exif->GetFNumberText(false, 1));
  if (RavGItemIs(name, "ExposureProgram")) {
    const int32_t v = exif->GetExposureProgram();
    if (v == -1) return -1;
    // Programs 1 to 8 have the texts 236 to 243, so 2 gives text 237. Other stored values, 0 among
    // them, share text 151; only a missing tag fails.
    return RavGItemNonEmpty(out, RavGItemText(v >= 1 && v <= 8 ? 235 + v : 151));
  }
  if (RavGItemIs(name, "ISOSpeedRatings")) {
    const int32_t v = exif->GetISOSpeedRatings();
    // A stored speed of 0 is treated like a missing one, so "ISO0" is not shown.
    if (v == kRavGItemMissing || v == 0) return -1;
    out->Format("ISO%d", v);
    return 0;
  }
  if (RavGItemIs(name, "ShutterSpeedValue")) {
    const double v = exif->GetShutterSpeedValue();
    // The range test is written as a negation so that a NaN, for which every comparison is false,
    // is refused as well.
    if (v == kRavGItemUndefined || !(v > -1e9 && v < 1e9)) return -1;
    // A time that is not finite or beyond 2^31 s has no fraction.
    const double t = std::pow(2.0, -v);
    // The tag holds a base-2 logarithm: 7 means 2^-7 s = 0.0078125 s, near 1/128. A large negative
    // value is where this test applies: -40 would mean about 1.1e12 s and is refused.
    if (!std::isfinite(t) || t > 2147483648.0) return -1;
    return RavGItemNonEmpty(out, RavGItemExposureTimeText(t));
  }
  if (RavGItemIs(name, "ApertureValue")) return RavGItemNonEmpty(out, exif->GetApertureText(false, 1));
  if (RavGItemIs(name, "BrightnessValue")) {
    int32_t pair[2];
    if (!RavGItemExifTag(exif, 37379, &tag) || !RavGItemRationals(tag, 1, pair)) return -1;
    // In Exif a numerator of 0xFFFFFFFF stands for an unknown brightness; it arrives here as -1
    // for signed and unsigned tags alike. Other values are shown as the stored fraction.
    return RavGItemSet(out, pair[0] == -1 ? RavGItemText(151) : RavGItemPairs(pair, 1, ""));
  }
  if (RavGItemIs(name, "ExposureBiasValue")) {
    const double v = exif->GetExposureBiasValue();
    if (v == kRavGItemUndefined) return -1;
    // The sign is written by the format, so the negative branch passes -v to avoid a second one.
    // 0.333 gives "+0.3EV" and -0.667 gives "-0.7EV".
    if (v > 0)
      out->Format("+%3.1fEV", v);
    else if (v < 0)
      out->Format("-%3.1fEV", -v);
    else
      *out = "0.0EV";
    return 0;
  }
  if (RavGItemIs(name, "MaxApertureValue")) {
    int32_t pair[2];
    // The signed type is refused because the words are read as unsigned below.
    if (!RavGItemExifTag(exif, 37381, &tag) || tag.GetType() != RAVZ_TIFF_RATIONAL || !RavGItemRationals(tag, 1, pair))
      return -1;
    // The casts restore the unsigned words: without them a numerator above 2147483647 would turn
    // negative. 297/100 gives 2.97. A zero denominator gives 0.0 instead of a division by zero.
    const double apex =
        pair[1] == 0 ? 0.0 : static_cast<uint32_t>(pair[0]) / static_cast<double>(static_cast<uint32_t>(pair[1]));
    return RavGItemSet(out, BF::FormatFNumber(BF::RoundApexThirds(apex), 1));
  }
  if (RavGItemIs(name, "SubjectDistance")) return RavGItemNonEmpty(out, exif->GetSubjectDistanceText());
  if (RavGItemIs(name, "MeteringMode")) {
    const int32_t v = exif->GetMeteringMode();
    if (v == -1) return -1;
    if (v == 0) return RavGItemSet(out, RavGItemText(151));
    // Modes 1 to 6 follow each other as texts 152 to 157, so mode 5 gives text 156. Mode 255 has
    // text 158, and 0 shares text 151 with other items.
    if (v >= 1 && v <= 6) return RavGItemSet(out, RavGItemText(151 + v));
    if (v == 255) return RavGItemSet(out, RavGItemText(158));
    return 0;
  }
  if (RavGItemIs(name, "Flash")) return RavGItemFlash(exif, out);
  if (RavGItemIs(name, "FocalLength")) return RavGItemNonEmpty(out, exif->GetFocalLengthText());
  if (RavGItemIs(name, "SubjectArea") || RavGItemIs(name, "SubjectLocation")) {
    const bool area = RavGItemIs(name, "SubjectArea");
    RavZBufferINT16U v;
    if (!RavGItemExifTag(exif, area ? 37396 : 41492, &tag) || !RavGItemShorts(tag, &v, 1)) return -1;
    return RavGItemSet(out, RavGItemJoin(v.GetData(), area ? v.GetValidCount() : 1, "%d"));
  }
  for (const RavGItemBytes& item : kRavGItemBytesTable) {
    if (!RavGItemIs(name, item.name)) continue;
    RavZBufferINT8U bytes;
    if (!RavGItemExifTag(exif, item.tag, &tag) || tag.GetUNDEFINED(bytes) != 0) return -1;
    return RavGItemSet(out, RavGItemJoin(bytes.GetData(), bytes.GetValidCount(), "0x%02X"));
  }
  if (RavGItemIs(name, "WhiteBalance")) {
    const int32_t v = exif->GetWhiteBalance(0);
    if (v == -1) return -1;
    // The values 0 and 1 have the texts 215 and 216.
    if (v == 0 || v == 1) return RavGItemSet(out, RavGItemText(215 + v));
    return 0;
  }
  if (RavGItemIs(name, "DigitalZoomRatio")) {
    int32_t pair[2];
    if (!RavGItemExifTag(exif, 41988, &tag) || !RavGItemRationals(tag, 1, pair)) return -1;
    // In Exif a zero numerator means that digital zoom was not used, so it has its own wording
    // instead of a fraction such as 0/1.
    return RavGItemSet(out, pair[0] == 0 ? RavGItemText(217) : RavGItemPairs(pair, 1, ""));
  }
  if (RavGItemIs(name, "FocalLengthIn35mmFilm")) {
    int32_t v = 0;
    if (exif->GetExifTagLong(v, 0, 41989) != 0) return -1;
    // Exif uses 0 for an unknown equivalent focal length, and "0mm" would look like a measurement.
    if (v < 1) return RavGItemSet(out, RavGItemText(151));
    out->Format("%dmm", v);
    return 0;
  }
  // The three tags share one scheme: 0 shows text 218, 1 the low text, 2 the high text and any
  // other value text 179. A Contrast of 2 gives text 228. A missing tag fails before the text is
  // chosen.
  static const struct {
    const char* name;
    uint16_t tag;
    int32_t low, high;
  } kRavGItemLevels[] = {
      {"Contrast", 41992, 227, 228}, {"Saturation", 41993, 229, 230}, {"Sharpness", 41994, 231, 232}};
  for (const auto& item : kRavGItemLevels) {
    if (!RavGItemIs(name, item.name)) continue;
    int32_t v = 0;
    if (exif->GetExifTagLong(v, 0, item.tag) != 0) return -1;
    return RavGItemSet(out, RavGItemText(v == 0 ? 218 : v == 1 ? item.low : v == 2 ? item.high : 179));
  }
  // The name is no tag item, so RavGFormatTagItem goes on with lens, XMP and IPTC.
  return 1;
}

// --- XMP and IPTC field table --------------------------------------------------------------

constexpr char kRavGNsIptcCore[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
// XMP identifies a property by its namespace address, compared character by character, so the
// final slash belongs to it. The prefix in a row's name does not replace it.
constexpr char kRavGNsDublinCore[] = "http://purl.org/dc/elements/1.1/";
constexpr char kRavGNsPhotoshop[] = "http://ns.adobe.com/photoshop/1.0/";
constexpr char kRavGNsRights[] = "http://ns.adobe.com/xap/1.0/rights/";

// One row links the XMP property to the IPTC dataset with the same meaning; name is the key for
// both look-ups. ns, xmpKind and name serve RavGXmpRow, the last three fields serve
// GetIptcItemText. A name may have more than one row.
struct RavGXmpIptcField {
  const char* name;
  const char* ns;
  int32_t xmpKind;  // 0 simple, 1 unordered array, 2 contact field, 3 language alternative, 4 ordered array
  int32_t record;   // 0: no IIM dataset
  int32_t dataset;
  int32_t iimKind;  // 0 none, 1 single text, 2 repeatable text, 3 date and time
};

// Positions matter as well as contents: RavGXmpIptcFieldName gives the rows out by index, so an
// inserted row shifts the index of those after it. photoshop:DateCreated has two rows, as IPTC
// keeps the date (2:55) and the time (2:60) in separate datasets. SubjectCode names a dataset but
// has iimKind 0, so it is answered from XMP only.
const RavGXmpIptcField kRavGXmpIptcFields[] = {
    {"Iptc4xmpCore:IntellectualGenre", kRavGNsIptcCore, 0, 2, 4, 1},
    {"dc:title", kRavGNsDublinCore, 3, 2, 5, 1},
    {"Iptc4xmpCore:SubjectCode", kRavGNsIptcCore, 1, 2, 12, 0},
    {"photoshop:Category", kRavGNsPhotoshop, 0, 2, 15, 1},
    {"photoshop:SupplementalCategories", kRavGNsPhotoshop, 1, 2, 20, 2},
    {"dc:subject", kRavGNsDublinCore, 1, 2, 25, 2},
    {"photoshop:Instructions", kRavGNsPhotoshop, 0, 2, 40, 1},
    {"photoshop:DateCreated", kRavGNsPhotoshop, 0, 2, 55, 3},
    {"photoshop:DateCreated", kRavGNsPhotoshop, 0, 2, 60, 3},
    {"dc:creator", kRavGNsDublinCore, 4, 2, 80, 2},
    {"photoshop:AuthorsPosition", kRavGNsPhotoshop, 0, 2, 85, 2},
    {"photoshop:City", kRavGNsPhotoshop, 0, 2, 90, 1},
    {"Iptc4xmpCore:Location", kRavGNsIptcCore, 0, 2, 92, 1},
    {"photoshop:State", kRavGNsPhotoshop, 0, 2, 95, 1},
    {"Iptc4xmpCore:CountryCode", kRavGNsIptcCore, 0, 2, 100, 1},
    {"photoshop:Country", kRavGNsPhotoshop, 0, 2, 101, 1},
    {"photoshop:TransmissionReference", kRavGNsPhotoshop, 0, 2, 103, 1},
    {"photoshop:Headline", kRavGNsPhotoshop, 0, 2, 105, 1},
    {"photoshop:Credit", kRavGNsPhotoshop, 0, 2, 110, 1},
    {"photoshop:Source", kRavGNsPhotoshop, 0, 2, 115, 1},
    {"dc:rights", kRavGNsDublinCore, 3, 2, 116, 1},
    {"dc:description", kRavGNsDublinCore, 3, 2, 120, 1},
    {"photoshop:CaptionWriter", kRavGNsPhotoshop, 0, 2, 122, 1},
    {"Iptc4xmpCore:CiAdrExtadr", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:CiAdrCity", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:CiAdrRegion", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:CiAdrCtry", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:CiAdrPcode", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:CiEmailWork", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:CiTelWork", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:CiUrlWork", kRavGNsIptcCore, 2, 0, 0, 0},
    {"Iptc4xmpCore:Scene", kRavGNsIptcCore, 1, 0, 0, 0},
    {"xapRights:UsageTerms", kRavGNsRights, 3, 0, 0, 0},
};

// A dataset's bytes as text (up to the first zero byte).
RavZString RavGIptcText(const RavZIptcElem* e) {
  // A dataset that is absent or has no bytes becomes an empty text, so callers need not test the
  // element first.
  if (!e || e->GetLength() <= 0 || !e->GetData()) return RavZString();
  return RavZString(reinterpret_cast<const char*>(e->GetData()), e->GetLength());
}

// One XMP row's answer; false when it gives none.
bool RavGXmpRow(RavZTiffExifXMP& xmp, const RavGXmpIptcField& row, RavZString* out) {
  // The answer is gathered in a local text and assigned at the very end, so a row that gives none
  // leaves the output unchanged. An empty property counts as none.
  RavZString text;
  switch (row.xmpKind) {
    case 0:
      if (xmp.GetProperty(row.ns, row.name, text) != 0 || text.IsEmpty()) return false;
      // The XMP date is parsed and written again in the form used for Exif times. If that yields
      // no text, the row gives no answer and the caller can turn to IPTC.
      if (std::strcmp(row.name, "photoshop:DateCreated") == 0) {
        RavZString date;
        BF::FormatExifDateTime(date, BF::ParseDateTimeText(text));
        if (date.IsEmpty()) return false;
        text = date;
      }
      break;
    case 1:
    case 4: {
      // Ordered and unordered arrays are read alike, as the items are joined in the order they are
      // stored.
      if (xmp.CatenateArrayItems(row.ns, row.name, "; ", "\"", 0, text) != 0 || text.IsEmpty()) return false;
      // The separators are changed in place from "; " to ", ", the form the IPTC look-up uses for
      // repeated datasets. The length stays the same because one byte replaces another. The loop
      // replaces every semicolon, one inside an item too.
      char* p = text.GetBufferSetLength(static_cast<unsigned>(text.GetLength()));
      if (p)
        for (; *p; ++p)
          if (*p == ';') *p = ',';
      break;
    }
    case 2: {
      // The contact fields lie inside the CreatorContactInfo structure and are asked for without
      // prefix: "Iptc4xmpCore:CiAdrCity" becomes "CiAdrCity". A name without a colon is used
      // whole.
      const char* field = std::strchr(row.name, ':');
      if (xmp.GetStructField(kRavGNsIptcCore, "Iptc4xmpCore:CreatorContactInfo", row.ns, field ? field + 1 : row.name,
                             text) != 0 ||
          text.IsEmpty())
        return false;
      break;
    }
    case 3:
      // No generic language is given and x-default is requested, so the text does not depend on
      // the user's language.
      if (xmp.GetLocalizedText(row.ns, row.name, "", "x-default", nullptr, text) != 0 || text.IsEmpty()) return false;
      break;
    default: return false;
  }
  *out = text;
  return true;
}

}  // namespace

const char* RavGXmpIptcFieldName(int32_t row) {
  constexpr int32_t n = static_cast<int32_t>(sizeof kRavGXmpIptcFields / sizeof kRavGXmpIptcFields[0]);
  // Null outside the table lets a caller count row upward from 0 until null comes back, without
  // knowing the size.
  return row >= 0 && row < n ? kRavGXmpIptcFields[row].name : nullptr;
}

// Returns 0 only with a non-empty text; on failure the output keeps its content, in contrast to
// GetIptcItemText. The packet is fetched and parsed anew on each call, which counts when many
// names are asked for in a row.
int16_t GetXmpItemText(RavZString name, RavZString* out, RavZTiffExif* exif) {
  if (!exif || !out) return -1;
  RavZBufferINT8U packet;
  if (exif->GetXMPPacket(packet) != 0) return -1;
  RavZTiffExifXMP xmp;
  if (xmp.ReadFromBuffer(packet) != 0) return -1;
  for (const RavGXmpIptcField& row : kRavGXmpIptcFields) {
    if (!RavGItemIs(name, row.name)) continue;
    // A row without an answer does not end the search, because a later row may have the same name.
    if (RavGXmpRow(xmp, row, out)) return 0;
  }
  return -1;
}

int16_t GetIptcItemText(RavZString name, RavZString* out, RavZTiffExif* exif) {
  if (!out) return -1;
  // Emptied before any other test, so text from an earlier attempt does not survive a failed
  // look-up.
  out->Empty();
  if (!exif) return -1;
  // The record is owned here and deleted on return. The element pointers below are used only while
  // it exists, and the texts are built from their bytes before that.
  const std::unique_ptr<RavZIptcRecord> record(exif->GetIptcRecord());
  if (!record) return -1;
  const int32_t count = record->GetCount();
  for (const RavGXmpIptcField& row : kRavGXmpIptcFields) {
    if (!RavGItemIs(name, row.name)) continue;
    for (int32_t i = 0; i < count; ++i) {
      const RavZIptcElem* e = record->GetElem(i);
      // The dataset number alone is not enough: it is unique only within its record.
      if (!e || e->m_record != row.record || e->m_dataset != row.dataset) continue;
      switch (row.iimKind) {
        // The first dataset that matches is the answer, even when its text is empty; repeats are
        // ignored.
        case 1: *out = RavGIptcText(e); return 0;
        case 2: {
          RavZString text = RavGIptcText(e);
          // Collects the repeats in stored order, beginning behind the first match: two 2:25
          // datasets "sky" and "sea" give "sky, sea". They need not be adjacent.
          for (int32_t j = i + 1; j < count; ++j) {
            const RavZIptcElem* later = record->GetElem(j);
            if (!later || later->m_record != e->m_record || later->m_dataset != e->m_dataset) continue;
            text += ", ";
            text += RavGIptcText(later);
          }
          *out = text;
          return 0;
        }
        case 3:
          // The date in 2:55 and the time in 2:60 form one text. The time is searched from the
          // start of the record because it may be stored before the date.
          if (row.dataset == 55) {
            for (int32_t j = 0; j < count; ++j) {
              const RavZIptcElem* time = record->GetElem(j);
              if (!time || time->m_record != 2 || time->m_dataset != 60 || time->GetLength() <= 0) continue;
              const int64_t t = BF::ParseIptcDateTime(e->GetData(), e->GetLength(), time->GetData(), time->GetLength());
              // Formatted only when the parsed time is positive; otherwise the output remains as
              // emptied at the start.
              if (t > 0) BF::FormatExifDateTime(*out, t);
              break;
            }
          }
          return 0;
        default: break;
      }
    }
  }
  return -1;
}

int16_t RavGFormatTagItem(const RavZString& name, RavZTiffExif* exif, bool raw, RavZString* out) {
  if (!exif || !out) return -1;
  // Must come first: a tag item without a value ends here with -1 and is not replaced by an XMP or
  // IPTC entry.
  const int16_t st = RavGItemTag(name, exif, raw, out);
  if (st != 1) return st;
  if (RavGItemIs(name, "Lens") || RavGItemIs(name, "LensID")) {
    const int16_t lens = RavGItemLens(exif, RavGItemIs(name, "LensID"), out);
    if (lens != 1) return lens;
  }
  // XMP has precedence over IPTC. The IPTC look-up is the last resort, so its status is the final
  // one.
  if (GetXmpItemText(name, out, exif) == 0) return 0;
  return GetIptcItemText(name, out, exif);
}

// --- The document's items -------------------------------------------------------------------

namespace {

// A file the engine develops as raw data (not a TIFF or JPEG developed as
// an image).
bool RavGItemIsRawDocument(RavGFileData* document) {
  return document->IsMainDevelopable() && !document->IsImageFileDevelop();
}

int16_t RavGItemFileSize(RavGFileData* document, RavZString* out) {
  // The exact byte count accompanies each rounded size. The comparisons are strict, so a size of
  // exactly one unit stays in the smaller one: 1024 gives "1024Byte", 1536 gives "1.50KB
  // (1536Byte)" and 1048576 gives "1024.00KB (1048576Byte)".
  const int32_t s = document->GetMainFileSize(false);
  const double x = static_cast<double>(s);
  if (x / 1073741824.0 > 1)
    out->Format("%.2fGB (%dByte)", x / 1073741824.0, s);
  else if (x / 1048576.0 > 1)
    out->Format("%.2fMB (%dByte)", x / 1048576.0, s);
  else if (x / 1024.0 > 1)
    out->Format("%.2fKB (%dByte)", x / 1024.0, s);
  else
    out->Format("%dByte", s);
  return 0;
}

int16_t RavGItemFileTime(RavGFileData* document, RavZString* out) {
  // Preset to -1 in case the document stores no time. The fields are split in local time, so the
  // text depends on the time zone of the machine.
  int32_t t = -1;
  document->GetMainFileTime(&t, false);
  const RavZTime time(t);
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (time.GetLocalFields(&year, &month, &day, &hour, &minute, &second) != 0) return -1;
  out->Format("%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return 0;
}

}  // namespace

// width and height may each be null. Raw documents report the default developed rectangle and fail
// if it is empty, leaving both outputs unchanged. Other files report the stored tags, where a
// missing one arrives as kRavGItemMissing with status 0, so callers have to test the value too.
int16_t GetFileImageSize(int32_t* width, int32_t* height, RavGFileData* document, RavZTiffExif* exif) {
  if (!document) return -1;
  // The caller may pass an EXIF object it already has; otherwise the document's own is used.
  // Without one the call fails for raw documents too, although their size does not come from it.
  if (!exif) exif = document->GetTiffExif(false, false);
  if (!exif) return -1;
  if (RavGItemIsRawDocument(document)) {
    const RavZRect r = document->GetDefaultDevelopedImageRect(false);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return -1;
    if (width) *width = w;
    if (height) *height = h;
    return 0;
  }
  if (width) *width = exif->GetImageWidth(0);
  if (height) *height = exif->GetImageLength(0);
  return 0;
}

int16_t GetFileInfoItemText(RavZString name, RavZString* out, RavGFileData* document, RavZTiffExif* exif) {
  if (!document || !out) return -1;
  // The four file items are answered before the EXIF data is asked for, so they work for a file
  // that has none.
  if (RavGItemIs(name, "FileName")) {
    RavYPathSpecA path;
    *out = document->GetMainPathA(path).GetFileName();
    return 0;
  }
  if (RavGItemIs(name, "FileSize")) return RavGItemFileSize(document, out);
  if (RavGItemIs(name, "FilePath")) {
    RavYPathSpecA path;
    document->GetMainPathA(path);
    *out = path.GetDir().GetPath();
    return 0;
  }
  if (RavGItemIs(name, "FileUpdateTime")) return RavGItemFileTime(document, out);

  if (!exif) exif = document->GetTiffExif(false, false);
  if (!exif) return -1;
  // Decides both who answers the geometry items below and which tag items RavGFormatTagItem
  // refuses.
  const bool raw = RavGItemIsRawDocument(document);
  if (raw) {
    // The developed image's geometry stands for the stored one.
    if (RavGItemIs(name, "ImageWidth") || RavGItemIs(name, "ImageLength")) {
      // The edges are differences of the rectangle, which need not begin at 0: left 8 and right
      // 6008 give a width of 6000.
      const RavZRect r = document->GetDefaultDevelopedImageRect(false);
      out->Format("%d", RavGItemIs(name, "ImageWidth") ? r.right - r.left : r.bottom - r.top);
      return 0;
    }
    if (RavGItemIs(name, "PixelSize")) {
      int32_t w = 0, h = 0;
      if (GetFileImageSize(&w, &h, document, exif) != 0 || w == kRavGItemMissing) return -1;
      out->Format("%d x %d", w, h);
      return 0;
    }
    if (RavGItemIs(name, "Orientation")) {
      // Combines the turn chosen for development with the one recorded by the camera, as the
      // stored tag alone would not describe the developed image. The result uses the same codes 1
      // to 8 and texts 131 to 138 as the tag.
      const int32_t v =
          BF::ComposeInverseOrientation(document->GetDevelopOrientation(), document->GetRecordedOrientation());
      if (v < 1 || v > 8) return -1;
      *out = RavGFormatLocalisedNumbers(RavGItemText(130 + v), &v, 1);
      return 0;
    }
  }
  // For raw documents the names handled above have already returned; the flag makes the remaining
  // items that describe the stored data fail.
  return RavGFormatTagItem(name, exif, raw, out);
}
