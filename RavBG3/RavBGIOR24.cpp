#include "RavBG3/RavBGIOR24.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"

namespace {

using namespace RavBGIOFormatCode;

constexpr uint32_t kInkCompression = 4;  // 32-bit cyan, magenta, yellow, black
constexpr int32_t kHeaderBytes = 40;

// One ink channel and black to a colour value.
inline uint8_t InkToValue(uint32_t ink, uint32_t black) {
  const uint32_t sum = ink + black;
  return sum >= 255 ? static_cast<uint8_t>(sum - 255) : uint8_t{0};
}

// One colour field of a masked pixel: the field's bits moved down to bit 0,
// then its 8 highest bits kept, or a narrower field shifted up to 8 bits.
struct MaskField {
  uint32_t mask = 0;
  int32_t shift = 0;
  int32_t width = 0;

  static MaskField Of(uint32_t mask) {
    MaskField f;
    f.mask = mask;
    f.shift = mask != 0 ? __builtin_ctz(mask) : 0;
    f.width = __builtin_popcount(mask);
    return f;
  }
  uint8_t Value(uint32_t v) const {
    const uint32_t field = (v & mask) >> shift;
    return static_cast<uint8_t>(width > 8 ? field >> (width - 8) : field << (8 - width));
  }
};

}  // namespace

RavBGIOR24::~RavBGIOR24() {
  // The facade's destructor may still close the image; nothing of this
  // class is used after these are freed.
  delete[] m_conversion;
  delete[] m_sourceInfo;
  m_sourceDib.Free();
  delete[] m_dibBlock;
  RavZFreeMemory(m_outputInfo);
}

int16_t RavBGIOR24::SetOutputFormat(int32_t format) {
  if (format != 24 && format != 32 && format != 0x8018 && format != 0x8020) return -3;
  m_outputFormat = format;
  m_prepared = 0;
  return 0;
}

void RavBGIOR24::SetImageSelected(uint8_t value) {
  // Another image (or none) is selected: both descriptions are stale.
  m_prepared = 0;
  RavBGIORDerive::SetImageSelected(value);
}

