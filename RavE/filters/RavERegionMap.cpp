// Regions carried through a lens-geometry conversion.  They live with the
// conversion (the filters' library) so that the pipeline's region does not
// depend on the filters.
#include <new>
#include <vector>

#include "RavE/filters/RavZDistortionCnv.h"
#include "RavE/pipeline/RavERegion.h"

namespace {

int16_t MapRegion(const RavERegion& in, RavERegion* out, RavZDistortionCnv& cnv, bool backward) {
  if (!out) return -1;
  std::vector<_RAVZVECTOR2> points;
  try {
    const int32_t n = in.GetCount();
    points.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const RavZVector2 p = in.GetPoint(i);
      points.push_back(backward ? cnv.MapPointBackward(p) : cnv.MapPointForward(p));
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return out->SetPoints(points.data(), static_cast<int32_t>(points.size()));
}

}  // namespace

int16_t RavERegion::Map(RavERegion* out, RavZDistortionCnv& cnv) const { return MapRegion(*this, out, cnv, true); }

int16_t RavERegion::Unmap(RavERegion* out, RavZDistortionCnv& cnv) const { return MapRegion(*this, out, cnv, false); }
