#include "RavBG3/RavBGEncodeBase.h"

#include <cstdlib>
#include <cstring>

#include "RavZ/bitmap/RavZDIB.h"

using namespace RavBGStatus;

int32_t RavBGEncodeBase::SetBitmapInfo(const void* info, int32_t size, int32_t image) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (info == nullptr || (size != 0 && size < 40)) return -1;
    BITMAPINFOHEADER header;
    std::memcpy(&header, info, sizeof header);
    if (header.biHeight == INT32_MIN) return -1;
    const int32_t status = SetImage(header.biWidth, std::abs(header.biHeight), header.biBitCount, image);
    if (status != 0) return status;
    // Bytes after the header the caller vouches for (size 0: as many as the
    // depth needs).
    const int64_t available = size == 0 ? INT64_MAX : int64_t{size} - 40;
    const auto* tail = static_cast<const uint8_t*>(info) + 40;
    switch (header.biBitCount) {
      case 1:
      case 4:
      case 8: {
        uint8_t table[4 * 256] = {};
        const int64_t bytes = int64_t{4} << header.biBitCount;
        std::memcpy(table, tail, static_cast<size_t>(available < bytes ? available : bytes));
        SetPalette(table, static_cast<int32_t>(bytes));
        break;
      }
      case 16:
      case 32: {
        uint32_t masks[3];
        RavBGDefaultMasks(header.biBitCount, masks);
        const int64_t whole = available < 12 ? available / 4 : 3;
        std::memcpy(masks, tail, static_cast<size_t>(4 * whole));
        SetProperty(1, masks, 0, 0, -1);
        break;
      }
      case 24: break;
      default: return -1;
    }
    const RavBGResolution resolution{2, header.biXPelsPerMeter, header.biYPelsPerMeter};
    SetProperty(5, &resolution, 0, 0, -1);
    return 0;
  });
}

int32_t RavBGEncodeBase::StorePalette(std::vector<uint32_t>& palette, const void* entries, int32_t bytes) {
  return RavBGGuard(kException, [&]() -> int32_t {
    palette.clear();
    if (entries != nullptr && bytes > 0) {
      palette.resize(static_cast<size_t>(bytes / 4));
      std::memcpy(palette.data(), entries, 4 * palette.size());
    }
    return 0;
  });
}

int32_t RavBGEncodeBase::CountPalette(const std::vector<uint32_t>& palette, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return 0;
  return static_cast<int32_t>(palette.size());
}

int32_t RavBGEncodeBase::CopyPalette(const std::vector<uint32_t>& palette, void* destination, int32_t image,
                                     int32_t selector) {
  if (image != 0 || !IsSelector(selector) || destination == nullptr) return kBadArgument;
  if (!palette.empty()) std::memcpy(destination, palette.data(), 4 * palette.size());
  return 0;
}

int32_t RavBGEncodeBase::GetHeaderSize(int32_t image, int32_t selector) {
  return RavBGGuard(0, [&]() -> int32_t {
    int32_t bits = 0;
    if (GetImageInfo(nullptr, nullptr, nullptr, &bits, nullptr, image, selector) != 0) return 0;
    // The header names the masks of 16 and 32 bits.
    return RavBGHeaderSize(bits, GetPaletteCount(image, selector), true);
  });
}

int32_t RavBGEncodeBase::GetBitmapInfo(void* destination, int32_t image, int32_t selector) {
  return RavBGGuard(kException, [&]() -> int32_t {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t format = 0;
    if (destination == nullptr || GetImageInfo(&width, &height, nullptr, &bits, &format, image, selector) != 0) {
      return -1;
    }
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = static_cast<DWORD>(format);
    const int32_t imageBytes = RavZDIBImageSize(width, height, bits);
    header.biSizeImage = imageBytes > 0 ? static_cast<DWORD>(imageBytes) : 0;
    auto* out = static_cast<uint8_t*>(destination);
    const int32_t count = GetPaletteCount(image, selector);
    switch (bits) {
      case 1:
      case 4:
        header.biClrUsed = count > 0 ? static_cast<DWORD>(count) : 0;
        std::memcpy(out, &header, sizeof header);
        return GetPalette(out + 40, image, selector);
      case 8:
        if (count > 256) return -1;
        header.biCompression = BI_RGB;
        header.biClrUsed = 256;
        std::memcpy(out, &header, sizeof header);
        std::memset(out + 40, 0, 4 * 256);
        return GetPalette(out + 40, image, selector) != 0 ? -1 : 0;
      case 16:
      case 32: {
        // The masks describe the pixels, so the header names them.
        header.biCompression = BI_BITFIELDS;
        header.biClrUsed = count > 0 ? static_cast<DWORD>(count) : 0;
        std::memcpy(out, &header, sizeof header);
        uint32_t masks[3];
        if (!GetMaskRecord(masks)) RavBGDefaultMasks(bits, masks);
        std::memcpy(out + 40, masks, sizeof masks);
        return GetPalette(out + 52, image, selector);
      }
      case 24:
        header.biCompression = BI_RGB;
        std::memcpy(out, &header, sizeof header);
        return 0;
      default:
        return -1;
    }
  });
}
