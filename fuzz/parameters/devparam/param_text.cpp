// Parameter text from hostile bytes: the bytes are read as a parameter (text,
// text with the pixel-copy trailer, or a block form) with its pixel copy.  A
// parameter that reads is written as text, read back and written again:
// one read normalises the sets, so the two texts must be equal.  Nothing may
// fault, and no count from the text may allocate more than its values hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "parameters/devparam/RavGDevelopParam.h"

namespace {

std::string ParamTextFuzzWrite(const RavGDevelopParam& p) {
  RavZStorageMemoryWrite sink;
  if (p.Write(&sink, false, false) != 0) return std::string();
  std::string text(static_cast<size_t>(sink.GetSize()), '\0');
  sink.Seek(0, RAVZ_SEEK_SET);
  LONG n = sink.GetSize();
  if (n > 0) sink.Read(text.data(), n);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  RavGDevelopParam first;
  if (first.ReadText(&view, nullptr, true, true) != 0) return 0;
  const std::string a = ParamTextFuzzWrite(first);
  if (a.empty()) return 0;
  RavZStorageMemBrowse again(a.data(), static_cast<LONG>(a.size()));
  RavGDevelopParam second;
  if (second.ReadText(&again, nullptr, false, true) != 0) std::abort();
  const std::string b = ParamTextFuzzWrite(second);
  RavZStorageMemBrowse third(b.data(), static_cast<LONG>(b.size()));
  RavGDevelopParam p3;
  if (p3.ReadText(&third, nullptr, false, true) != 0) std::abort();
  if (ParamTextFuzzWrite(p3) != b) std::abort();
  return 0;
}
