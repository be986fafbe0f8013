// The gain-map stage: the shared cache, the generation through the plug-in
// and the map's lines.
#include "RavE/filters/RavEISFilterPIPEC.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/bitmap/RavZFilterObject.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "platform/rav_thread.h"

namespace {

// Produces a gain map, one 16-bit value a pixel, for the whole source image and serves the
// requested part line by line. The open does the heavy work: it looks for the map in the shared
// cache, else Generate reads the source, prepares a normal and a brightened image, has the plug-in
// weigh them and turns the weights into gains. The map stays in the stage after the close, so a
// later open of the same size can skip Generate. A locked cache element makes other threads wait
// while the map is being made.
constexpr const char* kRavEISFilterPIPECSource = ".\\RavEISFilterPIPEC";
constexpr int32_t kCacheRetries = 300;
constexpr int32_t kLowPassTaps = 15;

// The horizontal mean of 15 pixels of every row of `in` into `out`;
// columns beyond the row repeat its ends.
void LowPassRows(const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t w, int32_t h) {
  // Seven columns lie on either side. At x = 0 the window runs from -7 to 7, so the first pixel
  // counts eight times. Output must be a separate buffer, or later windows would read means in
  // place of pixels.
  const int32_t half = kLowPassTaps / 2;
  for (int32_t y = 0; y < h; ++y) {
    const _RAVZPIXEL48* row = in + size_t(y) * size_t(w);
    _RAVZPIXEL48* dst = out + size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      int64_t sum[3] = {0, 0, 0};
      for (int32_t k = x - half; k <= x + half; ++k) {
        const _RAVZPIXEL48& p = row[std::clamp(k, 0, w - 1)];
        for (int32_t c = 0; c < 3; ++c) sum[c] += p.ch[c];
      }
      for (int32_t c = 0; c < 3; ++c) dst[x].ch[c] = static_cast<uint16_t>(sum[c] / kLowPassTaps);
    }
  }
}

// A copy of a gain map (the target emptied when the copy cannot be made).
void CopyMap(RavZBufferAligned<uint16_t, 128>* to, const RavZBufferAligned<uint16_t, 128>& from) {
  const int32_t n = from.GetCount();
  // An emptied target makes the sized test in the open fail, so a failed copy leads to a fresh map
  // and not to a partial one.
  if (!from.GetData() || n <= 0 || !to->AllocWithRetry(n, true, -1)) {
    if (to->GetData()) to->Free();
    return;
  }
  std::memcpy(to->GetData(), from.GetData(), size_t(n) * sizeof(uint16_t));
}

}  // namespace

void RavEISFilterPIPEC::GetChannelInfo(RavZChannelInfo* out) {
  // WeightsToGains limits gains to 0..65535, so this is the full range of a map value, whatever
  // the source's maxima are.
  if (out) out->SetAll(65535);
}

int16_t RavEISFilterPIPEC::SetSourceRaw(RavEImageServer* source) {
  // Generate reads source lines straight into 48-bit pixel buffers, so another format would not
  // fit their layout.
  if (source && source->GetPixelFormat() != RAVE_PIXEL_RGB48) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterPIPEC::SetCacheMan(RavZCacheMan<RavEGlobalGainMapCacheElement>* cache) {
  // A plain pointer is kept and used at each open, so the cache must live as long as the stage may
  // be opened. Null makes the open work without sharing.
  m_cache = cache;
  return 0;
}

int16_t RavEISFilterPIPEC::SetWhiteLevel(int32_t level) {
  // A level of 0 or below makes Generate take the maximum of the source's second channel.
  m_whiteLevel = level;
  return 0;
}

int16_t RavEISFilterPIPEC::SetMatrix(const RavZMatrix3* matrix) {
  if (matrix) {
    m_matrix = *matrix;
  } else {
    m_matrix.SetIdentity();
  }
  return 0;
}

void RavEISFilterPIPEC::WeightsToGains(uint16_t* map, int64_t n, double factor) {
  // Gains are in units of 1/8192, and a weight blends from 1 to the factor. With factor 4, s is
  // 32768: weight 0 gives 8192 (1.0), 4096 gives 20480 (2.5) and 8192 gives 32768 (4.0).
  const int64_t s = RavZFloorSat32(factor * 8192.0);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t g = int64_t{map[i]} * (s - 8192) / 8192 + 8192;
    // A factor below 1 makes weights above 8192 negative gains: limited.
    map[i] = static_cast<uint16_t>(std::clamp<int64_t>(g, 0, 65535));
  }
}

