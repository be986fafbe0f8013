// The maker's raw input: opening (geometry, raw description from the maker
// note, strip layout checked against the storage), the three row decoders,
// embedded JPEG bytes and the format check.
#include "RavE/inputs/RavEISInputBayerKVR.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/inputs/RavEKorvelNoteValues.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/inputs/RavEKorvelMatrixTables.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZKorvelSampleScale.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

// Compared with an EXIF structure's own class type before it is cast to the maker's note class.
constexpr int32_t kKorvelClassType = 30;
// Only this many characters are compared, so a longer software text with the same beginning
// matches too.
constexpr int32_t kFirmwareTextLength = 23;
// Samples a Huffman-coded byte can hold at most (the shortest code is one
// bit and carries no magnitude bits).
constexpr int64_t kMaxSamplesPerHuffmanByte = 8;
// Bytes of the TIFF header, which no strip may overlap.
constexpr int64_t kTiffHeaderBytes = 8;
// Bytes a writer may add after a strip's rows (padding to a word or a
// 64-bit unit); a declared count beyond them belongs to another layout.
constexpr int64_t kStripPaddingBytes = 8;
// A row holding a sample beyond the declared depth is damaged data, in
// every coding, as a row the Huffman decoder cannot decode.
constexpr int16_t kBeyondDepth = -2;

// Crop of the model indices that have one; false for every other index.
bool ModelCrop(int32_t model, const RavZRect& image, RavZRect& crop) {
  // Set first, so the models below change only the edges that differ and an unlisted model leaves
  // the full image.
  crop = image;
  switch (model) {
    case 2:
      crop.bottom -= 4;
      return true;
    case 7:
    case 9:
      crop.right = 3896;
      crop.bottom = 2616;
      return true;
    case 8:
      crop.right = 4688;
      crop.bottom = 3124;
      return true;
    case 10:
      // Right and bottom are exclusive edges, so this crop is 3896 x 2614 pixels starting at row
      // 2.
      crop.top = 2;
      crop.right = 3896;
      crop.bottom = 2616;
      return true;
    default:
      return false;
  }
}

// The camera's setting steps 0..6 in their ordered levels (3 is normal).
constexpr int32_t kSettingLevel[7] = {1, 3, 5, 2, 4, 0, 6};

// Presets 0..3 of model index 1: colour temperature and tint.
struct FixedLight {
  double kelvin;
  double tint;
};
constexpr FixedLight kModel1Lights[4] = {
    {RavZTiffExifKorvel::kModel1DaylightKelvin, RavZTiffExifKorvel::kModel1DaylightTint},
    {7593, -0.004},
    {6188, -0.0034},
    {2785, 0.0047}};

// Presets 0..3 of the early firmware: gain numerators and light.
struct FirmwarePreset {
  // RavEKvrSetWBPresets divides gain1 and gain2 by the first and second gain read from the note;
  // these are not finished gains.
  double gain1;
  double gain2;
  double kelvin;
  double tint;
};
constexpr FirmwarePreset kFirmwarePresets[4] = {
    {2.481617188, 1.619254818, 5705, 0.0043},
    {2.878675938, 1.245098706, 8000, 0.0026},
    {2.618106927, 1.501531484, 6500, 0.0037},
    {1.4820316, 3.238511224, 3357, 0.005},
};

// Samples through the white-level table.
struct Scale {
  // Must have 65536 entries, because a 16-bit sample is used as an index without a check.
  // GetLineInternal verifies the size before it builds a Scale.
  const uint16_t* table;
  uint16_t operator()(uint32_t v) const { return table[v]; }
};

// 16-bit words stored most significant byte first, turned in place (on
// this little-endian machine a swap of each word's bytes; the plain loop
// vectorises).  Both forms answer the OR of the stored samples, whose bits
// from the depth up mark a sample beyond it.
uint16_t SwapWords(uint16_t* p, int32_t n) {
  // One OR replaces a comparison per sample: at 12 bits, a single 0x1003 sets bit 12 of the
  // result, and shifting the result right by 12 gives a value other than 0.
  uint16_t any = 0;
  if constexpr (std::endian::native == std::endian::big) {
    for (int32_t i = 0; i < n; ++i) any = static_cast<uint16_t>(any | p[i]);
    return any;
  }
  for (int32_t i = 0; i < n; ++i) {
    // The shifts work on int, and the cast drops what moves above bit 15: 0x3412 becomes 0x1234.
    p[i] = static_cast<uint16_t>(p[i] >> 8 | p[i] << 8);
    any = static_cast<uint16_t>(any | p[i]);
  }
  return any;
}
// Swaps and maps in one run over the row. The OR is taken from the stored values before mapping,
// since a mapped value no longer shows whether its sample exceeded the depth.
uint16_t SwapWords(uint16_t* p, int32_t n, const Scale& map) {
  uint16_t any = 0;
  if constexpr (std::endian::native == std::endian::big) {
    for (int32_t i = 0; i < n; ++i) {
      any = static_cast<uint16_t>(any | p[i]);
      p[i] = map(p[i]);
    }
    return any;
  }
  int32_t i = 0;
  // Four samples per round, with the loop below taking the 0 to 3 that remain: 10 samples make two
  // rounds and two singles.
  for (; i + 4 <= n; i += 4) {
    const uint16_t a = p[i], b = p[i + 1], c = p[i + 2], d = p[i + 3];
    const uint16_t sa = static_cast<uint16_t>(a >> 8 | a << 8), sb = static_cast<uint16_t>(b >> 8 | b << 8);
    const uint16_t sc = static_cast<uint16_t>(c >> 8 | c << 8), sd = static_cast<uint16_t>(d >> 8 | d << 8);
    any = static_cast<uint16_t>(any | sa | sb | sc | sd);
    p[i] = map(sa);
    p[i + 1] = map(sb);
    p[i + 2] = map(sc);
    p[i + 3] = map(sd);
  }
  for (; i < n; ++i) {
    const uint16_t v = static_cast<uint16_t>(p[i] >> 8 | p[i] << 8);
    any = static_cast<uint16_t>(any | v);
    p[i] = map(v);
  }
  return any;
}

