// The Olympus ORF input.
#include "RavE/makerinputs/RavEISInputBayerORF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerBuffers.h"
#include "RavE/makerinputs/RavEISInputBayerERF.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

namespace {

// Opens a raw image whose active area, coding and level corrections depend on the camera type, and
// hands out its rows as 16-bit words. OpenInternal looks the type up in a constant table, reads
// the tags, fills the raw info and records the layout in members. GetLineInternal then reads
// uncompressed rows in any order through m_lineBuffer, with FieldStrip finding the strip of a row.
// Compressed images go through m_decoder instead, which OpenSequentialRead must create first and
// which gives its rows in order, m_rowsDecoded being the position both share.
RavZTiffExifOlympus* AsOlympus(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifOlympus::kClassType ? dynamic_cast<RavZTiffExifOlympus*>(exif)
                                                                          : nullptr;
}

// How a camera type places its active area: centred with offsets, fixed,
// or by the crop rule (crop corner + a, else fixed).
enum class OrfPlace { kCentred, kFixed, kCrop };
// Packing lets OpenInternal test for the ten-in-16 layout, compressed selects the sequential
// decoder, reduced lowers maxima and gain to 80%, and calibrated takes both from the sensor
// calibration.
enum OrfFlags : uint8_t { kOrfPacking = 1, kOrfCompressed = 2, kOrfReduced = 4, kOrfCalibrated = 8 };
// Name slots that a row leaves out are null, and OrfRowOf skips them. With the crop rule x and y
// are the fallback for a missing crop corner.
struct OrfTypeRow {
  const char* types[8];
  OrfPlace place;
  int32_t x, y;  // offsets (centred) or fixed left and top
  int32_t a;     // crop-rule offset
  uint8_t flags;
};
// The first row holding the type wins. One row already fills its eight name slots, so a further
// name there needs a longer array.
constexpr OrfTypeRow kOrfTypes[] = {
    {{"SX558"}, OrfPlace::kCentred, -6, 0, 0, 0},
    {{"SX756"}, OrfPlace::kCentred, -7, -1, 0, 0},
    {{"SX757"}, OrfPlace::kCentred, 4, 0, 0, 0},
    {{"D4842"}, OrfPlace::kCentred, -6, -1, 0, 0},
    {{"D4029"}, OrfPlace::kCentred, 0, 0, 0, 0},
    {{"D4040"}, OrfPlace::kCrop, 36, 18, 2, 0},
    {{"D4041", "S0003"}, OrfPlace::kCrop, 37, 40, 2, kOrfPacking},
    {{"S0009"}, OrfPlace::kCrop, 66, 54, 4, kOrfPacking},
    {{"S0004"}, OrfPlace::kCrop, 33, 35, 3, kOrfPacking},
    {{"SX851"}, OrfPlace::kCentred, 0, 0, 0, 0},
    {{"SX852"}, OrfPlace::kCentred, 3, -1, 0, 0},
    {{"SX855"}, OrfPlace::kFixed, 8, 2, 0, 0},
    {{"D4364", "D4374"}, OrfPlace::kFixed, 10, 2, 0, 0},
    {{"TYPE#1_E410", "TYPE#1_E420", "TYPE#1_E510", "TYPE#1_E520", "TYPE#1_E3", "TYPE#1_E30", "TYPE#1_E620",
      "TYPE#1_E450"},
     OrfPlace::kCrop, 36, 24, 0, kOrfCompressed | kOrfReduced},
    {{"TYPE#1_EP1", "TYPE#1_EP2", "TYPE#1_EPL1"}, OrfPlace::kCrop, 36, 24, 0, kOrfCompressed | kOrfCalibrated},
};
constexpr OrfTypeRow kOrfOther = {{nullptr}, OrfPlace::kCentred, 0, 0, 0, 0};

// The reference is to a constant of static lifetime, so the caller may keep it. A type found in no
// row gets centring without offsets and no flags.
const OrfTypeRow& OrfRowOf(const std::string& type) {
  for (const OrfTypeRow& row : kOrfTypes)
    for (const char* t : row.types)
      if (t && RavZMakerTextEquals(type, t)) return row;
  return kOrfOther;
}

// The edges are summed in 64 bits from tag values; saturating them keeps an oversized edge on its
// own side, where a plain narrowing could wrap it to the other.
int32_t OrfClamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

RavEISInputBayerORF::RavEISInputBayerORF() {
  RavZTiffExifOlympus parser;
  SetTiffExif(&parser);
}

// Closed here because virtual calls made from the base destructor would no longer reach this
// class's overrides.
RavEISInputBayerORF::~RavEISInputBayerORF() {
  CloseStorage();
}

RavEISInputBayerORF* RavEISInputBayerORF::CreateInstance() { return new (std::nothrow) RavEISInputBayerORF; }

void RavEISInputBayerORF::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// The answer depends on the open: m_reducedLevels is set there from the camera type, and before
// that the gain mode is reported.
int32_t RavEISInputBayerORF::QueryWhiteScale(double* out) {
  if (m_reducedLevels) {
    if (out) *out = 0.95;
    return RAVE_WHITESCALE_FIXED;
  }
  if (out) *out = 1.0;
  return RAVE_WHITESCALE_GAIN;
}

// With a = b = c = 0 and d = 1.1, x = 0.02 gives G = 0.022 and the value 0.1, and the other points
// get the same value. Counting from 1 keeps the division by x away from zero.
void RavEISInputBayerORF::MakeDistortionCurve(double a, double b, double c, double d, RavZCurve* out) {
  if (!out) return;
  std::vector<_RAVZVECTOR2> points = {{0.0, 0.0}};
  double last = 0.0;
  for (int i = 1; i <= 100; ++i) {
    const double x = 2.0 * i / 100.0;
    const double g = d * x;
    const double g2 = g * g;
    const double big = g + a * g * g2 + b * g * g2 * g2 + c * g * g2 * g2 * g2;
    // Written as a negated comparison so that a NaN ends the curve too. With d = 0 the first G is
    // 0 and the origin stays alone.
    if (!(big > last)) break;
    points.push_back({x, (big - x) / x});
    last = big;
  }
  if (out->SetPoints(points.data(), static_cast<int32_t>(points.size()), false) != 0) out->Clear();
}

// Each field has its own run of strips. With 4 strips of 2 rows in 2 fields, row 4 is row 2 of the
// even field, so strip 1, row 0; row 5 is the same row of the odd field, which starts 1 * 4 / 2 =
// 2 strips later, so strip 3, row 0. The rows per strip must be at least 1, which GetLineInternal
// checks before the call.
void RavEISInputBayerORF::FieldStrip(int32_t y, int32_t n, int32_t r, int32_t f, int32_t* strip, int32_t* rowIn) {
  if (f <= 1) {
    *strip = y / r;
    *rowIn = y % r;
    return;
  }
  *strip = static_cast<int32_t>((int64_t{y} / f) / r + (int64_t{y % f} * n) / f);
  *rowIn = (y / f) % r;
}

int16_t RavEISInputBayerORF::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  m_lineBuffer.Free();
  // The base gets no image rectangle to fill, since it is set below from the tags. Its open comes
  // first because the tags are then taken from info.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  // Only some types set this further down, so a second open on the same object must not inherit
  // it.
  m_reducedLevels = 0;
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  RavZTiffExifOlympus* oly = AsOlympus(info->GetTiffExif());
  if (!oly) return -1;
  std::string type;
  oly->GetCameraType(type);
  const int32_t w = oly->GetImageWidth(0);
  const int32_t h = oly->GetImageLength(0);
  if (w < 1 || h < 1) return -1;
  m_width = w;
  m_height = h;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;

