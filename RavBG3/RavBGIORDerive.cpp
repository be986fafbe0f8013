/*
 * Wraps one concrete reader, held in m_reader, and passes reader calls on to it while supplying
 * the steps a caller left out. An open routine obtains the reader and its source; after that
 * EnsureSelected picks image 0, EnsureReady picks a size, and ReadLines begins the read if nobody
 * has. The selected and reading flags live in the held reader, whereas the open flag, the size
 * choice and the kept size facts live here and must be reset in step with them. Several internal
 * calls are virtual on purpose, so a derived class such as RavBGIOR24 sees each selection and size
 * change. Exceptions end at this layer as plain return values.
 */
#include "RavBG3/RavBGIORDerive.h"

#include <cstring>
#include <new>

#include "RavBG3/RavBMRead_ZStorage.h"

namespace {

// Status for an exception stopped here, distinct from the codes this layer picks itself: -1, -3,
// -6 and -8.
constexpr int16_t kCaught = -14;

// Runs body; an exception raised below answers `caught` instead.
template <typename T, typename F>
T Guard(T caught, F&& body) {
  try {
    return body();
  } catch (...) {
    // Nothing is rolled back: whatever body changed before the throw stays changed.
    return caught;
  }
}

// For bodies without a result: an exception is dropped and the caller gets no sign of it.
template <typename F>
void GuardVoid(F&& body) {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

// Virtual calls made from here reach this class's own versions, because the derived part is
// already destroyed. Close turns its exceptions into a status, so ReleaseHeld runs even after a
// failed close; after a good one it finds only null pointers.
RavBGIORDerive::~RavBGIORDerive() {
  GuardVoid([&] {
    if (m_open != 0) Close();
    ReleaseHeld();
  });
}

// Frees by origin: a reader made for a memory or storage source is deleted directly, one made for
// a path goes back to the access object that supplied it. The reader goes first because it was
// handed the device or byte reader released after it. Every pointer is nulled, so a repeated call
// does nothing.
void RavBGIORDerive::ReleaseHeld() {
  if (m_reader != nullptr) {
    if (m_reader == m_memoryReader) {
      // Both fields hold the same pointer here; clearing this one keeps the later delete of
      // m_memoryReader from freeing the reader twice.
      m_memoryReader = nullptr;
      delete m_reader;
    } else if (m_readerAccess != nullptr) {
      m_readerAccess->DeleteReader(m_reader);
    }
    m_reader = nullptr;
  }
  if (m_device != nullptr && m_deviceAccess != nullptr) m_deviceAccess->ReleaseDevice(m_device);
  m_device = nullptr;
  delete m_memoryReader;
  m_memoryReader = nullptr;
  delete m_memoryByteReader;
  m_memoryByteReader = nullptr;
}

// Cleans up after a failed open. The file may really be open at this point, for instance when
// OpenFile succeeded but SetRowOrder did not.
void RavBGIORDerive::DropFailedReader() {
  if (m_reader != nullptr) {
    if (m_reader->IsFileOpen()) m_reader->CloseFile();
    // Must be copied before the release, since GetErrorNo has only this number to give once the
    // reader is gone.
    m_savedErrorNo = m_reader->GetErrorNo();
  }
  ReleaseHeld();
}

// Opens the reader already held and sets m_open only when both steps succeed. On failure the
// reader stays held, and the caller has to drop it.
int16_t RavBGIORDerive::Reopen(const RavBFilePath* path, const void* data, int32_t size) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    int16_t status = m_reader->OpenFile(path, data, size);
    if (status != 0) return status;
    // Rows are always delivered top row first.
    status = m_reader->SetRowOrder(1);
    if (status != 0) return status;
    m_open = 1;
    return 0;
  });
}

// Takes ownership of byteReader at once: each failure path below deletes it through ReleaseHeld,
// so callers must not delete it after this call.
int16_t RavBGIORDerive::OpenOwnedSource(RavBMRead_Mem* byteReader, int32_t kind, RavBGIORAccess* readers) {
  ReleaseHeld();
  m_savedErrorNo = 0;
  m_memoryByteReader = byteReader;
  m_readerAccess = readers;
  RavBGIOR* reader = readers->NewReaderOfKind(kind);
  if (reader == nullptr) {
    ReleaseHeld();
    return -6;
  }
  // Storing the reader in both fields is what marks it as owned here, to be deleted rather than
  // returned to readers.
  m_memoryReader = reader;
  m_reader = reader;
  // Has to come before Reopen, which passes no path and no data: the byte reader is the only
  // source the reader gets.
  reader->SetByteReader(byteReader);
  const int16_t status = Reopen(nullptr, nullptr, 0);
  // A reader that refused the bytes is not kept: a later open must not find
  // it held.
  if (status != 0) DropFailedReader();
  return status;
}

