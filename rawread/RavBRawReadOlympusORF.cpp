#include "rawread/RavBRawReadOlympusORF.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZRawValueBounds.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadSettings.h"

int32_t RavBRawReadOlympusORF::ToneIndexOf(int32_t code, int32_t cameraValue) {
  int32_t index = cameraValue;
  if (code == 0 || code == 10000 || code == 11000 || (code >= 20000 && code <= 20002))
    index = 0;
  else if (code == 1 || code == 10001 || code == 11001)
    index = 1;
  else if (code == 2 || code == 10002 || code == 11002)
    index = 2;
  return index >= 0 && index <= 2 ? index : 1;
}

RavBRawReadOlympusORF::RavBRawReadOlympusORF() { m_cameraMatrix.SetIdentity(); }

RavBRawReadOlympusORF::~RavBRawReadOlympusORF() { Close(); }

bool RavBRawReadOlympusORF::LocateRow(int32_t b, int32_t& strip, int32_t& rowInStrip) const {
  const int32_t count = static_cast<int32_t>(m_stripOffsets.size());
  if (b < 0 || count < 1) return false;
  // One strip holds the whole sensor, whatever RowsPerStrip says.
  const int32_t rps = count == 1 ? m_sensorHeight : m_rowsPerStrip;
  if (rps < 1) return false;
  if (m_layout == 2) {
    strip = 0;
    rowInStrip = b;
    return true;
  }
  if (m_interlace < 2) {
    strip = b / rps;
    rowInStrip = b % rps;
  } else {
    const int32_t field = b / m_interlace;
    rowInStrip = field % rps;
    strip = static_cast<int32_t>(field / rps + int64_t{b % m_interlace} * count / m_interlace);
  }
  return strip < count;
}

int64_t RavBRawReadOlympusORF::GetRawLineBytes() const {
  const int64_t cw = m_crop.Width();
  if (m_layout == 2) {
    const int64_t whole = (int64_t{m_sensorWidth} * 12 + int64_t{m_sensorWidth / 10} * 8 + 7) / 8;
    const int64_t left = (int64_t{m_crop.left / 10} * 8 + int64_t{m_crop.left} * 12 + 7) / 8;
    // The bytes that cover the crop (a padding byte per ten pixels), not
    // more than the line holds after the crop's left edge.
    const int64_t needed = (cw * 12 + ((cw + 9) / 10 + 1) * 8 + 7) / 8 + 1;
    return std::max<int64_t>(0, std::min(needed, whole - left));
  }
  return m_bits == 16 ? cw * 2 : (cw * 3 + 1) / 2;
}

RavBRawReadOlympusORF::Levels RavBRawReadOlympusORF::LevelsOfLayout() const {
  if (m_bits == 12 || m_layout != 2) return {m_mask, m_shift, 0};
  // The packed layout holds 12-bit samples in a 16-bit file: valid bits
  // stop at 12 (fewer are the samples' top ones), and blacks the note
  // gives on more valid bits come down to 12, as the maker's raw input
  // takes them (white 4095, blacks shifted to 12 bits).
  const int32_t valid = std::min(m_significantBits, 12);
  return {(1 << valid) - 1, 12 - valid, m_significantBits - valid};
}

bool RavBRawReadOlympusORF::AllocateBuffers() {
  const int64_t bytes = GetRawLineBytes();
  return bytes >= 1 && bytes <= INT32_MAX && m_line.AllocWithRetry(m_crop.Width() + 1, true, -1) &&
         m_raw.AllocWithRetry(static_cast<int32_t>(bytes), true, -1);
}