  m_tenIn16 = 0;
  const OrfTypeRow& row = OrfRowOf(type);
  int64_t cw = oly->GetOutputWidth(), ch = oly->GetOutputHeight();
  if (cw < 1) cw = w - 16;
  if (ch < 1) ch = h - 16;
  int64_t left = 0, top = 0;
  // For a width of 4000, an output width of 3984 and an offset of -6, the left edge is 16 / 2 - 6
  // = 2 and the right edge 3986.
  if (row.place == OrfPlace::kCentred) {
    left = (w - cw) / 2 + row.x;
    top = (h - ch) / 2 + row.y;
  } else if (row.place == OrfPlace::kFixed) {
    left = row.x;
    top = row.y;
  } else {
    const int32_t cl = oly->GetCropLeft(), ct = oly->GetCropTop();
    // A -1 in either coordinate means no usable crop corner, and then both come from the table.
    if (cl != -1 && ct != -1) {
      left = int64_t{cl} + row.a;
      top = int64_t{ct} + row.a;
    } else {
      left = row.x;
      top = row.y;
    }
  }
  const int32_t rowsPerStripTag = oly->GetRowsPerStrip(0);
  // The packing is told by size: the first strip must be exactly as long as its rows would be in
  // ten-sample groups. On any other length GetLineInternal goes by the bits per sample.
  if (row.flags & kOrfPacking) {
    RavZBufferINT32U counts;
    if (oly->GetStripByteCounts(counts, 0) == 0 && counts.GetValidCount() >= 1 &&
        int64_t{counts[0]} == RavETenIn16RowBytes(w) * rowsPerStripTag)
      m_tenIn16 = 1;
  }
  m_compressed = (row.flags & kOrfCompressed) ? 1 : 0;
  // The clip is needed because offsets can push the area out: an output as wide as the image with
  // offset -6 would start at -6.
  m_validRect = RavEClipToImage(
      RavZRect(OrfClamp32(left), OrfClamp32(top), OrfClamp32(left + cw), OrfClamp32(top + ch)), image);