// Answers -8 when something is already open and -3 for bad arguments. Unlike Open, it has no
// default to fall back on when readers is null.
int16_t RavBGIORDerive::OpenMemory(const void* data, int32_t size, int32_t kind, RavBGIORAccess* readers) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_open != 0) return -8;
    if (data == nullptr || size < 1 || readers == nullptr) return -3;
    auto* byteReader = new (std::nothrow) RavBMRead_Mem;
    if (byteReader == nullptr) return -6;
    if (byteReader->Open(nullptr, data, size) != 0) {
      // Still a local object here; only OpenOwnedSource makes it a member that ReleaseHeld would
      // free.
      delete byteReader;
      return -6;
    }
    return OpenOwnedSource(byteReader, kind, readers);
  });
}

int16_t RavBGIORDerive::OpenStorage(RavZStorage* storage, int32_t kind, RavBGIORAccess* readers) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_open != 0) return -8;
    if (storage == nullptr || readers == nullptr) return -3;
    auto* byteReader = new (std::nothrow) RavBMRead_ZStorage;
    if (byteReader == nullptr) return -6;
    if (byteReader->Attach(storage) != 0) {
      delete byteReader;
      return -6;
    }
    return OpenOwnedSource(byteReader, kind, readers);
  });
}

// This guard also covers building the path object, which happens before Open's own guard is
// entered. The object lasts until Open returns.
int16_t RavBGIORDerive::OpenName(const char* path, RavBMDeviceAccess* devices, RavBGIORAccess* readers,
                                 RavBProgress* progress) {
  return Guard(kCaught, [&]() -> int16_t {
    const RavBFilePath filePath(path);
    return Open(&filePath, devices, readers, progress);
  });
}

int16_t RavBGIORDerive::Open(const RavBFilePath* path, RavBMDeviceAccess* devices, RavBGIORAccess* readers,
                             RavBProgress* progress) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_open != 0) return -8;
    m_savedErrorNo = 0;
    // Must run before the access objects are replaced, because held items go back through the ones
    // that supplied them.
    ReleaseHeld();
    m_deviceAccess = devices != nullptr ? devices : RavBGetDefaultDeviceAccess();
    m_readerAccess = readers != nullptr ? readers : RavBGetDefaultReaderAccess();
    if (m_deviceAccess == nullptr || m_readerAccess == nullptr || path == nullptr) return -1;
    m_device = m_deviceAccess->NewDeviceForPath(path);
    if (m_device == nullptr) return -1;
    m_reader = m_readerAccess->NewReaderForPath(path);
    if (m_reader == nullptr) {
      // Gives back the device obtained just above; there is no reader to ask for an error number,
      // so the saved one stays 0.
      ReleaseHeld();
      return -1;
    }
    m_reader->SetDevice(m_device);
    // A progress passed in wins over one set before opening. The waiting one is cleared either
    // way, so it serves one open at most.
    RavBProgress* sink = progress != nullptr ? progress : m_pendingProgress;
    m_pendingProgress = nullptr;
    if (sink != nullptr) m_reader->SetProgress(sink);
    int16_t status = m_reader->OpenFile(path, nullptr, 0);
    if (status == 0) status = m_reader->SetRowOrder(1);
    if (status != 0) {
      DropFailedReader();
      return status;
    }
    m_open = 1;
    return 0;
  });
}

// Closes the image, then the file, and takes the error number before the reader is released. With
// nothing held it still resets the state and answers 0.
int16_t RavBGIORDerive::Close() {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader != nullptr && m_reader->IsImageSelected() != 0) CloseImage();
    if (m_reader != nullptr) {
      if (m_open != 0) m_reader->CloseFile();
      m_reader->SetOpenFlag(0);
      m_savedErrorNo = m_reader->GetErrorNo();
    }
    ReleaseHeld();
    m_cachedWidth = m_cachedHeight = m_cachedRowBytes = 0;
    m_sizeChosen = 0;
    m_open = 0;
    return 0;
  });
}

