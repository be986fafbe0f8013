/*
 * Lays out, checks and reads uncompressed bitmaps held as one memory block: a 40-byte header,
 * three optional masks, the palette, then the rows. The free functions work out sizes in 64 bits,
 * allocate blocks and expand run-length data. The class keeps pointers and sizes over such a
 * block; Create and CreateInPlace both finish in Attach, so new headers pass the same checks as a
 * caller's. Pixel, palette and mask access relies on the state Attach sets and refuses to work
 * without it. Run-length bitmaps must be expanded first, because Attach turns them down.
 */
#include "RavZ/bitmap/RavZDIB.h"

#include <cstdlib>
#include <cstring>

#include "RavZ/foundation/RavZByteReader.h"

namespace {

// Largest size that fits the int32_t results, so sizes checked against it can be narrowed without
// loss.
constexpr int64_t kMaxSize = 0x7FFFFFFF;
// Offset at which the masks or the palette start, which is why a header with any other biSize is
// refused.
constexpr uint32_t kHeaderBytes = 40;

// Stride in 64 bits: -1 for a negative width, a bad bit count or a size
// above 2^31 - 1.
int64_t StrideOf(int64_t width, int64_t bits) {
  // The upper limit on bits keeps width * bits far below the 64-bit range in the next step.
  if (width < 0 || bits <= 0 || bits > 64) return -1;
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const int64_t stride = (width * bits + 31) / 32 * 4;
  return stride > kMaxSize ? -1 : stride;
}

// Negative heights mark top-down bitmaps. The 64-bit parameter lets -2^31 be negated without
// overflow; callers then refuse the result as too large.
int64_t AbsHeight(int64_t height) { return height < 0 ? -height : height; }

// The sign of the height does not change the size. A width or height of zero gives 0, which is a
// valid size; only -1 means refusal.
int64_t ImageOf(int64_t width, int64_t height, int64_t bits) {
  const int64_t stride = StrideOf(width, bits);
  if (stride < 0) return -1;
  const int64_t rows = AbsHeight(height);
  if (rows > kMaxSize) return -1;
  const int64_t image = rows * stride;  // both below 2^31: no overflow
  return image > kMaxSize ? -1 : image;
}

int32_t BitsSet(uint32_t v) { return __builtin_popcount(v); }

// Sizing shared by the creators: the bytes needed without extra, and the
// header values to write.  false for a refused request.
struct CreatePlan {
  // Bit count with the RAVZ_DIB_NO_MASKS flag already removed.
  int32_t bits = 0;
  // Palette entries, also written to biClrUsed.
  int32_t entries = 0;
  // Bytes taken by the masks, 12 or 0; not a count of masks.
  int32_t masks = 0;
  // Pixel bytes, worked out for the header even when the block will hold no pixels.
  int64_t image = 0;
  int64_t bytes = 0;
};

// Content 0 asks for header and masks, 1 adds the palette, 2 adds the pixels too. For example 10 x
// 2 pixels at 8 bits with content 2 and a full palette need 40 + 1024 + 2 * 12 = 1088 bytes.
bool PlanCreate(int32_t width, int32_t height, int32_t bits, int32_t content, int32_t entries,
                CreatePlan& plan) {
  // The flag travels inside the bit count, so it has to be taken out before the value is used as a
  // number of bits.
  const bool noMasks = (bits & RAVZ_DIB_NO_MASKS) != 0;
  bits &= ~RAVZ_DIB_NO_MASKS;
  if (noMasks && bits == 16) return false;  // 16-bit bitmaps need masks
  if (content < 0 || content > 2) return false;
  int32_t count = RavZDIBPaletteSize(bits);
  if (count < 0) return false;
  if (content >= 1) {
    // A zero or negative request keeps the full palette. Formats without a palette have count 0,
    // so a positive request is refused for them.
    if (entries > count) return false;
    if (entries > 0) count = entries;
  }
  const int64_t image = ImageOf(width, height, bits);
  if (image < 0) return false;
  const int32_t masks = (!noMasks && (bits == 16 || bits == 32)) ? 12 : 0;
  int64_t bytes = kHeaderBytes + masks;
  if (content >= 1) bytes += int64_t{4} * count;
  if (content == 2) bytes += image;
  plan.bits = bits;
  plan.entries = count;
  plan.masks = masks;
  plan.image = image;
  plan.bytes = bytes;
  return true;
}

// Writes the masks behind the header too, so the block must have 12 further bytes whenever the
// plan has masks. Palette and pixels are left as they are.
void FillHeader(BITMAPINFOHEADER* h, int32_t width, int32_t height, const CreatePlan& plan) {
  std::memset(h, 0, sizeof(*h));
  h->biSize = kHeaderBytes;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(plan.bits);
  // The compression tells a later Attach whether 12 mask bytes lie before the palette, so it must
  // agree with plan.masks.
  h->biCompression = plan.masks ? BI_BITFIELDS : BI_RGB;
  h->biSizeImage = static_cast<DWORD>(plan.image);
  // GetResolution reports this as 96 dpi: (3780 * 254 + 5000) / 10000 = 96.
  h->biXPelsPerMeter = 3780;
  h->biYPelsPerMeter = 3780;
  h->biClrUsed = static_cast<DWORD>(plan.entries);
  h->biClrImportant = 0;
  if (plan.masks) {
    uint32_t m[3];
    if (plan.bits == 16) {
      // Five bits of red, six of green and five of blue, with red highest.
      m[0] = 0xF800;
      m[1] = 0x07E0;
      m[2] = 0x001F;
    } else {
      m[0] = 0x00FF0000;
      m[1] = 0x0000FF00;
      m[2] = 0x000000FF;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(h) + kHeaderBytes, m, sizeof(m));
  }
}

}  // namespace

