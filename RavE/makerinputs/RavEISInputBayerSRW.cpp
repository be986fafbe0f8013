// The Verivaz SRW input.
#include "RavE/makerinputs/RavEISInputBayerSRW.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <vector>

#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerBuffers.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifVerivaz.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// Null stands for both a missing Exif and one of another class, so callers need a single test.
RavZTiffExifVerivaz* AsVerivaz(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifVerivaz::kClassType ? dynamic_cast<RavZTiffExifVerivaz*>(exif)
                                                                          : nullptr;
}

// The distortion curve of four doubles for the radius R: (0, 0), then (r,
// (1 + k1 r^2 + k2 r^4 + k3 r^6) / (1 + k0) - 1) for r = 0.02 i.
bool SrwDistortion(const double v[4], double radius, RavZCurve* out) {
  if (v[0] == 0) return false;
  // 1 + k0 equals 1 / v[0], so the division by 1 + k0 below multiplies by v[0] again. The curve
  // value thus comes to v[0] + v[1] (Rr)^2 + v[2] (Rr)^4 + v[3] (Rr)^6 - 1, with R the radius. For
  // v = {1, 1e-8, 0, 0} and R = 2500, k1 is 0.0625, and so is the value at r = 1.
  const double k0 = 1 / v[0] - 1;
  const double r2 = radius * radius;
  const double k1 = r2 * (k0 + 1) * v[1], k2 = r2 * r2 * (k0 + 1) * v[2], k3 = r2 * r2 * r2 * (k0 + 1) * v[3];
  // A huge v[0] makes 1 + k0 round to 0, and coefficients that are not finite would spoil every
  // point; both are refused before the curve is built.
  if (1 + k0 == 0 || !std::isfinite(k1) || !std::isfinite(k2) || !std::isfinite(k3)) return false;
  std::vector<_RAVZVECTOR2> points = {{0, 0}};
  // r is relative to the radius and runs to 2.0, twice the half diagonal that OpenInternal passes
  // in.
  for (int i = 1; i <= 100; ++i) {
    const double r = 0.02 * i, s = r * r;
    points.push_back({r, (1 + k1 * s + k2 * s * s + k3 * s * s * s) / (1 + k0) - 1});
  }
  return out->SetPoints(points.data(), static_cast<int32_t>(points.size()), false) == 0;
}

}  // namespace

RavEISInputBayerSRW::RavEISInputBayerSRW() {
  RavZTiffExifVerivaz parser;
  SetTiffExif(&parser);
}

RavEISInputBayerSRW::~RavEISInputBayerSRW() { CloseStorage(); }

RavEISInputBayerSRW* RavEISInputBayerSRW::CreateInstance() { return new (std::nothrow) RavEISInputBayerSRW; }

void RavEISInputBayerSRW::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// Gives an even grid whatever the spacing of the camera's own points: i = 51, for instance,
// samples x = 0.2. A curve with fewer than two points is refused.
bool RavEISInputBayerSRW::SampleCurve(const RavZCurve& camera, RavZCurve* out) {
  RavZCurve source(camera);
  if (source.GetCount() < 2) return false;
  _RAVZVECTOR2 points[256];
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    points[i] = {x, source.EvaluateLinear(x, true)};
  }
  return out->SetPoints(points, 256, false) == 0;
}

double RavEISInputBayerSRW::BlendWeight(double contrast, double gamma) {
  // Each distance is capped so that its term reaches at most 1, and the mean of the two is the
  // weight. Contrast 1.75 with gamma 1.15 gives (0 + 0.5) / 2 = 0.25. The sign of a distance does
  // not count: contrast 1.0 weighs as much as 2.0.
  return (std::min(std::fabs(gamma - 1.15), 0.15) / 0.15 + 2 * std::min(std::fabs(contrast - 1.5), 0.5)) / 2;
}

