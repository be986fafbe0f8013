// A counted slot limiter: at most a limit of holders at a time; a caller
// that finds every slot taken sleeps and tries again until a slot frees or
// it is told to stop.  The count and the limit are kept under the
// limiter's own lock; nothing is held while a caller sleeps.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavZProgress;

class RavZThreadServiceSlots {
 public:
  explicit RavZThreadServiceSlots(int32_t limit) : m_limit(limit) {}
  RavZThreadServiceSlots(const RavZThreadServiceSlots&) = delete;
  RavZThreadServiceSlots& operator=(const RavZThreadServiceSlots&) = delete;

  // Takes a slot (false), waiting waitMs between tries; true (no slot
  // taken) once the abort text is not empty or the progress reports
  // cancellation while every slot is taken.
  bool Acquire(RavZProgress* progress, const char* abortText, uint32_t waitMs);
  // Gives a slot back.
  void Release();
  // -1 for n of 0 or less; the limit becomes n (0) when n differs from it
  // and no slot is taken or n is smaller; otherwise -1 and nothing changes.
  int16_t SetLimit(int32_t n);
  int32_t GetCount();
  int32_t GetLimit();

 private:
  RavZSemaphoreXSpin m_lock;
  int32_t m_count = 0;
  int32_t m_limit;
};

// Gives its slot back when it ends (a holder that took none does nothing).
class RavZThreadServiceSlotHolder {
 public:
  RavZThreadServiceSlotHolder() = default;
  ~RavZThreadServiceSlotHolder() { Release(); }
  RavZThreadServiceSlotHolder(const RavZThreadServiceSlotHolder&) = delete;
  RavZThreadServiceSlotHolder& operator=(const RavZThreadServiceSlotHolder&) = delete;
  // Acquire on slots; true when cancelled (the holder then holds nothing).
  bool Acquire(RavZThreadServiceSlots* slots, RavZProgress* progress, const char* abortText, uint32_t waitMs);
  void Release();
  bool IsHeld() const { return m_slots != nullptr; }

 private:
  RavZThreadServiceSlots* m_slots = nullptr;
};
