// UCS conversion stage.
#include "RavE/filters/RavEISFilterUCS.h"

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

RavYPerformanceProfiler& UCSProfilerMetrics() {
  static RavYPerformanceProfiler p("RavEISFilterUCS::SetRGBMertics()");
  return p;
}
RavYPerformanceProfiler& ProfilerForward() {
  static RavYPerformanceProfiler p("RavEISFilterUCS::GetLine() : RGB->UCS");
  return p;
}
RavYPerformanceProfiler& ProfilerBackward() {
  static RavYPerformanceProfiler p("RavEISFilterUCS::GetLine() : UCS->RGB");
  return p;
}

}  // namespace

RavEISFilterUCS::~RavEISFilterUCS() = default;

int16_t RavEISFilterUCS::SetRGBMertics(const RavZMatrix3& matrix) {
  // Without a source the matrix is not stored although 0 is returned, so the metrics have to be
  // set again once a source is attached.
  if (!GetSource()) return 0;
  const int32_t maximum = MetricsMaximum();
  // The maximum is compared too, because the colour object is built for a matrix and a maximum
  // together.
  if (m_ucs.GetObject() && matrix.NearlyEquals(m_ucsMetrics) && maximum == m_ucsMaximum) return 0;
  RavYPerformanceScope scope;
  scope.Begin(&UCSProfilerMetrics());
  RavZObjContainer<RavZColorUCS> object;
  const int16_t st = RavZColorUCS::GetCached(&object, matrix, maximum);
  // Object, matrix and maximum change together and only on success, so a failed build leaves the
  // former three still matching each other.
  if (st == 0) {
    m_ucs = object;
    m_ucsMetrics = matrix;
    m_ucsMaximum = maximum;
  }
  scope.Stop();
  return st;
}

int16_t RavEISFilterUCS::GetHeldObject(RavZObjContainer<RavZColorUCS>* out) {
  if (!out || !m_ucs.GetObject()) return -1;
  *out = m_ucs;
  return 0;
}

int16_t RavEISFilterUCS::ConvertPixels(bool forward, const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count) {
  const RavZColorUCS* ucs = m_ucs.GetObject();
  // Conversion needs an earlier successful SetRGBMertics; until then every call returns -1.
  if (!ucs) return -1;
  RavYPerformanceScope scope;
  scope.Begin(forward ? &ProfilerForward() : &ProfilerBackward(), count);
  const int16_t st = forward ? ucs->ConvertLine(in, out, count) : ucs->ConvertLineInverse(in, out, count);
  scope.Stop();
  return st;
}

int16_t RavEISFilterUCS::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  // The base's key (the source's, then the LAB part with zero metrics),
  // followed by the UCS part.
  RavZCacheManKey local;
  st = RavEISFilterLAB::GetCacheManKey(&local, nullptr, nullptr);
  if (st != 0) return st;
  AddBaseKey(&local, RAVE_CLASSID_FILTER_UCS);
  // The LAB part carries no UCS metrics, so without this matrix two stages differing only in their
  // metrics would get the same key.
  local.AddMatrix3(m_ucsMetrics);
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}