int32_t RavZDIBStride(int32_t width, int32_t bits) {
  return static_cast<int32_t>(StrideOf(width, bits));
}

int32_t RavZDIBImageSize(int32_t width, int32_t height, int32_t bits) {
  return static_cast<int32_t>(ImageOf(width, height, bits));
}

// Doubles as the test for supported bit counts: 0 is a valid format without a palette, -1 an
// unsupported one.
int32_t RavZDIBPaletteSize(int32_t bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    case 16:
    case 24:
    case 32:
    case 48:
    case 64: return 0;
    default: return -1;
  }
}

// By the header's convention a clrUsed of 0 stands for the full palette. A value above the full
// size gives -1, so a 24-bit header with a nonzero biClrUsed is refused.
int32_t RavZDIBPaletteCount(int32_t bits, uint32_t clrUsed) {
  const int32_t full = RavZDIBPaletteSize(bits);
  if (full < 0) return -1;
  if (clrUsed == 0) return full;
  return clrUsed <= static_cast<uint32_t>(full) ? static_cast<int32_t>(clrUsed) : -1;
}

int32_t RavZDIBMaskSize(int32_t bits) { return (bits == 16 || bits == 32) ? 12 : 0; }

int32_t RavZDIBPaletteBytes(int32_t count) { return count * 4; }

bool RavZDIBIsRLE(const BITMAPINFOHEADER* header) {
  return header && (header->biCompression == BI_RLE8 || header->biCompression == BI_RLE4);
}

// The caller owns the result and releases it with RavZFreeMemory. The size handed out includes the
// extra bytes, and stays 0 on failure.
BITMAPINFOHEADER* RavZDIBCreate(int32_t width, int32_t height, int32_t bits, int32_t content,
                                int32_t entries, uint32_t* sizeOut, uint32_t extra) {
  if (sizeOut) *sizeOut = 0;
  CreatePlan plan;
  if (!PlanCreate(width, height, bits, content, entries, plan)) return nullptr;
  const int64_t bytes = plan.bytes + extra;
  if (bytes > kMaxSize) return nullptr;
  // Zeroed: a decoder that fills only the pixels of each row leaves its
  // row padding and any palette entries it does not set as zeros, never as
  // the bytes a block freed before held.
  auto* h = static_cast<BITMAPINFOHEADER*>(std::calloc(1, static_cast<size_t>(bytes)));
  if (!h) return nullptr;
  FillHeader(h, width, height, plan);
  if (sizeOut) *sizeOut = static_cast<uint32_t>(bytes);
  return h;
}

