/*
 * Turns Bayer samples into level-subtracted values whose local mean is preserved. GetKernelSize
 * records the channel values, restarts the line counter and sizes two column-sum buffers.
 * FilteringAfterGetLineSrc then rewrites each fetched row in place as signed 16-bit values, which
 * FilteringLine reads back as int16_t to update the sums and produce the output. The parity of
 * m_lineCount selects the buffer, so the counter must advance once per line, even for a line
 * without a destination.
 */
#include "RavE/preprocess/RavEISDevelopOBSubtracter.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

int16_t RavEISDevelopOBSubtracter::SetParam(double a, double b, int32_t r) {
  // An even radius makes steps of 2 from -R land on 0, so the window contains the very sample it
  // corrects.
  if (r < 2 || (r & 1) || r > kMaxRadius) return -1;
  // In 1/256 units 0.5 becomes 128; a factor that rounds to 0 selects the plain subtraction loop.
  m_a = RavZRound(a * 256.0);
  m_b = RavZRound(b * 256.0);
  m_radius = r;
  return 0;
}

int16_t RavEISDevelopOBSubtracter::SetLevels(int32_t l0, int32_t l1, int32_t l2, int32_t l3) {
  m_level[0] = l0;
  m_level[1] = l1;
  m_level[2] = l2;
  m_level[3] = l3;
  return 0;
}

void RavEISDevelopOBSubtracter::GetChannelInfo(RavZChannelInfo* out) {
  RavEISFilterNxNBase::GetChannelInfo(out);
  // Levels run red to blue but channels run blue to red, hence the reversed order. Green levels
  // 100 and 103 give (203 + 1) / 2 = 102.
  const int64_t lower[3] = {m_level[3], (int64_t{m_level[1]} + m_level[2] + 1) / 2, m_level[0]};
  for (int c = 0; c < 3; ++c) out->ch[c] = RavEPreClampU16(int64_t{out->ch[c]} - lower[c]);
}

int16_t RavEISDevelopOBSubtracter::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_BAYER) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISDevelopOBSubtracter::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(static_cast<uint32_t>(m_radius));
  local.AddInt32(RAVE_CLASSID_DEVELOP_OB);
  for (int32_t level : m_level) local.AddInt32(static_cast<uint32_t>(level));
  // The rounded factors go into the key, so two settings that round alike share it, as they share
  // their output.
  local.AddInt32(static_cast<uint32_t>(m_a));
  local.AddInt32(static_cast<uint32_t>(m_b));
  RavEPreAddStageKey(key, key2, rect, local, m_radius);
  return status;
}

int16_t RavEISDevelopOBSubtracter::GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) {
  // The qualified call bypasses the override above, so m_channel holds values not yet lowered by
  // the levels.
  RavEISFilterNxNBase::GetChannelInfo(&m_channel);
  if (m_channel.ch[0] > 32767 || m_channel.ch[1] > 32767 || m_channel.ch[2] > 32767) return -1;
  if (m_radius < 2 || (m_radius & 1) || m_radius > kMaxRadius || width <= 0) return -1;
  *kx = m_radius + 1;
  *ky = m_radius;
  m_format = GetSourcePixelFormat();
  m_pattern = GetSourceBayerPattern();
  // Zero makes the next FilteringLine rebuild the column sums from its row window.
  m_lineCount = 0;
  m_width = width;
  const int64_t n = int64_t{width} + 2 * (int64_t{m_radius} + 1);
  if (n > INT32_MAX) return -1;
  for (auto& sums : m_sums)
    if (sums.GetCount() < n && !sums.Alloc(static_cast<int32_t>(n), true)) return -1;
  return 0;
}

int16_t RavEISDevelopOBSubtracter::FilteringAfterGetLineSrc(uint8_t* row, int32_t width, int32_t x, int32_t y) {
  if (m_format != RAVE_PIXEL_BAYER) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISDevelopOBSubtracter::FilteringAfterGetLineSrc() : PF_BAYER 処理時間");
  const int32_t R = m_radius;
  // Parity is counted from the leftmost processed column, x - R, not from x. The n samples end at
  // x + width + R - 1, exactly the span AddRow later reads.
  const int32_t start = x - R;
  int32_t code = RavEPreCFACode(m_pattern, start, y);
  if (code < 0 || code > 3) code = 0;
  // Level and channel value of the even and odd positions from `start`.
  static const int32_t kLevelOf[4][2] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}};
  static const int32_t kChannelOfLevel[4] = {2, 1, 1, 0};
  int64_t level[2], threshold[2];
  for (int32_t parity = 0; parity < 2; ++parity) {
    const int32_t l = kLevelOf[code][parity];
    level[parity] = m_level[l];
    const int64_t value = m_channel.ch[kChannelOfLevel[l]];
    // A non-negative factor scales the level, a negative one the channel value: m_b = 128 with
    // level 1000 gives 500, m_b = -128 with channel value 4000 gives 2000.
    threshold[parity] = m_b >= 0 ? int64_t{m_b} * level[parity] / 256 : -(int64_t{m_b} * value / 256);
  }
  // The row is readable from R + 1 samples before to R + 1 after; the
  // outermost sample on each side stays as fetched (no window reads it).
  auto* p = reinterpret_cast<uint16_t*>(row) - R;
  const int32_t n = width + 2 * R;
  if (m_a == 0) {
    // No push-down (the usual case): the plain subtraction.
    for (int32_t i = 0; i < n; ++i) {
      const int16_t stored = RavEPreClampS16(int64_t{p[i]} - level[i & 1]);
      std::memcpy(p + i, &stored, 2);
    }
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t parity = i & 1;
    // Levels and factors come from parameters: the push-down is taken in
    // 128 bits so that no product can overflow before the result saturates.
    __int128 u = p[i];
    const __int128 below = threshold[parity] - u;
    // With threshold 500, sample 400 and m_a = 256, the shortfall of 100 lowers the sample to 300
    // before the level comes off.
    if (below > 0) u -= below * m_a / 256;
    u -= level[parity];
    const int16_t stored = static_cast<int16_t>(u < -32768 ? -32768 : u > 32767 ? 32767 : u);
    std::memcpy(p + i, &stored, 2);
  }
  return 0;
}

