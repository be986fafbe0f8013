/*
 * Gives byte-level access to files, either through a Win32 file handle with a system call per
 * operation or through a mapped view whose position is a plain counter. The front object picks one
 * way in Open, holds that object by pointer and passes later calls to it. A read with a null
 * destination lends a pointer instead of copying, so its lifetime depends on the object that
 * served it. Failures show up as 0 bytes or -1, and 0 from a read can also mean the end of the
 * file.
 */
#include "RavZ/foundation/RavZBGFio.h"

#include <cstring>
#include <new>

#include "platform/rav_file.h"

bool RavZBGFioUseMapping() { return true; }

// ---------------------------------------------------------------------------
// RavZBGFio

HANDLE RavZBGFio::kClosed() { return INVALID_HANDLE_VALUE; }

// Close leaves the read block alone, so the destructor has to free the block as well as the
// handle.
RavZBGFio::~RavZBGFio() {
  FreeReadBlock();
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
}

void RavZBGFio::FreeReadBlock() {
  delete[] m_readBlock;
  m_readBlock = nullptr;
}

int32_t RavZBGFio::OpenRead(const char* path) {
  // An object can be reopened without an explicit Close; the old handle is released first. A lent
  // block from the earlier file survives this.
  if (m_handle != INVALID_HANDLE_VALUE) Close();
  m_handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  return m_handle == INVALID_HANDLE_VALUE ? -1 : 0;
}

int32_t RavZBGFio::OpenWrite(const char* path) {
  if (m_handle != INVALID_HANDLE_VALUE) Close();
  // Read access is requested too, so that written data can be read back through the same handle
  // after a Seek.
  m_handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_handle == INVALID_HANDLE_VALUE ? -1 : 0;
}

// Closing twice is harmless and answers 0 both times. A pointer lent by Read stays valid here,
// because the block is not freed.
int32_t RavZBGFio::Close() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  return 0;
}

