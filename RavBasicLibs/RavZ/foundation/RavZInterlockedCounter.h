// A 64-bit counter under its own lock record that keeps its running maximum
// and the number of live bookings (additions minus subtractions) with its
// maximum.  The two process-wide instances count the bytes held by all typed
// buffers and by all container-held objects.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavZInterlockedCounter {
 public:
  constexpr RavZInterlockedCounter() noexcept = default;
  RavZInterlockedCounter(const RavZInterlockedCounter&) = delete;
  RavZInterlockedCounter& operator=(const RavZInterlockedCounter&) = delete;

  // value + amount, count + 1, maxima raised; returns the new value.
  int64_t Add(int64_t amount);
  // value - amount, count - 1 (maxima unchanged); returns the new value.
  int64_t Sub(int64_t amount);
  // The value read under the lock, as 32 and 64 bits.
  int32_t Get();
  int64_t Get64();
  int64_t GetMax64();
  int64_t GetCount64();
  int64_t GetMaxCount64();

  RavZSemaphoreXSpin m_lock;
  int64_t m_value = 0;
  int64_t m_maxValue = 0;
  int64_t m_count = 0;
  int64_t m_maxCount = 0;
};

// Bytes of all blocks held by typed buffers.
extern RavZInterlockedCounter RavZBufferByteCounter;
// Bytes booked by all container-held objects.
extern RavZInterlockedCounter RavZObjContentsByteCounter;
