/*
 * Reads PhotoCD pictures through a library handle that opens the file by its path and decodes
 * rectangles of rows. SelectImage turns the handle's resolution mask into a list of sizes and
 * selects a default one, SelectSize builds the 24-bit header, and BeginRead hands over the
 * transform and callbacks. ReadLines then serves single rows out of a cached block and refills it
 * when it runs out. Bit 4 of the transform swaps width and height, so the size, header and reading
 * code all depend on it.
 */
#include "RavBG3/RavBGIOR_PCD.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDpcd.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavZ/bitmap/RavZDIB.h"

using namespace RavBGIOFormatCode;

namespace {

// The most rows decoded by one GetBlock call; ReadLines hands them out from the cached block.
constexpr int32_t kBlockLines = 512;

}  // namespace

// The binding is loaded before any handle is made from it, and the info block gets its full length
// for ReadImageInfo.
RavBGIOR_PCD::RavBGIOR_PCD() {
  RavBPcdLoadReaderBinding();
  m_info.assign(kRavBPcdInfoBytes, 0);
}

RavBGIOR_PCD::~RavBGIOR_PCD() {
  // Dropping the handle may throw, and an exception leaving a destructor would end the program.
  try {
    m_handle.reset();
  } catch (...) {
  }
}

int16_t RavBGIOR_PCD::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::snprintf(text, 260, "%s", "RavBRPCD.dll");
  return 0;
}

// 0 until SelectSize has built a header.
int32_t RavBGIOR_PCD::RowBytes() const { return m_hasHeader ? RavZDIBStride(m_header.biWidth, 24) : 0; }

int16_t RavBGIOR_PCD::SelectSize(int32_t width, int32_t height) {
  const int32_t count = static_cast<int32_t>(m_sizes.size() / 2);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t w = m_sizes[2 * static_cast<size_t>(i)];
    const int32_t h = m_sizes[2 * static_cast<size_t>(i) + 1];
    // Either orientation matches, because GetImageSize reports swapped sides: with bit 4 set, 3072
    // x 2048 is offered as 2048 x 3072 and comes back that way.
    if (!((w == width && h == height) || (w == height && h == width))) continue;
    m_selected = i;
    const bool swapped = (m_transform & 4) != 0;
    m_header = RavBBitmapInfoHeader{};
    m_header.biSize = 40;
    m_header.biWidth = swapped ? h : w;
    const int32_t rows = swapped ? w : h;
    // Row order 1 gives a negative height, the DIB mark for top row first. BeginRead looks at this
    // sign again.
    m_header.biHeight = GetRowOrder() == 1 ? -rows : rows;
    m_header.biPlanes = 1;
    m_header.biBitCount = 24;
    m_header.biSizeImage = static_cast<uint32_t>(int64_t{RavZDIBStride(m_header.biWidth, 24)} * rows);
    m_hasHeader = true;
    // Makes ReadLines rebuild its own output block, whose rows have the old length.
    m_lineCapacity = 0;
    // The block holds rows of the size before, at its row length.
    std::vector<uint8_t>().swap(m_block);
    m_lineInBlock = m_linesInBlock = 0;
    if (m_handle == nullptr || !m_handle->SetResolution(i)) {
      SetErrorNo(8010);
      return -1;
    }
    return 0;
  }
  SetErrorNo(1004);
  return -3;
}

// Index -3 means the last listed size, -2 the first, and -1 the 3072 x 2048 one in either
// orientation, or the last if that is not listed. Indexes from 0 pick a listed size directly.
int16_t RavBGIOR_PCD::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  const int32_t count = static_cast<int32_t>(m_sizes.size() / 2);
  if (count == 0) {
    SetErrorNo(8004);
    return -1;
  }
  if (width == nullptr || height == nullptr) {
    SetErrorNo(1004);
    return -7;
  }
  int32_t index = -1;
  if (sizeIndex == -3) {
    index = count - 1;
  } else if (sizeIndex == -2) {
    index = 0;
  } else if (sizeIndex == -1) {
    index = count - 1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t w = m_sizes[2 * static_cast<size_t>(i)];
      const int32_t h = m_sizes[2 * static_cast<size_t>(i) + 1];
      if ((w == 3072 && h == 2048) || (w == 2048 && h == 3072)) {
        index = i;
        break;
      }
    }
  } else if (sizeIndex >= 0 && sizeIndex < count) {
    index = sizeIndex;
  } else {
    SetErrorNo(1004);
    return -3;
  }
  // The list keeps the sides as stored, so they are exchanged here on the way out.
  const bool swapped = (m_transform & 4) != 0;
  *width = m_sizes[2 * static_cast<size_t>(index) + (swapped ? 1 : 0)];
  *height = m_sizes[2 * static_cast<size_t>(index) + (swapped ? 0 : 1)];
  return 0;
}

int16_t RavBGIOR_PCD::GetImageInfo(RavBBitmapInfoHeader* info) {
  if (info == nullptr) {
    SetErrorNo(1004);
    return -7;
  }
  if (!m_hasHeader) {
    SetErrorNo(8005);
    return -1;
  }
  std::memcpy(info, &m_header, sizeof m_header);
  return 0;
}