int16_t RavBGIORDerive::EnsureSelected() {
  if (m_reader == nullptr) return -6;
  if (IsSelected(nullptr)) return 0;
  // The count is not used here; the call lets the reader establish it before an image is selected.
  GetImageCount();
  return SelectImage(0);
}

// Brings the reader to the point where its image can be described or read: an image first, then a
// size, each only if missing. A size chosen earlier by the caller is kept.
int16_t RavBGIORDerive::EnsureReady() {
  int16_t status = EnsureSelected();
  if (status != 0 || m_sizeChosen != 0) return status;
  int32_t width = 0;
  int32_t height = 0;
  status = GetImageSize(&width, &height, -1);
  if (status != 0) return status;
  // Virtual: in RavBGIOR24 this also runs Prepare, which asks for the image info size and so comes
  // back to EnsureReady. That inner call returns at once, because m_sizeChosen is already 1 by
  // then.
  return SelectSize(width, height);
}

int16_t RavBGIORDerive::SelectSize(int32_t width, int32_t height) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    const int16_t status = m_reader->SelectSize(width, height);
    if (status != 0) return status;
    m_sizeChosen = 1;
    // A read begun with the former size is over; the next ReadLines calls BeginRead again.
    m_reader->SetReading(0);
    // The size facts kept from BeginRead were those of the size before.
    m_cachedWidth = m_cachedHeight = m_cachedRowBytes = 0;
    return 0;
  });
}

// Uses EnsureSelected, not EnsureReady: EnsureReady calls this method to find a size, so the two
// would call each other without end.
int16_t RavBGIORDerive::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr || EnsureSelected() != 0) return -6;
    return m_reader->GetImageSize(width, height, sizeIndex);
  });
}

int32_t RavBGIORDerive::GetImageInfoSize() {
  return Guard<int32_t>(0, [&]() -> int32_t {
    if (m_reader == nullptr || EnsureReady() != 0) return 0;
    return m_reader->GetImageInfoSize();
  });
}

RavBBitmapInfoHeader* RavBGIORDerive::AllocImageInfo() {
  return Guard<RavBBitmapInfoHeader*>(nullptr, [&]() -> RavBBitmapInfoHeader* {
    if (m_reader == nullptr || EnsureReady() != 0) return nullptr;
    return m_reader->AllocImageInfo();
  });
}

int16_t RavBGIORDerive::GetImageInfo(RavBBitmapInfoHeader* info) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    const int16_t status = EnsureReady();
    if (status != 0) return status;
    return m_reader->GetImageInfo(info);
  });
}

const uint8_t* RavBGIORDerive::SkipAndReadLines(int32_t skip, int32_t count, int32_t* countOut, void* buffer) {
  return Guard<const uint8_t*>(nullptr, [&]() -> const uint8_t* {
    if (countOut != nullptr) *countOut = 0;
    if (m_reader == nullptr) return nullptr;
    if (IsReading() == 0) {
      const int16_t status = BeginRead();
      if (status != 0) {
        if (countOut != nullptr) *countOut = status;
        return nullptr;
      }
    }
    if (EnsureReady() != 0) return nullptr;
    return m_reader->SkipAndReadLines(skip, count, countOut, buffer);
  });
}

// Can be the first call after opening: BeginRead then selects image 0 and a size and starts the
// reader before rows are fetched.
const uint8_t* RavBGIORDerive::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  return Guard<const uint8_t*>(nullptr, [&]() -> const uint8_t* {
    if (countOut != nullptr) *countOut = 0;
    if (m_reader == nullptr) return nullptr;
    if (IsReading() == 0) {
      const int16_t status = BeginRead();
      if (status != 0) {
        // The pointer can only say that it failed, so the negative status travels in countOut. A
        // caller must check for null before using it as a row count.
        if (countOut != nullptr) *countOut = status;
        return nullptr;
      }
    }
    if (EnsureReady() != 0) return nullptr;
    return m_reader->ReadLines(count, countOut, buffer);
  });
}