uint32_t RavZBGFio::Read(void* dst, uint32_t n, const void** out) {
  if (m_handle == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  if (dst) return ReadFile(m_handle, dst, n, &got, nullptr) ? got : 0;

  // The previous block goes before the first step that can fail, so an earlier lent pointer is
  // dead even if this read answers 0.
  FreeReadBlock();
  // The block holds at most the bytes left in the file, whatever n says.
  LARGE_INTEGER size{}, zero{}, pos{};
  // Size and position are taken in 64 bits, and a move by zero from the current place reports the
  // position without changing it.
  if (!GetFileSizeEx(m_handle, &size) || !SetFilePointerEx(m_handle, zero, &pos, FILE_CURRENT)) return 0;
  const int64_t left = size.QuadPart > pos.QuadPart ? size.QuadPart - pos.QuadPart : 0;
  // With 100 bytes in the file, the position at 90 and n = 64, left is 10 and n becomes 10. The
  // cast cannot lose bits, since left is below n here.
  if (static_cast<int64_t>(n) > left) n = static_cast<uint32_t>(left);
  // At the end of the file *out is not written, so a caller must look at the count before using
  // the pointer.
  if (n == 0) return 0;
  m_readBlock = new (std::nothrow) uint8_t[n];
  if (!m_readBlock) return 0;
  if (!ReadFile(m_handle, m_readBlock, n, &got, nullptr)) {
    FreeReadBlock();
    return 0;
  }
  if (out) *out = m_readBlock;
  return got;
}

uint32_t RavZBGFio::Write(const void* src, uint32_t n) {
  if (m_handle == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  return WriteFile(m_handle, src, n, &written, nullptr) ? written : 0;
}

int32_t RavZBGFio::Seek(int32_t offset, int32_t origin) {
  if (m_handle == INVALID_HANDLE_VALUE) return -1;
  const DWORD from = origin == 0 ? FILE_BEGIN : origin == 2 ? FILE_END : FILE_CURRENT;
  // Moving beyond the end of the file succeeds here, whereas the mapped object stops at its size
  // and answers -1.
  return SetFilePointer(m_handle, offset, nullptr, from) == INVALID_SET_FILE_POINTER ? -1 : 0;
}

uint32_t RavZBGFio::GetSize() {
  if (m_handle == INVALID_HANDLE_VALUE) return 0;
  const DWORD size = GetFileSize(m_handle, nullptr);
  // An empty file and a failed query both give 0.
  return size == INVALID_FILE_SIZE ? 0 : size;
}

uint32_t RavZBGFio::Tell() {
  if (m_handle == INVALID_HANDLE_VALUE) return 0;
  return SetFilePointer(m_handle, 0, nullptr, FILE_CURRENT);
}

// ---------------------------------------------------------------------------
// RavZBGFioMemMap1

RavZBGFioMemMap1::~RavZBGFioMemMap1() { CloseMapped(); }

int32_t RavZBGFioMemMap1::OpenMapped(const char* path) {
  // The old view is dropped before the new file is tried, so a failed open leaves the object
  // closed, not on its former file.
  CloseMapped();
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  // Positions are 32-bit: a file whose size has a high half cannot be read
  // through them and is refused.
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  if (size == INVALID_FILE_SIZE || high != 0) {
    CloseHandle(file);
    return -1;
  }
  // Windows refuses to map a file of zero length, which is why an empty file ends in -1.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, size, nullptr);
  if (!mapping) {
    CloseHandle(file);
    return -1;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  if (!view) {
    CloseHandle(mapping);
    CloseHandle(file);
    return -1;
  }
  // Members are set after every step has succeeded; until then the handles are locals and each
  // failure path closes those it has.
  m_file = file;
  m_mapping = mapping;
  m_view = static_cast<const uint8_t*>(view);
  m_size = size;
  m_position = 0;
  m_mapped = true;
  m_open = true;
  return 0;
}

void RavZBGFioMemMap1::CloseMapped() {
  if (m_open) {
    if (m_mapped) {
      // Pointers lent by Read lead straight into this view and become invalid at this point.
      UnmapViewOfFile(m_view);
      CloseHandle(m_mapping);
    }
    CloseHandle(m_file);
  }
  m_open = false;
  m_mapped = false;
  m_file = nullptr;
  m_mapping = nullptr;
  m_view = nullptr;
  m_size = 0;
  m_position = 0;
}

uint32_t RavZBGFioMemMap1::Read(void* dst, uint32_t n, const void** out) {
  if (!m_open) return 0;
  // The position never passes the size (Seek keeps it there), so the bytes
  // left cannot wrap; a count above them is cut to them.
  const uint32_t left = m_size - m_position;
  // With size 100, position 96 and n = 10, the read delivers 4 bytes and stops at 100; the next
  // one delivers 0.
  if (n > left) n = left;
  // Without dst, *out is set even when n was cut to 0, and then it points at the end of the view.
  // With both null the call just advances the position.
  if (dst) {
    if (n) std::memcpy(dst, m_view + m_position, n);
  } else if (out) {
    *out = m_view + m_position;
  }
  m_position += n;
  return n;
}

uint32_t RavZBGFioMemMap1::Write(const void*, uint32_t) { return 0; }

int32_t RavZBGFioMemMap1::Seek(int32_t offset, int32_t origin) {
  // Unsigned wrap-around makes negative offsets work: from position 10, -4 gives 6, while -20
  // gives a huge value that fails the size test below.
  const uint32_t delta = static_cast<uint32_t>(offset);
  uint32_t next;
  if (origin == 0)
    next = delta;
  else if (origin == 2)
    next = m_size + delta;
  else
    next = m_position + delta;
  // Landing exactly on the size counts as failure: Seek(0, 2) moves to the end yet answers -1.
  if (next < m_size) {
    m_position = next;
    return 0;
  }
  m_position = m_size;
  return -1;
}

// ---------------------------------------------------------------------------
// RavZBGFioMemMap

RavZBGFioMemMap::~RavZBGFioMemMap() {
  delete m_mapped;
  delete m_plain;
}

int32_t RavZBGFioMemMap::Open(const char* path) {
  // Close must come before a second Open, so at most one of the two pointers is set at a time.
  if (m_plain || m_mapped) return -1;
  if (RavZBGFioUseMapping()) {
    auto* mapped = new (std::nothrow) RavZBGFioMemMap1;
    if (!mapped) return -1;
    if (mapped->OpenMapped(path) != 0) {
      delete mapped;
      return -1;
    }
    // The pointer is stored after a successful open, so a failed one leaves nothing held and Open
    // can be tried again.
    m_mapped = mapped;
  } else {
    auto* plain = new (std::nothrow) RavZBGFio;
    if (!plain) return -1;
    if (plain->OpenRead(path) != 0) {
      delete plain;
      return -1;
    }
    m_plain = plain;
  }
  return 0;
}

int32_t RavZBGFioMemMap::Close() {
  if (m_mapped) {
    m_mapped->CloseMapped();
    // Deleting the held object ends the life of pointers lent by Read in both ways, unlike
    // RavZBGFio::Close on its own.
    delete m_mapped;
    m_mapped = nullptr;
  } else if (m_plain) {
    m_plain->Close();
    delete m_plain;
    m_plain = nullptr;
  } else {
    return -1;
  }
  return 0;
}

bool RavZBGFioMemMap::IsOpen() const {
  if (m_mapped) return m_mapped->IsOpen();
  if (m_plain) return m_plain->IsOpen();
  return false;
}

RavZBGFioBase* RavZBGFioMemMap::Held() const {
  if (m_mapped) return m_mapped;
  return m_plain;
}

uint32_t RavZBGFioMemMap::Read(void* dst, uint32_t n, const void** out) {
  RavZBGFioBase* held = Held();
  return held ? held->Read(dst, n, out) : 0;
}

// Writes give 0 in both ways: the mapped object refuses them and the plain one was opened with
// read access alone.
uint32_t RavZBGFioMemMap::Write(const void* src, uint32_t n) {
  RavZBGFioBase* held = Held();
  return held ? held->Write(src, n) : 0;
}

int32_t RavZBGFioMemMap::Seek(int32_t offset, int32_t origin) {
  RavZBGFioBase* held = Held();
  return held ? held->Seek(offset, origin) : -1;
}

uint32_t RavZBGFioMemMap::GetSize() {
  RavZBGFioBase* held = Held();
  return held ? held->GetSize() : 0;
}

uint32_t RavZBGFioMemMap::Tell() {
  RavZBGFioBase* held = Held();
  return held ? held->Tell() : 0;
}