bool RavZFreeMemory(void* block) {
  if (!block) return false;
  std::free(block);
  return true;
}

uint32_t RavZDIBDecodedSizeRLE(const BITMAPINFOHEADER* header) {
  // Run-length bitmaps are stored bottom-up only, so a negative height is refused.
  if (!header || header->biHeight < 0) return 0;
  // The palette is read right after a 40-byte header and the header is copied
  // into the result, which must attach: other header sizes are refused.
  if (header->biSize != kHeaderBytes) return 0;
  if (header->biCompression != BI_RLE8 && header->biCompression != BI_RLE4) return 0;
  // The expansion takes nibble mode from the compression and the row size
  // from the bit count: a mismatched pair would write past the last row.
  const WORD bits = header->biCompression == BI_RLE8 ? 8 : 4;
  if (header->biBitCount != bits) return 0;
  // The result keeps the source's shortened palette: 16 used colours at 8 bits take 64 bytes, not
  // 1024.
  const int32_t entries = RavZDIBPaletteCount(header->biBitCount, header->biClrUsed);
  if (entries < 0) return 0;
  const int64_t image = ImageOf(header->biWidth, header->biHeight, header->biBitCount);
  if (image < 0) return 0;
  const int64_t total = kHeaderBytes + int64_t{4} * entries + image;
  return total > kMaxSize ? 0 : static_cast<uint32_t>(total);
}

namespace {

// Writes one pixel of a run-length row; pixels outside the row are dropped.
inline void PutPixel(uint8_t* row, int64_t x, int64_t width, bool nibbles, uint8_t v) {
  // The decoder lets x run past the row end, so this test is what keeps an overlong run inside its
  // row.
  if (x < 0 || x >= width) return;
  if (!nibbles) {
    row[x] = v;
  } else if (x & 1) {
    // An odd pixel fills the low half and must keep the high half written for its left neighbour.
    row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
  } else {
    // Clears the low half as well, which loses nothing because x only grows within a row.
    row[x >> 1] = static_cast<uint8_t>(v << 4);
  }
}

}  // namespace