int16_t RavEISFilterPIPEC::Generate() {
  // 1. The plug-in.
  RavZObjContainer<RavEPIPEC> plugin;
  const int16_t locked = RavELockPIPEC(plugin);
  if (locked != 0) return locked;
  if (!plugin) return -1;
  // 2. Images and the map, W x H counted in 64 bits.
  const int32_t w = m_image.Width();
  const int32_t h = m_image.Height();
  const int64_t n = int64_t{w} * h;
  // The limit keeps both the count and the byte size of a 48-bit image, 6 bytes a pixel, within 32
  // bits.
  if (w <= 0 || h <= 0 || n > INT32_MAX / 8) return -1;
  RavZBufferRAVZPIXEL48 image0;
  RavZBufferRAVZPIXEL48 image1;
  if (!image0.AllocWithRetry(static_cast<int32_t>(n), true, -1) ||
      !image1.AllocWithRetry(static_cast<int32_t>(n), true, -1) ||
      !m_gainMap.AllocWithRetry(static_cast<int32_t>(n), true, -1)) {
    m_gainMap.Free();
    return -1;
  }
  // The buffer has its full size from the start, so it must be freed on failure: the next open
  // would otherwise take an unfinished map for a kept one.
  auto fail = [&](int16_t status) {
    m_gainMap.Free();
    return status;
  };
  // 3. The rows' progress.
  RavZProgressDivide rows;
  if (RavZProgressDivide* child = GetChildProgress()) rows.SetParent(child, h);
  // 4. The whole source.
  int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_image, GetChildProgress());
  if (st != 0) return fail(st);
  for (int32_t y = 0; y < h && st == 0; ++y) st = RavEImageServerFilter::GetLine(image0.GetData() + size_t(y) * size_t(w));
  // The source is closed even when a line failed or was cancelled, and the first bad status is the
  // one returned.
  const int16_t closed = RavEImageServerFilter::CloseSequentialRead();
  if (st == 0) st = closed;
  if (st != 0) return fail(st);
  // 5. Image 0 in 13 bits through the matrix.
  int32_t white = m_whiteLevel;
  if (white <= 0) {
    RavZChannelInfo ci;
    GetSourceChannelInfo(&ci);
    white = ci.ch[1];
  }
  if (white <= 0) return fail(-1);
  RavZColorMatch match;
  // Scales white to 8191: with a white of 16383 the gain is about 0.5. The level must be above 0
  // here because it is the divisor.
  const double gain = 8191.0 / white;
  match.SetToneValue(8191.0);
  match.SetMatrixAndGains(&m_matrix, nullptr, nullptr, &gain);
  for (int32_t y = 0; y < h && st == 0; ++y) st = match.ConvertLine(image0.GetData() + size_t(y) * size_t(w), w);
  if (st != 0) return fail(st < 0 ? st : -1);
  // 6. The low-pass of image 0, through image 1.
  if (m_lowPass) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterPIPEC::OpenSequentialRead() : Lowpass Image0 時間", w);
    RavZFilterObject1D kernel;
    RavZFilterObject1D::MakeGaussian(&kernel, -1.0, kLowPassTaps, 0.005, 2.718281828459045, false);
    for (int32_t i = 0; i < kernel.GetCount(); ++i) RavZDebugTrace("%d: %d\n", i, kernel.GetTaps()[i]);
    RavZDebugTrace("sum=%d nDiv=%d\n", kernel.GetSum(), kernel.GetCentre());
    if (kernel.GetCount() == kLowPassTaps) {
      LowPassRows(image0.GetData(), image1.GetData(), w, h);
      // Copied back so that the plug-in and the brightened image below both start from the
      // smoothed pixels.
      std::memcpy(image0.GetData(), image1.GetData(), size_t(n) * sizeof(_RAVZPIXEL48));
    }
  }
  // 7. Image 1: image 0 brightened by the factor.
  const bool four = RavZEqualRel(m_factor, 4.0, 1e-10);
  // The factor in 1/256 steps: 2.5 gives 640, and a value of 1000 becomes 2500. White, 8191,
  // reaches the 65535 limit at factors just above 8.
  const int64_t p = RavZFloorSat32(m_factor * 256.0);
  const _RAVZPIXEL48* in = image0.GetData();
  _RAVZPIXEL48* out = image1.GetData();
  for (int64_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < 3; ++c) {
      const int64_t v = in[i].ch[c];
      out[i].ch[c] = static_cast<uint16_t>(std::clamp<int64_t>(four ? v * 4 : v * p / 256, 0, 65535));
    }
  // 8-9. The weights; a negative answer is a neutral map.
  const int16_t result = plugin->CalcGainMap(w, h, image0.GetData(), image1.GetData(), m_gainMap.GetData(),
                                             m_parameter, GetChildProgress() ? &rows : nullptr);
  // A positive answer ends the open with that status and drops the map. After a negative one the
  // zero weights become gains of 8192, and the pass goes on.
  if (result > 0) return fail(result);
  if (result < 0) std::fill(m_gainMap.GetData(), m_gainMap.GetData() + n, uint16_t{0});
  // 10. Weights to gains.
  WeightsToGains(m_gainMap.GetData(), n, m_factor);
  rows.End();
  return 0;
}

