// Cache-key appenders for the curve types: equal curves give equal keys and
// any change of a point gives another key.
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZCacheManKey.h"

void RavZCacheManKey::AddCurve(const RavZCurve& curve) {
  const _RAVZVECTOR2* p = curve.GetPoints();
  if (p) AddPoints(&p->x, curve.GetCount());
}

void RavZCacheManKey::AddCurveRGB(const RavZCurveRGB& curves) {
  if (!curves.IsActive()) return;
  for (int c = 0; c < 3; ++c) AddCurve(curves.GetCurve(c));
}
