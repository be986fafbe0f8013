/*
 * Holds one callback and its value in a function-local static slot behind a spin lock, so the
 * setter replaces and the getter reads the two as a pair. The getter hands back the pointer;
 * calling it happens after the lock is released.
 */
#include "RavE/inputs/RavEDevelopColorCallback.h"

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

namespace {

constexpr const char kRavEDevelopColorCallbackLockLabel[] = ".\\RavEDevelopColorCallback";

struct Slot {
  RavZSemaphoreXSpin lock;
  RavEDevelopColorCallback callback = nullptr;
  int32_t value = 0;
};

Slot& TheSlot() {
  static Slot slot;
  return slot;
}

}  // namespace

int16_t RavESetDevelopColorCallback(RavEDevelopColorCallback callback, int32_t value) {
  Slot& s = TheSlot();
  RavZSemaphoreXSpinLock guard(&s.lock, __LINE__, kRavEDevelopColorCallbackLockLabel);
  s.callback = callback;
  s.value = value;
  return 0;
}

RavEDevelopColorCallback RavEGetDevelopColorCallback(int32_t* value) {
  Slot& s = TheSlot();
  RavZSemaphoreXSpinLock guard(&s.lock, __LINE__, kRavEDevelopColorCallbackLockLabel);
  if (value) *value = s.value;
  return s.callback;
}