int16_t RavEISFilterPIPEC::ConsultCache(RavZProgress* progress,
                                        RavZObjContainer<RavEGlobalGainMapCacheElement>* element,
                                        RavZObjContainerLock* elementLock) {
  RavZCacheManKey key;
  // Without a key the stage works unshared: 0 with an empty element lets the open generate its own
  // map.
  if (GetCacheManKey(&key, nullptr, nullptr) != 0) return 0;
  // The element and its lock are the caller's: the lock stays attached to
  // the caller's container after this returns.
  for (int32_t retries = 0;; ++retries) {
    if (m_cache->Lookup(key, element, elementLock, true, true, nullptr) != 0) break;
    // Holding the lock means the element is ours. If its map is absent or of another size, the
    // open generates one and stores it in this same element.
    if (!elementLock->IsEmpty()) {
      const auto& map = (*element)->m_gainMap;
      if (map.GetData() && map.GetCount() == m_image.Width() * m_image.Height()) CopyMap(&m_gainMap, map);
      return 0;
    }
    // Another thread holds the element (it generates the map).
    element->SetObject(nullptr);
    if (progress && progress->IsCanceled()) return 1;
    // 300 waits of 10 ms are about three seconds. After that the stage generates a private map,
    // since the element was emptied above.
    if (retries >= kCacheRetries) {
      RavZDebugAssert(0, kRavEISFilterPIPECSource, 155,
                      "他のスレッドがグローバルキャッシュを長時間ロックしています。チェインの中に同一キャッシュキーを持つキャッシュが２つ存在しているかも知れません。チェックが必要です。フェイルセーフのために、グローバルキャッシュを使用せずに動作します。",
                      0);
      return 0;
    }
    Sleep(10);
  }
  auto* fresh = new (std::nothrow) RavEGlobalGainMapCacheElement;
  if (!fresh) {
    RavZDebugAssert(0, kRavEISFilterPIPECSource, 184,
                    "RavEISFilterPIPEC::OpenSequentialRead() : キャッシュエレメントの new に失敗しました。", 0);
    return 0;
  }
  element->SetObject(fresh);
  if (m_gainMap.GetData()) CopyMap(&fresh->m_gainMap, m_gainMap);
  // Locked before it is published, so that others wait for the map.
  *elementLock = RavZObjContainerLock(element, false);
  if (m_cache->Add(key, *element) != 0) {
    RavZDebugAssert(0, kRavEISFilterPIPECSource, 181,
                    "RavEISFilterPIPEC::OpenSequentialRead() : グローバルキャッシュへのセットに失敗しました。", 0);
    // The lock is attached to the caller's container, so it is released before the container is
    // emptied. The empty element then keeps the open from storing a map in it.
    elementLock->Unlock();
    element->SetObject(nullptr);
  }
  return 0;
}

