/*
 * Measures peak levels or S-R ratios from the cached source image when a sequential read is
 * opened, then delivers lines, clipped to the measured level when clipping is on. An open takes
 * the stage lock, asks the global cache, and only if the result its pixel format needs is still
 * missing renders the whole image and runs Measure. Results stay in the stage with a valid flag
 * per kind, so later opens skip measuring. Publishing comes before the cache entry is released,
 * and the stage lock stays held after a successful open until the close.
 */
#include "RavE/awb/RavEISFilterScanMax.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "RavE/awb/RavEAWBRawItems.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavE/pipeline/RavERegion.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "platform/rav_thread.h"

namespace {

constexpr char kScanMaxLockLabel[] = "RavEISFilterScanMax";
// With a 10 ms sleep between tries, the wait ends after about three seconds.
constexpr int32_t kScanMaxPollTries = 300;

RavYPerformanceProfiler& ProfilerMaxima() {
  static RavYPerformanceProfiler p("RavEISFilterScanMax::OpenSequentialRead() : 最大値の算出");
  return p;
}
RavYPerformanceProfiler& ProfilerMaxima2() {
  static RavYPerformanceProfiler p("RavEISFilterScanMax::OpenSequentialRead() : 最大値の算出(2)");
  return p;
}
RavYPerformanceProfiler& ProfilerSR() {
  static RavYPerformanceProfiler p("RavEISFilterScanMax::OpenSequentialRead() : S-R 感度差の算出");
  return p;
}

// Maxima slots of the Bayer phases: phase 0 red, 1 first green, 2 second
// green, 3 blue; slots in the order blue, first green, red, second green.
constexpr int kSlotOfPhase[4] = {2, 1, 3, 0};

}  // namespace

RavEISFilterScanMax* RavEAsISFilterScanMax(RavEImageServer* stage) {
  if (!stage || stage->GetClassID() != RAVE_CLASSID_FILTER_SCANMAX) return nullptr;
  return dynamic_cast<RavEISFilterScanMax*>(stage);
}

RavEISFilterScanMax::~RavEISFilterScanMax() { ReleaseEntry(); }

// The handle was attached to m_element, so it is unlocked before the container drops its object.
// Calling this without an entry is normal: a successful open, a failed one and the destructor all
// come through here.
void RavEISFilterScanMax::ReleaseEntry() {
  m_entryHandle.Unlock();
  m_element.SetObject(nullptr);
}

void RavEISFilterScanMax::GetSRRatios(double out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = m_ratiosValid ? m_ratios[i] : -1.0;
}

bool RavEISFilterScanMax::GetMaxima(uint16_t out[4]) const {
  if (!m_maximaValid) return false;
  for (int i = 0; i < 4; ++i) out[i] = m_maxima[i];
  return true;
}

// The outputs are written even when the answer is -1, and then hold -1. Any of the three pointers
// may be null.
int16_t RavEISFilterScanMax::GetSRRatio(double* red, double* blue, double* ratio) {
  double r[3];
  GetSRRatios(r);
  if (red) *red = r[0];
  if (blue) *blue = r[1];
  if (ratio) *ratio = r[2];
  return m_ratiosValid ? 0 : -1;
}

// These are the base's channel levels as they stood when the ratios were measured, not the maxima.
// On failure the array is left untouched.
int16_t RavEISFilterScanMax::GetMeasuredLevels(uint16_t levels[4]) {
  if (!m_ratiosValid || !levels) return -1;
  for (int i = 0; i < 4; ++i) levels[i] = m_ratioLevels[i];
  return 0;
}

// The level is the largest of blue, red and the smaller of the two greens, so one strong green
// phase cannot raise it alone. Maxima of 3000, 8000, 5000, 7800 (blue, green, red, green) give
// max(3000, 7800, 5000) = 7800.
void RavEISFilterScanMax::GetChannelInfo(RavZChannelInfo* out) {
  RavEImageServerFilterCache::GetChannelInfo(out);
  if (!m_maximaValid || !out) return;
  int64_t c = std::max<int64_t>({m_maxima[0], std::min(m_maxima[1], m_maxima[3]), m_maxima[2]});
  if (!RavZEqualRel(m_levelScale, 1.0, -1)) {
    c = std::clamp<int64_t>(static_cast<int64_t>(std::floor(static_cast<double>(c) * m_levelScale)), 0, 65535);
    // For Bayer data the scaled level is kept at or above 95 % of the smallest maximum. With 7800
    // from the maxima above and a scale of 0.3, 2340 is raised to 95 * 3000 / 100 = 2850.
    if (GetSourcePixelFormat() == 17) {
      const int64_t smallest = *std::min_element(m_maxima, m_maxima + 4);
      c = std::max<int64_t>(c, 95 * smallest / 100);
    }
  }
  for (int i = 0; i < 3; ++i) out->ch[i] = static_cast<uint16_t>(c);
}