int16_t RavBGIORDerive::Rewind() {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    const int16_t status = EnsureReady();
    if (status != 0) return status;
    return m_reader->Rewind();
  });
}

// This call and the format, thumbnail, background and option calls below go straight to the reader
// without selecting an image or size. Without a reader, kind and thumbnail size are 0 and the
// status calls answer -6.
int32_t RavBGIORDerive::GetFormatKind() {
  return Guard<int32_t>(0, [&] { return m_reader != nullptr ? m_reader->GetFormatKind() : 0; });
}

int16_t RavBGIORDerive::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  return Guard(kCaught, [&]() -> int16_t {
    return m_reader != nullptr ? m_reader->EnumFormatStrings(index, value) : int16_t{-6};
  });
}

int16_t RavBGIORDerive::GetFormatString(uint32_t code, RavBFormatValue* value) {
  return Guard(kCaught, [&]() -> int16_t {
    return m_reader != nullptr ? m_reader->GetFormatString(code, value) : int16_t{-6};
  });
}

int16_t RavBGIORDerive::SetFormatString(uint32_t code, RavBFormatValue* value) {
  return Guard(kCaught, [&]() -> int16_t {
    return m_reader != nullptr ? m_reader->SetFormatString(code, value) : int16_t{-6};
  });
}

int32_t RavBGIORDerive::GetThumbnailSize() {
  return Guard<int32_t>(0, [&] { return m_reader != nullptr ? m_reader->GetThumbnailSize() : 0; });
}

int16_t RavBGIORDerive::GetThumbnail(void* buffer) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->GetThumbnail(buffer) : int16_t{-6}; });
}

int16_t RavBGIORDerive::SetBackgroundColor(const void* colour) {
  return Guard(kCaught, [&]() -> int16_t {
    return m_reader != nullptr ? m_reader->SetBackgroundColor(colour) : int16_t{-6};
  });
}

// Answers from the reader's own state, not m_open, which is set only once the row order has been
// accepted too.
bool RavBGIORDerive::IsFileOpen() {
  return Guard(false, [&] { return m_reader != nullptr && m_reader->IsFileOpen(); });
}

int16_t RavBGIORDerive::SetReadOption(int32_t value) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->SetReadOption(value) : int16_t{-6}; });
}

int32_t RavBGIORDerive::GetImageBytes() {
  return Guard<int32_t>(0, [&]() -> int32_t {
    if (m_reader == nullptr || EnsureReady() != 0) return 0;
    return m_reader->GetImageBytes();
  });
}

int16_t RavBGIORDerive::SelectImage(int32_t index) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    // Switching images takes a CloseImage first; a second selection is refused with -1.
    if (m_reader->IsImageSelected() != 0) return -1;
    m_reader->GetImageCount();
    const int16_t status = m_reader->SelectImage(index);
    if (status != 0) return status;
    // Virtual, and more than a flag: it also drops the size choice and the kept size facts of the
    // image before.
    SetImageSelected(1);
    return 0;
  });
}

bool RavBGIORDerive::IsSelected(int32_t* index) {
  return Guard(false, [&] { return m_reader != nullptr && m_reader->IsSelected(index); });
}

// Ends the selected image but leaves the file open, so another image can be selected. If the
// reader refuses to close, the image stays selected.
int16_t RavBGIORDerive::CloseImage() {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    if (IsReading() != 0) {
      EndRead();
      // EndRead leaves the flag set when the reader reports a failure, so it is cleared here
      // regardless.
      SetReading(0);
    }
    const int16_t status = m_reader->Close();
    if (status != 0) return status;
    SetImageSelected(0);
    return 0;
  });
}

int32_t RavBGIORDerive::GetRowOrder() {
  return Guard<int32_t>(1, [&] { return m_reader != nullptr ? m_reader->GetRowOrder() : 1; });
}

int32_t RavBGIORDerive::GetImageCount() {
  return Guard<int32_t>(0, [&] { return m_reader != nullptr && m_open != 0 ? m_reader->GetImageCount() : 0; });
}

int32_t RavBGIORDerive::GetSizeCount() {
  return Guard<int32_t>(0, [&]() -> int32_t {
    if (m_reader == nullptr || EnsureSelected() != 0) return 0;
    return m_reader->GetSizeCount();
  });
}

