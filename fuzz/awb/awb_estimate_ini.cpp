// Light-source estimate text: ReadIni over hostile ini text, then every
// light's box points and memberships and the correction table over the
// result.  Counts and sizes from the text are bounded before allocation.
#include <cstdint>
#include <cstdlib>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStorage.h"
#include "awb/RavKAWBEstimate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  RavZIniFileIO ini;
  if (ini.Read(&view) != 0) return 0;
  RavKAWBEstimate estimate;
  estimate.ReadIni(&ini);
  if (estimate.GetElementCount() > kRavKAWBMaxElements) std::abort();
  if (!estimate.m_correct.IsEmpty() &&
      int64_t{estimate.m_correct.m_width} * estimate.m_correct.m_height > kRavKAWBMaxCorrectCells) {
    std::abort();
  }
  for (int32_t e = 0; e < estimate.GetElementCount(); ++e) {
    const RavKAWBEstimateElement* el = estimate.GetElement(e);
    if (el->GetCount() > kRavKAWBMaxIlluminants) std::abort();
    for (int32_t i = 0; i < el->GetCount(); ++i) {
      const RavKAWBIlluminant* light = el->GetIlluminant(i);
      RavZVector2 box[12];
      light->GetBoxPoints(box);
      for (const RavZVector2& p : box) {
        const double m = light->MembershipAt(p.x, p.y);
        if (!(m >= 0 && m <= 1)) std::abort();
        double mired = p.x, tint = p.y;
        estimate.m_correct.Correct(&mired, &tint);
      }
    }
  }
  RavKAWBEstimate copy(estimate);
  return copy.GetElementCount() == estimate.GetElementCount() ? 0 : 1;
}
