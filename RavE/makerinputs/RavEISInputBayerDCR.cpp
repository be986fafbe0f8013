// The Kodak DCR and KDC inputs.
#include "RavE/makerinputs/RavEISInputBayerDCR.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEISInputBayerERF.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/decompress/RavZDecompressorKodak.h"
#include "RavZ/makernote/RavZTiffExifKodak.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

namespace {

// The class type is compared before the cast, so a parser that merely derives from Parser but
// reports another type gives null, as a null exif does. The OpenInternal methods turn that null
// into -1.
template <class Parser>
Parser* AsKodak(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == Parser::kClassType ? dynamic_cast<Parser*>(exif) : nullptr;
}

// Fixed point with 16384 standing for 1.0. The first two rows add up to 16384 and the third to
// 16383, so three equal inputs stay neutral to within one step: 8000, 8000, 8000 comes out as
// 8000, 8000, 7999 after the truncating division.
constexpr int32_t kKodakYccMatrix[9] = {11447, 8429, -3492, -3917, 23878, -3577, -5271, 11361, 10293};

// The clamp has to come before the cast, because converting a double outside the range of uint16_t
// is undefined. Fractions are cut off, not rounded: 965.6 becomes 965.
uint16_t KodakClamp(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0)); }

}  // namespace

RavEISInputBayerDCR::RavEISInputBayerDCR() {
  RavZTiffExifKodak parser;
  SetTiffExif(&parser);
}

// CloseStorage is called here and not left to a base destructor, because virtual calls made during
// it still reach this class while its decoder and buffers exist.
RavEISInputBayerDCR::~RavEISInputBayerDCR() { CloseStorage(); }

RavEISInputBayerDCR* RavEISInputBayerDCR::CreateInstance() { return new (std::nothrow) RavEISInputBayerDCR; }

void RavEISInputBayerDCR::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// The choice takes effect at the next OpenInternal, which picks the sub-IFD from it. A value
// outside 0 to 2 is refused and the earlier choice stays.
int16_t RavEISInputBayerDCR::AcceptOption(int32_t value) {
  if (value < 0 || value > 2) return -1;
  m_subImage = value;
  return 0;
}

// The bits are tested in order, so flags with both 0x10000 and 0x100000 give page 1. Without
// either the answer is -1.
int32_t RavEISInputBayerDCR::GetDevelopPage(int32_t flags) {
  if (flags & 0x10000) return 1;
  if (flags & 0x100000) return 2;
  return -1;
}

// Brings a table of any length to exactly 4096 entries, since GetLineInternal clamps its index to
// 0..4095 and does not look at the length. A longer table is cut; a shorter one repeats its last
// value, so with 1024 entries the indices 1024 to 4095 all hold table[1023]. An empty table or
// failed allocation gives false.
bool RavEISInputBayerDCR::FillCurve(const std::vector<uint16_t>& table, RavZBufferINT16U& out) {
  if (table.empty() || !out.Alloc(4096, true)) return false;
  for (size_t i = 0; i < 4096; ++i) out[static_cast<int32_t>(i)] = i < table.size() ? table[i] : table.back();
  return true;
}

// Sizes the row buffer that GetLineInternal decodes or reads into. The format must already be
// resolved, because -2 would be counted as 2 bytes a pixel.
int16_t RavEISInputBayerDCR::AllocateLine(int32_t format, int32_t width, RavZStorage* storage) {
  // Coded rows may expand: the decoded row is bounded by 16 samples a byte.
  const int64_t bytes = int64_t{width} * (format == 48 ? 6 : 2);
  // The width comes from the file, so it is weighed against the file's size before memory is
  // taken: a row of 3000 pixels in format 17 needs 6000 bytes and is refused below a storage size
  // of 371 bytes. The INT32_MAX test must stay ahead of the narrowing cast in Alloc.
  if (!storage || bytes > int64_t{storage->GetSize()} * 16 + 64 || bytes > INT32_MAX ||
      !m_lineBuffer.Alloc(static_cast<int32_t>(bytes), true))
    return -1;
  return 0;
}