int16_t RavBRawReadOlympusORF::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                    int32_t* originX, int32_t* originY) {
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  auto fail = [this](int16_t st) {
    Close();
    return st;
  };
  RavZTiffExifOlympus exif;
  if (const int16_t st = exif.Read(storage); st != 0) return fail(st);
  m_sensorWidth = exif.GetImageWidth(0);
  m_sensorHeight = exif.GetImageLength(0);
  m_rowsPerStrip = exif.GetRowsPerStrip(0);
  RavZBufferINT32U offsets;
  if (m_sensorWidth < 1 || m_sensorHeight < 1 || m_sensorWidth > kRavBRawReadMaxSide ||
      m_sensorHeight > kRavBRawReadMaxSide || m_rowsPerStrip < 1 || exif.GetStripOffsets(offsets, 0) != 0 ||
      offsets.GetValidCount() < 1 || offsets.GetValidCount() > kMaxStrips)
    return fail(-1);
  m_stripOffsets.assign(offsets.GetData(), offsets.GetData() + offsets.GetValidCount());
  m_bits = exif.GetBitsPerSample(0);
  if ((m_bits != 16 && m_bits != 12) || exif.GetSamplesPerPixel(0) != 1) return fail(-1);
  int32_t black[4] = {0, 0, 0, 0};
  if (exif.GetWBGains(m_gains[0], m_gains[1]) != 0 || exif.GetColorMatrix(m_cameraMatrix) != 0 ||
      exif.GetBlackLevels(black) != 0 || exif.GetTag1029(m_toneValue) != 0)
    return fail(-1);
  // Gains no camera writes would develop one colour (the bounds every raw
  // input shares).
  if (!RavZRawGainUsable(m_gains[0]) || !RavZRawGainUsable(m_gains[1])) return fail(-1);
  std::copy(std::begin(black), std::end(black), m_black);
  m_exposureBase = 1.0;
  const int32_t iso = exif.GetISOSpeedRatings();
  m_iso = iso > 0 ? iso : 100;
  const int32_t fields = exif.GetTag103F();
  m_interlace = fields > 0 ? fields : 1;
  m_pattern = exif.GetCFAPatternCode();
  const int32_t significant = exif.GetValue317();
  // A note without valid bits holds 12-bit levels, as the maker's raw
  // input reads them (12-bit samples as stored, 16-bit words less their
  // low four bits, the note's blacks as 12-bit levels, white 4095); valid
  // bits above the stored bits would shift by a negative count.
  m_significantBits = std::min(significant > 0 ? significant : kDefaultValidBits, m_bits);
  m_shift = m_bits - m_significantBits;
  m_mask = (1 << m_significantBits) - 1;
  // Black levels no camera writes (at or near the valid bits' white, the
  // bound every raw input shares) would develop a flat or black picture.
  for (const int32_t level : m_black)
    if (!RavZRawBlackUsable(level, m_mask, m_mask)) return fail(-1);
  m_bigEndian = exif.IsBigEndian();
  if (const int16_t st = Seek(m_stripOffsets[0], RAVZ_SEEK_SET); st != 0) return fail(-1);

  m_crop.Set(0, 0, m_sensorWidth, m_sensorHeight);
  if (crop) m_crop &= *crop;
  if (m_crop.IsEmpty() || (m_crop.left & 1) != 0) return fail(-1);
  // Every row the crop delivers must have a strip (the interlaced index
  // included).
  const bool delayed = m_pattern == 2 || m_pattern == 3;
  for (int32_t y = m_crop.top; y < m_crop.bottom; ++y) {
    int32_t strip = 0, r = 0;
    const int32_t b = delayed ? y - 1 : y;
    if (b >= 0 && !LocateRow(b, strip, r)) return fail(-1);
  }
  if (!AllocateBuffers()) return fail(-1);
  m_row = m_crop.top;
  m_open = true;
  if (originX) *originX = m_crop.left;
  if (originY) *originY = m_crop.top;
  return GetSize(width, height);
}

int16_t RavBRawReadOlympusORF::Close() {
  m_line.Free();
  m_raw.Free();
  m_open = false;
  Release();
  return 0;
}

