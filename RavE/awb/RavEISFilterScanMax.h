// The scan-max stage (class 3830): a caching stage that, when first opened,
// renders its source into its cache, reads the cached image once and
// measures
// - for Bayer (17) and RGB (48) sources robust per-channel maxima: the
//   highest level several neighbouring samples of one colour reach
//   together, so an isolated hot pixel does not count;
// - for dual-pixel sources (47; per site an S and an R sample) the S-R
//   sensitivity difference per colour class on flat, unsaturated areas.
// It answers the maxima as its channel levels, optionally clips the lines it
// delivers to them, and gives the ratios to the dual-pixel conversion
// (RavESRMeasurement).  Results go into the process-wide scan-max cache under
// the stage's cache key, so every later chain over the same data, on any
// thread, takes them without measuring: the first stage of a key inserts an
// empty element and holds it locked until it has published; a stage that
// meets a held element polls every 10 ms, at most 300 times, and then
// measures by itself.
//
// Lock order: the stage lock (held from a successful open to the close),
// then the caching base's lock, then a cache element's lock.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/preprocess/RavESRMeasurement.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// What one key's scan-max stages measured.
class RavEGlobalScanMaxCacheElement : public RavZObjContents {
 public:
  RavEGlobalScanMaxCacheElement() = default;
  ~RavEGlobalScanMaxCacheElement() override = default;

  uint16_t m_maxima[4] = {0, 0, 0, 0xFFFF};
  uint8_t m_maximaValid = 0;
  uint8_t m_ratiosValid = 0;
  double m_ratios[3] = {-1.0, -1.0, -1.0};
  uint16_t m_ratioLevels[4] = {0, 0, 0, 0xFFFF};
};

using RavEScanMaxCacheMan = RavZCacheMan<RavEGlobalScanMaxCacheElement>;

class RavEISFilterScanMax : public RavEImageServerFilterCache, public RavESRMeasurement {
 public:
  RavEISFilterScanMax() = default;
  ~RavEISFilterScanMax() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_SCANMAX; }
  // The base's values; while the maxima are known each of the three is the
  // derived level (see the source).
  void GetChannelInfo(RavZChannelInfo* out) override;
  // 0, 1 when cancelled, or a failure.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // Takes maxima and ratios from another scan-max stage where this one has
  // none, then the base's comparison.
  int16_t CompareSource(RavEImageServer* other, int32_t mode) override;

  int16_t GetSRRatio(double* red, double* blue, double* ratio) override;
  int16_t GetMeasuredLevels(uint16_t levels[4]) override;

  int16_t SetLevelScale(double scale) {
    m_levelScale = scale;
    return 0;
  }
  int16_t SetCacheManager(RavEScanMaxCacheMan* manager) {
    m_cacheMan = manager;
    return 0;
  }
  int16_t SetShareFlag(uint8_t on) {
    m_share = on;
    return 0;
  }
  int16_t SetClip(uint8_t on) {
    m_clip = on;
    return 0;
  }
  // Ratios: class 0 relative to green, class 3 relative to green, green;
  // -1 each until known.
  void GetSRRatios(double out[3]) const;
  // Maxima in the order blue, first green, red, second green; false while
  // unknown.
  bool GetMaxima(uint16_t out[4]) const;
  // The rectangle of the last measurement read (tests: a pass that took its
  // results from the cache reads nothing).
  int32_t GetMeasuredRows() const { return m_measuredRows; }

  // Takes the key's results from the cache (only with a manager and nothing
  // known): 0 (also when the stage must measure), 1 when cancelled while
  // waiting.
  int16_t GetScanMaxFromGlobalCache(RavZProgress* progress);

 private:
  int16_t Measure(RavZProgress* progress, int32_t format);
  void MeasureBayer(const uint16_t* row, int32_t y, const RavZRect& valid, int32_t pattern);
  void MeasureRGB(const uint16_t* row, const RavZRect& valid);
  int16_t MeasureSR(RavZTccb* image, const RavZRect& valid, RavZProgress* progress);
  void PublishToGlobalCache();
  void ReleaseEntry();

  uint16_t m_maxima[4] = {0, 0, 0, 0xFFFF};
  uint8_t m_maximaValid = 0;
  uint8_t m_ratiosValid = 0;
  double m_ratios[3] = {-1.0, -1.0, -1.0};
  uint16_t m_ratioLevels[4] = {0, 0, 0, 0xFFFF};
  double m_levelScale = 1.0;
  uint8_t m_clip = 1;
  uint16_t m_clipLevel[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  RavZRect m_openRect;
  int32_t m_openFormat = -1;
  RavZSemaphoreXSpin m_stageLock;
  RavZObjContainer<RavEGlobalScanMaxCacheElement> m_element;
  RavZObjContainerLock m_entryHandle;
  RavZCacheManKey m_key;
  RavEScanMaxCacheMan* m_cacheMan = nullptr;
  uint8_t m_share = 0;
  int32_t m_measuredRows = 0;
};

// The stage itself when its class id is 3830, else null.
RavEISFilterScanMax* RavEAsISFilterScanMax(RavEImageServer* stage);
