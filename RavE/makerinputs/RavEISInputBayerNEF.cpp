// The Nikon NEF input: opening by model code, the four row codings, the
// embedded picture, the camera identity and the format check.
#include "RavE/makerinputs/RavEISInputBayerNEF.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Active area (left, top, width, height; width 0: the default) and crop of
// the model codes with fixed values.
struct NefModelArea {
  // The search stops at the first match, so a second entry with the same code would have no
  // effect.
  int32_t code;
  // Width and height are sizes, not edges: 13, 12, 3008, 2000 becomes the rectangle from (13, 12)
  // to (3021, 2012).
  int32_t left, top, width, height;
  // The first column cut off; the crop keeps columns 0 to cropRight - 1 and the full height.
  int32_t cropRight;  // 0: none
};
// Codes 3, 11, 15, 18 and 24 are absent because their areas depend on the image size; the switch
// in NefModelGeometry handles them. An entry added here for one of them would take precedence over
// its case there.
constexpr NefModelArea kNefAreas[] = {
    {0, 6, 6, 2000, 1312, 0},     {1, 6, 7, 4016, 1308, 0},     {2, 6, 6, 2000, 1312, 0},
    {4, 15, 9, 2464, 1632, 0},    {5, 13, 12, 3008, 2000, 0},   {6, 15, 7, 3008, 2000, 0},
    {7, 16, 9, 2464, 1632, 0},    {8, 15, 7, 3008, 2000, 0},    {9, 15, 7, 3008, 2000, 0},
    {10, 16, 12, 3872, 2592, 0},  {12, 16, 12, 3872, 2592, 0},  {13, 16, 9, 3008, 2000, 0},
    {14, 14, 9, 3872, 2592, 0},   {16, 15, 10, 4288, 2848, 4319}, {17, 14, 9, 3872, 2592, 0},
    {19, 11, 10, 4288, 2848, 4309}, {21, 11, 10, 4288, 2848, 4309}, {22, 15, 10, 4288, 2848, 4319},
    {23, 14, 9, 3872, 2592, 0},   {25, 24, 6, 4608, 3072, 0},   {102, 5, 1, 3264, 2448, 0},
    {103, 5, 1, 2592, 1944, 0},   {104, 5, 2, 3264, 2448, 0},   {105, 5, 2, 3264, 2448, 0},
    {106, 9, 3, 4224, 3168, 0},
};

// The E8700's tone curve, 256 bytes.
constexpr uint8_t kE8700Curve[256] = {
    0,   5,   9,   14,  19,  24,  29,  34,  39,  44,  48,  53,  57,  61,  65,  68,  72,  75,  78,  81,  84,  87,
    89,  92,  94,  97,  99,  101, 104, 106, 108, 110, 112, 114, 116, 118, 119, 121, 123, 125, 126, 128, 130, 131,
    133, 135, 136, 138, 139, 141, 142, 144, 145, 146, 148, 149, 151, 152, 153, 155, 156, 157, 158, 160, 161, 162,
    163, 165, 166, 167, 168, 169, 170, 171, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186,
    187, 188, 189, 189, 190, 191, 192, 193, 194, 195, 196, 196, 197, 198, 199, 200, 200, 201, 202, 203, 203, 204,
    205, 206, 206, 207, 208, 208, 209, 210, 210, 211, 212, 212, 213, 213, 214, 215, 215, 216, 216, 217, 218, 218,
    219, 219, 220, 220, 221, 221, 222, 222, 223, 223, 224, 224, 225, 225, 226, 226, 227, 227, 228, 228, 228, 229,
    229, 230, 230, 230, 231, 231, 232, 232, 232, 233, 233, 234, 234, 234, 235, 235, 235, 236, 236, 236, 237, 237,
    237, 238, 238, 238, 238, 239, 239, 239, 240, 240, 240, 240, 241, 241, 241, 242, 242, 242, 242, 243, 243, 243,
    243, 244, 244, 244, 244, 245, 245, 245, 245, 246, 246, 246, 246, 246, 247, 247, 247, 247, 248, 248, 248, 248,
    248, 249, 249, 249, 249, 249, 250, 250, 250, 250, 250, 251, 251, 251, 251, 251, 252, 252, 252, 252, 252, 252,
    253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254, 255, 255, 255,
};

