// Matrix, limit and 3-D colour-map stage.
#include "RavE/filters/RavEISFilter3DCM.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Lines are pulled from the source straight into the caller's buffer and recoloured there, so the
// stage keeps no line storage. The setters leave integer coefficients, a limit and a shared map,
// which GetLine reads afresh for each line. Limit also feeds GetChannelInfo, so a consumer is told
// the same ceiling the matrix and clamp step holds the pixels to. OpenSequentialRead fixes
// m_openRect, whose width is the pixel count of each later GetLine, and so has to come first.
constexpr const char* kRavEISFilter3DCMLockLabel = ".\\RavEISFilter3DCM.cpp";

RavYPerformanceProfiler& ProfilerMatrix() {
  static RavYPerformanceProfiler p("RavEISFilter3DCM::GetLine() : マトリックス変換");
  return p;
}
RavYPerformanceProfiler& ProfilerLimit() {
  static RavYPerformanceProfiler p("RavEISFilter3DCM::GetLine() : リミット");
  return p;
}
RavYPerformanceProfiler& ProfilerMap() {
  static RavYPerformanceProfiler p("RavEISFilter3DCM::GetLine() : 3Dマップ変換");
  return p;
}

}  // namespace

RavEISFilter3DCM::~RavEISFilter3DCM() = default;

int16_t RavEISFilter3DCM::SetSourceRaw(RavEImageServer* source) {
  if (!source) return 0;
  if (source->GetPixelFormat() != 48) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

// A near-identity matrix only clears m_matrixSet. The coefficients in m_k then keep their earlier
// values, so m_matrixSet has to be tested before they are used.
int16_t RavEISFilter3DCM::SetMatrix(const RavZMatrix3& matrix) {
  static const RavZVector3 kUnit[3] = {RavZVector3(1, 0, 0), RavZVector3(0, 1, 0), RavZVector3(0, 0, 1)};
  bool identity = true;
  for (int v = 0; v < 3; ++v) {
    m_vectors[v] = matrix.Row(v);
    if (!m_vectors[v].NearlyEquals(kUnit[v])) identity = false;
  }
  m_matrixSet = !identity;
  if (m_matrixSet) {
    const RavZVector3& A = m_vectors[0];
    const RavZVector3& B = m_vectors[1];
    const RavZVector3& C = m_vectors[2];
    const double a[3] = {A.x, A.y, A.z}, b[3] = {B.x, B.y, B.z}, c[3] = {C.x, C.y, C.z};
    for (int i = 0; i < 3; ++i) {
      // The middle coefficient absorbs the rounding: a row of doubles that
      // sums to 1 sums to exactly 1024.
      m_k[i][0] = RavZRound(1024.0 * a[i]);
      m_k[i][2] = RavZRound(1024.0 * c[i]);
      // For weights 0.3, 0.6 and 0.1 the outer two become 307 and 102, and the middle 1024 - 307 -
      // 102 = 615. Rounding 614.4 by itself would give 614, and greys would come out slightly
      // dark.
      m_k[i][1] = RavZRound(1024.0 * (a[i] + b[i] + c[i]) - m_k[i][0] - m_k[i][2]);
    }
  }
  return 0;
}

// Zero and negative values are accepted and mean no limit of the stage's own: Limit then falls
// back to the source's levels.
int16_t RavEISFilter3DCM::SetLimit(int32_t limit) {
  m_limit = limit;
  return 0;
}

int16_t RavEISFilter3DCM::SetColor3DMapping(RavZObjContainer<RavZColor3DMapping> mapping) {
  m_mapping = mapping;
  return 0;
}

uint16_t RavEISFilter3DCM::Limit() {
  // A limit above 16 bits (1.5 x a 16-bit maximum) saturates rather than
  // wrapping to a low value.
  if (m_limit > 0) return static_cast<uint16_t>(std::min(m_limit, 65535));
  RavZChannelInfo ci;
  GetSourceChannelInfo(&ci);
  return std::min({ci.ch[0], ci.ch[1], ci.ch[2]});
}

void RavEISFilter3DCM::GetChannelInfo(RavZChannelInfo* out) {
  if (!out) return;
  const uint16_t L = Limit();
  out->Set(L, L, L, L);
}

int16_t RavEISFilter3DCM::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_3DCM);
  local.AddInt32(static_cast<uint32_t>(m_limit));
  // A near-identity matrix stays out of the key because GetLine ignores it too.
  if (m_matrixSet) {
    for (const RavZVector3& v : m_vectors) {
      local.AddDouble(v.x);
      local.AddDouble(v.y);
      local.AddDouble(v.z);
    }
  }
  if (const RavZColor3DMapping* mapping = m_mapping.GetObject()) {
    RavZCacheManKey mapKey;
    mapping->GetCacheKey(&mapKey);
    local.AddKey(mapKey);
  }
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}

int16_t RavEISFilter3DCM::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISFilter3DCMLockLabel);
  // The format is asked again here because a source may change its answer after being attached, as
  // the colour-management stage does when its transform is set. From this point each failure has
  // to give the lock back.
  if (GetPixelFormat() != 48) {
    m_passLock.Abandon();
    return -1;
  }
  ClipRequestRect(&m_openRect, rect, true);
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_openRect, progress);
  if (st != 0) m_passLock.Abandon();
  return st;
}

int16_t RavEISFilter3DCM::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  // The source is closed while the lock is still held, and the lock is released even when that
  // close fails.
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  m_passLock.Close();
  return st;
}

int16_t RavEISFilter3DCM::GetLine(void* line) {
  const int16_t st = RavEImageServerFilter::GetLine(line);
  if (st != 0 || !line) return st;
  const int64_t L = Limit();
  const int32_t count = m_openRect.Width();
  auto* pixels = static_cast<_RAVZPIXEL48*>(line);
  RavYPerformanceScope scope;
  if (m_matrixSet) {
    scope.Begin(&ProfilerMatrix(), count);
    for (int32_t i = 0; i < count; ++i) {
      // The inputs are copied first because the pixel is overwritten channel by channel, and the
      // later rows still need the old values.
      const int64_t c[3] = {pixels[i].ch[0], pixels[i].ch[1], pixels[i].ch[2]};
      for (int r = 0; r < 3; ++r) {
        // Coefficients 1229, -205, 0 on the pixel 60000, 10000, 0 give 71690000 / 1024 = 70009,
        // which is clamped to L. The sum is 64-bit because large coefficients would overflow 32
        // bits.
        const int64_t o = (m_k[r][0] * c[0] + m_k[r][1] * c[1] + m_k[r][2] * c[2]) / 1024;
        pixels[i].ch[r] = static_cast<uint16_t>(std::clamp<int64_t>(o, 0, L));
      }
    }
  } else {
    scope.Begin(&ProfilerLimit(), count);
    for (int32_t i = 0; i < count; ++i)
      for (uint16_t& c : pixels[i].ch) c = static_cast<uint16_t>(std::min<int64_t>(c, L));
  }
  // Stopping here lets the same scope time the map under its own profiler.
  scope.Stop();
  if (const RavZColor3DMapping* mapping = m_mapping.GetObject()) {
    scope.Begin(&ProfilerMap(), count);
    const int16_t mapped = mapping->Map(pixels, pixels, count, static_cast<uint16_t>(L));
    scope.Stop();
    return mapped;
  }
  return 0;
}
