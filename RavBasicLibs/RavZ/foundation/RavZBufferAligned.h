// The aligned form of the typed buffer: requests of up to N bytes live in
// storage inside the buffer object (no heap call, no booking); larger ones
// come from the aligned heap on a 16-byte boundary, or 256 bytes from 4096
// bytes on.  The automatic choice, once made, stays with the buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZPixel32.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/foundation/RavZPixel96.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"
#include "platform/rav_memory.h"

template <class T, int N>
class RavZBufferAligned : public RavZBuffer<T> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "aligned buffers hold plain records only");
  static_assert(N > 0, "inline storage must not be empty");

 public:
  RavZBufferAligned() noexcept = default;
  RavZBufferAligned(int32_t count, bool own) { Alloc(count, own); }
  RavZBufferAligned(const RavZBufferAligned& other) : RavZBuffer<T>() {
    this->m_retryCount = other.m_retryCount;
    if (Alloc(other.GetValidCount(), true)) std::copy_n(other.m_data, this->m_count, this->m_data);
  }
  RavZBufferAligned& operator=(const RavZBufferAligned& other) {
    RavZBuffer<T>::operator=(other);
    return *this;
  }
  ~RavZBufferAligned() override {
    if (this->m_owned) RavZBufferAligned::Free();
  }

  int16_t Free() override;
  T* Alloc(int32_t count, bool own) override;
  T* Detach() override;

  // 0 = automatic; else the boundary in bytes (1 keeps small requests
  // inline without an automatic choice).
  void SetAlignment(uint32_t alignment) noexcept { m_alignment = alignment; }
  uint32_t GetAlignment() const noexcept { return m_alignment; }
  // Offset within the block that is to lie on the boundary.
  void SetAlignmentOffset(uint32_t offset) noexcept { m_alignmentOffset = offset; }
  bool IsInline() const noexcept { return this->m_data && this->m_data == InlineData(); }

  void* m_heapBlock = nullptr;
  uint32_t m_alignment = 0;
  uint32_t m_alignmentOffset = 0;
  alignas(16) unsigned char m_inline[N];

 private:
  T* InlineData() const noexcept { return reinterpret_cast<T*>(const_cast<unsigned char*>(m_inline)); }
};

template <class T, int N>
int16_t RavZBufferAligned<T, N>::Free() {
  if (!this->m_data) return -1;
  if (!this->m_mirror || *this->m_mirror) {
    if (this->m_data == m_heapBlock) {
      // Only an owned block is released (see RavZBuffer<T>::Free).
      if (this->m_owned) {
        RavPlatformAlignedFree(m_heapBlock);
        RavZBufferByteCounter.Sub(static_cast<int64_t>(this->m_count) * static_cast<int64_t>(sizeof(T)));
      }
    } else if (this->m_data != InlineData()) {
      // 1071: the record's fixed line in the report (docs/kept-behaviours.md).
      RavZDebugAssert(0, "RavZBuffer", 1071,
                      "RavZBufferAligned::DeleteFunc() : ここが呼ばれることはありません。", 0);
    }
  }
  this->m_count = 0;
  this->m_data = nullptr;
  m_heapBlock = nullptr;
  if (this->m_mirror) *this->m_mirror = nullptr;
  this->m_validCount = -1;
  return 0;
}

template <class T, int N>
T* RavZBufferAligned<T, N>::Alloc(int32_t n, bool own) {
  if (this->m_owned) Free();
  this->m_data = nullptr;
  this->m_count = 0;
  m_heapBlock = nullptr;
  size_t bytes = 0;
  if (n > 0 && RavZBufferByteSize(n, sizeof(T), &bytes)) {
    if (m_alignment == 0) {
      if (bytes >= 4096)
        m_alignment = 256;
      else if (bytes > static_cast<size_t>(N))
        m_alignment = 16;
    }
    if ((m_alignment == 0 || m_alignment == 1) && bytes <= static_cast<size_t>(N)) {
      this->m_data = InlineData();
      this->m_count = n;
    } else {
      const size_t alignment = m_alignment, offset = m_alignmentOffset;
      m_heapBlock = RavZBufferAllocWithRetries(bytes, this->m_retryCount, [=] {
        return RavPlatformAlignedOffsetMalloc(bytes, alignment, offset);
      });
      if (m_heapBlock) {
        this->m_data = static_cast<T*>(m_heapBlock);
        this->m_count = n;
      }
    }
  }
  this->m_owned = own;
  this->m_validCount = -1;
  return this->m_data;
}

template <class T, int N>
T* RavZBufferAligned<T, N>::Detach() {
  // A heap block cannot be released by the caller's ordinary free: only
  // inline data is handed out (and was never booked).
  if (!this->m_owned || !this->m_data || this->m_data != InlineData()) return nullptr;
  this->m_owned = 0;
  return this->m_data;
}

// The typed buffers (N = 128).
#define RAVZ_BUFFER_ALIGNED_CLASS(Name, Type)                                                 \
  class Name : public RavZBufferAligned<Type, 128> {                                           \
   public:                                                                                     \
    Name() noexcept = default;                                                                 \
    Name(int32_t count, bool own) : RavZBufferAligned<Type, 128>(count, own) {}                \
    Name(const Name& other) = default;                                                         \
    Name& operator=(const Name& other) = default;                                              \
  }

RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferINT8S, int8_t);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferINT16U, uint16_t);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferINT16S, int16_t);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferINT32U, uint32_t);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferINT32S, int32_t);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferFLT32, float);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferFLT64, double);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferRAVZPIXEL32, _RAVZPIXEL32);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferRAVZPIXEL48, _RAVZPIXEL48);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferRAVZPIXEL64, _RAVZPIXEL64);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferRAVZPIXEL96, _RAVZPIXEL96);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferRAVZVECTOR2, _RAVZVECTOR2);
RAVZ_BUFFER_ALIGNED_CLASS(RavZBufferRAVZVECTOR3, _RAVZVECTOR3);

#undef RAVZ_BUFFER_ALIGNED_CLASS

// The engine's general byte block.
class RavZBufferINT8U : public RavZBufferAligned<uint8_t, 128> {
 public:
  RavZBufferINT8U() noexcept = default;
  RavZBufferINT8U(int32_t count, bool own) : RavZBufferAligned<uint8_t, 128>(count, own) {}
  RavZBufferINT8U(const RavZBufferINT8U& other) = default;
  RavZBufferINT8U& operator=(const RavZBufferINT8U& other) = default;

  // Takes over the other's retry count and copies its elements in use; a
  // copy onto itself does nothing.
  RavZBufferINT8U& Assign(const RavZBufferINT8U& other) {
    if (&other == this) return *this;
    m_retryCount = other.m_retryCount;
    const int32_t n = other.GetValidCount();
    if (Alloc(n, true) && n > 0) std::copy_n(other.m_data, n, m_data);
    return *this;
  }
};
