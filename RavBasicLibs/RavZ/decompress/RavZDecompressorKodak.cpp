/*
 * Decodes Kodak raw rows in two layouts chosen by the photometric value: single sensor samples
 * (32803) or YCbCr pixels (6). Open checks the sizes and sets up the reader and the curve,
 * DecodeRow is then called once per row from the top, and Close allows another Open. Both layouts
 * store a run of 4-bit lengths followed by the difference bits, which Take and Refill extract. The
 * reader position and m_rowCounter carry over between calls, so rows cannot be skipped.
 */
#include "RavZ/decompress/RavZDecompressorKodak.h"

#include <algorithm>
#include <new>

#include "RavZ/decompress/RavZDecompressorCanon.h"

RavZDecompressorKodak::RavZDecompressorKodak() = default;
RavZDecompressorKodak::~RavZDecompressorKodak() = default;

int16_t RavZDecompressorKodak::Bzip2Decompress(RavZStorage* storage, int64_t compressedSize, void* dst,
                                               int64_t dstSize)
{
  return RavZDecompressBzip2(storage, compressedSize, dst, dstSize);
}

int16_t RavZDecompressorKodak::Open(RavZStorage* storage, int32_t dataSize, int32_t photometric, int32_t width,
                                    int32_t height, bool bigEndian)
{
  if (m_open || !storage)
    return -1;
  if (photometric != 6 && photometric != 32803)
    return -1;
  // The upper limit keeps width + 1 from overflowing when the width is rounded up to even below.
  if (width < 1 || height < 1 || width > 0x7FFFFFFE)
    return -1;
  if (!m_limits.Allows(width, height, photometric == 6 ? int64_t{sizeof(KodakYCbCr48)} : 2))
    return -1;
  const int64_t left = int64_t(storage->GetSize()) - storage->GetPosition();
  // Every sample costs at least a 4-bit length code.
  if (int64_t(width) * height * 4 > left * 8)
    return -1;
  m_reader = std::make_unique<RavZDCKodakReader>(storage);
  m_dataSize = dataSize;
  m_photometric = photometric;
  m_width = width;
  m_height = height;
  m_bigEndian = bigEndian;
  m_rowCounter = 0;
  m_evenWidth = (width + 1) & ~1;
  try {
    if (photometric == 6)
      m_saved.assign(static_cast<size_t>(m_evenWidth), KodakYCbCr48{0, 0, 0});
  } catch (const std::bad_alloc&) {
    m_reader.reset();
    return -1;
  }
  if (!m_curve.Alloc(4096, true)) {
    m_reader.reset();
    return -1;
  }
  // The curve starts as the identity, so a sample passes through unchanged.
  for (int32_t i = 0; i < 4096; ++i)
    m_curve[i] = static_cast<uint16_t>(i);
  m_curve.SetValidCount(-1);
  // Set last, so a failed Open leaves the object closed.
  m_open = true;
  return 0;
}

// Clamps the index to the curve: with 4096 valid entries, -5 reads entry 0 and 5000 reads entry
// 4095. The 64-bit index lets running sums be passed without narrowing. An empty curve gives 0.
uint16_t RavZDecompressorKodak::CurveAt(int64_t index) const
{
  const int32_t n = m_curve.GetValidCount();
  if (n <= 0 || !m_curve.GetData())
    return 0;
  return m_curve[static_cast<int32_t>(std::clamp<int64_t>(index, 0, n - 1))];
}

int16_t RavZDecompressorKodak::Refill(Bits& b, int bytes)
{
  // Words are big-endian: the first byte of each pair is the high one.
  for (int j = 0; j < bytes * 8; j += 8) {
    uint8_t byte;
    // After the first failed read the reader is left alone and zero bytes are supplied, counted in
    // pad. Take reports the end once these bits would be needed.
    if (b.pad > 0 || m_reader->Byte(byte) != 0) {
      byte = 0;
      b.pad += 8;
    }
    // j ^ 8 swaps the bytes of each pair: bytes 12 34 enter as 0x1234 above the bits already held.
    b.acc |= uint64_t(byte) << (b.bits + (j ^ 8));
  }
  b.bits += bytes * 8;
  return 0;
}

