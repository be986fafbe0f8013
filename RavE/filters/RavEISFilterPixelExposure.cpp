// Pixel exposure: the map pass beside the image pass and the gain kernel.
#include "RavE/filters/RavEISFilterPixelExposure.h"

#include <algorithm>
#include <cmath>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEISFilterPixelExposureLockLabel = ".\\RavEISFilterPixelExposure";
constexpr int32_t kExposureKX1x = 4010;
constexpr uint16_t kNeutralGain = 8192;

}  // namespace

// Null passes unchecked to the base setter. GetLine has one record size for each accepted format,
// so a new format needs a branch there as well.
int16_t RavEISFilterPixelExposure::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t format = source->GetPixelFormat();
    if (format != RAVE_PIXEL_RGB48 && format != kExposureKX1x) return -1;
  }
  return RavEImageServerFilter::SetSourceRaw(source);
}

// Null is refused too, so a map can be replaced here but not removed.
int16_t RavEISFilterPixelExposure::SetMapSource(RavZObjContainer<RavEImageServer> map) {
  if (!map || map->GetPixelFormat() != RAVE_PIXEL_MONO16) return -1;
  m_map = map;
  return 0;
}

// Values outside 0 to 1 are accepted and extrapolate: a = -1 with a map value of 16384 gives gain
// 0, hence black.
int16_t RavEISFilterPixelExposure::SetBlend(double a) {
  if (!std::isfinite(a)) return -1;
  m_blend = a;
  return 0;
}

int16_t RavEISFilterPixelExposure::SetMapScale(double b) {
  if (!std::isfinite(b)) return -1;
  m_scale = b;
  return 0;
}

// Works in integers, with a in 1/8192 and b in 1/256. For a = 0.5, b = 1 and a map value of 16384,
// d = 4096 and f = 256, so g = 4096 * (16384 - 8192) / 8192 + 8192 = 12288, and a pixel value of
// 1000 becomes 1500.
void RavEISFilterPixelExposure::ApplyGains(uint16_t* values, int32_t step, const uint16_t* map, int32_t n, double a,
                                           double b) {
  const int64_t d = RavZFloorSat32(a * 8192.0 + 0.5);
  const int64_t f = RavZFloorSat32(b * 256.0 + 0.5);
  // A blend that rounds to 0 would give g = 8192 for every pixel, which changes nothing, so the
  // loop is skipped.
  if (d == 0) return;
  for (int32_t i = 0; i < n; ++i, values += step) {
    // 64-bit products, saturated: a and b may be any finite values.
    const int64_t g = RavESatMul64(d, f * map[i] / 256 - 8192) / 8192 + 8192;
    for (int32_t c = 0; c < 3; ++c)
      values[c] = static_cast<uint16_t>(std::clamp<int64_t>(RavESatMul64(values[c], g) / 8192, 0, 65535));
  }
}

// Opens the image pass, then the map pass, over the same clipped rectangle so that their lines
// pair up. Each failure undoes the steps before it in reverse order, the lock last.
int16_t RavEISFilterPixelExposure::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_passLock.Open(__LINE__, kRavEISFilterPixelExposureLockLabel);
  RavEImageServer* map = m_map.GetObject();
  if (!map || !GetSource()) {
    m_passLock.Abandon();
    return -1;
  }
  CreateProgressDivide(progress, 100);
  RavZProgress* child = GetChildProgress() ? static_cast<RavZProgress*>(GetChildProgress()) : progress;
  ClipRequestRect(&m_open, rect, true);
  int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_open, child);
  if (st != 0) {
    ReleaseProgress();
    m_passLock.Abandon();
    return st;
  }
  st = map->OpenSequentialRead(&m_open, child);
  if (st != 0) {
    RavEImageServerFilter::CloseSequentialRead();
    ReleaseProgress();
    m_passLock.Abandon();
    return st;
  }
  // At least one element is requested even for an empty rectangle, because GetLine takes a null
  // buffer to mean that no pass is open.
  if (!m_mapLine.AllocWithRetry(std::max(m_open.Width(), 1), true, -1)) {
    map->CloseSequentialRead();
    RavEImageServerFilter::CloseSequentialRead();
    ReleaseProgress();
    m_passLock.Abandon();
    return -1;
  }
  m_format = GetSourcePixelFormat();
  return 0;
}

int16_t RavEISFilterPixelExposure::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  RavEImageServer* map = m_map.GetObject();
  if (!map) {
    m_passLock.Close();
    return -1;
  }
  if (m_mapLine.GetData()) m_mapLine.Free();
  // Both passes are closed even when the first close fails; the map's status takes precedence in
  // the result.
  const int16_t mapStatus = map->CloseSequentialRead();
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  ReleaseProgress();
  m_passLock.Close();
  return mapStatus != 0 ? mapStatus : st;
}

int16_t RavEISFilterPixelExposure::GetLine(void* line) {
  uint16_t* mapLine = m_mapLine.GetData();
  RavEImageServer* map = m_map.GetObject();
  if (!mapLine || !map) return -1;
  int16_t st = RavEImageServerFilter::GetLine(line);
  if (st != 0) return st;
  // A skipped line must be skipped in the map as well, or later gains would land on the wrong
  // rows.
  if (!line) return map->GetLine(nullptr);
  const int32_t n = m_open.Width();
  // Columns the map does not deliver keep their pixels.
  std::fill(mapLine, mapLine + n, kNeutralGain);
  st = map->GetLine(mapLine);
  if (st != 0) return st;
  if (m_format == RAVE_PIXEL_RGB48) {
    ApplyGains(static_cast<uint16_t*>(line), 3, mapLine, n, m_blend, m_scale);
  } else if (m_format == kExposureKX1x) {
    // Seven 16-bit values make up one 14-byte record.
    ApplyGains(static_cast<uint16_t*>(line), 7, mapLine, n, m_blend, m_scale);
  } else {
    return -1;
  }
  return 0;
}

int16_t RavEISFilterPixelExposure::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_PIXELEXPOSURE);
  local.AddDouble(m_blend);
  local.AddDouble(m_scale);
  RavEAddStageKey(key, key2, rect, local, 1, 1);
  return 0;
}