int16_t RavBGIOR24::Prepare() {
  m_prepared = 0;
  m_passThrough = 0;
  const int32_t size = RavBGIORDerive::GetImageInfoSize();
  if (size < kHeaderBytes) return -1;
  delete[] m_sourceInfo;
  m_sourceInfoSize = 0;
  m_sourceInfo = new (std::nothrow) uint8_t[static_cast<size_t>(size)]();
  if (m_sourceInfo == nullptr) return -2;
  m_sourceInfoSize = size;
  const int16_t status = RavBGIORDerive::GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(m_sourceInfo));
  if (status != 0) return status;

  BITMAPINFOHEADER header;
  std::memcpy(&header, m_sourceInfo, sizeof header);
  const int32_t bits = header.biBitCount;
  const uint32_t compression = header.biCompression;
  if (header.biSize != kHeaderBytes || header.biHeight == INT32_MIN) return -1;
  if (compression != BI_RGB && compression != BI_BITFIELDS && compression != kInkCompression) return -1;
  if (compression == kInkCompression && bits != 32) return -1;
  const int32_t stride = RavZDIBStride(header.biWidth, bits);
  const int32_t fullPalette = RavZDIBPaletteSize(bits);
  if (stride < 0 || fullPalette < 0) return -1;

  // A normalised copy of the description: one top-down row, masks explicit,
  // the full palette (entries the reader did not give stay black).  It must
  // attach as a DIB; the rows are then converted from its masks and palette.
  uint32_t masks[3] = {0, 0, 0};
  int32_t sourceMaskBytes = 0;
  if (compression == BI_BITFIELDS) {
    if (size < kHeaderBytes + 12) return -1;
    std::memcpy(masks, m_sourceInfo + kHeaderBytes, sizeof masks);
    sourceMaskBytes = 12;
  } else if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const bool withMasks = compression == BI_BITFIELDS || bits == 16;
  const int32_t maskBytes = withMasks ? 12 : 0;
  const int64_t paletteBytes = int64_t{4} * fullPalette;
  int64_t given = 0;
  if (fullPalette > 0) {
    const uint32_t used = header.biClrUsed == 0 ? static_cast<uint32_t>(fullPalette) : header.biClrUsed;
    given = int64_t{4} * (used < static_cast<uint32_t>(fullPalette) ? used : static_cast<uint32_t>(fullPalette));
    const int64_t room = int64_t{size} - kHeaderBytes - sourceMaskBytes;
    if (given > room) given = room < 0 ? 0 : room / 4 * 4;
  }
  const int64_t blockSize = kHeaderBytes + maskBytes + paletteBytes + stride;
  if (blockSize > 0x7FFFFFFF) return -1;
  m_sourceDib.Free();
  delete[] m_dibBlock;
  m_dibBlock = new (std::nothrow) uint8_t[static_cast<size_t>(blockSize)]();
  if (m_dibBlock == nullptr) return -2;
  BITMAPINFOHEADER row = header;
  row.biHeight = -1;
  row.biCompression = withMasks ? BI_BITFIELDS : BI_RGB;
  row.biSizeImage = static_cast<DWORD>(stride);
  row.biClrUsed = 0;
  std::memcpy(m_dibBlock, &row, sizeof row);
  if (withMasks) std::memcpy(m_dibBlock + kHeaderBytes, masks, sizeof masks);
  if (given > 0) {
    std::memcpy(m_dibBlock + kHeaderBytes + maskBytes, m_sourceInfo + kHeaderBytes + sourceMaskBytes,
                static_cast<size_t>(given));
  }
  if (!m_sourceDib.Attach(reinterpret_cast<BITMAPINFOHEADER*>(m_dibBlock), static_cast<size_t>(blockSize))) {
    return -1;
  }
  m_sourceWidth = header.biWidth;
  m_sourceHeight = header.biHeight;
  m_sourceRowBytes = stride;
  m_paletteOffset = kHeaderBytes + maskBytes;
  // Plain 32-bit pixels read as blue, green, red bytes: the standard masks.
  const bool plain32 = bits == 32 && !withMasks;
  m_colourMasks[0] = plain32 ? 0xFF0000u : masks[0];
  m_colourMasks[1] = plain32 ? 0xFF00u : masks[1];
  m_colourMasks[2] = plain32 ? 0xFFu : masks[2];
  m_sourceBits = bits;
  m_sourceInk = compression == kInkCompression ? 1 : 0;
  // Alpha of 16- and 32-bit pixels: the bits outside the colour masks (the
  // fourth byte of plain 32-bit pixels).  Readers deliver those bits set
  // where their file has no alpha; without any such bits a pixel is opaque.
  // A single spare bit of 16-bit pixels (5-5-5) is padding, never alpha.
  m_alphaMask = 0;
  m_alphaShift = 0;
  if (bits == 32 && compression == BI_RGB) {
    m_alphaMask = 0xFF000000u;
  } else if (withMasks) {
    m_alphaMask = ~(masks[0] | masks[1] | masks[2]) & (bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
    if (bits == 16 && (m_alphaMask & (m_alphaMask - 1)) == 0) m_alphaMask = 0;
  }
  while (m_alphaMask != 0 && ((m_alphaMask >> m_alphaShift) & 1) == 0) ++m_alphaShift;
  BuildPaletteTable();

  RavZFreeMemory(m_outputInfo);
  m_outputInfo = RavZDIBCreate(header.biWidth, header.biHeight, m_outputFormat, 0, -1, nullptr, 0);
  if (m_outputInfo == nullptr) return -2;
  m_outputInfo->biXPelsPerMeter = header.biXPelsPerMeter;
  m_outputInfo->biYPelsPerMeter = header.biYPelsPerMeter;
  m_outputRowBytes = RavZDIBStride(header.biWidth, OutputBits());

  // Rows pass unchanged only when their bytes already are the output's:
  // the same depth, and no masks other than the output's own.
  const bool standardMasks = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
  m_passThrough = bits == OutputBits() &&
                  (compression == BI_RGB || compression == kInkCompression ||
                   (compression == BI_BITFIELDS && standardMasks));
  m_prepared = 1;
  return 0;
}

int16_t RavBGIOR24::SelectSize(int32_t width, int32_t height) {
  // Without a chosen size Prepare would ask for one again, so a size the
  // reader refuses ends here.
  const int16_t status = RavBGIORDerive::SelectSize(width, height);
  if (status != 0) return status;
  return Prepare();
}

int32_t RavBGIOR24::GetImageInfoSize() {
  if (Prepare() != 0) return 0;
  return (m_outputFormat & 0x8000) != 0 || m_outputFormat == 24 ? 40 : 52;
}

RavBBitmapInfoHeader* RavBGIOR24::AllocImageInfo() {
  if (Prepare() != 0) return nullptr;
  return reinterpret_cast<RavBBitmapInfoHeader*>(m_outputInfo);
}

