// GUID helpers and the memory and file streams.
#include "platform/rav_com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rav_codepage.h"
#include "platform/rav_file.h"
#include "platform/rav_memory.h"

// Compares, prints and parses GUIDs, answers interface queries, counts module locks and builds
// IStream objects over memory or a file. The create functions at the end fill a shared state
// block, then wrap it in a stream at position 0. A stream and its clones hold that block through a
// shared_ptr: the bytes or the file handle are common to them, while each has its own position.
// The mutex in the block guards both and is not recursive, so no stream method that takes it may
// be called with it held. CopyTo is built on the virtual Read, and SeekTarget does the position
// arithmetic for both kinds of stream.
bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// Data4 is split 2 + 6 bytes around the last dash, so IID_IStream prints as
// {0000000C-0000-0000-C000-000000000046}. That is 38 characters, and the 39th byte takes the
// terminator.
void RavPlatformGuidToString(REFGUID g, char out[39]) {
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Checks the text against a fixed shape while collecting 32 hex digits, then assembles the fields
// from them. The GUID is written only after the whole text has passed, so a failed parse leaves it
// untouched.
bool RavPlatformGuidFromString(const char* text, GUID* guid) {
  if (text == nullptr || guid == nullptr || std::strlen(text) != 38) return false;
  static const char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  BYTE nibbles[32];
  int n = 0;
  for (int i = 0; i < 38; ++i) {
    char c = text[i];
    if (kShape[i] != 'X') {
      if (c != kShape[i]) return false;
      continue;
    }
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    nibbles[n++] = static_cast<BYTE>(v);
  }
  // Joins count digits, most significant first: digits 0 to 7 of "0000000C" give 12. Eight digits
  // are the most a uint32_t can hold.
  auto take = [&nibbles](int first, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | nibbles[first + i];
    return v;
  };
  guid->Data1 = take(0, 8);
  guid->Data2 = static_cast<WORD>(take(8, 4));
  guid->Data3 = static_cast<WORD>(take(12, 4));
  // The last 16 digits fill Data4 two at a time; i = 7 reads digits 30 and 31, so "46" becomes
  // 0x46.
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<BYTE>(take(16 + 2 * i, 2));
  return true;
}

// malloc(0) may return null, which callers would take for a failed allocation, so a request for 0
// bytes asks for 1.
void* CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

// The same pointer is stored whichever IID matched, so this suits only objects whose answered
// interfaces form a single inheritance chain. The caller owns the added reference and must Release
// it.
HRESULT RavComQueryInterface(IUnknown* self, REFIID iid, void** object, const IID* const* answered, size_t count) {
  if (object == nullptr) return E_POINTER;
  bool match = iid == IID_IUnknown;
  for (size_t i = 0; i < count && !match; ++i) match = iid == *answered[i];
  if (!match) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  self->AddRef();
  *object = self;
  return S_OK;
}

namespace {
std::atomic<LONG> g_moduleLocks{0};
}  // namespace

void RavComModuleLock(bool lock) {
  if (lock) {
    g_moduleLocks.fetch_add(1);
  } else {
    // Never below 0, whatever the caller's balance.
    LONG v = g_moduleLocks.load();
    // A failed exchange reloads v, so the test for v > 0 runs again on the current count. If two
    // threads unlock at count 1, one stores 0 and the other then sees 0 and stops.
    while (v > 0 && !g_moduleLocks.compare_exchange_weak(v, v - 1)) {
    }
  }
}

LONG RavComModuleLockCount() { return g_moduleLocks.load(); }

namespace {

// Positions travel through the signed LARGE_INTEGER, so they must stay within the positive half of
// 64 bits.
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(INT64_MAX);

// New position for a seek; false (position unchanged) before the start, past
// the largest position, or for an unknown origin.
bool SeekTarget(uint64_t current, uint64_t size, LARGE_INTEGER move, DWORD origin, uint64_t* target) {
  uint64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = current; break;
    case STREAM_SEEK_END: base = size; break;
    default: return false;
  }
  int64_t m = move.QuadPart;
  if (m < 0) {
    // Negating INT64_MIN directly would overflow. Adding 1 first keeps the value in range: for m =
    // -4 this is 3 + 1 = 4, and for INT64_MIN it is 2^63.
    uint64_t back = static_cast<uint64_t>(-(m + 1)) + 1;  // |m| without overflow
    if (back > base) return false;
    *target = base - back;
  } else {
    // Compares against the room left instead of adding first, so the sum is known to fit before it
    // is formed.
    if (static_cast<uint64_t>(m) > kMaxPosition - base) return false;
    *target = base + static_cast<uint64_t>(m);
  }
  return *target <= kMaxPosition;
}

// Shared implementation of the stream interfaces; the bytes behind it are
// the derived class's.
class StreamBase : public RavComObjectBase<IStream> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_ISequentialStream, &IID_IStream};
    return RavComQueryInterface(this, iid, object, kAnswered, 2);
  }

  // Copies in chunks of up to 64 KB through Read and the target's Write, moving both positions.
  // For cb = 100000 with 70000 bytes left, it reads 65536, then 4464 of the 34464 wanted, and
  // stops with S_OK and 70000 read. No lock is held between the calls, so the target may be a
  // clone sharing this stream's mutex.
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (read) read->QuadPart = 0;
    if (written) written->QuadPart = 0;
    if (target == nullptr) return STG_E_INVALIDPOINTER;
    try {
      std::vector<BYTE> chunk(65536);
      uint64_t left = cb.QuadPart;
      uint64_t totalRead = 0, totalWritten = 0;
      HRESULT hr = S_OK;
      while (left > 0) {
        ULONG want = static_cast<ULONG>(left < chunk.size() ? left : chunk.size());
        ULONG got = 0;
        hr = Read(chunk.data(), want, &got);
        if (FAILED(hr)) break;
        totalRead += got;
        ULONG put = 0;
        if (got > 0) {
          HRESULT w = target->Write(chunk.data(), got, &put);
          // Counted before the result is checked, so bytes the target reports along with a failure
          // still reach the caller's total.
          totalWritten += put;
          if (FAILED(w)) {
            hr = w;
            break;
          }
        }
        // Read answers S_FALSE at the end of the stream, which is a normal end for a copy and must
        // not be returned as its result.
        hr = S_OK;
        if (got < want) break;  // end of this stream
        left -= got;
      }
      if (read) read->QuadPart = totalRead;
      if (written) written->QuadPart = totalWritten;
      return hr;
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
};

