/*
 * Gives decoders their common behaviour: bounded text answers, resolution conversion, palette
 * storage, open and reading state checks, and the building of a Windows bitmap header. Open lets
 * the concrete decoder parse its header and marks the object open only on success; the line calls
 * further require m_reading. GetBitmapInfo draws on the decoder's own image, property and palette
 * answers, and its layout must agree with the sizes from RavBGHeaderSize.
 */
#include "RavBG3/RavBGCodecBase.h"

#include <cstring>
#include <new>

#include "RavZ/bitmap/RavZDIB.h"

using namespace RavBGStatus;

// Longer text is cut to kRavBGTextBytes - 1 bytes and still terminated, so a buffer of
// kRavBGTextBytes is enough for any text. The text itself must not be null.
int32_t RavBGCopyText(void* out, const char* text) {
  if (out == nullptr) return kBadArgument;
  const size_t length = strnlen(text, kRavBGTextBytes - 1);
  std::memcpy(out, text, length);
  static_cast<char*>(out)[length] = '\0';
  return 0;
}

// Property 2 answers the number of items and ignores item; 3 and 4 index the two arrays, which
// must therefore both hold count entries. With count 2, items 0 and 1 are answered and item 2
// gives kBadArgument.
int32_t RavBGAnswerNames(int32_t property, void* out, int32_t item, const char* const extensions[],
                         const char* const filters[], int32_t count) {
  const bool known = item >= 0 && item < count;
  switch (property) {
    case 2:
      if (out == nullptr) return kBadArgument;
      std::memcpy(out, &count, 4);
      return 0;
    case 3: return known ? RavBGCopyText(out, extensions[item]) : kBadArgument;
    case 4: return known ? RavBGCopyText(out, filters[item]) : kBadArgument;
    default: return kBadArgument;
  }
}

int32_t RavBGPutImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                          int32_t widthValue, int32_t heightValue, int32_t rowBytesValue, int32_t bitsValue,
                          int32_t formatValue) {
  if (width != nullptr) *width = widthValue;
  if (height != nullptr) *height = heightValue;
  if (rowBytes != nullptr) *rowBytes = rowBytesValue;
  if (bits != nullptr) *bits = bitsValue;
  if (format != nullptr) *format = formatValue;
  return 0;
}

// The factor 0.0254 makes unit 1 per inch and unit 2 per metre. Fractions are dropped: 300 per
// inch becomes 11811 per metre. Unknown units give 0, even when both are the same.
int32_t RavBGConvertResolution(int32_t unit, int32_t value, int32_t wantedUnit) {
  if (unit == wantedUnit && (unit == 1 || unit == 2)) return value;
  if (unit == 1 && wantedUnit == 2) return static_cast<int32_t>(value / 0.0254);
  if (unit == 2 && wantedUnit == 1) return static_cast<int32_t>(value * 0.0254);
  return 0;
}

// The 64-bit product keeps a large palette count from overflowing. Masks are counted for every 16-
// and 32-bit image: 16 bits without a palette gives 52.
int64_t RavBGBitmapInfoBytes(int32_t bits, int32_t paletteCount) {
  const int64_t masks = bits == 16 || bits == 32 ? 12 : 0;
  return masks + int64_t{4} * paletteCount + 40;
}

