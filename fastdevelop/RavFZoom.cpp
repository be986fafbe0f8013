/*
 * Scales an image one output line at a time, pulling source rows through the base class as they
 * are needed. Open picks a numbered routine from the mode, the factors, the sample format and the
 * area size, then builds the tables or buffers that routine needs; GetLine dispatches on the same
 * number. Reductions bring the row ring up to date with Advance, add source rows into per-pixel
 * accumulators and divide by the weight gathered alongside. Enlargements interpolate vertically
 * into a cache of finished rows, then horizontally over one of them. The fractional source row
 * m_position ties the steps together, so a successful line ends with NextOutputLine, and SkipLines
 * and Rewind must drop rows cached for the old position.
 */
#include "fastdevelop/RavFZoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "RavE/demosaic_core/RavECFACode.h"

namespace {

// Both limits are compared with the number of source pixels one output pixel can touch. Reaching
// the larger one moves 8-bit input to float64 accumulation; the smaller one separates variants
// below that.
constexpr int64_t kLimit15 = int64_t{1} << 15;
constexpr int64_t kLimit23 = int64_t{1} << 23;
constexpr double kMaxStart = 2147483648.0;

// Routine 12's quotients: entry count x 4096 + sum = sum / count, for counts
// below 16 (sums of at most 15 bytes stay below 4096).
const std::array<uint8_t, 16 * 4096>& QuotientTable() {
  // Built on the first call and shared by all instances afterwards.
  static const std::array<uint8_t, 16 * 4096> table = [] {
    std::array<uint8_t, 16 * 4096> t{};
    // Count 0 is skipped because it has no quotient; its entries stay 0.
    for (int32_t c = 1; c < 16; ++c) {
      // For example, three bytes summing to 500 sit at 3 * 4096 + 500 and give 166. Quotients
      // above 255 belong to sums that bytes cannot reach, and are capped so that they fit the
      // entry.
      for (int32_t s = 0; s < 4096; ++s) t[static_cast<size_t>(c * 4096 + s)] = static_cast<uint8_t>(std::min(s / c, 255));
    }
    return t;
  }();
  return table;
}

// The index counts samples, not bytes. The copy through memcpy works for a line at any alignment,
// and values beyond 16 bits lose their high part, so callers clamp first where that matters.
inline void Store16(unsigned char* line, int64_t index, int64_t value) {
  const auto v = static_cast<uint16_t>(value);
  std::memcpy(line + index * 2, &v, 2);
}

// The truncated quotient of two non-negative integers through one float64
// division, which pipelines far better than an integer division.  It is
// exact while sum + weight < 2^53: the computed quotient of k + d (d in
// (0, 1)) can only round to k + 1 when its rounding error, below
// (k + 1) 2^-53, reaches 1 / weight.  Area sums stay below 2^48.
inline int64_t Quotient(int64_t sum, int64_t weight) {
  // A zero weight occurs when an output pixel lies wholly past the last source column; it becomes
  // 0 instead of a division by zero.
  return weight > 0 ? static_cast<int64_t>(static_cast<double>(sum) / static_cast<double>(weight)) : 0;
}

}  // namespace

RavFZoom::~RavFZoom() { FreeRoutineBuffers(); }

// Runs at the start of Open, on a failed Open, in Close and in the destructor. The counters are
// reset with the buffers because they index into them: a leftover m_cachedLeft would make Enlarge
// read a cache that is gone.
void RavFZoom::FreeRoutineBuffers() {
  m_acc.Free();
  m_accFloat.Free();
  m_starts.Free();
  m_weights.Free();
  m_weightsFloat.Free();
  m_cache.Free();
  m_w1.Free();
  m_w0.Free();
  m_six.Free();
  m_steps.Free();
  m_cachedLeft = 0;
  m_nextCached = 0;
  m_cacheRows = 0;
  m_pointRow = -1;
}

