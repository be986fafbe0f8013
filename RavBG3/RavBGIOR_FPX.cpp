/*
 * Turns FlashPix images into top-down 24-bit bitmap rows, holding one storage handle and one image
 * handle in the toolkit while a file is open. OpenFile tabulates the halved sizes and starts at
 * the full one, and SelectSize changes the size that later reads use. BeginRead loads the image at
 * that size as one block of 4-byte pixels; ReadLines copies from the block, or asks the toolkit
 * line by line when it is empty. The thumbnail takes its own path: it is made on first request and
 * kept until the file closes or another opens.
 */
#include "RavBG3/RavBGIOR_FPX.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDfpx.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGImageLimits.h"

using namespace RavBGIOFormatCode;

namespace {

constexpr int32_t kFpxReaderToolkitMemory = 8000000;

// Bitmap rows are padded to a multiple of 4 bytes. A width of 5 needs 15 bytes: (120 + 31) / 32 is
// 4 words, so the row takes 16. The product is formed in 64 bits because width * 24 can pass the
// 32-bit range.
int32_t Stride24(int32_t width) { return static_cast<int32_t>((int64_t{width} * 24 + 31) / 32 * 4); }

}  // namespace

RavBGIOR_FPX::RavBGIOR_FPX() {
  // The flag is shared by all readers in the process, so the first one constructed starts the
  // toolkit and a reader constructed at the same moment on another thread waits for it.
  static std::once_flag once;
  std::call_once(once, [] { RavBGFlashPixInit(kFpxReaderToolkitMemory); });
  SetSizeCount(1);
}

RavBGIOR_FPX::~RavBGIOR_FPX() {
  // An exception leaving a destructor would end the program, so anything thrown while the handles
  // close stops here.
  try {
    CloseToolkit();
  } catch (...) {
  }
}

// A handle of 0 means nothing is open. Both are zeroed after closing, so this can run after a
// failed open, after CloseFile and again in the destructor without closing a handle twice. The
// image goes before the storage it was opened with.
void RavBGIOR_FPX::CloseToolkit() {
  RavBFpxToolkit& toolkit = RavBFpxGetToolkit();
  if (m_image != 0) toolkit.CloseImage(m_image);
  if (m_storage != 0) toolkit.CloseStorage(m_storage);
  m_image = m_storage = 0;
}

int16_t RavBGIOR_FPX::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::snprintf(text, 260, "%s", "RavBGIOR_FPX");
  return 0;
}

RavBBitmapInfoHeader RavBGIOR_FPX::BuildHeader() const {
  RavBBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = m_readWidth;
  // A negative height marks a top-down bitmap: the first row in memory is the top row of the
  // image.
  header.biHeight = -m_readHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<uint32_t>(int64_t{m_rowBytes} * m_readHeight);
  return header;
}

// Sets the size that BuildHeader, BeginRead and ReadLines work with. After a change of size,
// BeginRead has to run again before rows come from memory.
int16_t RavBGIOR_FPX::SelectSize(int32_t width, int32_t height) {
  m_readWidth = width;
  m_readHeight = height;
  m_infoSize = 40;
  m_rowBytes = Stride24(width);
  // The whole image of the size before does not serve this one: rows come
  // from the toolkit line by line until BeginRead reads it whole again.
  std::vector<uint8_t>().swap(m_whole);
  if (GetProgress() != nullptr) GetProgress()->SetRange(0, GetHeight());
  return 0;
}

