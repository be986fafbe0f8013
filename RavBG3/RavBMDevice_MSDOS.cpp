/*
 * Gives readers, writers and folder listers access to disk files through the Windows file calls.
 * The reader pulls the whole file into memory during Open and lets go of the handle at once, so
 * later reads and seeks touch only its own block. The writer instead keeps its handle open, and
 * its reads, writes and seeks all share that handle's file pointer. The lister takes a snapshot of
 * a folder that Next walks through by cursor. The registry at the end creates the device that
 * makes these objects.
 */
#include "RavBG3/RavBMDevice_MSDOS.h"

#include <cstring>
#include <new>

RavBMRead_MSDOS::~RavBMRead_MSDOS() { Close(); }

int16_t RavBMRead_MSDOS::Open(const char* path, const void* /*data*/, int32_t /*size*/) {
  // An earlier block is dropped first, so after a failed Open the reader is closed rather than
  // still holding the previous file.
  Close();
  if (path == nullptr) return -1;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  int16_t status = -1;
  // Sizes and positions are kept as int32_t, hence the upper limit. An empty file is refused, so a
  // non-null m_data always goes with at least one byte.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= 0x7FFFFFFF) {
    const auto bytes = static_cast<int32_t>(size.QuadPart);
    auto* data = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (data != nullptr) {
      int32_t total = 0;
      // ReadFile may deliver less than asked, so the loop continues at the offset reached: for 10
      // bytes arriving as 6 and 4, the second read starts at 6. Zero bytes means the file ended
      // early.
      while (total < bytes) {
        DWORD got = 0;
        if (!ReadFile(file, data + total, static_cast<DWORD>(bytes - total), &got, nullptr) || got == 0) break;
        total += static_cast<int32_t>(got);
      }
      // The members change only once every byte has arrived, so a partly read file is never
      // visible to callers.
      if (total == bytes) {
        m_data = data;
        m_size = bytes;
        m_position = 0;
        status = 0;
      } else {
        delete[] data;
      }
    }
  }
  CloseHandle(file);
  return status;
}

int16_t RavBMRead_MSDOS::Close() {
  if (m_data == nullptr) return -1;
  delete[] m_data;
  m_data = nullptr;
  m_size = -1;
  m_position = 0;
  return 0;
}

const uint8_t* RavBMRead_MSDOS::ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) {
  return RavBMReadFromBlock(m_data, m_size, &m_position, count, countOut, buffer, status);
}

int16_t RavBMRead_MSDOS::Seek(int32_t offset, int32_t origin) {
  if (m_data == nullptr) return -1;
  if (origin < 0 || origin > 2) return -3;
  // The shared rule clamps instead of failing: with 100 bytes, an absolute seek to 150 lands on
  // 100 and still answers 0.
  m_position = RavBMSeekRule(m_position, m_size, offset, origin);
  return 0;
}

RavBMWrite_MSDOS::~RavBMWrite_MSDOS() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  delete[] m_block;
}

int16_t RavBMWrite_MSDOS::OpenWith(const char* path, DWORD disposition) {
  // A second open is refused while a handle is held, since overwriting m_file would leak it.
  if (path == nullptr || m_file != INVALID_HANDLE_VALUE) return -1;
  m_file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_file == INVALID_HANDLE_VALUE ? -1 : 0;
}

int16_t RavBMWrite_MSDOS::Close() {
  if (m_file == INVALID_HANDLE_VALUE) return -1;
  CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  return 0;
}

const uint8_t* RavBMWrite_MSDOS::ReadBlock(int32_t count, int32_t* countOut, void* buffer) {
  if (countOut != nullptr) *countOut = 0;
  if (m_file == INVALID_HANDLE_VALUE || count < 0) return nullptr;
  uint8_t* target = static_cast<uint8_t*>(buffer);
  // Reading into a caller's buffer frees the internal block, so a pointer returned by an earlier
  // null-buffer read becomes invalid here.
  if (target != nullptr) {
    delete[] m_block;
    m_block = nullptr;
    m_capacity = 0;
  } else {
    if (m_capacity < count) {
      // The new block is obtained before the old one is freed, so m_block and m_capacity still
      // agree if allocation fails.
      auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(count)];
      if (block == nullptr) return nullptr;
      delete[] m_block;
      m_block = block;
      m_capacity = count;
    }
    target = m_block;
  }
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with zero bytes, so callers must look at *countOut,
  // not only at the returned pointer.
  if (!ReadFile(m_file, target, static_cast<DWORD>(count), &got, nullptr)) return nullptr;
  if (countOut != nullptr) *countOut = static_cast<int32_t>(got);
  return target;
}