// The byte triples of the word-swapped packing: pair k of a 12-byte group
// takes its bytes at (a, m, c).
constexpr uint8_t kNefSwappedTriple[4][3] = {{3, 2, 1}, {0, 7, 6}, {5, 4, 11}, {10, 9, 8}};

// Active area and crop of a model for a W x H image.
void NefModelGeometry(int32_t code, int32_t w, int32_t h, RavZRect& area, RavZRect& crop) {
  const RavZRect image(0, 0, w, h);
  // The default is a border of 8 on each side, so 3040 x 2014 gives (8, 8) to (3032, 2006). It
  // stays in force wherever no table entry or size test below replaces it.
  area = RavZRect(8, 8, w - 8, h - 8);
  // An empty crop means none; OpenInternal passes on a crop only when both its sides are positive.
  crop.SetEmpty();
  auto set = [&](int32_t l, int32_t t, int32_t aw, int32_t ah) { area = RavZRect(l, t, l + aw, t + ah); };
  for (const NefModelArea& m : kNefAreas) {
    if (m.code != code) continue;
    set(m.left, m.top, m.width, m.height);
    if (m.cropRight) {
      crop = image;
      crop.right = m.cropRight;
    }
    return;
  }
  switch (code) {
    case 3:
    case 11: {
      // The width tells the two image sizes of these models apart: for code 3, w = 4352 gives an
      // area of 4288 x 2848 at (15, 10), and w = 3264 gives 3216 x 2136 at (9, 9).
      const bool wide = w > 4000;
      const int32_t l = code == 3 ? (wide ? 15 : 9) : (wide ? 16 : 10);
      const int32_t t = code == 3 ? (wide ? 10 : 9) : (wide ? 10 : 9);
      if (wide) set(l, t, 4288, 2848);
      else set(l, t, 3216, 2136);
      return;
    }
    case 15:
    case 24:
      // Codes 15 and 24 match exact widths, and any other width keeps the default area. Code 18
      // below uses thresholds instead, with the default for widths up to 2700.
      if (w == 4288) {
        set(15, 6, 4256, 2832);
        crop = image;
        crop.left = 2;
        crop.right = 4286;
      } else if (w == 3584) {
        set(15, 6, 3552, h > 2400 ? 2832 : 2368);
      } else if (w == 2816) {
        set(15, 10, 2784, 1848);
        crop = image;
        // Rows 0 to 1867 remain. The active area ends at 10 + 1848 = 1858, so it still fits within
        // the crop.
        crop.bottom = 1868;
      }
      return;
    case 18:
      if (w > 4200) {
        set(15, 6, 4256, 2832);
        crop = image;
        crop.left = 4;
        crop.right = 4284;
      } else if (w > 3400) {
        set(15, 6, 3552, 2832);
      } else if (w > 2700) {
        set(15, 10, 2784, 1848);
        crop = image;
        crop.bottom = 1868;
      }
      return;
    default:
      return;  // code 20 and the two-field models 100, 101: the default
  }
}

// The line format of a raw data kind.
int32_t NefLineFormat(int32_t kind) {
  // Kinds not listed, such as 4, count as uncompressed, and the size check in OpenInternal then
  // decides whether the file can hold such rows. Of the kinds, -2 alone is refused.
  switch (kind) {
    case 1: return RavEISInputBayerNEF::kPacked16;
    case 2: return RavEISInputBayerNEF::kHuffman12Lossy;
    case 3: return RavEISInputBayerNEF::kHuffman12Lossless;
    case 5: return RavEISInputBayerNEF::kHuffman14Lossy;
    case 6: return RavEISInputBayerNEF::kHuffman14Lossless;
    case -2: return RavEISInputBayerNEF::kRefused;
    default: return RavEISInputBayerNEF::kUncompressed;
  }
}

