// Scaling by any factor through the fast development library's
// area-resampling zoom.  The stage maps its request back to the source
// (with a margin of 1 pixel for reductions, 3 for enlargements, so the
// zoom's kernel has its neighbours at the edges), opens a line window over
// that, and lets the zoom pull the window's rows in order through a
// callback and produce the scaled lines.
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterResizeBase.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "fastdevelop/RavFZoom.h"
#include "RavZ/foundation/RavZBuffer.h"

constexpr int32_t RAVE_CLASSID_FILTER_FZOOM = 3500;

class RavEISFilterFZoom : public RavEISFilterResizeBase {
 public:
  RavEISFilterFZoom();
  ~RavEISFilterFZoom() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_FZOOM; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // The zoom's next line (a null buffer still produces and drops it): 0, or
  // -1 when the zoom cannot produce it.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // 2, 3, ..., 16.
  const int32_t* GetReductionTable() override;
  // The table check; then scale and region scale 1 / factor.
  int16_t SetReduction(int32_t factor) override;
  // The source's description composed with the scale 1 / region scale.
  void GetRegionInfo(RavZZoomMapping* out) override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A source the zoom cannot read (bits per pixel other than 8, 24, 32, 48,
  // 64) gives -30001 and is not stored.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;

  // Output size over source size.  -1 (unchanged) for a value that is not a
  // finite number above 0; the region scale is kept.  The scale starts at
  // 1.0, so a stage whose owner sets neither scale nor reduction copies.
  int16_t SetScale(double scale);
  double GetScale() const { return m_scale; }
  double GetRegionScale() const { return m_regionScale; }
  // The parameter block and source description of the last open.
  const _RAVFAREAPARAM& GetZoomParam() const { return m_param; }
  const _RAVFIMAGEINFO& GetZoomSource() const { return m_sourceInfo; }
  // The source window of the last open (source coordinates).
  const RavZRect& GetWindowRect() const { return m_windowRect; }
  RavFZoom& GetZoom() { return m_zoom; }

 private:
  static int16_t SourceLine(void* context, void* line);

  double m_scale = 1.0;
  double m_regionScale = 1.0;
  RavZRect m_request;
  RavZRect m_windowRect;
  RavFZoom m_zoom;
  _RAVFAREAPARAM m_param{};
  _RAVFIMAGEINFO m_sourceInfo{};
  _RAVFIMAGEINFO m_outputInfo{};
  RavZBufferINT8U m_scratch;
  // Whole pixels of the start the zoom's copying routine (factor 1) does
  // not apply itself: the source rows are handed to it shifted by them.
  int32_t m_copyShift = 0;
  int32_t m_copyBytes = 0;
  RavEPassLock m_lock;
};