// --- memory stream -------------------------------------------------------------

struct MemoryBytes {
  std::mutex mutex;
  std::vector<BYTE> bytes;
  std::wstring name;  // empty: the stream has no name
};

// A memory stream never grows beyond physical memory.
uint64_t MemoryStreamLimit() {
  // Determined once, on the first call; if no physical size is reported, 4 GiB is used.
  static const uint64_t limit = [] {
    MEMORYSTATUSEX ms{};
    GlobalMemoryStatusEx(&ms);
    return ms.ullTotalPhys ? ms.ullTotalPhys : (1ull << 32);
  }();
  return limit;
}

class MemoryStream final : public StreamBase {
 public:
  MemoryStream(std::shared_ptr<MemoryBytes> bytes, uint64_t position)
      : m_shared(std::move(bytes)), m_position(position) {}

  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    uint64_t size = m_shared->bytes.size();
    // A position past the end gives 0 available bytes; plain subtraction would wrap to a huge
    // unsigned count.
    uint64_t avail = m_position < size ? size - m_position : 0;
    ULONG n = static_cast<ULONG>(avail < cb ? avail : cb);
    if (n > 0) std::memcpy(buffer, m_shared->bytes.data() + m_position, n);
    m_position += n;
    if (read) *read = n;
    return n == cb ? S_OK : S_FALSE;
  }

  // Stores all cb bytes or none: the limit and the allocation are settled before anything is
  // copied or the position moves.
  HRESULT Write(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (buffer == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    uint64_t end = m_position + cb;  // the position is at most INT64_MAX
    if (end > MemoryStreamLimit()) return STG_E_MEDIUMFULL;
    try {
      // resize fills new elements with zeros, which also covers a gap. With 10 bytes stored,
      // position 20 and cb = 5, the size becomes 25 and bytes 10 to 19 are zero.
      if (end > m_shared->bytes.size()) m_shared->bytes.resize(static_cast<size_t>(end));
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(m_shared->bytes.data() + m_position, buffer, cb);
    m_position = end;
    if (written) *written = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    uint64_t target = 0;
    if (!SeekTarget(m_position, m_shared->bytes.size(), move, origin, &target)) return STG_E_INVALIDFUNCTION;
    m_position = target;
    if (newPosition) newPosition->QuadPart = target;
    return S_OK;
  }

  // Clones see the new size at once. A position left beyond a shortened end is valid: reads there
  // return 0 bytes and a write extends the stream again.
  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (newSize.QuadPart > MemoryStreamLimit()) return STG_E_MEDIUMFULL;
    try {
      m_shared->bytes.resize(static_cast<size_t>(newSize.QuadPart));
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT Commit(DWORD) override { return S_OK; }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    // Fields not filled below stay zero; in particular a null pwcsName tells the caller there is
    // no name to free.
    std::memset(stat, 0, sizeof(*stat));
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = m_shared->bytes.size();
    stat->grfMode = STGM_READWRITE;
    if (!(flags & STATFLAG_NONAME) && !m_shared->name.empty()) {
      // The extra element is the terminator. The caller frees the copy with CoTaskMemFree.
      const size_t n = m_shared->name.size() + 1;
      auto* wide = static_cast<wchar_t*>(CoTaskMemAlloc(n * sizeof(wchar_t)));
      if (wide == nullptr) return STG_E_INSUFFICIENTMEMORY;
      std::memcpy(wide, m_shared->name.c_str(), n * sizeof(wchar_t));
      stat->pwcsName = wide;
    }
    return S_OK;
  }

  HRESULT Clone(IStream** clone) override {
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    uint64_t position;
    {
      // The lock covers only the read of the position, since another thread may be moving it. The
      // bytes themselves are shared, so later writes through either stream show in both.
      std::lock_guard<std::mutex> lock(m_shared->mutex);
      position = m_position;
    }
    auto* copy = new (std::nothrow) MemoryStream(m_shared, position);
    if (!copy) return E_OUTOFMEMORY;
    *clone = copy;
    return S_OK;
  }

 private:
  std::shared_ptr<MemoryBytes> m_shared;
  uint64_t m_position;  // guarded by m_shared->mutex
};

// --- file stream -----------------------------------------------------------------

struct OpenFile {
  std::mutex mutex;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;
  DWORD mode = STGM_READ;
  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Turns file errors with a storage counterpart into STG_E codes and wraps the rest as Win32
// HRESULTs. Callers pass GetLastError() straight in, before unlocking or closing anything could
// replace the value.
HRESULT HresultFromFileError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return STG_E_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND: return STG_E_PATHNOTFOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return STG_E_ACCESSDENIED;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return STG_E_MEDIUMFULL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return E_OUTOFMEMORY;
    default: return HRESULT_FROM_WIN32(error);
  }
}