int16_t RavBGIOR_PCD::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, kFilter, kTransform};
  if (index < 0 || index > 2) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOR_PCD::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  switch (code) {
    case kExtension: return value->SetText("pcd", code) == 0 ? 0 : -1;
    case kFilter: return value->SetText("PhotoCD Images[*.pcd]", code) == 0 ? 0 : -1;
    case kTransform: return value->SetInt(m_transform, code) == 0 ? 0 : -1;
    default: return -1;
  }
}

// Only the transform can be set. GetImageSize follows it at once, but the header keeps its
// orientation until the next SelectSize.
int16_t RavBGIOR_PCD::SetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -7;
  if (code != kTransform) return -10;
  int32_t transform = 0;
  if (value->GetInt(&transform) != 0) return -1;
  m_transform = transform;
  return 0;
}

int16_t RavBGIOR_PCD::OpenFile(const RavBFilePath* path, const void* data, int32_t size) {
  try {
    SetUseDevice(0);
    const int16_t status = RavBGIOR::OpenFile(path, data, size);
    if (status != 0) {
      SetErrorNo(8000);
      return status;
    }
    m_handle = std::make_unique<RavBPcdHandle>(RavBPcdReaderBinding(), true);
    // The handle opens the file by itself from a path, so an open that leaves the base without one
    // ends here with 8006.
    RavBFilePath stored;
    const bool havePath = GetFilePath(&stored) == 0 && stored.GetFullPath() != nullptr;
    if (!havePath || !m_handle->Open(stored.GetFullPath())) {
      // The base open has already succeeded, so its flag is taken back when the handle cannot
      // follow.
      SetOpenFlag(0);
      SetErrorNo(8006);
      return -1;
    }
    SetOpenFlag(1);
    SetImageCount(1);
    std::vector<uint8_t>().swap(m_block);
    m_lineInBlock = m_linesInBlock = 0;
    return 0;
  } catch (...) {
    SetOpenFlag(0);
    return -1;
  }
}

int16_t RavBGIOR_PCD::CloseFile() {
  SetUseDevice(0);
  const int16_t status = RavBGIOR::CloseFile();
  if (status != 0) {
    SetErrorNo(8002);
    return status;
  }
  // The handle is dropped whether its own close succeeds or not; only the answer differs.
  if (m_handle != nullptr && !m_handle->Close()) {
    m_handle.reset();
    SetErrorNo(8009);
    return -1;
  }
  m_handle.reset();
  std::vector<uint8_t>().swap(m_block);
  m_lineInBlock = m_linesInBlock = 0;
  SetErrorNo(0);
  return 0;
}

// Collects the sizes the file offers, selects the default one and goes back to the first line.
int16_t RavBGIOR_PCD::SelectImage(int32_t index) {
  const int16_t status = RavBGIOR::SelectImage(index);
  if (status != 0) {
    SetErrorNo(8001);
    return status;
  }
  uint32_t mask = 0;
  int16_t count = 0;
  if (m_handle == nullptr || !m_handle->GetCount(&mask, &count)) {
    SetSizeCount(0);
    SetErrorNo(8004);
    return -1;
  }
  m_transform = m_handle->GetRotation();
  m_sizes.clear();
  // The count is held between 0 and the length of the size table, so a negative or oversized one
  // cannot lead outside it.
  const int32_t rows = count < 0 ? 0 : count > kRavBPcdSizeRows ? kRavBPcdSizeRows : count;
  for (int32_t row = 0; row < rows; ++row) {
    // Each table row is kept only if the mask has the bit of its code: a row with code 3 needs bit
    // value 8.
    if ((mask & (1u << kRavBPcdSizes[row].code)) == 0) continue;
    m_sizes.push_back(kRavBPcdSizes[row].width);
    m_sizes.push_back(kRavBPcdSizes[row].height);
  }
  SetSizeCount(static_cast<int32_t>(m_sizes.size() / 2));
  m_selected = 0;
  int32_t w = 0;
  int32_t h = 0;
  // Uses the size of index -1, so a header exists without the caller choosing one. A file with no
  // sizes stays without a header.
  if (GetImageSize(&w, &h, -1) == 0) SelectSize(w, h);
  Rewind();
  m_handle->ReadImageInfo(m_info.data());
  return 0;
}

int16_t RavBGIOR_PCD::Close() {
  if (!IsSelected(nullptr)) {
    SetErrorNo(8001);
    return -6;
  }
  m_sizes.clear();
  // From here GetImageInfo, BeginRead and ReadLines answer 8005 until a size is selected again.
  m_hasHeader = false;
  std::vector<uint8_t>().swap(m_lines);
  m_lineCapacity = 0;
  RavBGIOR::Close();
  return 0;
}