int16_t RavBGIORDerive::GetImagePosition(int32_t* x, int32_t* y) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    const int16_t status = EnsureReady();
    if (status != 0) return status;
    return m_reader->GetImagePosition(x, y);
  });
}

// Even this query can select image 0 and a size when none is chosen yet.
int32_t RavBGIORDerive::GetCurrentLine() {
  return Guard<int32_t>(0, [&]() -> int32_t {
    if (m_reader == nullptr || EnsureReady() != 0) return 0;
    return m_reader->GetCurrentLine();
  });
}

// A kept value of 0 means not known, and the reader is asked without storing its answer. For
// example, a width of 640 kept by BeginRead is returned directly, but after EndRead has zeroed it
// the call goes to the reader again. The member pointer still dispatches virtually, so the
// reader's override runs.
int32_t RavBGIORDerive::SizeFact(int32_t kept, int32_t (RavBGIOR::*fact)()) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    if (kept != 0) return kept;
    if (m_reader == nullptr || EnsureReady() != 0) return 0;
    return (m_reader->*fact)();
  });
}

int32_t RavBGIORDerive::GetHeight() { return SizeFact(m_cachedHeight, &RavBGIOR::GetHeight); }

int32_t RavBGIORDerive::GetWidth() { return SizeFact(m_cachedWidth, &RavBGIOR::GetWidth); }

int32_t RavBGIORDerive::GetRowBytes() { return SizeFact(m_cachedRowBytes, &RavBGIOR::GetRowBytes); }

int16_t RavBGIORDerive::BeginRead() {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -1;
    int16_t status = EnsureReady();
    if (status != 0) return status;
    status = m_reader->BeginRead();
    if (status != 0) return status;
    // Taken only after the reader has begun, and valid until the read, the size or the selection
    // changes.
    m_cachedWidth = m_reader->GetWidth();
    m_cachedHeight = m_reader->GetHeight();
    m_cachedRowBytes = m_reader->GetRowBytes();
    // Set last, so after a failed start the next ReadLines tries BeginRead again.
    m_reader->SetReading(1);
    return 0;
  });
}

// The kept facts go even when the call then fails. Answers -1 when no read is under way, and the
// flag stays set if the reader refuses to end.
int16_t RavBGIORDerive::EndRead() {
  return Guard(kCaught, [&]() -> int16_t {
    m_cachedWidth = m_cachedHeight = m_cachedRowBytes = 0;
    if (m_reader == nullptr || m_reader->IsReading() == 0) return -1;
    const int16_t status = m_reader->EndRead();
    if (status != 0) return status;
    m_reader->SetReading(0);
    return 0;
  });
}

int16_t RavBGIORDerive::SetFilePath(const RavBFilePath* path) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->SetFilePath(path) : int16_t{-1}; });
}

int16_t RavBGIORDerive::GetFilePath(RavBFilePath* out) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->GetFilePath(out) : int16_t{-1}; });
}

int16_t RavBGIORDerive::SetMemory(const void* data, int32_t size) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->SetMemory(data, size) : int16_t{-1}; });
}

const void* RavBGIORDerive::GetMemory(int32_t* size) {
  return Guard<const void*>(nullptr, [&] { return m_reader != nullptr ? m_reader->GetMemory(size) : nullptr; });
}

// Changes only the reader's device: m_device keeps the one obtained by Open, and that is the one
// ReleaseHeld gives back.
int16_t RavBGIORDerive::SetDevice(RavBMDevice* device) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->SetDevice(device) : int16_t{-1}; });
}

RavBMDevice* RavBGIORDerive::GetDevice() {
  return Guard<RavBMDevice*>(nullptr, [&] { return m_reader != nullptr ? m_reader->GetDevice() : nullptr; });
}

int16_t RavBGIORDerive::SetProgress(RavBProgress* progress) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader != nullptr) return m_reader->SetProgress(progress);
    // Kept until an Open gets as far as having a reader; null withdraws an earlier one.
    m_pendingProgress = progress;
    return 0;
  });
}

RavBProgress* RavBGIORDerive::GetProgress() {
  return Guard<RavBProgress*>(nullptr, [&] { return m_reader != nullptr ? m_reader->GetProgress() : nullptr; });
}