int16_t RavEISInputBayerDCR::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // Buffers of an earlier open go first. A curve left over would otherwise be applied to a file
  // that has no table of its own, as the curve is optional further down.
  m_lineBuffer.Free();
  m_curve.Free();
  // The base gets a null image rectangle because the geometry is taken from the chosen sub-IFD
  // below.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  int32_t format = requestedFormat;
  // A format of -2 lets the input choose. The sub-images 1 and 2 exist in format 48 alone; for the
  // main image the choice waits until compression and photometric value are known.
  if (m_subImage != 0) {
    if (format == -2) format = 48;
    if (format != 48) return -1;
  } else if (format != 16 && format != 17 && format != 48 && format != -2) {
    return -1;
  }
  RavZTiffExifKodak* kodak = AsKodak<RavZTiffExifKodak>(info->GetTiffExif());
  if (!kodak) return -1;
  // Sub-image 0 is read from sub-IFD 1, sub-image 1 from sub-IFD 0 and sub-image 2 from sub-IFD 2.
  const int32_t sub = m_subImage == 0 ? 1 : m_subImage == 1 ? 0 : 2;
  if (kodak->GetSubIFDCount() <= sub) return -1;
  const int32_t w = kodak->GetSubIFDImageWidth(sub);
  const int32_t h = kodak->GetSubIFDImageLength(sub);
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  m_decodeRect = image;
  const int32_t model = kodak->GetModelIndex();
  if (m_subImage != 0) {
    m_validRect = image;
  } else {
    // The default area leaves out 8 pixels on each side, hence the 16 taken off width and height.
    // For the models listed next, the maker note's values can replace these four numbers.
    int32_t left = 8, top = 8, vw = w - 16, vh = h - 16;
    const bool big = model == 0 || model == 1 || model == 2 || model == 5 || model == 7 || model == 8;
    if (big) {
      if (w <= 4000) return -1;
      kodak->GetNoteInt(1003, left);
      kodak->GetNoteInt(1004, top);
      kodak->GetNoteInt(1005, vw);
      kodak->GetNoteInt(1006, vh);
    }
    // Note values can be arbitrary, so right and bottom are summed in 64 bits and clamped before
    // narrowing: a left of 2147483000 with a width of 1000 ends at INT32_MAX instead of wrapping.
    // Clipping then keeps the area within the image.
    m_validRect = RavEClipToImage(
        RavZRect(left, top, static_cast<int32_t>(std::clamp<int64_t>(int64_t{left} + vw, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(int64_t{top} + vh, INT32_MIN, INT32_MAX))),
        image);
  }
  // Starts from the raw description already in info, so fields not set below keep their values;
  // the balance likewise keeps its kelvin and tint.
  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_ints.SetInts(0, 0);
  // Not the same list as the one for the note's crop: model 8 takes its crop from the note but has
  // a scale of 1.0.
  const bool gained = model == 0 || model == 1 || model == 2 || model == 5 || model == 7;
  raw.m_exposureScale.SetValue(gained ? 1.93 : 1.0);
  raw.m_wbAsShot.Set(1.0, 1.0, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;

  st = kodak->GetSubIFDStripOffsets(m_strips, sub);
  if (st != 0) return st;
  m_rowsPerStrip = kodak->GetSubIFDRowsPerStrip(sub);
  // GetLineInternal divides by this value, so zero must not get past the open.
  if (m_rowsPerStrip < 1) return -1;
  m_bits = kodak->GetSubIFDBitsPerSample(sub);
  if (m_bits != 12 && m_bits != 16) return -1;
  if (kodak->GetSubIFDSamplesPerPixel(sub) != (m_subImage == 0 ? 1 : 3)) return -1;
  m_cfaPattern = RavEKeptCFACode(kodak->GetSubIFDCFAPatternCode(sub));
  m_bigEndian = kodak->IsBigEndian() ? 1 : 0;
  m_compression = kodak->GetSubIFDCompression(sub);
  m_photometric = kodak->GetSubIFDPhotometricInterpretation(sub);
  const bool colour = (m_photometric == 6 || m_photometric == 2) && (m_compression == 65000 || m_compression == 1);
  if (m_subImage != 0) {
    // Settles which combinations can be read. Single-sample data (photometric 32803) is accepted
    // in compressed form with formats 16 and 17, where -2 becomes 17; colour data is delivered as
    // 48.
    if (!colour) return -1;
  } else if (m_compression == 65000 && m_photometric == 32803 &&
             (format == 16 || format == 17 || format == -2)) {
    if (format == -2) format = 17;
  } else if (colour && (format == -2 || format == 48)) {
    format = 48;
  } else {
    return -1;
  }
  if (pixelFormat) *pixelFormat = format;
  // The byte counts are needed to open the decoder for compression 65000. Uncompressed rows are
  // found from strip offsets alone, so for colour data a failure here does not end the open.
  st = kodak->GetSubIFDStripByteCounts(m_stripBytes, sub);
  if (st != 0) {
    if (m_photometric == 32803) return st;
    m_stripBytes.Free();
  }
  std::vector<uint16_t> table;
  // The curve is optional: without a table, or when FillCurve fails, m_curve stays empty and
  // GetLineInternal converts with plain factors.
  if (kodak->GetCurveTable(table) == 0 && !table.empty()) FillCurve(table, m_curve);
  return AllocateLine(format, w, storage);
}

// Uncompressed files need nothing beyond the base pass. For compression 65000 a decoder is set up
// on the first strip with the dimensions of the whole image, so that one strip has to supply all
// rows.
int16_t RavEISInputBayerDCR::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0 || m_compression != 65000) return st;
  if (m_strips.GetValidCount() < 1 || m_stripBytes.GetValidCount() < 1) {
    st = -1;
  } else {
    st = RavZTiffExifIFD::SeekAbsolute(m_storage, m_strips[0]);
    if (st == 0) {
      m_decoder.reset(new (std::nothrow) RavZDecompressorKodak);
      const uint32_t bytes = m_stripBytes[0];
      // The count is unsigned 32-bit in the file and signed in Open, so larger values are turned
      // away before the cast.
      if (!m_decoder || bytes > INT32_MAX ||
          m_decoder->Open(m_storage, static_cast<int32_t>(bytes), m_photometric, m_decodeRect.Width(),
                          m_decodeRect.Height(), m_bigEndian != 0) != 0) {
        st = -1;
      } else {
        // Counts the rows taken from this decoder and is thereby also the index of the next one,
        // so it must restart with each new decoder.
        m_rowsDecoded = 0;
        if (m_curve.GetData()) {
          RavZBufferINT16U& curve = m_decoder->Curve();
          if (curve.Alloc(4096, true))
            std::copy_n(m_curve.GetData(), 4096, curve.GetData());
        }
      }
    }
  }
  if (st == 0) return 0;
  // The base pass is already open at this point and has to be closed again, or a failed call would
  // leave it open. The first error is what the caller gets.
  m_decoder.reset();
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

