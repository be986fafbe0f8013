// The Phase One input.
#include "RavE/makerinputs/RavEISInputBayerPhaseOne.h"

#include <algorithm>
#include <new>

#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifPhaseOne.h"

namespace {

// Opens a Phase One raw file and hands out its sensor rows with the black values already taken
// off. OpenInternal reads geometry, white balance and the positions of two per-row tables from the
// parser that AsPhaseOne finds, or fails if the file has another kind of parser. The first
// GetLineInternal call with a line buffer builds the tables through MakeTables and keeps them in
// the object. Each row is then located by its table entry, decoded whole by DecodeRow with the
// help of PhaseOneBits, and cut to the requested columns.
RavZTiffExifPhaseOne* AsPhaseOne(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifPhaseOne::kClassType ? dynamic_cast<RavZTiffExifPhaseOne*>(exif)
                                                                           : nullptr;
}

// The bit reader of a coded row: 32-bit words in the block's byte order
// appended below the unread bits; a read past the data fails the row.
class PhaseOneBits {
 public:
  // The bytes are borrowed, so the buffer must outlive the reader.
  PhaseOneBits(const uint8_t* b, int64_t size, bool bigEndian) : m_b(b), m_size(size), m_big(bigEndian) {}
  // Unread bits sit at the top of m_bits, with m_count telling how many are valid. For n up to 32
  // a refill happens only with fewer than 32 bits left, so a whole word always fits; DecodeRow
  // asks for at most 16.
  bool Take(int32_t n, uint32_t& out) {
    while (m_count < n) {
      // Words are taken whole: one to three leftover bytes at the end count as no data.
      if (m_pos + 4 > m_size) return false;
      const uint8_t* p = m_b + m_pos;
      const uint32_t word = m_big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                                  : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
      m_pos += 4;
      // With 3 bits unread the shift is 29, which puts the new word directly below those three.
      m_bits |= uint64_t{word} << (32 - m_count);
      m_count += 32;
    }
    // n == 0 needs its own case, because shifting a 64-bit value by 64 is undefined.
    out = n == 0 ? 0 : static_cast<uint32_t>(m_bits >> (64 - n));
    m_bits = n == 64 ? 0 : m_bits << n;
    m_count -= n;
    return true;
  }

 private:
  const uint8_t* m_b;
  int64_t m_size;
  bool m_big;
  int64_t m_pos = 0;
  uint64_t m_bits = 0;
  int32_t m_count = 0;
};

// The coded data of one row is read at most this many bytes a pixel.
constexpr int64_t kPhaseOneBytesPerPixel = 4;

}  // namespace

RavEISInputBayerPhaseOne::RavEISInputBayerPhaseOne() {
  RavZTiffExifPhaseOne parser;
  SetTiffExif(&parser);
}

// Closing here, not in the base destructor, lets virtual calls made on the way still reach this
// class.
RavEISInputBayerPhaseOne::~RavEISInputBayerPhaseOne() { CloseStorage(); }

RavEISInputBayerPhaseOne* RavEISInputBayerPhaseOne::CreateInstance() {
  // An allocation that fails gives null instead of an exception.
  return new (std::nothrow) RavEISInputBayerPhaseOne;
}

void RavEISInputBayerPhaseOne::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

void RavEISInputBayerPhaseOne::GetChannelInfo(RavZChannelInfo* out) {
  if (out) out->SetAll(0x3FFF);
}