// Expands into header, palette and rows. Coded data that ends early still gives true, with the
// pixels not reached left at zero; false means the sizes or the header were refused before
// anything was written.
bool RavZDIBDecodeRLE(const BITMAPINFOHEADER* source, size_t sourceLength, void* destination,
                      size_t destinationSize, const void* data, size_t dataLength) {
  if (!source || !destination || sourceLength < kHeaderBytes) return false;
  const uint32_t needed = RavZDIBDecodedSizeRLE(source);
  if (needed == 0 || destinationSize < needed) return false;
  const int32_t entries = RavZDIBPaletteCount(source->biBitCount, source->biClrUsed);
  const uint64_t paletteBytes = uint64_t{4} * static_cast<uint64_t>(entries);
  const RavZByteView sourceView(source, sourceLength);
  RavZByteView palette;
  // The palette length comes from the header, so it is checked against the real source length
  // before being copied.
  if (!sourceView.trySub(kHeaderBytes, paletteBytes, palette)) return false;
  RavZByteView coded;
  // Without separate data the codes are taken from the bytes right behind the palette.
  if (data) {
    coded = RavZByteView(data, dataLength);
  } else if (!sourceView.trySubFrom(kHeaderBytes + paletteBytes, coded)) {
    return false;
  }

  const bool nibbles = source->biCompression == BI_RLE4;
  const int64_t width = source->biWidth;
  const int64_t rows = source->biHeight;
  const int64_t stride = StrideOf(width, source->biBitCount);

  auto* out = static_cast<uint8_t*>(destination);
  BITMAPINFOHEADER header;
  std::memcpy(&header, source, sizeof(header));
  // The copy is marked uncompressed with its new size; with the old compression Attach would
  // refuse it.
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(rows * stride);
  std::memcpy(out, &header, sizeof(header));
  if (paletteBytes) std::memcpy(out + kHeaderBytes, palette.data(), paletteBytes);
  uint8_t* bits = out + kHeaderBytes + paletteBytes;
  // Codes can skip pixels, end a row early or stop before the last row, and all those places must
  // read as zero.
  std::memset(bits, 0, static_cast<size_t>(rows * stride));

  RavZByteReader in(coded);
  int64_t x = 0;
  int64_t r = 0;
  // Counts rows in memory order, so r = 0 is the bottom row of the picture.
  while (r < rows) {
    uint8_t count = 0;
    uint8_t value = 0;
    if (!in.tryRead(count) || !in.tryRead(value)) break;
    uint8_t* row = bits + r * stride;
    if (count > 0) {
      const int64_t end = x + count;
      const int64_t stop = end < width ? end : width;
      for (int64_t i = x; i < stop; ++i) {
        // In nibble mode the two halves of the value alternate from the run's start: count 3 with
        // value 0x12 gives 1, 2, 1.
        const uint8_t v = nibbles ? (((i - x) & 1) ? (value & 0x0F) : (value >> 4)) : value;
        PutPixel(row, i, width, nibbles, v);
      }
      // Moves on by the full count even when the run was clipped, so further pixels of this row
      // are dropped until the next end of row.
      x = end;
      continue;
    }
    // A count of zero introduces an escape: 0 ends the row, 1 ends the bitmap, 2 moves right and
    // on by some rows, and larger values announce that many literal pixels.
    if (value == 0) {
      ++r;
      x = 0;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      uint8_t dx = 0;
      uint8_t dy = 0;
      if (!in.tryRead(dx) || !in.tryRead(dy)) break;
      // A move keeps x, unlike an end of row. It may pass the last row, in which case the loop
      // ends before another row is written.
      x += dx;
      r += dy;
    } else {
      const int64_t n = value;
      // Literals are padded to an even number of bytes: 5 pixels take 4 bytes as nibbles and 6
      // bytes at 8 bits.
      const uint64_t literalBytes = nibbles ? static_cast<uint64_t>(((n + 1) / 2 + 1) & ~int64_t{1})
                                            : static_cast<uint64_t>((n + 1) & ~int64_t{1});
      // A literal cut off by the end of the data still delivers the pixels that are there.
      const uint64_t available = in.remaining() < literalBytes ? in.remaining() : literalBytes;
      const uint8_t* lit = coded.data() + in.position();
      const int64_t pixels = nibbles ? int64_t(available * 2) : int64_t(available);
      const int64_t take = n < pixels ? n : pixels;
      for (int64_t i = 0; i < take; ++i) {
        const uint8_t v = nibbles ? ((i & 1) ? (lit[i >> 1] & 0x0F) : (lit[i >> 1] >> 4)) : lit[i];
        PutPixel(row, x + i, width, nibbles, v);
      }
      x += n;
      if (!in.skip(literalBytes)) break;
    }
  }
  return true;
}

RavZDIB::~RavZDIB() { RavZFreeMemory(m_owned); }

// Drops the view but frees nothing. m_owned and m_spareBytes are kept, so the owned block can
// still be released after a refused Attach.
void RavZDIB::Reset() {
  m_header = nullptr;
  m_info = nullptr;
  m_bits = nullptr;
  m_palette = nullptr;
  m_masks = nullptr;
  m_stride = 0;
  m_imageSize = 0;
  m_totalSize = 0;
  m_maskBytes = 0;
  m_paletteEntries = 0;
  for (int i = 0; i < 4; ++i) m_maskWidth[i] = m_maskShift[i] = 0;
  m_blockLength = kUnknownLength;
}

