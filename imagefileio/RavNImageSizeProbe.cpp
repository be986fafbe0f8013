/*
 * Finds the width and height of a BMP or TIFF from header fields alone, through a byte view whose
 * reads fail outside the data. The BMP probe also checks that raw pixel rows fit the file, while
 * the TIFF probe walks the directory chain until it has both sizes. The outputs are written just
 * before success, so a failed probe leaves them alone.
 */
#include "imagefileio/RavNImageSizeProbe.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {
constexpr int16_t kFailed = RAVZ_ST_OPEN_FAILED;
constexpr RavZByteOrder kLittle = RavZByteOrder::Little;
}  // namespace

int16_t RavNProbeBmpSize(const RavZByteView& file, int32_t* width, int32_t* height) {
  uint8_t b = 0;
  uint8_t m = 0;
  uint32_t pixelOffset = 0;
  uint32_t headerSize = 0;
  if (!file.readAt(0, kLittle, b) || !file.readAt(1, kLittle, m) || b != 0x42 || m != 0x4D) return kFailed;
  if (!file.readAt(10, kLittle, pixelOffset) || !file.readAt(14, kLittle, headerSize)) return kFailed;
  int64_t w = 0;
  int64_t h = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  // The 12-byte header has no compression field, so compression stays 0 and the row check below
  // applies.
  if (headerSize == 12) {
    uint16_t w16 = 0;
    uint16_t h16 = 0;
    if (!file.readAt(18, kLittle, w16) || !file.readAt(20, kLittle, h16) || !file.readAt(24, kLittle, bits)) {
      return kFailed;
    }
    w = w16;
    h = h16;
  } else {
    int32_t w32 = 0;
    int32_t h32 = 0;
    if (file.size() < 54 || !file.readAt(18, kLittle, w32) || !file.readAt(22, kLittle, h32) ||
        !file.readAt(28, kLittle, bits) || !file.readAt(30, kLittle, compression)) {
      return kFailed;
    }
    w = w32;
    h = h32;
  }
  switch (bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: case 48: break;
    default: return kFailed;
  }
  if (w < 0) return kFailed;
  // Encoded bitmaps (run-length, bit fields with compression 3 stay raw) are
  // not size-checked here.
  const bool encoded = compression != 0 && compression != 3;
  if (!encoded) {
    // The height may be negative, so its magnitude counts the rows; negating in 64 bits also holds
    // for the lowest 32-bit value.
    const uint64_t rows = static_cast<uint64_t>(h < 0 ? -h : h);
    const uint64_t rowBits = static_cast<uint64_t>(w) * bits;
    // Width 5 at 24 bits is 120 bits: 16 bytes padded to a 4-byte multiple, 15 unpadded.
    const uint64_t padded = (rowBits + 31) / 32 * 4;
    const uint64_t unpadded = (rowBits + 7) / 8;
    uint64_t paddedBytes = 0;
    uint64_t unpaddedBytes = 0;
    uint64_t paddedEnd = 0;
    uint64_t unpaddedEnd = 0;
    const bool fitsPadded = RavZCheckedMul(padded, rows, paddedBytes) &&
                            RavZCheckedAdd(paddedBytes, uint64_t{pixelOffset}, paddedEnd) && paddedEnd <= file.size();
    // Unpadded rows must end exactly at the file's end. With 10 such rows from offset 54, 204
    // bytes pass as unpadded and 214 or more as padded, but 210 fail both.
    const bool exactUnpadded = RavZCheckedMul(unpadded, rows, unpaddedBytes) &&
                               RavZCheckedAdd(unpaddedBytes, uint64_t{pixelOffset}, unpaddedEnd) &&
                               unpaddedEnd == file.size();
    if (!fitsPadded && !exactUnpadded) return kFailed;
  }
  if (width != nullptr) *width = static_cast<int32_t>(w);
  if (height != nullptr) *height = static_cast<int32_t>(h);
  return 0;
}

int16_t RavNProbeTifSize(const RavZByteView& file, int32_t* width, int32_t* height) {
  uint16_t marker = 0;
  if (!file.readAt(0, kLittle, marker)) return kFailed;
  RavZByteOrder order = kLittle;
  if (marker == 0x4D4D) {
    order = RavZByteOrder::Big;
  } else if (marker != 0x4949) {
    return kFailed;
  }
  uint16_t version = 0;
  uint32_t offset = 0;
  if (!file.readAt(2, order, version) || version != 42 || !file.readAt(4, order, offset)) return kFailed;
  bool haveWidth = false;
  bool haveHeight = false;
  uint32_t w = 0;
  uint32_t h = 0;
  // The limit of 16 also ends a chain whose offsets loop back on themselves.
  for (int ifd = 0; ifd < 16 && offset != 0; ++ifd) {
    uint16_t count = 0;
    if (!file.readAt(offset, order, count)) return kFailed;
    for (uint32_t i = 0; i < count; ++i) {
      // Formed in 64 bits so that an offset near 4 GiB cannot wrap round to the start of the file.
      const uint64_t entry = static_cast<uint64_t>(offset) + 2 + 12ull * i;
      uint16_t tag = 0;
      uint16_t type = 0;
      if (!file.readAt(entry, order, tag) || !file.readAt(entry + 2, order, type)) return kFailed;
      if (tag != 256 && tag != 257) continue;
      uint32_t value = 0;
      // A 16-bit value fills the first two bytes of the field. Big-endian 640 read as 32 bits
      // would give 41943040.
      if (type == 3) {
        uint16_t shortValue = 0;
        if (!file.readAt(entry + 8, order, shortValue)) return kFailed;
        value = shortValue;
      } else if (!file.readAt(entry + 8, order, value)) {
        return kFailed;
      }
      if (tag == 256) {
        w = value;
        haveWidth = true;
      } else {
        h = value;
        haveHeight = true;
      }
      if (haveWidth && haveHeight) {
        if (width != nullptr) *width = static_cast<int32_t>(w);
        if (height != nullptr) *height = static_cast<int32_t>(h);
        return 0;
      }
    }
    // The next directory's offset follows the last entry: with offset 8 and 10 entries it is at
    // 130. A 0 there ends the loop, and the probe fails.
    if (!file.readAt(static_cast<uint64_t>(offset) + 2 + 12ull * count, order, offset)) return kFailed;
  }
  return kFailed;
}
