#include "RavBG3/RavBGBmpDecode.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
// File header and the 40-byte information header.
constexpr int64_t kHeadBytes = 54;
constexpr int64_t kMaskBytes = 12;
constexpr int64_t kAlphaMaskAt = kHeadBytes + kMaskBytes;
// The shortest information header that holds an alpha mask (v3).
constexpr uint32_t kAlphaHeaderBytes = 56;
// Run-length images are expanded into a block of their full size, so their
// sides are limited.
constexpr int64_t kMaxRunLengthSide = 32767;

// The OS/2 core header, as stored after the file header.
struct CoreHeader {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};

// Little-endian decoders of the stored records; false when the bytes end
// inside the record.
bool DecodeFileHeader(RavZByteReader& in, BITMAPFILEHEADER& h) {
  h.bfType = in.u16le();
  h.bfSize = in.u32le();
  h.bfReserved1 = in.u16le();
  h.bfReserved2 = in.u16le();
  h.bfOffBits = in.u32le();
  return in.ok();
}

bool DecodeCoreHeader(RavZByteReader& in, CoreHeader& h) {
  h.bcSize = in.u32le();
  h.bcWidth = in.u16le();
  h.bcHeight = in.u16le();
  h.bcPlanes = in.u16le();
  h.bcBitCount = in.u16le();
  return in.ok();
}

bool DecodeInfoHeader(RavZByteReader& in, BITMAPINFOHEADER& h) {
  h.biSize = in.u32le();
  h.biWidth = in.i32le();
  h.biHeight = in.i32le();
  h.biPlanes = in.u16le();
  h.biBitCount = in.u16le();
  h.biCompression = in.u32le();
  h.biSizeImage = in.u32le();
  h.biXPelsPerMeter = in.i32le();
  h.biYPelsPerMeter = in.i32le();
  h.biClrUsed = in.u32le();
  h.biClrImportant = in.u32le();
  return in.ok();
}

// Bytes of one row stored without padding; -1 for a bit count without one.
int64_t PackedRowBytes(int64_t width, int32_t bits) {
  switch (bits) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    case 8: return width;
    case 16: return 2 * width;
    case 24: return 3 * width;
    case 32: return 4 * width;
    case 48: return 6 * width;
    default: return -1;
  }
}

int64_t PaddedRowBytes(int64_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// Compression codes and the bit counts they go with.
bool CompressionFits(uint32_t compression, int32_t bits) {
  switch (compression) {
    case BI_RGB: return true;
    case BI_RLE8: return bits == 8;
    case BI_RLE4: return bits == 4;
    case BI_BITFIELDS:
    case kRavBGBmpAlphaBitFields: return bits == 16 || bits == 32;
    default: return false;
  }
}

bool Fail(RavBGBmpFailure& failure, int32_t errorNo, int16_t status) {
  failure.errorNo = errorNo;
  failure.status = status;
  return false;
}

}  // namespace

