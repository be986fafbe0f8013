// Asks a progress object whether the work was cancelled, at most once per
// interval, for cancel checks inside tight loops.
#pragma once

#include <cstdint>

class RavZProgress;

struct RavYTimedCallback {
  RavZProgress* target = nullptr;
  // Set once the target answered yes.
  uint8_t latched = 0;
  // Microseconds between questions; 0 asks every time.
  uint32_t interval = 0;
  // Counter value of the last question; 0 before the first.
  int64_t lastCall = 0;

  // The target's answer when asked, 0 while the interval has not passed
  // (and without a target).
  uint8_t Call();
};
