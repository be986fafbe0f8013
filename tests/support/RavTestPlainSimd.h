// Forces the plain forms of the vector kernels (plain = true) or lets the
// processor's answer through (false) for the scope's lifetime, then puts the
// previous setting back.  Tests compare a kernel's two forms with it.
#pragma once

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavTestPlainSimdScope {
 public:
  explicit RavTestPlainSimdScope(bool plain) : m_previous(RavZForcePlainSIMD(plain)) {}
  ~RavTestPlainSimdScope() { RavZForcePlainSIMD(m_previous); }
  RavTestPlainSimdScope(const RavTestPlainSimdScope&) = delete;
  RavTestPlainSimdScope& operator=(const RavTestPlainSimdScope&) = delete;

 private:
  bool m_previous;
};
