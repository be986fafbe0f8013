// PROPVARIANT ownership rules: everything a value points to lives in task
// memory or is a counted interface reference.
#include "platform/rav_ole.h"

#include <cstring>
#include <cwchar>

namespace {

// Copies the element bytes into a new task-memory block, which suits only element types that own
// nothing; string and variant vectors are copied one element at a time in PropVariantCopy.
template <class T>
HRESULT CopyArray(RavCountedArray<T>& target, const RavCountedArray<T>& source) {
  // The target arrives as a bitwise copy of the source, so it is emptied first; otherwise a
  // failure would leave it pointing at the source's block.
  target.cElems = 0;
  target.pElems = nullptr;
  if (source.cElems == 0) return S_OK;
  if (source.pElems == nullptr) return E_INVALIDARG;
  // The product is formed in 64 bits: 0x20000000 elements of 8 bytes make 0x100000000, which 32
  // bits would wrap to 0 and let pass the limit below.
  const uint64_t bytes = static_cast<uint64_t>(source.cElems) * sizeof(T);
  if (bytes > 0x7FFFFFFFu) return E_OUTOFMEMORY;
  auto* elements = static_cast<T*>(CoTaskMemAlloc(static_cast<SIZE_T>(bytes)));
  if (elements == nullptr) return E_OUTOFMEMORY;
  std::memcpy(static_cast<void*>(elements), source.pElems, static_cast<size_t>(bytes));
  target.pElems = elements;
  target.cElems = source.cElems;
  return S_OK;
}

char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(CoTaskMemAlloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

wchar_t* CopyWide(const wchar_t* text) {
  const size_t n = std::wcslen(text) + 1;
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(n * sizeof(wchar_t)));
  if (copy) std::memcpy(copy, text, n * sizeof(wchar_t));
  return copy;
}

}  // namespace

void PropVariantInit(PROPVARIANT* value) {
  // Zero bytes also set vt to VT_EMPTY, so the result is a valid empty value.
  if (value != nullptr) std::memset(static_cast<void*>(value), 0, sizeof(*value));
}

// Chooses what to free from vt alone, so vt must match the union member that was filled. Vectors
// of variants are cleared by recursion.
HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return S_OK;
  HRESULT hr = S_OK;
  switch (value->vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: case VT_PTR:
      break;
    case VT_LPSTR: CoTaskMemFree(value->pszVal); break;
    case VT_LPWSTR: CoTaskMemFree(value->pwszVal); break;
    case VT_CLSID: CoTaskMemFree(value->puuid); break;
    case VT_BLOB: CoTaskMemFree(value->blob.pBlobData); break;
    case VT_UNKNOWN:
      if (value->punkVal) value->punkVal->Release();
      break;
    case VT_VECTOR | VT_I1: case VT_VECTOR | VT_UI1: case VT_VECTOR | VT_I2: case VT_VECTOR | VT_UI2:
    case VT_VECTOR | VT_I4: case VT_VECTOR | VT_UI4: case VT_VECTOR | VT_I8: case VT_VECTOR | VT_UI8:
    case VT_VECTOR | VT_R4: case VT_VECTOR | VT_R8:
      // Every counted array has the same layout; free through one member.
      CoTaskMemFree(value->caub.pElems);
      break;
    case VT_VECTOR | VT_LPSTR:
      // The pointer test in the condition skips a vector that has a count but no array.
      for (ULONG i = 0; i < value->calpstr.cElems && value->calpstr.pElems; ++i)
        CoTaskMemFree(value->calpstr.pElems[i]);
      CoTaskMemFree(value->calpstr.pElems);
      break;
    case VT_VECTOR | VT_VARIANT:
      for (ULONG i = 0; i < value->capropvar.cElems && value->capropvar.pElems; ++i)
        PropVariantClear(&value->capropvar.pElems[i]);
      CoTaskMemFree(value->capropvar.pElems);
      break;
    default:
      hr = DISP_E_BADVARTYPE;
      break;
  }
  // After this a second clear finds VT_EMPTY and frees nothing twice.
  PropVariantInit(value);
  return hr;
}