// The decompressor's table code of a line format.
int32_t NefTableCode(int32_t format) {
  // The 0 of the default stands for the 12-bit lossy format, the one Huffman format without a
  // case. OpenSequentialRead asks for Huffman formats only.
  switch (format) {
    case RavEISInputBayerNEF::kHuffman14Lossless: return 3;
    case RavEISInputBayerNEF::kHuffman14Lossy: return 2;
    case RavEISInputBayerNEF::kHuffman12Lossless: return 1;
    default: return 0;
  }
}

}  // namespace

RavEISInputBayerNEF::RavEISInputBayerNEF() {
  RavZTiffExifNikon parser;
  SetTiffExif(&parser);
}

// The close has to start here: once the base destructor runs, virtual calls no longer reach
// CloseInternal of this class.
RavEISInputBayerNEF::~RavEISInputBayerNEF() { CloseStorage(); }

RavEISInputBayerNEF* RavEISInputBayerNEF::CreateInstance() { return new (std::nothrow) RavEISInputBayerNEF; }

void RavEISInputBayerNEF::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

RavZTiffExifNikon* RavEISInputBayerNEF::GetNikonParser() {
  // Looked up at each call rather than kept, so no pointer to a replaced parser stays behind. The
  // result is null without image information or with another parser.
  RavEImageInfo* info = GetImageInfo();
  return RavZTiffExifNikon::Cast(info ? info->GetTiffExif() : nullptr);
}

int32_t RavEISInputBayerNEF::GetSensorArrangement() {
  const RavZTiffExifNikon* nikon = GetNikonParser();
  return nikon && nikon->GetModelCode() == 1 ? 1 : 0;
}

// --- Opening ------------------------------------------------------------------------------------------

bool RavEISInputBayerNEF::StoredRowsInside(RavZStorage* storage, int32_t width, int32_t height) const {
  // Relies on m_lineFormat, m_bits, m_modelCode, m_rowsPerStrip and m_stripOffsets, so
  // OpenInternal sets them all before it calls this.
  const int64_t size = storage->GetSize();
  const int64_t w = width;
  const uint32_t* strips = m_stripOffsets.GetData();
  const int64_t count = m_stripOffsets.GetValidCount();
  if (IsHuffman(m_lineFormat)) {
    // At least one bit per sample from the first strip on.
    return count >= 1 && RavESpanInside(strips[0], (w * height + 7) / 8, size);
  }
  // The row sizes here must stay the same as those GetLineInternal uses to find a row; otherwise
  // the check would cover other bytes than the ones read.
  int64_t rowBytes = 0;
  if (m_lineFormat == kPacked16) {
    rowBytes = RavETenIn16RowBytes(w);
  } else if (m_bits == 14) {
    rowBytes = 2 * w;
  } else {
    rowBytes = RavEPacked12RowBytes(w);
  }
  if (IsTwoFieldModel()) {
    // Even rows in the first field, odd rows in the second.
    return count >= 2 && RavESpanInside(strips[0], (height + 1) / 2 * rowBytes, size) &&
           RavESpanInside(strips[1], height / 2 * rowBytes, size);
  }
  return RavEStripsHoldRows(strips, count, m_rowsPerStrip, height, rowBytes, size);
}