// The decoder was opened on the pass's storage, so it is closed before the base ends the pass.
// There is none for uncompressed files.
int16_t RavEISInputBayerDCR::CloseSequentialRead() {
  if (!IsPassOpenByCaller()) return -1;
  if (m_decoder) m_decoder->Close();
  m_decoder.reset();
  return RavEISInputBayerBase::CloseSequentialRead();
}

// Delivers the requested columns of one row. Compressed rows come from the decoder in sequence;
// uncompressed rows are read directly at a computed file position and do not depend on earlier
// calls. Combinations of format, bits and photometric value without a branch here give -1.
int16_t RavEISInputBayerDCR::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (m_rowsPerStrip < 1) return -1;
  const int32_t s = row / m_rowsPerStrip;
  if (row < 0 || s >= m_strips.GetValidCount()) return -1;
  // A null line checks the row number and stops: nothing is decoded and m_rowsDecoded does not
  // move.
  if (!line) return 0;
  const int32_t o = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t wi = imageRect.Width();
  // The request must lie inside the image row. Comparing o with wi - n avoids a sum that could
  // overflow: with 3000 columns and 100 requested, the last permitted start is 2900.
  if (n < 1 || o < 0 || o > wi - n || !m_lineBuffer.GetData()) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  if (m_compression == 65000) {
    if (!m_decoder) return -1;
    const int64_t rowBytes = int64_t{wi} * (m_photometric == 32803 ? 2 : 6);
    // The buffer was sized from the output format, while the decoded row's size follows the
    // photometric value. This test keeps DecodeRow from writing past the end when the two differ.
    if (rowBytes > m_lineBuffer.GetCount()) return -1;
    void* buffer = m_lineBuffer.GetData();
    int16_t st = 0;
    {
      RAVY_PERFORMANCE_SCOPE("RavEISInputBayerDCR::GetLineInternal() : Skip Line かかる時間");
      // The decoder produces rows one after another, so rows ahead of the requested one are
      // decoded into the same buffer and overwritten. With 5 rows done and row 8 wanted, rows 5, 6
      // and 7 are dropped.
      st = RavESkipRowsTo(m_rowsDecoded, row, GetOuterProgress(), [&] { return m_decoder->DecodeRow(buffer, wi); });
    }
    if (st != 0) return st;
    {
      RAVY_PERFORMANCE_SCOPE("RavEISInputBayerDCR::GetLineInternal() : Read Line かかる時間");
      st = m_decoder->DecodeRow(buffer, wi);
    }
    if (st != 0) return st;
    // Counted after a successful decode, so that the count keeps matching the decoder's position.
    ++m_rowsDecoded;
    const uint16_t* b = reinterpret_cast<const uint16_t*>(buffer);
    if (m_photometric == 32803 && pixelFormat != 48) {
      std::memcpy(out, b + o, static_cast<size_t>(n) * sizeof(uint16_t));
      return 0;
    }
    if (m_photometric == 2 && pixelFormat == 48) {
      std::memcpy(out, b + 3 * int64_t{o}, static_cast<size_t>(n) * 6);
      return 0;
    }
    if (m_photometric == 6 && pixelFormat == 48) {
      for (int32_t i = 0; i < n; ++i) {
        // The samples are stored as uint16_t, but the two differences can be negative, hence the
        // signed reading before widening.
        const int32_t y = static_cast<int16_t>(b[3 * (o + i)]);
        const int32_t cb = static_cast<int16_t>(b[3 * (o + i) + 1]);
        const int32_t cr = static_cast<int16_t>(b[3 * (o + i) + 2]);
        if (m_curve.GetData()) {
          auto at = [&](int32_t k) { return static_cast<int64_t>(m_curve[std::clamp(k, 0, 4095)]); };
          // The curve is applied to y + cb, y and y + cr, and the matrix follows. For y 1000, cb
          // -20 and cr 30 the entries 980, 1000 and 1030 are used; sums outside 0..4095 take the
          // end entries.
          const int64_t v[3] = {at(y + cb), at(y), at(y + cr)};
          for (int c = 0; c < 3; ++c) {
            const int64_t sum = (kKodakYccMatrix[3 * c] * v[0] + kKodakYccMatrix[3 * c + 1] * v[1] +
                                 kKodakYccMatrix[3 * c + 2] * v[2]) /
                                16384;
            out[3 * i + c] = static_cast<uint16_t>(std::clamp<int64_t>(sum, 0, 65535));
          }
        } else {
          // Without a curve the usual YCbCr factors apply, with the blue sample first and red
          // last. For y 1000, cb 100 and cr 0 the result is 1177, 965, 1000.
          out[3 * i] = KodakClamp(y + 1.772 * cb);
          out[3 * i + 1] = KodakClamp(y - 0.34414 * cb - 0.71414 * cr);
          out[3 * i + 2] = KodakClamp(y + 1.402 * cr);
        }
      }
      return 0;
    }
    return -1;
  }
  const int64_t strip = m_strips[s];
  // Row within its strip: with 100 rows a strip, row 250 is row 50 of strip 2.
  const int32_t r = row % m_rowsPerStrip;
  if (pixelFormat == 48 && m_bits == 16) {
    // Reads the requested pixels alone, at 6 bytes each. With 1000 columns, column 10 of the
    // strip's row 2 starts (10 + 2000) * 6 = 12060 bytes into the strip.
    const int16_t st = RavEReadAt(storage, strip + (int64_t{o} + int64_t{r} * wi) * 6, m_lineBuffer.GetData(),
                                  int64_t{n} * 6);
    if (st != 0) return st;
    uint16_t* p = reinterpret_cast<uint16_t*>(m_lineBuffer.GetData());
    // Swapping must precede the reordering below, which copies whole 16-bit values and reverses
    // the three samples of each pixel.
    RavESwapWordsIf(p, 3 * n, m_bigEndian != 0);
    for (int32_t i = 0; i < n; ++i) {
      out[3 * i] = p[3 * i + 2];
      out[3 * i + 1] = p[3 * i + 1];
      out[3 * i + 2] = p[3 * i];
    }
    return 0;
  }
  if (pixelFormat != 48 && m_bits == 12) {
    // Two pixels share three bytes, so a request can start in the middle of a byte: pixel 5 begins
    // at bit 60, halfway through byte 7. The span gives the bytes to read, and oddStart tells the
    // unpacker about such a start.
    const RavEPacked12Span span = RavEPacked12SpanOf(o, n);
    if (span.bytes > m_lineBuffer.GetCount()) return -1;
    const int16_t st = RavEReadAt(storage, strip + int64_t{r} * RavEPacked12RowBytes(wi) + span.offset,
                                  m_lineBuffer.GetData(), span.bytes);
    if (st != 0) return st;
    RavEUnpack12<RavEPack12MSB>(out, m_lineBuffer.GetData(), span.oddStart, n);
    return 0;
  }
  return -1;
}

