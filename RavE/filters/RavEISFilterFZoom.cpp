/*
 * Scales an image by turning a request in output coordinates into a window of source rows and
 * letting the zoom pull those rows through a callback. OpenSequentialRead takes the lock and fixes
 * the window, the scratch line and the zoom parameters. GetLine then asks the zoom for one scaled
 * row, and SourceLine hands the zoom the window rows it needs. CloseSequentialRead undoes the open
 * and gives the lock back, so a successful open must be followed by a close. m_scale drives
 * mapping and window, while m_regionScale, changed only by SetReduction, feeds the region
 * description.
 */
#include "RavE/filters/RavEISFilterFZoom.h"

#include <cmath>
#include <cstring>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// The 0 ends the list; it is not a factor.
constexpr int32_t kReductions[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
constexpr const char* kRavEISFilterFZoomStageLockLabel = ".\\RavEISFilterFZoom";

}  // namespace

RavEISFilterFZoom::RavEISFilterFZoom() { m_zoom.GetDefaultParam(&m_param); }

RavEISFilterFZoom::~RavEISFilterFZoom() = default;

const int32_t* RavEISFilterFZoom::GetReductionTable() { return kReductions; }

int16_t RavEISFilterFZoom::SetReduction(int32_t factor) {
  const int16_t status = RavEImageServer::SetReduction(factor);
  if (status != 0) return status;
  m_scale = m_regionScale = 1.0 / factor;
  return 0;
}

int16_t RavEISFilterFZoom::SetScale(double scale) {
  // A refused value leaves the old scale in place, so the divisions by m_scale elsewhere never
  // meet zero, a negative number or NaN.
  if (!std::isfinite(scale) || !(scale > 0)) return -1;
  m_scale = scale;
  return 0;
}

void RavEISFilterFZoom::GetRegionInfo(RavZZoomMapping* out) {
  if (!out) return;
  RavZZoomMapping source;
  GetSourceRegionInfo(&source);
  // Uses the region scale, not m_scale: after SetReduction(4) the composed factor is 4, and a
  // later SetScale does not change it.
  source.Compose(out, RavZZoomMapping(1.0 / m_regionScale, RavZVector2(0, 0)));
}

int16_t RavEISFilterFZoom::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0) return status;
  RavZCacheManKey own;
  own.AddInt32(RAVE_CLASSID_FILTER_FZOOM);
  own.AddDouble(m_scale);
  if (AddStageKey(own, key, key2, rect))
    rect->Set(RavEResizeAdd(rect->left, -3), RavEResizeAdd(rect->top, -3), RavEResizeAdd(rect->right, 3),
              RavEResizeAdd(rect->bottom, 3));
  return 0;
}

int16_t RavEISFilterFZoom::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    // The check comes before the base call, so a refused source leaves the current one attached;
    // null skips the check and goes straight to the base.
    const int16_t status = m_zoom.CheckPixelFormat(source->GetBitsPerPixel());
    if (status != 0) return status;
  }
  return RavEISFilterResizeBase::SetSourceRaw(source);
}

_RAVZVECTOR2* RavEISFilterFZoom::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x * m_scale, point.y * m_scale};
  return out;
}

_RAVZVECTOR2* RavEISFilterFZoom::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (out) *out = _RAVZVECTOR2{point.x / m_scale, point.y / m_scale};
  return out;
}

RavZRect* RavEISFilterFZoom::MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  // Rounds outwards so partly covered pixels stay inside: at scale 0.3 the columns 1 to 5 become
  // 0.3 to 1.5, stored as 0 to 2.
  if (out)
    out->Set(RavEResizeFloor(rect.left * m_scale), RavEResizeFloor(rect.top * m_scale),
             RavEResizeCeil(rect.right * m_scale), RavEResizeCeil(rect.bottom * m_scale));
  return out;
}

RavZRect* RavEISFilterFZoom::MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect&, const RavZRect&) {
  if (out)
    out->Set(RavEResizeFloor(rect.left / m_scale), RavEResizeFloor(rect.top / m_scale),
             RavEResizeCeil(rect.right / m_scale), RavEResizeCeil(rect.bottom / m_scale));
  return out;
}

int16_t RavEISFilterFZoom::SourceLine(void* context, void* line) {
  if (!context) return -1;
  auto* stage = static_cast<RavEISFilterFZoom*>(context);
  // The qualified call reads a row of the source window; the stage's own GetLine would ask the
  // zoom again and recurse.
  const int16_t status = stage->RavEImageServerFilterBuffer::GetLine(line);
  if (status == 0 && line && stage->m_copyShift > 0) {
    const size_t shift = static_cast<size_t>(stage->m_copyShift) * static_cast<size_t>(stage->m_copyBytes);
    const size_t row = static_cast<size_t>(stage->m_windowRect.Width()) * static_cast<size_t>(stage->m_copyBytes);
    // Source and target overlap, hence memmove. A 102-pixel row shifted by 1 moves 101 pixels, and
    // the last pixel keeps its old value.
    if (shift < row) std::memmove(line, static_cast<uint8_t*>(line) + shift, row - shift);
  }
  return status;
}