int16_t RavEISInputBayerNEF::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // Everything from an earlier file is reset first. An open that fails on the way then leaves
  // kRefused behind, and OpenSequentialRead turns that down.
  m_validRect.SetEmpty();
  SetCropRect(nullptr);
  m_lineFormat = kRefused;
  m_modelCode = -1;
  m_stripOffsets.Free();
  m_lineBuffer.Free();
  // 1. The base open; without image information there is nothing to open.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (!info) return -1;
  // 2. Bayer formats and the Nikon parser.
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  RavZTiffExifNikon* nikon = RavZTiffExifNikon::Cast(info->GetTiffExif());
  if (!nikon) return -1;
  // 3, 4. Model and the raw SubIFD's size.
  const int32_t model = nikon->GetModelCode();
  // A negative code means the parser knows no model, and geometry and layout depend on it.
  if (model < 0) return -1;
  const int32_t n = nikon->GetRawSubIFDIndex();
  const int32_t w = nikon->GetSubIFDImageWidth(n);
  const int32_t h = nikon->GetSubIFDImageLength(n);
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  // 5, 6. Gain, active area and crop.
  const double gain = nikon->GetExposureGainFactor();
  RavZRect area, crop;
  NefModelGeometry(model, w, h, area, crop);
  m_validRect = RavEClipToImage(area, image);
  if (crop.Width() > 0 && crop.Height() > 0) SetCropRect(&crop);
  // 7. Bits per sample.
  const int32_t bits = nikon->GetSubIFDBitsPerSample(n);
  // 14-bit data raises the maxima to 2^14 - 1; for 12 bits they stay as the base open left them.
  if (bits == 14) {
    if (maxima) maxima->SetAll(16383);
  } else if (bits != 12) {
    return -1;
  }
  m_bits = bits;
  // 8. The raw description.
  RavERawInfo raw;
  // A copy of the current description, so that fields not set below keep their values.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_ints.SetInts(0, 0);
  double red = 1.0, blue = 1.0, green = 1.0;
  if (nikon->GetWBScales(red, blue, green) == 0) {
    raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
    // The gain factor enters together with the file's own scales: green 1.2 and gain 1.5 give 1.8.
    // Without scales it is left out.
    raw.m_exposureScale.SetValue(green * gain);
  } else {
    raw.m_exposureScale.SetValue(green);
  }
  // Zeroed first, so a parser that fills in nothing yields black levels of 0.
  uint16_t levels[4] = {};
  nikon->GetBlackLevels(levels);
  raw.m_blackLevels.Set(levels);
  RavZMatrix3 matrix;
  nikon->GetDefaultColorParam(matrix);
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], matrix);
  nikon->GetDefaultColorParam(matrix);
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_SRGB], matrix);
  if (model == 102) {
    RavZCurve curve;
    // A curve that cannot be built does not stop the open; the tone curve then stays as copied.
    if (RavEKvrCurveFromBytes(&curve, kE8700Curve, 256, 255, false) == 0) raw.m_toneCurve.SetCurve(&curve);
  }
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;
  // 9. Strips.
  st = nikon->GetSubIFDStripOffsets(m_stripOffsets, n);
  if (st != 0) return st;
  m_rowsPerStrip = nikon->GetSubIFDRowsPerStrip(n);
  // GetLineInternal divides by the rows per strip, and the row size formulas count one sample per
  // pixel, so both are settled here.
  if (m_rowsPerStrip < 1 || nikon->GetSubIFDSamplesPerPixel(n) != 1 || m_stripOffsets.GetValidCount() < 1)
    return -1;
  // IsTwoFieldModel reads the member, not the local, so this must come before the next test and
  // before StoredRowsInside.
  m_modelCode = model;
  // 10. The two fields of the older compact models.
  if (IsTwoFieldModel()) {
    // Read out before Alloc, which may replace the memory it lies in, and written back afterwards.
    const uint32_t first = m_stripOffsets[0];
    // The second field follows the h / 2 rows of the first: 12 bits, w = 2608 and h = 1960 give
    // 3912 x 980 = 3833760 bytes past the first offset. The sum is made in 64 bits and must fit
    // the 32-bit offset buffer.
    const int64_t second = int64_t{first} + (static_cast<int64_t>(bits) * w + 7) / 8 * (h / 2);
    if (second > 0xFFFFFFFFLL || !m_stripOffsets.Alloc(2, true)) return -1;
    m_stripOffsets[0] = first;
    m_stripOffsets[1] = static_cast<uint32_t>(second);
    m_stripOffsets.SetValidCount(2);
    // The rows of these models are found by parity, but GetLineInternal still demands at least 1
    // here, which h = 1 would miss without the max.
    m_rowsPerStrip = std::max(1, h / 2);
  }
  // 11. Pattern code.
  if (model == 106) {
    m_cfaPattern = 0;
  } else {
    const int32_t cfa = nikon->GetCFAPatternCode();
    // Codes up to 3 are taken as they are. A higher one, say 7, becomes 3 for model 103 and 0 for
    // model 5.
    m_cfaPattern = cfa <= 3 ? cfa : (model >= 102 && model <= 105 ? 3 : 0);
  }
  // 12. Byte order and line format.
  m_bigEndian = nikon->IsBigEndian() ? 1 : 0;
  const int32_t format = NefLineFormat(nikon->GetRawDataKind());
  m_lineFormat = format;
  // A refused format does not fail the open: the description and geometry stay usable, and only
  // reading the rows is denied. Rows that do not fit in the storage do fail it.
  if (format != kRefused && !StoredRowsInside(storage, w, h)) {
    m_lineFormat = kRefused;
    return -1;
  }
  // 13. A line buffer that holds a whole stored row of any format (16-bit
  // rows, ten-in-16 groups, the swapped packing's whole 12-byte groups).
  const int64_t bufferBytes =
      std::max({int64_t{w} * 2, RavETenIn16RowBytes(w), (int64_t{w} + 7) / 8 * 12});
  // The largest need wins: for w = 10 that is 24 bytes for two swapped groups against 20 for
  // 16-bit samples. The INT32_MAX test stands before the cast to the 32-bit count.
  if (!RavZDecodeLimits::Default().AllowsBytes(bufferBytes) || bufferBytes > INT32_MAX ||
      !m_lineBuffer.Alloc(static_cast<int32_t>(bufferBytes), true)) {
    m_lineFormat = kRefused;
    return -1;
  }
  // Cleared beforehand so that no curve or split row of an earlier file remains where the parser
  // sets none.
  m_decodeParams.curve.Free();
  m_decodeParams.curvePresent = 0;
  m_decodeParams.splitRow = 0;
  nikon->GetDecodeParams(m_decodeParams, bits);
  return 0;
}

