// STUB: stand-ins for the foundation's typed buffers and engine string, which
// are being written alongside the TIFF/EXIF classes.  They carry only the
// operations the TIFF/EXIF code uses, under the names the real classes have
// (Alloc, Free, Detach, GetAt, GetValidCount, SetData, Assign; the string's
// operator=, operator+=, SetLengthCopy, GetLength and text conversion).
//
// The classes are named ..._stub and only aliased to the engine names, so they
// never clash with the real classes in a link.  When RavZ/foundation/RavZBuffer.h
// and RavZ/foundation/RavZString.h land, this file is deleted and the aliases
// are replaced by those includes (RavZString_stub is then renamed RavZString
// where it is used).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "RavZ/foundation/RavZTiffExifRational.h"

// Stub of RavZBuffer<T> for plain element types: owned block, count, valid
// count (-1 = all elements in use).
template <class T>
class RavZBuffer_stub {
 public:
  RavZBuffer_stub() = default;
  RavZBuffer_stub(const RavZBuffer_stub& other) { CopyFrom(other); }
  RavZBuffer_stub& operator=(const RavZBuffer_stub& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  virtual ~RavZBuffer_stub() {
    if (m_owned) Free();
  }

  virtual int16_t Free() {
    if (m_data == nullptr) return -1;
    delete[] m_data;
    m_data = nullptr;
    m_count = 0;
    m_validCount = -1;
    return 0;
  }
  // Count elements (value-initialised); null for count <= 0 or when the
  // block cannot be had.
  virtual T* Alloc(int32_t count, bool own = true) {
    if (m_owned) Free();
    m_data = nullptr;
    m_count = 0;
    if (count > 0) {
      m_data = new (std::nothrow) T[static_cast<size_t>(count)]();
      if (m_data) m_count = count;
    }
    m_owned = own;
    m_validCount = -1;
    return m_data;
  }
  virtual T* Detach() {
    if (!m_owned) return nullptr;
    m_owned = false;
    return m_data;
  }
  T* AllocWithRetry(int32_t count, bool own, int32_t /*retries*/) { return Alloc(count, own); }

  int32_t GetValidCount() const {
    return (m_validCount < 0 || m_validCount > m_count) ? m_count : m_validCount;
  }
  void SetValidCount(int32_t n) { m_validCount = n; }
  T* GetAt(int32_t index) const { return m_data ? m_data + index : nullptr; }

  // Fills from a caller's array: n <= 0 or no values frees the buffer.
  int16_t SetData(const T* values, int32_t n, int32_t extra) {
    if (values != nullptr && values == m_data && n == GetValidCount()) return 0;
    if (extra < 0) return -1;
    if (values == nullptr || n <= 0) return Free();
    T* copy = new (std::nothrow) T[static_cast<size_t>(n)];
    if (copy == nullptr) return -1;
    std::memcpy(copy, values, sizeof(T) * static_cast<size_t>(n));
    if (Alloc(n + extra, true) == nullptr) {
      delete[] copy;
      return -1;
    }
    std::memcpy(m_data, copy, sizeof(T) * static_cast<size_t>(n));
    delete[] copy;
    return 0;
  }

 private:
  void CopyFrom(const RavZBuffer_stub& other) {
    const int32_t n = other.GetValidCount();
    if (Alloc(n, true) != nullptr && n > 0) std::memcpy(m_data, other.m_data, sizeof(T) * static_cast<size_t>(n));
  }

  T* m_data = nullptr;
  int32_t m_count = 0;
  bool m_owned = true;
  int32_t m_validCount = -1;
};

class RavZBufferINT8U_stub : public RavZBuffer_stub<uint8_t> {
 public:
  // Copies the other buffer's elements in use; onto itself nothing happens.
  RavZBufferINT8U_stub& Assign(const RavZBufferINT8U_stub& other) {
    if (this != &other) RavZBuffer_stub<uint8_t>::operator=(other);
    return *this;
  }
};
class RavZBufferINT8S_stub : public RavZBuffer_stub<int8_t> {};
class RavZBufferINT16U_stub : public RavZBuffer_stub<uint16_t> {};
class RavZBufferINT16S_stub : public RavZBuffer_stub<int16_t> {};
class RavZBufferINT32U_stub : public RavZBuffer_stub<uint32_t> {};
class RavZBufferINT32S_stub : public RavZBuffer_stub<int32_t> {};
class RavZBufferFLT32_stub : public RavZBuffer_stub<float> {};
class RavZBufferFLT64_stub : public RavZBuffer_stub<double> {};
class RavZBufferRavZTiffExifRational_stub : public RavZBuffer_stub<RavZTiffExifRational> {};
class RavZBufferRavZTiffExifSrational_stub : public RavZBuffer_stub<RavZTiffExifSrational> {};

using RavZBufferINT8U = RavZBufferINT8U_stub;
using RavZBufferINT8S = RavZBufferINT8S_stub;
using RavZBufferINT16U = RavZBufferINT16U_stub;
using RavZBufferINT16S = RavZBufferINT16S_stub;
using RavZBufferINT32U = RavZBufferINT32U_stub;
using RavZBufferINT32S = RavZBufferINT32S_stub;
using RavZBufferFLT32 = RavZBufferFLT32_stub;
using RavZBufferFLT64 = RavZBufferFLT64_stub;
using RavZBufferRavZTiffExifRational = RavZBufferRavZTiffExifRational_stub;
using RavZBufferRavZTiffExifSrational = RavZBufferRavZTiffExifSrational_stub;

// Stub of the engine string: an 8-bit text.
class RavZString_stub {
 public:
  RavZString_stub() = default;
  RavZString_stub(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit like the engine string

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  operator const char*() const { return m_text.c_str(); }
  RavZString_stub& operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
  }
  RavZString_stub& operator+=(const char* text) {
    if (text) m_text += text;
    return *this;
  }
  RavZString_stub& operator+=(char ch) {
    m_text += ch;
    return *this;
  }
  // The first n characters of text, stopping at a zero byte.
  void SetLengthCopy(const char* text, unsigned n) {
    m_text.clear();
    if (text == nullptr) return;
    m_text.assign(text, strnlen(text, n));
  }
  void Empty() { m_text.clear(); }

 private:
  std::string m_text;
};


