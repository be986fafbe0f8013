// Code-page conversions of arbitrary bytes.  The first byte picks UTF-8 or
// CP932, the rest is the text.  A conversion either fails cleanly or gives a
// result whose size matches the size query; valid text converts back, and
// UTF-8 comes back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rav_codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const UINT cp = (data[0] & 1) ? CP_SHIFT_JIS : CP_UTF8;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int bytes = static_cast<int>(size - 1);

  const int wideCount = MultiByteToWideChar(cp, 0, text, bytes, nullptr, 0);
  if (wideCount <= 0) {
    if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION) std::abort();
    if (RavPlatformMultiByteToUtf16(cp, 0, text, bytes, nullptr, 0) != 0) std::abort();
    return 0;
  }
  if (wideCount > bytes) std::abort();
  std::vector<wchar_t> wide(static_cast<size_t>(wideCount));
  if (MultiByteToWideChar(cp, 0, text, bytes, wide.data(), wideCount) != wideCount) std::abort();
  // One unit short must fail without writing past the end.
  if (wideCount > 1 && MultiByteToWideChar(cp, 0, text, bytes, wide.data(), wideCount - 1) != 0) std::abort();

  const int unitCount = RavPlatformMultiByteToUtf16(cp, 0, text, bytes, nullptr, 0);
  if (unitCount < wideCount || unitCount > 2 * wideCount) std::abort();
  std::vector<char16_t> units(static_cast<size_t>(unitCount));
  if (RavPlatformMultiByteToUtf16(cp, 0, text, bytes, units.data(), unitCount) != unitCount) std::abort();

  const char* defaultChar = cp == CP_UTF8 ? nullptr : "?";
  const int backCount = WideCharToMultiByte(cp, 0, wide.data(), wideCount, nullptr, 0, defaultChar, nullptr);
  if (backCount <= 0) std::abort();
  std::string back(static_cast<size_t>(backCount), '\0');
  if (WideCharToMultiByte(cp, 0, wide.data(), wideCount, back.data(), backCount, defaultChar, nullptr) != backCount)
    std::abort();
  std::string fromUnits(static_cast<size_t>(backCount), '\0');
  if (RavPlatformUtf16ToMultiByte(cp, 0, units.data(), unitCount, fromUnits.data(), backCount, defaultChar,
                                  nullptr) != backCount)
    std::abort();
  if (fromUnits != back) std::abort();
  if (cp == CP_UTF8 && (backCount != bytes || std::memcmp(back.data(), text, back.size()) != 0)) std::abort();
  return 0;
}