int16_t RavEISInputBayerSRW::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  m_rowBuffer.Free();
  // An unsupported format is turned away before the base opening does any work.
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  RavZTiffExifVerivaz* v = AsVerivaz(info->GetTiffExif());
  if (!v) return -1;
  const int32_t model = v->GetModelIndex();
  if (model >= 2 && model <= 4) return -1;
  // The samples are described by SubIFD 1, the second one, so at least two must exist.
  if (v->GetSubIFDCount() < 2) return -1;
  const int32_t w = v->GetSubIFDImageWidth(1);
  const int32_t h = v->GetSubIFDImageLength(1);
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  m_imageRect2 = image;
  if (imageRect) *imageRect = image;
  RavZRect rect;
  if (v->GetRectangle(rect) == 0) {
    // The crop is the camera's rectangle grown by 8 on each side and is passed on unclipped: a
    // left edge of 4 becomes -4. Only m_validRect is limited to the image.
    const RavZRect crop(rect.left - 8, rect.top - 8, rect.right + 8, rect.bottom + 8);
    SetCropRect(&crop);
    m_validRect = RavEClipToImage(rect, image);
  } else {
    m_validRect = image;
  }

  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_ints.SetInts(0, 0);
  double red = 1.0, blue = 1.0, gain = 1.0;
  v->GetWBAsShot(red, blue, gain);
  // The as-shot ratios must be stored before the preset calls, which reuse red and blue as their
  // outputs.
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  raw.m_exposureScale.SetValue(gain);
  if (v->GetWBPreset(40995, red, blue) == 0) raw.m_presets[6].m_wb.Set(red, blue, 2854.0, 0.0);
  if (v->GetWBPreset(40996, red, blue) == 0) raw.m_presets[0].m_wb.Set(red, blue, 6506.0, 0.00321);
  uint16_t levels[4];
  if (v->GetBlackLevels(levels) == 0) raw.m_blackLevels.Set(levels);
  const int32_t space = v->GetVerivazColorSpace();
  // Colour space 1 and a missing value (-1) give code 0, 2 gives 1, and anything else 255. Below,
  // only code 1 selects the Adobe RGB data; 255 is handled with the sRGB data.
  const int32_t code = space == 1 ? 0 : space == 2 ? 1 : space == -1 ? 0 : 255;
  raw.m_codeTexts[0].SetCodeText(code, raw.m_codeTexts[0].m_text);
  RavZMatrix3 srgb, adobe;
  const bool hasSRGB = v->GetMatrix(41009, srgb) == 0;
  const bool hasAdobe = v->GetMatrix(41010, adobe) == 0;
  if (hasSRGB) RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_SRGB], srgb);
  if (hasAdobe) RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_ADOBERGB], adobe);
  // There is no fallback between the two spaces: if the matrix of the chosen space is missing, the
  // working matrix keeps what the copied raw info held.
  if (code == 1 && hasAdobe) RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], adobe);
  if (code != 1 && hasSRGB) RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], srgb);
  RavZCurve camera, sampled;
  if (v->GetToneCurve(code == 1, camera) == 0 && SampleCurve(camera, &sampled)) raw.m_toneCurve.SetCurve(&sampled);

  // The diagonal belongs to the clipped valid rectangle, so m_validRect must be final by now. The
  // factors are doubles because the squares could overflow an int. An area of 6000 x 4000 gives
  // about 7211, and a radius of about 3606.
  const double d = std::sqrt(double(m_validRect.Width()) * m_validRect.Width() +
                             double(m_validRect.Height()) * m_validRect.Height());
  const double radius = d / 2;
  int32_t high = -1, low = -1;
  const bool hasCodes = v->GetLensCodes(high, low) == 0;
  if (hasCodes && high >= 0 && high <= 2) raw.m_lensCodes[0].SetInt(high);
  if (hasCodes && low >= 0 && low <= 5) raw.m_lensCodes[1].SetInt(low);
  double coeff[4];
  RavZCurve distortion;
  const bool built = v->GetDistortion(41040, coeff) == 0 && SrwDistortion(coeff, radius, &distortion);
  if (built) raw.m_distortion.Set(&distortion, d, true, false);
  // The list is built only when the curve of tag 41040 was usable; that tag also fills its first
  // slot.
  if (hasCodes && built) {
    RavZBuffer<RavERawInfoDistortionMustBe> list;
    bool complete = list.Alloc(4, true) != nullptr;
    static constexpr uint16_t kTags[4] = {41040, 41045, 41046, 41047};
    for (int k = 0; complete && k < 4; ++k) {
      // A missing tag just leaves its slot as allocated, while a tag whose curve cannot be built
      // discards the whole list.
      if (v->GetDistortion(kTags[k], coeff) != 0) continue;
      RavZCurve entry;
      if (!SrwDistortion(coeff, radius, &entry)) {
        complete = false;
        break;
      }
      list[k].Set(&entry, d, true, false);
    }
    if (complete) {
      raw.m_distortionList = list;
      // For lens codes 0 to 2, the curve of tag 41045 replaces the main one of tag 41040, provided
      // it was read.
      if (high >= 0 && high <= 2 && list[1].m_valid) raw.m_distortion = list[1];
    }
  }
  RavZCurve redCurve, blueCurve;
  if (model != 0 && v->GetAberrationCurves(radius, redCurve, blueCurve) == 0)
    raw.m_curvePairs[0].Set(&redCurve, &blueCurve);
  RavZCurve shading;
  if (v->GetShadingCurve(41042, radius, shading) == 0) {
    // One shading curve serves all three channels here; the list below keeps it in the first
    // position only.
    raw.m_shad[0].Set(&shading, &shading, &shading);
    if (raw.m_shadingList.Alloc(3, true)) {
      raw.m_shadingList[0].Set(&shading, nullptr, nullptr);
      RavZCurve second, third;
      // The second and third curves are taken only if the distortion curve was built; otherwise
      // their slots stay as allocated.
      if (built && v->GetShadingCurve(41043, radius, second) == 0) raw.m_shadingList[1].Set(&second, nullptr, nullptr);
      if (built && v->GetShadingCurve(41044, radius, third) == 0) raw.m_shadingList[2].Set(&third, nullptr, nullptr);
    }
  }
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;

  st = v->GetSubIFDStripOffsets(m_strips, 1);
  if (st != 0) return st;
  // With the strip height set to the image height, each row inside the image falls into strip 0.
  // For h = 4000, row 3999 gives index 0 and row 4000 index 1, which GetLineInternal refuses when
  // there is one strip.
  m_rowsPerStrip = h;
  m_bits = v->GetSubIFDBitsPerSample(1);
  int32_t saturation = 0;
  if (maxima) {
    if (v->GetSaturationLevel(saturation) == 0) {
      // The level is clamped because a plain cast would wrap: 70000 would turn into 4464 instead
      // of 65535.
      maxima->SetAll(static_cast<uint16_t>(std::clamp(saturation, 0, 65535)));
    } else if (m_bits == 14) {
      maxima->SetAll(16383);
    }
  }
  const int32_t cfa = v->GetSubIFDCFAPatternCode(1);
  m_pattern = cfa >= 0 && cfa <= 2 ? cfa : 3;
  // Two bytes per sample are more than a packed 12-bit row needs, which is about one and a half.
  // The 14-bit path reads straight into the caller's line.
  if (!RavEAllocBacked(m_rowBuffer, int64_t{w} * 2, storage)) return -1;
  return 0;
}