// Any earlier block is freed first, so a failed call leaves the object empty. The spare bytes are
// allocated behind the pixels for later use by CreateInPlace.
bool RavZDIB::Create(int32_t width, int32_t height, int32_t bits) {
  Free();
  uint32_t size = 0;
  BITMAPINFOHEADER* block = RavZDIBCreate(width, height, bits, 2, -1, &size, m_spareBytes);
  if (!block) return false;
  m_owned = block;
  if (!Attach(block, size)) {
    Free();
    return false;
  }
  return true;
}

// Reuses the owned block for another format, and therefore refuses when a caller's block is
// attached. Unlike Create it does not clear the old palette and pixel bytes.
bool RavZDIB::CreateInPlace(int32_t width, int32_t height, int32_t bits, int32_t content,
                            int32_t entries, uint32_t reserve) {
  if (!m_header || m_totalSize == 0 || !m_owned || m_header != m_owned) return false;
  const int64_t available = int64_t{m_totalSize} + m_spareBytes;
  CreatePlan plan;
  if (!PlanCreate(width, height, bits, content, entries, plan)) return false;
  // Nothing has been written yet, so a request that does not fit leaves the current bitmap intact.
  if (available < plan.bytes + reserve) return false;
  FillHeader(m_owned, width, height, plan);
  m_spareBytes = static_cast<uint32_t>(available - plan.bytes);
  return Attach(m_owned, static_cast<size_t>(available));
}

bool RavZDIB::Attach(BITMAPINFOHEADER* header, size_t length) {
  // The length must be tested before the compression field is read from the header.
  if (!header || length < kHeaderBytes || RavZDIBIsRLE(header)) return false;
  // A refused header leaves nothing attached, so no later read can use it.
  Reset();
  if (header->biSize != kHeaderBytes) return false;
  const int32_t bits = header->biBitCount;
  const int64_t stride = StrideOf(header->biWidth, bits);
  // Bounding both factors below 2^31 keeps their 64-bit product from overflowing.
  if (stride < 0 || AbsHeight(header->biHeight) > kMaxSize) return false;
  const int64_t image = AbsHeight(header->biHeight) * stride;
  if (image > kMaxSize) return false;
  // biSizeImage is ignored for BI_RGB, where it may be 0, but has to match exactly when masks are
  // used.
  if (header->biCompression != BI_RGB && header->biSizeImage != image) return false;
  const int32_t entries = RavZDIBPaletteCount(bits, header->biClrUsed);
  if (entries < 0) return false;
  if (header->biCompression != BI_RGB && header->biCompression != BI_BITFIELDS) return false;
  const int32_t maskBytes = header->biCompression == BI_BITFIELDS ? 12 : 0;
  if (bits == 16 && maskBytes == 0) return false;
  const int64_t total = kHeaderBytes + maskBytes + int64_t{4} * entries + image;
  // Checks everything the header claims against the real block length; the pointers set below rely
  // on it.
  if (total > kMaxSize || static_cast<uint64_t>(total) > length) return false;

  auto* base = reinterpret_cast<uint8_t*>(header);
  m_header = header;
  m_info = reinterpret_cast<BITMAPINFO*>(header);
  m_stride = static_cast<int32_t>(stride);
  m_imageSize = static_cast<int32_t>(image);
  m_totalSize = static_cast<uint32_t>(total);
  m_maskBytes = maskBytes;
  m_paletteEntries = entries;
  // Set even when there are no entries, so palette access has to test m_paletteEntries and not
  // just this pointer.
  m_palette = reinterpret_cast<RGBQUAD*>(base + kHeaderBytes + maskBytes);
  m_bits = base + kHeaderBytes + maskBytes + 4 * entries;
  m_masks = maskBytes ? reinterpret_cast<uint32_t*>(base + kHeaderBytes) : nullptr;
  m_blockLength = length;
  // Needs m_header and m_masks in place and the widths and shifts cleared by Reset.
  DeriveMasks();
  for (int32_t& w : m_callerWords) w = 0;
  return true;
}