// Control leaves in one of three ways with 0: results copied, nothing gained and the stage
// measures alone, or a new locked element in m_element that this stage has to fill. Only the last
// lets PublishToGlobalCache do anything.
int16_t RavEISFilterScanMax::GetScanMaxFromGlobalCache(RavZProgress* progress) {
  if (!m_cacheMan || m_maximaValid || m_ratiosValid) return 0;
  RavZCacheManKey key;
  if (GetCacheManKey(&key, nullptr, nullptr) != 0 || !key.IsSet()) {
    RavZDebugLogPrintf(
        "RavEISFilterScanMax::GetScanMaxFromGlobalCache()[%s] : "
        "キャッシュキーが得られないため、グローバルキャッシュを行うことはできません。",
        GetClassName());
    return 0;
  }
  m_key = key;
  for (int32_t tries = 0;;) {
    RavZObjContainer<RavEGlobalScanMaxCacheElement> found;
    RavZObjContainerLock lock;
    if (m_cacheMan->Lookup(key, &found, &lock, true, true, nullptr) != 0) break;
    // An element that was found but could not be locked falls through to the polling below.
    if (!lock.IsEmpty() && found) {
      const RavEGlobalScanMaxCacheElement& e = *found.GetObject();
      if (e.m_maximaValid) {
        std::copy(e.m_maxima, e.m_maxima + 4, m_maxima);
        m_maximaValid = 1;
      }
      if (e.m_ratiosValid) {
        std::copy(e.m_ratios, e.m_ratios + 3, m_ratios);
        std::copy(e.m_ratioLevels, e.m_ratioLevels + 4, m_ratioLevels);
        m_ratiosValid = 1;
      }
      return 0;
    }
    // Another stage holds the element while it measures.
    if (++tries >= kScanMaxPollTries) return 0;
    if (progress && progress->IsCanceled()) return 1;
    Sleep(10);
  }
  // First of this key: an empty element, held until this stage publishes.
  auto* element = new (std::nothrow) RavEGlobalScanMaxCacheElement;
  if (!element) {
    RavZDebugLogPrintf("RavEISFilterScanMax::GetScanMaxFromGlobalCache() : キャッシュエレメントの new に失敗しました。");
    return 0;
  }
  m_element.SetObject(element);
  // The element is locked before it is added, so no other stage can obtain it unlocked while it is
  // still empty and being measured for.
  m_entryHandle.Attach(&m_element, false, false, true);
  if (m_cacheMan->Add(key, m_element) != 0) {
    RavZDebugLogPrintf("RavEISFilterScanMax::GetScanMaxFromGlobalCache() : グローバルキャッシュへのセットに失敗しました。");
    ReleaseEntry();
  }
  return 0;
}

void RavEISFilterScanMax::PublishToGlobalCache() {
  RavEGlobalScanMaxCacheElement* e = m_element.GetObject();
  if (!m_cacheMan || !e) return;
  // Only results the element lacks are written; maxima and ratios are independent, as one source
  // format yields one kind.
  if (m_maximaValid && !e->m_maximaValid) {
    std::copy(m_maxima, m_maxima + 4, e->m_maxima);
    e->m_maximaValid = 1;
  }
  if (m_ratiosValid && !e->m_ratiosValid) {
    std::copy(m_ratios, m_ratios + 3, e->m_ratios);
    std::copy(m_ratioLevels, m_ratioLevels + 4, e->m_ratioLevels);
    e->m_ratiosValid = 1;
  }
  m_cacheMan->Touch(m_element, nullptr, nullptr, true);
}

