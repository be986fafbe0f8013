// Path splitting and extension comparison over arbitrary texts, in UTF-8 and
// in CP932 (where trail bytes may equal separators).
#include <cstddef>
#include <cstdint>
#include <string>

#include "RavBG3/RavBFilePath.h"
#include "platform/rav_codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string first = text.substr(0, text.find('\0'));
  const UINT saved = RavPlatformGetAnsiCodePage();
  for (UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(932)}) {
    RavPlatformSetAnsiCodePage(page);
    RavBFilePath path(first.c_str());
    RavBFilePath other;
    other.Assign(path);
    other.SetFileName("*.dll");
    other.SetExtension(path.GetExtension());
    path.SameExtension(other);
    RavBFilePath::LowerAscii(text);
  }
  RavPlatformSetAnsiCodePage(saved);
  return 0;
}