// Index 0, -1 and -3 answer the full size, -2 the smallest level, and 1 up to count - 1 that
// level. For 800 x 600 with three levels, index 2 and -2 both give 200 x 150, while 3 is refused
// with the outputs untouched. With an empty table -2 falls back to the full size.
int16_t RavBGIOR_FPX::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  const int32_t count = static_cast<int32_t>(m_levelWidths.size());
  int32_t w = m_fullWidth;
  int32_t h = m_fullHeight;
  if (sizeIndex == -2 && count > 0) {
    w = m_levelWidths.back();
    h = m_levelHeights.back();
  } else if (sizeIndex >= 1 && sizeIndex < count) {
    w = m_levelWidths[static_cast<size_t>(sizeIndex)];
    h = m_levelHeights[static_cast<size_t>(sizeIndex)];
  } else if (sizeIndex != -3 && sizeIndex != -1 && sizeIndex != 0 && sizeIndex != -2) {
    SetErrorNo(1004);
    return -3;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int16_t RavBGIOR_FPX::GetImageInfo(RavBBitmapInfoHeader* info) {
  // Built anew on each call, so the header follows the latest SelectSize.
  m_header = BuildHeader();
  if (info == nullptr) {
    SetErrorNo(1004);
    return -3;
  }
  std::memcpy(info, &m_header, sizeof m_header);
  return 0;
}

int16_t RavBGIOR_FPX::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) return GetFormatString(kExtension, value) == 0 ? 0 : -1;
  if (index == 1) return GetFormatString(kFilter, value) == 0 ? 0 : -1;
  return -1;
}

int16_t RavBGIOR_FPX::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  if (code == kExtension) return value->SetText("fpx", code) == 0 ? 0 : -1;
  if (code == kFilter) return value->SetText("Flash Pix[*.fpx]", code) == 0 ? 0 : -1;
  return -1;
}

int16_t RavBGIOR_FPX::OpenFile(const RavBFilePath* path, const void* data, int32_t size) {
  try {
    if (GetOpenFlag() != 0) {
      SetErrorNo(4006);
      return -8;
    }
    SetUseDevice(0);
    RavBGIOR::OpenFile(path, data, size);
    // The flag stays 0 until all steps have succeeded, so a failure on the way leaves the reader
    // counted as closed.
    SetOpenFlag(0);
    SetErrorNo(4000);
    RavBFilePath stored;
    const bool havePath = GetFilePath(&stored) == 0 && stored.GetFullPath() != nullptr;
    RavBFpxToolkit& toolkit = RavBFpxGetToolkit();
    // Common way out of a failed step: it closes whichever handles were obtained and empties the
    // level tables. The number tells the stage: 4001 opening, 4002 image size, 4003 resolution
    // levels, 1003 memory.
    auto fail = [&](int32_t number) -> int16_t {
      SetErrorNo(number);
      CloseToolkit();
      m_levelWidths.clear();
      m_levelHeights.clear();
      SetOpenFlag(0);
      return -1;
    };
    if (!havePath || toolkit.OpenImage(stored.GetFullPath(), &m_storage, &m_image) != 0) return fail(4001);
    if (toolkit.GetImageSize(m_image, &m_fullWidth, &m_fullHeight) != 0 || m_fullWidth < 1 || m_fullHeight < 1) {
      return fail(4002);
    }
    int32_t levels = 0;
    if (toolkit.GetResolutionInfo(m_image, &levels) != 0) return fail(4003);
    // At least one level is kept, because entry 0 is written below without a further test.
    int32_t count = levels < 1 ? 1 : levels;
    if (count > 32) count = 32;  // sizes halve to nothing long before
    SetSizeCount(count);
    try {
      m_levelWidths.assign(static_cast<size_t>(count), 0);
      m_levelHeights.assign(static_cast<size_t>(count), 0);
    } catch (const std::bad_alloc&) {
      return fail(1003);
    }
    m_levelWidths[0] = m_fullWidth;
    m_levelHeights[0] = m_fullHeight;
    // Sides halve rounding down: a width of 801 gives 400, then 200.
    for (size_t i = 1; i < m_levelWidths.size(); ++i) {
      m_levelWidths[i] = m_levelWidths[i - 1] / 2;
      m_levelHeights[i] = m_levelHeights[i - 1] / 2;
    }
    m_readWidth = m_fullWidth;
    m_readHeight = m_fullHeight;
    m_infoSize = 40;
    m_rowBytes = Stride24(m_readWidth);
    // Drops the thumbnail of an earlier file; otherwise GetThumbnailSize would go on answering for
    // that one.
    m_thumbnail.clear();
    m_thumbnailMade = false;
    SetOpenFlag(1);
    return 0;
  } catch (...) {
    CloseToolkit();
    SetOpenFlag(0);
    return -1;
  }
}