int16_t RavEISInputBayerNEF::CloseInternal() {
  m_lineBuffer.Free();
  return 0;
}

// --- Passes ---------------------------------------------------------------------------------------------

void RavEISInputBayerNEF::ReleaseDecompressor() {
  // Does nothing on an empty container, so both the failure path and the normal close can call it.
  // The decompressor is closed before the container lets go of it.
  if (RavZDecompressorNikon* d = m_decompressor.GetObject()) d->Close();
  m_decompressor = static_cast<RavZDecompressorNikon*>(nullptr);
}

int16_t RavEISInputBayerNEF::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (m_lineFormat == kRefused) return -1;
  // From here on the base pass is open, so later failures are gathered in st and undone together
  // at the end.
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  if (m_stripOffsets.GetValidCount() < 1) {
    st = -1;
  } else {
    // The decompressor is given the storage without a separate offset, so the position must be
    // right before its Open.
    st = RavZTiffExifIFD::SeekAbsolute(m_storage, m_stripOffsets[0]);
  }
  if (st == 0 && IsHuffman(m_lineFormat)) {
    RavZDecompressorNikon* d = new (std::nothrow) RavZDecompressorNikon;
    if (!d) {
      st = -1;
    } else {
      // Handed to the container before Open, so that ReleaseDecompressor also finds it when Open
      // fails.
      m_decompressor.SetObject(d);
      if (d->Open(m_storage, &m_decodeParams, NefTableCode(m_lineFormat)) != 0) st = -1;
    }
  }
  if (st == 0) {
    // The count must match a decompressor standing at the top row; GetLineInternal uses it to tell
    // how many rows to skip.
    m_rowsDecoded = 0;
    return 0;
  }
  ReleaseDecompressor();
  // Calls the base version by name, because the override below would first ask who opened the
  // pass.
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerNEF::CloseSequentialRead() {
  // A pass the caller did not open is refused before the decompressor is touched.
  if (!IsPassOpenByCaller()) return -1;
  ReleaseDecompressor();
  return RavEISInputBayerBase::CloseSequentialRead();
}

// --- Rows ---------------------------------------------------------------------------------------------------