  RavERawInfo raw;
  // Starting from the present raw info keeps the fields that are not set below.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  if (RavZMakerTextEquals(type, "TYPE#1_EP2") || RavZMakerTextEquals(type, "TYPE#1_EPL1")) raw.m_modelText = "E-P1";
  raw.m_ints.SetInts(0, 0);
  double gain = 1.0;
  oly->GetExposureGain(gain);
  int32_t levels[4] = {};
  const bool hasBlack = oly->GetBlackLevels(levels) == 0;
  if (row.flags & kOrfReduced) {
    m_reducedLevels = 1;
    // In whole numbers, a maximum of 4095 becomes 327600 / 100 = 3276. The gain falls by the same
    // factor.
    if (maxima)
      for (int i = 0; i < 3; ++i) maxima->ch[i] = static_cast<uint16_t>(maxima->ch[i] * 80 / 100);
    gain *= 0.8;
  }
  int32_t c0 = 0, c1 = 0;
  if ((row.flags & kOrfCalibrated) && hasBlack && oly->GetSensorCalibration(c0, c1) == 0) {
    // With blacks averaging 200, c0 = 3000 and c1 = 500, the gain is 2800 * 0.18 * 0.8 / 500 =
    // 0.8064, replacing the one from the note. The maxima become c0, clamped so that the 16-bit
    // cast cannot wrap.
    const int32_t m = (levels[0] + levels[1] + levels[2] + levels[3]) / 4;
    // A second calibration value of 0 would make the gain infinite: the
    // exposure gain is kept.
    if (c1 != 0) gain = (c0 - m) * 0.18 * 0.8 / c1;
    if (maxima)
      for (int i = 0; i < 3; ++i) maxima->ch[i] = static_cast<uint16_t>(std::clamp(c0, 0, 65535));
  }
  raw.m_exposureScale.SetValue(gain);
  double red = 1.0, blue = 1.0;
  if (oly->GetWBGains(red, blue) == 0) raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  if (hasBlack) {
    // The note's blacks are levels on its valid bits; the rows are read as
    // 12-bit levels (12-bit samples as stored, 16-bit words less their low
    // four bits), so the blacks come to 12 bits with them.  The peer
    // developers read no valid bits and take the blacks as 12-bit levels
    // whatever the note says (a black above their white on 16 valid bits),
    // so they subtract only a quarter of the black a 10-bit note gives.
    const int32_t b = oly->GetValue317();
    uint16_t shifted[4];
    for (int i = 0; i < 4; ++i) {
      int64_t v = levels[i];
      // A level of 64 on 10 bits becomes 256, and 1024 on 14 bits also becomes 256. A count below
      // 1 or equal to 12 leaves the level alone.
      if (b > 0 && b < 12) v <<= (12 - b);
      // The cap keeps the shift below the 64 bits of the value, since a longer one is undefined.
      if (b > 12) v >>= std::min(b - 12, 62);
      shifted[i] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
    }
    raw.m_blackLevels.Set(shifted);
  }
  RavZMatrix3 matrix;
  if (oly->GetColorMatrix(matrix) == 0) {
    RavERawInfo::SetCameraMatrix(raw.m_matrices[0], matrix);
    RavERawInfo::SetCameraMatrix(raw.m_matrices[7], matrix);
  }
  double coeff[4];
  if (oly->GetDistortionCoefficients(coeff) == 0) {
    RavZCurve curve;
    MakeDistortionCurve(coeff[0], coeff[1], coeff[2], coeff[3], &curve);
    // The full diagonal of the valid area, 5000 for 4000 x 3000, taken in double so that the
    // squares cannot overflow an int.
    const double diag = std::sqrt(double(m_validRect.Width()) * m_validRect.Width() +
                                  double(m_validRect.Height()) * m_validRect.Height());
    raw.m_distortion.Set(&curve, diag, false, false);
  }
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;

