/*
 * Holds the shared part of the image readers: opening and closing the source, choosing an image,
 * measuring it and delivering rows. OpenFile gets its bytes through a device's byte reader or one
 * handed in beforehand, and an image can be chosen only while a file is open. Size queries go
 * through AllocImageInfo, which asks GetImageInfo afresh, while the skipping methods rest on
 * Rewind and ReadLines. CloseFile drops the chosen image and the path so that another file can be
 * opened.
 */
#include "RavBG3/RavBGIOR.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "RavZ/bitmap/RavZDIB.h"

// Pads a row to a multiple of 4 bytes: width 10 at 24 bits needs 30 and gives 32. The sum runs in
// 64 bits; a negative width, an unlisted depth or a result past 0x7FFFFFFF gives 0.
int32_t RavBDibRowBytes(int32_t width, int32_t bitCount) {
  if (width < 0) return 0;
  const int64_t w = width;
  int64_t bytes = 0;
  switch (bitCount) {
    case 1: bytes = (w + 7) / 8; break;
    case 4: bytes = (w + 1) / 2; break;
    case 8: bytes = w; break;
    case 16: bytes = 2 * w; break;
    case 24: bytes = 3 * w; break;
    case 32: bytes = 4 * w; break;
    case 64: bytes = 8 * w; break;
    default: return 0;
  }
  bytes = (bytes + 3) / 4 * 4;
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

RavBGIOR::RavBGIOR() {
  m_ownProgress = new (std::nothrow) RavBProgress;
  m_progress = m_ownProgress;
}

RavBGIOR::~RavBGIOR() {
  delete m_path;
  // Only the reader obtained from the device goes back to it; a reader handed
  // in from outside belongs to its owner.
  if (m_ownByteReader != nullptr && m_device != nullptr && m_externalByteReader == 0) {
    m_device->DeleteReader(m_ownByteReader);
  }
  // m_device can point to this object, so it goes only after the byte reader was handed back
  // through it.
  delete m_memoryDevice;
  delete m_ownProgress;
  delete[] m_imageInfo;
}

// Has GetImageInfo fill a zeroed block of the size it asked for. The reader owns the block and the
// next call frees it; GetWidth, GetHeight, GetRowBytes and GetImageBytes call this too, so a
// pointer kept across them goes stale.
RavBBitmapInfoHeader* RavBGIOR::AllocImageInfo() {
  delete[] m_imageInfo;
  m_imageInfo = nullptr;
  const int32_t size = GetImageInfoSize();
  if (size < static_cast<int32_t>(sizeof(RavBBitmapInfoHeader))) return nullptr;
  auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(size)]();
  if (block == nullptr) return nullptr;
  if (GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(block)) != 0) {
    delete[] block;
    return nullptr;
  }
  m_imageInfo = block;
  return reinterpret_cast<RavBBitmapInfoHeader*>(block);
}

// Reads and drops rows one by one from the start: skip 3 and count 2 ask for rows 3 and 4, counted
// from 0.
const uint8_t* RavBGIOR::SkipAndReadLines(int32_t skip, int32_t count, int32_t* countOut, void* buffer) {
  if (countOut != nullptr) *countOut = 0;
  if (Rewind() != 0) return nullptr;
  for (int32_t i = 0; i < skip; ++i) {
    if (ReadLines(1, nullptr, nullptr) == nullptr) return nullptr;
  }
  return ReadLines(count, countOut, buffer);
}

// Counts from the first row, not the current one, since it rewinds first: SkipLines(5) twice ends
// at row 5.
int16_t RavBGIOR::SkipLines(int32_t rows) {
  const int16_t status = Rewind();
  if (status != 0) return status;
  for (int32_t i = 0; i < rows; ++i) {
    if (ReadLines(1, nullptr, nullptr) == nullptr) return -1;
  }
  return 0;
}