int16_t RavBGIOR24::GetImageInfo(RavBBitmapInfoHeader* info) {
  if (info == nullptr) return -7;
  const int32_t size = GetImageInfoSize();
  if (size <= 0) return -1;
  std::memcpy(info, m_outputInfo, static_cast<size_t>(size));
  return 0;
}

int32_t RavBGIOR24::GetImageBytes() {
  if (m_prepared == 0 && Prepare() != 0) return 0;
  return static_cast<int32_t>(m_outputInfo->biSizeImage);
}

int32_t RavBGIOR24::GetRowBytes() {
  if (m_prepared == 0 && Prepare() != 0) return 0;
  return m_outputRowBytes;
}

int16_t RavBGIOR24::BeginRead() {
  RavBFormatValue value;
  int32_t number = 0;
  m_transparent = GetFormatString(kTransparencyOn, &value) == 0 && value.GetInt(&number) == 0 && number != 0;
  number = 0;
  m_transparentIndex = GetFormatString(kTransparentIndex, &value) == 0 && value.GetInt(&number) == 0 ? number : 0;
  const int16_t status = RavBGIORDerive::BeginRead();
  BuildPaletteTable();
  return status;
}

void RavBGIOR24::BuildPaletteTable() {
  if ((m_sourceBits != 8 && m_sourceBits != 4 && m_sourceBits != 1) || m_dibBlock == nullptr) return;
  // The normalised description holds the full palette after the masks:
  // every index of the depth is in the table.
  const uint8_t* palette = m_dibBlock + m_paletteOffset;
  const int32_t entries = 1 << m_sourceBits;
  for (int32_t i = 0; i < entries; ++i) {
    const uint8_t* c = palette + 4 * i;
    m_paletteBgra[i] = c[0] | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | 0xFF000000u;
  }
  if (m_transparent != 0 && m_transparentIndex >= 0 && m_transparentIndex < 256) {
    m_paletteBgra[m_transparentIndex] &= 0x00FFFFFFu;
  }
}

uint8_t* RavBGIOR24::ConversionBlock(int32_t count) {
  const int64_t bytes = int64_t{count} * m_outputRowBytes;
  if (count < 1 || bytes > 0x7FFFFFFF) return nullptr;
  if (bytes > m_conversionSize) {
    delete[] m_conversion;
    m_conversionSize = 0;
    m_conversion = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]();
    if (m_conversion == nullptr) return nullptr;
    m_conversionSize = bytes;
  }
  return m_conversion;
}

void RavBGIOR24::InkRowsToBgra(const uint8_t* rows, int32_t count, uint8_t* out) const {
  const int64_t pixels = int64_t{count} * m_outputRowBytes / 4;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = rows + 4 * i;
    const uint8_t c = p[0];
    const uint8_t m = p[1];
    const uint8_t y = p[2];
    const uint8_t k = p[3];
    uint8_t* o = out + 4 * i;
    o[0] = InkToValue(y, k);
    o[1] = InkToValue(m, k);
    o[2] = InkToValue(c, k);
    o[3] = 255;
  }
}