// The handle has a single file pointer for all clones, so it cannot serve as a stream's position.
// Each transfer first moves it to m_position under the lock.
class FileStream final : public StreamBase {
 public:
  FileStream(std::shared_ptr<OpenFile> file, uint64_t position) : m_file(std::move(file)), m_position(position) {}

  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    // The access mode is a value in the low two bits, not a set of flags: STGM_READ is 0 and can
    // only be recognised by comparing after the mask. STGM_READWRITE (2) passes both this test and
    // the one in Write.
    if ((m_file->mode & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> lock(m_file->mutex);
    if (!MoveTo(m_position)) return STG_E_SEEKERROR;
    DWORD got = 0;
    if (!ReadFile(m_file->handle, buffer, cb, &got, nullptr)) return STG_E_READFAULT;
    m_position += got;
    if (read) *read = got;
    return got == cb ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (buffer == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    if ((m_file->mode & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    if (cb == 0) return S_OK;
    std::lock_guard<std::mutex> lock(m_file->mutex);
    if (!MoveTo(m_position)) return STG_E_SEEKERROR;
    DWORD put = 0;
    if (!WriteFile(m_file->handle, buffer, cb, &put, nullptr)) {
      // Fetched right after the failed call, while the lock is still held.
      DWORD error = GetLastError();
      return (error == ERROR_DISK_FULL || error == ERROR_NOT_ENOUGH_QUOTA) ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }
    // Advances by what was really written, so the position stays right after a short write.
    m_position += put;
    if (written) *written = put;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard<std::mutex> lock(m_file->mutex);
    LARGE_INTEGER size{};
    // Only a seek from the end needs the size; for the other origins it stays 0 and SeekTarget
    // ignores it. The handle's own pointer is not moved here.
    if (origin == STREAM_SEEK_END && !GetFileSizeEx(m_file->handle, &size)) return STG_E_SEEKERROR;
    uint64_t target = 0;
    if (!SeekTarget(m_position, static_cast<uint64_t>(size.QuadPart), move, origin, &target))
      return STG_E_INVALIDFUNCTION;
    m_position = target;
    if (newPosition) newPosition->QuadPart = target;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    if ((m_file->mode & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    // A larger value would turn negative when MoveTo stores it in a LARGE_INTEGER.
    if (newSize.QuadPart > kMaxPosition) return STG_E_INVALIDFUNCTION;
    std::lock_guard<std::mutex> lock(m_file->mutex);
    // SetEndOfFile cuts or extends at the file pointer, so the pointer must be moved first.
    // m_position is left alone, and the next Read or Write moves the pointer back to it.
    if (!MoveTo(newSize.QuadPart) || !SetEndOfFile(m_file->handle)) return HresultFromFileError(GetLastError());
    return S_OK;
  }

  HRESULT Commit(DWORD) override {
    // A stream opened for reading has nothing to flush, so this succeeds without touching the
    // handle.
    if ((m_file->mode & 3) == STGM_READ) return S_OK;
    std::lock_guard<std::mutex> lock(m_file->mutex);
    return FlushFileBuffers(m_file->handle) ? S_OK : STG_E_WRITEFAULT;
  }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof(*stat));
    std::lock_guard<std::mutex> lock(m_file->mutex);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_file->handle, &size)) return HresultFromFileError(GetLastError());
    GetFileTime(m_file->handle, &stat->ctime, &stat->atime, &stat->mtime);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    stat->grfMode = m_file->mode;
    if (!(flags & STATFLAG_NONAME)) {
      // Only the last path component is reported: "data/a.bin" gives "a.bin", and a path without a
      // slash is used whole.
      size_t slash = m_file->path.find_last_of('/');
      std::string name = slash == std::string::npos ? m_file->path : m_file->path.substr(slash + 1);
      // The first call asks for the size, terminator included, so "a.bin" needs 6. If the name is
      // not valid UTF-8 the answer is 0, and Stat still succeeds with a null name.
      int n = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
      if (n > 0) {
        auto* wide = static_cast<wchar_t*>(CoTaskMemAlloc(static_cast<SIZE_T>(n) * sizeof(wchar_t)));
        if (!wide) return E_OUTOFMEMORY;
        MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide, n);
        stat->pwcsName = wide;
      }
    }
    return S_OK;
  }

  HRESULT Clone(IStream** clone) override {
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    uint64_t position;
    {
      std::lock_guard<std::mutex> lock(m_file->mutex);
      position = m_position;
    }
    // The clone shares the open handle instead of reopening the path, so the file stays open until
    // both streams are released.
    auto* copy = new (std::nothrow) FileStream(m_file, position);
    if (!copy) return E_OUTOFMEMORY;
    *clone = copy;
    return S_OK;
  }

 private:
  // Puts the shared handle's pointer at this stream's position (under the
  // file's lock).
  bool MoveTo(uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(m_file->handle, to, nullptr, FILE_BEGIN) != FALSE;
  }

  std::shared_ptr<OpenFile> m_file;
  uint64_t m_position;  // guarded by m_file->mutex
};

}  // namespace