// Works out width and lowest bit of each colour field, with the bits no mask claims as a fourth
// field for alpha. For 32-bit masks 0x00FF0000, 0x0000FF00 and 0x000000FF that is 0xFF000000,
// width 8 and shift 24.
void RavZDIB::DeriveMasks() {
  if (!m_masks) return;
  uint32_t m[4];
  std::memcpy(m, m_masks, 12);
  // A 16-bit pixel has no upper half, so those bits are kept out of alpha; 5-6-5 masks then leave
  // an alpha of width 0.
  m[3] = ~(m[0] | m[1] | m[2] | (m_header->biBitCount == 16 ? 0xFFFF0000u : 0u));
  for (int i = 0; i < 4; ++i) {
    m_maskWidth[i] = BitsSet(m[i]);
    // Counting trailing zeros of 0 is undefined, so an empty mask keeps the shift of 0 set
    // beforehand.
    if (m[i]) m_maskShift[i] = __builtin_ctz(m[i]);
  }
}

// A caller's block is detached but not freed; the result is true only when an owned block was
// released.
bool RavZDIB::Free() {
  const bool had = m_owned != nullptr;
  if (m_header == m_owned) Reset();
  RavZFreeMemory(m_owned);
  m_owned = nullptr;
  Reset();
  return had;
}

// Points the rows at other memory while header and stride stay as they are. That memory must cover
// the image size and is not freed here; the next Attach sets the pointer back.
bool RavZDIB::SetBits(void* bits) {
  if (!m_header) return false;
  m_bits = static_cast<uint8_t*>(bits);
  return true;
}

int32_t RavZDIB::GetAbsHeight() const {
  if (!m_header) return 0;
  return static_cast<int32_t>(AbsHeight(m_header->biHeight));
}

bool RavZDIB::GetInfo(int32_t* width, int32_t* height, int32_t* bits) const {
  if (!m_header) return false;
  if (width) *width = m_header->biWidth;
  if (height) *height = m_header->biHeight;
  if (bits) *bits = m_header->biBitCount;
  return true;
}

// Bit 0 of the flags adds the palette, bit 1 the masks: a 32-bit bitmap with masks gives 40 + 12 =
// 52 for flags 3.
int32_t RavZDIB::GetHeaderSize(uint32_t flags) const {
  if (!m_header) return -1;
  int32_t size = static_cast<int32_t>(m_header->biSize);
  if (flags & 1) size += 4 * m_paletteEntries;
  if ((flags & 2) && m_header->biCompression == BI_BITFIELDS) size += 12;
  return size;
}

uint8_t* RavZDIB::GetLinePointer(int32_t y) const {
  if (!m_header || !m_bits) return nullptr;
  const int32_t rows = GetAbsHeight();
  if (y < 0 || y >= rows) return nullptr;
  // y counts from the top of the picture. In a bottom-up bitmap of 10 rows, y = 0 is stored as row
  // 9.
  const int64_t stored = m_header->biHeight < 0 ? y : int64_t{rows} - 1 - y;
  return m_bits + stored * m_stride;
}

uint8_t* RavZDIB::GetPixelAddress(int32_t x, int32_t y) const {
  if (!m_header || x < 0 || x >= m_header->biWidth) return nullptr;
  uint8_t* row = GetLinePointer(y);
  if (!row) return nullptr;
  // Below 8 bits this is the byte holding the pixel: x = 5 at 4 bits gives 20 / 8 = byte 2.
  return row + int64_t{x} * m_header->biBitCount / 8;
}

// Copies the whole stride, so the source must supply the row padding too.
bool RavZDIB::SetLine(int32_t y, const void* source) {
  uint8_t* row = GetLinePointer(y);
  if (!row || !source) return false;
  std::memcpy(row, source, static_cast<size_t>(m_stride));
  return true;
}

