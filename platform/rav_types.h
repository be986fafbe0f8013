// Basic Windows-style types, status values and records used throughout the
// engine.  Widths follow the 32-bit Windows ABI the stored formats were laid
// out for: LONG and DWORD are 32 bits even though `long` is 64 bits here.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using SIZE_T = size_t;
using HRESULT = int32_t;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;

#ifndef TRUE
// The guards leave a definition alone that another header made before this one.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The largest DWORD: a finite count must stay below it, since the two could not be told apart.
constexpr DWORD INFINITE = 0xFFFFFFFFu;

// HRESULT values with their documented bit patterns.
constexpr HRESULT rav_hr(uint32_t v) { return static_cast<HRESULT>(v); }
constexpr HRESULT S_OK = 0;
// Not negative, so SUCCEEDED holds for it although a comparison with S_OK fails; choose the test
// by whether the two successes differ to the caller.
constexpr HRESULT S_FALSE = 1;
// From here on bit 31 is set and the signed value is negative: 0x80004001 becomes -2147467263, and
// FAILED tests that sign.
constexpr HRESULT E_NOTIMPL = rav_hr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = rav_hr(0x80004002u);
constexpr HRESULT E_POINTER = rav_hr(0x80004003u);
constexpr HRESULT E_ABORT = rav_hr(0x80004004u);
constexpr HRESULT E_FAIL = rav_hr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = rav_hr(0x8000FFFFu);
// The low word of an 0x8007 code is a Win32 error number: 5 here, 6 for E_HANDLE, 14 for
// E_OUTOFMEMORY.
constexpr HRESULT E_ACCESSDENIED = rav_hr(0x80070005u);
constexpr HRESULT E_HANDLE = rav_hr(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = rav_hr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = rav_hr(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = rav_hr(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = rav_hr(0x80040111u);
// Storage codes have their own high word, 0x8003, so STG_E_ACCESSDENIED compares unequal to
// E_ACCESSDENIED though both end in 5.
constexpr HRESULT STG_E_INVALIDFUNCTION = rav_hr(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = rav_hr(0x80030002u);
constexpr HRESULT STG_E_PATHNOTFOUND = rav_hr(0x80030003u);
constexpr HRESULT STG_E_ACCESSDENIED = rav_hr(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = rav_hr(0x80030006u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = rav_hr(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = rav_hr(0x80030009u);
constexpr HRESULT STG_E_WRITEFAULT = rav_hr(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = rav_hr(0x8003001Eu);
constexpr HRESULT STG_E_SEEKERROR = rav_hr(0x80030019u);
constexpr HRESULT STG_E_MEDIUMFULL = rav_hr(0x80030070u);
constexpr HRESULT STG_E_INVALIDPARAMETER = rav_hr(0x80030057u);
constexpr HRESULT STG_E_INVALIDFLAG = rav_hr(0x800300FFu);
constexpr HRESULT STG_E_CANTSAVE = rav_hr(0x80030103u);
constexpr HRESULT STG_E_REVERTED = rav_hr(0x80030102u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

// The words overlay QuadPart low word first, which fits a little-endian machine: LowPart 0 with
// HighPart 1 reads as 4294967296.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

// With both words all ones this reads as the largest 64-bit value, where LARGE_INTEGER gives -1.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

// 100-nanosecond intervals since 1601-01-01 UTC, split into two words.
struct FILETIME {
  // Two DWORDs need only 4-byte alignment, so join them by a 64-bit shift, not through a pointer
  // cast.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