int16_t RavEISInputBayerNEF::ReadSwappedWordRow(RavZStorage* storage, uint16_t* out, int64_t rowStart, int32_t o,
                                                int32_t n, int32_t width) {
  // The whole stored row, zeroed past its bytes up to whole 12-byte groups.
  const int64_t rowBytes = RavEPacked12RowBytes(width);
  const int64_t groupBytes = (int64_t{width} + 7) / 8 * 12;
  if (groupBytes > m_lineBuffer.GetCount()) return -1;
  uint8_t* b = m_lineBuffer.GetData();
  // The swapped order can reach past rowBytes for the last samples; zeros there keep bytes of an
  // earlier row out of the result.
  std::memset(b + rowBytes, 0, static_cast<size_t>(groupBytes - rowBytes));
  const int16_t st = RavEReadAt(storage, rowStart, b, rowBytes);
  if (st != 0) return st;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = o + i;
    // Eight samples fill one 12-byte group: x = 11 lies in group 1, at b + 12, as the odd sample
    // of pair 1.
    const uint8_t* g = b + 12 * static_cast<int64_t>(x / 8);
    // Pair 1 would be bytes 3, 4 and 5 of the plain stream; with each four-byte word reversed they
    // lie at 0, 7 and 6.
    const uint8_t* t = kNefSwappedTriple[(x % 8) / 2];
    out[i] = (x & 1) == 0 ? static_cast<uint16_t>(g[t[0]] << 4 | g[t[1]] >> 4)
                          : static_cast<uint16_t>((g[t[1]] & 15) << 8 | g[t[2]]);
  }
  return 0;
}

int16_t RavEISInputBayerNEF::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line) return 0;
  uint16_t* out = static_cast<uint16_t*>(line);
  const int32_t o = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t wi = imageRect.Width();
  // The rows per strip are tested before the division below, and wi - n avoids the overflow that o
  // + n could bring.
  if (n < 1 || o < 0 || o > wi - n || row < 0 || row >= imageRect.Height() || m_rowsPerStrip < 1) return -1;
  // With 100 rows per strip, row 250 is row 50 of strip 2.
  int32_t s = row / m_rowsPerStrip;
  int32_t r = row % m_rowsPerStrip;
  if (IsTwoFieldModel()) {
    // The fields alternate: row 5 is row 2 of the second field.
    s = row % 2;
    r = row / 2;
  }
  if (s >= m_stripOffsets.GetValidCount()) return -1;
  const int64_t strip = m_stripOffsets[s];

  if (m_lineFormat == kUncompressed) {
    RAVY_PERFORMANCE_SCOPE("RavEISInputBayerNEF::GetLineInternal() : 非圧縮形式のリード時間");
    if (m_bits == 14) {
      // One sample per word needs no unpacking, so the samples go directly into the caller's
      // memory and the line buffer is left alone.
      const int16_t st = RavEReadAt(storage, strip + (int64_t{wi} * r + o) * 2, out, int64_t{n} * 2);
      if (st != 0) return st;
      RavESwapWordsIf(out, n, RavEWordsNeedSwap(m_bigEndian != 0));
      return 0;
    }
    const int64_t rowStart = strip + RavEPacked12RowBytes(wi) * r;
    // This model needs the whole row, since the bytes of a sample may lie outside the span
    // computed for the plain order.
    if (m_modelCode == 106) return ReadSwappedWordRow(storage, out, rowStart, o, n, wi);
    const RavEPacked12Span span = RavEPacked12SpanOf(o, n);
    if (span.bytes > m_lineBuffer.GetCount()) return -1;
    const int16_t st = RavEReadAt(storage, rowStart + span.offset, m_lineBuffer.GetData(), span.bytes);
    if (st != 0) return st;
    RavEUnpack12<RavEPack12MSB>(out, m_lineBuffer.GetData(), span.oddStart, n);
    return 0;
  }
  if (m_lineFormat == kPacked16) {
    RAVY_PERFORMANCE_SCOPE("RavEISInputBayerNEF::GetLineInternal() : 16 バイトパッキング形式のリード時間");
    // A group holds ten samples, so column 13 is sample 3 of the second group; the read starts at
    // a group and the skip drops the samples in front.
    const RavETenIn16Span span = RavETenIn16SpanOf(o, n);
    if (span.bytes > m_lineBuffer.GetCount()) return -1;
    const int16_t st =
        RavEReadAt(storage, strip + RavETenIn16RowBytes(wi) * r + span.offset, m_lineBuffer.GetData(), span.bytes);
    if (st != 0) return st;
    RavEUnpackTenIn16(out, m_lineBuffer.GetData(), span.skip, n);
    return 0;
  }
  if (!IsHuffman(m_lineFormat)) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISInputBayerNEF::GetLineInternal() : 圧縮形式のリード時間");
  RavZDecompressorNikon* d = m_decompressor.GetObject();
  // Without an open pass there is no decompressor, and the row fails here. The buffer must take
  // the full width, as a row is decoded whole even for a narrow request.
  if (!d || int64_t{wi} * 2 > m_lineBuffer.GetCount()) return -1;
  uint16_t* buffer = reinterpret_cast<uint16_t*>(m_lineBuffer.GetData());
  // Decoding runs only forwards, so rows in between are decoded and dropped: with 10 rows done and
  // row 12 wanted, rows 10 and 11 go first. They share the buffer with the wanted row, which
  // overwrites them.
  int16_t st = RavESkipRowsTo(m_rowsDecoded, row, m_outerProgress, [&] { return d->DecodeRows(buffer, wi); });
  if (st != 0) return st;
  st = d->DecodeRows(buffer, wi);
  if (st != 0) return st;
  // Counted after success only, so the number stays that of the rows really decoded.
  ++m_rowsDecoded;
  std::memcpy(out, buffer + o, static_cast<size_t>(n) * sizeof(uint16_t));
  return 0;
}