// Once the buffer is gone, GetLineInternal refuses rows until another open allocates it. The curve
// stays until the next OpenInternal frees it.
int16_t RavEISInputBayerDCR::CloseInternal() {
  m_lineBuffer.Free();
  return 0;
}

void RavEISInputBayerDCR::GetFormatName(RavZString* out) {
  if (out) *out = "DCR";
}

// The verdict rests on the first 512 bytes; shorter input is not recognised.
bool RavEISInputBayerDCR::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifKodak::CheckDCRHeader(head, sizeof head);
}

// The value is written on success alone, and the caller may pass null to get just the yes or no.
bool RavEISInputBayerDCR::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifKodak::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

// --- KDC ------------------------------------------------------------------------------------

RavEISInputBayerKDC::RavEISInputBayerKDC() {
  RavZTiffExifKodakKDC parser;
  SetTiffExif(&parser);
}

RavEISInputBayerKDC::~RavEISInputBayerKDC() { CloseStorage(); }

RavEISInputBayerKDC* RavEISInputBayerKDC::CreateInstance() { return new (std::nothrow) RavEISInputBayerKDC; }

// Describes the raw data as one uncompressed 12-bit strip by filling the strip fields itself, so
// that the row reading for strips can serve it without a decoder.
int16_t RavEISInputBayerKDC::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  m_lineBuffer.Free();
  m_curve.Free();
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != 48 && requestedFormat != -2) return -1;
  RavZTiffExifKodakKDC* kdc = AsKodak<RavZTiffExifKodakKDC>(info->GetTiffExif());
  if (!kdc) return -1;
  // Only two models' 12-bit packed rows are known; a file of another
  // model (the older compressed form among them) is refused as not
  // supported before its other tags are looked at, one without a model as
  // damaged.
  const int32_t model = kdc->GetModelIndex();
  int32_t aw = 0, ah = 0;
  if (model == 3) {
    aw = 2592;
    ah = 1944;
  } else if (model == 4) {
    aw = 3264;
    ah = 2448;
  } else {
    return model == -3 ? -1 : RAVE_INPUT_NOT_SUPPORTED;
  }
  const int32_t w = kdc->GetPixelXDimension();
  const int32_t h = kdc->GetPixelYDimension();
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  m_decodeRect = image;
  // The active area has a fixed start at column 8, row 2. For model 3 it spans columns 8 to 2600
  // and rows 2 to 1946, less if the image is smaller.
  m_validRect = RavEClipToImage(RavZRect(8, 2, 8 + aw, 2 + ah), image);
  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_ints.SetInts(0, 0);
  raw.m_exposureScale.SetValue(1.1);
  raw.m_wbAsShot.Set(1.0, 1.0, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;
  int64_t offset = 0;
  st = kdc->GetRawDataOffset(offset);
  if (st != 0) return st;
  // Strip offsets are held as unsigned 32-bit values, so the range is checked before the cast.
  if (offset < 0 || offset > UINT32_MAX || !m_strips.Alloc(1, true)) return -1;
  m_strips[0] = static_cast<uint32_t>(offset);
  m_strips.SetValidCount(1);
  // With the strip as tall as the image, each valid row falls into strip 0 and its row within the
  // strip is the row itself.
  m_rowsPerStrip = h;
  m_bits = 12;
  m_cfaPattern = 3;
  m_bigEndian = kdc->IsBigEndian() ? 1 : 0;
  m_compression = 1;
  m_photometric = 32803;
  // Twelve bits a pixel make three bytes for two pixels: 2608 by 1952 gives 7636224 bytes. The
  // multiplication comes before the halving so that an odd width loses nothing early.
  const int64_t count = int64_t{w} * h * 3 / 2;
  if (count > UINT32_MAX || !m_stripBytes.Alloc(1, true)) return -1;
  m_stripBytes[0] = static_cast<uint32_t>(count);
  m_stripBytes.SetValidCount(1);
  const int32_t format = requestedFormat == -2 ? 17 : requestedFormat;
  if (pixelFormat) *pixelFormat = format;
  return AllocateLine(format, w, storage);
}