int16_t RavBGIOR_FPX::CloseFile() {
  if (GetOpenFlag() == 0) {
    SetErrorNo(4005);
    return -6;
  }
  m_thumbnail.clear();
  m_thumbnailMade = false;
  m_levelWidths.clear();
  m_levelHeights.clear();
  RavBFpxToolkit& toolkit = RavBFpxGetToolkit();
  if (m_image != 0) toolkit.CloseImage(m_image);
  m_image = 0;
  RavBGIOR::CloseFile();
  SetOpenFlag(0);
  if (m_storage != 0) toolkit.CloseStorage(m_storage);
  m_storage = 0;
  return 0;
}

// Reads the image at the chosen size in a single toolkit call, 4 bytes per pixel without row
// padding: 100 x 50 takes 20000 bytes at 400 a row. ReadLines reduces the pixels to 3 bytes later.
int16_t RavBGIOR_FPX::BeginRead() {
  SetErrorNo(4007);
  // Swapping with an empty vector gives the memory back, which clear would not do, so the old and
  // the new block are not held together.
  std::vector<uint8_t>().swap(m_whole);
  if (!RavBGImageAllowed(m_readWidth, m_readHeight, 4)) {
    SetErrorNo(1003);
    return -1;
  }
  try {
    m_whole.assign(4 * static_cast<size_t>(m_readWidth) * static_cast<size_t>(m_readHeight), 0);
  } catch (const std::bad_alloc&) {
    SetErrorNo(1003);
    return -1;
  }
  if (RavBFpxGetToolkit().ReadImage(m_image, m_readWidth, m_readHeight, m_whole.data(), 4 * m_readWidth) != 0) {
    // ReadLines takes a block that is not empty for a finished image, so a failed read must not
    // leave one behind.
    std::vector<uint8_t>().swap(m_whole);
    SetErrorNo(4004);
    return -1;
  }
  return 0;
}

const uint8_t* RavBGIOR_FPX::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  try {
    SetErrorNo(4009);
    const int32_t left = m_readHeight - GetCurrentLine();
    if (count > left) count = left;
    if (count <= 0) {
      SetErrorNo(4008);
      return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(GetRowBytes());
    auto* out = static_cast<uint8_t*>(buffer);
    if (out == nullptr) {
      const size_t needed = rowBytes * static_cast<size_t>(count);
      if (m_lineBuffer.size() != needed) m_lineBuffer.assign(needed, 0);
      out = m_lineBuffer.data();
    }
    const size_t width = static_cast<size_t>(m_readWidth);
    std::vector<uint8_t> scratch;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t line = GetCurrentLine() + i;
      const uint8_t* source = nullptr;
      if (!m_whole.empty()) {
        source = m_whole.data() + 4 * width * static_cast<size_t>(line);
      } else {
        scratch.assign(8 * width, 0);
        if (RavBFpxGetToolkit().ReadLine(m_image, line, scratch.data(), static_cast<int32_t>(scratch.size())) != 0) {
          SetErrorNo(4010);
          return nullptr;
        }
        // A nonzero answer from the progress object stops the read. The current line has not moved
        // yet, so the rows of this call are not counted as read.
        if (GetProgress() != nullptr && GetProgress()->SetPosition(line) != 0) return nullptr;
        source = scratch.data();
      }
      uint8_t* row = out + rowBytes * static_cast<size_t>(i);
      // The first three bytes of each 4-byte pixel are kept and the fourth is dropped.
      for (size_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, source + 4 * x, 3);
    }
    SetCurrentLine(GetCurrentLine() + count);
    if (countOut != nullptr) *countOut = count;
    return out;
  } catch (...) {
    return nullptr;
  }
}