// The OR of a row's samples.
uint16_t SampleBits(const uint16_t* p, int32_t n) {
  uint16_t any = 0;
  for (int32_t i = 0; i < n; ++i) any = static_cast<uint16_t>(any | p[i]);
  return any;
}

}  // namespace

// The base may have left no structure or one of another class; deleting null does nothing. If the
// allocation fails, m_tiffExif is null.
RavEISInputBayerKVR::RavEISInputBayerKVR() {
  // The stage reads files through the maker's note class.
  if (!m_tiffExif || m_tiffExif->GetClassType() != kKorvelClassType) {
    delete m_tiffExif;
    m_tiffExif = new (std::nothrow) RavZTiffExifKorvel;
  }
}

// Closed here, while the members that closing uses still exist.
RavEISInputBayerKVR::~RavEISInputBayerKVR() { CloseStorage(); }

RavEISInputBayerKVR* RavEISInputBayerKVR::CreateInstance() { return new (std::nothrow) RavEISInputBayerKVR; }

void RavEISInputBayerKVR::GetValidRect(RavZRect* out) {
  // Empty until an opening has read the maker note's area, because OpenInternal clears it first.
  if (out) *out = m_activeArea;
}

// Null without image information, without an EXIF structure or with one of another class. The
// pointer belongs to the image information, so callers must not delete it.
RavZTiffExifKorvel* RavEISInputBayerKVR::GetKorvelNote() {
  RavEImageInfo* info = GetImageInfo();
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  if (!exif || exif->GetClassType() != kKorvelClassType) return nullptr;
  return dynamic_cast<RavZTiffExifKorvel*>(exif);
}

// --- Opening -----------------------------------------------------------------------------

bool RavEISInputBayerKVR::StripsHoldImage(RavZStorage* storage) {
  // Works on members that OpenInternal has just filled. m_rowsPerStrip must be at least 1, because
  // it is divided by, and m_compression selects which checks apply.
  const int64_t size = storage->GetSize();
  const int64_t width = m_width;
  const int64_t height = m_height;
  const int32_t strips = m_stripOffsets.GetValidCount();
  const int32_t counts = m_stripByteCounts.GetValidCount();
  // Records the reason and answers false, so a check can fail in one return statement.
  auto fail = [&](std::string text) {
    m_openFault = std::move(text);
    return false;
  };
  if (size <= 0 || strips <= 0) return fail("IFD 0 has no strip offsets");
  // More counts than offsets are accepted; the extra ones are not read.
  if (counts < strips) return fail("IFD 0 declares no byte count for each of its strips");
  // A strip lies after the TIFF header and inside the file.
  auto placed = [&](int32_t s) {
    const int64_t start = m_stripBase + m_stripOffsets[s];
    // Comparing with the space left avoids adding start and count. A start past the end leaves a
    // negative space, which no byte count fits.
    return start >= m_stripBase + kTiffHeaderBytes && m_stripByteCounts[s] <= size - start;
  };
  auto where = [&](int32_t s) {
    return "strip " + std::to_string(s + 1) + " (" + std::to_string(m_stripByteCounts[s]) + " bytes at " +
           std::to_string(m_stripBase + m_stripOffsets[s]) + ")";
  };
  // Strips of RowsPerStrip rows, the last one the rest: IFD 0 must list
  // them all.
  const int64_t needed = (height + m_rowsPerStrip - 1) / m_rowsPerStrip;
  // 2616 rows at 100 per strip need 27 strips. Entries beyond the needed number are tolerated and
  // ignored.
  const auto enoughStrips = [&] {
    if (needed <= strips) return true;
    return fail(std::to_string(height) + " rows of " + std::to_string(m_rowsPerStrip) + " per strip need " +
                std::to_string(needed) + " strips; IFD 0 has " + std::to_string(strips));
  };
  // These two layouts have a fixed row size, so the byte count can be checked closely instead of
  // only for plausibility.
  if (m_compression == 1 || m_compression == 32773) {
    if (m_compression == 32773 && m_bits != 12)
      return fail("packed 12-bit strips (compression 32773) declare " + std::to_string(m_bits) + " bits per sample");
    // Packed rows end on a whole byte: 5 samples are 60 bits and take 8 bytes.
    const int64_t rowBytes = m_compression == 1 ? width * 2 : (width * 12 + 7) / 8;
    if (!enoughStrips()) return false;
    for (int32_t s = 0; s < static_cast<int32_t>(needed); ++s) {
      // The last strip has fewer rows when the height is not a multiple: 2616 rows at 100 leave 16
      // for strip 26.
      const int64_t rows = std::min<int64_t>(m_rowsPerStrip, height - s * m_rowsPerStrip);
      // rows * rowBytes stays far below 2^63: both factors are below 2^33.
      const int64_t bytes = rows * rowBytes;
      const int64_t declared = m_stripByteCounts[s];
      // For 10 rows of 100 samples at two bytes, counts from 2000 to 2008 pass; 1999 and 2009 are
      // refused.
      if (declared < bytes || declared - bytes > kStripPaddingBytes)
        return fail(where(s) + " does not hold its " + std::to_string(rows) + " rows of " + std::to_string(width) +
                    " samples (" + std::to_string(bytes) + " bytes)");
      if (!placed(s)) return fail(where(s) + " lies outside the file");
    }
    return true;
  }
  // Huffman data: one strip inside the file that could hold every sample,
  // or strips coded one by one, each inside the file and able to hold its
  // rows.
  if (strips == 1) {
    if (!placed(0)) return fail(where(0) + " lies outside the file");
    // A lower bound only: 4000 x 3000 samples need at least 1,500,000 bytes. Passing it does not
    // prove that the strip decodes; the row decoders still report bad data.
    if (width * height > kMaxSamplesPerHuffmanByte * m_stripByteCounts[0])
      return fail(where(0) + " cannot hold " + std::to_string(width) + " x " + std::to_string(height) +
                  " Huffman-coded samples");
    return true;
  }
  // With several strips each one is checked against its own rows, since DecodeStripRow hands each
  // to a decoder by itself.
  if (!enoughStrips()) return false;
  for (int32_t s = 0; s < static_cast<int32_t>(needed); ++s) {
    const int64_t rows = std::min<int64_t>(m_rowsPerStrip, height - s * m_rowsPerStrip);
    if (!placed(s)) return fail(where(s) + " lies outside the file");
    if (width * rows > kMaxSamplesPerHuffmanByte * m_stripByteCounts[s])
      return fail(where(s) + " cannot hold its " + std::to_string(rows) + " rows of " + std::to_string(width) +
                  " Huffman-coded samples");
  }
  return true;
}