// --- Picture, identity, level scale, format check -------------------------------------------------------

int16_t RavEISInputBayerNEF::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  // The base's answer stands if it failed, already made a picture, or none of these flag bits is
  // set.
  if (st != 0 || !out || *out || !exif || !storage || (flags & 0xF00F1) == 0) return st;
  RavZTiffExifIFD* ifd = exif->GetIFDPointer(nullptr, 0);
  // A missing first IFD means no picture, not an error.
  if (!ifd) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(
      RavEMakeTiffInput(storage, orientation, *ifd, exif->GetTiffBaseOffset(), exif->IsBigEndian(), size, -2));
  return 0;
}

int16_t RavEISInputBayerNEF::GetExtraCacheKey(RavZCacheManKey* key, bool* sufficient, RavZTiffExif* exif,
                                              int64_t storageSize) {
  RavZTiffExifNikon* nikon = RavZTiffExifNikon::Cast(exif);
  // On this failure neither the key nor the sufficient flag has been changed.
  if (!key || !nikon) return -1;
  key->AddString("NIKON");
  key->AddInt32(static_cast<uint32_t>(nikon->GetModelCode()));
  // The size goes in as two halves, low first, so sizes over 4 GB stay distinct: 5368709120 gives
  // 1073741824 and 1.
  key->AddInt32(static_cast<uint32_t>(storageSize));
  key->AddInt32(static_cast<uint32_t>(static_cast<uint64_t>(storageSize) >> 32));
  key->AddString(nikon->GetDateTimeOriginalText());
  const int64_t serial = nikon->GetSerialNumber();
  const int64_t count = nikon->GetShutterCount();
  // -1 marks an unknown number. With one of them missing neither is added, and the caller learns
  // that the key alone does not identify the picture.
  const bool known = serial != -1 && count != -1;
  if (known) {
    key->AddInt32(static_cast<uint32_t>(serial));
    key->AddInt32(static_cast<uint32_t>(count));
  }
  if (sufficient) *sufficient = known;
  return 0;
}

int32_t RavEISInputBayerNEF::QueryWhiteScale(double* out) {
  // Before a successful open the code is -1, or the model is not listed, and the factor is then
  // 1.0; the returned mode is the same for every model.
  const int32_t m = m_modelCode;
  const bool lowered = m == 15 || m == 16 || m == 20 || m == 22 || m == 24;
  if (out) *out = lowered ? 0.9 : 1.0;
  return RAVE_WHITESCALE_GAIN;
}

void RavEISInputBayerNEF::GetFormatName(RavZString* out) {
  if (out) *out = "NEF";
}

bool RavEISInputBayerNEF::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  // Unlike the storage probe below, this check answers with a truth value, so it is returned
  // without a comparison.
  return RavZTiffExifNikon::CheckNEFHeader(head, sizeof head);
}

bool RavEISInputBayerNEF::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifNikon::GetCameraDataEnd(storage, end) != 0) return false;
  // Written on success only; a failed probe leaves the caller's value as it was.
  if (value) *value = end;
  return true;
}
