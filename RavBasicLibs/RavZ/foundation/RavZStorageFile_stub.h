// STUB: pieces of the file storage that wait for classes being written
// alongside.  RavZWideToUtf8_stub is replaced by the platform's UTF-16 to UTF-8
// conversion, RavZStorageFileKey_stub by the cache key computed over the
// upper-cased path, modification time and size.
#pragma once

#include <cstdint>
#include <string>

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
inline std::string RavZWideToUtf8_stub(const unsigned short* text, int32_t length) {
  std::string out;
  for (int32_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

inline void RavZStorageFileKey_stub(const std::string& /*systemPath*/, const std::string& /*path*/,
                                    uint32_t& first, uint32_t& second) {
  first = 0;
  second = 0;
}