// Fills the members in stages: geometry and active area, the raw description from the note, then
// the strip layout. m_openFault holds the reason for a failure and is emptied only at the very
// end.
int16_t RavEISInputBayerKVR::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // Nothing of an earlier opening stays.
  SetCropRect(nullptr);
  m_activeArea.SetEmpty();
  // -1 means that no strip layout has been accepted.
  m_compression = -1;
  m_cfaPattern = -1;
  m_scaleInUse = 0;
  m_stripOffsets.Free();
  m_stripByteCounts.Free();
  m_stripBase = 0;
  // Set in advance, so that a failing base opening or a structure without the maker's note already
  // has its text.
  m_openFault = "the TIFF/EXIF structure cannot be read";

  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima,
                                                  info);
  if (st != 0) return st;
  if (requestedFormat != -2 && requestedFormat != 17 && requestedFormat != 16) {
    m_openFault = "pixel format " + std::to_string(requestedFormat) + " asked of the sensor data";
    return -1;
  }
  RavZTiffExif* exif = info->GetTiffExif();
  RavZTiffExifKorvel* note = exif && exif->GetClassType() == kKorvelClassType
                                 ? dynamic_cast<RavZTiffExifKorvel*>(exif)
                                 : nullptr;
  if (!note) return -1;

  // Geometry.
  m_width = exif->GetImageWidth(0);
  m_height = exif->GetImageLength(0);
  // Stores the text and passes a status through; callers that hold a more specific status than -1
  // hand it over.
  auto fail = [&](std::string text, int16_t status = -1) {
    m_openFault = std::move(text);
    return status;
  };
  // A tag IFD 0 does not have is named as missing (its getter's stand-in
  // for a missing value is no value the file declares).
  const RavZTiffExifIFD* ifd0 = exif->GetIFDPointer(nullptr, 0);
  auto missing = [ifd0](uint16_t tag) { return ifd0 == nullptr || ifd0->FindTagPointer(tag) == nullptr; };
  auto noTag = [&](const char* name, uint16_t tag) {
    return fail("IFD 0 has no " + std::string(name) + " (tag " + std::to_string(tag) + ")");
  };
  // Presence is tested before the values, so an absent tag is reported as absent and not as a
  // strange size.
  if (missing(256)) return noTag("image width", 256);
  if (missing(257)) return noTag("image length", 257);
  if (m_width < 1 || m_height < 1)
    return fail("IFD 0 declares an image of " + std::to_string(m_width) + " x " + std::to_string(m_height));
  // Every stage after the input reads its source through a window of at
  // least two rows and two columns (one whole colour pattern), which a
  // thinner sensor image cannot fill.
  if (m_width < 2 || m_height < 2) {
    return fail("IFD 0 declares an image of " + std::to_string(m_width) + " x " + std::to_string(m_height) +
                ", less than the 2 x 2 samples of one colour pattern");
  }
  const RavZRect image(0, 0, m_width, m_height);
  if (imageRect) *imageRect = image;
  uint16_t x = 0, y = 0, w = 0, h = 0;
  if (note->GetTag0038(x, y) != 0 || note->GetTag0039(w, h) != 0) {
    // Tells a note without the two tags from one whose tags are there but unreadable.
    const bool there = note->HasNoteTag(56) && note->HasNoteTag(57);
    return fail(there ? "the maker note's active area (tags 56 and 57) cannot be read"
                      : "the maker note has no active area (tags 56 and 57)");
  }
  // The note gives position and size; the rectangle stores exclusive right and bottom edges. The
  // sums of 16-bit values are formed as int and cannot wrap.
  m_activeArea.Set(x, y, x + w, y + h);
  const bool inside = m_activeArea.left >= 0 && m_activeArea.top >= 0 && m_activeArea.left < m_width &&
                      m_activeArea.top < m_height && m_activeArea.right - 1 < m_width &&
                      m_activeArea.bottom - 1 < m_height && m_activeArea.right - 1 >= 0 &&
                      m_activeArea.bottom - 1 >= 0;
  // An area that sticks out is clipped, not refused: columns 10 to 4010 on a sensor 4000 wide end
  // at 4000.
  if (!inside) m_activeArea = m_activeArea & image;
  // An area of no pixels on the sensor leaves nothing to develop.
  if (m_activeArea.Width() <= 0 || m_activeArea.Height() <= 0) {
    return fail("the maker note's active area (tags 56 and 57) of " + std::to_string(x) + "," + std::to_string(y) +
                " " + std::to_string(w) + " x " + std::to_string(h) + " holds no pixel of the " +
                std::to_string(m_width) + " x " + std::to_string(m_height) + " sensor");
  }

  int32_t model = 0;
  // An unreadable index becomes 0, which has no crop; the support check further down decides
  // whether the opening goes on.
  if (note->GetCameraModelIndex(model) != 0) model = 0;
  RavZRect crop;
  // A crop that comes out empty is skipped: model index 2 on an image 4 rows high would leave no
  // row.
  if (ModelCrop(model, image, crop) && crop.Width() > 0 && crop.Height() > 0) SetCropRect(&crop);

  // The raw description from the maker note.
  RavERawInfo raw;
  // Starts from what the base has already described, so fields the note does not supply keep their
  // values.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  if (!RavZTiffExifKorvel::IsSupportedModelIndex(model))
    return fail("the maker note's camera model is unknown or not supported");
  // Note values no camera writes are refused here, for every development
  // and size alike; a missing tag keeps its default below.
  const std::string valueFault = RavEKvrNoteValueFault(*note, exif->GetBitsPerSample(0) == 14 ? 0x3FFF : 4095);
  if (!valueFault.empty()) return fail(valueFault);
  RavZPixelDefects defects;
  if (note->GetDefectList(defects) == 0 && defects.GetCount() > 0) raw.m_defects.SetDefects(&defects);
  raw.m_ints.SetInts(0, 0);
  raw.m_exposureScale.SetValue(note->GetTag003DScaled());
  if (RavEKvrSetWBPresets(&raw, note) != 0) return fail("the maker note's white balance cannot be read");
  uint16_t levels[4];
  // The white the samples are scaled from onto the working scale; the
  // note's black levels take the same scale, so that black stays black at
  // every depth and white.  (A tag 512 that cannot be read was refused
  // above.)
  const int32_t sampleWhite = RavZKvrSampleWhite(*note, exif->GetBitsPerSample(0));
  if (note->GetLevels0200(levels) == 0) {
    // The same function builds the sample table further down, so a black level and an equal sample
    // land on the same number.
    for (uint16_t& level : levels) level = RavZKvrWorkingSample(level, sampleWhite);
    raw.m_blackLevels.Set(levels);
  }
  const int32_t space = note->GetTag0037();
  if (space == 0 || space == 1) raw.m_codeTexts[RAVE_RAWINFO_CODETEXT_SHOT_COLORSPACE].SetCodeText(space, nullptr);
  double m0[9], m1[9];
  // The first matrix belongs to sRGB and the second to Adobe RGB. The shot's colour space chooses
  // which is also the working matrix; any other space leaves the working matrix alone.
  if (note->GetMatrices0203(m0, m1) == 0) {
    const RavZMatrix3 first = RavEKvrMatrixFromValues(m0);
    const RavZMatrix3 second = RavEKvrMatrixFromValues(m1);
    RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_SRGB], first);
    RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_ADOBERGB], second);
    if (space == 0) RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], first);
    if (space == 1) RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], second);
  }
  {
    std::vector<uint8_t> table(4096);
    RavZCurve curve;
    // The table is optional: if it cannot be read or made into a curve, the tone curve already in
    // raw stays. A byte of 255 stands for 1.0.
    if (note->GetTable0402(table.data()) == 0 && RavEKvrCurveFromBytes(&curve, table.data(), 4096, 255, false) == 0)
      raw.m_toneCurve.SetCurve(&curve);
  }
  uint16_t setting = 0;
  if (note->GetTag001F(setting) == 0) {
    // The steps are not in order of strength: setting 1 gives level 3, setting 5 gives 0 and
    // setting 6 gives 6.
    if (setting < 7) raw.m_saturationLevel.SetLevel06(kSettingLevel[setting]);
    // 0xFFFF is taken as the normal level; other values above 6 leave the saturation unset.
    if (setting == 0xFFFF) raw.m_saturationLevel.SetLevel06(3);
  }
  if (note->GetTag0021(setting) == 0 && setting < 7) raw.m_sharpnessLevel.SetInt(kSettingLevel[setting]);
  if (note->GetTag0020(setting) == 0 && setting < 7) raw.m_contrastLevel.SetInt(kSettingLevel[setting]);
  // The status is not used, so a note without these tables still opens.
  RavEKvrSetTableList(&raw, note);
  // Keeps the note's white balance calculation for MakeUpRawReadParam and NoteConversionFault.
  note->SetupWBCalc(m_wbCalc);
  if (model == 6) raw.m_modelText = kRavEKvrModelText6_stub;
  if (model == 10) raw.m_modelText = kRavEKvrModelText10_stub;
  RavEKvrSetLensData(&raw, note, m_activeArea);
  // Attached before the strips are looked at, so the description is there even when the filter
  // pattern is unknown.
  st = info->SetRawInfo(&raw);
  if (st != 0) return fail("the raw description cannot be attached", st);

  // The CFA pattern; without a known one the strip layout is not read (the
  // first pass fails).
  const int32_t cfa = exif->GetCFAPatternCode();
  if (cfa < 0 || cfa > 11) {
    m_openFault = "the colour filter pattern is not one of the known 2 x 2 layouts";
    // Status 0 keeps the description usable, while m_cfaPattern and m_compression stay -1 and
    // m_openFault holds the reason.
    return 0;
  }
  m_cfaPattern = cfa;

  // Strip layout.  Strip offsets count from the TIFF header, which a JPEG
  // APP1 form places after its segment header.
  m_stripBase = exif->GetTiffBaseOffset();
  st = exif->GetStripOffsets(m_stripOffsets, 0);
  if (st != 0) return fail("IFD 0 has no strip offsets", st);
  if (missing(278)) return noTag("rows per strip", 278);
  m_rowsPerStrip = exif->GetRowsPerStrip(0);
  // The strip arithmetic in StripsHoldImage, HuffmanStrips and the row methods divides by this
  // value.
  if (m_rowsPerStrip < 1) return fail("IFD 0 declares " + std::to_string(m_rowsPerStrip) + " rows per strip");
  if (missing(258)) return noTag("bits per sample", 258);
  m_bits = exif->GetBitsPerSample(0);
  if (m_bits != 12 && m_bits != 14)
    return fail("IFD 0 declares " + std::to_string(m_bits) + " bits per sample (12 or 14 expected)");
  if (missing(277)) return noTag("samples per pixel", 277);
  if (exif->GetSamplesPerPixel(0) != 1)
    return fail("IFD 0 declares " + std::to_string(exif->GetSamplesPerPixel(0)) + " samples per pixel (1 expected)");
  // Every strip's byte count is checked against the rows it must hold.
  st = exif->GetStripByteCounts(m_stripByteCounts, 0);
  if (st != 0) return fail("IFD 0 has no strip byte counts", st);
  if (missing(259)) return noTag("compression", 259);
  const int32_t compression = exif->GetCompression(0);
  // Any other compression value is treated as Huffman data, which needs the code table from the
  // note.
  if (compression != 1 && compression != 32773) {
    RavZTiffExifKorvel::_KVR_HUFFMAN_TABLE table;
    st = note->GetTag0220(table);
    if (st != 0) return fail("Huffman-coded strips (compression " + std::to_string(compression) +
                             ") but the maker note has no code table (tag 544)", st);
    // Starts from a fresh record, so nothing of an earlier file's table remains.
    m_huffman = RavBHJMakerHuffmanRecord();
    std::memcpy(m_huffman.header, table.header, sizeof m_huffman.header);
    m_huffman.kind = table.kind;
    // All 15 lengths are written; those beyond the table's own entries become 0.
    for (int32_t i = 0; i < 15; ++i) m_huffman.lengths[i] = i < table.entries ? table.lengths[i] : 0;
  }
  // Set before the check because StripsHoldImage reads it, and taken back if the check fails.
  m_compression = compression;
  if (!StripsHoldImage(storage)) {
    m_compression = -1;
    return -1;
  }
  // One packed row and a little more: 4000 samples take 6000 bytes and get 6003. It is computed in
  // 64 bits, so that a very wide image is refused and does not wrap.
  const int64_t rowBytes = (3 * static_cast<int64_t>(m_width) + 7) / 2;
  if (rowBytes > INT32_MAX || !m_rowBuffer.Alloc(static_cast<int32_t>(rowBytes), true))
    return fail("out of memory for a row of " + std::to_string(m_width) + " samples");

  // The samples onto the working scale (the channel maxima stay 4095)
  // through a table of every 16-bit value, so that a row needs no clamping;
  // none where the scale keeps them (12 bits from a white of 4095).
  if (sampleWhite != kRavZKvrWorkingWhite) {
    if (!m_scaleTable.Alloc(65536, true)) return fail("out of memory for the white-level table");
    // Covers values beyond the declared depth as well, so the row loops can index without a range
    // test.
    for (int32_t i = 0; i < 65536; ++i) m_scaleTable[i] = RavZKvrWorkingSample(i, sampleWhite);
    m_scaleInUse = 1;
  }
  // An empty text together with status 0 marks a complete opening.
  m_openFault.clear();
  return 0;
}