bool RavZDIB::CopyLine(int32_t y, void* destination) const {
  const uint8_t* row = GetLinePointer(y);
  if (!row || !destination) return false;
  std::memcpy(destination, row, static_cast<size_t>(m_stride));
  return true;
}

bool RavZDIB::GetPixel(int32_t x, int32_t y, uint64_t* out) const {
  const uint8_t* row = GetLinePointer(y);
  if (!row || !out || x < 0) return false;
  const int64_t xi = x;
  uint64_t v = 0;
  switch (m_header->biBitCount) {
    // The leftmost pixel sits in the highest bit of its byte.
    case 1: v = (row[xi >> 3] >> (7 - (xi & 7))) & 1; break;
    case 4: v = (xi & 1) ? (row[xi >> 1] & 0x0F) : (row[xi >> 1] >> 4); break;
    case 8: v = row[xi]; break;
    // Copies into the low bytes of v, which relies on a little-endian machine; the first stored
    // channel ends up in bits 0 to 7.
    case 16: std::memcpy(&v, row + xi * 2, 2); break;
    case 24: std::memcpy(&v, row + xi * 3, 3); break;
    case 32: std::memcpy(&v, row + xi * 4, 4); break;
    case 48: std::memcpy(&v, row + xi * 6, 6); break;
    case 64: std::memcpy(&v, row + xi * 8, 8); break;
    default: return false;
  }
  *out = v;
  return true;
}

bool RavZDIB::GetPixelColor(int32_t x, int32_t y, RGBQUAD* colour) const {
  uint64_t v = 0;
  if (!colour || !GetPixel(x, y, &v)) return false;
  const int32_t bits = m_header->biBitCount;
  uint8_t c[4] = {0, 0, 0, 0};
  if (bits <= 8) {
    // An index beyond a shortened palette gives all zeros and still counts as success.
    if (v < static_cast<uint64_t>(m_paletteEntries)) {
      *colour = m_palette[v];
      return true;
    }
  } else if (m_masks && (bits == 16 || bits == 32)) {
    uint32_t m[4];
    std::memcpy(m, m_masks, 12);
    m[3] = ~(m[0] | m[1] | m[2] | (bits == 16 ? 0xFFFF0000u : 0u));
    // Bytes blue, green, red, alpha from masks blue (2), green (1), red (0)
    // and the derived alpha (3).
    static constexpr int kMaskOf[4] = {2, 1, 0, 3};
    for (int b = 0; b < 4; ++b) {
      const int i = kMaskOf[b];
      // Moves the field down to bit 0, then scales it to 8 bits by shifting alone: full red in
      // 5-6-5 is 31, and 31 << 3 gives 248, not 255.
      const uint32_t field = (static_cast<uint32_t>(v) & m[i]) >> m_maskShift[i];
      const int32_t w = m_maskWidth[i];
      // Fields wider than 8 bits keep their 8 highest bits.
      c[b] = static_cast<uint8_t>(w > 8 ? field >> (w - 8) : field << (8 - w));
    }
  } else if (bits == 32 || bits == 24) {
    // At 24 bits only three bytes are copied, so the fourth stays 0.
    std::memcpy(c, &v, bits / 8);
  } else if (bits == 48 || bits == 64) {
    for (int b = 0; b < bits / 16; ++b) c[b] = RavZDIBChannelTo8(static_cast<uint16_t>(v >> (16 * b)));
  }
  std::memcpy(colour, c, 4);
  return true;
}

// Returns out even when the pixel cannot be read; the colour behind it is then unchanged.
RGBQUAD* RavZDIB::GetPixelColor(RGBQUAD* out, int32_t x, int32_t y) const {
  GetPixelColor(x, y, out);
  return out;
}

bool RavZDIB::SetPaletteEntry(int32_t i, RGBQUAD colour) {
  if (!m_palette || i < 0 || i >= m_paletteEntries) return false;
  m_palette[i] = colour;
  return true;
}