HRESULT RavPlatformCreateMemoryStream(const void* data, SIZE_T size, IStream** stream) {
  return RavPlatformCreateNamedMemoryStream(data, size, nullptr, stream);
}

// Copies the data and the name, so the caller may free both afterwards. The new stream starts with
// a count of 1, and that reference belongs to the caller.
HRESULT RavPlatformCreateNamedMemoryStream(const void* data, SIZE_T size, const wchar_t* name, IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  if (data == nullptr && size > 0) return E_INVALIDARG;
  try {
    auto bytes = std::make_shared<MemoryBytes>();
    // A std::wstring must not be assigned from a null pointer, so a null name leaves the member
    // empty.
    if (name != nullptr) bytes->name = name;
    if (size > 0) bytes->bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    *stream = new MemoryStream(std::move(bytes), 0);
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

// Checks the mode, opens the file and hands the handle to a shared OpenFile, so a later failure,
// such as no memory for the stream, closes it again.
HRESULT RavPlatformCreateFileStream(const char* path, DWORD mode, IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  if (path == nullptr) return STG_E_INVALIDPOINTER;
  DWORD rw = mode & 3;
  // The mask lets 3 through, which is none of the three access modes.
  if (rw > STGM_READWRITE) return STG_E_INVALIDFLAG;
  // Creating would empty an existing file, and a read-only stream could then put nothing into it.
  if ((mode & STGM_CREATE) && rw == STGM_READ) return STG_E_INVALIDFLAG;
  DWORD access = rw == STGM_READ ? GENERIC_READ : rw == STGM_WRITE ? GENERIC_WRITE : (GENERIC_READ | GENERIC_WRITE);
  DWORD disposition = (mode & STGM_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
  try {
    auto file = std::make_shared<OpenFile>();
    file->handle = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->handle == INVALID_HANDLE_VALUE) return HresultFromFileError(GetLastError());
    file->path = path;
    file->mode = mode;
    *stream = new FileStream(std::move(file), 0);
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}
