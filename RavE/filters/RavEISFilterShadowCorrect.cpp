// Shadow correction: the gain tables, the curve and the line step.
#include "RavE/filters/RavEISFilterShadowCorrect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEISFilterShadowCorrectLockLabel = ".\\RavEISFilterShadowCorrect.cpp";

// Table 1 through these entries, linear in between (a falling, convex
// shape: strong lift in the deepest shadows, none from entry 508 on).
constexpr int32_t kRows[][2] = {{0, 255},   {16, 248},  {32, 241},  {64, 227},  {128, 201}, {192, 178},
                                {256, 160}, {320, 146}, {384, 137}, {448, 132}, {480, 130}, {508, 128}};

// An entry is a gain in 1/128, so 128 leaves a sample unchanged. Entries from 508 on keep the
// value of the initial fill. Rounding up gives 248 + (7 * 8 + 15) / 16 = 252 at entry 8 and still
// 129 at entry 507.
struct Tables {
  std::array<uint8_t, RAVE_SHADOW_TABLE_SIZE> first{};
  std::array<uint8_t, RAVE_SHADOW_TABLE_SIZE> second{};
  Tables() {
    first.fill(128);
    constexpr int32_t n = sizeof(kRows) / sizeof(kRows[0]);
    for (int32_t r = 0; r + 1 < n; ++r) {
      const int32_t x0 = kRows[r][0], y0 = kRows[r][1], x1 = kRows[r + 1][0], y1 = kRows[r + 1][1];
      // Rounded up between the rows, so the table reaches 128 only at 508.
      for (int32_t x = x0; x < x1; ++x)
        first[x] = static_cast<uint8_t>(y1 + ((y0 - y1) * (x1 - x) + (x1 - x0) - 1) / (x1 - x0));
    }
    // The second table runs through the first at double speed, so its lift ends at entry 254
    // instead of 508.
    for (int32_t k = 0; k < RAVE_SHADOW_TABLE_SIZE; ++k)
      second[k] = 2 * k < RAVE_SHADOW_TABLE_SIZE ? first[2 * k] : 128;
  }
};

const Tables& BuiltIn() {
  // Built once, on first use, and kept until the program ends, so the pointers handed out by
  // RavEShadowCorrectTable stay valid.
  static const Tables tables;
  return tables;
}

}  // namespace

const uint8_t* RavEShadowCorrectTable(int32_t mode) {
  if (mode == -1) return BuiltIn().first.data();
  if (mode == -2) return BuiltIn().second.data();
  return nullptr;
}

RavEISFilterShadowCorrect::RavEISFilterShadowCorrect() { BuildCurve(RavEShadowCorrectTable(-1), 1.0); }

RavEISFilterShadowCorrect::~RavEISFilterShadowCorrect() = default;

// strength scales the distance from the neutral 128: 0 gives a flat curve without effect, 1 the
// table itself, and 0.5 turns an entry of 255 into 191.5. m_strength changes only when the curve
// was accepted, so the two stay in step.
int16_t RavEISFilterShadowCorrect::BuildCurve(const uint8_t* table, double strength) {
  std::unique_ptr<_RAVZVECTOR2[]> points(RavZCurve::NewPointArray(RAVE_SHADOW_TABLE_SIZE));
  if (!points) return -1;
  for (int32_t k = 0; k < RAVE_SHADOW_TABLE_SIZE; ++k)
    points[k] = _RAVZVECTOR2{k / 4095.0, strength * (table[k] - 128.0) + 128.0};
  const int16_t st = m_curve.SetPoints(points.get(), RAVE_SHADOW_TABLE_SIZE, false);
  if (st == 0) m_strength = strength;
  return st;
}

int16_t RavEISFilterShadowCorrect::SetTable(RavZBufferINT8U table, double strength) {
  const bool valid = table.GetData() && table.GetValidCount() == RAVE_SHADOW_TABLE_SIZE && std::isfinite(strength);
  const int16_t st = valid ? BuildCurve(table.GetData(), strength) : int16_t{-1};
  // The buffer is taken over by this call and freed even when it was refused, so the caller must
  // not use it again. This has to follow BuildCurve, which reads the entries.
  if (table.GetData()) table.Free();
  return st;
}

int16_t RavEISFilterShadowCorrect::SetMode(int32_t mode, double strength) {
  const uint8_t* table = RavEShadowCorrectTable(mode);
  if (!table || !std::isfinite(strength)) return -1;
  return BuildCurve(table, strength);
}

int16_t RavEISFilterShadowCorrect::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISFilterShadowCorrectLockLabel);
  // Undoes whatever the open has done so far. The emptied rectangle also makes a later GetLine
  // return -1.
  auto fail = [&]() -> int16_t {
    if (m_workLine.GetData()) m_workLine.Free();
    m_openRect.SetEmpty();
    m_passLock.Abandon();
    return -1;
  };
  // Only 48-bit lines are converted; any other source would leave the
  // caller's line unwritten.
  if (GetSourcePixelFormat() != 48) return fail();
  ClipRequestRect(&m_openRect, rect, true);
  if (m_openRect.Width() <= 0) return fail();
  if (!m_workLine.AllocWithRetry(m_openRect.Width() * 6, true, -1)) return fail();
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_openRect, progress);
  if (st != 0) {
    // Called only for its cleanup; the source's own status is returned instead of its -1.
    fail();
    return st;
  }
  return 0;
}

int16_t RavEISFilterShadowCorrect::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  if (m_workLine.GetData()) m_workLine.Free();
  m_openRect.SetEmpty();
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  m_passLock.Close();
  return st;
}

int16_t RavEISFilterShadowCorrect::GetLine(void* line) {
  const int32_t width = m_openRect.Width();
  if (width <= 0 || !m_workLine.GetData()) return -1;
  const int16_t st = RavEImageServerFilter::GetLine(m_workLine.GetData());
  if (st != 0) return st;
  // The source line has been read by now, so a null line skips one line and keeps the pass in
  // step.
  if (!line) return 0;
  RavZChannelInfo ci;
  GetSourceChannelInfo(&ci);
  // A green maximum of 0 leaves no range: it counts as 1.
  const double gmax = std::max<int32_t>(ci.ch[1], 1);
  const uint8_t* in = m_workLine.GetData();
  auto* out = static_cast<uint8_t*>(line);
  for (int32_t i = 0; i < width; ++i, in += 6, out += 6) {
    uint16_t p[3];
    std::memcpy(p, in, 6);
    // The weights add up to 1024, so a pixel with three equal samples v has exactly Y = v.
    const int64_t Y = (601 * int64_t{p[1]} + 117 * int64_t{p[0]} + 306 * int64_t{p[2]}) / 1024;
    // With gmax = 4095 a pixel of three samples 128 falls on entry 128 of the first table; at
    // strength 1 e is 201 and each sample becomes 128 * 201 / 128 = 201. The clamp stops a large
    // or negative strength from giving a gain outside 16 bits.
    const int64_t e = RavZClampU16(m_curve.EvaluateLinear(Y / gmax, false));
    // One gain for all three samples keeps their ratios, apart from truncation and until one
    // saturates at 65535. The product needs 64 bits, since e and c can both reach 65535.
    for (uint16_t& c : p) c = static_cast<uint16_t>(std::min<int64_t>(e * c / 128, 65535));
    std::memcpy(out, p, 6);
  }
  return 0;
}