// Only the row buffer goes here, after which ReadPackedRow answers -1; OpenInternal resets the
// layout members.
int16_t RavEISInputBayerKVR::CloseInternal() {
  m_rowBuffer.Free();
  return 0;
}

// --- Passes and rows -----------------------------------------------------------------------

void RavEISInputBayerKVR::ReleaseDecoder() {
  // Used both by the close and by an open that fails half way, so it has to cope with either kind
  // of decoder being absent.
  m_decoder.reset();
  // The strips' threads end with the pass.
  m_stripSlots.clear();
  m_stripPass = false;
  // -1 lies before strip 0, so the first row asked of a new pass always has its strip loaded.
  m_stripServed = -1;
  m_stripsEnd = 0;
}

// Decides the decoding mode: 1 means one continuous decoder for the image, more means strip slots.
// The number follows from the height, not from the listed offsets: 3000 rows at 256 per strip make
// 12.
int32_t RavEISInputBayerKVR::HuffmanStrips() const {
  if (m_stripOffsets.GetValidCount() <= 1 || m_rowsPerStrip < 1) return 1;
  return static_cast<int32_t>((int64_t{m_height} + m_rowsPerStrip - 1) / m_rowsPerStrip);
}

// Opens the base's pass, then prepares the sequential decoding, either slots for separate strips
// or one decoder at the start of its data. Statuses tell failures apart: -5 decoding already set
// up, -4 an earlier setup failed, -3 unsuitable strips, -2 no memory, -1 the decoder refused.
int16_t RavEISInputBayerKVR::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  // Rows that can be read at any position need no decoder.
  if (IsRandomAccess()) return 0;
  if (m_decoder || m_stripPass) {
    st = -5;
  } else if (m_setupFailed) {
    // The flag is set by a failed setup below, so the same failing work is not repeated on the
    // next pass.
    st = -4;
  } else if (const int32_t strips = HuffmanStrips(); strips > 1) {
    // Strips coded one by one: their slots, no more than the processors.
    if (strips > m_stripOffsets.GetValidCount() || strips > m_stripByteCounts.GetValidCount()) {
      st = -3;
    } else {
      // Between 1 and 4: 12 strips on 8 processors get 4 slots, 3 strips on 2 processors get 2.
      const int32_t slots = std::clamp(std::min(strips, RavYGetProcessorCount()), 1, 4);
      for (int32_t i = 0; i < slots && st == 0; ++i) {
        m_stripSlots.emplace_back(new (std::nothrow) RavEKvrStripDecoder);
        // Ends the loop at the first slot that could not be allocated; the slots made so far are
        // released at the end.
        if (!m_stripSlots.back()) st = -2;
      }
      if (st == 0) {
        m_stripPass = true;
        // The counters start afresh here, since DecodeStripRow relies on them to tell which strips
        // are loaded and served.
        m_stripServed = -1;
        m_stripsEnd = 0;
        m_stripsLoaded = 0;
        m_rowsDecoded = 0;
        return 0;
      }
    }
    m_setupFailed = 1;
  } else {
    if (m_stripOffsets.GetValidCount() != 1) {
      st = -3;
    } else {
      // BeginMakerHuffman is given no position and starts where the storage stands. The offset
      // counts from the TIFF header, hence the added base.
      st = RavZStorage::SeekTo(m_storage, static_cast<LONG>(m_stripBase + m_stripOffsets[0]), RAVZ_SEEK_SET);
    }
    if (st == 0) {
      m_decoder.reset(new (std::nothrow) RavBHJLossLessDecoder);
      if (!m_decoder) st = -2;
    }
    if (st == 0) {
      // The strip's byte count is handed to the decoder as its limit.
      const int64_t limit = m_stripByteCounts.GetValidCount() > 0 ? m_stripByteCounts[0] : 0;
      if (m_decoder->BeginMakerHuffman(m_storage, m_width, m_height, m_huffman, limit)) {
        m_rowsDecoded = 0;
        return 0;
      }
      st = -1;
    }
    m_setupFailed = 1;
  }
  // Every failure after the base's open ends here, so the caller gets no half-open pass. The
  // status returned is that of the failed setup, not of the close.
  ReleaseDecoder();
  RavEISInputBayerKVR::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerKVR::CloseSequentialRead() {
  // Checked first, so a caller without a pass cannot tear down the decoder another one is using.
  if (!IsPassOpenByCaller()) return -1;
  // The strip threads end while the pass is still open; the base gives it up afterwards.
  ReleaseDecoder();
  return RavEISInputBayerBase::CloseSequentialRead();
}

