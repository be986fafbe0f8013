// Spatial gain: the blended grid, the row buffers and the line step.
#include "RavE/filters/RavEISFilterSpatialGain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavE/filters/RavEISFilterSum.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEISFilterSpatialGainLockLabel = ".\\RavEISFilterSpatialGain";
constexpr int32_t kRavEISFilterSpatialGainKX1x = 4010;
// ApplyLine changes the first three 16-bit words of such a pixel and leaves its other 8 bytes
// alone.
constexpr int32_t kKX1xBytes = 14;
constexpr double kSpatialGainTolerance = 1e-10;

bool Accepted(int32_t format) {
  return format == RAVE_PIXEL_RGB48 || format == RAVE_PIXEL_SUM96 || format == kRavEISFilterSpatialGainKX1x;
}

// Rows and row length of m when every row has the same length; false
// otherwise.
bool ShapeOf(const RavZMatrixN& m, int32_t* rows, int32_t* columns) {
  *rows = m.GetRowCount();
  *columns = m.GetColumnCount();
  // The column count speaks for the matrix as a whole, so each row's own length is compared with
  // it. A matrix without rows passes.
  for (int32_t r = 0; r < *rows; ++r)
    if (m[r].GetCount() != *columns) return false;
  return true;
}

// A grid factor in 1/4096; a factor that is not a number counts as 1.
int64_t GridGain(double c) {
  // The result is rounded to the nearest step: 1.5 becomes 6144. Negative factors stay negative
  // here and are cut to 0 in InterpolateRow.
  if (!std::isfinite(c)) return 4096;
  const double v = std::floor(c * 4096.0 + 0.5);
  // The bounds keep the conversion to an integer defined and leave room for the multiplication by
  // up to 256 in InterpolateRow.
  return static_cast<int64_t>(std::clamp(v, -1e12, 1e12));
}

// Position of v on an axis of `size` samples over `cells` grid points:
// (index, weight of the next point in 1/256).  An axis of one sample, or a
// grid of one point, is position 0.
void Place(int32_t v, int32_t size, int32_t cells, int32_t* index, int32_t* weight) {
  if (size <= 1 || cells <= 1) {
    *index = 0;
    *weight = 0;
    return;
  }
  // For 101 samples over 5 points, v = 50 gives p = 2.0, hence (2, 0), and v = 30 gives p = 1.2,
  // hence (1, 51). The last sample lands on the last point with weight 0. Rounding can make the
  // weight 256, which means the next point alone.
  const double p = static_cast<double>(v) * (cells - 1) / (size - 1);
  const double u = std::floor(p);
  *index = static_cast<int32_t>(u);
  *weight = static_cast<int32_t>(std::floor((p - u) * 256.0 + 0.5));
}

}  // namespace

int16_t RavEISFilterSpatialGain::SetSourceRaw(RavEImageServer* source) {
  if (source && !Accepted(source->GetPixelFormat())) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

// All grids must share one shape, because Combine indexes them with the same row and column.
// Everything is checked before the first copy, so a refused call leaves the stored grids as they
// were.
int16_t RavEISFilterSpatialGain::SetGainGrid(const RavZMatrixN sets[kSets][3]) {
  if (!sets) return -1;
  int32_t rows = 0;
  int32_t columns = 0;
  if (!ShapeOf(sets[0][0], &rows, &columns)) return -1;
  for (int32_t i = 0; i < kSets; ++i)
    for (int32_t k = 0; k < 3; ++k) {
      int32_t r = 0;
      int32_t c = 0;
      if (!ShapeOf(sets[i][k], &r, &c) || r != rows || c != columns) return -1;
    }
  for (int32_t i = 0; i < kSets; ++i)
    for (int32_t k = 0; k < 3; ++k) m_grids[i][k] = sets[i][k];
  // A row count of 0 marks the blend as stale; the next OpenSequentialRead then calls Combine.
  for (RavZMatrixN& c : m_combined) c.SetRowCount(0);
  return 0;
}

// Stores the weights divided by their sum, so 1, 1, 2, 0 become 0.25, 0.25, 0.5, 0 and only their
// ratios matter.
int16_t RavEISFilterSpatialGain::SetGridWeights(double w0, double w1, double w2, double w3) {
  const double w[kSets] = {w0, w1, w2, w3};
  double s = 0.0;
  for (double v : w) {
    if (!std::isfinite(v)) return -1;
    s += v;
  }
  // Weights that cancel, such as 1, -1, 0, 0, cannot be normalized, and finite weights can still
  // overflow in the sum. Both are refused before any state changes.
  if (!std::isfinite(s) || std::fabs(s) <= kSpatialGainTolerance) return -1;
  bool same = true;
  for (int32_t i = 0; i < kSets; ++i)
    same = same && RavZEqualRel(w[i] / s, m_weights[i], kSpatialGainTolerance);
  // Equal ratios keep both the blended grid and the cache key.
  if (same) return 0;
  {
    // Weights and key change under one lock, so GetCacheManKey cannot build a key from
    // half-replaced weights.
    RavZSemaphoreXSpinCountedLock guard(&m_keyLock, __LINE__, kRavEISFilterSpatialGainLockLabel);
    for (int32_t i = 0; i < kSets; ++i) m_weights[i] = w[i] / s;
    m_key = RavZCacheManKey();
  }
  for (RavZMatrixN& c : m_combined) c.SetRowCount(0);
  return 0;
}

void RavEISFilterSpatialGain::Combine() {
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t rows = m_grids[0][k].GetRowCount();
    const int32_t columns = m_grids[0][k].GetColumnCount();
    RavZMatrixN& c = m_combined[k];
    // An empty grid or a failed resize leaves the blend with no rows, which ApplyLine reports as
    // -1.
    if (rows <= 0 || columns <= 0 || c.Resize(rows, columns) != 0) {
      c.SetRowCount(0);
      continue;
    }
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < columns; ++j) {
        double v = 0.0;
        for (int32_t s = 0; s < kSets; ++s) v += m_weights[s] * m_grids[s][k][i][j];
        c[i][j] = v;
      }
  }
}