// Returns 0 on success, the base class's status if its Open fails, and -1 for settings refused
// here. m_routine stays -1 until the last step, so GetLine refuses to work after any failure.
int16_t RavFZoom::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) {
  FreeRoutineBuffers();
  m_routine = -1;
  m_alphaWeighted = false;
  m_bilinearOnly = false;
  if (int16_t st = RavFAreaBase::Open(in, out, source, param); st != 0) return st;
  const auto* p = static_cast<const _RAVFAREAPARAM*>(param);
  // A vertical step below 1/1024 is refused here because AllocEnlargeBuffers and FillEnlargeCache
  // divide by it.
  if (m_yf1024 < 1 || m_xf1024 < 1) return -1;

  const int32_t spp = m_samplesPerPixel;
  // Bit 0 of the mode is dropped, so modes 2 and 3, for example, select the same routine.
  m_mode = p->mode & ~1;
  m_alphaWeighted = (m_mode == 2 || m_mode == 32 || m_mode == 10) && spp == 4;
  m_bilinearOnly = m_mode == 8 || m_mode == 16 || m_mode == 64 || m_mode == 10;
  // This test has to precede the conversions below: NaN, infinities and huge values have no
  // defined conversion to int64. With starts under 2^31, the largest product, m_xStart20, stays
  // under 2^51.
  if (!std::isfinite(p->xStart) || !std::isfinite(p->yStart) || p->xStart < 0.0 || p->yStart < 0.0 ||
      p->xStart >= kMaxStart || p->yStart >= kMaxStart) {
    return -1;
  }
  m_xStart = p->xStart;
  m_yStart = p->yStart;
  m_xStart1024 = static_cast<int64_t>(m_xStart * 1024.0);
  m_xStart20 = static_cast<int64_t>(m_xStart * 1048576.0);
  m_xStart16 = static_cast<int64_t>(m_xStart * 65536.0);
  m_position = m_startPosition = m_yStart;
  // Columns in the reduction tables count from this base, and m_lastColumn is the last readable
  // one on that scale. With 100 source columns and xStart 10.25 the base is 10, the last column
  // 89, and the remaining 0.25 is handled by BuildColumnTables.
  m_columnBase = static_cast<int32_t>(std::min<double>(std::floor(m_xStart), m_srcWidth - 1));
  m_lastColumn = m_srcWidth - 1 - m_columnBase;

  const double xf = m_xf, yf = m_yf;
  const int64_t ceilX = static_cast<int64_t>(std::ceil(xf));
  const int64_t ceilY = static_cast<int64_t>(std::ceil(yf));
  // Factors 2.5 by 3.0 give 3 * 3 = 9. The count guides the choice of routine and is not used as a
  // divisor.
  const int64_t n = ceilX * ceilY;  // source pixels one output pixel can touch
  const bool small = xf <= 5.0 && yf <= 5.0;
  const bool half = xf == 2.0 && yf == 2.0;
  // An area of ceil(yf) rows that starts inside a row can reach into one more, hence the extra
  // ring row.
  const auto reduceRing = static_cast<int32_t>(ceilY + 1);

  int32_t routine = -1;
  if (m_mode == RAVF_ZOOM_MODE_KEEP4TH) {
    // The fourth byte is carried from 32-bit pixels: reductions only.
    if (m_inFormat != 32 || m_outFormat != 32 || xf < 1.0 || yf < 1.0 || n >= kLimit23) return -1;
    m_ringSize = m_lookAhead = reduceRing;
    // The order of the tests matters: an exact 2:1 factor also satisfies small, so it has to be
    // tested first.
    routine = half ? 19 : small ? 21 : n >= kLimit15 ? 20 : 22;
  } else if (xf == 1.0 && yf == 1.0) {
    m_ringSize = 1;
    m_lookAhead = 0;
    // Reached when both factors are exactly 1.0, whatever the interpolation mode, since the
    // keep-fourth-byte mode was dealt with above.
    routine = 0;
  } else if (m_mode == RAVF_ZOOM_MODE_POINT) {
    m_ringSize = 1;
    m_lookAhead = 0;
    routine = 5;
  } else if (xf >= 1.0 && yf >= 1.0) {
    m_ringSize = m_lookAhead = reduceRing;
    const bool whole = m_mode == RAVF_ZOOM_MODE_WHOLE;
    if (m_in8) {
      if (n >= kLimit23) {
        routine = 13;
      } else if (m_alphaWeighted) {
        // Alpha weighting is kept up to the smaller limit. From 2^15 source pixels per output
        // pixel, routine 8 averages the four channels independently.
        routine = small ? 9 : n < kLimit15 ? 10 : 8;
      } else if (half && (spp == 3 || spp == 4)) {
        routine = 19;
      } else if (spp == 3) {
        // Fractional edge weights are used for factors up to 5 unless whole pixels were asked for;
        // larger areas count whole pixels, where a partly covered edge matters less.
        routine = small && !whole ? 11 : 12;
      } else {
        routine = small && !whole ? 7 : 8;
      }
    } else {
      // For 16-bit input, three-channel pixels have their own integer routines for the smaller
      // areas; other channel counts and the largest areas go through the float64 routine.
      routine = spp == 3 ? (small ? 15 : n < kLimit15 ? 16 : 14) : 14;
    }
  } else {
    // Also taken when one factor enlarges and the other reduces. Interpolation reads six rows, two
    // above the current one and three below it, and a look-ahead of 4 brings in the current row
    // and those three.
    m_ringSize = 6;
    m_lookAhead = 4;
    // Alpha weighting comes first; 17 and 18 handle 8-bit in and out, linear and spline, and 1
    // covers the other format pairs.
    routine = m_alphaWeighted ? 3 : (m_in8 && m_out8) ? (m_bilinearOnly ? 17 : 18) : 1;
  }

  bool ok = true;
  switch (routine) {
    case 7:
    case 9:
    case 11:
    case 15:
    case 21:
      ok = BuildColumnTables(true, false);
      break;
    case 13:
    case 14:
      ok = BuildColumnTables(true, true);
      break;
    case 8:
    case 10:
    case 12:
    case 16:
    case 19:
    case 20:
    case 22:
      ok = BuildColumnTables(false, false);
      break;
    case 1:
    case 3:
    case 17:
    case 18:
      ok = AllocEnlargeBuffers();
      break;
    default:
      break;
  }
  // AllocRing comes after the choice of routine because m_ringSize is set there. A failure
  // releases whatever was already allocated.
  if (!ok || !AllocRing()) {
    FreeRoutineBuffers();
    return -1;
  }
  m_routine = routine;
  return 0;
}

// Prepares the horizontal half of a reduction. Output pixel i covers the columns from starts[i] up
// to starts[i + 1], so ow pixels need ow + 1 edges. In fractional mode a weight is stored at the
// column where a pixel starts: that pixel takes the weight, and the pixel ending in the same
// column takes the rest.
bool RavFZoom::BuildColumnTables(bool fractional, bool floatWeights) {
  const int32_t ow = m_outWidth;
  // One accumulator per channel plus one for the total weight or, in whole-pixel routines, the
  // pixel count.
  const int64_t accCount = int64_t{ow} * (m_samplesPerPixel + 1);
  if (accCount > INT32_MAX || int64_t{ow} + 1 > INT32_MAX) return false;
  if (floatWeights) {
    if (!m_accFloat.AllocWithRetry(static_cast<int32_t>(accCount), true, -1)) return false;
  } else if (!m_acc.AllocWithRetry(static_cast<int32_t>(accCount), true, -1)) {
    return false;
  }
  int32_t* starts = m_starts.AllocWithRetry(ow + 1, true, -1);
  if (!starts) return false;
  // Column starts are relative to the integer part of xStart and limited to
  // one past the last readable column, so no routine addresses a column
  // outside the row.
  const int64_t hi = int64_t{m_lastColumn} + 1;
  auto clampColumn = [hi](double v) {
    // Written as a negated comparison so that NaN also lands on column 0.
    if (!(v > 0.0)) return int32_t{0};
    return static_cast<int32_t>(std::min<double>(v, static_cast<double>(hi)));
  };
  // Whole-pixel tables ignore the fraction of xStart; the integer part is already in m_columnBase.
  const double x = fractional ? m_xStart - std::floor(m_xStart) : 0.0;
  double xi = x;
  if (!fractional) {
    // Edges are rounded to the nearest column, so neighbouring areas neither overlap nor leave
    // gaps. A factor of 2.5 gives edges 0, 3 and 5: the first pixel averages three columns and the
    // second two.
    for (int32_t i = 0; i < ow; ++i, xi += m_xf) starts[i] = clampColumn(std::trunc(xi + 0.5));
    starts[ow] = clampColumn(std::trunc(ow * m_xf + 0.5));
    return true;
  }
  // Weights are indexed by column, and a clamped start can be one past the last column, which
  // takes one extra entry.
  const int32_t entries = m_srcWidth + 1;
  if (floatWeights) {
    double* w = m_weightsFloat.AllocWithRetry(entries, true, -1);
    if (!w) return false;
    std::fill_n(w, entries, 1.0);
    for (int32_t i = 0; i < ow; ++i, xi += m_xf) {
      const double fl = std::floor(xi);
      starts[i] = clampColumn(fl);
      w[starts[i]] = 1.0 - (xi - fl);
    }
    // The closing edge keeps full weight, so the last output pixel takes nothing from the column
    // at that edge.
    starts[ow] = clampColumn(std::floor(x + ow * m_xf));
    w[starts[ow]] = 1.0;
  } else {
    int32_t* w = m_weights.AllocWithRetry(entries, true, -1);
    if (!w) return false;
    std::fill_n(w, entries, 256);
    for (int32_t i = 0; i < ow; ++i, xi += m_xf) {
      const double fl = std::floor(xi);
      starts[i] = clampColumn(fl);
      // With a factor of 2.5 the second pixel starts at 2.5, so starts[1] is 2 and w[2] is 128.
      // The first pixel then adds columns 0 and 1 in full and 256 - 128 = 128 of column 2, a total
      // of 640, or 2.5 * 256.
      w[starts[i]] = static_cast<int32_t>((1.0 - (xi - fl)) * 256.0 + 0.5);
    }
    starts[ow] = clampColumn(std::floor(x + ow * m_xf));
    w[starts[ow]] = 256;
  }
  return true;
}