// Reads just the bytes that hold the requested samples into m_rowBuffer and unpacks them into out,
// through the table if there is one.
int16_t RavEISInputBayerKVR::ReadPackedRow(RavZStorage* storage, uint16_t* out, int64_t rowStart, int32_t x0,
                                           int32_t width, const uint16_t* table) {
  if (!m_rowBuffer.GetData()) return -1;
  // Sample 3 starts at bit 36, the middle of byte 4, so the span starts at that byte with an odd
  // start.
  const RavEPacked12Span span = RavEPacked12SpanOf(x0, width);
  if (span.bytes > m_rowBuffer.GetCount()) return -1;
  const int16_t st = RavEReadAt(storage, rowStart + span.offset, m_rowBuffer.GetData(), span.bytes);
  if (st != 0) return st;
  if (table) {
    RavEUnpack12<RavEPack12MSB>(out, m_rowBuffer.GetData(), span.oddStart, width, Scale{table});
  } else {
    RavEUnpack12<RavEPack12MSB>(out, m_rowBuffer.GetData(), span.oddStart, width);
  }
  return 0;
}

// Rows come out of one continuous bit stream, so a pass can only move forward. Rows that are left
// out still have to be decoded to reach the next one.
int16_t RavEISInputBayerKVR::DecodeHuffmanRow(uint16_t* out, int32_t x0, int32_t width, int32_t row) {
  if (!m_decoder) return -3;
  // m_rowsDecoded is the next row in the stream: once row 5 is delivered it is 6, and asking for
  // row 5 again fails.
  if (m_rowsDecoded > row) return -1;
  if (m_rowsDecoded < row) {
    RAVY_PERFORMANCE_SCOPE("RavEISInputBayerKVR::GetLineInternal() : Skip line.");
    while (m_rowsDecoded < row) {
      // Asked for each skipped row, because skipping to a row far down can take long; 1 reports
      // the cancellation.
      if (m_outerProgress && m_outerProgress->IsCanceled()) return 1;
      // Decodes a row without storing its samples. A failure while skipping gives -1; one in the
      // requested row gives -2.
      if (!m_decoder->DecodeRows(nullptr, 0, -1)) return -1;
      ++m_rowsDecoded;
    }
  }
  if (!m_decoder->DecodeRows(out, x0, width)) return -2;
  ++m_rowsDecoded;
  return 0;
}