// Takes the minimum of five same-colour samples, two columns apart, and keeps the largest such
// minimum per phase. Samples 900, 905, 4000, 910, 902 count as 900, so the spike is ignored. The
// odd step of 5 makes successive groups alternate between the two colours of the row, and the
// margin of 4 keeps the reads inside it.
void RavEISFilterScanMax::MeasureBayer(const uint16_t* row, int32_t y, const RavZRect& valid, int32_t pattern) {
  if (pattern < 0 || pattern > 3) return;
  for (int32_t x = valid.left + 4; x < valid.right - 4; x += 5) {
    const int32_t i = x - valid.left;
    const uint16_t v = std::min({row[i - 4], row[i - 2], row[i], row[i + 2], row[i + 4]});
    // Row and column parity form a two-bit site number that the pattern flips into a phase. For y
    // = 0, x = 4 and pattern 3 this is 0 ^ 3 = 3, which is blue, slot 0.
    const int32_t phase = (((y & 1) * 2) | (x & 1)) ^ pattern;
    uint16_t& m = m_maxima[kSlotOfPhase[phase]];
    if (v > m) m = v;
  }
}

// Only the middle sample of the three per pixel is examined, as the minimum over three
// neighbouring pixels. The four slots are raised together, so they stay equal for RGB sources.
void RavEISFilterScanMax::MeasureRGB(const uint16_t* row, const RavZRect& valid) {
  for (int32_t x = valid.left + 1; x <= valid.right - 2; x += 3) {
    const int32_t i = x - valid.left;
    const uint16_t v = std::min({row[(i - 1) * 3 + 1], row[i * 3 + 1], row[(i + 1) * 3 + 1]});
    if (v > m_maxima[1]) m_maxima[0] = m_maxima[1] = m_maxima[2] = m_maxima[3] = v;
  }
}