int16_t RavBGIOR::OpenFile(const RavBFilePath* path, const void* data, int32_t size) {
  // One file at a time: an open over an open file is refused and leaves
  // that file, its chosen image and its rows as they were (CloseFile
  // first to read another).
  if (m_open != 0) return -8;
  m_errorNo = 0;
  const bool noArguments = path == nullptr && data == nullptr;
  // A call without arguments is for a byte reader already handed in, which is used as it stands,
  // without Open.
  if (noArguments && m_byteReader == nullptr) return -1;
  if (!noArguments) {
    if (path != nullptr) {
      if (m_path == nullptr) {
        m_path = new (std::nothrow) RavBFilePath;
        if (m_path == nullptr) return -1;
      }
      m_path->Assign(*path);
    }
    if (data != nullptr) {
      m_memoryData = data;
      m_memorySize = size;
    }
    const bool hasMemory = m_memoryData != nullptr && m_memorySize > 0;
    // A device set beforehand wins; the memory device serves only when there is none.
    if (m_device == nullptr && hasMemory) {
      if (m_memoryDevice == nullptr) {
        m_memoryDevice = new (std::nothrow) RavBMDevice_Mem;
        if (m_memoryDevice == nullptr) return -1;
      }
      m_device = m_memoryDevice;
    }
    if (m_useDevice == 1) {
      if (m_path == nullptr && !hasMemory) return -3;
      if (m_device == nullptr) return -1;
      if (m_byteReader == nullptr) {
        m_ownByteReader = m_device->NewReader();
        if (m_ownByteReader == nullptr) return -1;
        m_byteReader = m_ownByteReader;
      }
      const int16_t status =
          m_byteReader->Open(m_path != nullptr ? m_path->GetFullPath() : nullptr, m_memoryData, m_memorySize);
      if (status != 0) return status;
    }
  }
  if (m_progress != nullptr) {
    const int16_t status = m_progress->Begin();
    if (status != 0) return status;
  }
  // Set last, so a failure above doesn't make the next OpenFile answer -8.
  m_open = 1;
  return 0;
}

int16_t RavBGIOR::CloseFile() {
  // The image chosen from the file goes with it: a file opened next starts
  // with none chosen, as in a fresh reader, and never reads the rows or
  // description of this one.
  if (m_imageSelected != 0) Close();
  m_imageSelected = 0;
  m_open = 0;
  int16_t status = 0;
  if (m_useDevice == 1 && m_byteReader != nullptr && m_device != nullptr) {
    // A failed close is reported at the end, but the clean-up below still runs.
    status = m_byteReader->Close();
    if (m_externalByteReader == 0 && m_ownByteReader != nullptr) {
      m_device->DeleteReader(m_ownByteReader);
      m_ownByteReader = nullptr;
    }
    SetByteReader(nullptr);
  } else if (m_externalByteReader != 0 && m_device == nullptr) {
    // A byte reader handed in without a device stays its owner's, but the
    // reader forgets it with the file: one still held would serve the
    // closed file's image, sizes and rows to the calls after the close.
    SetByteReader(nullptr);
  }
  if (m_progress != nullptr) m_progress->End();
  delete m_path;
  m_path = nullptr;
  return status;
}

int16_t RavBGIOR::SetFilePath(const RavBFilePath* path) {
  // The old path goes before the null test, so a null argument clears it and answers -3.
  delete m_path;
  m_path = nullptr;
  if (path == nullptr) return -3;
  m_path = new (std::nothrow) RavBFilePath;
  if (m_path == nullptr) return -1;
  m_path->Assign(*path);
  return 0;
}

int16_t RavBGIOR::GetFilePath(RavBFilePath* out) {
  if (m_path == nullptr || out == nullptr) return -1;
  out->Assign(*m_path);
  return 0;
}

int16_t RavBGIOR::GetImagePosition(int32_t* x, int32_t* y) {
  if (x == nullptr || y == nullptr) return -3;
  *x = m_positionX;
  *y = m_positionY;
  return 0;
}

int32_t RavBGIOR::GetHeight() {
  const RavBBitmapInfoHeader* info = AllocImageInfo();
  return info != nullptr ? std::abs(info->biHeight) : 0;
}

int32_t RavBGIOR::GetWidth() {
  const RavBBitmapInfoHeader* info = AllocImageInfo();
  return info != nullptr ? info->biWidth : 0;
}

