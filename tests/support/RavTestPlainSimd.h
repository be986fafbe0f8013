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

// Keeps the vector kernels at their SSE2 forms (sse2 = true) for the
// scope's lifetime, so that a kernel with an AVX form can compare its SSE2
// form on a processor that has AVX; then puts the previous setting back.
class RavTestSse2SimdScope {
 public:
  explicit RavTestSse2SimdScope(bool sse2) : m_previous(RavZForceSSE2SIMD(sse2)) {}
  ~RavTestSse2SimdScope() { RavZForceSSE2SIMD(m_previous); }
  RavTestSse2SimdScope(const RavTestSse2SimdScope&) = delete;
  RavTestSse2SimdScope& operator=(const RavTestSse2SimdScope&) = delete;

 private:
  bool m_previous;
};