bool RavBGDecodeBmp(RavZByteView file, RavZDIB& dib, BITMAPINFOHEADER*& block, bool* runLengthOut,
                    RavBGBmpFailure& failure, uint32_t* alphaMaskOut, const RavZDecodeLimits& limits) {
  block = nullptr;
  dib.Free();
  if (alphaMaskOut != nullptr) *alphaMaskOut = 0;
  const int64_t fileSize = static_cast<int64_t>(file.size());
  if (fileSize < 2) return Fail(failure, 2002, -1);
  if (file.data()[0] != 'B' || file.data()[1] != 'M') return Fail(failure, 2013, kRavBGBmpBadFile);

  RavZByteReader in(file);
  BITMAPFILEHEADER fileHeader{};
  uint32_t headerSize = 0;
  if (!DecodeFileHeader(in, fileHeader) || !in.peekIn(RavZByteOrder::Little, headerSize)) {
    return Fail(failure, 2002, -1);
  }

  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  uint32_t compression = BI_RGB;
  int32_t entries = 0;
  int64_t tableOffset = 0;
  int64_t entryBytes = 4;
  bool os2 = false;
  BITMAPINFOHEADER info{};
  if (headerSize == kCoreHeaderBytes) {
    CoreHeader core{};
    if (!DecodeCoreHeader(in, core)) return Fail(failure, 2002, -1);
    os2 = true;
    width = core.bcWidth;
    height = core.bcHeight;
    bits = core.bcBitCount;
    entries = RavZDIBPaletteSize(bits);
    if (entries < 0) return Fail(failure, 2001, -1);
    tableOffset = kFileHeaderBytes + kCoreHeaderBytes;
    entryBytes = 3;
  } else {
    if (fileSize < kHeadBytes || !DecodeInfoHeader(in, info)) return Fail(failure, 2002, -1);
    width = info.biWidth;
    height = info.biHeight;
    bits = info.biBitCount;
    compression = info.biCompression;
    uint32_t used = info.biClrUsed;
    uint32_t important = info.biClrImportant;
    if (used == 0xFFFFFF) {
      used = 0;
      if (important == 0xFFFFFF) important = 0;
    }
    // A table beside true-colour pixels only serves palette displays: the
    // pixels do not index it, so it is passed over.
    if (bits == 16 || bits == 24 || bits == 32) used = important = 0;
    const int32_t full = RavZDIBPaletteSize(bits);
    if (full < 0 || used > static_cast<uint32_t>(full)) return Fail(failure, 2014, kRavBGBmpBadFile);
    if (!CompressionFits(compression, bits)) return Fail(failure, 2014, kRavBGBmpBadFile);
    entries = used != 0 ? static_cast<int32_t>(used) : full;
    // The table follows the header, whatever its length; only the 40-byte
    // header keeps its bit-field masks outside, between header and table.
    tableOffset = kFileHeaderBytes + int64_t{headerSize};
    if (headerSize == kInfoHeaderBytes && compression == BI_BITFIELDS) tableOffset += kMaskBytes;
    if (headerSize == kInfoHeaderBytes && compression == kRavBGBmpAlphaBitFields) tableOffset += kMaskBytes + 4;
  }
  const bool bitFields = compression == BI_BITFIELDS || compression == kRavBGBmpAlphaBitFields;
  // Masks behind a 40-byte header: three, or four with alpha.
  const int64_t fileMaskBytes = headerSize != kInfoHeaderBytes || !bitFields             ? 0
                                : compression == kRavBGBmpAlphaBitFields ? kMaskBytes + 4
                                                                          : kMaskBytes;

  const bool runLength = compression == BI_RLE8 || compression == BI_RLE4;
  if (runLengthOut != nullptr) *runLengthOut = runLength;
  const int64_t rows = std::llabs(int64_t{height});
  if (width < 1 || height == 0 || height == INT32_MIN) return Fail(failure, 2008, -1);
  if (runLength && (width > kMaxRunLengthSide || rows > kMaxRunLengthSide)) return Fail(failure, 2008, -1);
  // The caller's limits, before anything is allocated (refused as the block
  // maker refuses an image it cannot make).
  if (!limits.Allows(width, rows, (int64_t{bits} + 7) / 8)) return Fail(failure, os2 ? 2000 : 2008, -1);
  const int64_t pixelOffset = fileHeader.bfOffBits;
  if (pixelOffset > fileSize) return Fail(failure, 2005, kRavBGBmpBadFile);

  // The block: header, masks and table, and for run-length files the pixels.
  int32_t createBits = bits;
  if (bits == 32 && compression == BI_RGB) createBits |= RAVZ_DIB_NO_MASKS;
  uint32_t blockSize = 0;
  block = RavZDIBCreate(width, height, createBits, runLength ? 2 : 1, entries, &blockSize, 0);
  if (block == nullptr) return Fail(failure, os2 ? 2000 : 2008, -1);
  if (!os2) {
    block->biXPelsPerMeter = info.biXPelsPerMeter;
    block->biYPelsPerMeter = info.biYPelsPerMeter;
  }
  auto* blockBytes = reinterpret_cast<uint8_t*>(block);
  const int64_t blockMasks = block->biCompression == BI_BITFIELDS ? kMaskBytes : 0;

  if (bitFields) {
    const int64_t needed = int64_t{block->biSizeImage} + (fileMaskBytes > kMaskBytes ? fileMaskBytes : kMaskBytes) +
                           kHeadBytes;
    if (fileSize < needed) return Fail(failure, 2015, -1);
    RavZByteReader maskIn(file);
    if (!maskIn.seek(kHeadBytes)) return Fail(failure, 2002, -1);
    for (int i = 0; i < 3; ++i) {
      const uint32_t mask = maskIn.u32le();
      std::memcpy(blockBytes + kInfoHeaderBytes + 4 * i, &mask, 4);
    }
    if (maskIn.failed()) return Fail(failure, 2002, -1);
    // The alpha mask follows the colour masks, in the header from v3 on or
    // as the fourth mask behind a 40-byte header.
    if (alphaMaskOut != nullptr &&
        (headerSize >= kAlphaHeaderBytes || compression == kRavBGBmpAlphaBitFields)) {
      uint32_t alpha = 0;
      if (file.readAt(static_cast<uint64_t>(kAlphaMaskAt), RavZByteOrder::Little, alpha)) *alphaMaskOut = alpha;
    }
  } else if (bits == 16) {
    // Uncompressed 16-bit pixels are 5-5-5; no masks are stored.
    const uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    std::memcpy(blockBytes + kInfoHeaderBytes, masks, sizeof(masks));
  }

  if (entries > 0) {
    RavZByteView table;
    if (!file.trySubArray(static_cast<uint64_t>(tableOffset), static_cast<uint64_t>(entries),
                          static_cast<uint64_t>(entryBytes), table)) {
      return Fail(failure, 2002, -1);
    }
    auto* palette = reinterpret_cast<RGBQUAD*>(blockBytes + kInfoHeaderBytes + blockMasks);
    for (int32_t i = 0; i < entries; ++i) {
      const uint8_t* entry = table.data() + entryBytes * i;
      palette[i] = RGBQUAD{entry[0], entry[1], entry[2], 0};
    }
  }

  const int64_t packed = PackedRowBytes(width, bits);
  if (packed < 0) return Fail(failure, 2016, kRavBGBmpBadFile);
  const int64_t padded = PaddedRowBytes(width, bits);
  int64_t rowBytes = padded;
  if (!runLength) {
    // The block maker refused images above 2^31 - 1 bytes, so these sums fit.
    if (fileSize >= padded * rows + pixelOffset) {
      rowBytes = padded;
    } else if (fileSize == packed * rows + pixelOffset) {
      rowBytes = packed;
    } else if (fileSize < packed * rows + pixelOffset) {
      return Fail(failure, 2005, kRavBGBmpBadFile);
    } else {
      return Fail(failure, 2006, kRavBGBmpBadFile);
    }
  }
  const RavZByteView pixels = file.subFrom(static_cast<uint64_t>(pixelOffset));

  if (runLength) {
    // The coded header names the run-length form; the decoder writes the
    // expanded bitmap over the whole block.
    const size_t sourceBytes = kInfoHeaderBytes + 4 * static_cast<size_t>(entries);
    std::vector<uint8_t> source(blockBytes, blockBytes + sourceBytes);
    BITMAPINFOHEADER coded{};
    std::memcpy(&coded, source.data(), sizeof(coded));
    coded.biCompression = compression;
    std::memcpy(source.data(), &coded, sizeof(coded));
    static const uint8_t kNoData = 0;
    const void* data = pixels.empty() ? &kNoData : pixels.data();
    if (!RavZDIBDecodeRLE(reinterpret_cast<const BITMAPINFOHEADER*>(source.data()), source.size(), block,
                          blockSize, data, pixels.size())) {
      return Fail(failure, 2007, -1);
    }
    if (!dib.Attach(block, blockSize)) return Fail(failure, 2013, -1);
  } else {
    // The pixels stay in the caller's bytes (only ever read through the DIB);
    // the block holds header and table.
    static uint8_t kNoPixels = 0;
    void* bits0 = pixels.empty() ? &kNoPixels : const_cast<uint8_t*>(pixels.data());
    if (!dib.Attach(block, RavZDIB::kUnknownLength)) return Fail(failure, 2013, -1);
    if (!dib.SetBits(bits0) || dib.SetStride(static_cast<int32_t>(rowBytes)) == 0) {
      return Fail(failure, 2013, -1);
    }
  }
  return true;
}
