// The TIFF/EXIF getters over hostile bytes: Read() with automatic maker-note
// attachment (the engine's own note is always recognised), then every typed
// getter of the main, Exif, Interoperability, SubIFD and GPS lists, the
// display texts and date parsers, the structure dumps over the storage, the
// maker-note accessors of an attached parser and a direct parse with the
// engine-note parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RavZ/tiffexif/RavZTiffExifRAV.h"

namespace {

// 1048576 bytes, which also keeps the size well inside LONG when the storages are built.
constexpr size_t kMaxInput = 1 << 20;

// Runs on the main parser and on an attached maker-note parser alike. Answers are dropped, because
// a missing tag is normal here; what counts is that each getter returns without a memory error.
// The locals are shared, so a getter often receives a buffer or number that an earlier one has
// already filled.
void QueryAll(RavZTiffExif& x) {
  RavZString text;
  RavZBufferINT8U bytes;
  RavZBufferINT16U shorts;
  RavZBufferINT32U longs;
  RavZBufferRavZTiffExifRational rationals;
  int32_t a = 0, b = 0, c = 0;
  uint32_t ua = 0, ub = 0;
  double d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
  bool mirrored = false;
  // Index 1 often names no directory, so the getters are also asked about lists that are too
  // short.
  for (int32_t n = 0; n < 2; ++n) {
    // The same tag is read as a double and as an integer, so both conversions meet whatever type
    // and count the input claims.
    x.GetTagDouble(d0, n, 256);
    x.GetTagLong(a, n, 256);
    x.IsReducedResolution(n);
    x.GetImageWidth(n);
    x.GetImageLength(n);
    x.GetBitsPerSample(n);
    x.GetCompression(n);
    x.GetPredictor(n);
    x.GetPhotometricInterpretation(n);
    x.GetMake(text, n);
    x.GetModel(text, n);
    x.GetStripOffsets(longs, n);
    x.GetRotation(a, mirrored, n);
    x.GetOrientation(n);
    x.GetSamplesPerPixel(n);
    x.GetRowsPerStrip(n);
    x.GetStripByteCounts(longs, n);
    x.GetMinSampleValue(shorts, n);
    x.GetMaxSampleValue(shorts, n);
    x.GetXResolution(n);
    x.GetYResolution(n);
    x.GetResolutionUnit(n);
    x.GetSoftware(n);
    x.GetDateTime(n);
    x.GetJPEGInterchangeFormat(n);
    x.GetJPEGInterchangeFormatLength(n);
    x.GetReferenceBlackWhite(longs, n);
    x.GetExifIFDOffset(n);
    x.GetWhiteBalance(n);
    x.GetExifTagDouble(d0, n, 33434);
    x.GetExifTagLong(a, n, 34855);
    x.GetSubIFDTagDouble(d0, n, 256);
    x.GetSubIFDTagLong(a, n, 256);
    x.IsSubIFDReducedResolution(n);
    x.GetSubIFDImageWidth(n);
    x.GetSubIFDImageLength(n);
    x.GetSubIFDBitsPerSample(n);
    x.GetSubIFDCompression(n);
    x.GetSubIFDPhotometricInterpretation(n);
    x.GetSubIFDStripOffsets(longs, n);
    x.GetSubIFDSamplesPerPixel(n);
    x.GetSubIFDRowsPerStrip(n);
    x.GetSubIFDStripByteCounts(longs, n);
    x.GetSubIFDOrientation(n);
    x.GetSubIFDJPEGInterchangeFormat(n);
    x.GetSubIFDCFARepeatPatternDim(a, b, n);
    x.GetSubIFDCFAPattern(bytes, n);
    x.GetSubIFDCFAPatternCode(n);
  }
  x.GetLensName(text, false);
  x.GetLensNameFromXMP(text);
  x.GetXMPPacket(bytes);
  x.GetExposureTimeRational(ua, ub);
  x.GetExposureTime();
  x.GetFNumber();
  x.GetExposureProgram();
  x.GetPixelXDimension();
  x.GetPixelYDimension();
  x.GetISOSpeedRatings();
  x.GetExifVersion();
  x.GetDateTimeOriginal();
  x.GetDateTimeDigitized();
  x.GetShutterSpeedRational(a, b);
  x.GetShutterSpeedValue();
  x.GetApertureValue();
  x.GetExposureBiasValue();
  x.GetSubjectDistance();
  x.GetMeteringMode();
  x.GetFlash(&a, &b, &c);
  x.GetColorSpace();
  x.GetFocalLength();
  x.GetUserCommentBytes(bytes);
  x.GetUserComment(text);
  x.GetSubSecTimeOriginal();
  x.GetSubSecTimeDigitized();
  x.GetCFAPattern(&a, &b, bytes);
  x.GetCFAPatternCode();
  x.GetExposureMode();
  x.GetFocalPlaneXResolutionRational(ua, ub);
  x.GetFocalPlaneXResolution();
  x.GetFocalPlaneYResolutionRational(ua, ub);
  x.GetFocalPlaneYResolution();
  x.GetFocalPlaneResolutionUnit();
  x.GetEffectiveExposureTime();
  x.GetEffectiveFNumber();
  x.GetInteroperabilityIndex();
  x.GetInteroperabilityVersion();
  x.GetRelatedImageWidth();
  x.GetRelatedImageLength();
  // Only a destination for the getter; the bytes are not read afterwards.
  uint8_t version[4];
  x.GetGPSVersionID(version);
  x.GetGPSLatitudeRef(text);
  x.GetGPSLatitudeRefCode();
  x.GetGPSLatitude(rationals);
  x.GetGPSLatitudeDMS(&d0, &d1, &d2);
  x.GetGPSLongitudeRef(text);
  x.GetGPSLongitudeRefCode();
  x.GetGPSLongitude(rationals);
  x.GetGPSLongitudeDMS(&d0, &d1, &d2);
  x.GetGPSAltitudeRef();
  x.GetGPSAltitude();
  x.GetGPSImgDirectionRef();
  x.GetGPSImgDirection();
  x.GetColorSpaceKind();
  x.GetExifColorSpace();
  x.GetApexValues(&d0, &d1, &d2, &d3, &d4);
  x.GetImageUniqueID();
  x.GetMakerNoteBytes(bytes, &ua);
  int64_t end = 0;
  x.GetDataEndOffset(end);
  // Both languages are asked for, since each may take its own path through the formatting.
  for (bool english : {true, false}) {
    x.GetExposureTimeText(english);
    x.GetFNumberText(english, 0);
    x.GetExposureProgramText(english);
    x.GetShutterSpeedText(english);
    x.GetApertureText(english, 1);
    x.GetExposureBiasText(english);
    x.GetMeteringModeText(english);
    x.GetFlashText(english);
    x.GetEffectiveExposureTimeText(english);
    x.GetEffectiveFNumberText(english, 0);
    x.GetExposureSummaryText(english);
    x.GetProgramSummaryText(english);
    x.GetFlashShortText(english);
    x.GetGPSLatitudeText(english);
    x.GetGPSLongitudeText(english);
    x.GetGPSAltitudeText(english);
  }
  x.GetISOSpeedText();
  x.GetSubjectDistanceText();
  x.GetFocalLengthText();
  x.GetDateTimeOriginalText();
  x.GetDateTimeDigitizedText();
  x.GetShootingDateText();
  x.GetCameraName();
  x.GetFlashTextKey();
  x.GetFocalLengthSummaryText();
  x.GetGPSVersionText();
  // The date parsers over the shot's date text.
  const RavZString date = x.GetDateTimeOriginal();
  RavZTiffExifBasicFunctions::ParseExifDateTime(date);
  RavZTiffExifBasicFunctions::ParseDateTimeText(date);
  // Points into the buffer of date, so date must stay alive and unchanged until the last parser
  // call below.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(static_cast<const char*>(date));
  const int32_t length = date.GetLength();
  // The date part gets the full length, the time part what follows the first 8 bytes: a text of 19
  // bytes gives a time of 11 starting at byte 8. With 8 bytes or fewer the time is empty and its
  // pointer stays at the start, so it never points past the text.
  RavZTiffExifBasicFunctions::ParseIptcDateTime(raw, length, length > 8 ? raw + 8 : raw, length > 8 ? length - 8 : 0);
}

// Every dump line is a text; counts the bytes so that nothing is optimised away.
int16_t TakeText(const char* text, void* context) {
  // A dump must not hand over a null line. The strlen below then walks the text to its terminator,
  // so a line without one shows up under the sanitizers. The context must be the size_t that
  // DumpAll passes.
  if (text == nullptr) std::abort();
  *static_cast<size_t*>(context) += std::strlen(text);
  return 0;
}

void DumpAll(RavZTiffExif& x, RavZStorage* storage) {
  size_t total = 0;
  x.DumpTags(TakeText, &total);
  x.DumpJpegStructure(TakeText, &total, storage);
  // Repeated without a storage, so the dump must also cope when it cannot go back to the file's
  // bytes.
  x.DumpJpegStructure(TakeText, &total, nullptr);
}

void QueryNote(RavZTiffExifRAV& r) {
  RavZTiffExifTag tag;
  // One tag object takes each entry in turn, so a fetch must replace whatever the previous one
  // left in it.
  for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) r.GetMakerNoteTagAt(tag, i);
  r.GetVersion();
  RavZBufferINT8U bytes;
  r.GetDevelopedParameter(&bytes);
  // A parsed note must serialise and its header must check again.
  if (r.GetMakerNoteTagCount() > 0 && r.SerializeMakerNote(bytes, 16) == 0) {
    // The check must answer exactly 24 for a header the serialiser wrote, so a change to the
    // header form has to be made in the writer, the checker and here together.
    if (RavZTiffExifRAV::CheckHeader(bytes.GetAt(0), bytes.GetValidCount(), nullptr) != 24) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  {
    RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
    RavZTiffExif exif;
    // The result is ignored on purpose: the getters and dumps below must also hold up on a parser
    // whose read failed or stopped halfway.
    exif.Read(&storage);
    QueryAll(exif);
    DumpAll(exif, &storage);
    // Declared after exif, so it is released before exif, which holds the locked object, is
    // destroyed.
    RavZObjContainerLock lock(&exif.GetMakerNoteObject(), false);
    auto* maker = lock.Get<RavZTiffExif>();
    // Null when the read attached no maker-note parser, which is the usual case for arbitrary
    // bytes.
    if (maker != nullptr) {
      // This test is what makes the static_cast to RavZTiffExifRAV below valid, as that cast
      // checks nothing at run time. If another maker-note class can be attached one day, the cast
      // needs a branch of its own.
      if (maker->GetClassType() != 300) std::abort();
      QueryAll(*maker);
      DumpAll(*maker, &storage);
      QueryNote(*static_cast<RavZTiffExifRAV*>(maker));
    }
  }
  // A new storage over the same bytes, so the direct parse does not depend on the position the
  // first one left behind.
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
  RavZTiffExifRAV rav;
  // Parses the input directly with the engine-note class, so its code is reached even when the
  // automatic attachment above found no note. A failed read is again no reason to stop.
  rav.Read(&storage);
  QueryNote(rav);
  DumpAll(rav, &storage);
  return 0;
}