int16_t RavBGIOR_PCD::OnProgress(int32_t done, int32_t total, void* user) {
  auto* self = static_cast<RavBGIOR_PCD*>(user);
  const int16_t shortTotal = static_cast<int16_t>(total);
  if (self == nullptr || shortTotal == 0 || self->GetProgress() == nullptr) return 0;
  const int64_t position =
      (int64_t{self->GetCurrentLine()} + int64_t{done} * self->m_linesInBlock / shortTotal) * 100;
  if (static_cast<int16_t>(self->GetProgress()->SetPosition(static_cast<int32_t>(position))) != 0) {
    // The refusal is only noted here; the handle learns of it when it calls OnAbort.
    self->m_aborted = 1;
  }
  return 0;
}

int16_t RavBGIOR_PCD::OnAbort(void* user) {
  auto* self = static_cast<RavBGIOR_PCD*>(user);
  return self != nullptr ? self->m_aborted : 0;
}

int16_t RavBGIOR_PCD::BeginRead() {
  if (m_handle == nullptr || !m_hasHeader) {
    SetErrorNo(8005);
    return -1;
  }
  // A hundred steps per line leave room for progress inside a block.
  if (GetProgress() != nullptr) GetProgress()->SetRange(0, GetHeight() * 100);
  m_aborted = 0;
  m_handle->SetProgress(OnProgress, this);
  m_handle->SetAbort(OnAbort, this);
  // A top-down header toggles bit 0 of the transform and keeps the low three bits, so 4 becomes 5
  // and 5 becomes 4.
  const int32_t transform = m_header.biHeight < 0 ? (m_transform ^ 1) & 7 : m_transform;
  if (!m_handle->SetTransform(transform)) {
    SetErrorNo(8007);
    return -1;
  }
  // SelectSize empties the block, so after a change of size it is allocated here at the new row
  // length.
  if (m_block.empty()) {
    m_block.assign(static_cast<size_t>(kBlockLines + 1) * static_cast<size_t>(RowBytes()), 0);
    m_lineInBlock = m_linesInBlock = 0;
  }
  return 0;
}

int16_t RavBGIOR_PCD::EndRead() {
  if (GetProgress() != nullptr) GetProgress()->SetPosition(GetHeight() * 100);
  if (m_handle != nullptr) {
    // The handle holds a pointer to this reader as callback data, so both callbacks are taken away
    // when the reading ends.
    m_handle->SetProgress(nullptr, nullptr);
    m_handle->SetAbort(nullptr, nullptr);
  }
  return 0;
}

const uint8_t* RavBGIOR_PCD::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  try {
    if (countOut != nullptr) *countOut = 0;
    // An abort holds for one call only; the next ReadLines starts afresh.
    m_aborted = 0;
    if (m_handle == nullptr || !m_hasHeader) {
      SetErrorNo(8005);
      return nullptr;
    }
    const int32_t height = std::abs(m_header.biHeight);
    const int32_t width = m_header.biWidth;
    const int32_t left = height - GetCurrentLine();
    if (count > left) count = left;
    if (count <= 0) return nullptr;
    const size_t rowBytes = static_cast<size_t>(RowBytes());
    if (m_block.empty()) m_block.assign(static_cast<size_t>(kBlockLines + 1) * rowBytes, 0);
    auto* out = static_cast<uint8_t*>(buffer);
    if (out == nullptr) {
      // The reader's own block grows when more rows are asked for than before and is otherwise
      // reused, so each call without a buffer overwrites the last rows.
      if (m_lineCapacity < count) {
        m_lines.assign(rowBytes * static_cast<size_t>(count), 0);
        m_lineCapacity = count;
      }
      out = m_lines.data();
    }
    for (int32_t i = 0; i < count; ++i) {
      if (m_lineInBlock >= m_linesInBlock) {
        const int32_t current = GetCurrentLine();
        // The last block is shorter: with 700 lines the first holds 512 and the second 188.
        m_linesInBlock = height - current < kBlockLines ? height - current : kBlockLines;
        m_lineInBlock = 0;
        if (width <= 0 || m_linesInBlock <= 0) {
          SetErrorNo(8003);
          return nullptr;
        }
        const int32_t status = m_handle->GetBlock(0, height - current - m_linesInBlock, width, height - current,
                                                  m_block.data(), static_cast<int64_t>(m_block.size()));
        if (status != 0) {
          // Marks the block as empty, so a later call decodes again instead of handing out rows of
          // the failed one.
          m_linesInBlock = 0;
          SetErrorNo(8008);
          return nullptr;
        }
      }
      std::memcpy(out + rowBytes * static_cast<size_t>(i), m_block.data() + rowBytes * static_cast<size_t>(m_lineInBlock),
                  rowBytes);
      // Advanced row by row, because the next refill works out its rectangle from this line.
      SetCurrentLine(GetCurrentLine() + 1);
      ++m_lineInBlock;
    }
    if (countOut != nullptr) *countOut = count;
    if (GetProgress() != nullptr && static_cast<int16_t>(GetProgress()->SetPosition(GetCurrentLine() * 100)) != 0) {
      // A cancel by the sink gives null and -4, while failures leave the count at 0.
      if (countOut != nullptr) *countOut = -4;
      return nullptr;
    }
    return out;
  } catch (...) {
    return nullptr;
  }
}
