// The gray-axis stage: materialising and reducing the source, and the
// dithered table step of each line.
#include "RavE/filters/RavEISFilterGrayAxis.h"

#include <algorithm>
#include <new>

#include "RavE/filters/RavEISFilterSpatialGain.h"
#include "RavE/filters/RavEISFilterSum.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavZ/foundation/RavZRectList.h"

namespace {

constexpr const char* kRavEISFilterGrayAxisLockLabel = ".\\RavEISFilterGrayAxis";
constexpr int32_t kReduction = 8;

// The ordered dither of the table step, by line and column modulo 4.
constexpr int32_t kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

// Asks the caching base for the whole image, because Analyse measures the full valid rectangle and
// OpenSequentialRead fails when the cached rectangles leave part of it uncovered.
RavEISFilterGrayAxis::RavEISFilterGrayAxis() { SetWholeImage(true); }

// Analyse and the cache key read this value, so it has to be set before the open that builds the
// tables.
int16_t RavEISFilterGrayAxis::SetMaxValue(uint16_t b, uint16_t g, uint16_t r) {
  m_maxValue = std::max({b, g, r});
  return 0;
}

int16_t RavEISFilterGrayAxis::SetGainGrids(const RavZMatrixN grids[3]) {
  if (!grids) return -1;
  for (int32_t k = 0; k < 3; ++k) m_grids[k] = grids[k];
  return 0;
}

// Builds a temporary chain over the already cached pixels, so the source is not rendered again:
// cached image, horizontal sum, vertical sum and, when grids are set, a spatial gain. The lines of
// its last stage fill out->sums.
int16_t RavEISFilterGrayAxis::MakeReducedImage(RavZProgress* progress, RavEGrayAxisImage* out) {
  RavZRect valid;
  GetValidRect(&valid);
  RavZChannelInfo white;
  GetChannelInfo(&white);
  const int32_t format = RAVE_PIXEL_RGB48;
  auto* tccb = new (std::nothrow) RavEImageServerTccb;
  if (!tccb) return -1;
  RavZObjContainer<RavEImageServer> served(tccb);
  tccb->SetTccb(GetTccb(), &valid, nullptr, &white, &format, nullptr);
  auto* sumH = new (std::nothrow) RavEISFilterSumH;
  auto* sumV = new (std::nothrow) RavEISFilterSumV;
  // The containers take both stages before the null test, so an early return releases whichever
  // one was allocated.
  RavZObjContainer<RavEImageServer> h(sumH);
  RavZObjContainer<RavEImageServer> v(sumV);
  if (!sumH || !sumV || sumH->SetFactor(kReduction) != 0 || sumV->SetFactor(kReduction) != 0 ||
      sumH->SetSource(served) != 0 || sumV->SetSource(h) != 0)
    return -1;
  RavZObjContainer<RavEImageServer> last = v;
  // The first grid alone decides whether the gain stage joins the chain; without rows there, the
  // sums are read directly.
  if (m_grids[0].GetRowCount() > 0) {
    auto* gain = new (std::nothrow) RavEISFilterSpatialGain;
    RavZObjContainer<RavEImageServer> g(gain);
    if (!gain) return -1;
    // The gain stage takes four sets of grids. The weights 1, 0, 0, 0 let the first one count
    // alone, so the same three grids simply fill the other places.
    const RavZMatrixN sets[4][3] = {{m_grids[0], m_grids[1], m_grids[2]},
                                    {m_grids[0], m_grids[1], m_grids[2]},
                                    {m_grids[0], m_grids[1], m_grids[2]},
                                    {m_grids[0], m_grids[1], m_grids[2]}};
    if (gain->SetGainGrid(sets) != 0 || gain->SetGridWeights(1, 0, 0, 0) != 0 || gain->SetSource(v) != 0) return -1;
    last = g;
  }
  RavZRect r;
  last->GetValidRect(&r);
  if (r.IsEmpty()) return -1;
  out->width = r.Width();
  out->height = r.Height();
  try {
    // Three sums per reduced pixel, multiplied as size_t to stay clear of 32-bit overflow. A 6000
    // x 4000 source gives about 750 x 500 pixels, or 1,125,000 values.
    out->sums.assign(3 * size_t(out->width) * size_t(out->height), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  int16_t st = last->OpenSequentialRead(&r, progress);
  if (st != 0) return -1;
  for (int32_t y = 0; y < out->height && st == 0; ++y) {
    // A cancelled render fails the reduction.
    if (progress && progress->IsCanceled()) st = -1;
    if (st == 0) st = last->GetLine(out->sums.data() + 3 * size_t(y) * size_t(out->width));
  }
  // Runs after a failed or cancelled line too, so that the successful open is always paired with a
  // close.
  const int16_t closed = last->CloseSequentialRead();
  return st == 0 && closed == 0 ? 0 : -1;
}

// Returns -1 only when the reduction fails. Whatever the table step reports, the result is 0 and
// the pass goes on.
int16_t RavEISFilterGrayAxis::Analyse(RavZProgress* progress) {
  RavEGrayAxisImage reduced;
  if (MakeReducedImage(progress, &reduced) != 0) return -1;
  int32_t f = m_maxValue;
  if (f <= 0) {
    RavZChannelInfo ci;
    GetSourceChannelInfo(&ci);
    f = std::max({ci.ch[0], ci.ch[1], ci.ch[2]});
  }
  const int16_t st = RavEGrayAxisMakeTables(reduced, f, progress, m_tables);
  // A failed analysis leaves the image unchanged; a cancelled one is tried
  // again at the next open.
  m_ready = st != 1;
  return 0;
}

int16_t RavEISFilterGrayAxis::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  m_passLock.Open(__LINE__, kRavEISFilterGrayAxisLockLabel);
  ClipRequestRect(&m_open, rect, true);
  if (GetPixelFormat() != RAVE_PIXEL_RGB48) {
    m_passLock.Abandon();
    return -1;
  }
  // The base opens before the analysis because this call fills the cache that MakeReducedImage
  // reads. From here on a failure must close the base before it abandons the lock.
  const int16_t st = RavEImageServerFilterCache::OpenSequentialRead(&m_open, progress);
  if (st != 0) {
    m_passLock.Abandon();
    return st;
  }
  if (!m_ready) {
    RavZRect valid;
    GetValidRect(&valid);
    const bool covered = GetTccb() && RavZRectIsCovered(m_cachedRects, valid);
    if (!covered || Analyse(progress) != 0) {
      RavEImageServerFilterCache::CloseSequentialRead();
      m_passLock.Abandon();
      return -1;
    }
  }
  // GetLine counts rows from here in image coordinates, so a pixel gets the same dither value
  // whichever rectangle is requested.
  m_line = m_open.top;
  m_format = RAVE_PIXEL_RGB48;
  return 0;
}

int16_t RavEISFilterGrayAxis::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t st = RavEImageServerFilterCache::CloseSequentialRead();
  m_passLock.Close();
  return st;
}

int16_t RavEISFilterGrayAxis::GetLine(void* line) {
  const int16_t st = RavEImageServerFilterCache::GetLine(line);
  // Advances even when the line failed or no buffer was given, which keeps the dither row in step
  // with the source.
  const int32_t y = m_line++;
  if (st != 0 || !line) return st;
  if (m_tables[0].empty() && m_tables[1].empty() && m_tables[2].empty()) return 0;
  if (m_format != RAVE_PIXEL_RGB48) return -1;
  const int32_t width = m_open.Width();
  auto* px = static_cast<uint16_t*>(line);
  const int32_t* dither = kDither[y & 3];
  for (int32_t i = 0; i < width; ++i, px += 3) {
    const int32_t m = dither[(m_open.left + i) & 3];
    for (int32_t c = 0; c < 3; ++c) {
      const std::vector<int32_t>& t = m_tables[c];
      const uint16_t v = px[c];
      // Values past the end of the table stay as they are; an empty table thus skips its channel.
      if (v >= t.size()) continue;
      // The dither turns the sixteenths into a share of pixels. An entry of 1605 is 100 and 5/16:
      // the offsets 11 to 15 give 101 and the other eleven give 100, so the mean over a 4 x 4 cell
      // is kept.
      const int64_t corrected = (int64_t{m} + t[v]) / 16;
      px[c] = static_cast<uint16_t>(std::clamp<int64_t>(corrected, 0, 65535));
    }
  }
  return 0;
}

int16_t RavEISFilterGrayAxis::CompareSource(RavEImageServer* other, int32_t mode) {
  if (other && other != this && other->GetClassID() == RAVE_CLASSID_FILTER_GRAYAXIS) {
    // The class id compared above is what makes this downcast valid.
    auto* gray = static_cast<RavEISFilterGrayAxis*>(other);
    if (gray->m_ready && !m_ready) {
      for (int32_t k = 0; k < 3; ++k) m_tables[k] = gray->m_tables[k];
      m_ready = true;
    }
  }
  return RavEImageServerFilterCache::CompareSource(other, mode);
}

int16_t RavEISFilterGrayAxis::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_GRAYAXIS);
  // Goes in as set: a 0 stays 0, since the limit Analyse then derives comes from the source, whose
  // key is already included.
  local.AddInt32(static_cast<uint32_t>(m_maxValue));
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}