int16_t RavBMWrite_MSDOS::Write(int32_t count, int32_t* countOut, const void* buffer) {
  if (countOut != nullptr) *countOut = 0;
  if (m_file == INVALID_HANDLE_VALUE || buffer == nullptr || count < 0) return -1;
  DWORD written = 0;
  if (!WriteFile(m_file, buffer, static_cast<DWORD>(count), &written, nullptr)) return -1;
  if (countOut != nullptr) *countOut = static_cast<int32_t>(written);
  return 0;
}

int16_t RavBMWrite_MSDOS::Seek(int32_t offset, int32_t origin) {
  if (m_file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER now{};
  // These origin codes differ from the Windows ones, where 0 is the beginning and 1 the current
  // position, so they must be translated. For origin 1 the offset is added to the end: -10 in a
  // 100-byte file gives 90.
  switch (origin) {
    case 0:
      return SetFilePointerEx(m_file, distance, &now, FILE_CURRENT) ? 0 : -1;
    case 1:
      return SetFilePointerEx(m_file, distance, &now, FILE_END) ? 0 : -1;
    case 2:
      return SetFilePointerEx(m_file, distance, &now, FILE_BEGIN) && now.QuadPart == offset ? 0 : -1;
    default:
      return -3;
  }
}

int32_t RavBMWrite_MSDOS::Tell() {
  if (m_file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER zero{};
  LARGE_INTEGER now{};
  // Moving by zero from the current position reports the file pointer without changing it.
  if (!SetFilePointerEx(m_file, zero, &now, FILE_CURRENT)) return -1;
  return static_cast<int32_t>(now.QuadPart);
}

int32_t RavBMWrite_MSDOS::GetSize() {
  if (m_file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_file, &size) || size.QuadPart > 0x7FFFFFFF) return -1;
  return static_cast<int32_t>(size.QuadPart);
}

int16_t RavBMDir_MSDOS::Open(const RavBFilePath* path) {
  // A lister that is already open must be closed before it can list another folder.
  if (m_listed != 0 || path == nullptr) return -1;
  RavBFilePath folder;
  folder.Assign(*path);
  // Only the folder part of the path matters; its file name is blanked for the listing and
  // replaced by each found name below.
  folder.SetFileName("");
  std::vector<std::string> names;
  if (!RavPlatformListFolder(folder.GetFullPath(), "*.*", &names)) return -1;
  m_entries.clear();
  for (const std::string& name : names) {
    RavBFilePath entry;
    entry.Assign(*path);
    entry.SetFileName(name.c_str());
    m_entries.emplace_back(entry.GetFullPath());
  }
  m_cursor = 0;
  m_listed = 1;
  return 0;
}

int16_t RavBMDir_MSDOS::Close() {
  m_entries.clear();
  m_cursor = 0;
  m_listed = 0;
  return 0;
}

int16_t RavBMDir_MSDOS::Next(RavBFilePath* out) {
  if (m_listed == 0 || m_cursor >= m_entries.size()) return -1;
  // A null out skips an entry, because the cursor advances either way.
  if (out != nullptr) out->SetFullPath(m_entries[m_cursor].c_str());
  ++m_cursor;
  return 0;
}

int16_t RavBMDir_MSDOS::Position(int32_t index, int32_t origin) {
  if (origin != 2) return -3;
  return index >= 0 && static_cast<size_t>(index) <= m_entries.size() ? 0 : -1;
}

int16_t RavBMDevice_MSDOS::GetClassTag(char* text) {
  // The caller's buffer needs at least 7 bytes, the terminator included.
  std::strcpy(text, "MS-DOS");
  return 0;
}

RavBMRead* RavBMDevice_MSDOS::NewReader() { return new (std::nothrow) RavBMRead_MSDOS; }
RavBMWrite* RavBMDevice_MSDOS::NewWriter() { return new (std::nothrow) RavBMWrite_MSDOS; }
RavBMDir* RavBMDevice_MSDOS::NewDir() { return new (std::nothrow) RavBMDir_MSDOS; }

RavBDLL* RavBMDeviceAccess::NewObject(int32_t index) {
  if (index != 0) return nullptr;
  // Index 0 yields a RavBMDevice_MSDOS, which is what makes the static_cast in NewDevice valid.
  return new (std::nothrow) RavBMDevice_MSDOS;
}

int16_t RavBMDeviceAccess::DeleteObject(RavBDLL* object) {
  delete object;
  return 0;
}

RavBMDevice* RavBMDeviceAccess::NewDeviceForName(const char* text) {
  RavBFilePath path(text);
  return NewDeviceForPath(&path);
}

// The path is ignored, so every name and path gets the same kind of device, or null when memory
// runs out.
RavBMDevice* RavBMDeviceAccess::NewDeviceForPath(const RavBFilePath* /*path*/) { return NewDevice(0); }