bool RavZDIB::GetPaletteEntry(int32_t i, RGBQUAD* colour) const {
  if (!m_palette || !colour || i < 0 || i >= m_paletteEntries) return false;
  *colour = m_palette[i];
  return true;
}

// An entry that cannot be read comes back as zeros, unlike the pixel version, which leaves out
// alone.
RGBQUAD* RavZDIB::GetPaletteColor(RGBQUAD* out, int32_t i) const {
  if (!out) return out;
  if (!GetPaletteEntry(i, out)) std::memset(out, 0, sizeof(*out));
  return out;
}

uint32_t RavZDIB::GetMask(int32_t i) const {
  if (!m_masks || i < 0 || i > 2) return 0;
  uint32_t v;
  std::memcpy(&v, m_masks + i, 4);
  return v;
}

// Writes into the attached block itself, then renews the values GetPixelColor uses. Stored pixels
// are not converted.
bool RavZDIB::SetMask(int32_t i, uint32_t value) {
  if (!m_masks || i < 0 || i > 2) return false;
  std::memcpy(m_masks + i, &value, 4);
  // Must come first, because DeriveMasks leaves the shift of an empty mask untouched.
  for (int k = 0; k < 4; ++k) m_maskWidth[k] = m_maskShift[k] = 0;
  DeriveMasks();
  return true;
}

// Prepares a walk over rows counted from the top; last may equal the row count, first may not.
bool RavZDIB::BeginRows(int32_t first, int32_t last) {
  if (!m_header) return false;
  const int32_t rows = GetAbsHeight();
  if (first < 0 || first >= rows || last < 0 || last > rows) return false;
  m_rowFirst = first;
  m_rowLast = last;
  m_rowCurrent = GetLinePointer(first);
  // Going down the picture means going back in memory for a bottom-up bitmap: with a stride of 12
  // the step is -12, and +12 when first lies after last.
  int32_t step = m_header->biHeight < 0 ? m_stride : -m_stride;
  if (first > last) step = -step;
  m_rowStep = step;
  return true;
}

// Changes only the layout figures and moves no pixels. Returns 0 and changes nothing when the rows
// would no longer fit the block length given to Attach.
int32_t RavZDIB::SetStride(int32_t stride) {
  if (!m_header || stride <= 0) return 0;
  const int64_t image = AbsHeight(m_header->biHeight) * int64_t{stride};
  const int64_t total = kHeaderBytes + m_maskBytes + int64_t{4} * m_paletteEntries + image;
  if (image > kMaxSize || total > kMaxSize) return 0;
  if (static_cast<uint64_t>(total) > m_blockLength) return 0;
  m_stride = stride;
  m_imageSize = static_cast<int32_t>(image);
  m_header->biSizeImage = static_cast<DWORD>(image);
  m_totalSize = static_cast<uint32_t>(total);
  return stride;
}

bool RavZDIB::SetResolution(uint32_t xDpi, uint32_t yDpi) {
  if (!m_header) return false;
  // An inch is 254 / 10000 of a metre, and the division rounds down: 96 dpi becomes 3779 pixels
  // per metre.
  m_header->biXPelsPerMeter = static_cast<LONG>(static_cast<uint32_t>(uint64_t{xDpi} * 10000 / 254));
  m_header->biYPelsPerMeter = static_cast<LONG>(static_cast<uint32_t>(uint64_t{yDpi} * 10000 / 254));
  return true;
}

bool RavZDIB::GetResolution(uint32_t* xDpi, uint32_t* yDpi) const {
  if (!m_header) return false;
  // Adding half the divisor rounds to nearest and makes up for the rounding down in SetResolution:
  // 3779 * 254 + 5000 = 964866, which gives 96 again.
  if (xDpi) *xDpi = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(m_header->biXPelsPerMeter)} * 254 + 5000) / 10000);
  if (yDpi) *yDpi = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(m_header->biYPelsPerMeter)} * 254 + 5000) / 10000);
  return true;
}
