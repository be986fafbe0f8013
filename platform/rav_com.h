// COM basics: GUIDs, IUnknown with reference counting, the class factory and
// IStream, with two streams of our own, over memory and over a file.
//
// Stream semantics (both implementations):
// - Read copies what is there from the position: S_OK when all cb bytes were
//   read, S_FALSE with the short count when the end came first;
// - Write at a position past the end fills the gap with zeros and grows the
//   stream;
// - Seek to a position before the start fails with STG_E_INVALIDFUNCTION and
//   leaves the position; positions past the end are allowed;
// - SetSize truncates or zero-extends and leaves the position;
// - Clone shares the bytes, with its own position (starting at the
//   original's);
// - Stat gives the type STGTY_STREAM, the size and the open mode, and the name
//   (allocated with CoTaskMemAlloc) unless STATFLAG_NONAME; a memory stream
//   has the name it was created with, if any;
// - LockRegion / UnlockRegion are not supported (STG_E_INVALIDFUNCTION);
//   Commit flushes a file stream; Revert does nothing (no transactions).
// No exception leaves a method; a failed allocation answers E_OUTOFMEMORY.
#pragma once

#include <atomic>
#include <new>

#include "platform/rav_types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b ? TRUE : FALSE; }
inline BOOL IsEqualIID(REFIID a, REFIID b) { return a == b ? TRUE : FALSE; }
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b ? TRUE : FALSE; }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

// Text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (39 bytes with the
// terminator) and its parse (case-insensitive; false for anything else).
void RavPlatformGuidToString(REFGUID guid, char out[39]);
bool RavPlatformGuidFromString(const char* text, GUID* guid);

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Task memory (for results that the caller frees, such as Stat names).
void* CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void* block);

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Objects are destroyed by their last Release, never through an interface.
  virtual ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, ULONG cb, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG cb, ULONG* written) = 0;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_CREATE = 0x1000;

constexpr DWORD STGC_DEFAULT = 0;

// <fcntl.h> defines LOCK_WRITE as a macro under _GNU_SOURCE (obsolete
// mandatory locks, unused here); the lock type below takes the name.
#undef LOCK_WRITE
constexpr DWORD LOCK_WRITE = 1;
constexpr DWORD LOCK_EXCLUSIVE = 2;
constexpr DWORD LOCK_ONLYONCE = 4;

struct STATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;
};

// Reference counting for an object implementing Interface (a chain ending in
// IUnknown): AddRef and Release with the count starting at 1, deletion on the
// last Release.  The object supplies QueryInterface, for which
// RavComQueryInterface answers the common cases.
template <class Interface>
class RavComObjectBase : public Interface {
 public:
  ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RavComObjectBase() = default;
  ~RavComObjectBase() override = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

// QueryInterface over a list of IIDs the object answers with its one
// interface pointer self (IID_IUnknown is always among them): AddRefs and
// stores self, or stores null and answers E_NOINTERFACE.  E_POINTER for a
// null out pointer.
HRESULT RavComQueryInterface(IUnknown* self, REFIID iid, void** object, const IID* const* answered, size_t count);

// Process-wide count of server locks (IClassFactory::LockServer) that keeps
// the module loaded; a library may unload when it is 0 and no object lives.
void RavComModuleLock(bool lock);
LONG RavComModuleLockCount();

// Class factory for a default-constructible class T built on
// RavComObjectBase: CreateInstance makes a T and asks it for the interface
// (the new object dies again when it does not have it); aggregation is not
// supported (CLASS_E_NOAGGREGATION).
template <class T>
class RavComClassFactory final : public RavComObjectBase<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IClassFactory};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    T* instance = new (std::nothrow) T();
    if (instance == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = instance->QueryInterface(iid, object);
    instance->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    RavComModuleLock(lock != FALSE);
    return S_OK;
  }
};

// A growable stream over memory, starting with a copy of size bytes of data
// (data may be null for an empty stream).  The stream is readable and
// writable; it answers with one reference.
HRESULT RavPlatformCreateMemoryStream(const void* data, SIZE_T size, IStream** stream);
// The same with a name that Stat reports (null or empty: no name), as a
// stream opened by a host for a named file would have.
HRESULT RavPlatformCreateNamedMemoryStream(const void* data, SIZE_T size, const wchar_t* name, IStream** stream);

// A stream over a file through the platform file calls.  mode: STGM_READ,
// STGM_WRITE or STGM_READWRITE, plus STGM_CREATE to create or truncate the
// file (otherwise it must exist: STG_E_FILENOTFOUND).
HRESULT RavPlatformCreateFileStream(const char* path, DWORD mode, IStream** stream);
