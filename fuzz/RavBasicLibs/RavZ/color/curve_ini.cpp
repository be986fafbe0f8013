// Curves read from hostile parameter text: the text goes through the ini
// reader, then every section is read as a curve with fixed key names.  A
// curve that reads is evaluated, written back and read again with the same
// point count.  Nothing may fault, and no count from the text may allocate
// more than the values the text holds.
#include <cstdint>
#include <cstdlib>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZIniFileIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  RavZIniFileIO ini;
  if (ini.Read(&view) != 0) return 0;
  for (int32_t i = 0; i < ini.GetSectionCount(); ++i) {
    const char* name = ini.GetSection(i)->GetName();
    if (!name) continue;
    RavZCurve curve;
    if (curve.ReadIni(&ini, name, "Count", "Points") != 0) continue;
    curve.EvaluateLinear(0.5, true);
    curve.EvaluateSpline(0.25, 0, 0, false);
    RavZIniFileIO out;
    if (curve.WriteIni(&out, name, "Count", "Points") != 0) std::abort();
    RavZCurve back;
    if (back.ReadIni(&out, name, "Count", "Points") != 0) std::abort();
    if (back.GetCount() != curve.GetCount()) std::abort();
  }
  return 0;
}