int16_t RavEISInputBayerPhaseOne::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                               RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                               RavEImageInfo* info) {
  // Empty m_rowOffsets is the signal for GetLineInternal to build the tables, so a reopened object
  // must drop those of the previous file. m_coded may stay: it is scratch space that each row
  // refills.
  m_rowOffsets.Free();
  m_blackLeft.Free();
  m_blackRight.Free();
  m_pixels.Free();
  // The base gets null for the image rectangle; it is filled below from the parser's size.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  RavZTiffExifPhaseOne* p1 = AsPhaseOne(info->GetTiffExif());
  if (!p1) return -1;
  int32_t w = 0, h = 0;
  if (p1->GetSize(w, h) != 0 || w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  RavZRect valid;
  st = p1->GetValidRect(valid);
  if (st != 0) return st;
  m_validRect = RavEClipToImage(valid, image);

  RavERawInfo raw;
  // Starting from a copy of the current record keeps the fields that are not set here.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_exposureScale.SetValue(1.26);
  double red = 1.0, blue = 1.0;
  if (p1->GetWBAsShot(red, blue) != 0) red = blue = 1.0;
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  if (info->SetRawInfo(&raw) != 0) return -1;

  int32_t v = 0;
  // Going through uint32_t keeps positions of 2 GB and above positive in the 64-bit members.
  m_dataOffset = p1->GetBlockValue(271, v) == 0 ? static_cast<uint32_t>(v) : 0;
  m_rowTablePos = p1->GetBlockValue(540, v) == 0 ? static_cast<uint32_t>(v) : 0;
  m_bigEndian = p1->IsBlockBigEndian() ? 1 : 0;
  m_blackTablePos = p1->GetBlockValue(547, v) == 0 ? static_cast<uint32_t>(v) : 0;
  // Without this value the split is 0, and in an image that starts at column 0 every pixel then
  // uses the right-hand black value.
  m_splitColumn = p1->GetBlockValue(546, v) == 0 ? v : 0;
  int32_t pattern = 1;
  if (p1->GetPatternCode(pattern) == 0) m_pattern = pattern;
  return 0;
}

// The status tells the stage that failed: -2 for the row table, -3 or -4 for the black table, -1
// for no rows or no pixel buffer; a failed first seek passes on its own status. A failure can
// leave some buffers allocated, and GetLineInternal deals with that.
int16_t RavEISInputBayerPhaseOne::MakeTables(RavZStorage* storage, const RavZRect& imageRect) {
  const int32_t rows = imageRect.Height();
  const int64_t size = storage->GetSize();
  int16_t st = RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(m_rowTablePos));
  if (st != 0) return st;
  if (rows < 1) return -1;
  // Both tables must lie in the file before anything is allocated.
  if (!RavESpanInside(m_rowTablePos, int64_t{rows} * 4, size)) return -2;
  // One buffer serves both tables, since each has 4 bytes a row: one 32-bit offset, or two 16-bit
  // black values.
  std::vector<uint8_t> bytes(static_cast<size_t>(rows) * 4);
  if (RavEReadAt(storage, m_rowTablePos, bytes.data(), int64_t{rows} * 4) != 0) return -2;
  if (!m_rowOffsets.Alloc(rows, true)) return -2;
  auto u32 = [&](const uint8_t* p) {
    return m_bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                       : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  };
  for (int32_t y = 0; y < rows; ++y) {
    // Entries count from the data offset: an entry of 500 with data at 1000 puts the row at 1500.
    // The 64-bit sum cannot wrap before it is compared with the file size.
    const int64_t offset = m_dataOffset + int64_t{u32(bytes.data() + 4 * y)};
    // A row offset outside the file cannot hold the row.
    m_rowOffsets[y] = offset < size ? static_cast<uint32_t>(offset) : UINT32_MAX;
  }
  if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(m_blackTablePos)) != 0) return -3;
  if (!RavESpanInside(m_blackTablePos, int64_t{rows} * 4, size) ||
      RavEReadAt(storage, m_blackTablePos, bytes.data(), int64_t{rows} * 4) != 0)
    return -4;
  if (!m_blackLeft.Alloc(rows, true) || !m_blackRight.Alloc(rows, true)) return -4;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* p = bytes.data() + 4 * y;
    // The left value comes first in each 4-byte entry, the right value second.
    m_blackLeft[y] = static_cast<uint16_t>(m_bigEndian ? p[0] << 8 | p[1] : p[0] | p[1] << 8);
    m_blackRight[y] = static_cast<uint16_t>(m_bigEndian ? p[2] << 8 | p[3] : p[2] | p[3] << 8);
  }
  if (!m_pixels.Alloc(imageRect.Width(), true)) return -1;
  return 0;
}

