/*
 * Repairs defective pixels while lines stream through, and measures the data that one of the two
 * repair stages works from. Both stages put their own Prepare between the chain and the base's
 * five-line window: it pulls a raw line, widens it to four channels and writes a defect mark into
 * the fourth, and GetLine then replaces marked pixels from unmarked ones around them.
 * RavFDevelopDefectRAV takes its marks from a position list, RavFDevelopDefect from a parameter
 * block that also holds gains and correction curves. Calibrate fills that block from test images,
 * one mode per call, and later modes build on earlier results.
 */
#include "fastdevelop/RavFDevelopDefect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "RavZ/foundation/RavZMath.h"

void RavFDevelopInitShared();

namespace {

// Colour code of row r, column c ({3, 1, 2, 0}: 3 red, 1 and 2 green, 0
// blue) and the sample it is read from (0 blue, 1 green, 2 red).
inline int32_t DefColour(int32_t r, int32_t c) {
  constexpr int32_t kCodes[4] = {3, 1, 2, 0};
  return kCodes[((r & 1) << 1) | (c & 1)];
}
inline int32_t DefSample(int32_t k) { return k == 0 ? 0 : k == 3 ? 2 : 1; }
inline uint16_t DefClamp(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

inline int32_t DefInt(const void* b, size_t off) { return RavFDefectGet<int32_t>(b, off); }
// A pixel record is 14 bytes: the gain at offset 0, then three pairs of 16-bit dark levels at 2, 6
// and 10. The row stride is the fixed maximum column count, so a record's place does not depend on
// the stream's width, and c must stay below that maximum.
inline size_t DefPixelRecord(int32_t r, int32_t c) {
  return kRavFDefectPixels + 14 * (size_t{kRavFDefectMaxColumns} * static_cast<size_t>(r) + static_cast<size_t>(c));
}
// A seam record is 12 bytes, three 16-bit levels for each of the two boundaries. d is the distance
// from the boundary and must lie in -3..3, which gives seven records per row.
inline size_t DefSeamRecord(int32_t r, int32_t d) {
  return kRavFDefectSeamCurves + 12 * (7 * static_cast<size_t>(r) + static_cast<size_t>(d + 3));
}

// The repair of a marked pixel i of the centre line (lines[2]) from the
// unmarked (fourth channel 0) same-colour pixels two lines and two columns
// away; with fewer than four, the first unmarked pixel beyond a marked
// neighbour on each side of the line joins.  False (out untouched) when
// there is none.
bool DefReplace(const _RAVZPIXEL64* const lines[5], int32_t i, int32_t w, _RAVZPIXEL48* out) {
  int64_t sum[3] = {0, 0, 0};
  int32_t n = 0;
  auto add = [&](const _RAVZPIXEL64& p) {
    for (int c = 0; c < 3; ++c) sum[c] += p.ch[c];
    ++n;
  };
  // The centre pixel is visited too and drops out only because it is marked, so callers must pass
  // a marked pixel. Columns are held to the line: for i = 0 the unmarked pixels of column 0 count
  // twice.
  for (int32_t l = 0; l < 5; l += 2)
    for (int32_t dx = -2; dx <= 2; dx += 2) {
      const _RAVZPIXEL64& p = lines[l][std::clamp(i + dx, 0, w - 1)];
      if (p.ch[3] == 0) add(p);
    }
  // An unmarked pixel two columns away is already in the sum, so a side is searched further only
  // when that neighbour is marked. The search keeps steps of two to stay on the same colour, and
  // adds at most one pixel per side.
  if (n < 4) {
    const _RAVZPIXEL64* cur = lines[2];
    if (i >= 2 && cur[i - 2].ch[3] != 0)
      for (int32_t x = i - 4; x >= 0; x -= 2)
        if (cur[x].ch[3] == 0) {
          add(cur[x]);
          break;
        }
    if (i < w - 2 && cur[i + 2].ch[3] != 0)
      for (int32_t x = i + 4; x < w; x += 2)
        if (cur[x].ch[3] == 0) {
          add(cur[x]);
          break;
        }
  }
  if (n == 0) return false;
  for (int c = 0; c < 3; ++c) out->ch[c] = static_cast<uint16_t>(sum[c] / n);
  return true;
}

inline void DefCentre(const _RAVZPIXEL64& p, _RAVZPIXEL48* out) {
  out->ch[0] = p.ch[0];
  out->ch[1] = p.ch[1];
  out->ch[2] = p.ch[2];
}

}  // namespace

// value is a percentage of the mean, as Calibrate lists it. With limits 12 and 50, a value of 108
// is class 1, 120 is class 2 and 40 is class 3. The result is never 0, since 0 in the fourth
// channel means an unlisted pixel. The difference is taken in 64 bits because value - 100 could
// overflow 32.
int32_t RavFDefectClass(int32_t value, int32_t l2, int32_t l3) {
  const int64_t a = std::llabs(int64_t{value} - 100);
  if (a > l3) return 3;
  if (a > l2) return 2;
  return 1;
}

// ---------------------------------------------------------------------------
// The list stage.

int16_t RavFDevelopDefectRAV::Init(int32_t* info) {
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(RavZPixelDefects));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopDefectRAV::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                   const void* param) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  if (!param) return -1;
  // Only the pointer is kept, so the list must outlive the last GetLine call.
  m_list = static_cast<const RavZPixelDefects*>(param);
  m_info = *in;
  if (out) *out = *in;
  m_chainSource = source;
  m_prepared = 0;
  m_row = 0;
  // The window holds prepared lines, not the chain's, so the base is given a 64-bit format and
  // Prepare as its source, while the real source is kept in m_chainSource.
  _RAVFIMAGEINFO prepared = *in;
  prepared.pixelFormat = 64;
  if (const int16_t st = AllocLines(&prepared, &RavFDevelopDefectRAV::Prepare, 5); st != 0) return st;
  // A row may list more positions than the stream is wide (a full-sensor
  // list on a cropped stream): the column buffer holds the longest row the
  // stream asks for, so no row's in-stream defects are lost.
  int64_t longest = in->width;
  for (int64_t y = in->y; y < int64_t{in->y} + in->height && y <= m_list->GetLastRow(); ++y)
    if (y >= 0) longest = std::max<int64_t>(longest, m_list->GetLineCount(static_cast<int32_t>(y)));
  if (!m_raw.AllocWithRetry(in->width, true, -1) ||
      !m_columns.AllocWithRetry(static_cast<int32_t>(std::min<int64_t>(longest, INT32_MAX)), true, -1))
    return -1;
  return 0;
}

