// Case-insensitive comparisons of 8-bit texts in the shape of the C runtime's
// _stricmp and _strnicmp.  Only the ASCII letters fold, whatever the locale:
// bytes above 0x7F (multi-byte characters of the ANSI code page) compare as
// they are, so a text never changes its order with the process locale.
#pragma once

#include <cstddef>

inline int rav_ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Compares two zero-terminated texts without regard to ASCII case: < 0, 0 or
// > 0 as a sorts before, equal to or after b (bytes compared unsigned).
inline int _stricmp(const char* a, const char* b) {
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
  for (;; ++pa, ++pb) {
    int ca = rav_ascii_lower(*pa);
    int cb = rav_ascii_lower(*pb);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

// As _stricmp over at most n bytes; 0 when n is 0.
inline int _strnicmp(const char* a, const char* b, size_t n) {
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
  for (; n > 0; --n, ++pa, ++pb) {
    int ca = rav_ascii_lower(*pa);
    int cb = rav_ascii_lower(*pb);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}