int16_t RavEISFilterPIPEC::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(130, kRavEISFilterPIPECSource);
  // 1. The image the map covers and the request.
  GetSourceImageRect(&m_image);
  ClipRequestRect(&m_open, rect, true);
  // 2. The shared cache.
  RavZObjContainer<RavEGlobalGainMapCacheElement> element;
  RavZObjContainerLock elementLock;
  if (m_cache) {
    const int16_t st = ConsultCache(progress, &element, &elementLock);
    if (st != 0) {
      m_passLock.Abandon();
      return st;
    }
  }
  // 3. The pass's progress.
  CreateProgressDivide(progress, m_image.Height());
  // 4. The map: kept, or generated.
  int16_t st = 0;
  const bool sized = m_gainMap.GetData() && m_gainMap.GetCount() == m_image.Width() * m_image.Height();
  if (sized) {
    if (RavZProgressDivide* child = GetChildProgress()) child->SetRatio(1.0);
  } else {
    if (m_gainMap.GetData()) m_gainMap.Free();
    // Held to the end of this block, so it covers Generate but not the copy into the element.
    RavZSemaphoreXSpinCountedLock generation(&m_generationLock, 197, kRavEISFilterPIPECSource);
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterPIPEC::OpenSequentialRead() : Generate Gain map 時間", 0);
    st = Generate();
  }
  // 5. The element gets the map.
  if (element && st == 0 && m_gainMap.GetData()) CopyMap(&element->m_gainMap, m_gainMap);
  elementLock.Unlock();
  element.SetObject(nullptr);
  // 6.
  if (st != 0) {
    ReleaseProgress();
    m_passLock.Abandon();
    return st;
  }
  m_line = 0;
  return 0;
}

int16_t RavEISFilterPIPEC::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  // The source needs no close here, since Generate opened and closed it within the open. The map
  // is kept for the next pass.
  ReleaseProgress();
  m_passLock.Close();
  return 0;
}

int16_t RavEISFilterPIPEC::GetLine(void* line) {
  const int32_t w = m_image.Width();
  const int32_t h = m_image.Height();
  if (!m_gainMap.GetData() || m_line < 0 || m_line >= m_open.Height() || w <= 0 || h <= 0) return -1;
  if (line) {
    // Turns the line of the request into a row of the map, which starts at the image's top.
    // Positions outside the image repeat its nearest edge, as the columns below do: with the left
    // edge at 0, column -3 reads column 0.
    const int32_t row = std::clamp(m_line + m_open.top - m_image.top, 0, h - 1);
    const uint16_t* src = m_gainMap.GetData() + size_t(row) * size_t(w);
    auto* out = static_cast<uint16_t*>(line);
    for (int32_t x = m_open.left; x < m_open.right; ++x) *out++ = src[std::clamp(x - m_image.left, 0, w - 1)];
  }
  // A null line still counts as a step and moves on. The line number advances whatever the
  // progress answers, so a cancelled call has already delivered its line.
  const int16_t st = StepProgress(m_line);
  ++m_line;
  return st;
}

int16_t RavEISFilterPIPEC::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  RavZCacheManKey local;
  // ConsultCache looks the map up by this key, so stages with equal source keys and equal values
  // here share one element.
  local.AddInt32(RAVE_CLASSID_FILTER_PIPEC);
  local.AddMatrix3(m_matrix);
  local.AddInt32(static_cast<uint32_t>(m_whiteLevel));
  local.AddFlag(m_lowPass);
  local.AddInt32(static_cast<uint32_t>(m_parameter));
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}
