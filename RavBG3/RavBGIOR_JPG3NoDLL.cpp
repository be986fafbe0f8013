/*
 * Reads JPEG files as DIB rows at one of two sizes, with a temporary decompressor checking the
 * header in OpenFile and another filling the stored info block in SelectImage. The calls run
 * OpenFile, SelectImage, optionally SelectSize, BeginRead, ReadLines and EndRead, then Close and
 * CloseFile. The flag m_scaled decides the path: at full size ReadLines pulls rows from a live
 * decompressor, at the eighth size it copies from pixels that BeginRead decoded in one go. Line
 * position, reading state and selection are held here and in the base class, so they are set in
 * pairs.
 */
#include "RavBG3/RavBGIOR_JPG3NoDLL.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavZ/foundation/RavZStatus.h"
#include "platform/rav_file.h"

namespace {

using namespace RavBGIOFormatCode;

// The reader's own meanings of codes the table shares with other components.
constexpr int16_t kJpg3NotSelectable = RAVZ_ST_POSITION;
// SelectImage answers this when the decompressor cannot open the file.
constexpr int16_t kJpg3HeaderUnreadable = RAVZ_ST_BAD_MODE;
// Answered when the decompressor reports an info size below 1.
constexpr int16_t kJpg3EmptyHeader = RAVZ_ST_ALLOC;
// Covers a null answer from CopyInfo and any exception thrown during SelectImage.
constexpr int16_t kJpg3HeaderNotCopied = RAVZ_ST_OPEN_FAILED;
// EndRead answers this at the full size when no decompressor is alive; the eighth size has none to
// miss.
constexpr int16_t kJpg3NoDecompressor = RAVZ_ST_SINGULAR;

// GetFormatString answers 0 for these two codes and leaves the value untouched, while other
// unknown codes get an error.
constexpr uint32_t kUnservedA = 0x7300000c;
constexpr uint32_t kUnservedB = 0x7300000d;

// Indexed by the mode, as is the filter table below: entry 2 of one belongs to entry 2 of the
// other, and SetMode's range of 0 to 3 matches the four entries.
const char* const kExtensions[] = {"jpg", "jpeg", "jfif", "jpe"};
const char* const kFilters[] = {"JPEG [*.jpg]", "JPEG [*.jpeg]", "JPEG [*.jfif]", "JPEG [*.jpe]"};

// Copies through memcpy because the info block is plain bytes with no promise of alignment. The
// offsets used with it are those of BITMAPINFOHEADER: 4 width, 8 height, 20 image bytes, 24 and 28
// pixels per metre.
void Put32(uint8_t* p, int32_t value) { std::memcpy(p, &value, 4); }
int32_t Get32(const uint8_t* p) {
  int32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// Sources.

int32_t RavBGIOR_JPEG3NoDLL_FIO::Open() {
  if (m_byteReader == nullptr) return -1;
  // An earlier header pass leaves the byte reader somewhere inside the file, so each decompressor
  // has to start again from byte 0.
  m_byteReader->SeekStart(0);
  m_opened = 1;
  return 0;
}

int32_t RavBGIOR_JPEG3NoDLL_FIO::Read(void* buffer, int32_t count) {
  if (m_byteReader == nullptr || count <= 0) return 0;
  int32_t got = 0;
  // Only the byte count is looked at, not the call's own status. It starts at 0, so a read that
  // delivers nothing looks like the end of the data.
  m_byteReader->Read(count, &got, buffer);
  return got > 0 ? got : 0;
}

// Zero and negative sizes both become -1, so an empty file counts as one of unknown size.
int64_t RavBGIOR_JPEG3NoDLL_FIO::GetSourceSize() {
  const int32_t size = m_byteReader != nullptr ? m_byteReader->GetSize() : -1;
  return size > 0 ? size : -1;
}

int32_t JDec::Read(void* buffer, int32_t count) {
  if (m_byteReader == nullptr || count <= 0) return 0;
  int32_t got = 0;
  m_byteReader->Read(count, &got, buffer);
  return got > 0 ? got : 0;
}

// The sink's zero means go on. Without a sink the decode is not stopped from here.
bool JDec::Continue(int32_t percent) { return m_progress == nullptr || m_progress->SetPosition(percent) == 0; }

int64_t JDec::GetSourceSize() {
  const int32_t size = m_byteReader != nullptr ? m_byteReader->GetSize() : -1;
  return size > 0 ? size : -1;
}

// Reader.

RavBGIOR_JPG3NoDLL::RavBGIOR_JPG3NoDLL(int32_t mode) { SetMode(mode); }

RavBGIOR_JPG3NoDLL::~RavBGIOR_JPG3NoDLL() { ReleaseDecompressor(); }

// A refused mode leaves the previous one in place.
int16_t RavBGIOR_JPG3NoDLL::SetMode(int32_t mode) {
  if (mode < 0 || mode > 3) return RAVZ_ST_JPGR_MODE;
  m_mode = mode;
  return 0;
}

// A mode outside the table falls back to entry 0 instead of reading past the end.
const char* RavBGIOR_JPG3NoDLL::GetExtensionText(int32_t mode) { return kExtensions[mode >= 0 && mode < 4 ? mode : 0]; }

const char* RavBGIOR_JPG3NoDLL::GetFilterText(int32_t mode) { return kFilters[mode >= 0 && mode < 4 ? mode : 0]; }

// The caller's buffer has to offer 260 bytes, the limit given to snprintf.
int16_t RavBGIOR_JPG3NoDLL::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::snprintf(text, 260, "%s", GetFilterText(m_mode));
  return 0;
}

void RavBGIOR_JPG3NoDLL::ReleaseDecompressor() {
  // The decompressor reads through the byte source: it goes first.
  m_decompressor.reset();
  m_fio.reset();
}

int32_t RavBGIOR_JPG3NoDLL::Rows24(int32_t width) { return RavBDibRowBytes(width, 24); }

// Reports a size without selecting it. The eighth drops the remainder: 1001 x 750 gives 125 x 93.
// Either pointer may be null.
int16_t RavBGIOR_JPG3NoDLL::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  if (!IsFileOpen()) return RAVZ_ST_JPGR_NOT_SELECTED;
  bool eighth = false;
  switch (sizeIndex) {
    case -3:
    case -1:
    case 0: break;
    case 1:
      if (m_fullSizeOnly != 0) return RAVZ_ST_JPGR_EIGHTH_SIZE;
      eighth = true;
      break;
    // The smallest size falls back to the full one when no eighth is offered, where index 1 is an
    // error.
    case -2: eighth = m_fullSizeOnly == 0; break;
    default: return RAVZ_ST_JPGR_SIZE_ARG;
  }
  if (width != nullptr) *width = eighth ? m_width / 8 : m_width;
  if (height != nullptr) *height = eighth ? m_height / 8 : m_height;
  return 0;
}