// Asks the toolkit twice, first without a buffer for size and depth, then for the pixels. The
// result is one block: a 40-byte header followed by padded 24-bit rows, so 5 x 2 pixels take 40 +
// 2 * 16 = 72 bytes.
int32_t RavBGIOR_FPX::MakeThumbnail() {
  // Set before the work starts, so a failure is remembered too and is not tried again on each
  // query.
  m_thumbnailMade = true;
  m_thumbnail.clear();
  RavBFpxToolkit& toolkit = RavBFpxGetToolkit();
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  if (toolkit.ReadThumbnail(m_image, &width, &height, &bits, nullptr, 0) != 0 || width < 1 || height < 1 ||
      (bits != 24 && bits != 32) || !RavBGImageAllowed(width, height, 4)) {
    SetErrorNo(4011);
    return -1;
  }
  // Source rows are padded at their own depth: 5 pixels take 20 bytes at 32 bits and 16 at 24
  // bits.
  const size_t sourceRow = static_cast<size_t>((int64_t{width} * bits + 31) / 32 * 4);
  std::vector<uint8_t> pixels(sourceRow * static_cast<size_t>(height));
  // The pixels are laid out by the first answer: a second answer of another
  // size or depth does not fit them.
  int32_t readWidth = 0;
  int32_t readHeight = 0;
  int32_t readBits = 0;
  if (toolkit.ReadThumbnail(m_image, &readWidth, &readHeight, &readBits, pixels.data(),
                            static_cast<int32_t>(pixels.size())) != 0 ||
      readWidth != width || readHeight != height || readBits != bits) {
    SetErrorNo(4011);
    return -1;
  }
  const size_t row = static_cast<size_t>(Stride24(width));
  RavBBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = width;
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<uint32_t>(row * static_cast<size_t>(height));
  header.biXPelsPerMeter = header.biYPelsPerMeter = 1000;
  m_thumbnail.assign(40 + row * static_cast<size_t>(height), 0);
  std::memcpy(m_thumbnail.data(), &header, 40);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = pixels.data() + sourceRow * static_cast<size_t>(y);
    uint8_t* to = m_thumbnail.data() + 40 + row * static_cast<size_t>(y);
    if (bits == 32) {
      for (int32_t x = 0; x < width; ++x) std::memcpy(to + 3 * x, from + 4 * x, 3);
    } else {
      // At 24 bits source and target rows have the same padded length, so the row is copied whole.
      std::memcpy(to, from, row);
    }
  }
  return 0;
}

// The status of MakeThumbnail is not needed here: after a failure m_thumbnail is empty and the
// size is 0.
int32_t RavBGIOR_FPX::GetThumbnailSize() {
  try {
    if (!m_thumbnailMade) MakeThumbnail();
    return static_cast<int32_t>(m_thumbnail.size());
  } catch (...) {
    return 0;
  }
}

// The buffer must hold GetThumbnailSize() bytes. With a null buffer the call only tells whether
// there is a thumbnail.
int16_t RavBGIOR_FPX::GetThumbnail(void* buffer) {
  try {
    if (!m_thumbnailMade) {
      const int32_t status = MakeThumbnail();
      if (status != 0) return static_cast<int16_t>(status);
    }
    // A thumbnail whose making failed before (on an earlier size query)
    // has nothing to copy: the failure is answered again, not success.
    if (m_thumbnail.empty()) {
      SetErrorNo(4011);
      return -1;
    }
    if (buffer != nullptr) std::memcpy(buffer, m_thumbnail.data(), m_thumbnail.size());
    return 0;
  } catch (...) {
    return -1;
  }
}

int16_t RavBGIOR_FPX::SelectImage(int32_t index) {
  m_bitsPerPixel = 24;
  int32_t w = m_fullWidth;
  int32_t h = m_fullHeight;
  RavBFpxGetToolkit().GetImageSize(m_image, &w, &h);
  if (GetProgress() != nullptr) GetProgress()->SetRange(0, GetHeight());
  RavBGIOR::SelectImage(index);
  return 0;
}

int16_t RavBGIOR_FPX::Close() {
  SetErrorNo(0);
  return 0;
}