int16_t RavEISInputBayerSRW::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  // The base pass is already open at this point, so a missing strip or a failed seek has to close
  // it again before the error is returned.
  st = m_strips.GetValidCount() < 1 ? -1 : RavZTiffExifIFD::SeekAbsolute(m_storage, m_strips[0]);
  if (st == 0) return 0;
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerSRW::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line) return 0;
  const int32_t w = imageRect.Width();
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  // The column test avoids the sum x0 + n, which could overflow, and the strip height is tested
  // because it divides the row below.
  if (n < 1 || x0 < 0 || x0 > w - n || row < 0 || m_rowsPerStrip < 1) return -1;
  if (row / m_rowsPerStrip >= m_strips.GetValidCount()) return -1;
  const int64_t s = m_strips[row / m_rowsPerStrip];
  const int32_t r = row % m_rowsPerStrip;
  uint16_t* out = static_cast<uint16_t*>(line);
  if (m_bits == 12) {
    // Two packed samples share three bytes, so a request may begin inside a byte: sample 5 starts
    // at bit 60, halfway through byte 7. The span covers whole bytes, and oddStart tells the
    // unpacker about the half.
    const RavEPacked12Span span = RavEPacked12SpanOf(x0, n);
    if (span.bytes > m_rowBuffer.GetCount()) return -1;
    const int16_t st =
        RavEReadAt(storage, s + int64_t{r} * RavEPacked12RowBytes(w) + span.offset, m_rowBuffer.GetData(), span.bytes);
    if (st != 0) return st;
    RavEUnpack12<RavEPack12MSB>(out, m_rowBuffer.GetData(), span.oddStart, n);
    return 0;
  }
  if (m_bits == 14) {
    const int16_t st = RavEReadAt(storage, s + 2 * (int64_t{w} * r + x0), out, int64_t{n} * 2);
    if (st != 0) return st;
    RavESwapWordsIf(out, n, RavEWordsNeedSwap(false));
    return 0;
  }
  // Depths other than 12 and 14 are not refused by OpenInternal; they fail here, when a row is
  // asked for.
  return -1;
}

