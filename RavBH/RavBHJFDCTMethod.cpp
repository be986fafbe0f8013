/*
 * Keeps one integer behind a spin lock; the setter and the getter both reach it through Default().
 */
#include "RavBH/RavBHJFDCTMethod.h"

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

namespace {

constexpr const char kRavBHJFDCTMethodLockLabel[] = ".\\RavBHJFDCT";

struct DefaultMethod {
  RavZSemaphoreXSpin lock;
  int32_t method = 0;
};

DefaultMethod& Default() {
  // Built on the first call, so static initialisers elsewhere can use it whatever order they run
  // in.
  static DefaultMethod value;
  return value;
}

}  // namespace

void RavBHJSetDefaultFDCTMethod(int32_t method) {
  DefaultMethod& d = Default();
  RavZSemaphoreXSpinLock guard(&d.lock, __LINE__, kRavBHJFDCTMethodLockLabel);
  d.method = method;
}

int32_t RavBHJGetDefaultFDCTMethod() {
  DefaultMethod& d = Default();
  RavZSemaphoreXSpinLock guard(&d.lock, __LINE__, kRavBHJFDCTMethodLockLabel);
  return d.method;
}