bool RavZDecompressorKodak::Take(Bits& b, int len, int refillBytes, int32_t& v, int16_t& status)
{
  while (b.bits < len)
    Refill(b, refillBytes);
  // Padding sits above the real bits, so the last real ones can still be used.
  if (len > b.bits - b.pad) {
    status = -1;  // the data ended
    return false;
  }
  // Values leave from the low end. A length of 0 gives an empty mask and consumes nothing.
  uint32_t u = static_cast<uint32_t>(b.acc & (0xFFFFu >> (16 - len)));
  b.acc >>= len;
  b.bits -= len;
  v = RavZDCExtend(u, len);
  return true;
}

// Works in pieces of up to 256 samples, each with its own lengths and predictors. A length above
// 12 means the piece holds plain 12-bit samples instead.
int16_t RavZDecompressorKodak::DecodeRowCFA(uint16_t* row)
{
  uint8_t lengths[256];
  for (int32_t c0 = 0; c0 < m_width; c0 += 256) {
    const int32_t n = std::min(256, m_width - c0);
    const int64_t mark = m_reader->Position();
    bool raw = false;
    for (int32_t i = 0; i < n && !raw; i += 2) {
      uint8_t byte;
      const int16_t st = m_reader->Byte(byte);
      if (st != 0)
        return st;
      lengths[i] = byte & 15;
      if (i + 1 < n)
        lengths[i + 1] = byte >> 4;
      if ((byte & 15) > 12 || (i + 1 < n && (byte >> 4) > 12))
        raw = true;
    }
    if (raw) {
      // The bytes read as lengths were sample data, so they are read again from the start of the
      // piece.
      m_reader->SeekTo(mark);
      uint8_t w[12];
      for (int32_t c = 0; c < n; c += 8) {
        const int16_t st = m_reader->Bytes(w, 12);
        if (st != 0)
          return st;
        uint32_t word[6];
        for (int k = 0; k < 6; ++k)
          word[k] = m_bigEndian ? (uint32_t(w[2 * k]) << 8 | w[2 * k + 1]) : (uint32_t(w[2 * k + 1]) << 8 | w[2 * k]);
        uint16_t s[8];
        // Eight 12-bit samples fill six 16-bit words. Samples 2 to 7 are the low 12 bits of the
        // words; the first two are put together from the top four bits. Top digits 1, 2 and 3 in
        // words 0, 2 and 4 give 0x123.
        s[0] = CurveAt((word[0] >> 12) << 8 | (word[2] >> 12) << 4 | (word[4] >> 12));
        s[1] = CurveAt((word[1] >> 12) << 8 | (word[3] >> 12) << 4 | (word[5] >> 12));
        for (int k = 2; k < 8; ++k)
          s[k] = CurveAt(word[k - 2] & 0xFFF);
        // The last set of eight may reach past the row; the surplus is dropped.
        for (int k = 0; k < 8 && c0 + c + k < m_width; ++k)
          row[c0 + c + k] = s[k];
      }
      continue;
    }
    Bits b;
    int64_t pred[2] = {0, 0};
    // Here the length bytes end two bytes short of a multiple of 4 (12 samples use 6). Loading two
    // bytes first keeps the 4-byte refills in step.
    if (n % 8 == 4) {
      uint8_t b0, b1;
      int16_t st = m_reader->Byte(b0);
      if (st == 0)
        st = m_reader->Byte(b1);
      if (st != 0)
        return st;
      b.acc = uint64_t(b0) << 8 | b1;
      b.bits = 16;
    }
    for (int32_t i = 0; i < n; ++i) {
      int32_t v;
      int16_t st = 0;
      if (!Take(b, lengths[i], 4, v, st))
        return st;
      // Even and odd samples are predicted separately. The sum itself stays unclamped; only the
      // curve lookup limits it.
      pred[i & 1] += v;
      row[c0 + i] = CurveAt(pred[i & 1]);
    }
  }
  return 0;
}

