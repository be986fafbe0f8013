// The LAB transform stage and the building of its table.
#include "RavE/filters/RavEISFilterLABTransform.h"

#include <algorithm>
#include <new>
#include <vector>

#include "RavE/filters/RavEISFilterLAB.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/color/RavZCnvPolarPolyLine.h"

namespace {

// Moves the chroma of LAB or UCS lines and scales their lightness through a shared table. MakeLUT
// scales the point pairs, builds a poly-line from them, samples it into a new table and stamps
// that with a key; SetPoints hands the result to SetLUT. A pass then runs open, GetLine, close
// under the pass lock, and GetLine changes the caller's line in place. The table's key joins the
// stage's cache key, so results made with different pairs are told apart.
constexpr const char* kRavEISFilterLABTransformLockLabel = ".\\RavEISFilterLABTransform.cpp";
// In the chroma scale of 128 used by MakeLUT, 32000 stands for 250 units. The 128 steps from
// -32000 to 32000 are therefore 500 apart, or about 3.9 units.
constexpr int32_t kAxis = 32000;

RavYPerformanceProfiler& ProfilerMakeLUT() {
  static RavYPerformanceProfiler p("RavEISFilterLABTransform::MakeLUT()");
  return p;
}

bool IsChroma(int32_t format) { return format == RAVE_PIXEL_LAB || format == RAVE_PIXEL_UCS; }

}  // namespace

RavEISFilterLABTransform::~RavEISFilterLABTransform() = default;

int16_t RavEISFilterLABTransform::SetSourceRaw(RavEImageServer* source) {
  if (source && !IsChroma(source->GetPixelFormat())) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterLABTransform::SetLUT(RavZObjContainer<RavEISFilterLABTransformLUT> table) {
  m_table = table;
  return 0;
}

int16_t RavEISFilterLABTransform::SetPoints(const _RAVZVECTOR3* source, const _RAVZVECTOR3* target, int32_t count) {
  RavZObjContainer<RavEISFilterLABTransformLUT> table;
  const int16_t st = MakeLUT(source, target, count, &table);
  // A failed build returns before SetLUT, so the stage keeps the table it had.
  if (st != 0) return st;
  return SetLUT(table);
}

int16_t RavEISFilterLABTransform::MakeLUT(const _RAVZVECTOR3* source, const _RAVZVECTOR3* target, int32_t count,
                                          RavZObjContainer<RavEISFilterLABTransformLUT>* out) {
  if (!out || count < 0) return -1;
  if (count == 0) {
    out->SetObject(nullptr);
    return 0;
  }
  if (!source || !target) return -1;
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerMakeLUT());
  RavYPerformanceScopeGuard timing(scope);
  std::vector<_RAVZVECTOR3> src, dst;
  try {
    src.resize(static_cast<size_t>(count));
    dst.resize(static_cast<size_t>(count));
  } catch (...) {
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Brings the points to the scale of the pixels: (50, 10, -20) becomes (12800, 1280, -2560).
    src[i] = {256 * source[i].x, 128 * source[i].y, 128 * source[i].z};
    dst[i] = {256 * target[i].x, 128 * target[i].y, 128 * target[i].z};
  }
  RavZCnvPolarPolyLine25D line;
  int16_t st = line.Build(RavZVector2(0, 0), src.data(), dst.data(), count);
  if (st != 0) return st;
  RavZObjContainer<RavEISFilterLABTransformLUT> table(new (std::nothrow) RavEISFilterLABTransformLUT());
  if (!table.GetObject()) return -1;
  st = table->Fill(line, -kAxis, kAxis, -kAxis, kAxis);
  if (st != 0) return st;
  RavZCacheManKey key;
  // The key takes the scaled points, sources before targets, so exchanging the two lists normally
  // gives another key.
  for (const _RAVZVECTOR3& p : src) key.AddVector3(p);
  for (const _RAVZVECTOR3& p : dst) key.AddVector3(p);
  table->m_key = key;
  *out = table;
  return 0;
}

int16_t RavEISFilterLABTransform::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_LABTRANSFORM);
  if (const RavEISFilterLABTransformLUT* table = m_table.GetObject()) local.AddKey(table->m_key);
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}

int16_t RavEISFilterLABTransform::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISFilterLABTransformLockLabel);
  // SetSourceRaw checked the format when the source was set; it is checked again here because
  // GetLine treats the line as three 16-bit channels with signed chroma.
  if (!IsChroma(GetPixelFormat())) {
    m_passLock.Abandon();
    return -1;
  }
  ClipRequestRect(&m_openRect, rect, true);
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_openRect, progress);
  if (st != 0) m_passLock.Abandon();
  return st;
}

int16_t RavEISFilterLABTransform::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  m_passLock.Close();
  return st;
}

int16_t RavEISFilterLABTransform::GetLine(void* line) {
  const int16_t st = RavEImageServerFilter::GetLine(line);
  if (st != 0 || !line) return st;
  const RavEISFilterLABTransformLUT* table = m_table.GetObject();
  // Without a filled table the line already holds the source's pixels, so it is complete as it
  // stands.
  if (!table || !table->IsFilled()) return 0;
  auto* pixels = static_cast<_RAVZPIXEL48*>(line);
  const int32_t count = m_openRect.Width();
  for (int32_t i = 0; i < count; ++i) {
    const int64_t L = pixels[i].ch[0];
    // Chroma is signed but stored in unsigned channels: 65436 reads as -100, and the casts below
    // store -100 as 65436 again.
    const int32_t u = static_cast<int16_t>(pixels[i].ch[1]);
    const int32_t v = static_cast<int16_t>(pixels[i].ch[2]);
    int32_t nu = u, nv = v, f = 16384;
    table->Lookup(u, v, &nu, &nv, &f);
    // A factor of 16384 means 1. Lightness 40000 with 24576 (1.5) gives 60000, while 60000 would
    // give 90000 and is limited to 65535.
    pixels[i].ch[0] = static_cast<uint16_t>(std::clamp<int64_t>(L * f / 16384, 0, 65535));
    pixels[i].ch[1] = static_cast<uint16_t>(static_cast<int16_t>(nu));
    pixels[i].ch[2] = static_cast<uint16_t>(static_cast<int16_t>(nv));
  }
  return 0;
}