// Sums S and R over flat sites per colour class and divides the sums, so brighter sites weigh more
// than in a mean of single ratios. The limits derive from X, the smallest of the base's three
// levels: X = 16000 gives a lower S limit of 2000, a bright limit of 14000 and flatness limits of
// 250 for S and 15 for R.
int16_t RavEISFilterScanMax::MeasureSR(RavZTccb* image, const RavZRect& valid, RavZProgress* progress) {
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerSR());
  RavYPerformanceScopeGuard guard(scope);
  RavZChannelInfo base{};
  RavEImageServerFilterCache::GetChannelInfo(&base);
  const int64_t X = std::min({base.ch[0], base.ch[1], base.ch[2]});
  int64_t lowLimit = X / 8;
  const int64_t bright = 7 * X / 8;
  const int64_t sFlat = X / 64;
  int64_t rFlat = X / 1024;
  double presetGain = 1, preset0 = 1, preset3 = 1;
  RavEImageInfo* info = GetSourceImageInfo();
  const bool preset = RavEAWBSRPreset(info ? info->GetRawInfo() : nullptr, &presetGain, &preset0, &preset3);
  // A preset replaces two limits. With a gain of 2 and X = 16000, the lower S limit becomes 1000
  // and the R flatness limit 250 / 2 = 125.
  if (preset) {
    lowLimit = static_cast<int64_t>(presetGain * static_cast<double>(X) / 32);
    rFlat = static_cast<int64_t>(static_cast<double>(X / 64) / presetGain);
  }
  const int32_t pattern = GetSourceBayerPattern();
  // Per class (0, green, 3): S and R sums over all and over bright sites.
  struct Sums {
    int64_t s = 0, r = 0, bs = 0, br = 0;
  } sums[3];
  RavEImageServer* h2s = FindUpstreamH2S45(this);
  const RavERegion* region = h2s ? h2s->GetValidRegion() : nullptr;
  RavZTccbLineAccess access;
  if (access.Open(image, 1, false, &valid) != 0) return -1;
  std::vector<uint16_t> row(static_cast<size_t>(valid.Width()) * 3);
  int16_t status = 0;
  for (int32_t y = valid.top; y < valid.bottom; ++y) {
    if (progress && progress->IsCanceled()) {
      status = 1;
      break;
    }
    if (access.GetLine(row.data()) != 0) {
      status = -1;
      break;
    }
    ++m_measuredRows;
    double spans[32];
    int32_t n = 2;
    if (region) {
      // The region is cut at the pixel row's centre, and the crossings are used in pairs as start
      // and end. A negative count is handled as 32 filled entries, and an unpaired last crossing
      // is dropped.
      n = region->Intersections(y + 0.5, spans, 32);
      if (n < 0) n = 32;
      n &= ~1;
    } else {
      spans[0] = valid.left;
      spans[1] = valid.right;
    }
    for (int32_t k = 0; k < n; k += 2) {
      const int32_t from = std::max(static_cast<int32_t>(std::ceil(spans[k])), valid.left);
      // The comparison partner lies two columns to the right, so the span ends two columns early.
      const int32_t to = std::min(static_cast<int32_t>(std::floor(spans[k + 1])) - 2, valid.right - 2);
      for (int32_t x = from; x < to; ++x) {
        const size_t i = static_cast<size_t>(x - valid.left) * 3;
        // A site takes three samples in the row, so offset 6 is the next site of the same colour.
        const int64_t S = row[i], R = row[i + 1], S2 = row[i + 6], R2 = row[i + 7];
        if (S < lowLimit || S >= X || S2 >= X || std::llabs(S - S2) > sFlat || std::llabs(R - R2) > rFlat) continue;
        if (pattern < 0 || pattern > 3) continue;
        const int32_t phase = (((y & 1) * 2) | (x & 1)) ^ pattern;
        Sums& c = sums[phase == 0 ? 0 : (phase == 3 ? 2 : 1)];
        c.s += S;
        c.r += R;
        if (S > bright) {
          c.bs += S;
          c.br += R;
        }
      }
    }
  }
  access.Close();
  if (status != 0) return status;
  const int64_t minR = preset ? 1000 * X : 0;
  // Bright sites are preferred, then all accepted sites, then -1 for no usable data. The strict
  // comparison with minR also rules out a division by zero.
  auto ratioOf = [minR](const Sums& c) {
    if (c.br > minR) return static_cast<double>(c.bs) / static_cast<double>(c.br);
    if (c.r > minR) return static_cast<double>(c.s) / static_cast<double>(c.r);
    return -1.0;
  };
  double r0 = ratioOf(sums[0]), rg = ratioOf(sums[1]), r3 = ratioOf(sums[2]);
  // With a preset, missing classes fall back to its values. Without one they become -1, so a
  // result marked valid can still contain -1. Class ratios are relative to green: 2.2 over 2.0 is
  // stored as 1.1.
  if (preset) {
    if (rg <= 0) rg = presetGain;
    m_ratios[2] = rg;
    m_ratios[0] = r0 > 0 ? r0 / rg : preset0;
    m_ratios[1] = r3 > 0 ? r3 / rg : preset3;
  } else {
    m_ratios[2] = rg;
    m_ratios[0] = r0 > 0 && rg > 0 ? r0 / rg : -1;
    m_ratios[1] = r3 > 0 && rg > 0 ? r3 / rg : -1;
  }
  for (int i = 0; i < 4; ++i) m_ratioLevels[i] = base.ch[i];
  m_ratiosValid = 1;
  return 0;
}

int16_t RavEISFilterScanMax::Measure(RavZProgress* progress, int32_t format) {
  RavZRectList rects;
  RavZObjContainer<RavZTccb> image;
  int32_t bpp = 0;
  RavZRect valid;
  GetValidRect(&valid);
  // Measuring needs the cache to cover the whole valid rectangle, which is why the open requests
  // the whole image first.
  if (GetCachedImage(&rects, &image, &bpp) != 0 || !image || !RavZRectIsCovered(rects, valid)) return -1;
  if (format == 47) return MeasureSR(image.GetObject(), valid, progress);

  RavYPerformanceScope scope;
  scope.Begin(&ProfilerMaxima());
  RavYPerformanceScopeGuard guard(scope);
  RavZTccbLineAccess access;
  if (access.Open(image.GetObject(), 1, false, &valid) != 0) return -1;
  const size_t samples = static_cast<size_t>(valid.Width()) * (format == 48 ? 3 : 1);
  std::vector<uint16_t> row(samples);
  for (uint16_t& m : m_maxima) m = 0;
  const int32_t pattern = GetSourceBayerPattern();
  int16_t status = 0;
  for (int32_t y = valid.top; y < valid.bottom; ++y) {
    if (progress && progress->IsCanceled()) {
      status = 1;
      break;
    }
    if (access.GetLine(row.data()) != 0) {
      status = -1;
      break;
    }
    ++m_measuredRows;
    if (format == 17) {
      MeasureBayer(row.data(), y, valid, pattern);
    } else {
      MeasureRGB(row.data(), valid);
    }
  }
  access.Close();
  if (status != 0) {
    // A partial scan is discarded by restoring the initial values; the valid flag was never set.
    for (uint16_t& m : m_maxima) m = 0;
    m_maxima[3] = 0xFFFF;
    return status;
  }
  RavYPerformanceScope scope2;
  scope2.Begin(&ProfilerMaxima2());
  m_maximaValid = 1;
  scope2.Stop();
  return 0;
}