// Swapping with an empty vector gives the memory back, which clear() need not do. Pointers that
// ReadLines returned into these blocks end here.
void RavBGIOR_JPG3NoDLL::DropReading() {
  ReleaseDecompressor();
  std::vector<uint8_t>().swap(m_scaledPixels);
  std::vector<uint8_t>().swap(m_lineBuffer);
  m_reading = 0;
  SetReading(0);
  m_currentLine = 0;
  SetCurrentLine(0);
}

// Rewrites the stored header in place for the chosen size. It needs the 40 bytes SelectImage
// stored, and a size that matches neither choice changes nothing.
int16_t RavBGIOR_JPG3NoDLL::SelectSize(int32_t width, int32_t height) {
  if (m_infoBlock.size() < 40) return RAVZ_ST_JPGR_SELECT_SIZE;
  uint8_t* h = m_infoBlock.data();
  uint8_t scaled = 0;
  if (width == m_width && height == m_height) {
    Put32(h + 4, m_width);
    // A negative height marks a DIB whose first row is the top one; row order 1 asks for that.
    Put32(h + 8, m_rowOrder == 1 ? -m_height : m_height);
    Put32(h + 20, m_fullSizeImage);
    Put32(h + 24, m_xPelsPerMeter);
    Put32(h + 28, m_yPelsPerMeter);
  } else if (m_fullSizeOnly == 0 && width == m_width / 8 && height == m_height / 8) {
    // The eighth size is not offered for pixels other than 24-bit ones.
    Put32(h + 4, width);
    Put32(h + 8, m_rowOrder == 1 ? -height : height);
    // The full-size byte count does not fit the smaller picture, so it is worked out anew from the
    // 24-bit row length.
    Put32(h + 20, static_cast<int32_t>(int64_t{Rows24(width)} * height));
    // An eighth of the pixels covers the same printed length, so the resolution shrinks too: 2835
    // pixels per metre becomes 354.
    Put32(h + 24, m_xPelsPerMeter / 8);
    Put32(h + 28, m_yPelsPerMeter / 8);
    scaled = 1;
  } else {
    return RAVZ_ST_JPGR_SELECT_SIZE;
  }
  // Rows begun at the other size are neither continued nor copied out at
  // this one: reading starts again with BeginRead.
  if (scaled != m_scaled) DropReading();
  // BeginRead, ReadLines and the size getters all follow this flag. Selecting the current size
  // again leaves a reading in progress alone.
  m_scaled = scaled;
  return 0;
}

