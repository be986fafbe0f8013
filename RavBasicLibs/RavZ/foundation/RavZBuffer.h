// The engine's typed array: a heap block of T with its element count, an
// owned flag, an optional mirror pointer and a retry count.  A refused
// allocation waits 10, 20, 30 ... ms and tries again, up to the retry count;
// every block is booked on RavZBufferByteCounter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZInterlockedCounter.h"

// Process-wide default retry count (0 until start-up sets it): 0, or -1 for
// a negative n (the default is then unchanged).
int16_t RavZBufferSetDefaultRetryCount(int32_t n);
int32_t RavZBufferGetDefaultRetryCount();

// A pause hint, then a sleep of ms milliseconds.
void RavZSleep(uint32_t ms);

// Test seams, both null in production.  The failure hook is asked before
// every allocation attempt of every typed buffer, and of a few large blocks
// made elsewhere (curve tables, the paged memory's handle table); true makes
// the attempt fail.  The sleep hook replaces the retry sleeps.
using RavZBufferAllocFailHook = bool (*)(size_t bytes);
using RavZBufferRetrySleepHook = void (*)(uint32_t ms);
void RavZBufferSetAllocFailHook(RavZBufferAllocFailHook hook);
void RavZBufferSetRetrySleepHook(RavZBufferRetrySleepHook hook);
bool RavZBufferAllocShouldFail(size_t bytes);
void RavZBufferRetrySleep(uint32_t ms);

// n elements of elementSize bytes as a byte count; false when it cannot be
// represented (such a request fails at once, without booking or retrying).
inline bool RavZBufferByteSize(int32_t n, size_t elementSize, size_t* bytes) {
  if (n <= 0) {
    *bytes = 0;
    return true;
  }
  size_t count = static_cast<size_t>(n);
  if (elementSize != 0 && count > static_cast<size_t>(PTRDIFF_MAX) / elementSize) return false;
  *bytes = count * elementSize;
  return true;
}

// The retry loop of every typed buffer: books bytes, then asks attempt()
// for the block; a refusal books the bytes off again and, until retries are
// used up, sleeps 10 x (i + 1) ms before the next attempt.  A refusal that
// was counted as given up while attempt() ran (the tiled-buffer host's
// allocation-failure handler has waited for memory already, or gives up at
// once while memory stays short) ends the loop at once: the waiting stays
// bounded for all allocations of the operation together (another
// operation's give-ups do not end this one's retries).  Returns the block (bytes stay
// booked) or null (nothing booked, the failure counted in
// RavZAllocationFailures.h).
template <class F>
auto RavZBufferAllocWithRetries(size_t bytes, int32_t retries, F attempt) -> decltype(attempt()) {
  for (int32_t i = 0;; ++i) {
    RavZBufferByteCounter.Add(static_cast<int64_t>(bytes));
    const uint64_t failures = RavZAllocationFailuresHere();
    auto block = RavZBufferAllocShouldFail(bytes) ? nullptr : attempt();
    if (block) return block;
    RavZBufferByteCounter.Sub(static_cast<int64_t>(bytes));
    if (i >= retries || RavZAllocationFailuresHere() != failures) {
      RavZCountAllocationFailure();
      return nullptr;
    }
    RavZBufferRetrySleep(static_cast<uint32_t>(10 * (i + 1)));
  }
}

// Common root of every typed buffer.
class RavZBufferBase {};

template <class T>
class RavZBuffer : public RavZBufferBase {
 public:
  RavZBuffer() noexcept : m_retryCount(RavZBufferGetDefaultRetryCount()) {}
  RavZBuffer(int32_t count, bool own) : RavZBuffer() { Alloc(count, own); }
  RavZBuffer(const RavZBuffer& other) : RavZBuffer() {
    m_retryCount = other.m_retryCount;
    CopyFrom(other, true);
  }
  RavZBuffer& operator=(const RavZBuffer& other) {
    if (&other != this) {
      if (AllocWithRetry(other.GetValidCount(), m_owned, -1)) std::copy_n(other.m_data, m_count, m_data);
    }
    return *this;
  }

  virtual int16_t Free();
  virtual T* Alloc(int32_t count, bool own);
  virtual ~RavZBuffer() {
    if (m_owned) RavZBuffer::Free();
  }
  virtual T* Detach();

  // The allocation entry point: retries below 0 mean the process default.
  T* AllocWithRetry(int32_t count, bool own, int32_t retries) {
    m_retryCount = retries < 0 ? RavZBufferGetDefaultRetryCount() : retries;
    T* data = Alloc(count, own);
    if (m_mirror) *m_mirror = data;
    return data;
  }