  st = oly->GetStripOffsets(m_strips, 0);
  if (st != 0) return st;
  // A single ten-in-16 strip is taken to hold the whole image. With the tag's count, later rows
  // would map to a strip 1 that is not in the list and GetLineInternal would refuse them.
  m_rowsPerStrip = m_tenIn16 && m_strips.GetValidCount() == 1 ? h : rowsPerStripTag;
  if (m_rowsPerStrip < 1) return -1;
  m_fields = 1;
  m_bits = oly->GetBitsPerSample(0);
  // The bit depth and field count matter to the direct reads alone, so compressed images skip
  // these checks and keep one field.
  if (!m_compressed) {
    if ((m_bits != 12 && m_bits != 16) || oly->GetSamplesPerPixel(0) != 1) return -1;
    m_fields = std::max(1, oly->GetTag103F());
  }
  m_cfaPattern = RavEKeptCFACode(oly->GetCFAPatternCode());
  m_bigEndian = oly->IsBigEndian() ? 1 : 0;
  // A stored row of ten-sample groups is longer than W x 2 bytes for a few
  // small widths: the buffer holds either.
  const int64_t bytes = std::max<int64_t>(int64_t{w} * 2, RavETenIn16RowBytes(w));
  if (!RavEAllocBacked(m_lineBuffer, bytes, storage)) return -1;
  return 0;
}

// Uncompressed images need the base pass alone. For compressed ones any failure here closes that
// pass again, so the caller is not left with a pass that has no decoder.
int16_t RavEISInputBayerORF::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0 || !m_compressed) return st;
  // A decoder still present belongs to a pass that was not closed, and it is left untouched.
  if (m_decoder) {
    st = -5;
  } else if (m_decoderFailed) {
    st = -4;
  } else if (m_strips.GetValidCount() != 1) {
    st = -3;
  } else {
    // The decoder takes the storage at its current position, so the seek, 7 bytes into the strip,
    // has to come first.
    st = RavZTiffExifIFD::SeekAbsolute(m_storage, uint64_t{m_strips[0]} + 7);
    if (st == 0) {
      m_decoder.reset(new (std::nothrow) RavBHJLossLessDecoder);
      if (!m_decoder) {
        st = -2;
      } else if (!m_decoder->OpenWithCache_stub(m_storage, m_width, m_height)) {
        m_decoder.reset();
        st = -1;
      }
    }
    // A failed seek or decoder open is remembered, and later passes end at -4 without trying
    // again.
    if (st != 0) m_decoderFailed = 1;
  }
  if (st == 0) {
    // The new decoder stands at row 0, and the count must agree with it.
    m_rowsDecoded = 0;
    return 0;
  }
  // The base version is named because this class's own would also drop the decoder, which the -5
  // case must keep.
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

// Without a pass opened by the caller nothing changes. The decoder goes first, as it was opened on
// the storage the pass uses.
int16_t RavEISInputBayerORF::CloseSequentialRead() {
  if (!IsPassOpenByCaller()) return -1;
  m_decoder.reset();
  return RavEISInputBayerBase::CloseSequentialRead();
}

