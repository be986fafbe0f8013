// Ini text: read, write, read again.  Both reads must hold the same sections
// and items, since parsed texts never hold end blanks, ";", line ends or "]".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RavZ/foundation/RavZIniFileIO.h"

namespace {

std::string Dump(RavZIniFileIO& ini) {
  std::string out;
  for (int32_t i = 0; i < ini.GetSectionCount(); ++i) {
    RavZIniFileIOSection* s = ini.GetSection(i);
    const char* name = s->GetName();
    out += "[";
    out += name != nullptr ? name : "";
    out += "]\n";
    for (int32_t j = 0; j < s->GetItemCount(); ++j) {
      RavZString k, v;
      s->GetItem(&k, &v, j);
      const char* kt = k;
      const char* vt = v;
      out += kt != nullptr ? kt : "";
      out += "=";
      out += vt != nullptr ? vt : "";
      out += "\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  RavZIniFileIO first;
  const int16_t st = first.Read(&view);
  if (view.GetPosition() < 0 || view.GetPosition() > static_cast<LONG>(size)) std::abort();
  if (st != 0) {
    if (first.GetSectionCount() != 0) std::abort();
    return 0;
  }
  RavZStorageMemoryWrite sink;
  if (first.Write(&sink, true) != 0) std::abort();
  sink.Seek(0, RAVZ_SEEK_SET);
  RavZIniFileIO second;
  if (second.Read(&sink) != 0) std::abort();
  if (Dump(first) != Dump(second)) std::abort();
  if (sink.GetPosition() != sink.GetSize()) std::abort();  // the marker was the last line
  return 0;
}
