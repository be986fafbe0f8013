// The DNG input's rows: uncompressed strips read at random, lossless-JPEG
// tiles and strips decoded once per tile row or strip, every sample
// linearised through the channel's table.
#include <algorithm>
#include <cstring>

#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavZ/foundation/RavZStorage.h"

// The decoder's cancel question, bound to the pass's progress.
struct RavEISInputBayerDNG::CancelProbe final : RavEJLossLessProbe {
  // The pointer is only borrowed and may be null; the probe lives on the stack of
  // DecodeLosslessRow and is handed to each Decode call there.
  explicit CancelProbe(RavZProgress* p) : progress(p) {}
  // Without a progress the answer is false, so nothing can cancel the decode through this probe.
  bool IsCancelled() override { return progress && progress->IsCanceled(); }
  RavZProgress* progress;
};

// Leaves the cache describing an empty range: m_decodedRow is the last row held, so at -1 any
// valid row compares greater and DecodeLosslessRow decodes again.
void RavEISInputBayerDNG::FreeDecoders() {
  m_decoders.clear();
  // clear() alone would keep the vector's capacity; this asks for that memory back as well.
  m_decoders.shrink_to_fit();
  m_decodedRow = -1;
  m_decodedFirstRow = 0;
  m_firstDecoderColumn = 0;
}

// The base opens first, and its failing status is returned with the decoders untouched. After a
// successful open the cache is emptied, so a pass does not begin with rows decoded for an earlier
// one.
int16_t RavEISInputBayerDNG::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  const int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  FreeDecoders();
  return 0;
}

// The decoders go first, so they are released even when the base's close reports a failure.
int16_t RavEISInputBayerDNG::CloseSequentialRead() {
  FreeDecoders();
  return RavEISInputBayerBase::CloseSequentialRead();
}

namespace {

// 8-bit samples read into the start of the line, widened from the last.
void WidenBytes(uint16_t* line, int64_t n) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(line);
  // line[i] covers bytes 2i and 2i + 1, so going downwards overwrites only bytes already widened.
  // With four samples, line[3] fills bytes 6 and 7 first; going upwards, line[0] would destroy
  // byte 1 before it was read.
  for (int64_t i = n - 1; i >= 0; --i) line[i] = b[i];
}

}  // namespace

// Finds the row through the strip table and reads only the requested samples, in the layout of the
// stored depth, leaving 16-bit words in out. For the three-channel formats out must have room for
// 3 * count words.
int16_t RavEISInputBayerDNG::ReadUncompressedRow(RavZStorage* storage, uint16_t* out, int32_t x0, int32_t count,
                                                 int32_t row) {
  if (m_rowsPerStrip < 1) return -1;
  // With 10 rows per strip, row 23 is row 3 of strip 2. The strip number is checked before it
  // indexes the offsets.
  const int32_t strip = row / m_rowsPerStrip;
  if (strip >= m_stripOffsets.GetValidCount()) return -1;
  const int64_t r = row % m_rowsPerStrip;
  const int64_t rowAt = m_base + static_cast<int64_t>(m_stripOffsets[strip]) + r * m_rowBytes;
  // Stored samples per pixel: three of LinearRaw, two of the two-sample
  // form, else one.
  const int64_t perPixel = m_format == 48 ? 3 : (m_format == RAVE_PIXEL_BAYER_SR ? 2 : 1);
  // Positions from here on count stored samples, not pixels: column 10 of LinearRaw starts at
  // sample 30.
  const int64_t sx0 = x0 * perPixel;
  const int64_t samples = count * perPixel;
  // Stays -1 when no branch below matches, so a depth outside 1 to 16 bits fails.
  int16_t st = -1;
  if (m_bits == 16) {
    st = RavEReadAt(storage, rowAt + sx0 * 2, out, samples * 2);
    if (st == 0) RavESwapWordsIf(out, static_cast<int32_t>(samples), RavEWordsNeedSwap(m_bigEndian != 0));
  } else if (m_bits == 8) {
    st = RavEReadAt(storage, rowAt + sx0, out, samples);
    if (st == 0) WidenBytes(out, samples);
  } else if (m_bits == 12) {
    if (!m_rowBuffer.GetData()) return -1;
    // Two 12-bit samples share three bytes, so an odd first sample starts in the middle of a byte;
    // span.oddStart passes that on to the unpacker.
    const RavEPacked12Span span = RavEPacked12SpanOf(sx0, samples);
    if (span.offset + span.bytes > m_rowBuffer.GetValidCount()) return -1;
    st = RavEReadAt(storage, rowAt + span.offset, m_rowBuffer.GetData(), span.bytes);
    if (st == 0) RavEUnpack12<RavEPack12MSB>(out, m_rowBuffer.GetData(), span.oddStart, static_cast<int32_t>(samples));
  } else if (m_bits > 0 && m_bits < 16) {
    if (!m_rowBuffer.GetData()) return -1;
    // Other depths can start at any bit: 14-bit sample 3 begins at bit 42, which is byte 5 plus 2
    // bits. The read covers whole bytes and the unpacker gets the bits to skip.
    const RavEPackedBitsSpan span = RavEPackedBitsSpanOf(m_bits, sx0, samples);
    if (span.offset + span.bytes > m_rowBuffer.GetValidCount()) return -1;
    st = RavEReadAt(storage, rowAt + span.offset, m_rowBuffer.GetData(), span.bytes);
    if (st == 0) RavEUnpackBitsMSB(out, m_rowBuffer.GetData(), span.skip, m_bits, static_cast<int32_t>(samples));
  }
  if (st != 0 || m_format != RAVE_PIXEL_BAYER_SR) return st;
  // Two stored samples per pixel into three channels: the Bayer sample,
  // the second sample, 0.
  for (int32_t i = count - 1; i >= 0; --i) {
    // Both samples are fetched before the wider pixel is written. Pixel i writes from 3i upwards
    // while the pixels still to come lie below 2i, so the downward order keeps them intact.
    const uint16_t a = out[2 * i], b = out[2 * i + 1];
    out[3 * i] = a;
    out[3 * i + 1] = b;
    out[3 * i + 2] = 0;
  }
  return 0;
}