// A negative palette count is taken as none, and 0 means an unsupported depth or a size beyond 32
// bits. Four bits with 16 colours gives 40 + 64 = 104.
int32_t RavBGHeaderSize(int32_t bits, int32_t paletteCount, bool withMasks) {
  const int64_t count = paletteCount < 0 ? 0 : paletteCount;
  int64_t bytes = 0;
  switch (bits) {
    case 1:
    case 4: bytes = 40 + 4 * count; break;
    // The table has room for all 256 colours whatever the palette holds.
    case 8: bytes = 40 + 4 * 256; break;
    case 16:
    case 32: bytes = (withMasks ? 52 : 40) + 4 * count; break;
    case 24: bytes = 40; break;
    default: return 0;
  }
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

// Masks are in the order red, green, blue: 5-6-5 at 16 bits, 8-8-8 for any other depth.
void RavBGDefaultMasks(int32_t bits, uint32_t masks[3]) {
  if (bits == 16) {
    masks[0] = 0xF800;
    masks[1] = 0x07E0;
    masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000;
    masks[1] = 0x00FF00;
    masks[2] = 0x0000FF;
  }
}

// Palette holder.

void RavBGPalette::Alloc(const void* source, int32_t count) {
  Free();
  if (count <= 0) return;
  try {
    m_entries.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    Free();
    return;
  }
  // The source must hold count four-byte entries and must not lie in this palette, whose entries
  // were just zeroed. Without a source they stay zero.
  if (source != nullptr) std::memcpy(m_entries.data(), source, 4 * static_cast<size_t>(count));
}

void RavBGPalette::SetEntry(uint32_t value, int32_t index) {
  if (index >= 0 && index < GetCount()) m_entries[static_cast<size_t>(index)] = value;
}

uint32_t RavBGPalette::GetEntry(int32_t index) const {
  return index >= 0 && index < GetCount() ? m_entries[static_cast<size_t>(index)] : 0;
}

// Channel 0 is the lowest byte: entry 0x00112233 gives 0x33 for channel 0 and 0x11 for channel 2.
// A bad index reads 0 through GetEntry.
uint8_t RavBGPalette::GetChannel(int32_t index, int32_t channel) const {
  if (channel < 0 || channel > 3) return 0;
  return static_cast<uint8_t>(GetEntry(index) >> (8 * channel));
}

void RavBGPalette::CopyTo(void* destination) const {
  if (destination != nullptr && !m_entries.empty()) {
    std::memcpy(destination, m_entries.data(), 4 * m_entries.size());
  }
}

// Decoder base behaviour.

int32_t RavBGDecodeBase::Open() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    Reset();
    // Starting from kException sends a throw in ParseHeader through the same Reset as a returned
    // failure; left to the outer guard, it would skip that cleanup.
    int32_t status = kException;
    try {
      status = ParseHeader();
    } catch (...) {
    }
    if (status != 0) {
      Reset();
      return status;
    }
    // Set only after parsing, so ParseHeader cannot rely on methods that demand an open decoder,
    // such as GetBitmapInfo.
    m_open = 1;
    return 0;
  });
}

int32_t RavBGDecodeBase::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    // EndLines refuses a closed decoder, so it has to run before the state is reset.
    if (m_reading != 0) EndLines();
    Reset();
    return 0;
  });
}

int32_t RavBGDecodeBase::EndLines() {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  ReleaseBuffers();
  return 0;
}

// State is tested before arguments, so a bad image number on a closed decoder still reports
// kNotOpen.
int32_t RavBGDecodeBase::CheckBeginLines(int32_t image, int32_t resolution) const {
  if (m_open == 0) return kNotOpen;
  if (m_reading != 0) return kAlreadyReading;
  return IsFirstImage(image, resolution) ? 0 : kBadArgument;
}

int32_t RavBGDecodeBase::CheckReadLine(const void* destination) const {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  return destination != nullptr ? 0 : kBadArgument;
}

int32_t RavBGDecodeBase::SeekWithin(int32_t line, int32_t last) {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  if (line < 0 || line > last) return kBadArgument;
  m_currentLine = line;
  return 0;
}

int32_t RavBGDecodeBase::GetResolutionCount(int32_t image) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    return image >= 0 && image < GetImageCount() ? 1 : kBadArgument;
  });
}

uint8_t RavBGDecodeBase::HasPalette(int32_t image, int32_t resolution) {
  return RavBGGuard(0, [&]() -> int32_t {
    return m_open != 0 && IsFirstImage(image, resolution) && GetPaletteCount(0, -1) > 0 ? 1 : 0;
  });
}

