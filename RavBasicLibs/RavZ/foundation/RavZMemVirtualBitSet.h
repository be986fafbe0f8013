// Growable bit set of the paged virtual memory: the used slots of a swap file
// and the handed-out blocks of the block pool.  Bit i is bit (i mod 32) of
// word i / 32.
#pragma once

#include <cstdint>

class RavZMemVirtualBitSet {
 public:
  RavZMemVirtualBitSet() = default;
  ~RavZMemVirtualBitSet() { Free(); }
  RavZMemVirtualBitSet(const RavZMemVirtualBitSet&) = delete;
  RavZMemVirtualBitSet& operator=(const RavZMemVirtualBitSet&) = delete;

  // All bits clear; -10301 for a count of 0 or less or without memory.
  int16_t Init(int32_t bits);
  // Widens to the given count keeping every bit; new bits are clear.
  // -10301 without memory; a count not above the current one changes nothing.
  int16_t Grow(int32_t bits);
  void Free();

  bool Test(int32_t i) const {
    return i >= 0 && i < m_bits && (m_words[i >> 5] >> (i & 31) & 1u) != 0;
  }
  void Set(int32_t i) {
    if (i >= 0 && i < m_bits) m_words[i >> 5] |= 1u << (i & 31);
  }
  void Clear(int32_t i) {
    if (i >= 0 && i < m_bits) m_words[i >> 5] &= ~(1u << (i & 31));
  }
  // First bit at or after start equal to value, below limit + 1 when limit is
  // a valid bit, else below the bit count; -1 when none.
  int32_t FindNext(int32_t start, bool value, int32_t limit = -1) const;
  // As FindNext over the whole set, flipping the bit found.
  int32_t FindAndFlip(int32_t start, bool value);
  // Any bit equal to value in [first, last]?
  bool AnyInRange(int32_t first, int32_t last, bool value) const;

  int32_t GetBitCount() const { return m_bits; }

 private:
  int32_t m_bits = 0;
  int32_t m_wordCount = 0;
  uint32_t* m_words = nullptr;
};
