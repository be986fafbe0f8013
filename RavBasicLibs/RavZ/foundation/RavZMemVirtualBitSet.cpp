/*
 * Keeps the bits in 32-bit words on the C heap and searches them a word at a time. Init or Grow
 * must succeed before a search can find a bit, since with a count of 0 the search loop never runs.
 */
#include "RavZ/foundation/RavZMemVirtualBitSet.h"

#include <cstdlib>
#include <cstring>
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {
constexpr int16_t kBitSetFailed = RAVZ_ST_MV_BITSET;
}

int16_t RavZMemVirtualBitSet::Init(int32_t bits) {
  Free();
  if (bits <= 0) return kBitSetFailed;
  const int32_t words = static_cast<int32_t>((static_cast<int64_t>(bits) + 31) / 32);
  m_words = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(words), sizeof(uint32_t)));
  if (m_words == nullptr) {
    RavZCountAllocationFailure();
    return kBitSetFailed;
  }
  m_bits = bits;
  m_wordCount = words;
  return 0;
}

int16_t RavZMemVirtualBitSet::Grow(int32_t bits) {
  if (bits <= m_bits) return 0;
  // The sum is 64-bit so that a count near the int32_t maximum cannot overflow; 33 bits give 64 /
  // 32 = 2 words.
  const int32_t words = static_cast<int32_t>((static_cast<int64_t>(bits) + 31) / 32);
  if (words > m_wordCount) {
    auto* grown = static_cast<uint32_t*>(std::realloc(m_words, static_cast<size_t>(words) * sizeof(uint32_t)));
    if (grown == nullptr) {
      RavZCountAllocationFailure();
      return kBitSetFailed;
    }
    // realloc leaves the added words undefined. Spare bits of the old last word are already clear,
    // as no setter reaches past m_bits.
    std::memset(grown + m_wordCount, 0, static_cast<size_t>(words - m_wordCount) * sizeof(uint32_t));
    m_words = grown;
    m_wordCount = words;
  }
  m_bits = bits;
  return 0;
}

void RavZMemVirtualBitSet::Free() {
  std::free(m_words);
  m_words = nullptr;
  m_bits = 0;
  m_wordCount = 0;
}

int32_t RavZMemVirtualBitSet::FindNext(int32_t start, bool value, int32_t limit) const {
  const int32_t end = (limit >= 0 && limit < m_bits) ? limit + 1 : m_bits;
  if (start < 0) start = 0;
  int32_t i = start;
  while (i < end) {
    uint32_t w = m_words[i >> 5];
    if (!value) w = ~w;
    // Drops the bits below i: for i = 37, word 1 keeps bits 5 to 31.
    w &= ~0u << (i & 31);
    if (w != 0) {
      const int32_t found = (i & ~31) + __builtin_ctz(w);
      // Inverted spare bits can match: with 40 bits, all set, a search for a clear one finds 40
      // and returns -1.
      return found < end ? found : -1;
    }
    i = (i & ~31) + 32;
  }
  return -1;
}

int32_t RavZMemVirtualBitSet::FindAndFlip(int32_t start, bool value) {
  const int32_t i = FindNext(start, value, -1);
  if (i >= 0) m_words[i >> 5] ^= 1u << (i & 31);
  return i;
}

bool RavZMemVirtualBitSet::AnyInRange(int32_t first, int32_t last, bool value) const {
  if (first < 0) first = 0;
  if (last >= m_bits) last = m_bits - 1;
  // Also stops a negative last, which FindNext would take as no limit.
  if (first > last) return false;
  const int32_t i = FindNext(first, value, last);
  return i >= 0;
}
