// Curves in parameter files: the point count under one key and the points
// as one comma-separated list x0, y0, x1, y1, ... under another.
#include <cstring>
#include <memory>
#include <new>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZString.h"

int16_t RavZCurve::ReadIni(RavZIniFileIO* ini, const char* section, const char* countKey,
                           const char* valuesKey) {
  if (!ini || !section || !countKey || !valuesKey) return -1;
  const RavZIniFileIOSection* s = ini->FindSection(section, nullptr, false, true);
  if (!s) return -1;
  int32_t count = 0;
  if (s->GetInt(countKey, &count, 1) != 1) return -1;
  if (count < 0 || count == 1) return -1;
  // The file's count is checked against the values actually present before
  // anything is allocated.
  const int64_t wanted = 2 * static_cast<int64_t>(count);
  if (wanted > s->GetValueCount(valuesKey)) return -1;
  if (count == 0) return SetPoints(nullptr, 0, true);
  std::unique_ptr<_RAVZVECTOR2[]> points(NewPointArray(count));
  if (!points) return -1;
  // _RAVZVECTOR2 is two doubles: the list fills x0, y0, x1, y1, ... in place.
  static_assert(sizeof(_RAVZVECTOR2) == 2 * sizeof(double));
  if (s->GetDouble(valuesKey, &points[0].x, static_cast<int32_t>(wanted)) != wanted) return -1;
  return SetPoints(points.get(), count, true);
}

int16_t RavZCurve::WriteIni(RavZIniFileIO* ini, const char* section, const char* countKey,
                            const char* valuesKey) const {
  if (!ini || !section || !countKey || !valuesKey || m_count > INT32_MAX / 2) return -1;
  RavZIniFileIOSection* s = ini->FindSection(section, nullptr, false, true);
  if (!s) {
    RavZIniFileIOSection fresh;
    fresh.SetName(section);
    const int16_t status = ini->AddSection(&fresh, -1, true);
    if (status != 0) return status;
    s = ini->FindSection(section, nullptr, false, true);
    if (!s) return -1;
  }
  const int16_t status = s->SetInt(countKey, m_count, -1);
  if (status != 0) return status;
  return s->SetDouble(valuesKey, m_points ? &m_points[0].x : nullptr, 2 * m_count, -1);
}