// Builds the result in a local value and stores it in the target at the end. The target's former
// content is overwritten without being freed, so a caller that owns something there must clear it
// first.
HRESULT PropVariantCopy(PROPVARIANT* target, const PROPVARIANT* source) {
  if (target == nullptr || source == nullptr) return E_INVALIDARG;
  // The bitwise copy already completes plain values and VT_PTR. The owning types below must
  // replace the copied pointer, or two values would free the same block.
  PROPVARIANT copy = *source;
  HRESULT hr = S_OK;
  switch (source->vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: case VT_PTR:
      break;
    case VT_LPSTR:
      if (source->pszVal && (copy.pszVal = CopyText(source->pszVal)) == nullptr) hr = E_OUTOFMEMORY;
      break;
    case VT_LPWSTR:
      if (source->pwszVal && (copy.pwszVal = CopyWide(source->pwszVal)) == nullptr) hr = E_OUTOFMEMORY;
      break;
    case VT_CLSID:
      if (source->puuid) {
        copy.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (copy.puuid) *copy.puuid = *source->puuid;
        else hr = E_OUTOFMEMORY;
      }
      break;
    case VT_BLOB:
      // A blob of size 0 is copied with a null pointer, whatever pointer the source holds.
      copy.blob.pBlobData = nullptr;
      if (source->blob.cbSize > 0) {
        if (source->blob.pBlobData == nullptr) return E_INVALIDARG;
        copy.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(source->blob.cbSize));
        if (copy.blob.pBlobData) std::memcpy(copy.blob.pBlobData, source->blob.pBlobData, source->blob.cbSize);
        else hr = E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
      // The object is shared, not duplicated; the added reference balances the Release made when
      // the copy is cleared.
      if (copy.punkVal) copy.punkVal->AddRef();
      break;
    case VT_VECTOR | VT_I1: case VT_VECTOR | VT_UI1: hr = CopyArray(copy.caub, source->caub); break;
    case VT_VECTOR | VT_I2: case VT_VECTOR | VT_UI2: hr = CopyArray(copy.caui, source->caui); break;
    case VT_VECTOR | VT_I4: case VT_VECTOR | VT_UI4: hr = CopyArray(copy.caul, source->caul); break;
    case VT_VECTOR | VT_I8: case VT_VECTOR | VT_UI8: hr = CopyArray(copy.cauh, source->cauh); break;
    case VT_VECTOR | VT_R4: hr = CopyArray(copy.caflt, source->caflt); break;
    case VT_VECTOR | VT_R8: hr = CopyArray(copy.cadbl, source->cadbl); break;
    case VT_VECTOR | VT_LPSTR:
    case VT_VECTOR | VT_VARIANT: {
      const bool texts = source->vt == (VT_VECTOR | VT_LPSTR);
      const ULONG n = texts ? source->calpstr.cElems : source->capropvar.cElems;
      // calpstr and capropvar have the same layout, so emptying one empties both.
      copy.capropvar.cElems = 0;
      copy.capropvar.pElems = nullptr;
      if (n == 0) break;
      const size_t size = texts ? sizeof(LPSTR) : sizeof(PROPVARIANT);
      if (static_cast<uint64_t>(n) * size > 0x7FFFFFFFu) return E_OUTOFMEMORY;
      void* elements = CoTaskMemAlloc(static_cast<SIZE_T>(n) * size);
      if (elements == nullptr) return E_OUTOFMEMORY;
      // Zeroed elements read as null strings or VT_EMPTY variants, so a cleanup part-way through
      // meets no stray pointers.
      std::memset(elements, 0, static_cast<size_t>(n) * size);
      PROPVARIANT partial;
      PropVariantInit(&partial);
      // The type must be set before the loops, because the cleanup below picks its branch by it.
      partial.vt = source->vt;
      if (texts) {
        partial.calpstr.pElems = static_cast<LPSTR*>(elements);
        partial.calpstr.cElems = n;
        for (ULONG i = 0; i < n && hr == S_OK; ++i)
          if (source->calpstr.pElems[i] && (partial.calpstr.pElems[i] = CopyText(source->calpstr.pElems[i])) == nullptr)
            hr = E_OUTOFMEMORY;
      } else {
        partial.capropvar.pElems = static_cast<PROPVARIANT*>(elements);
        partial.capropvar.cElems = n;
        for (ULONG i = 0; i < n && hr == S_OK; ++i)
          hr = PropVariantCopy(&partial.capropvar.pElems[i], &source->capropvar.pElems[i]);
      }
      if (hr != S_OK) {
        // If the third of five strings cannot be allocated, this frees the first two and the
        // array; the source keeps its own.
        PropVariantClear(&partial);
        PropVariantInit(target);
        return hr;
      }
      copy = partial;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (hr != S_OK) {
    // A case that arrives here with an error holds no new block, so there is nothing to free
    // before the target is emptied.
    PropVariantInit(target);
    return hr;
  }
  *target = copy;
  return S_OK;
}