// Returns 0 even when no image could be made, so a caller has to look at out to learn whether one
// was set. If flags has bits of both groups, the first group decides.
int16_t RavEISInputBayerKDC::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  if (!out || !exif || !storage) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  if (flags & 0xF00700) {
    RavZTiffExifIFD ifd;
    if (exif->GetIFDCount() < 1 || exif->GetIFD(ifd, 0) != 0) return 0;
    out->SetObject(RavEMakeTiffInput(storage, orientation, ifd, exif->GetTiffBaseOffset(), exif->IsBigEndian(), size, -2));
    return 0;
  }
  if (!(flags & 0xF00F1) || exif->GetClassType() != RavZTiffExifKodakKDC::kClassType) return 0;
  const int32_t at = exif->GetJPEGInterchangeFormat(0);
  if (at < 0 || RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint32_t>(at)) != 0) return 0;
  RavZTiffExif embedded;
  // The data at that offset is itself an Exif structure with its own directories, and the JPEG is
  // looked up in its second one.
  if (embedded.Read(storage) != 0 || embedded.GetIFDCount() < 2) return 0;
  const int32_t thumb = embedded.GetJPEGInterchangeFormat(1);
  if (thumb < 0) return 0;
  // The JPEG offset counts from the embedded structure's base, not from the start of the file:
  // base 5000 and offset 600 give 5600. The sum is made in 64 bits.
  const int64_t offset = int64_t{thumb} + static_cast<uint32_t>(embedded.GetTiffBaseOffset());
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerKDC::GetFormatName(RavZString* out) {
  if (out) *out = "KDC";
}

bool RavEISInputBayerKDC::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifKodakKDC::CheckKDCHeader(head, sizeof head);
}

bool RavEISInputBayerKDC::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifKodakKDC::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}
