/*
 * Holds one TIFF/EXIF directory entry: tag number, type, count, and a block of values in the
 * host's byte order. ReadEntry decodes the 12-byte entry and loads values of up to four bytes at
 * once. For larger ones it keeps only their position, which GetValueLocation hands out so that the
 * bytes can be fetched and passed to SetValueFromBytes. The getters read the loaded block, the
 * setters replace it through SetRaw, and WriteEntry and WriteValueBytes turn it back into file
 * bytes of either order. Failures are reported as -1, and Dump lists an entry as text.
 */
#include "RavZ/tiffexif/RavZTiffExifTag.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

RavZByteOrder TagOrderOf(bool bigEndian) { return bigEndian ? RavZByteOrder::Big : RavZByteOrder::Little; }

// Appends printf-style text (at most 127 bytes of it) to a std::string,
// which grows geometrically: a tag's dump is built there and handed to the
// caller's RavZString in one append, as each RavZString append copies the
// whole text.
void AppendF(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& text, const char* format, ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, or a negative number on error. A
  // result of 200 therefore appends the 127 bytes that were really written, and an error appends
  // nothing.
  if (n > 0) text.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof(line) - 1));
}

// Reads element number index, counted in elements of T and not in bytes: index 3 of uint16_t
// starts at byte 6. Copying into a local avoids any need for the block to be aligned for T.
template <class T>
T ValueAt(const RavZByteView& bytes, uint64_t index) {
  T value{};
  bytes.copyAt(index * sizeof(T), &value, sizeof(T));
  return value;
}

// A double truncated toward zero into 32 bits; NaN fails, the rest saturates.
bool TruncateToInt32(double v, int32_t& out) {
  // NaN compares false with both limits below, so without this test it would reach the cast.
  // Casting NaN or an out-of-range double to int32_t is undefined behaviour in C++, which is why
  // the limits come first too.
  if (std::isnan(v)) return false;
  if (v >= 2147483647.0) {
    out = INT32_MAX;
  } else if (v <= -2147483648.0) {
    out = INT32_MIN;
  } else {
    // In range by now, so the cast just drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    out = static_cast<int32_t>(v);
  }
  return true;
}