// Here 0 means failure, not an empty header. Format 3 adds the 12 mask bytes that GetBitmapInfo
// places behind the header.
int32_t RavBGDecodeBase::GetHeaderSize(int32_t image, int32_t resolution) {
  return RavBGGuard(0, [&]() -> int32_t {
    int32_t bits = 0;
    int32_t format = 0;
    if (m_open == 0 || GetImageInfo(nullptr, nullptr, nullptr, &bits, &format, image, resolution) != 0) return 0;
    return RavBGHeaderSize(bits, GetPaletteCount(image, -1), format == 3);
  });
}

// The destination needs room for the GetHeaderSize bytes of the same image.
int32_t RavBGDecodeBase::GetBitmapInfo(void* destination, int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (destination == nullptr) return kBadArgument;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t format = 0;
    int32_t status = GetImageInfo(&width, &height, nullptr, &bits, &format, image, resolution);
    if (status != 0) return status;
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = -height;  // the lines come top-down
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = static_cast<DWORD>(format);
    RavBGResolution resolutionRecord;
    // Resolution is optional: without it both fields keep their zero. Otherwise it is stored per
    // metre, so 72 per inch becomes 2834.
    if (GetProperty(5, &resolutionRecord, 0, 0, -1) == 0) {
      header.biXPelsPerMeter = RavBGConvertResolution(resolutionRecord.unit, resolutionRecord.x, 2);
      header.biYPelsPerMeter = RavBGConvertResolution(resolutionRecord.unit, resolutionRecord.y, 2);
    }
    const int32_t imageBytes = RavZDIBImageSize(width, height, bits);
    header.biSizeImage = imageBytes > 0 ? static_cast<DWORD>(imageBytes) : 0;
    auto* out = static_cast<uint8_t*>(destination);
    int32_t count = 0;
    switch (bits) {
      case 1:
      case 4:
        // The lines are plain palette indices whatever coding the core
        // names (a 16-colour MAG names -1), as for 8 bits.
        header.biCompression = BI_RGB;
        count = GetPaletteCount(image, -1);
        header.biClrUsed = count > 0 ? static_cast<DWORD>(count) : 0;
        std::memcpy(out, &header, sizeof header);
        return GetPalette(out + 40, image, -1);
      case 8:
        count = GetPaletteCount(image, -1);
        // Refused before anything is written, because the table has room for 256 entries only.
        if (count > 256) return kNoCore;
        header.biCompression = BI_RGB;
        header.biClrUsed = 256;
        std::memcpy(out, &header, sizeof header);
        // Entries past the palette read black.
        std::memset(out + 40, 0, 4 * 256);
        return GetPalette(out + 40, image, -1);
      case 16:
      case 32:
        std::memcpy(out, &header, sizeof header);
        if (format == 3) GetProperty(1, out + 40, 0, 0, -1);
        return 0;
      case 24:
        header.biCompression = BI_RGB;
        std::memcpy(out, &header, sizeof header);
        return 0;
      default:
        return kNoCore;
    }
  });
}

// Picks an index by selector: -3 the widest, -2 the narrowest, -1 the default, otherwise the index
// itself. Strict comparisons let the first of equal widths win: for 64, 128, 128, selector -3
// gives 1. An empty list or an index out of range gives -1.
int32_t RavBGPickSize(const std::vector<int32_t>& widths, int32_t selector, int32_t defaultIndex) {
  const int32_t count = static_cast<int32_t>(widths.size());
  if (count == 0) return -1;
  switch (selector) {
    case -3: {
      int32_t best = 0;
      for (int32_t i = 1; i < count; ++i) best = widths[static_cast<size_t>(i)] > widths[static_cast<size_t>(best)] ? i : best;
      return best;
    }
    case -2: {
      int32_t best = 0;
      for (int32_t i = 1; i < count; ++i) best = widths[static_cast<size_t>(i)] < widths[static_cast<size_t>(best)] ? i : best;
      return best;
    }
    // Passed back without a range check, so the caller must supply an index that fits the list.
    case -1: return defaultIndex;
    default: return selector >= 0 && selector < count ? selector : -1;
  }
}