bool RavFZoom::AllocEnlargeBuffers() {
  // Steps of a vertical factor of 1 or more all give one cached row.
  m_yq = static_cast<int32_t>(std::min<int64_t>(m_yf1024, 1 << 20));
  const int64_t length = int64_t{m_samplesPerPixel} * m_srcWidth;
  // The row count is the rounded-up number of steps in one source row plus a margin. With m_yq of
  // 256 that is 4 + 8 = 12 rows, while FillEnlargeCache fills at most 1023 / 256 + 1 = 4.
  const int64_t rows = (1024 + m_yq - 1) / m_yq + 8;
  const int64_t weights = 1024 / m_yq + 3;
  // The product must fit the int32 element count passed to the allocation, so it is checked in 64
  // bits before the casts.
  if (length > INT32_MAX || rows * length > INT32_MAX) return false;
  m_cacheRowLength = static_cast<int32_t>(length);
  m_cacheRows = static_cast<int32_t>(rows);
  if (!m_cache.AllocWithRetry(static_cast<int32_t>(rows * length), true, -1)) return false;
  if (!m_w1.AllocWithRetry(static_cast<int32_t>(weights), true, -1)) return false;
  if (!m_w0.AllocWithRetry(static_cast<int32_t>(weights), true, -1)) return false;
  // Enlarge keeps one spline per channel for the horizontal pass; the single one from GetRealZoom
  // serves the vertical pass and is not needed when interpolation is linear only.
  for (RavZRealZoom& z : m_rowSplines) {
    if (!z.EnsureTables()) return false;
  }
  if (!m_bilinearOnly && !GetRealZoom().EnsureTables()) return false;
  m_cachedLeft = 0;
  m_nextCached = 0;
  return true;
}

// Must run for a set of six samples before SplineValue evaluates z for them.
void RavFZoom::Prepare(RavZRealZoom& z, const int32_t* six) {
  z.SetSamples(six);
  z.Prepare();
}

int16_t RavFZoom::Close() {
  FreeRoutineBuffers();
  m_routine = -1;
  return RavFAreaBase::Close();
}

int32_t RavFZoom::SkipLines(int32_t k) {
  // Cached rows are handed out one per output line, so after a skip the next one would belong to
  // the wrong position. Clearing the count makes Enlarge refill from the new position.
  m_cachedLeft = 0;
  return RavFAreaBase::SkipLines(k);
}

bool RavFZoom::Rewind() {
  if (!RavFAreaBase::Rewind()) return false;
  // The cached rows and the held point-sampling row belong to the old position. They are dropped
  // once the base class has restarted, and left alone if it could not.
  m_cachedLeft = 0;
  m_pointRow = -1;
  return true;
}

// Returns 0 when a line was written and -1 otherwise. A null context keeps the one already stored;
// a null line is refused.
int16_t RavFZoom::GetLine(void* context, void* line) {
  if (context) m_context = context;
  m_line = line;
  if (!line || m_routine < 0) return -1;
  auto* out = static_cast<unsigned char*>(line);
  bool ok = false;
  switch (m_routine) {
    case 0:
      ok = CopyLine(out);
      break;
    case 5:
      ok = PointSample(out);
      break;
    case 7:
    case 9:
    case 11:
    case 15:
    case 21:
      ok = ReduceFraction(out);
      break;
    case 8:
    case 10:
    case 12:
    case 16:
    case 20:
    case 22:
      ok = ReduceWhole(out);
      break;
    case 13:
    case 14:
      ok = ReduceFloat(out);
      break;
    case 19:
      ok = ReduceHalf(out);
      break;
    case 1:
    case 3:
    case 17:
    case 18:
      ok = Enlarge(out);
      break;
    default:
      break;
  }
  return ok ? 0 : -1;
}

// Reads source rows until m_lookAhead rows, counted from the integer part of the position, have
// been taken in. At position 2.5 with a look-ahead of 4 and 3 rows read, 4 + 2 - 3 = 3 more are
// needed. Reductions and enlargements call it before using RelativeRow.
bool RavFZoom::Advance() {
  const int64_t need = m_lookAhead + static_cast<int64_t>(m_position) - m_rowsRead;
  if (need <= 0) return true;
  return AdvanceRows(static_cast<int32_t>(std::min<int64_t>(need, INT32_MAX)));
}

// ---------------------------------------------------------------------------
// Output samples.

void RavFZoom::WriteSample(unsigned char* line, int64_t index, int64_t value) const {
  if (m_in8) {
    if (m_out8) {
      line[index] = static_cast<unsigned char>(value);
    } else {
      Store16(line, index, std::min<int64_t>((value & 255) * 16 + 7, 4087));
    }
  } else if (m_out8) {
    line[index] = static_cast<unsigned char>(std::min<int64_t>(value >> 4, 255));
  } else {
    Store16(line, index, value);
  }
}