// Searched from the top by FindTagName, so the order needs no sorting, but the closing pair with
// tag 0 must stay last because it ends the search. Names are not unique: FocalPlaneXResolution
// stands for both 37390 and 41486. Numbers 1 and 2 carry the interoperability names; a directory
// that uses them differently, such as GPS, needs its own table passed to FindTagName.
const RavZTiffExifTagName kDefaultTagNames[] = {
    {254, "NewSubFileType"},
    {256, "ImageWidth"},
    {257, "ImageHeight"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterpretation"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {280, "MinSampleValue"},
    {281, "MaxSampleValue"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfiguration"},
    {296, "ResolutionUnit"},
    {301, "TransferFunction"},
    {305, "Software"},
    {306, "DateTime"},
    {315, "Artist"},
    {317, "Predictor"},
    {318, "WhitePoint"},
    {319, "PrimaryChromaticities"},
    {322, "TileWidth"},
    {323, "TileLength"},
    {324, "TileOffsets"},
    {325, "TileByteCounts"},
    {330, "SubIFDOffset"},
    {513, "JPEGInterchangeFormat"},
    {514, "JPEGInterchangeFormatLength"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    {700, "XML MetaData"},
    {33723, "IPTC IIM"},
    {34310, "Leaf MakerNote"},
    {34665, "ExifIFDPointer"},
    {34675, "ICCProfile"},
    {34853, "GPSIFDPointer"},
    {50341, "PIM"},
    {33421, "CFARepeatPatternDim"},
    {33422, "CFAPattern"},
    {34857, "Interlace"},
    {37390, "FocalPlaneXResolution"},
    {37391, "FocalPlaneYResolution"},
    {37392, "FocalPlaneResolutionUnit"},
    {37397, "ExposureIndex"},
    {37398, "TIFF/EP StandardID"},
    {37399, "SensingMethod"},
    {50706, "DNG Version"},
    {50707, "DNG Backward Version"},
    {50708, "Unique Camera Model"},
    {50709, "Localized Camera Model"},
    {50710, "CFA Plane Color"},
    {50711, "CFA Layout"},
    {50712, "Linearization Table"},
    {50713, "Black Level Repeat Dim"},
    {50714, "Black Level"},
    {50715, "Black Level Delta H"},
    {50716, "Black Level Delta V"},
    {50717, "White Level"},
    {50718, "Default Scale"},
    {50780, "Best Quality Scale"},
    {50719, "Default Crop Origin"},
    {50720, "Default Crop Size"},
    {50778, "Default Calibration Illuminant 1"},
    {50779, "Default Calibration Illuminant 2"},
    {50721, "Color Matrix 1"},
    {50722, "Color Matrix 2"},
    {50723, "Camera Calibration 1"},
    {50724, "Camera Calibration 2"},
    {50725, "Reduction Matrix 1"},
    {50726, "Reduction Matrix 2"},
    {50727, "Analog Balance"},
    {50728, "As Shot Neutral"},
    {50729, "As Shot White XY"},
    {50730, "Baseline Exposure"},
    {50731, "Baseline Noise"},
    {50732, "Baseline Sharpness"},
    {50733, "Bayer Green Split"},
    {50734, "Linear Responce Limit"},
    {50735, "Camera Serial No"},
    {50736, "Lens Info"},
    {50737, "Chroma Blur Radius"},
    {50738, "Anti Alias Strength"},
    {50740, "DNG Private Data"},
    {50741, "Maker Note Safety"},
    {50739, "Shadow Scale"},
    {50781, "Raw Data Unique ID"},
    {50827, "Original Raw File Name"},
    {50828, "Original Raw File Data"},
    {50829, "Active Area"},
    {50830, "Masked Areas"},
    {50831, "As Shot ICC Profile"},
    {50832, "As Shot Pre Profile Matrix"},
    {50833, "Current ICC Profile"},
    {50834, "Current Pre Profile Matrix"},
    {33432, "CopyRight"},
    {33434, "ExposureTime"},
    {33437, "FNumber"},
    {34850, "ExposureProgram"},
    {34852, "SpectralSensitivity"},
    {34855, "ISOSpeedRatings"},
    {34856, "OECF"},
    {36864, "ExifVersion"},
    {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"},
    {37378, "ApertureValue"},
    {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"},
    {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"},
    {37383, "MeteringMode"},
    {37384, "LightSource"},
    {37385, "Flash"},
    {37386, "FocalLength"},
    {37396, "SubjectArea"},
    {37500, "MakerNote"},
    {37510, "UserComment"},
    {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"},
    {37522, "SubSecTimeDigitized"},
    {40960, "FlashPixVersion"},
    {40961, "ColorSpace"},
    {40962, "PixelXDimension"},
    {40963, "PixelYDimension"},
    {40964, "RelatedSoundFile"},
    {40965, "InterOperabilityIFDPointer"},
    {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"},
    {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"},
    {41493, "ExposureIndex"},
    {41495, "SensingMethod"},
    {41728, "FileSource"},
    {41729, "SceneType"},
    {41730, "CFAPattern"},
    {41985, "CustomRendered"},
    {41986, "ExposureMode"},
    {41987, "WhiteBalance"},
    {41988, "DigitalZoomRatio"},
    {41989, "FocalLength35mm"},
    {41990, "SceneCaptureType"},
    {41991, "GainControl"},
    {41992, "Contrast"},
    {41993, "Saturation"},
    {41994, "Sharpness"},
    {41995, "DeviceSettingDescription"},
    {41996, "SubjectDistanceRange"},
    {42016, "ImageUniqueID"},
    {42240, "Gamma"},
    {1, "InteroperabilityIndex"},
    {2, "InteroperabilityVersion"},
    {4096, "RelatedImageFileFormat"},
    {4097, "RelatedImageWidth"},
    {4098, "RelatedImageLength"},
    {0, nullptr},
};

// Adding or removing a name means changing this number as well, or the build stops here.
static_assert(sizeof(kDefaultTagNames) / sizeof(kDefaultTagNames[0]) == 167, "166 names and the closing pair");

}  // namespace

// The position is copied along with the values, so a copy of an entry whose values are not loaded
// yet can still be located and loaded. The self test keeps m_values from being assigned to itself.
void RavZTiffExifTag::Assign(const RavZTiffExifTag& other) {
  if (this == &other) return;
  m_tag = other.m_tag;
  m_type = other.m_type;
  m_count = other.m_count;
  m_valuePosition = other.m_valuePosition;
  m_values.Assign(other.m_values);
  m_fileEntryIndex = other.m_fileEntryIndex;
}

// Multiplies in 64 bits, as count comes straight from the file: 4294967295 doubles make
// 34359738360 bytes, which would wrap in 32 bits. An unknown type gives 0, the same as an empty
// entry, so callers that must tell them apart ask GetTypeSize as well.
uint64_t RavZTiffExifTag::GetValueByteSize() const {
  const int32_t size = GetTypeSize(m_type);
  return size < 0 ? 0 : static_cast<uint64_t>(m_count) * static_cast<uint64_t>(size);
}

// The view points into m_values and owns nothing; it must not be used after the block is freed or
// allocated again. Its numbers are in host order, except for the IPTC tag, whose bytes stay as
// they were in the file.
RavZByteView RavZTiffExifTag::GetValueBytes() const {
  return RavZByteView(m_values.GetAt(0), static_cast<uint64_t>(m_values.GetValidCount()));
}

// Takes the 12 bytes of an entry: tag (2), type (2), count (4), value or offset (4). entryPosition
// is where the entry starts in the file and serves only to work out where inline values lie. A
// return of 0 does not mean that values are present: the count may be zero or the values may lie
// elsewhere, which IsUnloaded tells.
int16_t RavZTiffExifTag::ReadEntry(RavZByteView entry, uint32_t entryPosition, bool bigEndian) {
  RavZByteReader reader(entry, TagOrderOf(bigEndian));
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;
  // Everything is read into locals first, so an entry that is too short leaves the tag as it was.
  // Later failures leave the new tag, type and count in place without values.
  if (!reader.tryRead(tag) || !reader.tryRead(type) || !reader.tryRead(count) || !reader.tryRead(value)) return -1;
  // The old values must go before the new ones come: SetValueFromBytes refuses a tag that already
  // holds some.
  m_values.Free();
  m_tag = tag;
  m_type = type;
  m_count = count;
  m_valuePosition = value;
  if (count == 0) return 0;
  if (GetTypeSize(type) < 0) return -1;
  const uint64_t bytes = GetValueByteSize();
  // A block of 2^31 bytes or more cannot be held: refused like an unknown type.
  if (bytes > RAVZ_TIFF_MAX_VALUE_BYTES) return -1;
  // Up to four bytes sit in the entry itself; beyond that the last field is an offset. Two SHORTs
  // (4 bytes) are inline, three (6 bytes) are not and stay unloaded with m_valuePosition as their
  // offset.
  if (bytes > 4) return 0;
  // Inline values start 8 bytes into the entry, so for an entry at 10 the position becomes 18.
  // GetValueLocation then gives a usable place for them as well.
  m_valuePosition = entryPosition + 8;
  RavZByteView inlineBytes;
  // The bytes are taken from the entry again and not from the number read above, since that was
  // swapped as one 32-bit word. Two big-endian SHORTs would come out of it in the wrong order on a
  // little-endian host.
  if (!entry.trySub(8, bytes, inlineBytes)) return -1;
  return SetValueFromBytes(inlineBytes, bigEndian);
}

// Loads the values from file bytes, swapping each element to host order. The tag must have its
// type and count set and hold no values yet; bytes may be longer than needed, and the rest is
// ignored.
int16_t RavZTiffExifTag::SetValueFromBytes(RavZByteView bytes, bool bigEndian) {
  if (HasValueBytes()) return -1;
  const int32_t size = GetTypeSize(m_type);
  if (size < 0 || m_count == 0) return -1;
  const uint64_t total = GetValueByteSize();
  // The upper limit is checked before the cast to int32_t in the allocation, and a source shorter
  // than count times size is refused before anything is allocated.
  if (total > RAVZ_TIFF_MAX_VALUE_BYTES || bytes.size() < total) return -1;
  if (m_values.Alloc(static_cast<int32_t>(total), true) == nullptr) return -1;
  uint8_t* out = m_values.GetAt(0);
  RavZByteReader reader(bytes, TagOrderOf(bigEndian));
  // IPTC data is copied byte for byte whatever type the entry declares, so a LONG count still
  // sizes the block but no word is swapped. WriteValueBytes makes the same test; the two must
  // change together, or reading and writing would no longer give back the same bytes.
  if (m_tag == RAVZ_TAG_IPTC_NAA || size == 1) {
    reader.getBytes(out, total);
  } else if (size == 2) {
    reader.readArray(reinterpret_cast<uint16_t*>(out), m_count);
  } else if (size == 4) {
    // FLOAT values are 32-bit patterns like the others.
    reader.readArray(reinterpret_cast<uint32_t*>(out), m_count);
  } else if (m_type == RAVZ_TIFF_DOUBLE) {
    reader.readArray(reinterpret_cast<uint64_t*>(out), m_count);
  } else {
    // RATIONAL and SRATIONAL: numerator and denominator each swapped, never exchanged.
    reader.readArray(reinterpret_cast<uint32_t*>(out), static_cast<uint64_t>(m_count) * 2);
  }
  // Dropping the half-filled block puts the tag back into its unloaded state, so a later call with
  // good bytes can still succeed.
  if (reader.failed()) {
    m_values.Free();
    return -1;
  }
  return 0;
}

// Tells where values still to be loaded lie and how many bytes to fetch, without padding. False,
// with both outputs zero, when the values are already there, the count is zero, or the type or
// size cannot be handled.
bool RavZTiffExifTag::GetValueLocation(uint32_t& offset, uint32_t& byteSize) const {
  offset = 0;
  byteSize = 0;
  if (HasValueBytes() || GetTypeSize(m_type) < 0 || m_count == 0) return false;
  const uint64_t bytes = GetValueByteSize();
  if (bytes > RAVZ_TIFF_MAX_VALUE_BYTES) return false;
  offset = m_valuePosition;
  byteSize = static_cast<uint32_t>(bytes);
  return true;
}

// Shared body of the typed getters: copies the block unchanged into the caller's buffer when the
// stored type is exactly the one asked for. T must have the byte size of that type, since the copy
// length is sizeof(T) times the count. No conversion is done; GetLONGArray and GetDoubleArray are
// there for that.
template <class T, class B>
int16_t RavZTiffExifTag::GetTyped(B& out, uint32_t type) const {
  if (!HasValueBytes() || m_type != type) return -1;
  // The count fits int32_t because the loaders and setters bound the whole block by
  // RAVZ_TIFF_MAX_VALUE_BYTES, and no element is smaller than one byte.
  if (out.Alloc(static_cast<int32_t>(m_count), true) == nullptr) return -1;
  std::memcpy(out.GetAt(0), m_values.GetAt(0), sizeof(T) * m_count);
  return 0;
}

int16_t RavZTiffExifTag::GetBYTE(RavZBufferINT8U& out) const { return GetTyped<uint8_t>(out, RAVZ_TIFF_BYTE); }
int16_t RavZTiffExifTag::GetASCII(RavZString& out) const {
  if (!HasValueBytes() || m_type != RAVZ_TIFF_ASCII) return -1;
  // Hands over all m_count bytes, so a terminating NUL counted by the entry is part of the length
  // given here.
  out.SetLengthCopy(reinterpret_cast<const char*>(m_values.GetAt(0)), m_count);
  return 0;
}
int16_t RavZTiffExifTag::GetSHORT(RavZBufferINT16U& out) const { return GetTyped<uint16_t>(out, RAVZ_TIFF_SHORT); }
int16_t RavZTiffExifTag::GetLONG(RavZBufferINT32U& out) const {
  // Offsets of type IFD are accepted as LONG: for such an entry the type asked for becomes IFD, so
  // the test in GetTyped passes. For other types it asks for LONG and fails if the entry is not
  // one.
  return GetTyped<uint32_t>(out, m_type == RAVZ_TIFF_IFD ? RAVZ_TIFF_IFD : RAVZ_TIFF_LONG);
}
int16_t RavZTiffExifTag::GetRATIONAL(RavZBufferRavZTiffExifRational& out) const {
  return GetTyped<RavZTiffExifRational>(out, RAVZ_TIFF_RATIONAL);
}
int16_t RavZTiffExifTag::GetSBYTE(RavZBufferINT8S& out) const { return GetTyped<int8_t>(out, RAVZ_TIFF_SBYTE); }
int16_t RavZTiffExifTag::GetUNDEFINED(RavZBufferINT8U& out) const {
  return GetTyped<uint8_t>(out, RAVZ_TIFF_UNDEFINED);
}
int16_t RavZTiffExifTag::GetSSHORT(RavZBufferINT16S& out) const { return GetTyped<int16_t>(out, RAVZ_TIFF_SSHORT); }
int16_t RavZTiffExifTag::GetSLONG(RavZBufferINT32S& out) const { return GetTyped<int32_t>(out, RAVZ_TIFF_SLONG); }
int16_t RavZTiffExifTag::GetSRATIONAL(RavZBufferRavZTiffExifSrational& out) const {
  return GetTyped<RavZTiffExifSrational>(out, RAVZ_TIFF_SRATIONAL);
}
int16_t RavZTiffExifTag::GetFLOAT(RavZBufferFLT32& out) const { return GetTyped<float>(out, RAVZ_TIFF_FLOAT); }
int16_t RavZTiffExifTag::GetDOUBLE(RavZBufferFLT64& out) const { return GetTyped<double>(out, RAVZ_TIFF_DOUBLE); }

// Gives the values as they would stand in a file of the chosen byte order, whatever order they
// were read from. WriteValueBytes is called twice, first for the size and then for the bytes.
int16_t RavZTiffExifTag::GetFileBytes(RavZBufferINT8U& out, bool bigEndian) const {
  if (!HasValueBytes()) return -1;
  uint32_t padded = 0;
  // The padded size can be one more than the value size, so it is checked against INT32_MAX again
  // before the cast. An entry without bytes also ends here.
  if (WriteValueBytes(nullptr, &padded, bigEndian) != 0 || padded == 0 || padded > INT32_MAX) return -1;
  // A scratch buffer takes the padding byte that WriteValueBytes adds to odd sizes. Five bytes are
  // written as six, and out receives the five.
  RavZBufferINT8U bytes;
  if (bytes.Alloc(static_cast<int32_t>(padded), true) == nullptr) return -1;
  if (WriteValueBytes(bytes.GetAt(0), nullptr, bigEndian) != 0) return -1;
  const int32_t count = static_cast<int32_t>(GetValueByteSize());
  if (out.Alloc(count, true) == nullptr) return -1;
  std::memcpy(out.GetAt(0), bytes.GetAt(0), static_cast<size_t>(count));
  return 0;
}

// Widens BYTE, SHORT, LONG and IFD values to 32 bits without sign, so code reading offsets or
// sizes need not care which type the file chose. Signed, rational and floating types are refused.
int16_t RavZTiffExifTag::GetLONGArray(RavZBufferINT32U& out) const {
  if (!HasValueBytes()) return -1;
  if (m_type != RAVZ_TIFF_BYTE && m_type != RAVZ_TIFF_SHORT && m_type != RAVZ_TIFF_LONG && m_type != RAVZ_TIFF_IFD)
    return -1;
  if (out.Alloc(static_cast<int32_t>(m_count), true) == nullptr) return -1;
  const RavZByteView bytes = GetValueBytes();
  uint32_t* dst = out.GetAt(0);
  for (uint32_t i = 0; i < m_count; ++i) {
    if (m_type == RAVZ_TIFF_BYTE) {
      dst[i] = ValueAt<uint8_t>(bytes, i);
    } else if (m_type == RAVZ_TIFF_SHORT) {
      dst[i] = ValueAt<uint16_t>(bytes, i);
    } else {
      dst[i] = ValueAt<uint32_t>(bytes, i);
    }
  }
  return 0;
}

// Converts the unsigned integer and the rational types. SLONG, FLOAT and DOUBLE are refused here,
// although GetDoubleValue takes them one at a time.
int16_t RavZTiffExifTag::GetDoubleArray(RavZBufferFLT64& out) const {
  if (!HasValueBytes()) return -1;
  switch (m_type) {
    case RAVZ_TIFF_BYTE:
    case RAVZ_TIFF_SHORT:
    case RAVZ_TIFF_LONG:
    case RAVZ_TIFF_IFD:
    case RAVZ_TIFF_RATIONAL:
    case RAVZ_TIFF_SRATIONAL:
      break;
    default:
      return -1;
  }
  if (out.Alloc(static_cast<int32_t>(m_count), true) == nullptr) return -1;
  const RavZByteView bytes = GetValueBytes();
  double* dst = out.GetAt(0);
  for (uint32_t i = 0; i < m_count; ++i) {
    switch (m_type) {
      case RAVZ_TIFF_BYTE:
        dst[i] = ValueAt<uint8_t>(bytes, i);
        break;
      case RAVZ_TIFF_SHORT:
        dst[i] = ValueAt<uint16_t>(bytes, i);
        break;
      case RAVZ_TIFF_RATIONAL: {
        const auto r = ValueAt<RavZTiffExifRational>(bytes, i);
        // A zero denominator is not replaced in this method: by IEEE rules 5/0 becomes infinity
        // and 0/0 NaN. GetDoubleValue gives RAVZ_EXIF_UNDEFINED instead.
        dst[i] = static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
        break;
      }
      case RAVZ_TIFF_SRATIONAL: {
        const auto r = ValueAt<RavZTiffExifSrational>(bytes, i);
        dst[i] = static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
        break;
      }
      default:
        dst[i] = ValueAt<uint32_t>(bytes, i);
        break;
    }
  }
  return 0;
}

// One element as a 32-bit integer, converted from whatever numeric type the entry has; IFD is not
// among them. On -1, which covers an index past the count, a zero denominator and NaN, out keeps
// its old value.
int16_t RavZTiffExifTag::GetValue(int32_t& out, uint32_t index) const {
  if (!HasValueBytes() || index >= m_count) return -1;
  const RavZByteView bytes = GetValueBytes();
  switch (m_type) {
    case RAVZ_TIFF_BYTE:
    case RAVZ_TIFF_ASCII:
    case RAVZ_TIFF_UNDEFINED:
      out = ValueAt<uint8_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_SBYTE:
      out = ValueAt<int8_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_SHORT:
      out = ValueAt<uint16_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_SSHORT:
      out = ValueAt<int16_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_LONG:
    case RAVZ_TIFF_SLONG:
      // The bits are kept, not the value: a LONG of 4294967295 comes out as -1, and a caller
      // expecting large unsigned numbers casts back to uint32_t.
      out = static_cast<int32_t>(ValueAt<uint32_t>(bytes, index));
      return 0;
    case RAVZ_TIFF_RATIONAL: {
      // The unsigned quotient kept as its 32-bit word, like a LONG.
      const auto r = ValueAt<RavZTiffExifRational>(bytes, index);
      if (r.denominator == 0) return -1;
      // Integer division drops the fraction, so 7/2 gives 3.
      out = static_cast<int32_t>(r.numerator / r.denominator);
      return 0;
    }
    case RAVZ_TIFF_SRATIONAL: {
      const auto r = ValueAt<RavZTiffExifSrational>(bytes, index);
      if (r.denominator == 0) return -1;
      // Divided in 64 bits because -2147483648 / -1 is 2147483648, which overflows int32_t. That
      // is the one quotient above INT32_MAX, and the next line turns it into INT32_MAX.
      const int64_t q = static_cast<int64_t>(r.numerator) / static_cast<int64_t>(r.denominator);
      out = q > INT32_MAX ? INT32_MAX : static_cast<int32_t>(q);
      return 0;
    }
    case RAVZ_TIFF_FLOAT:
      return TruncateToInt32(ValueAt<float>(bytes, index), out) ? 0 : -1;
    case RAVZ_TIFF_DOUBLE:
      return TruncateToInt32(ValueAt<double>(bytes, index), out) ? 0 : -1;
    default:
      return -1;
  }
}

// Like GetValue but in double, so LONG keeps its full unsigned range. A rational with denominator
// zero counts as a success here and yields RAVZ_EXIF_UNDEFINED; callers have to compare with that
// value as well as test the status.
int16_t RavZTiffExifTag::GetDoubleValue(double& out, uint32_t index) const {
  if (!HasValueBytes() || index >= m_count) return -1;
  const RavZByteView bytes = GetValueBytes();
  switch (m_type) {
    case RAVZ_TIFF_BYTE:
    case RAVZ_TIFF_ASCII:
    case RAVZ_TIFF_UNDEFINED:
      out = ValueAt<uint8_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_SBYTE:
      out = ValueAt<int8_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_SHORT:
      out = ValueAt<uint16_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_SSHORT:
      out = ValueAt<int16_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_LONG:
      out = ValueAt<uint32_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_SLONG:
      out = ValueAt<int32_t>(bytes, index);
      return 0;
    case RAVZ_TIFF_RATIONAL: {
      const auto r = ValueAt<RavZTiffExifRational>(bytes, index);
      if (r.denominator == 0) {
        out = RAVZ_EXIF_UNDEFINED;
      } else if (r.numerator / r.denominator >= 1000000000u) {
        out = 1e9;
      } else {
        out = static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
      }
      return 0;
    }
    case RAVZ_TIFF_SRATIONAL: {
      const auto r = ValueAt<RavZTiffExifSrational>(bytes, index);
      if (r.denominator == 0) {
        out = RAVZ_EXIF_UNDEFINED;
        return 0;
      }
      // Widened to 64 bits for the same reason as in GetValue: the lowest int32_t divided by -1
      // does not fit 32 bits.
      const int64_t q = static_cast<int64_t>(r.numerator) / static_cast<int64_t>(r.denominator);
      if (q >= 1000000000) {
        out = 1e9;
      } else if (q < -999999999) {
        out = -1e9;
      } else {
        out = static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
      }
      return 0;
    }
    case RAVZ_TIFF_FLOAT:
      out = ValueAt<float>(bytes, index);
      return 0;
    case RAVZ_TIFF_DOUBLE:
      out = ValueAt<double>(bytes, index);
      return 0;
    default:
      return -1;
  }
}

// All setters end here. The values are in host order and copied, so the caller keeps its own; they
// must not point into this tag's block, which is freed before the copy.
int16_t RavZTiffExifTag::SetRaw(uint16_t tag, uint32_t type, const void* values, int32_t count) {
  const int32_t size = GetTypeSize(type);
  // Stays 0 for a count of zero or less, so a negative count is never turned into a huge unsigned
  // one. The test below refuses such counts.
  const uint64_t total = count > 0 ? static_cast<uint64_t>(count) * static_cast<uint64_t>(size) : 0;
  m_values.Free();
  m_tag = tag;
  m_type = type;
  // The count is set again only after the copy has succeeded. A failed call therefore leaves an
  // entry with the new tag and type but no values, which WriteEntry refuses.
  m_count = 0;
  if (values == nullptr || count <= 0 || total > RAVZ_TIFF_MAX_VALUE_BYTES) return -1;
  if (m_values.Alloc(static_cast<int32_t>(total), true) == nullptr) return -1;
  std::memcpy(m_values.GetAt(0), values, total);
  m_count = static_cast<uint32_t>(count);
  return 0;
}

int16_t RavZTiffExifTag::SetBYTE(uint16_t tag, const uint8_t* bytes, int32_t count) {
  return SetRaw(tag, RAVZ_TIFF_BYTE, bytes, count);
}
int16_t RavZTiffExifTag::SetBYTE(uint16_t tag, const RavZBufferINT8U& bytes) {
  // An empty buffer has count 0, so this and the other buffer forms return -1 and leave the tag
  // without values.
  return SetRaw(tag, RAVZ_TIFF_BYTE, bytes.GetAt(0), bytes.GetValidCount());
}
int16_t RavZTiffExifTag::SetBYTEValue(uint16_t tag, uint8_t value) { return SetRaw(tag, RAVZ_TIFF_BYTE, &value, 1); }
int16_t RavZTiffExifTag::SetASCII(uint16_t tag, const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // One byte is kept back for the terminator, so length + 1 stays within the limit and fits
  // int32_t. Unlike a failure in SetRaw, this one leaves the tag untouched.
  if (length >= RAVZ_TIFF_MAX_VALUE_BYTES) return -1;
  // The terminating NUL is counted, as TIFF asks for ASCII: "abc" is stored with count 4, and a
  // null or empty text with count 1.
  return SetRaw(tag, RAVZ_TIFF_ASCII, text, static_cast<int32_t>(length + 1));
}
int16_t RavZTiffExifTag::SetASCIIFromString(uint16_t tag, const RavZString& text) {
  return SetASCII(tag, static_cast<const char*>(text));
}
int16_t RavZTiffExifTag::SetSHORT(uint16_t tag, const uint16_t* values, int32_t count) {
  return SetRaw(tag, RAVZ_TIFF_SHORT, values, count);
}
int16_t RavZTiffExifTag::SetSHORT(uint16_t tag, const RavZBufferINT16U& values) {
  return SetRaw(tag, RAVZ_TIFF_SHORT, values.GetAt(0), values.GetValidCount());
}
int16_t RavZTiffExifTag::SetSHORTValue(uint16_t tag, uint16_t value) {
  return SetRaw(tag, RAVZ_TIFF_SHORT, &value, 1);
}
int16_t RavZTiffExifTag::SetLONG(uint16_t tag, const uint32_t* values, int32_t count) {
  return SetRaw(tag, RAVZ_TIFF_LONG, values, count);
}
int16_t RavZTiffExifTag::SetLONG(uint16_t tag, const RavZBufferINT32U& values) {
  return SetRaw(tag, RAVZ_TIFF_LONG, values.GetAt(0), values.GetValidCount());
}
int16_t RavZTiffExifTag::SetLONGValue(uint16_t tag, uint32_t value) { return SetRaw(tag, RAVZ_TIFF_LONG, &value, 1); }
int16_t RavZTiffExifTag::SetRATIONAL(uint16_t tag, const RavZBufferRavZTiffExifRational& values) {
  return SetRaw(tag, RAVZ_TIFF_RATIONAL, values.GetAt(0), values.GetValidCount());
}
int16_t RavZTiffExifTag::SetRATIONALValue(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  const RavZTiffExifRational value{numerator, denominator};
  return SetRaw(tag, RAVZ_TIFF_RATIONAL, &value, 1);
}
int16_t RavZTiffExifTag::SetUNDEFINED(uint16_t tag, const uint8_t* bytes, int32_t count) {
  return SetRaw(tag, RAVZ_TIFF_UNDEFINED, bytes, count);
}
int16_t RavZTiffExifTag::SetUNDEFINED(uint16_t tag, const RavZBufferINT8U& bytes) {
  return SetRaw(tag, RAVZ_TIFF_UNDEFINED, bytes.GetAt(0), bytes.GetValidCount());
}
int16_t RavZTiffExifTag::SetSSHORT(uint16_t tag, const int16_t* values, int32_t count) {
  return SetRaw(tag, RAVZ_TIFF_SSHORT, values, count);
}
int16_t RavZTiffExifTag::SetSSHORT(uint16_t tag, const RavZBufferINT16S& values) {
  return SetRaw(tag, RAVZ_TIFF_SSHORT, values.GetAt(0), values.GetValidCount());
}
int16_t RavZTiffExifTag::SetSRATIONAL(uint16_t tag, const RavZBufferRavZTiffExifSrational& values) {
  return SetRaw(tag, RAVZ_TIFF_SRATIONAL, values.GetAt(0), values.GetValidCount());
}
int16_t RavZTiffExifTag::SetSRATIONALValue(uint16_t tag, int32_t numerator, int32_t denominator) {
  const RavZTiffExifSrational value{numerator, denominator};
  return SetRaw(tag, RAVZ_TIFF_SRATIONAL, &value, 1);
}

// True for an entry that names values which are not in memory yet. Empty entries and unknown types
// are not reported, as there is nothing that could be loaded for them.
bool RavZTiffExifTag::IsUnloaded() const {
  return m_count > 0 && GetTypeSize(m_type) > 0 && !HasValueBytes();
}

// Writes the values in the chosen byte order. With a null destination it only reports the size, so
// a caller asks first, provides that many bytes, then calls again. The size is even, since TIFF
// values start on word boundaries, and it is given for unloaded values too.
int16_t RavZTiffExifTag::WriteValueBytes(uint8_t* destination, uint32_t* size, bool bigEndian) const {
  const int32_t typeSize = GetTypeSize(m_type);
  if (typeSize < 0) return -1;
  const uint64_t bytes = GetValueByteSize();
  if (bytes > RAVZ_TIFF_MAX_VALUE_BYTES) return -1;
  // Adds one byte to odd sizes: 5 becomes 6, and 4 stays 4.
  const uint32_t padded = static_cast<uint32_t>(bytes + (bytes & 1));
  if (size) *size = padded;
  if (destination == nullptr) return 0;
  // Values that were never loaded are not there to write.
  if (bytes > 0 && static_cast<uint64_t>(m_values.GetValidCount()) < bytes) return -1;
  const uint8_t* src = m_values.GetAt(0);
  if (m_tag == RAVZ_TAG_IPTC_NAA || typeSize == 1) {
    if (bytes) std::memcpy(destination, src, bytes);
  } else if (typeSize == 2) {
    for (uint32_t i = 0; i < m_count; ++i) {
      uint16_t v;
      std::memcpy(&v, src + 2 * i, 2);
      WriteUInt16(destination + 2 * i, v, bigEndian);
    }
  } else if (typeSize == 4 || m_type != RAVZ_TIFF_DOUBLE) {
    // 32-bit values, FLOAT patterns included; rationals as two words each.
    const uint64_t words = bytes / 4;
    // Counts words, not elements: two rationals are 16 bytes and so four words.
    for (uint64_t i = 0; i < words; ++i) {
      uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      WriteUInt32(destination + 4 * i, v, bigEndian);
    }
  } else {
    for (uint32_t i = 0; i < m_count; ++i) {
      double v;
      std::memcpy(&v, src + 8 * i, 8);
      WriteDouble(destination + 8 * i, v, bigEndian);
    }
  }
  // Sets the padding byte, so the output does not depend on what the destination held before.
  if (bytes & 1) destination[bytes] = 0;
  return 0;
}

// Tells a writer whether to reserve room outside the entry, and how much. The byte order passed is
// irrelevant because nothing is written. The padded size is compared, yet the answer agrees with
// the unpadded test in WriteEntry: 3 bytes pad to 4 and stay inline, 5 pad to 6 and go outside. An
// unknown type gives size 0 and false.
bool RavZTiffExifTag::IsValueOutsideEntry(uint32_t* size) const {
  uint32_t s = 0;
  if (WriteValueBytes(nullptr, &s, false) != 0) s = 0;
  if (size) *size = s;
  return s > 4;
}

// Writes the 12 bytes of the entry. For values above four bytes it stores only valueOffset; the
// caller has to write the values there itself with WriteValueBytes. For smaller ones valueOffset
// is ignored.
int16_t RavZTiffExifTag::WriteEntry(uint8_t entry[12], uint32_t valueOffset, bool bigEndian) const {
  if (m_count == 0 || GetTypeSize(m_type) < 0) return -1;
  WriteUInt16(entry, m_tag, bigEndian);
  WriteUInt16(entry + 2, static_cast<uint16_t>(m_type), bigEndian);
  WriteUInt32(entry + 4, m_count, bigEndian);
  if (GetValueByteSize() > 4) {
    WriteUInt32(entry + 8, valueOffset, bigEndian);
    return 0;
  }
  // Zeroed first, so short values are followed by zeros. One big-endian SHORT 0x0102 fills the
  // field as 01 02 00 00. If the values are not loaded, the field is written as zeros and the
  // status is -1.
  uint8_t inlineBytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const int16_t st = WriteValueBytes(inlineBytes, nullptr, bigEndian);
  std::memcpy(entry + 8, inlineBytes, 4);
  return st;
}

const RavZTiffExifTagName* RavZTiffExifTag::GetDefaultTagNameTable() { return kDefaultTagNames; }

// Looks in the caller's table first and then in the default one, so a caller can rename a tag or
// add its own. table may be null; otherwise it must end with an entry whose tag is 0, or the loop
// runs past it. Tag 0 itself can therefore not be named, and null means that neither table knows
// the tag.
const char* RavZTiffExifTag::FindTagName(uint16_t tag, const RavZTiffExifTagName* table) {
  for (const RavZTiffExifTagName* t : {table, static_cast<const RavZTiffExifTagName*>(kDefaultTagNames)}) {
    if (t == nullptr) continue;
    for (; t->tag != 0; ++t) {
      if (t->tag == tag) return t->name;
    }
  }
  return nullptr;
}

int16_t RavZTiffExifTag::Dump(RavZString& text, const RavZTiffExifTagName* table) const {
  std::string out;
  // Every way out goes through this, so the text is appended to the caller's string once and Dump
  // returns 0 even for unknown types or missing values.
  auto done = [&] {
    text += out.c_str();
    return int16_t{0};
  };
  AppendF(out, "(%5u)[0x%08x] ", m_tag, m_valuePosition);
  const char* name = FindTagName(m_tag, table);
  out += name ? name : "UNKNOWN";
  out += ":";
  // Indexed by the type number, with a null for type 0; the range test below must run before the
  // lookup. A new type needs a header here and a wider limit there.
  static const char* const kHeaders[14] = {nullptr,           "BYTE[%d] = ",      "ASCII[%d] = ",  "SHORT[%d] = ",
                                           "LONG[%d] = ",     "RATIONAL[%d] =",   "SBYTE[%d] = ",  "UNDEFINED[%d] = ",
                                           "SSHORT[%d] = ",   "SLONG[%d] = ",     "SRATIONAL[%d] =", "FLOAT[%d] =",
                                           "DOUBLE[%d] =",    "IFD[%d] = "};
  if (m_type < 1 || m_type > 13) {
    out += "UNKNOWN\n";
    return done();
  }
  AppendF(out, kHeaders[m_type], static_cast<int>(m_count));
  // Values are taken as the typed getter of the type would hand them out.
  if (!HasValueBytes() || m_count == 0) {
    out += "No Data\n";
    return done();
  }
  const RavZByteView bytes = GetValueBytes();
  if (m_type == RAVZ_TIFF_ASCII) {
    RavZString value;
    GetASCII(value);
    out += "\"";
    out += static_cast<const char*>(value);
    out += "\"\n";
    return done();
  }
  const bool integer = m_type == RAVZ_TIFF_BYTE || m_type == RAVZ_TIFF_SBYTE || m_type == RAVZ_TIFF_UNDEFINED ||
                       m_type == RAVZ_TIFF_SHORT || m_type == RAVZ_TIFF_SSHORT || m_type == RAVZ_TIFF_LONG ||
                       m_type == RAVZ_TIFF_SLONG;
  // Integers have two layouts. Up to 10 values are shown in hex and in readable form; from 11 on
  // only as hex digits, cut at 4096 values. Other types show their first 10, and IFD counts among
  // these. A SHORT entry of 300 thus lists all 300, and a RATIONAL entry of 12 lists 10, while the
  // header still gives the full count.
  const bool compact = integer && m_count > 10;
  const uint32_t shown = integer ? (compact ? (m_count < 4096 ? m_count : 4096) : m_count)
                                 : (m_count < 10 ? m_count : 10);
  for (uint32_t i = 0; i < shown; ++i) {
    switch (m_type) {
      case RAVZ_TIFF_BYTE: {
        const unsigned v = ValueAt<uint8_t>(bytes, i);
        compact ? AppendF(out, " %02x", v) : AppendF(out, " 0x%02x(%3u)", v, v);
        break;
      }
      case RAVZ_TIFF_SBYTE: {
        const int8_t v = ValueAt<int8_t>(bytes, i);
        // Goes through uint8_t so that -1 prints as ff; sign extension would make it ffffffff.
        // SSHORT does the same with uint16_t.
        const unsigned bits = static_cast<uint8_t>(v);
        compact ? AppendF(out, " %02x", bits) : AppendF(out, " 0x%02x(%4d)", bits, v);
        break;
      }
      case RAVZ_TIFF_UNDEFINED: {
        const unsigned v = ValueAt<uint8_t>(bytes, i);
        // Non-printable bytes show the half-width middle dot (byte 0xA5 of
        // the Japanese code page), written in UTF-8 so the listing stays
        // valid text.
        if (compact) {
          AppendF(out, " %02x", v);
        } else if (v >= 32 && v <= 126) {
          AppendF(out, " 0x%02x'%c'", v, static_cast<int>(v));
        } else {
          AppendF(out, " 0x%02x'\xEF\xBD\xA5'", v);
        }
        break;
      }
      case RAVZ_TIFF_SHORT: {
        const unsigned v = ValueAt<uint16_t>(bytes, i);
        compact ? AppendF(out, " %04x", v) : AppendF(out, " 0x%04x(%5u)", v, v);
        break;
      }
      case RAVZ_TIFF_SSHORT: {
        const int16_t v = ValueAt<int16_t>(bytes, i);
        const unsigned bits = static_cast<uint16_t>(v);
        compact ? AppendF(out, " %04x", bits) : AppendF(out, " 0x%04x(%6d)", bits, v);
        break;
      }
      case RAVZ_TIFF_LONG:
      case RAVZ_TIFF_IFD: {
        const unsigned v = ValueAt<uint32_t>(bytes, i);
        compact ? AppendF(out, " %08x", v) : AppendF(out, " 0x%08x(%10u)", v, v);
        break;
      }
      case RAVZ_TIFF_SLONG: {
        const int32_t v = ValueAt<int32_t>(bytes, i);
        compact ? AppendF(out, " %08x", static_cast<unsigned>(v)) : AppendF(out, " 0x%08x(%11d)", static_cast<unsigned>(v), v);
        break;
      }
      case RAVZ_TIFF_RATIONAL: {
        const auto r = ValueAt<RavZTiffExifRational>(bytes, i);
        // A zero denominator prints 0.0000 as the quotient; the two numbers printed before it
        // still show the real content.
        const double q = r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0;
        AppendF(out, " %u/%u(%10.4f)", r.numerator, r.denominator, q);
        break;
      }
      case RAVZ_TIFF_SRATIONAL: {
        const auto r = ValueAt<RavZTiffExifSrational>(bytes, i);
        const double q = r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0;
        AppendF(out, " %d/%d(%10.4f)", r.numerator, r.denominator, q);
        break;
      }
      case RAVZ_TIFF_FLOAT:
        AppendF(out, " %10.4f", static_cast<double>(ValueAt<float>(bytes, i)));
        break;
      case RAVZ_TIFF_DOUBLE:
        AppendF(out, " %10.4f", ValueAt<double>(bytes, i));
        break;
      default:
        break;
    }
  }
  out += '\n';
  return done();
}