int16_t RavEISFilterScanMax::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_stageLock.Lock(__LINE__, kScanMaxLockLabel);
  auto fail = [&](int16_t status) {
    ReleaseEntry();
    m_stageLock.Unlock();
    return status;
  };
  if (GetScanMaxFromGlobalCache(progress) == 1) return fail(1);
  RavZRect R;
  ClipRequestRect(&R, rect, true);
  const int32_t format = GetSourcePixelFormat();
  if (format != 17 && format != 48 && format != 47) return fail(-1);
  // Which result counts as known depends on the format: ratios for 47, maxima for 17 and 48.
  const bool known = format == 47 ? m_ratiosValid != 0 : m_maximaValid != 0;
  int16_t status = 0;
  if (known) {
    SetBypassWhileEmpty(m_share != 0);
    status = RavEImageServerFilterCache::OpenSequentialRead(&R, progress);
    if (status != 0) return fail(status);
  } else {
    SetWholeImage(true);
    status = RavEImageServerFilterCache::OpenSequentialRead(&R, progress);
    if (status != 0) return fail(status);
    status = Measure(progress, format);
    if (status != 0) {
      // The base's close is called directly because fail() releases the stage lock itself; this
      // class's own close would release it as well.
      RavEImageServerFilterCache::CloseSequentialRead();
      return fail(status);
    }
  }
  PublishToGlobalCache();
  if (m_clip) {
    RavZChannelInfo own{};
    // Read after measuring, so the clip levels reflect the maxima just found.
    GetChannelInfo(&own);
    for (int i = 0; i < 4; ++i) m_clipLevel[i] = own.ch[i];
  }
  m_openRect = R;
  m_openFormat = format;
  ReleaseEntry();
  return 0;
}

int16_t RavEISFilterScanMax::GetLine(void* line) {
  const int16_t status = RavEImageServerFilterCache::GetLine(line);
  if (status != 0 || !m_clip || !line || !m_maximaValid) return status;
  // One level serves all samples because GetChannelInfo writes the same value to the first three
  // channels. Format 47 gets a count of 0 and passes through unclipped.
  const uint16_t level = m_clipLevel[0];
  const int64_t n = int64_t{m_openRect.Width()} * (m_openFormat == 48 ? 3 : (m_openFormat == 17 ? 1 : 0));
  auto* p = static_cast<uint16_t*>(line);
  for (int64_t i = 0; i < n; ++i)
    if (p[i] > level) p[i] = level;
  return 0;
}

int16_t RavEISFilterScanMax::CloseSequentialRead() {
  const int16_t status = RavEImageServerFilterCache::CloseSequentialRead();
  // The lock is released only by the thread that owns it, so a close after a failed open does not
  // unlock it again.
  if (m_stageLock.IsHeld() && m_stageLock.GetOwner() == RavZSemaphoreXThreadId()) m_stageLock.Unlock();
  return status;
}

// Adopted results make the next open skip measuring. Maxima and ratios are taken separately, and
// values this stage already has are never overwritten.
int16_t RavEISFilterScanMax::CompareSource(RavEImageServer* other, int32_t mode) {
  if (RavEISFilterScanMax* o = RavEAsISFilterScanMax(other); o && o != this) {
    if (!m_maximaValid && o->m_maximaValid) {
      std::copy(o->m_maxima, o->m_maxima + 4, m_maxima);
      m_maximaValid = 1;
    }
    if (!m_ratiosValid && o->m_ratiosValid) {
      std::copy(o->m_ratios, o->m_ratios + 3, m_ratios);
      std::copy(o->m_ratioLevels, o->m_ratioLevels + 4, m_ratioLevels);
      m_ratiosValid = 1;
    }
  }
  return RavEImageServerFilterCache::CompareSource(other, mode);
}
