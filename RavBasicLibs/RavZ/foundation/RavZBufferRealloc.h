// The growable typed buffer on the C run-time heap: Resize keeps the
// contents.  Elements are plain records (copied bytewise by the heap).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "RavZ/foundation/RavZBuffer.h"

template <class T>
class RavZBufferRealloc : public RavZBuffer<T> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "growable buffers hold plain records only");

 public:
  RavZBufferRealloc() noexcept = default;
  RavZBufferRealloc(int32_t count, bool own) { Alloc(count, own); }
  RavZBufferRealloc(const RavZBufferRealloc& other) : RavZBuffer<T>() {
    this->m_retryCount = other.m_retryCount;
    if (Alloc(other.GetValidCount(), true)) std::copy_n(other.m_data, this->m_count, this->m_data);
  }
  RavZBufferRealloc& operator=(const RavZBufferRealloc& other) {
    RavZBuffer<T>::operator=(other);
    return *this;
  }
  ~RavZBufferRealloc() override {
    if (this->m_owned) RavZBufferRealloc::Free();
  }

  int16_t Free() override {
    if (!this->m_data) return -1;
    if (this->m_owned && (!this->m_mirror || *this->m_mirror)) {
      std::free(this->m_data);
      RavZBufferByteCounter.Sub(Bytes(this->m_count));
    }
    this->m_data = nullptr;
    this->m_count = 0;
    if (this->m_mirror) *this->m_mirror = nullptr;
    this->m_validCount = -1;
    return 0;
  }

  T* Alloc(int32_t n, bool own) override {
    if (this->m_owned) Free();
    this->m_data = nullptr;
    this->m_count = 0;
    size_t bytes = 0;
    if (n > 0 && RavZBufferByteSize(n, sizeof(T), &bytes)) {
      void* block = RavZBufferAllocWithRetries(bytes, this->m_retryCount, [bytes] { return std::malloc(bytes); });
      if (block) {
        this->m_data = static_cast<T*>(block);
        this->m_count = n;
      }
    }
    this->m_owned = own;
    this->m_validCount = -1;
    return this->m_data;
  }

  // Grows or shrinks the block to n elements, keeping the contents.  n <= 0
  // frees (when owned) and answers null; a failure answers null with the
  // old block and count unchanged.  The mirror is not updated.
  virtual T* Resize(int32_t n) {
    if (n <= 0) {
      if (this->m_owned) Free();
      return nullptr;
    }
    size_t bytes = 0;
    if (!RavZBufferByteSize(n, sizeof(T), &bytes)) return nullptr;
    // A block this buffer does not own is never handed to realloc: the
    // contents move into a new block of its own.
    const bool owned = this->m_owned && this->m_data;
    T* old = this->m_data;
    const size_t oldBytes = static_cast<size_t>(Bytes(this->m_count));
    void* block = RavZBufferAllocWithRetries(bytes, this->m_retryCount, [&]() -> void* {
      if (owned) return std::realloc(old, bytes);
      void* fresh = std::malloc(bytes);
      if (fresh && old) std::memcpy(fresh, old, std::min(bytes, oldBytes));
      return fresh;
    });
    if (!block) return nullptr;
    if (owned) RavZBufferByteCounter.Sub(static_cast<int64_t>(oldBytes));
    this->m_data = static_cast<T*>(block);
    this->m_count = n;
    this->m_owned = 1;
    this->m_validCount = -1;
    return this->m_data;
  }

 private:
  static int64_t Bytes(int32_t n) noexcept { return static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T)); }
};
