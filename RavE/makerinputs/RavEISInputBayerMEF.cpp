// The Mamiya MEF input.
#include "RavE/makerinputs/RavEISInputBayerMEF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerBuffers.h"
#include "RavE/makerinputs/RavEISInputBayerERF.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/color/RavZSplineCurve2D.h"
#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

namespace {

// Both the class type and the dynamic cast must agree, so a null or foreign parser gives null,
// which OpenInternal turns into -1.
RavZTiffExifMamiya* AsMamiya(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifMamiya::kClassType ? dynamic_cast<RavZTiffExifMamiya*>(exif)
                                                                         : nullptr;
}

// This is the x of the last control point of every spline built here. It lies beyond both
// kMefRange and 34, so neither MefOutput nor MefAtIntegers has to extrapolate to the right.
constexpr double kMefK = 34.8506;
constexpr double kMefRange = 30.0;

// Bits first .. first + width - 1 (numbered from 1, the top bit of byte 0).
int32_t MefField(const std::vector<uint8_t>& b, int32_t first, int32_t width, bool sign) {
  // Bits are collected from the top down, and a field may cross byte boundaries: first 4, width 9
  // takes the low five bits of byte 0 and the high four of byte 1. The caller must make sure that
  // the bytes exist, since nothing is checked here.
  uint32_t v = 0;
  for (int32_t i = 0; i < width; ++i) {
    const int32_t bit = first - 1 + i;
    v = v << 1 | ((b[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1u);
  }
  if (!sign) return static_cast<int32_t>(v);
  // Signed fields are sign and magnitude, not two's complement: the top bit is the sign and the
  // rest the absolute value. Nine bits 1 0000 0011 therefore give -3, not -253.
  const uint32_t magnitude = v & ((1u << (width - 1)) - 1);
  return (v >> (width - 1)) ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}

// The spline through control points sampled (11 steps a segment).
bool MefSpline(const std::vector<_RAVZVECTOR2>& control, bool tangent, std::vector<_RAVZVECTOR2>& samples) {
  RavZSplineCurve2D spline;
  // With tangent set the curve leaves its first point horizontally; otherwise no start direction
  // is passed to Setup.
  const _RAVZVECTOR2 start = {1.0, 0.0};
  if (spline.Setup(control.data(), static_cast<int32_t>(control.size()), tangent ? &start : nullptr) != 0) return false;
  return spline.Sample(11, samples) == 0;
}

// Samples resampled to the 256 output points (x / R, y * scale); the first
// point is given.
std::vector<_RAVZVECTOR2> MefOutput(const std::vector<_RAVZVECTOR2>& samples, double scale, _RAVZVECTOR2 first) {
  std::vector<_RAVZVECTOR2> out(256);
  // The first point is set by the caller because the curves start at different heights: 0 for
  // curves 0, 3, 5 and 6, but 1 for curve 7.
  out[0] = first;
  for (int i = 1; i < 256; ++i) {
    // Index 255 lands on x = 30, which is stored as 1.0, so the output x runs from 0 to 1 while
    // the samples keep their own scale.
    const double x = i * kMefRange / 255.0;
    out[i] = {x / kMefRange, RavZSplineCurve2D::ResampleOnX(samples, x) * scale};
  }
  return out;
}

// A curve sampled at x = 0, 1, ..., 34.
std::vector<_RAVZVECTOR2> MefAtIntegers(const std::vector<_RAVZVECTOR2>& samples) {
  // Sampling at whole x values lets CalcResponseCurves compare two curves index by index, with the
  // index equal to x.
  std::vector<_RAVZVECTOR2> out(35);
  for (int i = 0; i < 35; ++i) out[i] = {double(i), RavZSplineCurve2D::ResampleOnX(samples, i)};
  return out;
}

}  // namespace

RavEISInputBayerMEF::RavEISInputBayerMEF() {
  RavZTiffExifMamiya parser;
  SetTiffExif(&parser);
}

// Any virtual call made by CloseStorage still reaches this class here; from the base destructor it
// no longer would.
RavEISInputBayerMEF::~RavEISInputBayerMEF() { CloseStorage(); }

RavEISInputBayerMEF* RavEISInputBayerMEF::CreateInstance() { return new (std::nothrow) RavEISInputBayerMEF; }

void RavEISInputBayerMEF::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// The mode has to be chosen before OpenInternal, which derives the sub-IFD, pixel format, sample
// checks and buffer size from it. A refused value leaves the mode as it was.
int16_t RavEISInputBayerMEF::AcceptOption(int32_t value) {
  if (value < 0 || value > 2) return -1;
  m_mode = value;
  return 0;
}

int32_t RavEISInputBayerMEF::GetDevelopPage(int32_t flags) {
  if (flags & 0x10000) return 1;
  if (flags & 0x100000) return 2;
  return -1;
}

int32_t RavEISInputBayerMEF::WBTableIndex(int32_t setting, int32_t tint) {
  // 64 bits keep the products below from overflowing for extreme tag values.
  int64_t s = setting;
  // Short values count in hundreds: 50 becomes 5000 and then index 85. The tint plays no part in
  // the range 2800 to 10000, which maps to indices 63 to 135.
  if (s >= 28 && s <= 100) s *= 100;
  if (s >= 2800 && s <= 10000) return static_cast<int32_t>(s / 100 + 35);
  // This needs its own test, because a setting of -1 with a tint of 4 would otherwise give index
  // 0, a valid entry.
  if (s == -1) return -1;
  // Each setting owns seven consecutive entries for tints -3 to 3: setting 2 with tint 0 gives 17.
  // Settings 0 to 8 fill indices 0 to 62, just below the first index of the range above.
  const int64_t index = s * 7 + tint + 3;
  return index >= 0 && index <= INT32_MAX ? static_cast<int32_t>(index) : -1;
}

bool RavEISInputBayerMEF::DecodeParamRecord(const std::vector<uint8_t>& b, ParamRecord* out) {
  // The fields follow each other without gaps and end at bit 160, so 20 bytes are exactly enough
  // and MefField needs no bounds check.
  if (b.size() < 20 || !out) return false;
  out->e1 = MefField(b, 1, 3, false);
  // Four fields of nine bits start at 4, 13, 22 and 31; the factor turns the integer steps into
  // real values, so a stored 50 means 1.0.
  for (int k = 0; k < 4; ++k) out->l[k] = MefField(b, 4 + 9 * k, 9, true) * 0.02;
  for (int k = 0; k < 4; ++k) out->o[k] = MefField(b, 40 + 6 * k, 6, true) * 2.0;
  out->e2 = MefField(b, 64, 3, false);
  for (int k = 0; k < 4; ++k) out->p[k] = MefField(b, 67 + 7 * k, 7, false) * 0.01;
  out->m1 = MefField(b, 95, 11, true) * 0.005;
  out->o1 = MefField(b, 106, 11, true) * 0.005;
  out->c1 = MefField(b, 117, 11, true) * 0.005;
  out->m2 = MefField(b, 128, 11, true) * 0.005;
  out->o2 = MefField(b, 139, 11, true) * 0.005;
  out->c2 = MefField(b, 150, 11, true) * 0.005;
  return true;
}

bool RavEISInputBayerMEF::CalcResponseCurves(const ParamRecord& r, double a, ResponseCurves* out) {
  if (!out) return false;
  // Each step of e1 or e2 moves the inner control point left by a quarter of a power of two: 0
  // gives 34.8506 and 4 gives half of it, 17.4253.
  const double x1 = kMefK / std::pow(2.0, r.e1 / 4.0);
  const double x2 = kMefK / std::pow(2.0, r.e2 / 4.0);
  std::vector<_RAVZVECTOR2> s;
  // Curves 0 and 3 have the same shape, a spline from the origin through two heights of l, and are
  // scaled by 0.01 on output.
  for (int k = 0; k < 2; ++k) {
    const double y1 = k == 0 ? r.l[0] : r.l[2], y2 = k == 0 ? r.l[1] : r.l[3];
    if (!MefSpline({{0, 0}, {x1, y1}, {kMefK, y2}}, true, s)) return false;
    (k == 0 ? out->curve0 : out->curve3) = MefOutput(s, 0.01, {0, 0});
  }
  for (int k = 0; k < 2; ++k) {
    // Curve 5 uses the negated first pair of o, while curve 6 uses the difference between the
    // second pair and the first. Dividing by x2 or kMefK makes each height relative to its own
    // control position.
    const double sv = k == 0 ? -0.001 * r.o[0] / x2 : 0.001 * (r.o[2] - r.o[0]) / x2;
    const double tv = k == 0 ? -0.001 * r.o[1] / kMefK : 0.001 * (r.o[3] - r.o[1]) / kMefK;
    // The two in-between points bend the curve: with sv = 3 and tv = 6 the heights are 0, 2, 3, 4
    // and 6, so the first half rises faster at its start and the second more slowly.
    if (!MefSpline({{0, 0}, {x2 / 2, 2 * sv / 3}, {x2, sv}, {x2 + (kMefK - x2) / 2, sv + (tv - sv) / 3}, {kMefK, tv}},
                   false, s))
      return false;
    (k == 0 ? out->curve5 : out->curve6) = MefOutput(s, 1.0, {0, 0});
  }
  // Curve 7 from the two candidates B and C.
  auto q = [&](double m, double o, double c, double x) { return m * x * x + o * x + c; };
  // This limits the height p by the quadratic at the aperture a. If the slope there is negative,
  // the value at the vertex replaces the result, whatever p was: m = 1, o = -4, c = 5, a = 1 has
  // slope -2, so y becomes 1, taken at x = 2.
  auto limited = [&](double p, double m, double o, double c) {
    const double qa = q(m, o, c, a);
    double y = p <= qa ? p : qa;
    // The vertex rule needs a quadratic term: m = 0 has no vertex.
    if (m != 0 && o + 2 * m * a < 0) y = q(m, o, c, -o / (2 * m));
    return y;
  };
  std::vector<_RAVZVECTOR2> sb, sc;
  // Candidate B goes through the plain heights p[2] and p[3]; candidate C goes through the same
  // positions with heights limited by the aperture. Both start at 1.
  if (!MefSpline({{0, 1}, {x1, r.p[2]}, {kMefK, r.p[3]}}, true, sb)) return false;
  if (!MefSpline({{0, 1}, {x1, limited(r.p[2], r.m1, r.o1, r.c1)}, {kMefK, limited(r.p[3], r.m2, r.o2, r.c2)}}, true,
                 sc))
    return false;
  const std::vector<_RAVZVECTOR2> b = MefAtIntegers(sb), c = MefAtIntegers(sc);
  // l is the first whole x from 1 to 33 where B rises above C; 0 means there is none. It selects
  // how the two are joined below.
  int32_t l = 0;
  for (int i = 1; i <= 33; ++i)
    if (b[i].y > c[i].y) {
      l = i;
      break;
    }
  std::vector<_RAVZVECTOR2> result(35);
  auto smaller = [&](int i) { return b[i].y < c[i].y ? b[i] : c[i]; };
  // B is kept up to l - 1, and a new spline through b[l - 1] and c[l + 1] carries on from there,
  // which smooths the change from B to C. With l = 10 it is fitted through x = 9 and x = 11, and
  // it supplies the results from 10 on.
  if (l > 1 && l <= 32) {
    std::vector<_RAVZVECTOR2> sd;
    if (!MefSpline({{0, 1}, b[l - 1], c[l + 1], {kMefK, std::min(r.p[3], q(r.m2, r.o2, r.c2, a))}}, true, sd))
      return false;
    const std::vector<_RAVZVECTOR2> d = MefAtIntegers(sd);
    for (int i = 0; i < 35; ++i) result[i] = i < l ? b[i] : d[i];
  } else if (l == 33) {
    // With l = 33 only x = 34 is left after the crossing, so no joining spline is made and that
    // point takes the lower candidate.
    for (int i = 0; i < 35; ++i) result[i] = i <= l ? b[i] : c[i];
    result[34] = smaller(34);
  } else {
    // With no crossing, or one already at x = 1, the lower candidate is taken point by point,
    // except that the last point comes from C.
    for (int i = 0; i < 35; ++i) result[i] = smaller(i);
    result[34] = c[34];
  }
  out->curve7 = MefOutput(result, 1.0, {0, 1});
  return true;
}

int16_t RavEISInputBayerMEF::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // Freed first, so that an open that fails later leaves no old buffer with which GetLineInternal
  // could go on.
  m_lineBuffer.Free();
  // For the renditions the default request -2 is settled as 48 before the base sees it. The sensor
  // image passes the request on unchanged and settles it as 17 below.
  const int32_t baseFormat = m_mode == 0 ? requestedFormat : (requestedFormat == -2 ? 48 : requestedFormat);
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, baseFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  int32_t format = requestedFormat;
  if (m_mode == 0) {
    if (format == -2) format = 17;
    if (format != 17 && format != 16) return -1;
  } else {
    if (format == -2) format = 48;
    if (format != 48) return -1;
  }
  if (pixelFormat) *pixelFormat = format;
  RavZTiffExifMamiya* mamiya = AsMamiya(info->GetTiffExif());
  if (!mamiya) return -1;
  // The order is crossed: mode 1 reads sub-IFD 2 and mode 2 reads sub-IFD 1.
  const int32_t sub = m_mode == 0 ? 0 : m_mode == 1 ? 2 : 1;
  if (mamiya->GetSubIFDCount() <= sub) return -1;
  const int32_t w = mamiya->GetSubIFDImageWidth(sub);
  const int32_t h = mamiya->GetSubIFDImageLength(sub);
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  m_imageRect2 = image;
  if (imageRect) *imageRect = image;
  if (m_mode != 0) {
    m_validRect = image;
  } else {
    // Without recorded borders a margin of 8 pixels is assumed on every side. Recorded ones come
    // as top, bottom, left, right, and the result is clipped, as large borders could leave the
    // image.
    RavZRect valid(8, 8, w - 8, h - 8);
    uint8_t borders[4];
    if (mamiya->GetBorders(borders) == 0) valid = RavZRect(borders[2], borders[0], w - borders[3], h - borders[1]);
    m_validRect = RavEClipToImage(valid, image);
  }
  // A white level outside 1 .. 4095 would divide by zero or address
  // entries beyond the table: 4095 is used then.
  int32_t white = m_white;
  if (mamiya->GetTagInt(156, white) == 0 && m_white <= 4095) m_white = white >= 1 && white <= 4095 ? white : 4095;
  if (!m_whiteTable.Alloc(4096, true)) return -1;
  for (int32_t i = 0; i < 4096; ++i)
    m_whiteTable[i] = static_cast<uint16_t>(i <= m_white ? int64_t{i} * 4095 / m_white : 4095);

  // Starting from the current raw information keeps the items that are not set below.
  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_ints.SetInts(0, 0);
  double red = 1.0, blue = 1.0, gain = 1.0;
  RavZBufferAligned<RavZTiffExifMamiya::_MEF_WBCALC_DATA, 128> table;
  int32_t setting = 0, tint = 0;
  if (mamiya->GetWBCalcTable(table) == 0 && mamiya->GetTagInt(162, setting) == 0 &&
      mamiya->GetTagInt(163, tint) == 0) {
    const int32_t index = WBTableIndex(setting, tint);
    if (index >= 0 && index < table.GetValidCount()) {
      const RavZTiffExifMamiya::_MEF_WBCALC_DATA& e = table[index];
      // The two middle entries are averaged as the green reference: 3.0, 1.5, 1.5, 2.4 gives red
      // 2.0, blue 1.6 and gain 1.5. The gain goes into the exposure scale, so the part divided out
      // is not lost. If a tag or entry is missing or the mean is 0, all three stay at 1.
      const double g = (e.e1 + e.e2) / 2;
      if (g != 0) {
        red = e.e0 / g;
        blue = e.e3 / g;
        gain = g;
      }
    }
  }
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  raw.m_exposureScale.SetValue(gain);
  uint16_t levels[4];
  mamiya->GetBlackLevels(levels);
  raw.m_blackLevels.Set(levels);
  int32_t colorSpace = -1;
  // Only a readable EXIF colour space of 1 selects sRGB; a missing tag or another value selects
  // Adobe RGB. The working matrix below follows this choice.
  const int32_t space = mamiya->GetExifTagLong(colorSpace, 0, 0xA001) == 0 && colorSpace == 1 ? 0 : 1;
  raw.m_codeTexts[0].SetCodeText(space, raw.m_codeTexts[0].m_text);
  for (int32_t g = 0; g < 4; ++g) {
    RavZMatrix3 srgb, adobe;
    mamiya->GetMatrix(g, 0, srgb);
    mamiya->GetMatrix(g, 1, adobe);
    if (g == 0) {
      RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_SRGB], srgb);
      RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_ADOBERGB], adobe);
      RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], space == 0 ? srgb : adobe);
    } else {
      // Groups 1 to 3 fill the slots in pairs, sRGB first: 1 and 2, 3 and 4, 5 and 6.
      RavERawInfo::SetCameraMatrix(raw.m_matrices[2 * g - 1], srgb);
      RavERawInfo::SetCameraMatrix(raw.m_matrices[2 * g], adobe);
    }
  }
  RavZMatrix3 three[3];
  if (mamiya->GetMatrices176(three) == 0)
    for (int k = 0; k < 3; ++k) RavERawInfo::SetCameraMatrix(raw.m_matrices19[k], three[k]);
  int32_t mode180 = 0;
  mamiya->GetTagInt(180, mode180);
  if (mode180 == 2) raw.m_mixing.Set(1, 0.6, 0.4, 0);
  else if (mode180 == 3) raw.m_mixing.Set(2, 0.5, 0.5, 0);
  else raw.m_mixing.Set(0, 1, 0, 0);
  int32_t value181 = 0;
  if (mamiya->GetTagInt(181, value181) == 0) raw.m_int29.SetInt(value181);
  static constexpr int kSetTarget[3] = {1, 0, 2};  // set 1 -> item 1, set 2 -> item 0, set 3 -> item 2
  for (int set = 0; set < 3; ++set) {
    RavZCurve curves[3];
    bool ok = true;
    for (int t = 0; t < 3 && ok; ++t) {
      std::vector<uint16_t> entries;
      if (mamiya->GetToneTable(set, t, entries) != 0) {
        ok = false;
        break;
      }
      std::vector<_RAVZVECTOR2> points(4096);
      for (size_t i = 0; i < 4096; ++i) points[i] = {i / 4095.0, entries[i] / 4095.0};
      // The tables are stored in the reverse of the order that rgb.Set takes: table 0 becomes its
      // third curve and table 2 its first.
      RavZCurve& curve = curves[2 - t];
      ok = curve.SetPoints(points.data(), 4096, false) == 0 && curve.PrepareSpline() == 0;
    }
    // A set counts only when all three of its tables are usable; otherwise its target keeps its
    // earlier content and the next set is tried.
    if (!ok) continue;
    RavZCurveRGB rgb;
    if (rgb.Set(&curves[0], &curves[1], &curves[2]) == 0) raw.m_curvesRGB[kSetTarget[set]].Set(&rgb);
  }
  std::vector<uint8_t> record;
  ParamRecord fields;
  if (mamiya->GetParamRecord(record) == 0 && DecodeParamRecord(record, &fields)) {
    double aperture = mamiya->GetApertureValue();
    // This is true for 0 and for NaN, so a negative aperture value is kept. The fallback computes
    // it from the f-number: 8 gives 2 * 3 = 6.
    if (!(aperture > 0) && !(aperture < 0)) {
      const double f = mamiya->GetFNumber();
      aperture = f > 0 ? 2 * std::log2(f) : 3.0;
    }
    // An f-number of 1 gives 0 here and so also ends at the default of 3.0, as an infinite value
    // does.
    if (aperture == 0 || !std::isfinite(aperture)) aperture = 3.0;
    ResponseCurves curves;
    if (CalcResponseCurves(fields, aperture, &curves)) {
      RavZCurve c7;
      if (c7.SetPoints(curves.curve7.data(), 256, false) == 0) raw.m_toneTriple.Set(&c7, &c7, &c7);
      raw.m_pointTable.Set(curves.curve0.data(), 256, curves.curve3.data(), 256);
      RavZCurve c5, c6;
      if (c5.SetPoints(curves.curve5.data(), 256, false) == 0 && c6.SetPoints(curves.curve6.data(), 256, false) == 0)
        raw.m_curvePairs[1].Set(&c5, &c6);
    }
  }
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;

  st = mamiya->GetSubIFDStripOffsets(m_strips, sub);
  if (st != 0) return st;
  m_rowsPerStrip = mamiya->GetSubIFDRowsPerStrip(sub);
  // GetLineInternal divides by this count, so it has to be positive.
  if (m_rowsPerStrip < 1) return -1;
  m_bits = mamiya->GetSubIFDBitsPerSample(sub);
  if (m_bits != 8 && m_bits != 12 && m_bits != 16) return -1;
  if (mamiya->GetSubIFDSamplesPerPixel(sub) != (m_mode == 0 ? 1 : 3)) return -1;
  m_pattern = RavEKeptCFACode(mamiya->GetSubIFDCFAPatternCode(sub));
  m_bigEndian = mamiya->IsBigEndian() ? 1 : 0;
  m_compression = mamiya->GetSubIFDCompression(sub);
  m_photometric = mamiya->GetSubIFDPhotometricInterpretation(sub);
  if (m_mode != 0) {
    if ((m_photometric != 2 && m_photometric != 6) || (m_compression != 1 && m_compression != 65000)) return -1;
  } else {
    // The sensor image has rows only for 12-bit samples.
    if (m_bits != 12) return -1;
    if (m_compression == 65000 && m_photometric == 32803 && mamiya->GetSubIFDStripByteCounts(m_stripBytes, sub) != 0)
      return -1;
  }
  // The buffer holds one full row: two bytes a sample are ample for packed 12-bit data, and the
  // renditions need three samples of one or two bytes a pixel.
  const int64_t bytes = int64_t{w} * (m_mode == 0 ? 2 : m_bits == 16 ? 6 : 3);
  if (!RavEAllocBacked(m_lineBuffer, bytes, storage)) return -1;
  return 0;
}

