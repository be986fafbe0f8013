// LAB conversion stage (and the common part of the UCS stage).
#include "RavE/filters/RavEISFilterLAB.h"

#include <algorithm>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// Converts lines between 48-bit pixels and the chroma format, with the direction read from the
// source's pixel format. SetRGBMertics must have fetched a colour object before a pass, since both
// the open and GetLine answer -1 without one. The open takes the pass lock and a work line,
// GetLine reads the source into that line and converts it into the caller's, and the close gives
// both back. Maxima set on the stage feed the choice of colour object, the channel information and
// the cache key.
constexpr const char* kRavEISFilterLABLockLabel = ".\\RavEISFilterLAB.cpp";

RavYPerformanceProfiler& ProfilerMetrics() {
  static RavYPerformanceProfiler p("RavEISFilterLAB::SetRGBMertics()");
  return p;
}

}  // namespace

RavEISFilterLAB::RavEISFilterLAB() { m_maxValues.SetAll(65535); }

RavEISFilterLAB::~RavEISFilterLAB() = default;

int32_t RavEISFilterLAB::GetPixelFormat() {
  const int32_t source = GetSourcePixelFormat();
  if (source == 48) return ChromaFormat();
  if (source == ChromaFormat()) return 48;
  return 0;
}

int16_t RavEISFilterLAB::SetSourceRaw(RavEImageServer* source) {
  if (!source) return 0;
  const int32_t f = source->GetPixelFormat();
  // ChromaFormat is virtual, so a derived class changes the format accepted here and the answer of
  // GetPixelFormat together.
  if (f != 48 && f != ChromaFormat()) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterLAB::SetMaxValues(uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3) {
  if (v0 != v1 || v1 != v2) return -1;
  m_maxValues.Set(v0, v1, v2, v3);
  m_maxValuesSet = 1;
  return 0;
}

int16_t RavEISFilterLAB::SetSourceMaxValues(const uint16_t* values) {
  if (!values) {
    m_sourceMaxSet = 0;
    return 0;
  }
  m_sourceMax.Set(values[0], values[1], values[2], values[3]);
  m_sourceMaxSet = 1;
  return 0;
}

void RavEISFilterLAB::GetSourceMaxima(RavZChannelInfo* out) {
  if (m_sourceMaxSet)
    *out = m_sourceMax;
  else
    GetSourceChannelInfo(out);
}

int32_t RavEISFilterLAB::MetricsMaximum() {
  RavZChannelInfo m;
  // With a chroma source GetChannelInfo returns the stage's own maxima, so the object is fetched
  // for the range of the 48-bit output. SetMaxValues does not refetch it: new maxima reach the
  // conversion at the next SetRGBMertics.
  if (GetSourcePixelFormat() == ChromaFormat())
    GetChannelInfo(&m);
  else
    GetSourceMaxima(&m);
  return std::max({m.ch[0], m.ch[1], m.ch[2]});
}

int16_t RavEISFilterLAB::SetRGBMertics(const RavZMatrix3& matrix) {
  if (!GetSource()) return 0;
  const int32_t maximum = MetricsMaximum();
  // The object is tested first because the stored metrics and maximum mean nothing until one has
  // been fetched.
  if (m_lab.GetObject() && matrix.NearlyEquals(m_metrics) && maximum == m_maximum) return 0;
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerMetrics());
  // Fetched into a local container, so that a failure leaves the former object, metrics and
  // maximum in step with one another.
  RavZObjContainer<RavZColorLAB> object;
  const int16_t st = RavZColorLAB::GetCached(&object, matrix, maximum);
  if (st == 0) {
    m_lab = object;
    m_metrics = matrix;
    m_maximum = maximum;
  }
  scope.Stop();
  return st;
}

int16_t RavEISFilterLAB::SetRGBMerticsReversed(const RavZMatrix3& matrix) {
  RavZMatrix3 reversed;
  matrix.Reverse(&reversed);
  return SetRGBMertics(reversed);
}

int16_t RavEISFilterLAB::ConvertPixels(bool forward, const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count) {
  const RavZColorLAB* lab = m_lab.GetObject();
  if (!lab) return -1;
  return forward ? lab->ConvertLine(in, out, count) : lab->ConvertLineInverse(in, out, count);
}

void RavEISFilterLAB::GetChannelInfo(RavZChannelInfo* out) {
  if (!out) return;
  if (m_maxValuesSet || GetSourcePixelFormat() != 48 || !HasColourObject()) {
    *out = m_maxValues;
    return;
  }
  RavZChannelInfo m;
  GetSourceMaxima(&m);
  // The source's white, for example (16383, 16383, 16383), is converted as a line of one pixel,
  // and its first channel is the lightness reported.
  const _RAVZPIXEL48 white{{m.ch[0], m.ch[1], m.ch[2]}};
  _RAVZPIXEL48 converted{{0, 0, 0}};
  ConvertPixels(true, &white, &converted, 1);
  const uint16_t L = converted.ch[0];
  out->Set(L, L, L, 65535);
}

void RavEISFilterLAB::AddBaseKey(RavZCacheManKey* local, int32_t classId) {
  local->AddInt32(static_cast<uint32_t>(classId));
  // Explicit maxima enter the key only while they are set; the flags themselves are not added.
  if (m_maxValuesSet)
    for (int k = 0; k < 3; ++k) local->AddInt32(m_maxValues.ch[k]);
  if (m_sourceMaxSet)
    for (int k = 0; k < 3; ++k) local->AddInt32(m_sourceMax.ch[k]);
}

int16_t RavEISFilterLAB::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  AddBaseKey(&local, GetClassID());
  local.AddMatrix3(m_metrics);
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}

int16_t RavEISFilterLAB::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISFilterLABLockLabel);
  const int32_t source = GetSourcePixelFormat();
  if (!HasColourObject() || (source != 48 && source != ChromaFormat())) {
    m_passLock.Abandon();
    return -1;
  }
  ClipRequestRect(&m_openRect, rect, true);
  // The work line has the width of the clipped request, which is also the count GetLine converts.
  // An empty request fails here, before the source is opened.
  if (m_openRect.IsEmpty() || !m_workLine.AllocWithRetry(m_openRect.Width(), true, -1)) {
    m_passLock.Abandon();
    return -1;
  }
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_openRect, progress);
  if (st != 0) {
    m_workLine.Free();
    m_passLock.Abandon();
  }
  return st;
}

int16_t RavEISFilterLAB::CloseSequentialRead() {
  // A caller that does not hold the pass gets -1 and leaves the source and the work line alone.
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  if (m_workLine.GetData()) m_workLine.Free();
  m_passLock.Close();
  return st;
}

int16_t RavEISFilterLAB::GetLine(void* line) {
  // A null line skips one source line without converting, so it needs no work line.
  if (!line) return RavEImageServerFilter::GetLine(nullptr);
  if (!HasColourObject() || !m_workLine.GetData()) return -1;
  const int16_t st = RavEImageServerFilter::GetLine(m_workLine.GetData());
  if (st != 0) return st;
  return ConvertPixels(GetSourcePixelFormat() == 48, m_workLine.GetData(), static_cast<_RAVZPIXEL48*>(line),
                       m_openRect.Width());
}
