// Typed values and the small COM interfaces around them: PROPVARIANT with
// its init, clear and copy, IEnumUnknown, IPropertyBag2 and the global
// interface table.  Layouts follow the platform's declarations so that code
// written against them reads the same; ownership follows the platform's
// rules (strings, blobs and vectors in task memory, interface values
// referenced), so PropVariantClear frees what any producer put in.
#pragma once

#include <cstdint>

#include "platform/rav_com.h"

using VARTYPE = uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using FLOAT = float;
using DOUBLE = double;
using LPSTR = char*;
using LPWSTR = wchar_t*;
using CLIPFORMAT = WORD;
using VARIANT_BOOL = int16_t;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_PTR = 26,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_BLOB = 65,
  VT_CLSID = 72,
  VT_VECTOR = 0x1000,
};

struct BLOB {
  ULONG cbSize;
  BYTE* pBlobData;
};

struct tagPROPVARIANT;
template <class T>
struct RavCountedArray {
  ULONG cElems;
  T* pElems;
};
using CAC = RavCountedArray<CHAR>;
using CAUB = RavCountedArray<UCHAR>;
using CAI = RavCountedArray<SHORT>;
using CAUI = RavCountedArray<USHORT>;
using CAL = RavCountedArray<LONG>;
using CAUL = RavCountedArray<ULONG>;
using CAH = RavCountedArray<LARGE_INTEGER>;
using CAUH = RavCountedArray<ULARGE_INTEGER>;
using CAFLT = RavCountedArray<FLOAT>;
using CADBL = RavCountedArray<DOUBLE>;
using CALPSTR = RavCountedArray<LPSTR>;
using CAPROPVARIANT = RavCountedArray<tagPROPVARIANT>;

struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    LARGE_INTEGER hVal;
    ULARGE_INTEGER uhVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    LPSTR pszVal;
    LPWSTR pwszVal;
    IUnknown* punkVal;
    CLSID* puuid;
    BLOB blob;
    void* byref;  // VT_PTR: a pointer the value does not own
    CAC cac;
    CAUB caub;
    CAI cai;
    CAUI caui;
    CAL cal;
    CAUL caul;
    CAH cah;
    CAUH cauh;
    CAFLT caflt;
    CADBL cadbl;
    CALPSTR calpstr;
    CAPROPVARIANT capropvar;
  };
};
using PROPVARIANT = tagPROPVARIANT;
using VARIANT = tagPROPVARIANT;

constexpr HRESULT DISP_E_BADVARTYPE = rav_hr(0x80020008u);
constexpr HRESULT STG_E_INVALIDPARAMETER_OLE = rav_hr(0x80030057u);

// Empties a value without freeing anything.
void PropVariantInit(PROPVARIANT* value);
// Frees what the value owns (task-memory strings, blobs and vectors,
// interface references, nested variants) and empties it.  S_OK, or
// DISP_E_BADVARTYPE (value emptied all the same) for a type it does not know.
HRESULT PropVariantClear(PROPVARIANT* value);
// A deep copy: E_OUTOFMEMORY (target empty) when memory runs out.
HRESULT PropVariantCopy(PROPVARIANT* target, const PROPVARIANT* source);
inline HRESULT VariantClear(VARIANT* value) { return PropVariantClear(value); }

// --- IEnumUnknown ---------------------------------------------------------------

constexpr IID IID_IEnumUnknown = {0x00000100, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IEnumUnknown : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IUnknown** elements, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumUnknown** enumerator) = 0;
};

// --- IPropertyBag2 ----------------------------------------------------------------

constexpr IID IID_IPropertyBag2 = {0x22F55882, 0x280B, 0x11D0, {0xA8, 0xA9, 0x00, 0xA0, 0xC9, 0x0C, 0x20, 0x04}};
constexpr DWORD PROPBAG2_TYPE_UNDEFINED = 0;
constexpr DWORD PROPBAG2_TYPE_DATA = 1;

struct PROPBAG2 {
  DWORD dwType;
  VARTYPE vt;
  CLIPFORMAT cfType;
  DWORD dwHint;
  LPOLESTR pstrName;
  CLSID clsid;
};

class IErrorLog : public IUnknown {
 public:
  virtual HRESULT AddError(LPCOLESTR propertyName, void* exceptionInfo) = 0;
};

class IPropertyBag2 : public IUnknown {
 public:
  virtual HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog* errorLog, VARIANT* values, HRESULT* errors) = 0;
  virtual HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) = 0;
  virtual HRESULT CountProperties(ULONG* count) = 0;
  virtual HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* actual) = 0;
  virtual HRESULT LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* errorLog) = 0;
};

// --- Global interface table ---------------------------------------------------------

constexpr IID IID_IGlobalInterfaceTable = {0x00000146, 0x0000, 0x0000,
                                           {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr CLSID CLSID_StdGlobalInterfaceTable = {0x00000323, 0x0000, 0x0000,
                                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// One process-wide table of interface references under cookies: in one
// process all threads share the objects, so a registered reference is
// handed back as it is (with a new reference).
class IGlobalInterfaceTable : public IUnknown {
 public:
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) = 0;
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) = 0;
};