// Copies the whole stored block, so the target must hold GetImageInfoSize() bytes.
int16_t RavBGIOR_JPG3NoDLL::GetImageInfo(RavBBitmapInfoHeader* info) {
  if (m_infoBlock.empty() || info == nullptr) return RAVZ_ST_JPGR_NO_INFO;
  std::memcpy(info, m_infoBlock.data(), m_infoBlock.size());
  return 0;
}

int16_t RavBGIOR_JPG3NoDLL::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) {
    GetFormatString(kExtension, value);
    return 0;
  }
  if (index == 1) {
    GetFormatString(kFilter, value);
    return 0;
  }
  return RAVZ_ST_JPGR_FORMAT_INDEX;
}

int16_t RavBGIOR_JPG3NoDLL::GetFormatString(uint32_t code, RavBFormatValue* value) {
  switch (code) {
    case kExtension: return value != nullptr && value->SetText(GetExtensionText(m_mode), code) == 0 ? 0 : RAVZ_ST_JPGR_EXTENSION_TEXT;
    case kFilter: return value != nullptr && value->SetText(GetFilterText(m_mode), code) == 0 ? 0 : RAVZ_ST_JPGR_FILTER_TEXT;
    case kUnservedA:
    case kUnservedB: return 0;
    default: return RAVZ_ST_JPGR_FORMAT_CODE;
  }
}

// The flag is handed to decompressors when they are created, so a change reaches the next one and
// not one already reading. A missing or empty value keeps the old setting and still answers 0.
int16_t RavBGIOR_JPG3NoDLL::SetFormatString(uint32_t code, RavBFormatValue* value) {
  if (code != kStrictWarnings) return RAVZ_ST_JPGR_SET_FORMAT;
  if (value != nullptr && value->GetCount() >= 1 && value->GetData() != nullptr) {
    m_strictWarnings = value->GetData()[0] != 0 ? 1 : 0;
  }
  return 0;
}

int16_t RavBGIOR_JPG3NoDLL::OpenFile(const RavBFilePath* path, const void* data, int32_t size) {
  // Refused over an open file (see the base) before its path is replaced.
  if (IsFileOpen()) return -8;
  try {
    if (path != nullptr) {
      m_path.Assign(*path);
      if (GetFileAttributesA(m_path.GetFullPath()) == INVALID_FILE_ATTRIBUTES) return RAVZ_ST_JPGR_NO_PATH;
    }
    const int16_t status = RavBGIOR::OpenFile(path, data, size);
    if (status != 0) return status;
    // Declared before the decompressor, so it is destroyed after it; the decompressor keeps a
    // pointer to this source.
    auto fio = std::unique_ptr<RavBGIOR_JPEG3NoDLL_FIO>(new (std::nothrow) RavBGIOR_JPEG3NoDLL_FIO(GetByteReader()));
    if (fio == nullptr) return RAVZ_ST_JPGR_NO_SOURCE;
    auto decompressor = std::unique_ptr<RavB_JpegDecompress>(new (std::nothrow) RavB_JpegDecompress(fio.get()));
    if (decompressor == nullptr) return RAVZ_ST_JPGR_NO_DECOMPRESSOR;
    decompressor->SetStrictWarnings(m_strictWarnings);
    if (decompressor->Open() != 0) return RAVZ_ST_JPGR_OPEN_HEADER;
    // This pass only proves that the header opens. Nothing of it is kept, and SelectImage reads
    // the header again.
    decompressor->Close();
    return 0;
  } catch (...) {
    return RAVZ_ST_JPGR_OPEN_HEADER;
  }
}

