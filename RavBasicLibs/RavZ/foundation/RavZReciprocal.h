// Fixed-point reciprocal cache: for a divisor n it keeps
// (2^31 - 1 + (n != 1)) / n, recomputed only when the divisor changes.
#pragma once

#include <cstdint>

class RavZReciprocal {
 public:
  RavZReciprocal() noexcept = default;
  explicit RavZReciprocal(int32_t n) noexcept { Set(n); }

  void Set(int32_t n) noexcept {
    if (n == m_divisor) return;
    m_divisor = n;
    // A divisor of 0 has no reciprocal: 0 is stored instead of dividing.
    if (n == 0) {
      m_reciprocal = 0;
      return;
    }
    const int64_t dividend = int64_t{0x7FFFFFFF} + (n != 1 ? 1 : 0);
    m_reciprocal = static_cast<int32_t>(dividend / n);
  }

  int32_t GetDivisor() const noexcept { return m_divisor; }
  int32_t GetReciprocal() const noexcept { return m_reciprocal; }

  int32_t m_divisor = 0;
  int32_t m_reciprocal = 0;
};

// a / n in fixed point for the reciprocal k of n: bits 31..62 of the signed
// 64-bit product a x k.  The shift is arithmetic, so a negative quotient
// rounds towards minus infinity (-1 / n gives -1) and a result may be one
// below the exact quotient.  (The tiled-buffer library's unsigned form
// takes the reciprocal object and unsigned values.)
inline int32_t RavZMulShift32(int32_t k, int32_t a) noexcept {
  return static_cast<int32_t>((int64_t{a} * int64_t{k}) >> 31);
}