// Serves rows from whole tiles or one strip kept decoded in m_decoders. A row inside the held
// range costs only a copy; a row or column outside it replaces the whole set, so rows asked from
// top to bottom decode each tile row or strip once.
int16_t RavEISInputBayerDNG::DecodeLosslessRow(RavZStorage* storage, uint16_t* out, int32_t x0, int32_t count,
                                               int32_t row) {
  const int32_t components = m_format == 48 ? 3 : 1;
  const int32_t type = m_format == 48 ? 48 : 17;
  CancelProbe probe(GetOuterProgress());
  if (m_tileWidth > 0) {
    // With tiles 256 wide, x0 = 200 and count = 400, the request touches tile columns 0 to 2,
    // since 599 / 256 is 2.
    const int32_t firstColumn = x0 / m_tileWidth;
    const int32_t lastColumn = (x0 + count - 1) / m_tileWidth;
    // The held tiles serve the request only if they cover both the row and every tile column it
    // touches.
    if (row > m_decodedRow || row < m_decodedFirstRow ||
        firstColumn < m_firstDecoderColumn ||
        lastColumn >= m_firstDecoderColumn + static_cast<int32_t>(m_decoders.size())) {
      FreeDecoders();
      // Rounded up, because a partly filled tile at the right edge has an entry of its own: a
      // width of 1000 with tiles of 256 gives 4 across.
      const int64_t across = (static_cast<int64_t>(m_image.Width()) + m_tileWidth - 1) / m_tileWidth;
      const int64_t tileRow = row / m_tileLength;
      m_decoders.resize(static_cast<size_t>(lastColumn - firstColumn + 1));
      for (int32_t c = firstColumn; c <= lastColumn; ++c) {
        // Tiles are listed row by row: with 4 across, column 1 of tile row 2 is entry 9.
        const int64_t index = tileRow * across + c;
        if (index >= m_tileOffsets.GetValidCount()) {
          FreeDecoders();
          return -1;
        }
        // Decode gets no position; it reads from where this seek leaves the storage.
        int16_t st = RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(m_base + m_tileOffsets[index]));
        if (st == 0)
          st = static_cast<int16_t>(m_decoders[c - firstColumn].Decode(storage, components, type, m_tileWidth,
                                                                       m_tileLength, &probe, m_dng10));
        // Counts attempts, including those that failed.
        ++m_decodeCount;
        if (st != 0) {
          // One bad tile drops the whole set. The row range is written only after the loop, so it
          // is still empty and the next call starts over.
          FreeDecoders();
          return st;
        }
      }
      m_firstDecoderColumn = firstColumn;
      // With tiles 256 long, row 300 lies in tile row 1, and the range becomes rows 256 to 511.
      m_decodedFirstRow = static_cast<int32_t>(tileRow * m_tileLength);
      m_decodedRow = static_cast<int32_t>((tileRow + 1) * m_tileLength - 1);
    }
    const int32_t y = row % m_tileLength;
    int32_t start = x0 % m_tileWidth;
    int32_t left = count;
    uint16_t* dst = out;
    for (size_t i = 0; i < m_decoders.size() && left > 0; ++i) {
      // Only the first tile is entered part way. With tiles 256 wide, x0 = 200 and count = 400,
      // the pieces are 56, 256 and 88 pixels.
      const int32_t n = std::min(m_tileWidth - start, left);
      if (m_decoders[i].CopyRow(dst, y, start, n) != 0) return -1;
      dst += static_cast<size_t>(n) * components;
      left -= n;
      start = 0;
    }
    return left == 0 ? 0 : -1;
  }
  if (m_rowsPerStrip < 1) return -1;
  // A strip spans the full width, so one decoder is enough and the columns need no test.
  if (row > m_decodedRow || row < m_decodedFirstRow || m_decoders.size() != 1) {
    FreeDecoders();
    const int32_t strip = row / m_rowsPerStrip;
    if (strip >= m_stripOffsets.GetValidCount()) return -1;
    // The last strip holds only the rows left.
    const int64_t first = static_cast<int64_t>(strip) * m_rowsPerStrip;
    // With 100 rows at 30 per strip, strip 3 starts at row 90 and is decoded with 10 rows.
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(m_rowsPerStrip, m_image.Height() - first));
    m_decoders.resize(1);
    int16_t st = RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(m_base + m_stripOffsets[strip]));
    if (st == 0)
      st = static_cast<int16_t>(
          m_decoders[0].Decode(storage, components, type, m_image.Width(), rows, &probe, m_dng10));
    ++m_decodeCount;
    if (st != 0) {
      FreeDecoders();
      return st;
    }
    m_decodedFirstRow = static_cast<int32_t>(first);
    m_decodedRow = static_cast<int32_t>(first + rows - 1);
  }
  // The decoder counts rows from the top of its strip; a failed copy is reported as -1 whatever
  // its own status.
  return m_decoders[0].CopyRow(out, row - m_decodedFirstRow, x0, count) == 0 ? 0 : -1;
}