int16_t RavBGIOR_JPG3NoDLL::CloseFile() {
  // The decompressor and its source read through the base's byte reader, so they go before the
  // base closes the file.
  DropReading();
  const int16_t status = RavBGIOR::CloseFile();
  // The header and sizes taken from the file go with it: after the close no
  // size, description or row height of it is answered.
  std::vector<uint8_t>().swap(m_infoBlock);
  // With the sizes at zero ReadLines finds no lines left and returns null.
  m_width = m_height = m_rowBytes = 0;
  m_scaled = 0;
  return status;
}

// A JPEG has one image, so only index 0 is taken, and a second selection is refused until Close.
int16_t RavBGIOR_JPG3NoDLL::SelectImage(int32_t index) {
  if (index != 0 || m_selected != 0) return kJpg3NotSelectable;
  try {
    RavBGIOR_JPEG3NoDLL_FIO fio(GetByteReader());
    RavB_JpegDecompress decompressor(&fio);
    decompressor.SetStrictWarnings(m_strictWarnings);
    if (decompressor.Open() != 0) return kJpg3HeaderUnreadable;
    const int32_t size = decompressor.GetInfoSize();
    if (size < 1) return kJpg3EmptyHeader;
    m_infoBlock.assign(static_cast<size_t>(size), 0);
    if (decompressor.CopyInfo(m_infoBlock.data()) == nullptr) return kJpg3HeaderNotCopied;
    // SelectSize overwrites these three header fields for the eighth size. The copies let it
    // restore them when the full size is chosen again.
    m_fullSizeImage = Get32(m_infoBlock.data() + 20);
    m_xPelsPerMeter = Get32(m_infoBlock.data() + 24);
    m_yPelsPerMeter = Get32(m_infoBlock.data() + 28);
    m_width = decompressor.GetWidth();
    m_height = decompressor.GetHeight();
    m_rowBytes = decompressor.GetRowBytes();
    // The eighth size is 24-bit: three components only, and at least one
    // pixel each way.
    m_fullSizeOnly = decompressor.GetComponents() != 3 || decompressor.IsProgressive() != 0 || m_width < 8 ||
                             m_height < 8
                         ? 1
                         : 0;
    m_scaled = 0;
    if (decompressor.Close() == 0) {
      m_currentLine = 0;
      SetCurrentLine(0);
      m_selected = 1;
      SetImageSelected(1);
    }
    return 0;
  } catch (...) {
    return kJpg3HeaderNotCopied;
  }
}

// The index is written as 0 even when nothing is selected; only the return value tells.
bool RavBGIOR_JPG3NoDLL::IsSelected(int32_t* index) {
  if (index != nullptr) *index = 0;
  return m_selected != 0;
}

// Ends the selection but keeps the info block and sizes, which CloseFile drops.
int16_t RavBGIOR_JPG3NoDLL::Close() {
  if (m_selected == 0) return RAVZ_ST_JPGR_NOT_SELECTED;
  DropReading();
  m_selected = 0;
  SetImageSelected(0);
  if (RavBProgress* progress = GetProgress()) progress->End();
  return 0;
}

int16_t RavBGIOR_JPG3NoDLL::SetRowOrder(int32_t order) {
  if (order != 1) return RAVZ_ST_JPGR_ROW_ORDER;
  m_rowOrder = 1;
  return RavBGIOR::SetRowOrder(order);
}

int32_t RavBGIOR_JPG3NoDLL::GetHeight() { return m_scaled != 0 ? m_height / 8 : m_height; }

int32_t RavBGIOR_JPG3NoDLL::GetWidth() { return m_scaled != 0 ? m_width / 8 : m_width; }