int16_t RavFDevelopDefectRAV::Close() {
  m_raw.Free();
  m_columns.Free();
  return RavFBuffer::Close();
}

int16_t RavFDevelopDefectRAV::End() {
  m_raw.Free();
  m_columns.Free();
  return 0;
}

// Serves as the line source of the base's window: self is the stage that GetLine passes on, and
// the chain's own context comes from m_context.
int16_t RavFDevelopDefectRAV::Prepare(void* self, void* line) {
  auto* s = static_cast<RavFDevelopDefectRAV*>(self);
  _RAVZPIXEL48* raw = s->m_raw.GetData();
  if (!s->m_chainSource || !raw || !s->m_list) return -1;
  if (const int16_t st = s->m_chainSource(s->m_context, raw); st != 0) return st;
  // The list counts rows from the sensor's top, so the stream's offset is added. m_prepared counts
  // the lines pulled from the chain, separately from m_row, which counts those delivered.
  const int64_t r = int64_t{s->m_prepared} + s->m_info.y;
  ++s->m_prepared;
  const int32_t w = s->m_info.width;
  auto* out = static_cast<_RAVZPIXEL64*>(line);
  for (int32_t i = 0; i < w; ++i) out[i].Set(raw[i].ch[0], raw[i].ch[1], raw[i].ch[2], 0);
  // A row the list cannot name has no marks, but its pixels are still valid, so this is a success.
  if (r < 0 || r > INT32_MAX) return 0;
  const int32_t n = s->m_list->GetLineXs(static_cast<int32_t>(r), s->m_columns.GetData(), s->m_columns.GetCount());
  for (int32_t k = 0; k < n; ++k) {
    // Listed columns are sensor positions as well: with the stream starting at x = 100, column 130
    // marks pixel 30. Positions outside the crop are dropped.
    const int64_t x = int64_t{s->m_columns[k]} - s->m_info.x;
    if (x >= 0 && x < w) out[x].ch[3] = 1;
  }
  return 0;
}