uint16_t* RavBRawReadOlympusORF::ReadLine() {
  if (!m_open || m_row >= m_crop.bottom) return nullptr;
  const int32_t cw = m_crop.Width();
  uint16_t* line = m_line.GetData();
  const bool lead = m_pattern == 1 || m_pattern == 3;
  const bool delayed = m_pattern == 2 || m_pattern == 3;
  const int32_t b = delayed ? m_row - 1 : m_row;
  std::fill(line, line + cw + 1, uint16_t{0});
  if (b >= 0) {
    int32_t strip = 0, r = 0;
    if (!LocateRow(b, strip, r)) return nullptr;
    int64_t lineLength = 0, leftOffset = 0;
    if (m_layout == 2) {
      lineLength = (int64_t{m_sensorWidth} * 12 + int64_t{m_sensorWidth / 10} * 8 + 7) / 8;
      leftOffset = (int64_t{m_crop.left / 10} * 8 + int64_t{m_crop.left} * 12 + 7) / 8;
    } else {
      lineLength = (int64_t{m_bits} * m_sensorWidth + 7) / 8;
      leftOffset = (int64_t{m_bits} * m_crop.left + 7) / 8;
    }
    const int64_t bytes = GetRawLineBytes();
    const int64_t at = m_stripOffsets[static_cast<size_t>(strip)] + int64_t{r} * lineLength + leftOffset;
    if (Seek(at, RAVZ_SEEK_SET) != 0 || ReadFully(m_raw.GetData(), bytes) != 0) return nullptr;
    const uint8_t* in = m_raw.GetData();
    uint16_t* out = line + (lead ? 1 : 0);
    if (m_bits == 12) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(cw, bytes * 2 / 3));
      RavBRawReadUnpack12(in, out, n);
      // Fewer valid bits are the samples' top ones, as in 16-bit words:
      // the maker's raw input develops 12-bit samples on their full scale
      // and lifts the note's blacks from the valid bits to it.
      if (m_shift > 0)
        for (int32_t k = 0; k < n; ++k) out[k] = static_cast<uint16_t>(out[k] >> m_shift);
    } else if (m_layout == 2) {
      // Pairs packed little-endian in three bytes, a padding byte after
      // the fifth pair of every ten pixels.
      const int32_t shift = LevelsOfLayout().sampleShift;
      int64_t p = 0;
      int32_t counter = m_crop.left % 10;
      for (int32_t k = 0; k < cw && p + 3 <= bytes; k += 2) {
        out[k] = static_cast<uint16_t>(((in[p + 1] & 15) << 8 | in[p]) >> shift);
        if (k + 1 < cw) out[k + 1] = static_cast<uint16_t>((in[p + 1] >> 4 | in[p + 2] << 4) >> shift);
        p += 3;
        if (counter == 8) ++p;
        counter = (counter + 2) % 10;
      }
    } else if (m_bigEndian) {
      for (int32_t k = 0; k < cw; ++k) out[k] = static_cast<uint16_t>((in[2 * k] << 8 | in[2 * k + 1]) >> m_shift);
    } else {
      for (int32_t k = 0; k < cw; ++k) out[k] = static_cast<uint16_t>((in[2 * k + 1] << 8 | in[2 * k]) >> m_shift);
    }
  }
  ++m_row;
  return line;
}

int16_t RavBRawReadOlympusORF::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_crop.Width();
  if (height) *height = m_crop.Height();
  return 0;
}

int16_t RavBRawReadOlympusORF::GetOutputSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_sensorWidth;
  if (height) *height = m_sensorHeight;
  return 0;
}