int16_t RavEISInputBayerSRW::CloseInternal() {
  m_rowBuffer.Free();
  return 0;
}

// Each path returns 0, so a record that is left alone is no error. Nothing is written until both
// matrices and both tone curves have been read, although only one space is used.
int16_t RavEISInputBayerSRW::MakeUpRawReadParam(RavBRawReadParam* record) {
  RavEImageInfo* info = GetImageInfo();
  RavZTiffExifVerivaz* v = info ? AsVerivaz(info->GetTiffExif()) : nullptr;
  if (!record || !v) return 0;
  RavZMatrix3 held;
  double gamma = 2.2;
  int32_t index = -1, index2 = -1;
  bool cmFlag = false;
  const int32_t cmMethod = record->GetCM(&held, &gamma, &index, &index2, &cmFlag);
  RavZCurve heldCurve;
  RavZCurveRGB heldSet;
  bool newTone = false, toneFlag = false;
  const int32_t toneMethod = record->GetTone(&heldCurve, &heldSet, &newTone, &toneFlag);
  // Work is due only if at least one of the two flags is set and neither method is 0.
  if (!(cmFlag || toneFlag) || cmMethod == 0 || toneMethod == 0) return 0;

  RavZMatrix3 srgb, adobe;
  RavZCurve srgbCurve, adobeCurve, cameraS, cameraA;
  if (v->GetMatrix(41009, srgb) != 0 || v->GetMatrix(41010, adobe) != 0) return 0;
  if (v->GetToneCurve(false, cameraS) != 0 || !SampleCurve(cameraS, &srgbCurve)) return 0;
  if (v->GetToneCurve(true, cameraA) != 0 || !SampleCurve(cameraA, &adobeCurve)) return 0;

  // The space comes from the record's index, not from the camera's setting; an index other than 1
  // means sRGB and is written back as 0.
  const bool adobeSpace = index == 1;
  const RavZMatrix3& matrix = adobeSpace ? adobe : srgb;
  const RavZCurve& m = adobeSpace ? adobeCurve : srgbCurve;
  RavZCurve c, g;
  if (adobeSpace) {
    if (c.MakeGammaToneCurve(1.15, 1.5, 0.461) != 0 || g.MakeGammaCurve(1024, 1 / 2.2, 0, 1.0) != 0) return 0;
  } else {
    if (c.MakeSRGBGammaToneCurve(1.15, 1.5, 0.461) != 0 || g.MakeSRGBCurve(1024, 1.0) != 0) return 0;
  }
  const int32_t space = adobeSpace ? 1 : 0;
  // The record is also updated when only the tone flag is set; it then gets its own held matrix
  // back, with the normalised space index.
  record->SetCM(2, cmFlag ? &matrix : &held, &gamma, &space, &index2, &cmFlag);
  if (toneFlag) {
    // These starting values are the ones curve c was made with, so they give weight 0 and the
    // camera's curve alone.
    double contrast = 1.5, centre = 0.461, gammaValue = 1.15;
    record->GetContrast(&contrast, &centre, &gammaValue, nullptr);
    const double w = BlendWeight(contrast, gammaValue);
    RavZCurve b = g.Compose(c.Compose(m));
    // Both curves are piecewise linear, so their blend can bend at the points of either. The set
    // merges the x values, sorted and without duplicates, and no bend is lost.
    std::set<double> xs;
    for (int32_t i = 0; i < c.GetCount(); ++i) xs.insert(c.GetPoints()[i].x);
    for (int32_t i = 0; i < b.GetCount(); ++i) xs.insert(b.GetPoints()[i].x);
    std::vector<_RAVZVECTOR2> points;
    // At w = 0.25, values of 0.6 from b and 0.4 from c blend to 0.55.
    for (double x : xs) points.push_back({x, b.EvaluateLinear(x, true) * (1 - w) + c.EvaluateLinear(x, true) * w});
    RavZCurve result;
    if (points.size() >= 2 && result.SetPoints(points.data(), static_cast<int32_t>(points.size()), false) == 0)
      record->SetTone(2, &result, nullptr, &newTone, &toneFlag);
  }
  return 0;
}