int16_t RavEISInputBayerMEF::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  st = m_strips.GetValidCount() < 1 ? -1 : RavZTiffExifIFD::SeekAbsolute(m_storage, m_strips[0]);
  if (st == 0) return 0;
  // The base pass is already open at this point and has to be closed again, or a failed call would
  // leave it open.
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerMEF::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  // A null line skips the row at no cost, because each row is addressed from its strip and does
  // not depend on the rows read before.
  if (!line) return 0;
  if (m_rowsPerStrip < 1 || !m_lineBuffer.GetData() || m_whiteTable.GetCount() < 4096) return -1;
  // The row is split into strip and row within the strip: with 16 rows a strip, row 35 is row 3 of
  // strip 2.
  const int32_t s = row / m_rowsPerStrip;
  if (row < 0 || s >= m_strips.GetValidCount()) return -1;
  const int32_t r = row % m_rowsPerStrip;
  const int32_t c0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t wi = imageRect.Width();
  // Comparing with wi - n rather than adding c0 and n avoids an overflow.
  if (n < 1 || c0 < 0 || c0 > wi - n) return -1;
  const int64_t strip = m_strips[s];
  uint16_t* out = static_cast<uint16_t*>(line);
  const uint16_t* table = m_whiteTable.GetData();
  if (m_mode == 0 && m_bits == 12) {
    // Two samples share three bytes, so an odd start column begins in the middle of a byte: sample
    // 3 starts at bit 36. oddStart tells the unpacker about this.
    const RavEPacked12Span span = RavEPacked12SpanOf(c0, n);
    if (span.bytes > m_lineBuffer.GetCount()) return -1;
    const int16_t st = RavEReadAt(storage, strip + int64_t{r} * RavEPacked12RowBytes(wi) + span.offset,
                                  m_lineBuffer.GetData(), span.bytes);
    if (st != 0) return st;
    RavEUnpack12<RavEPack12MSB>(out, m_lineBuffer.GetData(), span.oddStart, n,
                                [table](uint32_t v) { return table[v & 4095]; });
    return 0;
  }
  if (m_mode != 0 && m_bits == 16) {
    const int16_t st =
        RavEReadAt(storage, strip + (int64_t{c0} + int64_t{wi} * r) * 6, m_lineBuffer.GetData(), int64_t{n} * 6);
    if (st != 0) return st;
    uint16_t* p = reinterpret_cast<uint16_t*>(m_lineBuffer.GetData());
    RavESwapWordsIf(p, 3 * n, RavEWordsNeedSwap(m_bigEndian != 0));
    // The components are turned round, the third in the file becoming the first delivered. Each is
    // brought to 12 bits before the table lookup (32768 gives 2047), which also keeps the index
    // below 4096.
    for (int32_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) out[3 * i + k] = table[uint32_t{p[3 * i + 2 - k]} * 4095 / 65535];
    return 0;
  }
  if (m_mode != 0 && m_bits == 8) {
    const int16_t st =
        RavEReadAt(storage, strip + (int64_t{c0} + int64_t{wi} * r) * 3, m_lineBuffer.GetData(), int64_t{n} * 3);
    if (st != 0) return st;
    const uint8_t* b = m_lineBuffer.GetData();
    // The order is turned round as for 16 bits, but 8-bit samples are only stretched, 255 to 4095
    // and 128 to 2055, and do not pass through the white table.
    for (int32_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) out[3 * i + k] = static_cast<uint16_t>(uint32_t{b[3 * i + 2 - k]} * 4095 / 255);
    return 0;
  }
  return -1;
}

int16_t RavEISInputBayerMEF::CloseInternal() {
  // The white table stays, so GetWhiteTable still works after closing, while GetLineInternal
  // refuses to read without the buffer.
  m_lineBuffer.Free();
  return 0;
}