void RavEISDevelopOBSubtracter::AddRow(SumElement* sums, const int16_t* row, int32_t first, int32_t last,
                                       int32_t sign) {
  // Column indices may be negative because the caller passes a pointer offset into the buffer. A
  // call with sign -1 cancels an earlier +1 call only if the row still holds the same values.
  for (int32_t c = first; c <= last; ++c) {
    const int32_t v = row[c];
    sums[c].sum += sign * v;
    sums[c].positive += sign * std::max(v, 0);
  }
}

int16_t RavEISDevelopOBSubtracter::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                                 int32_t chunk, int32_t, const RavELinePosition&) {
  if (chunk != 0) return 0;
  if (m_format != RAVE_PIXEL_BAYER || !rows) return -1;
  RAVY_PERFORMANCE_SCOPE("RavEISDevelopOBSubtracter::FilteringLine() : PF_BAYER 処理時間");
  const int32_t R = m_radius;
  const int64_t needed = int64_t{count} + 2 * (int64_t{R} + 1);
  // Rejects a run wider than the width GetKernelSize allocated for.
  if (count <= 0 || needed > m_sums[0].GetCount() || needed > m_sums[1].GetCount()) return -1;
  // Column c of the run is element c + R + 1 of a buffer.
  SumElement* sums[2] = {m_sums[0].GetData() + R + 1, m_sums[1].GetData() + R + 1};
  auto row = [&](int32_t dy) { return reinterpret_cast<const int16_t*>(rows[dy]); };
  const int32_t first = -R, last = count + R - 1;
  if (m_lineCount == 0) {
    for (auto& buffer : m_sums) std::memset(buffer.GetData(), 0, sizeof(SumElement) * static_cast<size_t>(needed));
    for (int32_t dy = -R; dy <= R - 2; dy += 2) AddRow(sums[0], row(dy), first, last, 1);
    for (int32_t dy = -R + 1; dy <= R - 1; dy += 2) AddRow(sums[1], row(dy), first, last, 1);
  }
  SumElement* s = sums[m_lineCount & 1];
  AddRow(s, row(R), first, last, 1);

  // Horizontal sums over the same-colour columns x - R .. x + R.
  int64_t S[2] = {0, 0}, P[2] = {0, 0};
  // For a run of one sample the odd sum still reads column R + 1, beyond the last one added; the
  // zeroed margin covers it.
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t c = -R + k; c <= R + k; c += 2) {
      S[k] += s[c].sum;
      P[k] += s[c].positive;
    }
  const int16_t* centre = row(0);
  auto* out = reinterpret_cast<uint16_t*>(dst);
  for (int32_t x = 0; x < count; ++x) {
    const int32_t k = x & 1;
    if (out) {
      const int64_t o = centre[x];
      int64_t v;
      // Equal sums mean no negative value in the window; this also catches an all-zero window
      // before the division. Otherwise a sample of 40 with sums 300 and 400 becomes 40 * 300 / 400
      // = 30.
      if (P[k] == S[k])
        v = o;
      else if (P[k] <= 0 || S[k] <= 0 || o <= 0)
        v = 0;
      else
        v = o * S[k] / P[k];
      out[x] = RavEPreClampU16(v);
    }
    // Each parity's sum advances two columns for its next use; the guard keeps the entering column
    // within the last one added.
    if (x + 2 < count) {
      S[k] += int64_t{s[x + R + 2].sum} - s[x - R].sum;
      P[k] += int64_t{s[x + R + 2].positive} - s[x - R].positive;
    }
  }
  // Row -R may leave only after the output is formed, since it belongs to this line's window.
  AddRow(s, row(-R), first, last, -1);
  ++m_lineCount;
  return 0;
}
