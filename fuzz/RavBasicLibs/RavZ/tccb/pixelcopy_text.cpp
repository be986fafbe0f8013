// Pixel-copy parameter text: read at scale 1 and 2; a parameter read at
// scale 1 that writes must read back from its own text and write the same
// text again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"

namespace {

class StringSink : public RavZStorage {
 public:
  int16_t Write(const void* src, LONG& count) override {
    text.append(static_cast<const char*>(src), static_cast<size_t>(count));
    return 0;
  }
  std::string text;
};

int16_t ReadFrom(RavZPixelCopyParam& param, const void* data, size_t size, int32_t scale) {
  RavZStorageMemBrowse source(data, static_cast<LONG>(size));
  return param.Read(&source, scale, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;
  RavZPixelCopyParam full, half;
  const int16_t status = ReadFrom(full, data, size, 1);
  const int16_t halfStatus = ReadFrom(half, data, size, 2);
  if (status == 0 && full.CheckPacked() != 0) std::abort();
  if (halfStatus == 0 && half.CheckPacked() != 0) std::abort();
  (void)full.ChangedRect(&half);

  StringSink first;
  if (status != 0 || full.Write(&first, nullptr) != 0) return 0;
  RavZPixelCopyParam again;
  if (ReadFrom(again, first.text.data(), first.text.size(), 1) != 0) std::abort();
  StringSink second;
  if (again.Write(&second, nullptr) != 0 || second.text != first.text) std::abort();
  if (again.m_marked != full.m_marked || again.m_cellCount != full.m_cellCount) std::abort();
  return 0;
}