void RavBGIOR24::ConvertRow(const uint8_t* row, uint8_t* out) {
  const int32_t width = m_sourceWidth;
  const bool out32 = OutputBits() == 32;
  const int32_t step = out32 ? 4 : 3;
  // The reader hands over rows of the source stride: the row's pixels are
  // checked against it once, and the loops below index it directly.
  if (int64_t{width} * m_sourceBits > int64_t{8} * m_sourceRowBytes) {
    std::memset(out, 0, static_cast<size_t>(m_outputRowBytes));
    return;
  }
  if (m_sourceInk) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + 4 * int64_t{x};
      uint8_t* o = out + step * int64_t{x};
      o[0] = InkToValue(p[2], p[3]);
      o[1] = InkToValue(p[1], p[3]);
      o[2] = InkToValue(p[0], p[3]);
      if (out32) o[3] = 255;
    }
  } else if (m_sourceBits == 24) {
    if (out32) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + 3 * int64_t{x};
        const uint32_t v = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | 0xFF000000u;
        std::memcpy(out + 4 * int64_t{x}, &v, 4);
      }
    } else {
      std::memcpy(out, row, static_cast<size_t>(3 * int64_t{width}));
    }
  } else if (m_sourceBits == 8) {
    const uint32_t* table = m_paletteBgra;
    if (out32) {
      for (int32_t x = 0; x < width; ++x) std::memcpy(out + 4 * int64_t{x}, &table[row[x]], 4);
    } else {
      for (int32_t x = 0; x < width; ++x) std::memcpy(out + 3 * int64_t{x}, &table[row[x]], 3);
    }
  } else if (m_sourceBits == 4 || m_sourceBits == 1) {
    // Indexes packed from the high bits of each byte, through the table.
    const uint32_t* table = m_paletteBgra;
    const int32_t bits = m_sourceBits;
    const int32_t perByte = 8 / bits;
    const uint32_t index = (1u << bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t shift = 8 - bits * (x % perByte + 1);
      const uint32_t i = (uint32_t{row[x / perByte]} >> shift) & index;
      std::memcpy(out + step * int64_t{x}, &table[i], static_cast<size_t>(step));
    }
  } else if (m_sourceBits == 16 || m_sourceBits == 32) {
    // Little-endian pixels split by the colour masks: each field keeps its
    // 8 highest bits or is shifted up to 8 bits; the alpha field is scaled
    // to 0..255 so that a field of all ones is opaque whatever its width.
    const int32_t bytes = m_sourceBits / 8;
    MaskField fields[3];
    for (int32_t c = 0; c < 3; ++c) fields[c] = MaskField::Of(m_colourMasks[2 - c]);
    const uint64_t alphaMax = uint64_t{m_alphaMask} >> m_alphaShift;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + int64_t{bytes} * x;
      uint32_t v = p[0] | uint32_t{p[1]} << 8;
      if (bytes == 4) v |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      uint8_t* o = out + step * int64_t{x};
      for (int32_t c = 0; c < 3; ++c) o[c] = fields[c].Value(v);
      if (!out32) continue;
      uint8_t alpha = 255;
      if (alphaMax != 0) {
        const uint64_t field = (v & m_alphaMask) >> m_alphaShift;
        alpha = static_cast<uint8_t>((field * 255 + alphaMax / 2) / alphaMax);
      }
      o[3] = alpha;
    }
  } else {
    // 48 and 64 bits: 16-bit channels blue, green, red (and a fourth one
    // left out), reduced as 12-bit values.
    const int32_t bytes = m_sourceBits / 8;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + int64_t{bytes} * x;
      uint8_t* o = out + step * int64_t{x};
      for (int32_t c = 0; c < 3; ++c) {
        o[c] = RavZDIBChannelTo8(static_cast<uint16_t>(p[2 * c] | p[2 * c + 1] << 8));
      }
      if (out32) o[3] = 255;
    }
  }
  const int64_t used = int64_t{step} * width;
  if (used < m_outputRowBytes) std::memset(out + used, 0, static_cast<size_t>(m_outputRowBytes - used));
}

const uint8_t* RavBGIOR24::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  try {
    if (countOut != nullptr) *countOut = 0;
    if (GetReader() == nullptr) return nullptr;
    if (IsReading() == 0) {
      const int16_t status = BeginRead();
      if (status != 0) {
        if (countOut != nullptr) *countOut = status;
        return nullptr;
      }
    }
    if (m_prepared == 0 && Prepare() != 0) return nullptr;
    auto* target = static_cast<uint8_t*>(buffer);
    if (m_passThrough != 0) {
      int32_t got = 0;
      const uint8_t* rows = RavBGIORDerive::ReadLines(count, &got, buffer);
      if (countOut != nullptr) *countOut = got;
      if (rows == nullptr || m_sourceInk == 0) return rows;
      // The reader's own row storage is never written: ink rows without a
      // caller's buffer are converted into the facade's block.
      if (target == nullptr) target = ConversionBlock(got);
      if (target == nullptr) {
        if (countOut != nullptr) *countOut = 0;
        return nullptr;
      }
      InkRowsToBgra(rows, got, target);
      return target;
    }
    // Cut the count to the rows left before anything is allocated.
    const int64_t left = std::llabs(int64_t{m_sourceHeight}) - GetCurrentLine();
    if (int64_t{count} > left) count = left > 0 ? static_cast<int32_t>(left) : 0;
    if (count <= 0) return nullptr;
    if (target == nullptr) target = ConversionBlock(count);
    if (target == nullptr) return nullptr;
    for (int32_t r = 0; r < count; ++r) {
      int32_t got = 0;
      const uint8_t* row = RavBGIORDerive::ReadLines(1, &got, nullptr);
      if (row == nullptr || got < 1) {
        if (countOut != nullptr) *countOut = r;
        return nullptr;
      }
      ConvertRow(row, target + int64_t{r} * m_outputRowBytes);
    }
    if (countOut != nullptr) *countOut = count;
    return target;
  } catch (...) {
    return nullptr;
  }
}