int16_t RavZDecompressorKodak::DecodeRowsYCbCr(KodakYCbCr48* row)
{
  // Rows are coded in pairs. The even call decodes both and keeps the second in m_saved for the
  // odd call.
  if (m_rowCounter & 1) {
    std::copy_n(m_saved.data(), m_width, row);
    return 0;
  }
  uint8_t lengths[384];
  int li = 0;
  Bits b;
  int32_t y0 = 0, y1 = 0, cb = 0, cr = 0;
  for (int32_t c = 0; c < m_width; c += 2) {
    if (c % 128 == 0) {
      const int64_t pos = m_reader->Position();
      // Each run of 128 columns starts on a 4-byte boundary of the storage.
      if (pos % 4 != 0) {
        const int64_t up = (pos + 3) / 4 * 4;
        if (up <= m_reader->Size())
          m_reader->SeekTo(up);
      }
      // Six lengths serve two columns, at most 384 for 128. An even width of 10 gives 11 x 3 / 4 x
      // 4 = 32 lengths, of which 30 are used.
      const int64_t len = std::min<int64_t>((int64_t(m_evenWidth) - c + 1) * 3 / 4 * 4, 384);
      for (int64_t i = 0; i < len; i += 2) {
        uint8_t byte;
        if (m_reader->Byte(byte) != 0)
          return -1;
        lengths[i] = byte & 15;
        lengths[i + 1] = byte >> 4;
      }
      li = 0;
      b = Bits{};
      y0 = y1 = cb = cr = 0;
    }
    int32_t d[6];
    for (int k = 0; k < 6; ++k) {
      int16_t st = 0;
      const int len = li < 384 ? lengths[li++] : 0;
      if (!Take(b, len, 2, d[k], st))
        return -1;
    }
    // One pair of chroma differences serves all four pixels of the 2 x 2 square.
    cb += d[4];
    cr += d[5];
    // Luma builds on the pixel to the left in the same row: y0 = 100 with differences 5 and -2
    // gives 105 and 103, and 103 carries on.
    const int32_t ya = y0 + d[0], yb = ya + d[1];
    const int32_t yc = y1 + d[2], yd = yc + d[3];
    y0 = yb;
    y1 = yd;
    const auto px = [&](int32_t y) {
      return KodakYCbCr48{static_cast<uint16_t>(y), static_cast<uint16_t>(cb), static_cast<uint16_t>(cr)};
    };
    row[c] = px(ya);
    m_saved[static_cast<size_t>(c)] = px(yc);
    // With an odd width the last square's right column is decoded but not stored.
    if (c + 1 < m_width) {
      row[c + 1] = px(yb);
      m_saved[static_cast<size_t>(c + 1)] = px(yd);
    }
  }
  return 0;
}

int16_t RavZDecompressorKodak::DecodeRowRGB(void*)
{
  return -1;
}

int16_t RavZDecompressorKodak::DecodeRow(void* row, int32_t)
{
  if (!m_open || !row || m_rowCounter >= m_height)
    return -1;
  int16_t st;
  if (m_photometric == 32803)
    st = DecodeRowCFA(static_cast<uint16_t*>(row));
  else if (m_photometric == 6)
    st = DecodeRowsYCbCr(static_cast<KodakYCbCr48*>(row));
  else
    st = -1;
  // Advances only on success, because the counter's parity tells which row of a YCbCr pair comes
  // next.
  if (st == 0)
    ++m_rowCounter;
  return st;
}

int16_t RavZDecompressorKodak::Close()
{
  if (!m_open)
    return -1;
  m_reader.reset();
  m_saved.clear();
  m_curve.Free();
  m_open = false;
  return 0;
}