// Uses the slots as a ring: strip k lives in slot k % slots, and the strips ahead are decoded
// while the current one is served. Strips and rows can only go forward within a pass.
int16_t RavEISInputBayerKVR::DecodeStripRow(uint16_t* out, int32_t x0, int32_t width, int32_t row) {
  if (!m_stripPass || m_stripSlots.empty()) return -3;
  const int32_t strip = row / m_rowsPerStrip;
  // Refuses an earlier strip, whose slot may already hold another one, and a row at or before the
  // last one served.
  if (strip < m_stripServed || (strip == m_stripServed && m_rowsDecoded > row)) return -1;
  const auto slots = static_cast<int32_t>(m_stripSlots.size());
  if (strip != m_stripServed) {
    // With 4 slots, strip 0 loads strips 0 to 3. Moving on to strip 1 loads only strip 4, into
    // slot 0, which strip 0 no longer needs.
    const int32_t strips = HuffmanStrips();
    // Strips before this one are not needed any more; the next ones are
    // loaded and handed to their slots' threads.
    for (int32_t k = std::max(m_stripsEnd, strip); k < std::min(strips, strip + slots); ++k) {
      if (m_outerProgress && m_outerProgress->IsCanceled()) return 1;
      // The last strip may be shorter than the others.
      const int64_t rows = std::min<int64_t>(m_rowsPerStrip, int64_t{m_height} - int64_t{k} * m_rowsPerStrip);
      RavEKvrStripDecoder& slot = *m_stripSlots[k % slots];
      // Loading uses the shared storage, so it is done here one strip after another, before Start
      // hands the slot to its thread.
      const int16_t st = slot.Load(m_storage, m_stripBase + m_stripOffsets[k], m_stripByteCounts[k], m_width,
                                   static_cast<int32_t>(rows), m_huffman, k);
      if (st != 0) return -2;
      ++m_stripsLoaded;
      slot.Start();
    }
    // The end only grows. After a jump from strip 0 to strip 6 with 4 slots, loading resumes at 6,
    // and strips 4 and 5 are passed over.
    m_stripsEnd = std::max(m_stripsEnd, std::min(strips, strip + slots));
    RavEKvrStripDecoder& slot = *m_stripSlots[strip % slots];
    // The slot must hold this very strip and have finished without an error before its rows may be
    // read.
    if (slot.GetStrip() != strip || slot.Finish() != 0) return -2;
    m_stripServed = strip;
  }
  const RavEKvrStripDecoder& slot = *m_stripSlots[strip % slots];
  std::copy_n(slot.Row(row - strip * m_rowsPerStrip) + x0, width, out);
  // Here it means the next row that may be asked for, not a number of decoded rows; it makes the
  // test at the top refuse repeats.
  m_rowsDecoded = row + 1;
  return 0;
}

