/*
 * Turns typed values into a 64-bit cache key. The appenders here break a value into 16-bit words,
 * and Feed hands each word to both 32-bit accumulators, so the key depends on the order of the
 * calls and a lookup must repeat the same sequence. A key read back from its text carries the full
 * state, so more values can be added to it.
 */
#include "RavZ/foundation/RavZCacheManKey.h"

#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZMath.h"

// Changing an entry changes the second half of keys that use it, so keys already saved as text
// would no longer match.
const uint8_t RavZCacheManKeyPermutation[256] = {
    224, 158, 131, 253, 65,  133, 41,  94,  109, 71,  231, 44,  117, 15,  202, 138,
    112, 63,  252, 160, 159, 172, 9,   43,  75,  223, 12,  203, 116, 134, 20,  16,
    1,   27,  204, 113, 206, 102, 45,  227, 31,  238, 128, 6,   185, 77,  85,  154,
    144, 215, 35,  218, 143, 251, 18,  89,  191, 142, 197, 32,  254, 64,  50,  126,
    123, 106, 152, 7,   129, 38,  127, 118, 167, 42,  76,  194, 23,  221, 132, 34,
    51,  180, 187, 151, 147, 233, 48,  47,  70,  217, 19,  61,  241, 53,  210, 211,
    162, 219, 186, 21,  181, 97,  170, 190, 46,  56,  99,  88,  236, 183, 10,  249,
    114, 207, 213, 209, 240, 145, 92,  161, 150, 230, 243, 62,  67,  242, 74,  80,
    192, 146, 156, 28,  244, 66,  49,  226, 189, 250, 216, 201, 198, 195, 83,  168,
    175, 11,  68,  93,  193, 36,  79,  115, 200, 17,  148, 124, 90,  246, 141, 108,
    84,  119, 104, 173, 82,  149, 3,   222, 30,  25,  177, 91,  107, 179, 40,  86,
    121, 26,  60,  125, 87,  96,  52,  39,  155, 33,  105, 136, 255, 212, 163, 165,
    58,  174, 169, 184, 14,  59,  8,   188, 81,  247, 73,  196, 2,   245, 100, 176,
    13,  164, 157, 205, 153, 111, 78,  72,  130, 248, 103, 171, 166, 228, 120, 24,
    234, 239, 37,  101, 54,  182, 110, 178, 4,   208, 235, 122, 29,  214, 199, 229,
    220, 140, 237, 232, 69,  98,  225, 95,  22,  0,   5,   55,  137, 139, 135, 57};

namespace {

const char kAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Rotates left by 15 and XORs the old low 15 bits into the new low ones. No two inputs share a
// result, and 0 maps to 0.
inline uint32_t Mix(uint32_t x) { return ((x << 15) | (x >> 17)) ^ (x & 0x7FFF); }

}  // namespace

void RavZCacheManKey32::AddWord(uint16_t w) {
  if (m_state == 0) m_state = 0x2E33D850u;
  const uint32_t s = m_state;
  uint32_t r = ~Mix(s);
  r = Mix(r);
  r = Mix(r);
  // Mix can never leave 0, so a zero is replaced before the retries below.
  if (r == 0) r = 0xCCCCCCCCu;
  // At most two extra rounds, used while the upper half is zero or repeats that of the old state.
  // The word XORed in afterwards reaches only the lower half.
  for (int i = 0; i < 2; ++i) {
    if ((r >> 16) == 0 || (r >> 16) == (s >> 16))
      r = Mix(r);
    else
      break;
  }
  m_state = r ^ w;
}

void RavZCacheManKey::Feed(uint16_t w) {
  m_first.AddWord(w);
  m_second.AddWord(static_cast<uint16_t>(RavZCacheManKeyPermutation[w >> 8] * 256 +
                                         RavZCacheManKeyPermutation[w & 0xFF]));
}

void RavZCacheManKey::AddInt16(uint16_t w) { Feed(w); }

void RavZCacheManKey::AddInt32(uint32_t v) {
  Feed(static_cast<uint16_t>(v & 0xFFFF));
  Feed(static_cast<uint16_t>(v >> 16));
}

void RavZCacheManKey::AddDouble(double x) {
  const int32_t r = RavZRound(x);
  // The absolute value keeps the tolerance positive for negative x; otherwise the range test would
  // be inverted.
  const double t = RavZAbsDouble(RAVZ_TOLERANCE * x);
  const double rd = static_cast<double>(r);
  if (x - t <= rd && rd <= x + t) {
    AddInt32(static_cast<uint32_t>(r));
    return;
  }
  int e = 0;
  const double m = std::frexp(x, &e);
  // For 2.5, frexp gives 0.625 and exponent 2, so 625000 and 2 are fed. A whole 3.0 took the
  // branch above and feeds the same words as AddInt32(3).
  AddInt32(static_cast<uint32_t>(RavZFloorEps(m * 1000000.0)));
  AddInt32(static_cast<uint32_t>(e));
}

void RavZCacheManKey::AddChar(uint8_t c) { Feed(c); }

void RavZCacheManKey::AddString(const char* text) {
  if (!text) return;
  // Byte 0xE9 becomes 0xFFE9 here but 0x00E9 in AddChar. No length or terminator is fed, so "ab"
  // followed by "c" gives the same key as "abc".
  for (const char* p = text; *p; ++p)
    Feed(static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(*p))));
}

void RavZCacheManKey::AddFlag(bool flag) { Feed(flag ? 1 : 0); }

void RavZCacheManKey::AddInt4(const int32_t* four) {
  if (!four) return;
  for (int i = 0; i < 4; ++i) AddInt32(static_cast<uint32_t>(four[i]));
}

void RavZCacheManKey::AddKey(const RavZCacheManKey& other) {
  // Both halves are copied first so that a key can be added to itself: the first AddInt32 already
  // changes both accumulators.
  const uint32_t first = other.m_first.m_state;
  const uint32_t second = other.m_second.m_state;
  AddInt32(first);
  AddInt32(second);
}

void RavZCacheManKey::AddPoints(const double* pairs, int32_t count) {
  if (!pairs) return;
  for (int32_t i = 0; i < count; ++i) {
    AddDouble(pairs[2 * i]);
    AddDouble(pairs[2 * i + 1]);
  }
}

void RavZCacheManKey::AddMatrix3(const double* nine) {
  if (!nine) return;
  for (int i = 0; i < 9; ++i) AddDouble(nine[i]);
}

RavZString RavZCacheManKey::GetString() const {
  uint64_t v = GetValue();
  char text[14];
  // Thirteen digits of five bits cover 65 bits, so the first character carries only the top four
  // and runs from '2' to 'H'. The value 33 prints as eleven '2's and then "33".
  for (int i = 12; i >= 0; --i) {
    text[i] = kAlphabet[v & 31];
    v >>= 5;
  }
  text[13] = '\0';
  return RavZString(text);
}

int RavZCacheManKey::SetString(const char* text) {
  if (!text) return -1;
  uint64_t v = 0;
  for (int i = 0; i < 13; ++i) {
    const char c = text[i];  // a terminator stops here: the text is short
    // strchr also finds the terminator of the alphabet, which would count as digit 32, hence the
    // test of c.
    const char* hit = c ? std::strchr(kAlphabet, c) : nullptr;
    if (!hit) return -1;
    v = v * 32 + static_cast<uint64_t>(hit - kAlphabet);
  }
  m_first.m_state = static_cast<uint32_t>(v);
  m_second.m_state = static_cast<uint32_t>(v >> 32);
  return 0;
}
