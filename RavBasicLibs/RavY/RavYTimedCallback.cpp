// Interval-limited cancel questions.
#include "RavY/RavYTimedCallback.h"

#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZProgress.h"

uint8_t RavYTimedCallback::Call() {
  if (!target) return 0;
  if (interval == 0) {
    uint8_t answer = target->IsCanceled() ? 1 : 0;
    // Never cleared here. A later call within the interval still answers 0, so a lasting answer
    // has to be read from latched.
    if (answer) latched = 1;
    return answer;
  }
  int64_t now = RavYQueryPerformanceCounter();
  int64_t since = RavYCounterToMicroseconds(now - lastCall);
  // A negative difference counts as elapsed. With an interval of 1000, 999 microseconds give 0
  // unasked and 1000 ask the target.
  if (since >= 0 && since < static_cast<int64_t>(interval)) return 0;
  uint8_t answer = target->IsCanceled() ? 1 : 0;
  if (answer) latched = 1;
  lastCall = now;
  return answer;
}