// Decoding must start at column 0, because each pixel builds on the previous one of its column
// parity and a group may reuse earlier lengths. On false, out may already hold the first part of
// the row.
bool RavEISInputBayerPhaseOne::DecodeRow(const uint8_t* bytes, int64_t size, bool bigEndian, int32_t width,
                                         uint16_t* out) {
  static constexpr int32_t kLengths[10] = {8, 7, 6, 9, 11, 10, 5, 12, 14, 13};
  PhaseOneBits bits(bytes, size, bigEndian);
  int32_t predictor[2] = {0, 0};
  int32_t length[2] = {0, 0};
  // The last width % 8 pixels carry no length codes; each is stored as a plain 16-bit value.
  const int32_t whole = width / 8 * 8;
  for (int32_t x = 0; x < width; ++x) {
    if (x >= whole) {
      length[0] = length[1] = 14;
    } else if (x % 8 == 0) {
      // Each group starts with two codes, first the length for its even columns, then that for its
      // odd ones.
      for (int j = 0; j < 2; ++j) {
        int32_t k = 0;
        uint32_t bit = 0;
        // Counts zero bits up to a 1, but stops at five zeros without expecting the 1.
        while (k < 5) {
          if (!bits.Take(1, bit)) return false;
          if (bit) break;
          ++k;
        }
        // A code of a single 1 bit (k = 0) keeps the length of the previous group. Otherwise one
        // more bit picks from a pair in the table: 0, 0, 1, then 1 gives k = 2, index 3 and length
        // 9.
        if (k > 0) {
          if (!bits.Take(1, bit)) return false;
          length[j] = kLengths[2 * (k - 1) + static_cast<int32_t>(bit)];
        }
      }
    }
    const int32_t n = length[x & 1];
    // A group that leaves its length unset has no meaning.
    if (n == 0) return false;
    uint32_t v = 0;
    // Length 14 marks a full 16-bit value that restarts the predictor, not a 14-bit difference.
    if (n == 14) {
      if (!bits.Take(16, v)) return false;
      predictor[x & 1] = static_cast<int32_t>(v);
    } else {
      if (!bits.Take(n, v)) return false;
      // The n bits hold a difference offset by 2^(n-1) - 1. With n = 8 the range is -127 to 128,
      // and v = 130 means +3.
      predictor[x & 1] += static_cast<int32_t>(v) + 1 - (1 << (n - 1));
    }
    out[x] = static_cast<uint16_t>(predictor[x & 1]);
  }
  return true;
}

int16_t RavEISInputBayerPhaseOne::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                                  const RavZRect& imageRect, const RavZRect& requestRect,
                                                  const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                                  int32_t row) {
  if (!line) return 0;
  if (!m_rowOffsets.GetData()) {
    const int16_t st = MakeTables(storage, imageRect);
    if (st != 0) {
      // MakeTables may fail after this buffer is allocated. Freeing it makes the next request
      // build everything again instead of running on half the tables.
      m_rowOffsets.Free();
      return st;
    }
  }
  const int32_t w = imageRect.Width();
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  // Comparing x0 with w - n avoids the sum x0 + n, which could overflow.
  if (n < 1 || x0 < 0 || x0 > w - n || row < 0 || row >= m_rowOffsets.GetCount() || m_pixels.GetCount() < w)
    return -1;
  const int64_t at = m_rowOffsets[row];
  const int64_t size = storage->GetSize();
  // Also catches the UINT32_MAX that MakeTables stores for rows outside the file.
  if (at >= size) return -5;
  // The table gives no row lengths, so the read is capped instead. Eight pixels take at most 8 *
  // 16 + 12 = 140 bits, well under the 256 allowed here.
  const int64_t bytes = std::min<int64_t>(size - at, int64_t{w} * kPhaseOneBytesPerPixel + 8);
  if (bytes > INT32_MAX) return -5;
  // The buffer only grows, so later rows of equal or smaller size reuse it.
  if (m_coded.GetCount() < bytes && !m_coded.Alloc(static_cast<int32_t>(bytes), true)) return -1;
  if (RavEReadAt(storage, at, m_coded.GetData(), bytes) != 0) return -5;
  // A row whose coded data end early fails whole: no pixel is written.
  if (!DecodeRow(m_coded.GetData(), bytes, m_bigEndian != 0, w, m_pixels.GetData())) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  for (int32_t c = requestRect.left; c < requestRect.right; ++c) {
    const int32_t x = c - imageRect.left;
    // The split is compared with the image column c, not with the index into the request, so a
    // partial request picks the same black value as a full row.
    const int32_t blackValue = c < m_splitColumn ? m_blackLeft[row] : m_blackRight[row];
    // Clamped before narrowing: a pixel of 500 over a black of 512 gives 0, where the cast alone
    // would wrap to 65524.
    out[c - requestRect.left] = static_cast<uint16_t>(std::max(0, m_pixels[x] - blackValue));
  }
  return 0;
}

void RavEISInputBayerPhaseOne::GetFormatName(RavZString* out) {
  if (out) *out = "";
}