int32_t RavBGIOR::GetRowBytes() {
  const RavBBitmapInfoHeader* info = AllocImageInfo();
  return info != nullptr ? RavBDibRowBytes(info->biWidth, info->biBitCount) : 0;
}

// Counts padded rows: 10 by 5 at 24 bits is 32 * 5 = 160. A total past 0x7FFFFFFF gives 0.
int32_t RavBGIOR::GetImageBytes() {
  const RavBBitmapInfoHeader* info = AllocImageInfo();
  if (info == nullptr || info->biHeight == INT32_MIN) return 0;
  const int64_t stride = (static_cast<int64_t>(info->biWidth) * info->biBitCount + 31) / 32 * 4;
  const int64_t bytes = std::abs(static_cast<int64_t>(info->biHeight)) * stride;
  return bytes < 0 || bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

// Checks the index but doesn't store it. One image can be chosen at a time, so Close has to come
// before another choice.
int16_t RavBGIOR::SelectImage(int32_t index) {
  if (!IsFileOpen()) return -6;
  if (index < 0 || index >= GetImageCount()) return -3;
  if (m_imageSelected != 0) return -1;
  m_imageSelected = 1;
  return 0;
}

int16_t RavBGIOR::Close() {
  if (m_imageSelected == 0) return -1;
  m_imageSelected = 0;
  return 0;
}

int16_t RavBGIOR::Attach(int32_t value) {
  if (value != 0) {
    const int16_t status = SetAttachment(value);
    if (status != 0) return status;
  }
  m_attached = 1;
  return 0;
}

int16_t RavBGIOR::Detach() {
  if (m_attached == 0) return -1;
  m_attached = 0;
  return 0;
}

// A caller's buffer is taken as it is and must hold the given bytes. Otherwise block is resized
// and zeroed, and the pointer lasts until block changes.
uint8_t* RavBGIOR::RowDestination(void* buffer, std::vector<uint8_t>& block, int64_t bytes) {
  if (buffer != nullptr) return static_cast<uint8_t*>(buffer);
  try {
    block.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    SetErrorNo(1003);
    return nullptr;
  }
  return block.data();
}

// Copies rows from the current line on and moves the line past them, so calls in turn walk the
// image. A row missing from the bitmap returns null with the rows done in countOut; failed memory
// gives -1 there.
const uint8_t* RavBGIOR::CopyBitmapRows(const RavZDIB& dib, int32_t rowOrder, int64_t rowBytes, int32_t count,
                                        int32_t* countOut, void* buffer, std::vector<uint8_t>& block,
                                        int32_t missingRow) {
  const int32_t rows = dib.GetAbsHeight();
  const int32_t line = GetCurrentLine();
  if (count > rows - line) count = rows - line;
  const int64_t stored = dib.GetStride();
  const int64_t copied = stored < rowBytes ? stored : rowBytes;
  uint8_t* out = RowDestination(buffer, block, rowBytes * count);
  if (out == nullptr) {
    if (countOut != nullptr) *countOut = -1;
    return nullptr;
  }
  RavBProgress* progress = GetProgress();
  int32_t done = 0;
  for (; done < count; ++done) {
    // A nonzero answer from the progress object stops the copy; the rows done so far still count.
    if (progress != nullptr && progress->SetPosition(line + done) != 0) break;
    const int32_t y = rowOrder == 1 ? line + done : rows - 1 - (line + done);
    const uint8_t* source = dib.GetLinePointer(y);
    if (source == nullptr) {
      SetCurrentLine(line + done);
      if (countOut != nullptr) *countOut = done;
      SetErrorNo(missingRow);
      return nullptr;
    }
    uint8_t* row = out + rowBytes * done;
    std::memcpy(row, source, static_cast<size_t>(copied));
    // With 32 bytes stored and rowBytes 40, the last 8 are zeroed, so no old buffer content is
    // left in the row.
    if (copied < rowBytes) std::memset(row + copied, 0, static_cast<size_t>(rowBytes - copied));
  }
  SetCurrentLine(line + done);
  if (countOut != nullptr) *countOut = done;
  if (line + done == rows && progress != nullptr) progress->SetPosition(rows);
  return out;
}
