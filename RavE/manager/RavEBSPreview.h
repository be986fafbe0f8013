// The preview object of a development: a layered-bitmap preview that draws
// from one or more image-server stages of the same picture at several
// resolutions.  Level 0 has the full resolution; every level's stage
// answers its mapping to the source image through its region information,
// whose scale is the level's reduction factor.  For a requested display
// scale the preview draws from the smallest level that needs no more than
// about double magnification (levels above 1: about single); the renderings
// it makes are kept by its base in the preview cache.
//
// One thread uses a preview at a time; between GetCacheImage and
// EndCacheUpdate the current level's stage keeps its rendering.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavZ/bitmap/RavZBSPreviewBase.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZPoint.h"

class RavEBSPreview : public RavZBSPreviewBase {
 public:
  static constexpr int32_t kClassID = RAVZ_BS_CLASS_PIPELINE_PREVIEW;
  static constexpr double kDefaultThreshold = 1.995;

  RavEBSPreview();
  // The base, the threshold and the levels (stages shared); no cache image
  // out, current level 0.
  RavEBSPreview(const RavEBSPreview& other);
  RavEBSPreview& operator=(const RavEBSPreview&) = delete;
  ~RavEBSPreview() override;

  int32_t GetClassID() override { return kClassID; }
  // A new copy; null when memory is short.
  RavZBSBase* Clone() override;
  // The valid rectangle of level 0's stage in source coordinates, shrunk
  // while a side mapped back leaves that valid rectangle; empty without
  // levels.
  void GetSourceRect(RavZRect* out) override;
  // The level for the display mapping's scale (rule above): its mapping
  // into cacheMapping; -1 without a level.  GetCacheZoom also makes it the
  // current level.
  int16_t GetFinalCacheZoom(const RavZZoomMapping& displayZoom, RavZZoomMapping* cacheMapping) override;
  int16_t GetCacheZoom(const RavZZoomMapping& displayZoom, RavZZoomMapping* cacheMapping) override;
  // Renders rect (level coordinates) on the current level's stage and
  // hands out the rendered image (null for an empty rectangle, without a
  // stage or on failure); covered receives the rectangle rendered (a stage
  // read strictly in order renders from its top).
  RavZTccb* GetCacheImage(const RavZRect& rect, RavZRect* covered, RavZProgress* cancel) override;
  // Gives an image out back: 0 (also when nothing was out), -1 without the
  // current level.
  int16_t EndCacheUpdate() override;
  // The current level's stage's key; -1 without it.
  int16_t GetCacheManKey(RavZCacheManKey* current, RavZCacheManKey* previous, RavZRect* changed) override;

  // --- Own operations, in table order -------------------------------------------
  // Null frees every level; else the stage becomes the only level.
  virtual int16_t SetSource(RavEImageServer* stage);
  // The holders' stages become levels 0 .. count - 1; -1 for no array, a
  // count of 0 or less, or no memory.
  virtual int16_t SetLevels(const RavZObjContainer<RavEImageServer>* levels, int32_t count);
  virtual int16_t SetLevelThreshold(double threshold);
  virtual double GetLevelThreshold();
  // The 4-byte pixel at a display point on a level (-1: the current one,
  // level 0 while a cache image is out).  0, -1 for a missing level or a
  // rendering without 4-byte pixels, or the stage's status.
  virtual int16_t GetPixel(uint32_t* out, const RavZPoint& point, int32_t level);
  // The pixel at a display point in the finest kept rendering that covers
  // it: 0, or -1.
  virtual int16_t GetCachedPixel(uint32_t* out, const RavZPoint& point);
  // The white-balance ratios (grey for a negative target hue) and the
  // exposure factor measured over 3 x 3 pixels around a display point on a
  // level; -1 for a missing level or a failed measurement.
  virtual int16_t GetPointWBRatio(const RavZPoint& point, double targetHue, double* ratio1, double* ratio2,
                                  int32_t level);
  virtual int16_t GetPointBrightness(const RavZPoint& point, double* out, int32_t level);

  // --- Questions (tests and the document) -------------------------------------------
  int32_t GetLevelCount() const;
  RavEImageServer* GetLevel(int32_t index) const;
  int32_t GetCurrentLevel() const { return m_currentLevel; }
  bool IsCacheImageOut() const { return m_cacheImageOut; }

 private:
  // The index of the level for the scale, or -1.
  int32_t ChooseLevel(double scale) const;
  // The level's mapping into source coordinates.
  static RavZZoomMapping LevelMapping(RavEImageServer* stage);
  // The level a point query uses, or -1.
  int32_t QueryLevel(int32_t level) const;
  // The display point on a level's stage.
  RavZPoint ToLevel(const RavZPoint& point, int32_t level);

  RavZBuffer<RavZObjContainer<RavEImageServer>> m_levels;
  double m_threshold = kDefaultThreshold;
  bool m_cacheImageOut = false;
  int32_t m_currentLevel = 0;
};