// The eighth size has 24-bit rows. The full size takes the decompressor's own row length, since
// grey and CMYK pixels are not three bytes.
int32_t RavBGIOR_JPG3NoDLL::GetRowBytes() { return m_scaled != 0 ? Rows24(m_width / 8) : m_rowBytes; }

// Multiplied in 64 bits, and 0 when the result does not fit: 90000 bytes a row by 30000 rows is
// 2,700,000,000, above 0x7FFFFFFF.
int32_t RavBGIOR_JPG3NoDLL::GetImageBytes() {
  const int64_t bytes = int64_t{GetRowBytes()} * GetHeight();
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

// Decodes the whole eighth-size picture now, so that ReadLines only has to copy. Progress runs in
// percent here, unlike the line count of the full size.
int16_t RavBGIOR_JPG3NoDLL::BeginEighth() {
  RavBMRead* byteReader = GetByteReader();
  RavBProgress* progress = GetProgress();
  if (byteReader == nullptr || m_infoBlock.size() < 40) return RAVZ_ST_JPGR_BEGIN_HEADER;
  if (progress != nullptr) progress->SetRange(0, 100);
  // The header pass in SelectImage moved the byte reader, and this decoder has no Open that seeks.
  byteReader->SeekStart(0);
  try {
    JDec decoder(byteReader, progress);
    JImageDescription description;
    decoder.ReadHeader(&description);
    const int32_t width = m_width / 8;
    const int32_t height = m_height / 8;
    const int64_t rowBytes = Rows24(width);
    uint8_t header[40];
    // A local copy, because the writer gets a positive height while the stored header may carry a
    // negative one.
    std::memcpy(header, m_infoBlock.data(), 40);
    Put32(header + 4, width);
    Put32(header + 8, height);
    // Both blocks start zeroed: a refused or damaged decode leaves black
    // or mid-grey, never stale bytes.
    std::vector<uint8_t> decoded(static_cast<size_t>(rowBytes * height), 0);
    std::vector<uint8_t> ordered(decoded.size(), 0);
    JDIBWriter writer(description, header, decoded.data());
    decoder.Decode(&writer, true);
    for (int32_t i = 0; i < height; ++i) {
      // For row order 1 the rows are turned over: with 93 rows, output row 0 comes from decoded
      // row 92 and row 92 from row 0.
      const int32_t from = m_rowOrder == 1 ? height - 1 - i : i;
      std::memcpy(ordered.data() + i * rowBytes, decoded.data() + from * rowBytes, static_cast<size_t>(rowBytes));
    }
    // Swapped in only after the decode and reordering are complete, so a failure leaves the member
    // block as it was.
    m_scaledPixels.swap(ordered);
  } catch (...) {
    // Header, memory and refused frames alike.
    return RAVZ_ST_JPGR_BEGIN_HEADER;
  }
  return 0;
}

// Leaves an opened decompressor behind for ReadLines. Any earlier one is released first, because
// replacing the source under it would leave it with a dangling pointer.
int16_t RavBGIOR_JPG3NoDLL::BeginFull() {
  ReleaseDecompressor();
  m_fio.reset(new (std::nothrow) RavBGIOR_JPEG3NoDLL_FIO(GetByteReader()));
  if (m_fio == nullptr) return RAVZ_ST_JPGR_BEGIN_HEADER;
  m_decompressor.reset(new (std::nothrow) RavB_JpegDecompress(m_fio.get()));
  if (m_decompressor == nullptr) return RAVZ_ST_JPGR_BEGIN_HEADER;
  m_decompressor->SetStrictWarnings(m_strictWarnings);
  if (m_decompressor->Open() != 0) {
    ReleaseDecompressor();
    return RAVZ_ST_JPGR_BEGIN_HEADER;
  }
  m_decompressor->GetInfoSize();
  // Needs the opened header, and has to succeed before ReadLines asks for a row.
  if (m_decompressor->PrepareRows() != 0) {
    ReleaseDecompressor();
    return RAVZ_ST_JPGR_ROW_BUFFER;
  }
  // The range is counted in rows, which is what ReadLines reports at the full size.
  if (RavBProgress* progress = GetProgress()) progress->SetRange(0, m_decompressor->GetHeight());
  return 0;
}

int16_t RavBGIOR_JPG3NoDLL::BeginRead() {
  int16_t status = RAVZ_ST_JPGR_BEGIN_HEADER;
  try {
    status = m_scaled != 0 ? BeginEighth() : BeginFull();
  } catch (...) {
    ReleaseDecompressor();
    status = RAVZ_ST_JPGR_BEGIN_HEADER;
  }
  // The line counters and reading flags change only after a successful start.
  if (status != 0) return status;
  m_currentLine = 0;
  SetCurrentLine(0);
  m_reading = 1;
  SetReading(1);
  return 0;
}

// At the full size the decompressor is finished, closed and then released. At the eighth size the
// decode ended in BeginRead, and the pixels stay until DropReading or the next decode replaces
// them.
int16_t RavBGIOR_JPG3NoDLL::EndRead() {
  int16_t status = 0;
  if (m_scaled == 0) {
    if (m_decompressor == nullptr) {
      status = kJpg3NoDecompressor;
    } else {
      m_decompressor->Finish();
      m_decompressor->Close();
      ReleaseDecompressor();
    }
  }
  m_reading = 0;
  SetReading(0);
  return status;
}

// Decompression only runs forward, so going back to row 0 means ending and starting over. With no
// reading in progress this does nothing.
int16_t RavBGIOR_JPG3NoDLL::Rewind() {
  if (m_reading != 0) {
    EndRead();
    const int16_t status = BeginRead();
    if (status != 0) return status;
    m_currentLine = 0;
    SetCurrentLine(0);
  }
  return 0;
}

const uint8_t* RavBGIOR_JPG3NoDLL::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  if (countOut != nullptr) *countOut = 0;
  try {
    RavBProgress* progress = GetProgress();
    const int32_t height = GetHeight();
    const int32_t rowBytes = GetRowBytes();
    const int32_t left = height - m_currentLine;
    if (count > left) count = left;
    if (count <= 0 || rowBytes <= 0) return nullptr;
    const uint8_t* answer = nullptr;
    int32_t rows = 0;
    if (m_scaled != 0) {
      // Catches an eighth size that was selected without a BeginRead, when the block is still
      // empty.
      if (m_scaledPixels.size() < static_cast<size_t>(int64_t{rowBytes} * height)) return nullptr;
      const uint8_t* first = m_scaledPixels.data() + int64_t{m_currentLine} * rowBytes;
      if (buffer != nullptr) {
        std::memcpy(buffer, first, static_cast<size_t>(int64_t{count} * rowBytes));
        answer = static_cast<const uint8_t*>(buffer);
      } else {
        // Points straight into the member block, valid until DropReading or the next eighth-size
        // decode.
        answer = first;
      }
      rows = count;
      m_currentLine += count;
      if (progress != nullptr &&
          progress->SetPosition(static_cast<int32_t>(100 + int64_t{m_currentLine} * 100 / m_height)) != 0) {
        if (countOut != nullptr) *countOut = -1;
        return nullptr;
      }
    } else {
      if (m_decompressor == nullptr) return nullptr;
      auto* out = static_cast<uint8_t*>(buffer);
      if (out == nullptr) {
        // Refilled by each call without a buffer, so the rows of the previous such call are lost.
        m_lineBuffer.assign(static_cast<size_t>(int64_t{count} * rowBytes), 0);
        out = m_lineBuffer.data();
      }
      for (; rows < count && m_currentLine < height; ++rows) {
        // A row that cannot be read ends the loop. The rows before it are still returned, and
        // countOut tells how many there are.
        if (m_decompressor->ReadRow(out + int64_t{rows} * rowBytes) == nullptr) break;
        ++m_currentLine;
      }
      if (rows == 0) return nullptr;
      answer = out;
      // A non-zero answer from the sink cancels: null is returned with a count of -1, which sets
      // it apart from the 0 of a failed read.
      if (progress != nullptr && progress->SetPosition(m_currentLine) != 0) {
        if (countOut != nullptr) *countOut = -1;
        return nullptr;
      }
    }
    // The base's line count follows only when rows are really handed out.
    SetCurrentLine(m_currentLine);
    if (countOut != nullptr) *countOut = rows;
    return answer;
  } catch (...) {
    return nullptr;
  }
}