int16_t RavBRawReadOlympusORF::GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param,
                                                  int32_t* profileSlot) {
  if (profileSlot) *profileSlot = -1;
  if (!out || !m_open) return -1;
  RavBRawReadParam work;
  if (param) work = *param;

  // 1. The layout of the parameter's mode index.
  const int32_t layout = work.GetModeParamIndex();
  if (layout != m_layout) {
    m_layout = layout;
    if (!AllocateBuffers()) return -1;
  }

  // 2. White balance.
  double g1 = 1.0, g2 = 1.0;
  const int32_t wb = work.GetWB(&g1, &g2, nullptr, nullptr);
  double r = m_gains[0], b = m_gains[1];
  if (wb == 0) {
    r = b = 1.0;
  } else if (wb == 2) {
    r = g1;
    b = g2;
  } else if (wb == 3) {
    r = g1 * m_gains[0];
    b = g2 * m_gains[1];
  }
  work.SetWB(2, &r, &b, nullptr, nullptr);

  // 3. Exposure.
  const double e = m_exposureBase;
  double factor = 1.0;
  const int32_t bm = work.GetBrightness(&factor, nullptr, nullptr);
  const double x = bm == 0 ? 1.0 : bm == 2 ? factor : bm == 3 ? factor * e : e;
  work.SetBrightness(2, &x, nullptr, 0);

  // 4. Colour matrix and profile slot.
  RavZMatrix3 given = RavBRawReadIdentity(), m;
  double gamma = 2.2;
  const int32_t cm = work.GetCM(&given, &gamma, nullptr, nullptr, nullptr);
  int32_t slot = 0;
  switch (cm) {
    case 0: m = RavBRawReadIdentity(); slot = -1; break;
    case 2: m = given; slot = -1; break;
    case 10: m = RavBRawReadIdentity().Multiply(m_cameraMatrix); slot = 0; break;
    case 11: m = RavBRawReadIdentity().Multiply(m_cameraMatrix); slot = 1; break;
    case 12: m = RavBRawReadIdentity().Multiply(m_cameraMatrix); slot = 2; break;
    case 100:
    case 101: m = given.Multiply(m_cameraMatrix); slot = 0; break;
    case 102: m = given.Multiply(m_cameraMatrix); slot = 1; break;
    case 103: m = given.Multiply(m_cameraMatrix); slot = 2; break;
    default: m = RavBRawReadIdentity().Multiply(m_cameraMatrix); slot = 0; break;
  }
  work.SetCM(2, &m, &gamma, nullptr, nullptr, nullptr);
  if (profileSlot) *profileSlot = slot;

  // 5. Sharpening scaled by ISO (the noise level X and the edge threshold
  // Y of the group).
  {
    int32_t w = 0, valueB = 0, level = 0, threshold = 0, z = 0, l3 = 0, l4 = 0, index = 0, curve = 0;
    bool flag = false;
    const int32_t sm = work.GetSharp(&w, &valueB, &level, &threshold, &z, &l3, &l4, &flag, &index, &curve, nullptr);
    if ((sm == 10 || sm == 11) && flag) {
      const int32_t oldLevel = level;
      level = static_cast<int32_t>(int64_t{level} * m_iso / 100);
      threshold = 2 * threshold - 2 * oldLevel;
      flag = false;
      work.SetSharp(sm, &w, &valueB, &level, &threshold, &z, &l3, &l4, &flag, &index, &curve, nullptr);
    }
  }

  // 6. Black levels: the parameter's when it sets them, else the camera's
  // at the layout's depth.
  const Levels levels = LevelsOfLayout();
  int32_t black[4];
  for (int i = 0; i < 4; ++i) black[i] = m_black[i] >> levels.blackShift;
  int16_t paramBlack[4] = {0, 0, 0, 0};
  if (work.GetBlackLevel(paramBlack) != 0)
    for (int i = 0; i < 4; ++i) black[i] = paramBlack[i];

  // 7. The reader's own fields.
  for (int c = 0; c < 3; ++c) out->clipLevel[c] = levels.white;
  // A black at or above the white (the open refuses the note's) leaves the
  // curves no range: no settings, rather than the block's stale levels.
  const int32_t blackOf[3] = {black[3], black[1], black[0]};
  if (RavFDevelopSetBlackCurves(out, blackOf, levels.white) != 0) return -1;
  out->wbGainR = r;
  out->wbGainB = b;
  out->exposureGain = x;
  out->levelPointCount = 0;
  out->preSharpLevel = 0;
  out->demosaicMethod = 0;
  out->demosaicParam[0] = 300;
  out->demosaicParam[1] = 1;
  out->demosaicParam[4] = 0;
  out->demosaicParam[5] = 3;
  out->colorMatrixCount = 1;
  out->colorMatrix[0] = m;
  RavBRawReadSetDetail(out);

  // 8. Tone: a built-in curve chosen by the tone-table code or the camera.
  const int32_t index = ToneIndexOf(work.GetToneCurveTable(nullptr, nullptr, nullptr), m_toneValue);
  uint16_t curve[1024];
  RavZTiffExifOlympus::GetToneCurveTable(index, curve);
  for (int32_t j = 0; j < RavFDevelopParam::kToneEntries; ++j) {
    const double p = static_cast<double>(j) / 4087 * 1023;
    const int32_t i = std::min(static_cast<int32_t>(p), 1022);
    const double y = (curve[i] + (curve[i + 1] - curve[i]) * (p - i)) / 65535.0;
    const auto v = static_cast<uint16_t>(std::clamp(std::floor(y * 4087 + 0.5), 0.0, 65535.0));
    for (auto& row : out->toneTable) row[j] = v;
  }
  out->toneTableValid = true;

  // 9. Gammas, the output flag and the parameter's own settings.
  for (double& g : out->gamma) g = gamma;
  out->highlightCompress = true;
  return work.MakeUpFastDevelopParam(out);
}