int16_t RavBGIORDerive::SetByteReader(RavBMRead* reader) {
  return Guard(kCaught, [&]() -> int16_t {
    return m_reader != nullptr ? m_reader->SetByteReader(reader) : int16_t{-1};
  });
}

RavBMRead* RavBGIORDerive::GetByteReader() {
  return Guard<RavBMRead*>(nullptr, [&] { return m_reader != nullptr ? m_reader->GetByteReader() : nullptr; });
}

uint8_t RavBGIORDerive::IsImageSelected() {
  return Guard<uint8_t>(0, [&] { return m_reader != nullptr ? m_reader->IsImageSelected() : uint8_t{0}; });
}

int16_t RavBGIORDerive::SetRowOrder(int32_t order) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->SetRowOrder(order) : int16_t{-1}; });
}

void RavBGIORDerive::SetImageCount(int32_t count) {
  GuardVoid([&] {
    if (m_reader != nullptr) m_reader->SetImageCount(count);
  });
}

void RavBGIORDerive::SetSizeCount(int32_t count) {
  GuardVoid([&] {
    if (m_reader != nullptr) m_reader->SetSizeCount(count);
  });
}

// The single place where a change of selection, in either direction, resets what depended on the
// old image. RavBGIOR24 overrides it to discard its descriptions and then calls this version.
void RavBGIORDerive::SetImageSelected(uint8_t value) {
  GuardVoid([&] {
    if (m_reader == nullptr) return;
    m_reader->SetImageSelected(value);
    m_sizeChosen = 0;
    m_reader->SetReading(0);
    m_cachedWidth = m_cachedHeight = m_cachedRowBytes = 0;
  });
}

void RavBGIORDerive::SetUseDevice(uint8_t value) {
  GuardVoid([&] {
    if (m_reader != nullptr) m_reader->SetUseDevice(value);
  });
}

uint8_t RavBGIORDerive::GetUseDevice() {
  return Guard<uint8_t>(0, [&] { return m_reader != nullptr ? m_reader->GetUseDevice() : uint8_t{0}; });
}

void RavBGIORDerive::SetImagePosition(int32_t x, int32_t y) {
  GuardVoid([&] {
    if (m_reader != nullptr) m_reader->SetImagePosition(x, y);
  });
}

void RavBGIORDerive::SetCurrentLine(int32_t line) {
  GuardVoid([&] {
    if (m_reader != nullptr) m_reader->SetCurrentLine(line);
  });
}

void RavBGIORDerive::SetReading(uint8_t value) {
  GuardVoid([&] {
    if (m_reader != nullptr) m_reader->SetReading(value);
  });
}

uint8_t RavBGIORDerive::IsReading() {
  return Guard<uint8_t>(0, [&] { return m_reader != nullptr ? m_reader->IsReading() : uint8_t{0}; });
}

// After a close or a failed open the reader is gone, and the number saved from it answers instead.
// 1002 stands for a query that threw.
int32_t RavBGIORDerive::GetErrorNo() {
  return Guard<int32_t>(1002, [&] { return m_reader != nullptr ? m_reader->GetErrorNo() : m_savedErrorNo; });
}

// Makes the image and size ready but does not begin a read. Call BeginRead first, because the base
// version of it sets the current line back to 0.
int16_t RavBGIORDerive::SkipLines(int32_t rows) {
  return Guard(kCaught, [&]() -> int16_t {
    if (m_reader == nullptr) return -6;
    const int16_t status = EnsureReady();
    if (status != 0) return status;
    return m_reader->SkipLines(rows);
  });
}

// Without a reader, attaching and detaching count as done and answer 0, not an error.
int16_t RavBGIORDerive::Attach(int32_t value) {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->Attach(value) : int16_t{0}; });
}

int16_t RavBGIORDerive::Detach() {
  return Guard(kCaught, [&]() -> int16_t { return m_reader != nullptr ? m_reader->Detach() : int16_t{0}; });
}

uint8_t RavBGIORDerive::IsAttached() {
  return Guard<uint8_t>(0, [&] { return m_reader != nullptr ? m_reader->IsAttached() : uint8_t{0}; });
}

// Writes just the terminator, so one byte of room is enough; null is accepted.
int16_t RavBGIORDerive::GetClassTag(char* text) {
  if (text != nullptr) *text = '\0';
  return 0;
}