void RavFZoom::ConvertRow(const unsigned char* src, int32_t srcPixels, unsigned char* dst) const {
  const int32_t spp = m_samplesPerPixel;
  for (int32_t i = 0; i < m_outWidth; ++i) {
    // Output pixels beyond the source width repeat the last source pixel.
    const int64_t sx = std::min(i, srcPixels - 1);
    for (int32_t c = 0; c < spp; ++c) {
      const int64_t s = sx * spp + c;
      int64_t v = 0;
      if (m_in8) {
        v = src[s];
      } else {
        uint16_t u;
        // Sixteen-bit samples are copied out because the byte pointer carries no alignment
        // guarantee.
        std::memcpy(&u, src + s * 2, 2);
        v = u;
      }
      const int64_t o = int64_t{i} * spp + c;
      if (m_in8 == m_out8) {
        if (m_out8) {
          dst[o] = static_cast<unsigned char>(v);
        } else {
          Store16(dst, o, v);
        }
      } else {
        WriteSample(dst, o, v);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Routine 0: factors 1.0, one source row per output line.

bool RavFZoom::CopyLine(unsigned char* line) {
  if (m_outCount >= m_outHeight) return false;
  const auto target = static_cast<int64_t>(m_position);
  // Rows between the last one read and the wanted one are skipped, and a skip that falls short
  // fails the line. A row already passed cannot be fetched again here.
  if (target > m_rowsRead) {
    const int64_t skip = target - m_rowsRead;
    if (skip > INT32_MAX || SkipSourceRows(static_cast<int32_t>(skip)) != skip) return false;
  }
  if (m_rowsRead >= m_srcHeight) return false;
  // With equal formats and widths the source row is read straight into the caller's line, which
  // saves the scratch copy and the conversion.
  const bool direct = m_inFormat == m_outFormat && m_outWidth == m_srcWidth;
  unsigned char* row = direct ? line : m_scratch.GetData();
  if (ReadSourceRow(m_context, row) != 0) return false;
  ++m_rowsRead;
  if (!direct) ConvertRow(row, m_srcWidth, line);
  NextOutputLine();
  return true;
}

// Routine 5: point sampling; a source row used again repeats the line.

bool RavFZoom::PointSample(unsigned char* line) {
  if (m_outCount >= m_outHeight) return false;
  const auto row = static_cast<int64_t>(m_position);
  unsigned char* scratch = m_scratch.GetData();
  // With a vertical factor of 0.5, positions 0.0 and 0.5 both select row 0: the second line finds
  // it still in the scratch buffer and reads nothing. This relies on the scratch buffer being left
  // untouched between lines.
  if (row != m_pointRow) {
    if (row > m_rowsRead) {
      const int64_t skip = row - m_rowsRead;
      if (skip > INT32_MAX || SkipSourceRows(static_cast<int32_t>(skip)) != skip) return false;
    }
    if (m_rowsRead >= m_srcHeight) return false;
    if (ReadSourceRow(m_context, scratch) != 0) return false;
    ++m_rowsRead;
    // Recorded after the read has succeeded, so a failed read does not leave a row number that the
    // scratch buffer does not hold.
    m_pointRow = row;
  }
  const int32_t spp = m_samplesPerPixel;
  const int32_t sampleBytes = m_in8 ? 1 : 2;
  double xs = 0.0;
  for (int32_t i = 0; i < m_outWidth; ++i, xs += m_xf) {
    // Positions are truncated, not rounded: a factor of 2.5 picks columns 0, 2, 5 and 7. The limit
    // repeats the last column if the output runs past the source.
    const int64_t sx = std::min<int64_t>(static_cast<int64_t>(xs), m_srcWidth - 1);
    for (int32_t c = 0; c < spp; ++c) {
      int64_t v = 0;
      const unsigned char* s = scratch + (sx * spp + c) * sampleBytes;
      if (m_in8) {
        v = *s;
      } else {
        uint16_t u;
        std::memcpy(&u, s, 2);
        v = u;
      }
      const int64_t o = int64_t{i} * spp + c;
      if (m_in8 == m_out8) {
        if (m_out8) {
          line[o] = static_cast<unsigned char>(v);
        } else {
          Store16(line, o, v);
        }
      } else {
        WriteSample(line, o, v);
      }
    }
  }
  NextOutputLine();
  return true;
}

// ---------------------------------------------------------------------------
// Reductions with fractional weights in 1/256 (7, 9, 11, 15, 21).

template <class S, int SPP>
void RavFZoom::AccumulateFraction(const unsigned char* row, int64_t rowWeight, bool first) {
  const int32_t spp = SPP ? SPP : m_samplesPerPixel;
  const S* px = reinterpret_cast<const S*>(row) + static_cast<int64_t>(m_columnBase) * spp;
  const int32_t* starts = m_starts.GetData();
  const int32_t* weights = m_weights.GetData();
  const int32_t last = m_lastColumn;
  int64_t* acc = m_acc.GetData();
  for (int32_t i = 0; i < m_outWidth; ++i, acc += spp + 1) {
    int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, total = 0;
    auto add = [&](int32_t c, int64_t w) {
      const S* p = px + static_cast<int64_t>(c) * spp;
      s0 += w * p[0];
      if (spp > 1) s1 += w * p[1];
      if (spp > 2) s2 += w * p[2];
      if (spp > 3) s3 += w * p[3];
      // The total collects the weights as actually applied, after their shifts have truncated, so
      // dividing by it does not darken the result.
      total += w;
    };
    const int32_t c0 = starts[i], c1 = starts[i + 1];
    // Row and column weights are both in 1/256, and the shift brings their product back to that
    // scale: half a row times half a column is 128 * 128 >> 8 = 64.
    if (c0 <= last) add(c0, (rowWeight * weights[c0]) >> 8);
    const int32_t end = std::min(c1 - 1, last);
    for (int32_t c = c0 + 1; c <= end; ++c) add(c, rowWeight);
    // A pixel that starts and ends in one column, as can happen when both edges were clamped, must
    // not add that column twice.
    if (c1 > c0 && c1 <= last) {
      const int64_t cw = 256 - weights[c1];
      if (cw > 0) add(c1, (rowWeight * cw) >> 8);
    }
    const int64_t sums[4] = {s0, s1, s2, s3};
    if (first) {
      for (int32_t k = 0; k < spp; ++k) acc[k] = sums[k];
      acc[spp] = total;
    } else {
      for (int32_t k = 0; k < spp; ++k) acc[k] += sums[k];
      acc[spp] += total;
    }
  }
}

// Alpha-weighted RGBA (9 fractional, 10 whole pixels): sums of w.alpha.colour
// for the three colours, of w.alpha and of w.
void RavFZoom::AccumulateAlpha(const unsigned char* row, int64_t rowWeight, bool whole, bool first) {
  const unsigned char* px = row + static_cast<int64_t>(m_columnBase) * 4;
  const int32_t* starts = m_starts.GetData();
  const int32_t* weights = m_weights.GetData();
  const int32_t last = m_lastColumn;
  int64_t* acc = m_acc.GetData();
  for (int32_t i = 0; i < m_outWidth; ++i, acc += 5) {
    int64_t s[5] = {0, 0, 0, 0, 0};
    auto add = [&](int32_t c, int64_t w) {
      const unsigned char* p = px + static_cast<int64_t>(c) * 4;
      const int64_t wa = w * p[3];
      s[0] += wa * p[0];
      s[1] += wa * p[1];
      s[2] += wa * p[2];
      s[3] += wa;
      s[4] += w;
    };
    const int32_t c0 = starts[i], c1 = starts[i + 1];
    if (whole) {
      const int32_t end = std::min(c1 - 1, last);
      for (int32_t c = c0; c <= end; ++c) add(c, 1);
    } else {
      if (c0 <= last) add(c0, (rowWeight * weights[c0]) >> 8);
      const int32_t end = std::min(c1 - 1, last);
      for (int32_t c = c0 + 1; c <= end; ++c) add(c, rowWeight);
      if (c1 > c0 && c1 <= last) {
        const int64_t cw = 256 - weights[c1];
        if (cw > 0) add(c1, (rowWeight * cw) >> 8);
      }
    }
    // Slot 3 is both the sum that averages the alpha and the divisor for the three colours; slot 4
    // is the divisor for the alpha.
    for (int32_t k = 0; k < 5; ++k) acc[k] = first ? s[k] : acc[k] + s[k];
  }
}

// Mode 128 (21 fractional, 20 and 22 whole pixels): red, green and blue
// averaged; the fourth byte of the area's first pixel carried in slot 3.
void RavFZoom::AccumulateKeep4th(const unsigned char* row, int64_t rowWeight, bool whole, bool first) {
  const unsigned char* px = row + static_cast<int64_t>(m_columnBase) * 4;
  const int32_t* starts = m_starts.GetData();
  const int32_t* weights = m_weights.GetData();
  const int32_t last = m_lastColumn;
  int64_t* acc = m_acc.GetData();
  for (int32_t i = 0; i < m_outWidth; ++i, acc += 5) {
    int64_t s[3] = {0, 0, 0};
    int64_t total = 0;
    auto add = [&](int32_t c, int64_t w) {
      const unsigned char* p = px + static_cast<int64_t>(c) * 4;
      s[0] += w * p[0];
      s[1] += w * p[1];
      s[2] += w * p[2];
      total += w;
    };
    const int32_t c0 = starts[i], c1 = starts[i + 1];
    if (whole) {
      const int32_t end = std::min(c1 - 1, last);
      for (int32_t c = c0; c <= end; ++c) add(c, 1);
    } else {
      if (c0 <= last) add(c0, (rowWeight * weights[c0]) >> 8);
      const int32_t end = std::min(c1 - 1, last);
      for (int32_t c = c0 + 1; c <= end; ++c) add(c, rowWeight);
      if (c1 > c0 && c1 <= last) {
        const int64_t cw = 256 - weights[c1];
        if (cw > 0) add(c1, (rowWeight * cw) >> 8);
      }
    }
    if (first) {
      acc[0] = s[0];
      acc[1] = s[1];
      acc[2] = s[2];
      // Set with the area's first row and left alone by later rows. The column is limited because
      // a clamped start can be one past the last readable one.
      acc[3] = px[static_cast<int64_t>(std::min(c0, last)) * 4 + 3];
      acc[4] = total;
    } else {
      acc[0] += s[0];
      acc[1] += s[1];
      acc[2] += s[2];
      acc[4] += total;
    }
  }
}

template <class S, int SPP>
void RavFZoom::AccumulateWhole(const unsigned char* row, bool first) {
  const int32_t spp = SPP ? SPP : m_samplesPerPixel;
  const S* px = reinterpret_cast<const S*>(row) + static_cast<int64_t>(m_columnBase) * spp;
  const int32_t* starts = m_starts.GetData();
  const int32_t last = m_lastColumn;
  int64_t* acc = m_acc.GetData();
  for (int32_t i = 0; i < m_outWidth; ++i, acc += spp + 1) {
    int64_t sum[4] = {0, 0, 0, 0};
    const int32_t c0 = starts[i];
    const int32_t end = std::min(starts[i + 1] - 1, last);
    const S* p = px + static_cast<int64_t>(c0) * spp;
    for (int32_t c = c0; c <= end; ++c, p += spp) {
      for (int32_t k = 0; k < spp; ++k) sum[k] += p[k];
    }
    // An area wholly past the last column has end below c0; its count is then 0, and the later
    // quotient is 0.
    const int64_t count = end >= c0 ? end - c0 + 1 : 0;
    if (first) {
      for (int32_t k = 0; k < spp; ++k) acc[k] = sum[k];
      acc[spp] = count;
    } else {
      for (int32_t k = 0; k < spp; ++k) acc[k] += sum[k];
      acc[spp] += count;
    }
  }
}

void RavFZoom::WriteAverages(unsigned char* line) {
  const int32_t spp = m_samplesPerPixel;
  const int64_t* acc = m_acc.GetData();
  const int32_t stride = spp + 1;
  const int32_t ow = m_outWidth;
  switch (m_routine) {
    case 9:
    case 10:
      for (int32_t i = 0; i < ow; ++i, acc += 5) {
        const int64_t o = int64_t{i} * 4;
        // A fully transparent area has no colour weight to divide by, so all four samples are
        // written from 0. Otherwise, one opaque pixel of red 200 beside a transparent one gives
        // red 200 and alpha 255 / 2 = 127.
        if (acc[3] == 0) {
          for (int32_t k = 0; k < 4; ++k) WriteSample(line, o + k, 0);
          continue;
        }
        for (int32_t k = 0; k < 3; ++k) WriteSample(line, o + k, Quotient(acc[k], acc[3]));
        WriteSample(line, o + 3, Quotient(acc[3], acc[4]));
      }
      return;
    case 20:
    case 21:
    case 22:
      for (int32_t i = 0; i < ow; ++i, acc += 5) {
        const int64_t o = int64_t{i} * 4;
        // Written as bytes directly because Open accepts this mode just for 32-bit input and
        // output.
        for (int32_t k = 0; k < 3; ++k) line[o + k] = static_cast<unsigned char>(Quotient(acc[k], acc[4]));
        line[o + 3] = static_cast<unsigned char>(acc[3]);
      }
      return;
    case 12: {
      const auto& table = QuotientTable();
      for (int32_t i = 0; i < ow; ++i, acc += stride) {
        const int64_t count = acc[spp];
        for (int32_t k = 0; k < spp; ++k) {
          // Small areas are looked up and larger ones divided, with the same truncated result. The
          // tests also keep the index within the table.
          const int64_t q = (count > 0 && count < 16 && acc[k] < 4096)
                                ? table[static_cast<size_t>(count * 4096 + acc[k])]
                                : Quotient(acc[k], count);
          WriteSample(line, int64_t{i} * spp + k, q);
        }
      }
      return;
    }
    default:
      if (m_in8 && m_out8) {
        WriteQuotients<true, true>(line);
      } else if (m_in8) {
        WriteQuotients<true, false>(line);
      } else if (m_out8) {
        WriteQuotients<false, true>(line);
      } else {
        WriteQuotients<false, false>(line);
      }
      return;
  }
}

// Does the same conversions as WriteSample, with the format pair fixed at compile time so that the
// choice is not repeated for each sample.
template <bool In8, bool Out8>
void RavFZoom::WriteQuotients(unsigned char* line) const {
  const int32_t spp = m_samplesPerPixel;
  const int64_t* acc = m_acc.GetData();
  const int64_t count = int64_t{m_outWidth} * spp;
  for (int64_t o = 0; o < count; o += spp, acc += spp + 1) {
    const int64_t weight = acc[spp];
    for (int32_t k = 0; k < spp; ++k) {
      const int64_t q = Quotient(acc[k], weight);
      if (In8 && Out8) {
        line[o + k] = static_cast<unsigned char>(q);
      } else if (In8) {
        Store16(line, o + k, std::min<int64_t>((q & 255) * 16 + 7, 4087));
      } else if (Out8) {
        line[o + k] = static_cast<unsigned char>(std::min<int64_t>(q >> 4, 255));
      } else {
        Store16(line, o + k, q);
      }
    }
  }
}

// The vertical counterpart of the column weights: the first and last rows of the area are weighted
// by the part covered, the rows between in full. From position 2.5 with a factor of 2.5, row 2
// weighs 128 and rows 3 and 4 weigh 256 each, while the bottom edge falls exactly on row 5 and
// adds nothing.
bool RavFZoom::ReduceFraction(unsigned char* line) {
  if (!Advance()) return false;
  const double a = std::floor(m_position);
  const double e = m_position + m_yf;
  const double fe = std::floor(e);
  int64_t wt = static_cast<int64_t>((1.0 - (m_position - a)) * 256.0 + 0.5);
  int32_t firstRow = 0;
  // When the covered part of the top row rounds to nothing, the next row takes its place at full
  // weight. The first row accumulated resets the sums, so it has to be one that counts.
  if (wt == 0) {
    firstRow = 1;
    wt = 256;
  }
  // Relative rows beyond m_ringSize - 1 are not held in the ring.
  const auto lastRow = static_cast<int32_t>(std::min<double>(fe - a, m_ringSize - 1));
  const auto wb = static_cast<int64_t>((e - fe) * 256.0 + 0.5);
  auto accumulate = [&](int32_t r, int64_t w, bool first) {
    const unsigned char* row = RelativeRow(r);
    switch (m_routine) {
      case 9:
        AccumulateAlpha(row, w, false, first);
        break;
      case 21:
        AccumulateKeep4th(row, w, false, first);
        break;
      case 11:
        AccumulateFraction<uint8_t, 3>(row, w, first);
        break;
      case 15:
        AccumulateFraction<uint16_t, 3>(row, w, first);
        break;
      default:
        AccumulateFraction<uint8_t, 0>(row, w, first);
        break;
    }
  };
  accumulate(firstRow, wt, true);
  for (int32_t r = firstRow + 1; r < lastRow; ++r) accumulate(r, 256, false);
  // If the area begins and ends in the same relative row, that row has already been added as the
  // first one.
  if (lastRow > firstRow && wb > 0) accumulate(lastRow, wb, false);
  WriteAverages(line);
  NextOutputLine();
  return true;
}

bool RavFZoom::ReduceWhole(unsigned char* line) {
  if (!Advance()) return false;
  const double a = std::floor(m_position);
  const double e = m_position + m_yf;
  const double fe = std::floor(e);
  const auto wt = static_cast<int64_t>((1.0 - (m_position - a)) * 256.0 + 0.5);
  const auto wb = static_cast<int64_t>((e - fe) * 256.0 + 0.5);
  // An edge row counts in full or not at all, with the limit at half coverage. From position 0
  // with a factor of 2.5, the bottom edge gives wb = 128, so rows 0, 1 and 2 are used.
  const int32_t startRow = wt < 128 ? 1 : 0;
  const auto endRow = static_cast<int32_t>(std::min<double>(fe - a + (wb >= 128 ? 1 : 0), m_ringSize));
  // With no row to add, nothing would overwrite the previous line's sums. Clearing them gives zero
  // counts, which WriteAverages turns into zeros.
  if (startRow >= endRow) {
    std::fill_n(m_acc.GetData(), static_cast<size_t>(m_acc.GetCount()), int64_t{0});
  }
  for (int32_t r = startRow; r < endRow; ++r) {
    const unsigned char* row = RelativeRow(r);
    const bool first = r == startRow;
    switch (m_routine) {
      case 10:
        AccumulateAlpha(row, 1, true, first);
        break;
      case 20:
      case 22:
        AccumulateKeep4th(row, 1, true, first);
        break;
      case 12:
        AccumulateWhole<uint8_t, 3>(row, first);
        break;
      case 16:
        AccumulateWhole<uint16_t, 3>(row, first);
        break;
      default:
        if (m_in8) {
          AccumulateWhole<uint8_t, 0>(row, first);
        } else {
          AccumulateWhole<uint16_t, 0>(row, first);
        }
        break;
    }
  }
  WriteAverages(line);
  NextOutputLine();
  return true;
}

// ---------------------------------------------------------------------------
// Routines 13 and 14: unrounded float64 weights for the largest areas.

template <class S>
void RavFZoom::AccumulateFloat(const unsigned char* row, double rowWeight, bool first) {
  const int32_t spp = m_samplesPerPixel;
  const S* px = reinterpret_cast<const S*>(row) + static_cast<int64_t>(m_columnBase) * spp;
  const int32_t* starts = m_starts.GetData();
  const double* weights = m_weightsFloat.GetData();
  const int32_t last = m_lastColumn;
  double* acc = m_accFloat.GetData();
  for (int32_t i = 0; i < m_outWidth; ++i, acc += spp + 1) {
    double sum[4] = {0, 0, 0, 0};
    double total = 0.0;
    auto add = [&](int32_t c, double w) {
      const S* p = px + static_cast<int64_t>(c) * spp;
      for (int32_t k = 0; k < spp; ++k) sum[k] += w * p[k];
      total += w;
    };
    const int32_t c0 = starts[i], c1 = starts[i + 1];
    if (c0 <= last) add(c0, rowWeight * weights[c0]);
    const int32_t end = std::min(c1 - 1, last);
    for (int32_t c = c0 + 1; c <= end; ++c) add(c, rowWeight);
    if (c1 > c0 && c1 <= last) {
      const double cw = 1.0 - weights[c1];
      if (cw > 0.0) add(c1, rowWeight * cw);
    }
    for (int32_t k = 0; k < spp; ++k) acc[k] = first ? sum[k] : acc[k] + sum[k];
    acc[spp] = first ? total : acc[spp] + total;
  }
}

bool RavFZoom::ReduceFloat(unsigned char* line) {
  if (!Advance()) return false;
  const double a = std::floor(m_position);
  const double e = m_position + m_yf;
  const double fe = std::floor(e);
  double wt = 1.0 - (m_position - a);
  int32_t firstRow = 0;
  if (wt <= 0.0) {
    firstRow = 1;
    wt = 1.0;
  }
  const auto lastRow = static_cast<int32_t>(std::min<double>(fe - a, m_ringSize - 1));
  const double wb = e - fe;
  auto accumulate = [&](int32_t r, double w, bool first) {
    if (m_in8) {
      AccumulateFloat<uint8_t>(RelativeRow(r), w, first);
    } else {
      AccumulateFloat<uint16_t>(RelativeRow(r), w, first);
    }
  };
  accumulate(firstRow, wt, true);
  for (int32_t r = firstRow + 1; r < lastRow; ++r) accumulate(r, 1.0, false);
  if (lastRow > firstRow && wb > 0.0) accumulate(lastRow, wb, false);
  const int32_t spp = m_samplesPerPixel;
  const double* acc = m_accFloat.GetData();
  for (int32_t i = 0; i < m_outWidth; ++i, acc += spp + 1) {
    for (int32_t k = 0; k < spp; ++k) {
      // The conversion truncates like the integer routines, and an area without weight gives 0.
      const int64_t q = acc[spp] > 0.0 ? static_cast<int64_t>(acc[k] / acc[spp]) : 0;
      WriteSample(line, int64_t{i} * spp + k, q);
    }
  }
  NextOutputLine();
  return true;
}

// Routine 19: exactly 2:1, each sample the truncated mean of a 2 x 2 block.

bool RavFZoom::ReduceHalf(unsigned char* line) {
  if (!Advance()) return false;
  const unsigned char* r0 = RelativeRow(0);
  const unsigned char* r1 = RelativeRow(1);
  const int32_t spp = m_samplesPerPixel;
  const int64_t lastX = m_srcWidth - 1;
  for (int32_t i = 0; i < m_outWidth; ++i) {
    // When the pair reaches past the right edge, the last column is used twice. With 5 source
    // columns, output pixel 2 reads column 4 for both halves.
    const int64_t x0 = std::min<int64_t>(m_columnBase + int64_t{2} * i, lastX) * spp;
    const int64_t x1 = std::min<int64_t>(m_columnBase + int64_t{2} * i + 1, lastX) * spp;
    for (int32_t c = 0; c < spp; ++c) {
      // Bytes are read directly because Open selects this routine for 8-bit input alone. Four
      // samples add up to at most 1020; 10, 11, 12 and 14 give 47 >> 2 = 11.
      const int32_t s = r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c];
      WriteSample(line, int64_t{i} * spp + c, s >> 2);
    }
  }
  NextOutputLine();
  return true;
}

// ---------------------------------------------------------------------------
// Enlargement (1, 3, 17, 18): a vertical pass into the row cache, then a
// horizontal pass over the cached row.

bool RavFZoom::HasStep(const int32_t* six) const { return m_in8 ? RavEHasStep32(six) : RavEHasStep512(six); }

// The spline yields an offset from sample s2, the one just before the position, and can overshoot
// its neighbours. Routine 18 limits the result to a byte at once; other 8-bit input keeps values
// above 255 through the cache until WriteEnlarged limits them.
int32_t RavFZoom::SplineValue(const RavZRealZoom& z, int32_t s2, int32_t fraction) const {
  const int64_t v = s2 + z.Evaluate64(fraction);
  if (m_routine == 18) return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
  return static_cast<int32_t>(m_in8 ? std::clamp<int64_t>(v, 0, INT32_MAX) : std::clamp<int64_t>(v, 0, 65535));
}

namespace {

// Linear step between two samples with weights w0 + w1 = 1024.
inline int32_t Linear(int32_t s0, int32_t s1, int32_t w0, int32_t w1) {
  // Samples 10 and 20 with weights 768 and 256 give 12800 / 1024 = 12, truncated. Equal samples
  // skip the arithmetic.
  return s0 == s1 ? s0 : static_cast<int32_t>((int64_t{s0} * w0 + int64_t{s1} * w1) / 1024);
}

// The alpha-weighted step: each neighbour weighs its linear weight times its
// alpha (16-bit samples: divided by 32).
inline int32_t AlphaLinear(int32_t s0, int32_t s1, int32_t w0, int32_t w1, int32_t a0, int32_t a1, bool in8) {
  // Equal alphas cancel out of the weighted mean, so the plain linear step applies.
  if (a0 == a1) return Linear(s0, s1, w0, w1);
  if (s0 == s1) return s0;
  int64_t u0 = int64_t{w0} * a0, u1 = int64_t{w1} * a1;
  if (!in8) {
    u0 /= 32;
    u1 /= 32;
  }
  // A neighbour without weight has no say in the colour: 200 at alpha 255 beside 0 at alpha 0
  // stays 200. These two exits also keep the divisor below above zero when both weights vanish.
  if (u0 == 0) return s1;
  if (u1 == 0) return s0;
  return static_cast<int32_t>((u0 * s0 + u1 * s1) / (u0 + u1));
}

}  // namespace

// Computes at once all output rows that fall between the current source row and the next, for fy,
// the position's fraction in 1/1024. Advance must have run, since six ring rows are read. The
// cache holds input-scale samples at source width; Enlarge does the horizontal pass and the output
// conversion.
void RavFZoom::FillEnlargeCache(int32_t fy) {
  const int32_t yq = m_yq;
  // The number of steps that stay below 1024. With fy = 100 and m_yq = 300 there are 923 / 300 + 1
  // = 4 rows, with lower weights 100, 400, 700 and 1000.
  const int32_t m = (1023 - fy) / yq + 1;
  int32_t* w1 = m_w1.GetData();
  int32_t* w0 = m_w0.GetData();
  w1[0] = fy;
  w0[0] = 1024 - fy;
  for (int32_t j = 1; j < m; ++j) {
    w1[j] = w1[j - 1] + yq;
    w0[j] = w0[j - 1] - yq;
  }
  const int32_t spp = m_samplesPerPixel;
  const int64_t L = m_cacheRowLength;
  int32_t* cache = m_cache.GetData();
  const unsigned char* rows[6];
  // Entries 2 and 3 are the rows on either side of the output position; the others serve the step
  // test and the spline.
  for (int32_t k = 0; k < 6; ++k) rows[k] = RelativeRow(k - 2);
  auto sample = [&](int32_t k, int64_t idx) -> int32_t {
    return m_in8 ? rows[k][idx] : reinterpret_cast<const uint16_t*>(rows[k])[idx];
  };
  RavZRealZoom& zoom = GetRealZoom();
  const bool spline = !m_bilinearOnly;

  if (m_routine == 3) {
    for (int32_t x = 0; x < m_srcWidth; ++x) {
      const int64_t base = int64_t{x} * 4;
      int32_t alpha[6];
      for (int32_t k = 0; k < 6; ++k) alpha[k] = sample(k, base + 3);
      const bool alphasEqual = std::all_of(alpha, alpha + 6, [&](int32_t v) { return v == alpha[0]; });
      // Alpha itself is interpolated linearly, so it cannot overshoot and turn negative before it
      // is used as a weight in the horizontal pass.
      for (int32_t j = 0; j < m; ++j) cache[j * L + base + 3] = Linear(alpha[2], alpha[3], w0[j], w1[j]);
      for (int32_t c = 2; c >= 0; --c) {
        const int64_t idx = base + c;
        int32_t six[6];
        for (int32_t k = 0; k < 6; ++k) six[k] = sample(k, idx);
        // The spline takes no account of alpha, so it is used just where all six alphas agree;
        // elsewhere the colour is weighted by alpha.
        if (spline && alphasEqual && HasStep(six)) {
          Prepare(zoom, six);
          for (int32_t j = 0; j < m; ++j) cache[j * L + idx] = SplineValue(zoom, six[2], w1[j]);
          continue;
        }
        for (int32_t j = 0; j < m; ++j) {
          cache[j * L + idx] = AlphaLinear(six[2], six[3], w0[j], w1[j], alpha[2], alpha[3], m_in8);
        }
      }
    }
  } else if (m_routine == 18) {
    // Gather the six vertical samples and their step test first.
    int32_t* sixes = m_six.GetData();
    uint8_t* steps = m_steps.GetData();
    if (!sixes) sixes = m_six.AllocWithRetry(static_cast<int32_t>(L * 6), true, -1);
    if (!steps) steps = m_steps.AllocWithRetry(static_cast<int32_t>(L), true, -1);
    // A failed allocation is not an error here: the samples then pass through the local array,
    // with the same result.
    const bool gathered = sixes && steps;
    for (int64_t idx = 0; idx < L; ++idx) {
      int32_t local[6];
      int32_t* six = gathered ? sixes + idx * 6 : local;
      for (int32_t k = 0; k < 6; ++k) six[k] = sample(k, idx);
      const bool step = spline && HasStep(six);
      if (gathered) steps[idx] = step ? 1 : 0;
      if (step) {
        // One spline object serves all samples in turn, so its whole column of cache rows is
        // evaluated before the next sample is prepared.
        Prepare(zoom, six);
        for (int32_t j = 0; j < m; ++j) cache[j * L + idx] = SplineValue(zoom, six[2], w1[j]);
      } else {
        for (int32_t j = 0; j < m; ++j) cache[j * L + idx] = Linear(six[2], six[3], w0[j], w1[j]);
      }
    }
  } else {
    for (int64_t idx = 0; idx < L; ++idx) {
      const int32_t s0 = sample(2, idx), s1 = sample(3, idx);
      if (spline) {
        int32_t six[6];
        for (int32_t k = 0; k < 6; ++k) six[k] = sample(k, idx);
        if (HasStep(six)) {
          Prepare(zoom, six);
          for (int32_t j = 0; j < m; ++j) cache[j * L + idx] = SplineValue(zoom, six[2], w1[j]);
          continue;
        }
      }
      for (int32_t j = 0; j < m; ++j) cache[j * L + idx] = Linear(s0, s1, w0[j], w1[j]);
    }
  }
  // The caller uses row 0 straight away, which leaves m - 1 rows for the following lines,
  // beginning with row 1.
  m_cachedLeft = m - 1;
  m_nextCached = 1;
  (void)spp;
}

void RavFZoom::WriteEnlarged(unsigned char* line, int64_t index, int32_t value) const {
  // Interpolated values can lie outside the sample range, so unlike WriteSample this limits both
  // ends: 8-bit values stop at 255 before they are widened.
  const int64_t v = std::max(value, 0);
  if (m_in8) {
    if (m_out8) {
      line[index] = static_cast<unsigned char>(std::min<int64_t>(v, 255));
    } else {
      Store16(line, index, std::min<int64_t>(v, 255) * 16 + 7);
    }
  } else if (m_out8) {
    line[index] = static_cast<unsigned char>(std::min<int64_t>(v >> 4, 255));
  } else {
    Store16(line, index, std::min<int64_t>(v, 65535));
  }
}

bool RavFZoom::Enlarge(unsigned char* line) {
  const double b = std::floor(m_position);
  const auto fy = static_cast<int32_t>((m_position - b) * 1024.0);
  if (!Advance()) return false;
  const int32_t* row = nullptr;
  // Rows from the last fill are used up first, in order; a new fill happens when none is left, and
  // its weights start from this line's own fraction.
  if (m_cachedLeft > 0) {
    row = m_cache.GetData() + static_cast<int64_t>(m_nextCached) * m_cacheRowLength;
    ++m_nextCached;
    --m_cachedLeft;
  } else {
    FillEnlargeCache(fy);
    row = m_cache.GetData();
  }

  const int32_t spp = m_samplesPerPixel;
  const int64_t lastX = m_srcWidth - 1;
  const bool spline = !m_bilinearOnly;
  // Positions stop growing once they pass the row's end: every later pixel
  // is the last column's value.
  int32_t shift = 16;
  // Positions are fixed point with 16 fraction bits, or 20 for the alpha-weighted routine.
  int64_t pos = m_xStart16, step = m_xf16;
  if (m_routine == 3) {
    shift = 20;
    pos = m_xStart20;
    step = m_xf20;
  }
  const int64_t limit = (lastX + 2) << shift;
  // For very small factors the position is computed afresh from i in float64, so the rounding of a
  // fixed-point step does not build up along the line.
  const bool floatPositions = m_routine == 17 && m_xf < 0.025;
  // Columns outside the row repeat its first or last column, which supplies the missing neighbours
  // at both edges.
  auto at = [&](int64_t x, int32_t c) { return row[std::clamp<int64_t>(x, 0, lastX) * spp + c]; };
  int64_t sharedX = -1;
  int32_t six[4][6] = {};
  bool stepped[4] = {false, false, false, false};
  bool alphasEqual = true;

  for (int32_t i = 0; i < m_outWidth; ++i) {
    int64_t x = 0;
    int32_t f = 0;
    if (floatPositions) {
      // The bound keeps the value within what int64 can hold before the conversion.
      const auto v = static_cast<int64_t>(std::min(m_xStart * 1024.0 + i * m_xf * 1024.0, 4.0e15));
      x = v >> 10;
      f = static_cast<int32_t>(v & 1023);
    } else {
      x = pos >> shift;
      // The top ten fraction bits become the weight in 1/1024. Position 1.5 is 98304 with 16
      // fraction bits, which gives x = 1 and f = 512.
      f = static_cast<int32_t>((pos >> (shift - 10)) & 1023);
      if (pos < limit) pos += step;
    }
    // Past the last column there is no right-hand neighbour, so the fraction is dropped and the
    // column is copied below.
    if (x > lastX) {
      x = lastX;
      f = 0;
    }
    const int64_t o = int64_t{i} * spp;
    if (f == 0) {
      for (int32_t c = 0; c < spp; ++c) WriteEnlarged(line, o + c, at(x, c));
      continue;
    }
    // Output pixels between the same two columns share the six samples,
    // their step tests and splines.
    if (x != sharedX) {
      sharedX = x;
      for (int32_t c = 0; c < spp; ++c) {
        for (int32_t k = 0; k < 6; ++k) six[c][k] = at(x - 2 + k, c);
      }
      // Has to be known before the step tests below, which depend on it. Outside the
      // alpha-weighted routine it has no effect and is set to true.
      alphasEqual = m_routine != 3 || std::all_of(six[3], six[3] + 6, [&](int32_t v) { return v == six[3][0]; });
      for (int32_t c = 0; c < spp; ++c) {
        const bool isAlpha = m_routine == 3 && c == 3;
        stepped[c] = spline && !isAlpha && alphasEqual && HasStep(six[c]);
        // Each channel has its own spline object because the prepared state is used again for the
        // following output pixels while x stays the same.
        if (stepped[c]) Prepare(m_rowSplines[c], six[c]);
      }
    }
    for (int32_t c = spp - 1; c >= 0; --c) {
      int32_t v = 0;
      if (stepped[c]) {
        v = SplineValue(m_rowSplines[c], six[c][2], f);
      } else if (m_routine == 3 && c != 3) {
        // Uses the alphas of the cached row, which the vertical pass has already interpolated, so
        // colours are weighted by alpha in both directions.
        v = AlphaLinear(six[c][2], six[c][3], 1024 - f, f, six[3][2], six[3][3], m_in8);
      } else {
        v = Linear(six[c][2], six[c][3], 1024 - f, f);
      }
      WriteEnlarged(line, o + c, v);
    }
  }
  NextOutputLine();
  return true;
}