int16_t RavEISFilterSpatialGain::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  // The pass lock stays held from here until CloseSequentialRead; each failure below abandons it
  // before returning.
  m_passLock.Open(__LINE__, kRavEISFilterSpatialGainLockLabel);
  m_format = GetSourcePixelFormat();
  if (!Accepted(m_format)) {
    m_passLock.Abandon();
    return -1;
  }
  GetSourceValidRect(&m_frame);
  ClipRequestRect(&m_open, rect, true);
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_open, progress);
  if (st != 0) {
    m_passLock.Abandon();
    return st;
  }
  if (m_combined[0].GetRowCount() <= 0) Combine();
  m_line = m_open.top;
  RavZChannelInfo ci;
  GetSourceChannelInfo(&ci);
  // A maximum of 0 tells nothing about the range: no limit.
  for (int32_t c = 0; c < 3; ++c) m_maxima[c] = ci.ch[c] != 0 ? ci.ch[c] : 65535;
  // The row buffers are allocated anew for this pass, so the keys describing their former contents
  // must not survive.
  m_keyA = RowKey();
  m_keyB = RowKey();
  const int32_t n = std::max(m_open.Width(), 1);
  const int32_t columns = m_combined[0].GetColumnCount();
  const int32_t width = m_frame.Width();
  if (!m_rowA.AllocWithRetry(3 * n, true, -1) || !m_rowB.AllocWithRetry(3 * n, true, -1) ||
      !m_columns.AllocWithRetry(2 * n, true, -1)) {
    // The source pass is already open at this point and has to be closed before the lock is given
    // up.
    RavEImageServerFilter::CloseSequentialRead();
    m_passLock.Abandon();
    return -1;
  }
  for (int32_t x = 0; x < n; ++x) {
    // Positions are measured from the source's full frame, not from the requested rectangle, so a
    // pixel gets the same gain whatever region is read. Columns outside the frame take the gain of
    // its edge.
    const int32_t v = std::clamp(m_open.left + x - m_frame.left, 0, std::max(width - 1, 0));
    Place(v, width, columns, &m_columns[2 * x], &m_columns[2 * x + 1]);
  }
  return 0;
}

int16_t RavEISFilterSpatialGain::CloseSequentialRead() {
  // A caller that does not hold the pass lock is turned away before anything is freed.
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  m_line = 0;
  if (m_rowA.GetData()) m_rowA.Free();
  if (m_rowB.GetData()) m_rowB.Free();
  if (m_columns.GetData()) m_columns.Free();
  m_passLock.Close();
  return st;
}

void RavEISFilterSpatialGain::InterpolateRow(int32_t row, uint16_t* out) {
  const int32_t n = m_open.Width();
  const int32_t columns = m_combined[0].GetColumnCount();
  int32_t fetched = -1;
  int64_t g[3][2] = {};
  for (int32_t x = 0; x < n; ++x) {
    const int32_t u = m_columns[2 * x];
    const int32_t s = m_columns[2 * x + 1];
    // Neighbouring pixels mostly fall between the same two grid points, so the gains are fetched
    // again only when the index changes.
    if (u != fetched) {
      for (int32_t k = 0; k < 3; ++k) {
        const RavZVectorN& r = m_combined[k][row];
        g[k][0] = GridGain(r[u]);
        // The last grid column has no right-hand neighbour; repeating its own gain makes the
        // weight irrelevant.
        g[k][1] = u + 1 < columns ? GridGain(r[u + 1]) : g[k][0];
      }
      fetched = u;
    }
    for (int32_t k = 0; k < 3; ++k) {
      // The added 128 rounds to nearest: gains 4096 and 8192 with s = 64 give 5120, a factor of
      // 1.25. Grid k is written to channel 2 - k, so the grids run in the opposite order to the
      // samples.
      const int64_t v = ((256 - s) * g[k][0] + s * g[k][1] + 128) / 256;
      // Gains above 16.0 do not fit the row buffers: they saturate.
      out[3 * x + (2 - k)] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
    }
  }
}

