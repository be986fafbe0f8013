/*
 * Reduces an image by a whole factor by copying single pixels, without averaging. Opening a pass
 * works out the output rectangle and the source rectangle behind it; each line request then pulls
 * source rows through the buffered window up to the one it needs and copies every f-th pixel from
 * it. Two row counters, one for output and one for source, tie these steps together, so lines come
 * strictly top to bottom between open and close. The mapping and key methods use the same factor
 * as the copy and must stay in step with it.
 */
#include "RavE/filters/RavEISFilterPyramid.h"

#include <cstring>

#include "RavY/RavYPerformanceProfiler.h"

namespace {

// The table is handed out as a bare pointer without a count, so the closing 0 marks its end.
constexpr int32_t kPyramidReductions[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
constexpr const char* kRavEISFilterPyramidStageLockLabel = ".\\RavEISFilterPyramid";

}  // namespace

RavEISFilterPyramid::~RavEISFilterPyramid() = default;

const int32_t* RavEISFilterPyramid::GetReductionTable() { return kPyramidReductions; }

int16_t RavEISFilterPyramid::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t format = source->GetPixelFormat();
    if (format != 16 && format != 48) return -1;
  }
  return RavEISFilterResizeBase::SetSourceRaw(source);
}

void RavEISFilterPyramid::GetRegionInfo(RavZZoomMapping* out) {
  if (!out) return;
  // Held as a double so that the offset keeps its half: f = 4 gives -1.5, where integer division
  // would give -1.
  const double f = m_regionFactor > 0 ? m_regionFactor : Factor();
  RavZZoomMapping source;
  GetSourceRegionInfo(&source);
  source.Compose(out, RavZZoomMapping(f, RavZVector2(-(f - 1) / 2, -(f - 1) / 2)));
}

_RAVZVECTOR2* RavEISFilterPyramid::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  const double f = Factor();
  if (out) *out = _RAVZVECTOR2{point.x / f, point.y / f};
  return out;
}

_RAVZVECTOR2* RavEISFilterPyramid::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  const double f = Factor();
  if (out) *out = _RAVZVECTOR2{point.x * f, point.y * f};
  return out;
}

RavZRect* RavEISFilterPyramid::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&,
                                               const RavZRect&) {
  // Whole-number division drops the remainder, unlike the point mapping: at f = 4 the edges 5 and
  // 11 become 1 and 2.
  const int32_t f = Factor();
  if (out) out->Set(rect.left / f, rect.top / f, rect.right / f, rect.bottom / f);
  return out;
}

RavZRect* RavEISFilterPyramid::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&,
                                               const RavZRect&) {
  const int32_t f = Factor();
  if (out)
    out->Set(RavEResizeMul(rect.left, f), RavEResizeMul(rect.top, f), RavEResizeMul(rect.right, f),
             RavEResizeMul(rect.bottom, f));
  return out;
}

int16_t RavEISFilterPyramid::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  const int32_t f = Factor();
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_PYRAMID);
  // The reduction changes the pixels and so belongs in the key; the region factor affects only
  // GetRegionInfo and is left out.
  own.AddInt32(static_cast<uint32_t>(f));
  // The region is widened by one source pixel before it is divided: at f = 4, edges 9 and 20
  // become 8 / 4 = 2 and 21 / 4 = 5.
  if (AddStageKey(own, key, key2, rect))
    rect->Set(RavEResizeAdd(rect->left, -1) / f, RavEResizeAdd(rect->top, -1) / f, RavEResizeAdd(rect->right, 1) / f,
              RavEResizeAdd(rect->bottom, 1) / f);
  return 0;
}

int16_t RavEISFilterPyramid::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(94, kRavEISFilterPyramidStageLockLabel);
  const int16_t status = OpenResizeWindow(rect, progress, 0, 1, &m_request, &m_source);
  if (status != 0) {
    m_lock.Abandon();
    return status;
  }
  m_outputRow = m_request.top;
  m_sourceRow = m_source.top;
  return 0;
}

int16_t RavEISFilterPyramid::GetLine(void* line) {
  const int64_t f = Factor();
  int16_t status = 0;
  // m_sourceRow is the next source row to pull, and the loop ends just after row f * m_outputRow.
  // With f = 3 and m_sourceRow at 7, output row 3 pulls rows 7, 8 and 9. This also runs for a null
  // line, so skipped lines keep the window in step.
  while (f * m_outputRow >= m_sourceRow) {
    if ((status = RavEImageServerFilterBuffer::GetLine(nullptr)) != 0) return status;
    ++m_sourceRow;
  }
  const int32_t format = GetSourcePixelFormat();
  if (format != 16 && format != 48) return -1;
  if (line) {
    // From here on each exit must unlock the window.
    if ((status = LockWindow()) != 0) return status;
    uint8_t** rows = GetWindowLines(0);
    if (!rows) {
      UnlockWindow();
      return -1;
    }
    const int32_t width = m_request.Width();
    if (format == 48) {
      RAVY_PERFORMANCE_SCOPE("RavEISFilterPyramid::GetLine() : BGR48 の処理時間");
      const uint8_t* row = rows[0];
      auto* out = static_cast<uint8_t*>(line);
      // At f = 4, output pixels 0, 1 and 2 come from byte offsets 0, 24 and 48.
      for (int64_t k = 0; k < width; ++k) std::memcpy(out + k * 6, row + k * f * 6, 6);
    } else {
      const auto* row = reinterpret_cast<const uint16_t*>(rows[0]);
      auto* out = static_cast<uint16_t*>(line);
      for (int64_t k = 0; k < width; ++k) out[k] = row[k * f];
    }
    UnlockWindow();
  }
  ++m_outputRow;
  return 0;
}

int16_t RavEISFilterPyramid::CloseSequentialRead() {
  if (!m_lock.IsOpenByCaller()) return -1;
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  // The counters are cleared while the pass lock is still held.
  m_outputRow = 0;
  m_sourceRow = 0;
  m_lock.Close();
  return status;
}
