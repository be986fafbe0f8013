/*
 * Limits how many callers hold a slot at once by comparing a count with a limit under a lock.
 * Acquire polls, sleeping between tries, and each success needs one Release, which the holder
 * class guarantees by remembering the limiter it took from.
 */
#include "RavZ/foundation/RavZThreadServiceSlots.h"

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZProgress.h"

namespace {

constexpr char kRavZSlotsSource[] = "RavZThreadServiceSlots";

}  // namespace

bool RavZThreadServiceSlots::Acquire(RavZProgress* progress, const char* abortText, uint32_t waitMs) {
  for (;;) {
    {
      RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavZSlotsSource);
      if (m_count < m_limit) {
        ++m_count;
        return false;
      }
    }
    // Tested only after a failed try, so a free slot is granted even when cancellation is already
    // reported.
    if ((abortText && abortText[0] != '\0') || (progress && progress->IsCanceled())) return true;
    RavZSleep(waitMs);
  }
}

void RavZThreadServiceSlots::Release() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavZSlotsSource);
  --m_count;
}

int16_t RavZThreadServiceSlots::SetLimit(int32_t n) {
  if (n <= 0) return -1;
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavZSlotsSource);
  // With limit 4 and 2 slots taken, 3 is accepted but 6 is refused; with none taken, 6 is accepted
  // too.
  if (n != m_limit && (m_count == 0 || n < m_limit)) {
    m_limit = n;
    return 0;
  }
  return -1;
}

int32_t RavZThreadServiceSlots::GetCount() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavZSlotsSource);
  return m_count;
}

int32_t RavZThreadServiceSlots::GetLimit() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavZSlotsSource);
  return m_limit;
}

bool RavZThreadServiceSlotHolder::Acquire(RavZThreadServiceSlots* slots, RavZProgress* progress,
                                          const char* abortText, uint32_t waitMs) {
  // Giving up the old slot first keeps the holder from waiting for one it occupies itself.
  Release();
  if (!slots) return false;
  if (slots->Acquire(progress, abortText, waitMs)) return true;
  m_slots = slots;
  return false;
}

void RavZThreadServiceSlotHolder::Release() {
  if (m_slots) m_slots->Release();
  m_slots = nullptr;
}