int16_t RavEISInputBayerORF::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  // A null line succeeds without reading, so it does not move the decoder either.
  if (!line) return 0;
  const int32_t o = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t wi = imageRect.Width();
  // Comparing o with wi - n avoids the sum o + n, which could overflow, and also refuses a request
  // wider than the image.
  if (n < 1 || o < 0 || o > wi - n || row < 0 || row >= imageRect.Height()) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  // Rows 0 and 1 of a two-field image lie half the strips apart, so successive reads swing between
  // distant places.
  if (m_fields >= 2 && storage) storage->SetReadBlockSizes(0, 0x200000, 0);
  if (m_compressed) {
    if (!m_decoder) return -3;
    // The decoder cannot jump: with 10 rows decoded and row 13 wanted, rows 10 to 12 are decoded
    // without an output.
    const int16_t st = RavESkipRowsTo(m_rowsDecoded, row, GetOuterProgress(),
                                      [&]() -> int16_t { return m_decoder->DecodeRows(nullptr, 0, -1) ? 0 : -1; });
    if (st != 0) return st;
    if (!m_decoder->DecodeRows(out, o, n)) return -2;
    // Counted after success, so that the number stays the index of the next row to come.
    ++m_rowsDecoded;
    return 0;
  }
  if (m_rowsPerStrip < 1 || !m_lineBuffer.GetData()) return -1;
  int32_t s = 0, r = 0;
  FieldStrip(row, m_strips.GetValidCount(), m_rowsPerStrip, m_fields, &s, &r);
  // The index is computed from the row and the tags, not from the list, so it can point past the
  // last strip.
  if (s < 0 || s >= m_strips.GetValidCount()) return -1;
  const int64_t strip = m_strips[s];
  if (m_tenIn16) {
    // The span covers whole groups around the requested samples, and span.skip drops those before
    // the first one.
    const RavETenIn16Span span = RavETenIn16SpanOf(o, n);
    if (span.bytes > m_lineBuffer.GetCount()) return -1;
    const int16_t st =
        RavEReadAt(storage, strip + RavETenIn16RowBytes(wi) * r + span.offset, m_lineBuffer.GetData(), span.bytes);
    if (st != 0) return st;
    RavEUnpackTenIn16<RavEPack12LSB>(out, m_lineBuffer.GetData(), span.skip, n);
    return 0;
  }
  if (m_bits == 12) {
    const RavEPacked12Span span = RavEPacked12SpanOf(o, n);
    if (span.bytes > m_lineBuffer.GetCount()) return -1;
    const int16_t st =
        RavEReadAt(storage, strip + RavEPacked12RowBytes(wi) * r + span.offset, m_lineBuffer.GetData(), span.bytes);
    if (st != 0) return st;
    RavEUnpack12<RavEPack12MSB>(out, m_lineBuffer.GetData(), span.oddStart, n);
    return 0;
  }
  // With wi = 4000, sample 10 of row 2 starts at byte (10 + 8000) * 2 = 16020 of the strip.
  const int16_t st = RavEReadAt(storage, strip + (int64_t{o} + int64_t{wi} * r) * 2, m_lineBuffer.GetData(),
                                int64_t{n} * 2);
  if (st != 0) return st;
  const uint8_t* b = m_lineBuffer.GetData();
  for (int32_t i = 0; i < n; ++i) {
    // Bytes 0x12 0x34 in big-endian order form 0x1234, and dropping the low four bits leaves
    // 0x123.
    const uint32_t word = m_bigEndian ? (b[2 * i] << 8 | b[2 * i + 1]) : (b[2 * i] | b[2 * i + 1] << 8);
    out[i] = static_cast<uint16_t>((word >> 4) & 4095);
  }
  return 0;
}

// Without the buffer GetLineInternal refuses uncompressed rows until the next open allocates it
// again.
int16_t RavEISInputBayerORF::CloseInternal() {
  m_lineBuffer.Free();
  return 0;
}

void RavEISInputBayerORF::GetFormatName(RavZString* out) {
  if (out) *out = "ORF";
}

bool RavEISInputBayerORF::CheckHeader(const uint8_t* bytes, int64_t length) {
  // 512 is what GetHeaderSize asks for; a shorter input is refused because the copy below would
  // read past its end.
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifOlympus::CheckORFHeader(head, sizeof head);
}

// The value is the end of the camera data and is written on success alone.
bool RavEISInputBayerORF::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifOlympus::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}
