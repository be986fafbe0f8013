/*
 * Keeps running byte totals under a spin lock: every method holds the counter's own lock for its
 * whole body or calls one that does, so value, count and maxima change together.
 */
#include "RavZ/foundation/RavZInterlockedCounter.h"

// Both counters are built at compile time, so they work before any other
// static object and from every static constructor.
constinit RavZInterlockedCounter RavZBufferByteCounter;
constinit RavZInterlockedCounter RavZObjContentsByteCounter;

int64_t RavZInterlockedCounter::Add(int64_t amount) {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, __FILE__);
  m_value += amount;
  // After Add(100), Add(50) and Sub(100) the value is 50 but its maximum stays 150.
  if (m_value > m_maxValue) m_maxValue = m_value;
  ++m_count;
  if (m_count > m_maxCount) m_maxCount = m_count;
  return m_value;
}

int64_t RavZInterlockedCounter::Sub(int64_t amount) {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, __FILE__);
  // Drops by one whatever the amount, so a booking must be returned in a single call to keep the
  // count right.
  --m_count;
  m_value -= amount;
  return m_value;
}

// Keeps only the low 32 bits: a total of 2^32 + 5 reads as 5.
int32_t RavZInterlockedCounter::Get() { return static_cast<int32_t>(Get64()); }

int64_t RavZInterlockedCounter::Get64() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, __FILE__);
  return m_value;
}

// Locks separately from Get64, so another thread may book between the two calls.
int64_t RavZInterlockedCounter::GetMax64() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, __FILE__);
  return m_maxValue;
}

int64_t RavZInterlockedCounter::GetCount64() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, __FILE__);
  return m_count;
}

int64_t RavZInterlockedCounter::GetMaxCount64() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, __FILE__);
  return m_maxCount;
}