int16_t RavEISInputBayerKVR::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  // Nothing is decoded for a null line; in a sequential pass the next row asked for makes up for
  // the skipped ones.
  if (!line) return 0;
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t width = requestRect.Width();
  // Comparing x0 with m_width - width avoids the sum x0 + width, which could overflow.
  if (width <= 0 || x0 < 0 || x0 > m_width - width || row < 0 || row >= m_height || !storage) return -1;
  const int32_t strip = row / m_rowsPerStrip;
  const int32_t inStrip = row % m_rowsPerStrip;
  uint16_t* out = static_cast<uint16_t*>(line);
  // Format 17 samples go through the white-level table.
  const uint16_t* table = nullptr;
  // Format 16 receives the samples on their stored scale.
  if (m_scaleInUse && pixelFormat == RAVE_PIXEL_BAYER) {
    if (m_scaleTable.GetValidCount() != 65536) return -1;
    table = m_scaleTable.GetData();
  }
  int16_t st = 0;
  if (m_compression == 1 || m_compression == 32773) {
    if (strip >= m_stripOffsets.GetValidCount()) return -1;
    const int64_t stripStart = m_stripBase + m_stripOffsets[strip];
    if (m_compression == 1) {
      // For a width of 4000, row 2 of the strip and column 10, the offset in the strip is (8000 +
      // 10) * 2 = 16020 bytes.
      const int64_t at = stripStart + (static_cast<int64_t>(m_width) * inStrip + x0) * 2;
      st = RavEReadAt(storage, at, out, int64_t{width} * 2);
      if (st != 0) return st;
      const uint16_t any = table ? SwapWords(out, width, Scale{table}) : SwapWords(out, width);
      // The shift binds before the question mark: at 12 bits, a gathered value of 0x1FFF leaves 1
      // and the row is refused, although out has already been written.
      return any >> m_bits ? kBeyondDepth : 0;
    }
    // Packed samples have 12 bits and no more.
    const int64_t rowBytes = RavEPacked12RowBytes(m_width);
    return ReadPackedRow(storage, out, stripStart + inStrip * rowBytes, x0, width, table);
  }
  st = m_stripPass ? DecodeStripRow(out, x0, width, row) : DecodeHuffmanRow(out, x0, width, row);
  if (st != 0) return st;
  // The code table's categories may reach past the declared depth.
  if (SampleBits(out, width) >> m_bits) return kBeyondDepth;
  if (table) {
    const Scale scale{table};
    for (int32_t i = 0; i < width; ++i) out[i] = scale(out[i]);
  }
  return 0;
}

// --- Embedded JPEG, raw-read parameters, format check ---------------------------------------

int16_t RavEISInputBayerKVR::ReadEmbeddedJpeg(RavZBufferINT8U* out, int32_t flags) {
  // Tries the places the flags allow in a fixed order: IFD 2, the maker's preview, then IFD 1. The
  // first one that yields an offset wins, and if its range proves bad the others are not tried.
  RavZTiffExifKorvel* note = GetKorvelNote();
  if (!out || !m_storage || !note) return -1;
  int64_t offset = -1;
  int64_t length = -1;
  const int64_t base = note->GetTiffBaseOffset();
  auto fromIFD = [&](int32_t n) {
    if (n >= note->GetIFDCount()) return;
    int32_t at = 0;
    int32_t bytes = 0;
    // Both values must be readable before offset and length change, so a half-described picture
    // leaves the search open.
    if (note->GetTagLong(at, n, 513) != 0 || note->GetTagLong(bytes, n, 514) != 0) return;
    // The tag is read as signed; going through uint32_t keeps positions from 2 GiB upwards
    // positive. It counts from the TIFF header, so the base is added.
    offset = base + static_cast<uint32_t>(at);
    length = static_cast<uint32_t>(bytes);
  };
  if (offset < 0 && (flags & RAVE_EMBEDDED_IFD2)) fromIFD(2);
  if (offset < 0 && (flags & RAVE_EMBEDDED_MAKER_PREVIEW)) {
    // This position is used as the note gives it, without adding the base.
    offset = note->GetPreviewPosition();
    length = note->GetTag0003();
  }
  if (offset < 0 && (flags & RAVE_EMBEDDED_EXIF_THUMBNAIL)) fromIFD(1);
  const int64_t size = m_storage->GetSize();
  // Refuses a zero or negative range and one that runs past the end; length must also fit the
  // 32-bit size that Alloc takes.
  if (offset <= 0 || length <= 0 || length > INT32_MAX || offset > size || length > size - offset) return -1;
  if (!out->Alloc(static_cast<int32_t>(length), true)) return -1;
  return RavEReadAt(m_storage, offset, out->GetData(), length);
}

int16_t RavEISInputBayerKVR::MakeUpRawReadParam(RavBRawReadParam* record) {
  if (!record) return 0;
  RavZTiffExifKorvel* note = GetKorvelNote();
  // Without the maker's note the record is left untouched and the call still succeeds.
  if (!note) return 0;
  return RavEKorvelMakerNoteToRawReadParam(*record, GetImageInfo(), *note, m_wbCalc, false);
}

// A trial run of the conversion in MakeUpRawReadParam, made on a copy so that start does not
// change. An empty text means that it succeeded or that there is no maker's note.
std::string RavEISInputBayerKVR::NoteConversionFault(const RavBRawReadParam& start) {
  RavZTiffExifKorvel* note = GetKorvelNote();
  if (!note) return {};
  std::unique_ptr<RavBRawReadParam> record(new (std::nothrow) RavBRawReadParam);
  if (!record) return "out of memory for the settings";
  *record = start;
  std::string fault;
  if (RavEKorvelMakerNoteToRawReadParam(*record, GetImageInfo(), *note, m_wbCalc, false, &fault) == 0) return {};
  return fault.empty() ? "the maker note's settings cannot be converted" : fault;
}

void RavEISInputBayerKVR::GetFormatName(RavZString* out) {
  if (out) *out = "KVR";
}

bool RavEISInputBayerKVR::CheckHeader(const uint8_t* bytes, int64_t length) {
  // The check below works on exactly 512 bytes, so a shorter piece is refused before the copy
  // could read past its end.
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifKorvel::CheckKVRHeader(head, sizeof head);
}

// The format is recognised when the end of the camera data can be found; value receives that
// position and is left alone on failure.
bool RavEISInputBayerKVR::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifKorvel::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

// --- Description helpers ----------------------------------------------------------------------

