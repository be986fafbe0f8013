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