int16_t RavEISFilterFZoom::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_lock.Open(150, kRavEISFilterFZoomStageLockLabel);
  ClipRequestRect(&m_request, rect, true);
  if (m_request.IsEmpty()) {
    m_lock.Abandon();
    return -1;
  }
  SetWindowMargins(0, 1, 0);
  m_zoom.GetDefaultParam(&m_param);
  // A scale of exactly 1.0 counts as a reduction and gets the margin of 1.
  const bool reduce = m_scale <= 1.0;
  const int32_t mode = reduce ? RAVF_ZOOM_MODE_BILINEAR : RAVF_ZOOM_MODE_DEFAULT;
  const int32_t c = reduce ? 1 : 3;

  // The request in source coordinates, widened to whole pixels and by c.
  const double left = m_request.left / m_scale;
  const double top = m_request.top / m_scale;
  const double right = m_request.right / m_scale;
  const double bottom = m_request.bottom / m_scale;
  // At scale 3, request columns 10 to 20 map to 3.33 and 6.67, so the window runs from 3 - 3 = 0
  // to 7 + 3 = 10. The 64-bit sums let the margin pass the int32_t limits without overflow, and
  // the next test refuses such a window.
  const int64_t sl = int64_t{RavEResizeFloor(left)} - c;
  const int64_t st = int64_t{RavEResizeFloor(top)} - c;
  const int64_t sr = int64_t{RavEResizeCeil(right)} + c;
  const int64_t sb = int64_t{RavEResizeCeil(bottom)} + c;
  if (sl < INT32_MIN || st < INT32_MIN || sr > INT32_MAX || sb > INT32_MAX) {
    m_lock.Abandon();
    return -1;
  }
  m_windowRect.Set(static_cast<int32_t>(sl), static_cast<int32_t>(st), static_cast<int32_t>(sr),
                   static_cast<int32_t>(sb));
  const int32_t bits = GetBitsPerPixel();
  const int32_t bytes = GetBytesPerPixel();
  const int64_t lineBytes = int64_t{m_request.Width()} * bytes;
  if (bytes <= 0 || lineBytes > INT32_MAX || !m_scratch.Alloc(static_cast<int32_t>(lineBytes), true)) {
    m_lock.Abandon();
    return -1;
  }
  // From here the window is open too, so later failures must close it as well as free the scratch
  // line and abandon the lock.
  int16_t status = RavEImageServerFilterBuffer::OpenSequentialRead(&m_windowRect, progress);
  if (status != 0) {
    m_scratch.Free();
    m_lock.Abandon();
    return status;
  }
  m_param.xStep = m_param.yStep = 1.0 / m_scale;
  // The start counts from the window's left edge, floor(left) - c: for left = 3.33 and c = 3 it is
  // 3.33.
  m_param.xStart = left - std::floor(left) + c;
  m_param.yStart = top - std::floor(top) + c;
  m_param.outWidth = m_request.Width();
  m_param.outHeight = m_request.Height();
  m_param.outFormat = bits;
  m_param.mode = mode;
  m_param.context = this;

  m_sourceInfo = _RAVFIMAGEINFO{};
  m_sourceInfo.width = m_sourceInfo.refWidth = m_windowRect.Width();
  m_sourceInfo.height = m_sourceInfo.refHeight = m_windowRect.Height();
  m_sourceInfo.pixelFormat = bits;
  m_outputInfo = _RAVFIMAGEINFO{};

  m_zoom.Init(nullptr);
  // Cleared before the zoom opens so that a shift from an earlier open cannot reach SourceLine.
  m_copyShift = 0;
  m_copyBytes = bytes;
  status = m_zoom.Open(&m_sourceInfo, &m_outputInfo, &RavEISFilterFZoom::SourceLine, &m_param);
  // The copying routine reads each row from its first column: the start's
  // whole pixels (the margin) are taken off the rows it is handed.
  if (status == 0 && m_zoom.GetRoutine() == 0) m_copyShift = static_cast<int32_t>(std::floor(m_param.xStart));
  if (status != 0) {
    m_zoom.Close();
    m_zoom.End();
    RavEImageServerFilterBuffer::CloseSequentialRead();
    m_scratch.Free();
    m_lock.Abandon();
    return status;
  }
  return 0;
}

int16_t RavEISFilterFZoom::GetLine(void* line) {
  RAVY_PERFORMANCE_SCOPE("RavEISFilterFZoom::GetLine() : 処理時間");
  // A dropped line still goes through the zoom, which needs somewhere to write; the scratch buffer
  // holds one output row.
  void* target = line ? line : m_scratch.GetData();
  return m_zoom.GetLine(this, target) == 0 ? 0 : -1;
}

int16_t RavEISFilterFZoom::CloseSequentialRead() {
  if (!m_lock.IsOpenByCaller()) return -1;
  // The zoom goes first because its callback reads from the window closed after it; the lock is
  // released last, once no shared state is touched.
  m_zoom.Close();
  m_zoom.End();
  const int16_t status = RavEImageServerFilterBuffer::CloseSequentialRead();
  if (m_scratch.GetData()) m_scratch.Free();
  m_lock.Close();
  return status;
}