// Replaces each sample by its table entry, in place. A sample past the end of a table takes the
// last entry, so short tables need no padding.
void RavEISInputBayerDNG::Linearise(uint16_t* line, int32_t count) const {
  const int32_t n = m_tables[0].GetValidCount();
  const uint16_t* blue = m_tables[0].GetData();
  const uint16_t top = static_cast<uint16_t>(n - 1);
  if (m_format == 48) {
    const uint16_t* green = m_tables[1].GetData();
    const uint16_t* red = m_tables[2].GetData();
    const uint16_t gTop = static_cast<uint16_t>(m_tables[1].GetValidCount() - 1);
    const uint16_t rTop = static_cast<uint16_t>(m_tables[2].GetValidCount() - 1);
    for (int32_t i = 0; i < count; ++i) {
      uint16_t* p = line + 3 * static_cast<size_t>(i);
      // All three are read before any is written, because the first and third samples trade
      // places: stored sample 2 goes through table 0 into p[0], and sample 0 through table 2 into
      // p[2].
      const uint16_t s0 = p[0], s1 = p[1], s2 = p[2];
      p[0] = blue[std::min(s2, top)];
      p[1] = green[std::min(s1, gTop)];
      p[2] = red[std::min(s0, rTop)];
    }
    return;
  }
  if (m_format == RAVE_PIXEL_BAYER_SR) {
    for (int32_t i = 0; i < count; ++i) {
      uint16_t* p = line + 3 * static_cast<size_t>(i);
      // Both stored samples use table 0; p[2] keeps the 0 that ReadUncompressedRow put there.
      p[0] = blue[std::min(p[0], top)];
      p[1] = blue[std::min(p[1], top)];
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) line[i] = blue[std::min(line[i], top)];
}

// Clips the request to the image columns, fetches the row by the route its compression asks for,
// then linearises it in place. A failed read returns before the tables are applied.
int16_t RavEISInputBayerDNG::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& /*imageRect*/, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line || !storage || m_compression < 0) return -1;
  if (!m_tables[0].GetData() || (m_format == 48 && (!m_tables[1].GetData() || !m_tables[2].GetData()))) return -1;
  // The output starts at the clipped column: for a left edge of -4, the first pixel written is
  // column 0.
  const int32_t x0 = std::max(requestRect.left, 0);
  const int32_t x1 = std::min(requestRect.right, m_image.right);
  const int32_t count = x1 - x0;
  // A request with no column inside the image succeeds without writing, even for a row outside the
  // image, as the row is tested afterwards.
  if (count <= 0) return 0;
  if (row < 0 || row >= m_image.Height()) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  const int16_t st = m_compression == 7 ? DecodeLosslessRow(storage, out, x0, count, row)
                                        : ReadUncompressedRow(storage, out, x0, count, row);
  if (st != 0) return st;
  Linearise(out, count);
  return 0;
}