int16_t RavEKvrSetWBPresets(RavERawInfo* raw, const RavZTiffExifKorvel* note) {
  if (!raw || !note) return -1;
  int32_t model = 0;
  // Every branch below depends on the model, so an unknown or unsupported one fails here before
  // raw is changed.
  if (note->GetCameraModelIndex(model) != 0 || !RavZTiffExifKorvel::IsSupportedModelIndex(model)) return -1;
  // The as-shot gains; unity without tag 513, a failure when it is there
  // but cannot be read.
  double r = 1.0, b = 1.0, g = 1.0;
  if (note->HasNoteTag(513) && note->ReadWBGainsByTag(513, r, b, g) != 0) return -1;
  // Only the gains are new; temperature and tint keep the values they had.
  raw->m_wbAsShot.Set(r, b, raw->m_wbAsShot.m_kelvin, raw->m_wbAsShot.m_tint);

  if (RavZTiffExifKorvel::IsModelIndexGroup11To15(model)) {
    std::vector<RavZTiffExifKorvel::_KVR_LIGHTSOURCE> lights;
    std::vector<RavZTiffExifKorvel::_KVR_WBPRESET_GAIN> records;
    // These models list lights and gains separately. Without both lists the presets stay as they
    // were, which is not a failure.
    if (note->GetTag022C(lights) != 0 || note->GetRecords022D(records) != 0) return 0;
    for (const auto& light : lights) {
      // Codes 0 to 7 serve directly as preset numbers; higher ones have no place.
      if (light.code > 7) continue;
      const auto match = std::find_if(records.begin(), records.end(),
                                      [&](const auto& rec) { return rec.type == light.code; });
      // A light without a gain record of the same type leaves its preset unchanged.
      if (match == records.end()) continue;
      raw->m_presets[light.code].m_wb.Set(match->r, match->b, light.kelvin, light.tint);
    }
    return 0;
  }
  if (model == 1) {
    for (uint16_t k = 0; k < 8; ++k) {
      RavERawInfoWB& preset = raw->m_presets[k].m_wb;
      // The tags run from 525 for preset 0 to 532 for preset 7. One that cannot be read is
      // skipped, and the others are still set.
      if (note->GetWBGainsByTag(static_cast<uint16_t>(525 + k), r, b, g) != 0) continue;
      if (k < 4) {
        preset.Set(r, b, kModel1Lights[k].kelvin, kModel1Lights[k].tint);
      } else {
        // Presets 4 to 7 have no light in the table, so they keep their temperature and tint.
        preset.Set(r, b, preset.m_kelvin, preset.m_tint);
      }
    }
    return 0;
  }
  if (RavEKvrHasFixedPresets(*note)) {
    double a = 1.0, bb = 1.0, gg = 1.0;
    // The status is not looked at; the gains start at 1, so any that stay unset leave the
    // numerators undivided.
    note->GetWBGains021E(a, bb, gg);
    for (int32_t k = 0; k < 4; ++k) {
      const FirmwarePreset& p = kFirmwarePresets[k];
      // With a first gain of 2, preset 0 gets 2.481617188 / 2, about 1.24.
      raw->m_presets[k].m_wb.Set(p.gain1 / a, p.gain2 / bb, p.kelvin, p.tint);
    }
    return 0;
  }
  for (uint16_t k = 0; k < 8; ++k) {
    double kelvin = 0.0, tint = 0.0;
    // Here the note supplies temperature and tint along with the gains, and all four are set only
    // if the read succeeds.
    if (note->GetWBPresetGainsByTag(static_cast<uint16_t>(525 + k), r, b, g, kelvin, tint) == 0)
      raw->m_presets[k].m_wb.Set(r, b, kelvin, tint);
  }
  return 0;
}

bool RavEKvrHasFixedPresets(const RavZTiffExifKorvel& note) {
  const RavZString software = note.GetSoftware(0);
  const char* text = software;
  // The length is tested first, so a shorter text does not match.
  return software.GetLength() >= kFirmwareTextLength &&
         std::strncmp(text, kRavEKvrFirstFirmwareText_stub, kFirmwareTextLength) == 0;
}

int16_t RavEKvrSetLensData(RavERawInfo* raw, const RavZTiffExifKorvel* note, const RavZRect& activeArea) {
  if (!raw || !note) return -1;
  RavZCurve distortion, second, third;
  double cx = 0.5, cy = 0.5;
  if (note->GetLensData(activeArea.left, activeArea.top, activeArea.right, activeArea.bottom, &distortion, &second,
                        &third, &cx, &cy) != 0)
    return 0;
  // A single point describes no curve, so at least two are needed.
  if (distortion.GetCount() > 1) {
    const double halfW = activeArea.Width() / 2.0;
    const double halfH = activeArea.Height() / 2.0;
    // Twice the half diagonal is the full diagonal of the active area: 4000 x 3000 pixels give
    // 5000.
    raw->m_distortion.Set(&distortion, 2 * std::sqrt(halfW * halfW + halfH * halfH), true, true);
  }
  // One usable curve is enough to set the pair; the other is then passed along as it is.
  if (second.GetCount() > 1 || third.GetCount() > 1) raw->m_curvePairs[0].Set(&second, &third);
  raw->m_opticalCentre.SetCentre(&cx, &cy);
  return 0;
}

// All or nothing: the tables are gathered in a local buffer and reach raw only when every record
// has the expected size.
int16_t RavEKvrSetTableList(RavERawInfo* raw, const RavZTiffExifKorvel* note) {
  if (!raw || !note) return -1;
  std::vector<std::vector<uint8_t>> list;
  if (note->GetTag0406Records(list) != 0 || list.empty() || list.size() > INT32_MAX) return -1;
  RavZBuffer<RavZBufferINT8U> tables;
  if (!tables.Alloc(static_cast<int32_t>(list.size()), true)) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].size() != static_cast<size_t>(RAVE_RAWINFO_TABLE_BYTES)) return -1;
    if (tables[static_cast<int32_t>(i)].SetData(list[i].data(), RAVE_RAWINFO_TABLE_BYTES) != 0) return -1;
  }
  return raw->m_tables.SetTables(&tables);
}

int16_t RavEKvrCurveFromBytes(RavZCurve* curve, const uint8_t* bytes, int32_t count, uint8_t scale, bool sort) {
  // At least two values are needed, because the positions are divided by count - 1.
  if (!curve || count < 2 || !bytes || scale == 0) return RAVZ_ST_BAD_ARGUMENT;
  std::unique_ptr<_RAVZVECTOR2[]> points(RavZCurve::NewPointArray(count));
  if (!points) return RAVZ_ST_ALLOC;
  for (int32_t i = 0; i < count; ++i) {
    // Spreads the bytes evenly over 0 to 1: of 4096 values the last sits at 4095 / 4095 = 1. With
    // a scale of 255, a byte of 51 becomes 0.2.
    points[i].x = static_cast<double>(i) / (count - 1);
    points[i].y = static_cast<double>(bytes[i]) / scale;
  }
  return curve->SetPoints(points.get(), count, sort);
}