int16_t RavFDevelopDefectRAV::GetLine(void* context, void* line) {
  // Must be set before GetSourceLines, because Prepare reads the chain's context from here when
  // the window needs a new line.
  m_context = context;
  unsigned char* window[5];
  if (const int16_t st = GetSourceLines(this, window); st != 0) return st;
  ++m_row;
  const _RAVZPIXEL64* lines[5];
  for (int k = 0; k < 5; ++k) lines[k] = reinterpret_cast<const _RAVZPIXEL64*>(window[k]);
  auto* out = static_cast<_RAVZPIXEL48*>(line);
  const int32_t w = m_info.width;
  for (int32_t i = 0; i < w; ++i) {
    // The plain copy comes first: DefReplace leaves out untouched when it finds no donor, and the
    // pixel then keeps its own value.
    DefCentre(lines[2][i], &out[i]);
    if (lines[2][i].ch[3] != 0) DefReplace(lines, i, w, &out[i]);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The calibration-block stage.

bool RavFDevelopDefect::WithinLimits(const _RAVFDEFECTPARAM* block, int32_t width, int32_t height) {
  if (!block || width < 1 || height < 1 || width > kRavFDefectMaxColumns || height > kRavFDefectMaxRows) return false;
  const int32_t b1 = DefInt(block, kRavFDefectB1), b2 = DefInt(block, kRavFDefectB2);
  const int32_t count = DefInt(block, kRavFDefectCount);
  return b1 >= 0 && b1 <= b2 && b2 <= width && count >= 0 && count <= kRavFDefectMaxListed;
}

int16_t RavFDevelopDefect::Init(int32_t* info) {
  if (info) {
    info[0] = 1;
    info[1] = static_cast<int32_t>(sizeof(_RAVFDEFECTPARAM));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopDefect::GetDefaultParam(void* param) {
  if (!param) return -1;
  // Zeroing clears the switches, the tables and the defect count. With both gains at 4096 below, a
  // default block passes pixels through unchanged. Its B2 of 2070 makes WithinLimits refuse
  // streams narrower than that.
  std::memset(param, 0, kRavFDefectParamSize);
  RavFDefectPut<int32_t>(param, kRavFDefectB1, 1045);
  RavFDefectPut<int32_t>(param, kRavFDefectB2, 2070);
  // Each rectangle is left, top, right, bottom with the last two exclusive, so all three are 30 x
  // 30. One lies in each segment: before 1045, between 1045 and 2070, and after 2070.
  const int32_t rects[12] = {507, 1008, 537, 1038, 1541, 1008, 1571, 1038, 2555, 1008, 2585, 1038};
  for (int k = 0; k < 12; ++k) RavFDefectPut<int32_t>(param, kRavFDefectRects + 4 * size_t(k), rects[k]);
  RavFDefectPut<int32_t>(param, kRavFDefectAreaX0, 64);
  RavFDefectPut<int32_t>(param, kRavFDefectAreaY0, 64);
  RavFDefectPut<int32_t>(param, kRavFDefectAreaX1, 3008);
  RavFDefectPut<int32_t>(param, kRavFDefectAreaY1, 1982);
  RavFDefectPut<int32_t>(param, kRavFDefectThreshold, 8);
  RavFDefectPut<int32_t>(param, kRavFDefectL2, 12);
  RavFDefectPut<int32_t>(param, kRavFDefectL3, 50);
  RavFDefectPut<int32_t>(param, kRavFDefectT1, 1000);
  RavFDefectPut<int32_t>(param, kRavFDefectT2, 500);
  RavFDefectPut<int32_t>(param, kRavFDefectGain1, 4096);
  RavFDefectPut<int32_t>(param, kRavFDefectGain2, 4096);
  const int32_t targets[4] = {125, 164, 164, 215};
  for (int k = 0; k < 4; ++k) RavFDefectPut<int32_t>(param, kRavFDefectTargets + 4 * size_t(k), targets[k]);
  return 0;
}

int16_t RavFDevelopDefect::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                const void* /*param*/) {
  // There is no block to pass on and OpenEx refuses a null one, so this call does not succeed for
  // any input; the stage is opened through OpenEx.
  return OpenEx(in, out, source, nullptr, nullptr);
}

int16_t RavFDevelopDefect::OpenEx(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                  const _RAVFDEFECTPARAM* block, const _RAVFDEFECTEXTRA* extra) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  if (!block || !WithinLimits(block, in->width, in->height)) return -1;
  // The block is used in place, not copied, so it must stay alive while lines are read, and
  // changes to it affect the lines prepared afterwards. The extra data is copied and may go after
  // this call.
  m_block = block;
  if (extra)
    m_extra = *extra;
  else
    std::memset(&m_extra, 0, sizeof m_extra);
  m_info = *in;
  if (out) *out = *in;
  m_chainSource = source;
  m_prepared = 0;
  m_row = 0;
  _RAVFIMAGEINFO prepared = *in;
  prepared.pixelFormat = 64;
  if (const int16_t st = AllocLines(&prepared, &RavFDevelopDefect::Prepare, 5); st != 0) return st;
  if (!m_raw.AllocWithRetry(in->width, true, -1)) return -1;
  return 0;
}

int16_t RavFDevelopDefect::Close() {
  m_raw.Free();
  return RavFBuffer::Close();
}

int16_t RavFDevelopDefect::End() {
  m_raw.Free();
  return 0;
}

int16_t RavFDevelopDefect::Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                                   void* param, int32_t mode) {
  return Calibrate(info, reader, readerContext, static_cast<_RAVFDEFECTPARAM*>(param), mode, nullptr);
}

// Seam curves, per-pixel gain and dark offset of one line (both segment
// gains 4096 and the correction switch set).
void RavFDevelopDefect::FullCorrection(const _RAVZPIXEL48* raw, _RAVZPIXEL64* out, int32_t r,
                                       int32_t levelGain) const {
  const void* b = m_block;
  const int32_t w = m_info.width;
  const int32_t b1 = DefInt(b, kRavFDefectB1), b2 = DefInt(b, kRavFDefectB2);
  const bool seams = RavFDefectGet<uint8_t>(b, kRavFDefectSeamSwitchA) != 0 &&
                     RavFDefectGet<uint8_t>(b, kRavFDefectSeamSwitchB) != 0;
  const bool dark = RavFDefectGet<uint8_t>(b, kRavFDefectDarkSwitchA) != 0 &&
                    RavFDefectGet<uint8_t>(b, kRavFDefectDarkSwitchB) != 0;
  const int32_t levelIndex = m_extra.bytes[kRavFDefectExtraLevelIndex];
  const double levelValue = RavFDefectGet<double>(m_extra.bytes, kRavFDefectExtraLevelValue);
  // Picks one of three dark models by level index: up to 12, 13 to 15, and above. Each model has
  // two measured levels, knee and second, stored by Calibrate modes 3 and 4, 5 and 6, or 7 and 8.
  const int32_t model = levelIndex <= 12 ? 0 : levelIndex <= 15 ? 1 : 2;
  const double knee = RavFDefectGet<double>(b, kRavFDefectDarkLevelValue + 32 * size_t(model));
  const double second = RavFDefectGet<double>(b, kRavFDefectDarkLevelValue + 32 * size_t(model) + 16);
  for (int32_t c = 0; c < w; ++c) {
    const int32_t k = DefColour(r, c);
    int64_t s[3] = {raw[c].ch[0], raw[c].ch[1], raw[c].ch[2]};
    // Only the seven columns around a boundary use seam curves. If the two boundaries lie so close
    // that their ranges overlap, B1 takes the shared columns.
    const int32_t boundary = (c >= b1 - 3 && c <= b1 + 3) ? 0 : (c >= b2 - 3 && c <= b2 + 3) ? 1 : -1;
    if (seams && boundary >= 0) {
      const int32_t B = boundary == 0 ? b1 : b2;
      const int32_t seg = boundary;  // the segment before the boundary
      auto q = [&](int32_t segment, int32_t j) {
        return int64_t{DefInt(b, kRavFDefectSeamParams + 48 * size_t(segment) + 12 * size_t(k) + 4 * size_t(j))};
      };
      int64_t qv[3];
      // The targets are the segment means at three levels. The boundary column itself belongs to
      // neither segment, so it takes the average of both sides.
      for (int32_t j = 0; j < 3; ++j)
        qv[j] = c < B ? q(seg, j) : c > B ? q(seg + 1, j) : (q(seg, j) + q(seg + 1, j)) / 2;
      const size_t rec = DefSeamRecord(r, c - B) + 6 * size_t(boundary);
      const int64_t t1 = RavFDefectGet<uint16_t>(b, rec), t2 = RavFDefectGet<uint16_t>(b, rec + 2),
                    t3 = RavFDefectGet<uint16_t>(b, rec + 4);
      const int64_t x = s[DefSample(k)];
      const int64_t h = int64_t{levelGain} * x / 4096;
      int64_t v;
      // The curve is made of straight pieces that carry the levels measured at this position to
      // the segment's targets. With levelGain 4096, t1 = 100 and qv[0] = 120, a sample of 50
      // becomes 60. The last piece has no upper end and so extends beyond t3. Levels that do not
      // increase would give a zero or negative divisor, so such a piece yields a constant.
      if (h <= t1)
        v = t1 <= 0 ? 0 : qv[0] * x / t1;
      else if (h <= t2)
        v = t2 <= t1 ? qv[0] : qv[0] + (qv[1] - qv[0]) * (x - t1) / (t2 - t1);
      else
        v = t3 <= t2 ? qv[1] : qv[1] + (qv[2] - qv[1]) * (x - t2) / (t3 - t2);
      s[0] = s[1] = s[2] = DefClamp(v);
    } else {
      const int64_t g = RavFDefectGet<uint16_t>(b, DefPixelRecord(r, c));
      // A gain of 0 marks a pixel without a measured gain and leaves it as it is, rather than
      // turning it black.
      if (g > 0)
        for (auto& v : s) v = DefClamp(v * g / 4096);
    }
    if (dark) {
      const size_t rec = DefPixelRecord(r, c);
      const double wv = RavFDefectGet<uint16_t>(b, rec + 2 + 4 * size_t(model));
      const double pv = RavFDefectGet<uint16_t>(b, rec + 4 + 4 * size_t(model));
      // A zero denominator (no dark level measured) means no offset.
      double d = 0.0;
      // Up to the knee the offset grows in proportion to the level; beyond it, it follows the line
      // through both measured points. With knee 8, second 32, wv 10 and pv 40, level 4 gives 5 and
      // level 20 gives 10 + (-30) * 12 / (-24) = 25.
      if (levelValue <= knee) {
        if (knee != 0.0) d = levelValue * wv / knee;
      } else if (knee != second) {
        d = wv + (wv - pv) * (levelValue - knee) / (knee - second);
      }
      const int64_t offset = RavZSaturateToInt32(d);
      for (auto& v : s) v = DefClamp(v - offset);
    }
    out[c].Set(static_cast<uint16_t>(s[0]), static_cast<uint16_t>(s[1]), static_cast<uint16_t>(s[2]), 0);
  }
}

int16_t RavFDevelopDefect::Prepare(void* self, void* line) {
  auto* s = static_cast<RavFDevelopDefect*>(self);
  _RAVZPIXEL48* raw = s->m_raw.GetData();
  const void* b = s->m_block;
  if (!s->m_chainSource || !raw || !b) return -1;
  if (const int16_t st = s->m_chainSource(s->m_context, raw); st != 0) return st;
  // Rows count from the stream's first line, as in Calibrate, so the block fits only a stream with
  // the same origin as the one it was measured on. The list stage adds m_info.y instead.
  const int32_t r = s->m_prepared++;
  const int32_t w = s->m_info.width;
  auto* out = static_cast<_RAVZPIXEL64*>(line);
  const int32_t g1 = DefInt(b, kRavFDefectGain1), g2 = DefInt(b, kRavFDefectGain2);
  const int32_t b1 = DefInt(b, kRavFDefectB1), b2 = DefInt(b, kRavFDefectB2);
  // Either segment gain differing from 4096 selects this path for the whole line, and the seam,
  // per-pixel and dark corrections are then not applied, whatever their switches say. The first
  // segment is the reference and stays at 4096.
  if (g1 != 4096 || g2 != 4096) {
    for (int32_t c = 0; c < w; ++c) {
      const int64_t g = c < b1 ? 4096 : c < b2 ? g1 : g2;
      out[c].Set(DefClamp(raw[c].ch[0] * g / 4096), DefClamp(raw[c].ch[1] * g / 4096),
                 DefClamp(raw[c].ch[2] * g / 4096), 0);
    }
  } else if (RavFDefectGet<uint8_t>(b, kRavFDefectCorrectionSwitch) != 0) {
    const int32_t p = RavFDefectGet<uint8_t>(b, kRavFDefectSeamLevels);
    const int32_t levelIndex = s->m_extra.bytes[kRavFDefectExtraLevelIndex];
    // Three index steps double the gain: p three above levelIndex gives 8192, one above gives
    // 5161, and equal indexes give 4096.
    const int32_t levelGain = RavZFloorSat32(std::pow(2.0, (p - levelIndex) / 3.0) * 4096.0 + 0.5);
    s->FullCorrection(raw, out, r, levelGain);
  } else {
    for (int32_t c = 0; c < w; ++c) out[c].Set(raw[c].ch[0], raw[c].ch[1], raw[c].ch[2], 0);
  }
  // Classes of the row's listed defects: the first run of entries of row r
  // (the list is ascending by row; the search stops past r).
  const int32_t count = std::clamp(DefInt(b, kRavFDefectCount), 0, kRavFDefectMaxListed);
  const int32_t l2 = DefInt(b, kRavFDefectL2), l3 = DefInt(b, kRavFDefectL3);
  for (int32_t e = 0; e < count; ++e) {
    const size_t off = kRavFDefectList + 12 * size_t(e);
    const int32_t row = DefInt(b, off + 4);
    if (row > r) break;
    if (row < r) continue;
    // When a column is listed twice in the row, the class of the later entry stands.
    for (int32_t f = e; f < count && DefInt(b, kRavFDefectList + 12 * size_t(f) + 4) == r; ++f) {
      const size_t entry = kRavFDefectList + 12 * size_t(f);
      const int32_t col = DefInt(b, entry);
      if (col >= 0 && col < w)
        out[col].ch[3] = static_cast<uint16_t>(RavFDefectClass(DefInt(b, entry + 8), l2, l3));
    }
    break;
  }
  return 0;
}

int16_t RavFDevelopDefect::GetLine(void* context, void* line) {
  m_context = context;
  unsigned char* window[5];
  if (const int16_t st = GetSourceLines(this, window); st != 0) return st;
  ++m_row;
  const _RAVZPIXEL64* lines[5];
  for (int k = 0; k < 5; ++k) lines[k] = reinterpret_cast<const _RAVZPIXEL64*>(window[k]);
  const _RAVZPIXEL64* cur = lines[2];
  auto* out = static_cast<_RAVZPIXEL48*>(line);
  const int32_t w = m_info.width;
  const int64_t t1 = DefInt(m_block, kRavFDefectT1), t2 = DefInt(m_block, kRavFDefectT2);
  auto v = [cur](int32_t j) { return int64_t{cur[j].ch[0]}; };
  for (int32_t i = 0; i < w; ++i) {
    DefCentre(cur[i], &out[i]);
    const int32_t cls = cur[i].ch[3];
    if (cls == 0) continue;
    // Class 3 is replaced outright. Class 1 is replaced only where the surroundings are flat, and
    // class 2 there or where it is an outlier; otherwise the original value is kept.
    bool replace = cls >= 3;
    if (!replace) {
      // The differences reach from i - 3 to i + 4, so pixels too near either end count as flat
      // without being tested. This check must stay first, as it keeps the reads inside the line.
      const bool flat = i < 3 || i >= w - 4 ||
                        (v(i + 3) - v(i - 1) <= t1 && v(i + 2) - v(i - 2) <= t1 && v(i - 1) - v(i - 3) <= t2 &&
                         v(i + 4) - v(i + 2) <= t2);
      replace = flat;
      if (!replace && cls == 2) {
        // Outlier: below or above up to three unclassed pixels on each side.
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        int32_t found = 0;
        for (int32_t x = i - 2, taken = 0; x >= 0 && taken < 3; x -= 2)
          if (cur[x].ch[3] == 0) {
            lo = std::min(lo, v(x));
            hi = std::max(hi, v(x));
            ++taken;
            ++found;
          }
        for (int32_t x = i + 2, taken = 0; x < w && taken < 3; x += 2)
          if (cur[x].ch[3] == 0) {
            lo = std::min(lo, v(x));
            hi = std::max(hi, v(x));
            ++taken;
            ++found;
          }
        // With unclassed neighbours between 100 and 140, a value of 150 is replaced and 120 stays.
        // Without such neighbours there is nothing to compare with, and the pixel is replaced.
        replace = found == 0 || v(i) < lo || v(i) > hi;
      }
    }
    if (replace) DefReplace(lines, i, w, &out[i]);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Calibration.

namespace {

struct DefRange {
  int32_t lo;
  int32_t hi;  // exclusive
};
// Both ends are clamped to 0..n: 2071..3008 on a stream 2500 wide becomes 2071..2500. A reversed
// range stays reversed or becomes empty, and loops over it do not run.
inline DefRange DefClip(int64_t lo, int64_t hi, int32_t n) {
  return {static_cast<int32_t>(std::clamp<int64_t>(lo, 0, n)), static_cast<int32_t>(std::clamp<int64_t>(hi, 0, n))};
}
inline bool DefInRect(const void* b, int32_t s, int32_t c, int32_t r) {
  const size_t o = kRavFDefectRects + 16 * size_t(s);
  return c >= DefInt(b, o) && r >= DefInt(b, o + 4) && c < DefInt(b, o + 8) && r < DefInt(b, o + 12);
}

}  // namespace

// Reads one test image through reader and stores one kind of result. Mode 0 stores segment means,
// mode 1 the defect list and segment gains, mode 2 per-pixel gains, modes 3 to 8 dark levels and
// modes 9 to 11 seam levels with their targets. Mode 0 must come before mode 1, which judges
// pixels against its means. Other modes return 0 and touch nothing.
int16_t RavFDevelopDefect::Calibrate(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                                     _RAVFDEFECTPARAM* block, int32_t mode, const _RAVFDEFECTEXTRA* extra) {
  if (!info || !reader || !block) return -1;
  if (mode < 0 || mode > 11) return 0;
  if (const int16_t st = CheckDescriptor(info); st != 0) return st;
  const int32_t w = info->width, h = info->height;
  if (!WithinLimits(block, w, h)) return -1;
  void* b = block;
  RavZBufferRAVZPIXEL48 work;
  const _RAVZPIXEL48* line = work.AllocWithRetry(w, true, -1);
  if (!line) return -1;
  const int32_t b1 = DefInt(b, kRavFDefectB1), b2 = DefInt(b, kRavFDefectB2);
  // The measured area: rows, and per segment its columns (segment 1 from
  // B1 + 1, segment 2 from B2 + 1), each clipped to the stream.
  const DefRange rows = DefClip(DefInt(b, kRavFDefectAreaY0), DefInt(b, kRavFDefectAreaY1), h);
  const DefRange segs[3] = {DefClip(DefInt(b, kRavFDefectAreaX0), b1, w), DefClip(int64_t{b1} + 1, b2, w),
                            DefClip(int64_t{b2} + 1, DefInt(b, kRavFDefectAreaX1), w)};
  // Modes 0 and 1 need nothing below the measured area, so the reader is left part-way through the
  // image when that area ends early.
  const int32_t readRows = mode <= 1 ? rows.hi : h;
  const uint8_t extraIndex = extra ? extra->bytes[kRavFDefectExtraLevelIndex] : uint8_t{10};

  // Accumulators: per segment and colour (modes 0, 9-11), per segment
  // (mode 1).
  int64_t sum[3][4] = {}, cnt[3][4] = {};
  int64_t rectSum[3] = {}, rectCnt[3] = {};
  int32_t listed = 0;
  const int32_t threshold = DefInt(b, kRavFDefectThreshold);
  // The count stays 0 while entries are being written and gets its final value after the loop.
  if (mode == 1) RavFDefectPut<int32_t>(b, kRavFDefectCount, 0);
  if (mode >= 3 && mode <= 8) {
    const size_t k = size_t(mode - 3);
    const double value = extra ? RavFDefectGet<double>(extra->bytes, kRavFDefectExtraLevelValue)
                               : (mode % 2 == 1 ? 8.0 : 32.0);
    RavFDefectPut<uint8_t>(b, kRavFDefectDarkLevelIndex[k], extraIndex);
    RavFDefectPut<double>(b, kRavFDefectDarkLevelValue + 16 * k, value);
    // FullCorrection wants both dark switches set. Only this one is set here; the other is left as
    // the caller has it, and the seam switches below work the same way.
    RavFDefectPut<uint8_t>(b, kRavFDefectDarkSwitchB, 1);
  }
  if (mode >= 9) {
    RavFDefectPut<uint8_t>(b, kRavFDefectSeamLevels + size_t(mode - 9), extraIndex);
    RavFDefectPut<uint8_t>(b, kRavFDefectSeamSwitchB, 1);
  }
  if (mode == 2) RavFDefectPut<uint8_t>(b, kRavFDefectCorrectionSwitch, 1);

  int16_t status = 0;
  for (int32_t r = 0; r < readRows; ++r) {
    // A reader error ends the loop but not the method: results of the lines read so far are still
    // stored, and the error is returned at the end.
    if ((status = reader(readerContext, work.GetData())) != 0) break;
    auto value = [&](int32_t c) { return int32_t{line[c].ch[DefSample(DefColour(r, c))]}; };
    if (mode == 0 || mode == 1) {
      // The reader delivers lines in sequence, so rows above the area have to be read before they
      // can be skipped.
      if (r < rows.lo) continue;
      for (int32_t s = 0; s < 3; ++s)
        for (int32_t c = segs[s].lo; c < segs[s].hi; ++c) {
          const int32_t k = DefColour(r, c);
          const int64_t v = value(c);
          if (mode == 0) {
            sum[s][k] += v;
            ++cnt[s][k];
            continue;
          }
          const int64_t mean = DefInt(b, kRavFDefectMeans + 16 * size_t(s) + 4 * size_t(k));
          if (mean != 0) {
            // With a mean of 200, a sample of 180 gives z = 90 and is listed at the default
            // threshold of 8, while 190 gives 95 and is not. Rows are visited in rising order,
            // which gives the list the row order that Prepare's search depends on.
            const int64_t z = v * 100 / mean;
            if (std::llabs(z - 100) > threshold) {
              if (listed < kRavFDefectMaxListed) {
                const size_t e = kRavFDefectList + 12 * size_t(listed);
                RavFDefectPut<int32_t>(b, e, c);
                RavFDefectPut<int32_t>(b, e + 4, r);
                RavFDefectPut<int32_t>(b, e + 8, static_cast<int32_t>(z));
                ++listed;
              }
              // A deviating pixel is kept out of the rectangle sums even when the list is full, so
              // defects do not distort the segment gains.
              continue;
            }
          }
          if (DefInRect(b, s, c, r)) {
            rectSum[s] += v;
            ++rectCnt[s];
          }
        }
    } else if (mode == 2) {
      for (int32_t c = 0; c < w; ++c) {
        const int64_t v = value(c);
        const int64_t target = DefInt(b, kRavFDefectTargets + 4 * size_t(DefColour(r, c)));
        // The gain brings this pixel to its colour's target: target 164 and sample 82 give 8192,
        // which doubles it. A black sample takes the largest gain the field can hold, avoiding a
        // division by zero.
        const int64_t g = v == 0 ? 65535 : std::clamp<int64_t>(target * 4096 / v, 0, 65535);
        RavFDefectPut<uint16_t>(b, DefPixelRecord(r, c), static_cast<uint16_t>(g));
      }
    } else if (mode <= 8) {
      for (int32_t c = 0; c < w; ++c)
        RavFDefectPut<uint16_t>(b, DefPixelRecord(r, c) + 2 * size_t(mode - 2), static_cast<uint16_t>(value(c)));
    } else {
      const int32_t q = mode - 9;
      for (int32_t bi = 0; bi < 2; ++bi) {
        const int32_t B = bi == 0 ? b1 : b2;
        for (int32_t d = -3; d <= 3; ++d) {
          const int64_t c = int64_t{B} + d;
          // Near the image border, or with a boundary at column 0 or w, part of the seven columns
          // lies outside; their records are left alone.
          if (c < 0 || c >= w) continue;
          RavFDefectPut<uint16_t>(b, DefSeamRecord(r, d) + 6 * size_t(bi) + 2 * size_t(q),
                                  static_cast<uint16_t>(value(static_cast<int32_t>(c))));
        }
      }
      // The rectangle means per colour become the targets of the seam curves, while the samples
      // stored above are the levels that FullCorrection maps onto them.
      for (int32_t s = 0; s < 3; ++s) {
        const size_t o = kRavFDefectRects + 16 * size_t(s);
        const DefRange rr = DefClip(DefInt(b, o + 4), DefInt(b, o + 12), h);
        if (r < rr.lo || r >= rr.hi) continue;
        const DefRange cr = DefClip(DefInt(b, o), DefInt(b, o + 8), w);
        for (int32_t c = cr.lo; c < cr.hi; ++c) {
          const int32_t k = DefColour(r, c);
          sum[s][k] += value(c);
          ++cnt[s][k];
        }
      }
    }
  }

  // Results of the lines read; a value whose divisor is 0 stays as it was.
  if (mode == 0 || mode >= 9)
    for (int32_t s = 0; s < 3; ++s)
      for (int32_t k = 0; k < 4; ++k) {
        if (cnt[s][k] == 0) continue;
        const size_t o = mode == 0 ? kRavFDefectMeans + 16 * size_t(s) + 4 * size_t(k)
                                   : kRavFDefectSeamParams + 48 * size_t(s) + 12 * size_t(k) + 4 * size_t(mode - 9);
        RavFDefectPut<int32_t>(b, o, static_cast<int32_t>(sum[s][k] / cnt[s][k]));
      }
  if (mode == 1) {
    RavFDefectPut<int32_t>(b, kRavFDefectCount, listed);
    for (int32_t s = 1; s < 3; ++s) {
      if (rectCnt[0] == 0 || rectSum[s] == 0) continue;
      // Ratio of the first rectangle's mean to this one's, scaled by 4096 and rounded: means of
      // 1000 and 800 give 5120, and Prepare then lifts 800 to 1000.
      const double g = static_cast<double>(rectSum[0]) * 4096.0 * static_cast<double>(rectCnt[s]) /
                           static_cast<double>(rectCnt[0]) / static_cast<double>(rectSum[s]) +
                       0.5;
      RavFDefectPut<int32_t>(b, s == 1 ? kRavFDefectGain1 : kRavFDefectGain2, RavZFloorSat32(g));
    }
  }
  return status;
}