  // Fills the buffer with n values plus room for extra more elements.
  int16_t SetData(const T* values, int32_t n, int32_t extra = 0);

  // Elements in use: count, or the valid count when that is set and smaller.
  int32_t GetValidCount() const noexcept {
    return (m_validCount < 0 || m_validCount > m_count) ? m_count : m_validCount;
  }
  void SetValidCount(int32_t n) noexcept { m_validCount = n; }

  // Address of an element without a range test, and the tested form (null
  // outside the elements in use).
  T* GetAt(int32_t index) const noexcept { return m_data + index; }
  T* GetAtChecked(int32_t index) const noexcept {
    return (index >= 0 && index < GetValidCount()) ? m_data + index : nullptr;
  }
  T& operator[](int32_t index) const noexcept { return m_data[index]; }

  T* GetData() const noexcept { return m_data; }
  int32_t GetCount() const noexcept { return m_count; }
  bool IsOwned() const noexcept { return m_owned != 0; }
  int32_t GetRetryCount() const noexcept { return m_retryCount; }
  void SetRetryCount(int32_t n) noexcept { m_retryCount = n; }
  // The mirror receives the data pointer after every allocation and null
  // after every free.
  void SetMirror(T** mirror) noexcept { m_mirror = mirror; }

  T* m_data = nullptr;
  int32_t m_count = 0;
  uint8_t m_owned = 1;
  T** m_mirror = nullptr;
  int32_t m_retryCount = 0;
  int32_t m_validCount = -1;

 protected:
  // Allocates the source's elements in use (owned) and copies them.
  void CopyFrom(const RavZBuffer& other, bool own) {
    if (Alloc(other.GetValidCount(), own)) std::copy_n(other.m_data, m_count, m_data);
  }
  // True when p points into the block this buffer holds now.
  bool PointsInside(const T* p) const noexcept {
    return m_data && std::less_equal<const T*>()(m_data, p) && std::less<const T*>()(p, m_data + m_count);
  }

 private:
  static T* NewBlock(int32_t n) noexcept {
    try {
      return new T[static_cast<size_t>(n)];
    } catch (...) {
      return nullptr;  // heap or element-constructor failure: a failed attempt
    }
  }
};

template <class T>
int16_t RavZBuffer<T>::Free() {
  if (!m_data) return -1;
  // A block that is not owned belongs to someone else (for example the
  // caller of Detach): it is forgotten, never released.  A mirror holding
  // null means its owner released the block already.
  if (m_owned && (!m_mirror || *m_mirror)) {
    delete[] m_data;
    RavZBufferByteCounter.Sub(static_cast<int64_t>(m_count) * static_cast<int64_t>(sizeof(T)));
  }
  m_data = nullptr;
  m_count = 0;
  if (m_mirror) *m_mirror = nullptr;
  m_validCount = -1;
  return 0;
}

template <class T>
T* RavZBuffer<T>::Alloc(int32_t n, bool own) {
  if (m_owned) Free();
  m_data = nullptr;
  m_count = 0;
  size_t bytes = 0;
  if (n > 0 && RavZBufferByteSize(n, sizeof(T), &bytes)) {
    m_data = RavZBufferAllocWithRetries(bytes, m_retryCount, [n] { return NewBlock(n); });
    if (m_data) m_count = n;
  }
  m_owned = own;
  m_validCount = -1;
  return m_data;
}

template <class T>
T* RavZBuffer<T>::Detach() {
  if (!m_owned) return nullptr;
  m_owned = 0;
  if (m_data) RavZBufferByteCounter.Sub(static_cast<int64_t>(m_count) * static_cast<int64_t>(sizeof(T)));
  return m_data;
}

template <class T>
int16_t RavZBuffer<T>::SetData(const T* values, int32_t n, int32_t extra) {
  if (values == m_data && n == GetValidCount()) return 0;
  if (extra < 0) return -1;
  if (!values || n <= 0) return Free();
  const int64_t total = int64_t{n} + extra;
  if (total > INT32_MAX) return -1;
  // Values inside this buffer's own block are copied out first: the
  // allocation below releases that block.
  std::unique_ptr<T[]> saved;
  if (PointsInside(values)) {
    try {
      saved.reset(new T[static_cast<size_t>(n)]);
    } catch (...) {
      return -1;
    }
    std::copy_n(values, n, saved.get());
    values = saved.get();
  }
  if (!AllocWithRetry(static_cast<int32_t>(total), true, -1)) return -1;
  std::copy_n(values, n, m_data);
  return 0;
}