int16_t RavEISFilterSpatialGain::ApplyLine(void* line) {
  const int32_t rows = m_combined[0].GetRowCount();
  const int32_t columns = m_combined[0].GetColumnCount();
  if (rows <= 0 || columns <= 0 || m_frame.Width() <= 0 || m_frame.Height() <= 0 || !m_rowA.GetData()) return -1;
  const int32_t h = m_frame.Height();
  // A line outside the frame uses the gain of the nearest frame line.
  const int32_t dy = std::clamp(m_line - m_frame.top, 0, h - 1);
  int32_t m = 0;
  int32_t t = 0;
  Place(dy, h, rows, &m, &t);
  const int32_t w = m_frame.Width();
  const int32_t e = std::clamp(m_open.left - m_frame.left, 0, w - 1);
  int32_t g = 0;
  int32_t unused = 0;
  Place(e, w, columns, &g, &unused);
  const RowKey keyA{g, m};
  if (!(m_keyA == keyA)) {
    // On moving down to the next grid row, the former lower row becomes the upper one and is
    // copied instead of being interpolated again. Its key in B then differs from the new lower
    // row, so B is refilled below.
    if (m_keyB == keyA) {
      std::memcpy(m_rowA.GetData(), m_rowB.GetData(), sizeof(uint16_t) * 3 * static_cast<size_t>(m_open.Width()));
    } else {
      InterpolateRow(m, m_rowA.GetData());
    }
    m_keyA = keyA;
  }
  // With weight 0 the lower row has no influence, so it is neither computed nor read.
  if (t > 0) {
    const RowKey keyB{g, std::min(m + 1, rows - 1)};
    if (!(m_keyB == keyB)) {
      InterpolateRow(keyB.row, m_rowB.GetData());
      m_keyB = keyB;
    }
  }
  const uint16_t* a = m_rowA.GetData();
  const uint16_t* b = t > 0 ? m_rowB.GetData() : a;
  const int32_t n = m_open.Width();
  // Blends the two rows into a gain in 1/4096: 4096 and 8192 with t = 128 give 6144. For t = 0
  // both pointers are the same row and its gain comes back exactly.
  auto gainAt = [&](int32_t i) { return (int64_t{a[i]} * (256 - t) + int64_t{b[i]} * t) / 256; };
  if (m_format == RAVE_PIXEL_RGB48 || m_format == kRavEISFilterSpatialGainKX1x) {
    const size_t step = m_format == RAVE_PIXEL_RGB48 ? 6 : kKX1xBytes;
    auto* bytes = static_cast<uint8_t*>(line);
    for (int32_t x = 0; x < n; ++x, bytes += step) {
      uint16_t p[3];
      std::memcpy(p, bytes, sizeof p);
      // The result is capped at the channel's maximum: 3000 at gain 6144 gives 4500, stored as
      // 4095 if that is the maximum. No lower bound is needed, since the row buffers hold no
      // negative gains.
      for (int32_t c = 0; c < 3; ++c)
        p[c] = static_cast<uint16_t>(std::min<int64_t>(m_maxima[c], p[c] * gainAt(3 * x + c) / 4096));
      std::memcpy(bytes, p, sizeof p);
    }
    return 0;
  }
  if (m_format == RAVE_PIXEL_SUM96) {
    auto* v = static_cast<uint32_t*>(line);
    for (int32_t x = 0; x < n; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        // The row weights stay in the product instead of being divided out first, which keeps
        // their precision. The shift by 20 removes 12 bits of gain and 8 of weight: 1000000 with
        // both gains 6144 gives 1500000. The product stays below 2^56.
        const uint64_t sum = uint64_t{v[3 * x + c]} * static_cast<uint64_t>(int64_t{a[3 * x + c]} * (256 - t) +
                                                                            int64_t{b[3 * x + c]} * t);
        v[3 * x + c] = static_cast<uint32_t>(sum >> 20);
      }
    return 0;
  }
  return -1;
}

// The source delivers the line first and the gain is applied in place. A null line is skipped, but
// m_line still advances so that later lines keep their vertical position; a failure leaves it
// where it was.
int16_t RavEISFilterSpatialGain::GetLine(void* line) {
  const int16_t st = RavEImageServerFilter::GetLine(line);
  if (st != 0) return st;
  if (line) {
    const int16_t applied = ApplyLine(line);
    if (applied != 0) return applied;
  }
  ++m_line;
  return 0;
}

int16_t RavEISFilterSpatialGain::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  RavZCacheManKey local;
  {
    RavZSemaphoreXSpinCountedLock guard(&m_keyLock, __LINE__, kRavEISFilterSpatialGainLockLabel);
    // The stage key is built on first request and reused until SetGridWeights clears it. It is
    // copied under the lock so that the work below can run without it.
    if (!m_key.IsSet()) {
      m_key.AddInt32(RAVE_CLASSID_FILTER_SPATIALGAIN);
      for (double w : m_weights) m_key.AddDouble(w);
    }
    local = m_key;
  }
  // Margins are 0 because a pixel's gain depends on its position and not on its neighbours.
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}
