// The output side of a pass: from the developed image to the chain's last
// stage.  Band noise and the gain-and-matrix stage when still missing, the
// gain map, shadow correction, sharpening, geometry (reduction, distortion,
// scaling), the colour groups (3-D colour map, UCS detail, back end with its
// colour conversion), rotation, layer compositing, the JPEG re-compression,
// exposure warnings, the full-size stage and the final stage.
//
// Colour order: the record's matrices are between R, G, B vectors, the
// chain's pixels are blue, green, red; every matrix handed to a stage is
// reversed first.
#include <algorithm>
#include <cmath>

#include "RavE/filters/RavEISFilterDistortion.h"
#include "RavE/filters/RavEISFilterPIPEC.h"
#include "RavE/manager/RavEDevelopCalc.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/manager/RavEProcessServices.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPhysicalMemory.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZColorUCS.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Used in two ways: as a relative tolerance in OutputSameRel, and as an absolute one where a
// gamma, the exposure correction or the user tone's position is compared with 1 or with the ends
// of 0..1.
constexpr double kRavEDevelopISManagerOutputSideTolerance = 1e-10;
// Thread-table entries.
constexpr int32_t kEntrySharp[3] = {20, 21, 22};
// Like kEntrySharp, this indexes m_threadMode and m_threadCount, which set how a stage runs its
// threads. The numbers given to PlaceThreadSlot (10 to 16 here) are a separate count: they index
// m_threadStage.
constexpr int32_t kEntryDistortion = 23;
// Caching position 3 in its automatic mode needs this much physical memory.
constexpr uint64_t kCacheMemory = 209715200;
// Points of the lightness curve of the UCS tone stage.
constexpr int32_t kLightnessPoints = 512;

// Serves the change tests on scales and sharpening limits, so that a value differing by no more
// than rounding does not count as a new setting.
bool OutputSameRel(double a, double b) { return RavZEqualRel(a, b, kRavEDevelopISManagerOutputSideTolerance); }

// The geometry stage's interpolation for the distortion group's code: 0,
// the record's default, is nearest neighbour; 4 and 5 the six-sample
// resampling; 2, 3 and every code without a method of its own bilinear (the
// stage fails every line of a code it has no method for).
int32_t DistortionInterpolation(int32_t code) {
  switch (code) {
    case 0: return RAVE_INTERPOLATION_NEAREST;
    case 4:
    case RAVE_INTERPOLATION_REALZOOM: return code;
    default: return RAVE_INTERPOLATION_BILINEAR;
  }
}

// Swaps between the R, G, B order of the record's matrices and the blue, green, red order of the
// pixels. The argument stays as it is, so a caller can go on multiplying in R, G, B order.
RavZMatrix3 Reversed(const RavZMatrix3& m) {
  RavZMatrix3 out;
  m.Reverse(&out);
  return out;
}

// The tone of a development: the curve on linear values, the gamma of the
// output encoding, per-channel linear curves (method 13), the exposure
// correction of the contrast group and whether a contrast curve exists.
struct ToneShape {
  // Fewer than two points means that there is no curve: ToneOf then passes the value through, and
  // the back end is given a null pointer instead of a curve.
  RavZCurve curve;
  // The encoding exponent is 1 / gamma, applied after the curve; 1.0 means no encoding.
  double gamma = 1.0;
  RavZCurveRGB linearCurves;
  // A factor on the output matrix of the back end, not a part of the curve; ToneOf does not apply
  // it.
  double exposureCorrection = 1.0;
  // Makes the tone count as active in GroupColour's new tone mode, next to the tests on the curve
  // and the gamma.
  bool contrast = false;
};

// An explicit identity. Unlike an empty curve it has two points, so the tests for "at least two
// points" treat it as a curve that is present.
RavZCurve LinearCurve() {
  const _RAVZVECTOR2 points[2] = {{0.0, 0.0}, {1.0, 1.0}};
  RavZCurve c;
  c.SetPoints(points, 2, false);
  return c;
}

// The tone group, the user tone's level and the contrast group composed.
// -1 for a method outside the tables and for a contrast divisor of 0 or one
// that is not finite.
int16_t MakeToneShape(ToneShape* out, const RavBRawReadParam& param, const RavERawInfo* raw, double cmGamma,
                     int32_t colourSpace, double exposure2) {
  // The result is built in a local and copied to the output at the end, so a failing method or
  // contrast divisor leaves the caller's shape untouched.
  ToneShape t;
  // Methods 0, 1, 10 to 12 and 13 keep this gamma of the colour matrix. Methods 2 and 3 replace it
  // by 1.0, and method 4 by 2.2 or 1.0, depending on the colour space.
  t.gamma = cmGamma;
  RavZCurve groupCurve;
  RavZCurveRGB groupCurves;
  const int32_t method = param.GetTone(&groupCurve, &groupCurves, nullptr, nullptr);
  switch (method) {
    case 0:
      break;
    case 1:
      // A camera curve that is not valid or has fewer than two points is passed over without an
      // error; the development then has the gamma alone.
      if (raw && raw->m_toneCurve.m_valid && raw->m_toneCurve.m_curve.GetCount() >= 2) t.curve = raw->m_toneCurve.m_curve;
      break;
    case 2:
      t.curve = groupCurve;
      t.gamma = 1.0;
      break;
    case 3:
      t.curve = LinearCurve();
      t.gamma = 1.0;
      break;
    case 4:
      // GroupColour starts the space at -1, so a negative value stands for no output space: the
      // tone is then linear, without encoding.
      if (colourSpace >= 0) {
        t.gamma = 2.2;
      } else {
        t.curve = LinearCurve();
        t.gamma = 1.0;
      }
      break;
    case 10:
    case 11:
    case 12: {
      // The description's three tone tables are its three RGB curve items;
      // the table is the item's green curve.
      const RavERawInfoCurveRGB* item = raw ? &raw->m_curvesRGB[method - 10] : nullptr;
      // The method selects the item by its distance from 10, so method 12 reads m_curvesRGB[2]. An
      // item that is not valid leaves the curve empty, which is no failure.
      if (item && item->m_valid) t.curve = item->m_curves.GetCurve(1);
      break;
    }
    case 13:
      t.linearCurves = groupCurves;
      break;
    default:
      return -1;
  }
  // The user tone's level: a three-point curve through the tone curve's
  // value at (|c| / 100)^1.8 / 10 x the second exposure value.
  int16_t level = 0;
  param.GetUserTone(&level, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (level != 0) {
    // With level 50 and a second exposure value of 1.0: 0.5^1.8 is about 0.287, a tenth of it
    // 0.0287, so the middle point sits near x = 0.029. Level 100 gives 0.1. The clamp keeps a
    // large exposure from moving the point beyond the curve's end.
    const double x = std::clamp(std::pow(std::fabs(level) / 100.0, 1.8) / 10.0 * exposure2, 0.0, 1.0);
    // A separate copy, because t.curve is overwritten below. Without a tone curve the identity
    // stands in, so that there is something to evaluate.
    RavZCurve base = t.curve.GetCount() >= 2 ? t.curve : LinearCurve();
    // At either end the middle point would share its x with an end point. In that case the curve
    // stays as the tone group left it.
    if (x > kRavEDevelopISManagerOutputSideTolerance && x < 1.0 - kRavEDevelopISManagerOutputSideTolerance) {
      const _RAVZVECTOR2 points[3] = {{0.0, base.EvaluateLinear(0.0, true)},
                                      {x, base.EvaluateLinear(x, true)},
                                      {1.0, base.EvaluateLinear(1.0, true)}};
      t.curve.SetPoints(points, 3, false);
    }
  }
  // The contrast group.
  double contrast = 1.0;
  double centre = 0.461;
  double third = 1.0;
  switch (param.GetContrast(&contrast, &centre, &third, nullptr)) {
    case 0:
      break;
    case 2: {
      // The third value is the divisor of the exposure correction below, so it is checked before
      // anything is changed.
      if (!std::isfinite(third) || third == 0.0) return -1;
      RavZCurve shape;
      if (shape.MakeToneCurve(0, contrast, centre, 1.0) != 0) return -1;
      // The contrast shape is composed with the tone and user-tone curve collected so far, which
      // is why this group comes last; without such a curve the shape stands alone.
      t.curve = t.curve.GetCount() >= 2 ? shape.Compose(t.curve) : shape;
      // A third value of 2.0 gives 0.5, by which GroupColour scales the output matrix of the back
      // end.
      t.exposureCorrection = 1.0 / third;
      t.contrast = true;
      break;
    }
    default:
      return -1;
  }
  *out = t;
  return 0;
}

// The 16-bit white of grey through the UCS colour object: lightness of
// count grey levels v / (count - 1) x white.
int16_t GreyLightness(const RavZColorUCS& ucs, int32_t white, double tone(const ToneShape&, double),
                      const ToneShape& shape, RavZCurve* out) {
  // Turns a tone on RGB values into a curve on lightness. One grey ramp goes through the UCS
  // conversion as it is (in to lIn), a second one with the tone applied (after to lOut). Each pair
  // of results, lightness before and lightness after, becomes a point of the curve.
  _RAVZPIXEL48 in[kLightnessPoints];
  _RAVZPIXEL48 after[kLightnessPoints];
  _RAVZPIXEL48 lIn[kLightnessPoints];
  _RAVZPIXEL48 lOut[kLightnessPoints];
  for (int32_t i = 0; i < kLightnessPoints; ++i) {
    // Dividing by the count less one makes the last step 511 / 511 = 1, so the ramp reaches white
    // exactly. With a white of 4095, step 1 is 8.01 and is rounded to 8.
    const double v = static_cast<double>(i) / (kLightnessPoints - 1);
    const uint16_t a = RavZRoundU16(v * white);
    const uint16_t b = RavZRoundU16(tone(shape, v) * white);
    in[i] = _RAVZPIXEL48{{a, a, a}};
    after[i] = _RAVZPIXEL48{{b, b, b}};
  }
  if (ucs.ConvertLine(in, lIn, kLightnessPoints) != 0 || ucs.ConvertLine(after, lOut, kLightnessPoints) != 0)
    return -1;
  // The lightness of untoned white scales both axes, so x ends at 1. The lower bound of 1.0 keeps
  // a conversion that yields 0 for white from causing a division by zero.
  const double top = std::max<double>(1.0, lIn[kLightnessPoints - 1].ch[0]);
  _RAVZVECTOR2 points[kLightnessPoints];
  int32_t n = 0;
  for (int32_t i = 0; i < kLightnessPoints; ++i) {
    const double x = lIn[i].ch[0] / top;
    // Neighbouring grey levels can round to the same lightness. The first of such a run is kept
    // and the later ones are dropped, so n can end below 512.
    if (n > 0 && x <= points[n - 1].x) continue;  // keep x strictly rising
    points[n++] = _RAVZVECTOR2{x, lOut[i].ch[0] / top};
  }
  // With fewer than two distinct lightness values there is no curve to build; the output is then
  // emptied and the call does not fail for that reason.
  return n >= 2 ? out->SetPoints(points, n, false) : out->Clear();
}

// The tone of a linear grey value: the curve, then the output encoding.
double ToneOf(const ToneShape& shape, double v) {
  RavZCurve curve(shape.curve);
  // The curve's result is limited to 0..1 before the encoding, so the power below does not get a
  // negative value from a curve that overshoots.
  double y = curve.GetCount() >= 2 ? std::clamp(curve.EvaluateLinear(v, false), 0.0, 1.0) : v;
  // For example, 0.5 with a gamma of 2.2 becomes 0.5^(1 / 2.2), about 0.73. A gamma of 1 or one
  // that is not positive skips the encoding.
  if (std::fabs(shape.gamma - 1.0) > kRavEDevelopISManagerOutputSideTolerance && shape.gamma > 0.0) y = std::pow(y, 1.0 / shape.gamma);
  return y;
}

}  // namespace

// Runs the groups in chain order. pass.source is the current end of the chain, which a group reads
// and moves on when it places a stage; pass.rebuild tells the later groups that a kept stage may
// not be reused as it is. The first status other than 0 ends the pass, and Modify then keeps its
// previous result and the dirty flag.
int16_t RavEDevelopISManager::RunOutputSide(RavEDevelopPass& pass) {
  using Group = int16_t (RavEDevelopISManager::*)(RavEDevelopPass&);
  // The order in this table is the order of the stages in the chain: the cache lies below the
  // band-noise stages.
  static constexpr Group kUpToGainMap[] = {&RavEDevelopISManager::GroupCaching2, &RavEDevelopISManager::GroupBandNR};
  for (Group g : kUpToGainMap) {
    if (const int16_t status = (this->*g)(pass); status != 0) return status;
  }
  // 3. Gain and matrix when still missing.
  if (!pass.spatialGainDone) {
    // The flag is already set here when GroupBandNR had to build the stage earlier, or when
    // ComputeStartValues found that none is needed; without the test the gains could be applied
    // twice.
    if (BuildSpatialGainStage(&pass.source, pass.raw, &pass.rebuild, pass.redGain, pass.blueGain) != 0) return -1;
    pass.spatialGainDone = true;
  }
  if (const int16_t status = PlaceGainAndMatrix(pass); status != 0) return status;
  // 4-5. Gain map, then the reference point after it.  The gain-map pass
  // ends at its gain-map stage.
  if (const int16_t status = GroupGainMap(pass); status != 0) return status;
  // Leaves before the reference point is written, so m_refGainMap still belongs to the last normal
  // pass after a gain-map pass.
  if (pass.gainMapPlaced) return 0;
  m_refGainMap = pass.source;
  // 6-9. Shadow correction, sharpening, caching position 3.
  static constexpr Group kDetail[] = {&RavEDevelopISManager::GroupShadowCorrect, &RavEDevelopISManager::GroupSharpening,
                                      &RavEDevelopISManager::GroupCaching3};
  for (Group g : kDetail) {
    if (const int16_t status = (this->*g)(pass); status != 0) return status;
  }
  // 10-14. Row doubling, reduction, distortion, slot 13, scaling.
  if (Build2xVStage(&pass.source, &pass.rebuild, pass.fullDevelopment ? 1 : 0) != 0) return -1;
  // The existence of the stage object is not enough: it has to be the current end of the chain.
  // Slot 13 further down is tied to this, although reduction and distortion may come in between.
  const bool doubled = m_builderStages.twoXV && pass.source.GetObject() == m_builderStages.twoXV.GetObject();
  bool reduced = false;
  if (const int16_t status = GroupReduction(pass, &reduced); status != 0) return status;
  // Distortion works on the image after a reduction, which is why GroupDistortion divides the
  // camera's radius by the reduction.
  if (const int16_t status = GroupDistortion(pass); status != 0) return status;
  if (PlaceThreadSlot(pass, 13, doubled) != 0) return -1;
  // GroupScaling uses the same zoom stage and the same remembered scale as GroupReduction and
  // takes out the pyramid. Run after a placed reduction, it would scale a second time or remove
  // the stage just placed.
  if (!reduced) {
    if (const int16_t status = GroupScaling(pass); status != 0) return status;
  }
  // 15. Caching position 4.
  if (const int16_t status = PlaceCachingStage(pass, m_caching[3], m_stageSwitch[3] == 1); status != 0) return status;
  // 16-22. Colour; 23-29. Rotation and the final stages.
  if (const int16_t status = GroupColour(pass); status != 0) return status;
  if (const int16_t status = GroupRotation(pass); status != 0) return status;
  if (const int16_t status = BuildLayerCompositeStage(&pass.source, &pass.rebuild); status != 0) return status;
  return GroupFinalStages(pass);
}

// 1. Caching position 2.
int16_t RavEDevelopISManager::GroupCaching2(RavEDevelopPass& pass) {
  RavZObjContainer<RavEImageServerFilterCache>& cache = m_caching[1];
  const RavEDevelopDemosaicSide& d = m_demosaicSide;
  bool placed = false;
  // A gain-map pass goes without this cache whatever the switch says.
  if (pass.gainMapPass == 0) {
    switch (m_stageSwitch[1]) {
      case 1:
        placed = true;
        break;
      case 2:
        // The automatic mode places the cache when the first caching position is empty, when one
        // of these demosaic-side stages exists, or when the development is reduced. Otherwise the
        // first cache has to do.
        placed = !m_caching[0] || d.kx10.main || d.kx15.main || d.kx16.main || d.kx17.main || d.kx18.main ||
                 d.kx18SR.main || d.kx20 || pass.reduction != 1;
        break;
      default:
        break;
    }
  }
  return PlaceCachingStage(pass, cache, placed);
}

// 2. Band noise, in a full development of a rectangular grid.
int16_t RavEDevelopISManager::GroupBandNR(RavEDevelopPass& pass) {
  // Both levels stay 0 in a reduced development or on a grid whose layout is not 1. The two stage
  // builders at the end are still called then, so that they see the zero level.
  int32_t levels[2] = {0, 0};
  if (pass.fullDevelopment && pass.inputLayout == 1) {
    RavEBandNRLevels(pass.daBandSwitch, pass.daBandLevel, pass.dcLevel, pass.daLowPass, &levels[0], &levels[1]);
    // Band noise is treated after the gains and the matrix. If either level reaches 1 while these
    // are missing, they are placed here, ahead of their usual step, in the same order as there:
    // spatial gain first, then the matrix. With both levels below 1 this is left to step 3.
    if ((levels[0] >= 1 || levels[1] >= 1) && !pass.gainMatrixPlaced) {
      if (!pass.spatialGainDone) {
        if (BuildSpatialGainStage(&pass.source, pass.raw, &pass.rebuild, pass.redGain, pass.blueGain) != 0)
          return -1;
        pass.spatialGainDone = true;
      }
      if (const int16_t status = PlaceGainAndMatrix(pass); status != 0) return status;
    }
  }
  // Channel 1 is green; both band levels are scaled to its white level before they reach the
  // stages.
  const int32_t green = pass.levels.ch[1];
  if (const int16_t status = BuildBandNRStage(&pass.source, &pass.rebuild, RavEScaleBandLevel(levels[0], green));
      status != 0)
    return status;
  return BuildBandNRStage2(&pass.source, &pass.rebuild, RavEScaleBandLevel(levels[1], green));
}

// 4. The gain map of the automatic dodging, only with its process-wide
// switch (off in the engine).
int16_t RavEDevelopISManager::GroupGainMap(RavEDevelopPass& pass) {
  if (RavEChainSwitches::gainMap == 0) return 0;
  // A normal pass uses the map that an earlier gain-map pass left in m_outputSide. It hands over
  // the reduction of the map beside its own, as the two can differ.
  if (pass.gainMapPass == 0)
    return BuildPixelExposureStage(&pass.source, &pass.rebuild, pass.dodgingAmount, pass.reduction,
                                   m_outputSide.gainMapReduction);
  // The gain-map pass: the gain-map stage over the current source, without
  // the result cache, scaled by the green level through the colour matrix;
  // the manager keeps it as the gain map, at this pass's reduction.
  RavEDevelopOutputSide& side = m_outputSide;
  // Set before the reuse test, because RunOutputSide has to end the gain-map pass in both cases,
  // with a kept map as well as with a new one.
  pass.gainMapPlaced = true;
  // The container can hold a stage of another class, so the class is checked as well; a map is
  // kept only if nothing below it was rebuilt.
  if (!pass.rebuild && side.gainMap && side.gainMap->GetClassID() == RAVE_CLASSID_FILTER_PIPEC) return 0;
  RavZObjContainer<RavEISFilterPIPEC> stage(RavENewStage<RavEISFilterPIPEC>());
  if (!stage) return -1;
  int16_t status = stage->SetCacheMan(nullptr);
  if (status == 0) status = stage->SetWhiteLevel(pass.levels.ch[1]);
  if (status == 0) status = stage->SetMatrix(&pass.cmMatrix2);
  if (status == 0) status = stage->SetSource(pass.source);
  if (status != 0) return status;
  // pass.source is not moved on: the map hangs beside the chain and is not a link of it.
  SetGainMap(stage.GetObject(), pass.reduction);
  return 0;
}

// 6. Shadow correction by a table of the camera or a built-in mode.
int16_t RavEDevelopISManager::GroupShadowCorrect(RavEDevelopPass& pass) {
  RavEDevelopOutputSide& side = m_outputSide;
  int32_t index = 0;
  double strength = 1.0;
  // With a method other than 1 the stage of an earlier pass is taken out and the chain goes on
  // without shadow correction.
  if (pass.param->GetShadowCorrect(&index, &strength) != 1) {
    RavEGroupNotPlaced(pass.rebuild, side.shadow);
    return 0;
  }
  const RavERawInfoTables& tables = pass.raw->m_tables;
  // A negative index names a built-in mode and needs no table. From 0 on it selects a camera
  // table, so a missing list or an index at or past its count fails the group instead of reading
  // outside the list.
  if (index >= 0 && (!tables.m_valid || index >= tables.m_tables.GetCount()))
    return RavEGroupFailed(-1, side.shadow);
  const bool changed = index != side.shadowIndex || strength != side.shadowStrength;
  return RavEPlaceLinkedStage(
      pass, side.shadow, changed,
      [&](RavEISFilterShadowCorrect& stage) {
        if (index < 0) return stage.SetMode(index, strength);
        return stage.SetTable(tables.m_tables[index], strength);
      },
      [&] {
        // These are the values that the change test above compares in the next pass.
        side.shadowIndex = index;
        side.shadowStrength = strength;
      });
}

// 7-8. Smart sharpening (three passes with slots 10 and 11), slot 12.
int16_t RavEDevelopISManager::GroupSharpening(RavEDevelopPass& pass) {
  RavEDevelopOutputSide& side = m_outputSide;
  // The three passes belong together, so they are removed together with their Gaussian passes and
  // the slots 10 and 11 between them. Slot 12 is not in the list; it is switched off separately
  // for method 0.
  auto removeAll = [&] {
    RavEGroupNotPlaced(pass.rebuild, side.sharpFirst, side.sharpSecond, side.sharpMain, side.sharpGauss.pass[0],
                       side.sharpGauss.pass[1], m_threadStage[10], m_threadStage[11]);
  };
  // A thread slot can fail while the stage before it reported 0. The 0 is turned into -1 here, as
  // the caller would otherwise take the failure for success.
  auto fail = [&](int16_t status) {
    removeAll();
    return status != 0 ? status : int16_t{-1};
  };
  int32_t v1 = 0, v2 = 5, v4 = 88, v5 = 128, v6 = 64, v7 = 80, v9 = -1, v10 = 0;
  double v3 = 8.0;
  bool v8 = false;
  // A reduced development or an opened page counts as method 0, so sharpening left from a full
  // development is removed.
  const int32_t method =
      pass.fullDevelopment ? pass.param->GetSharp2(&v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9, &v10, nullptr) : 0;
  uint8_t mode = 0;
  switch (method) {
    case 0:
      removeAll();
      return PlaceThreadSlot(pass, 12, false);
    case 1:
      // Method 1 is method 11 with a fixed first value; what the record gave for it is
      // overwritten.
      v1 = 400;
      [[fallthrough]];
    case 11:
      RavEGroupNotPlaced(pass.rebuild, side.sharpGauss.pass[0], side.sharpGauss.pass[1]);
      break;
    case 15:
      // Method 15 smooths the source with Gaussian passes first and then runs the first sharpening
      // pass in its smooth mode.
      if (const int16_t st = BuildGaussianPreprocessStage(&pass.source, &pass.rebuild, 0.7, -1, 0, 1); st != 0)
        return fail(st);
      mode = 1;
      break;
    default:
      return fail(-1);
  }
  // Has to come before the parameters are collected for comparison, so that a change of the
  // dodging flag shows up as a change of the main pass.
  if (pass.dodging) v10 = 256;
  int16_t status = RavEPlaceStage(
      pass, side.sharpFirst, mode != side.sharpMode,
      [&](RavEISFilterSmartSharp3First& stage) {
        RavESetStageThreads(stage, m_threadMode[kEntrySharp[0]], m_threadCount[kEntrySharp[0]]);
        return stage.SetSmoothMode(mode != 0);
      },
      [&] { side.sharpMode = mode; });
  if (status != 0 || PlaceThreadSlot(pass, 10) != 0) return fail(status);
  // v3 goes to two stages: as the limit here and as the threshold of the main pass. Each has its
  // own remembered copy, so that each stage detects a change for itself.
  status = RavEPlaceStage(
      pass, side.sharpSecond, !OutputSameRel(v3, side.sharpLimit) || v7 != side.sharpAllowance,
      [&](RavEISFilterSmartSharp3Second& stage) {
        RavESetStageThreads(stage, m_threadMode[kEntrySharp[1]], m_threadCount[kEntrySharp[1]]);
        const int16_t s = stage.SetLimit(v3, v7);
        return s != 0 ? s : stage.SetChannelLevel(&pass.levels);
      },
      [&] {
        side.sharpLimit = v3;
        side.sharpAllowance = v7;
      });
  if (status != 0 || PlaceThreadSlot(pass, 11) != 0) return fail(status);
  const int32_t params[6] = {v1, v4, v5, v6, v9, v10};
  // The integers are compared exactly and the threshold with the relative tolerance.
  const bool changed = !std::equal(params, params + 6, side.sharpParams) || !OutputSameRel(v3, side.sharpThreshold);
  status = RavEPlaceStage(
      pass, side.sharpMain, changed,
      [&](RavEISFilterSmartSharp3& stage) {
        RavESetStageThreads(stage, m_threadMode[kEntrySharp[2]], m_threadCount[kEntrySharp[2]]);
        const int16_t s = stage.SetParam(v1, v3, v4, v5, v6, v9, v10);
        return s != 0 ? s : stage.SetChannelLevel(&pass.levels);
      },
      [&] {
        std::copy(params, params + 6, side.sharpParams);
        side.sharpThreshold = v3;
      });
  if (status != 0) return fail(status);
  return PlaceThreadSlot(pass, 12);
}

// 9. Caching position 3.
int16_t RavEDevelopISManager::GroupCaching3(RavEDevelopPass& pass) {
  RavZObjContainer<RavEImageServerFilterCache>& cache = m_caching[2];
  bool placed = false;
  switch (m_stageSwitch[2]) {
    case 1:
      placed = true;
      break;
    case 2: {
      // Rotation or distortion makes the stages above read this image out of line order, which is
      // where a cache below them pays off.
      const bool geometry = pass.param->GetRotAffine(nullptr, nullptr, nullptr, nullptr) != 0 ||
                            pass.param->GetDist(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr) != 0;
      RavYPhysicalMemoryProvider* memory = RavYGetPhysicalMemoryProvider();
      // Mode 2 needs a reason and the memory. The reason is a source that can be read in sequence
      // only, or geometry at reduction 1; the memory is 200 MiB (209715200 bytes) or more. Without
      // a memory provider the cache is not placed.
      placed = (pass.source->IsSequentialOnly() || (pass.reduction == 1 && geometry)) && memory &&
               memory->GetPhysicalMemorySize() >= kCacheMemory;
      break;
    }
    default:
      break;
  }
  return PlaceCachingStage(pass, cache, placed);
}

// 11. Reduction by the record's scale in a reduced development.
int16_t RavEDevelopISManager::GroupReduction(RavEDevelopPass& pass, bool* placed) {
  RavEDevelopOutputSide& side = m_outputSide;
  *placed = false;
  // The flag is cleared before this point, so both early returns tell RunOutputSide to try
  // GroupScaling instead.
  if (pass.reduction == 1) return 0;
  const double scale = pass.param->GetScale();
  int32_t pyramid = 0;
  // A pyramid factor other than 0 selects the pyramid stage; 0 together with a true result selects
  // the zoom stage, which takes the scale directly.
  if (!RavEChooseReduction(scale, pass.dodging, &pyramid)) return 0;
  *placed = true;
  const bool changed = !OutputSameRel(scale, side.scale);
  int16_t status = 0;
  if (pyramid != 0) {
    // Pyramid and zoom exclude each other: whichever is not chosen is taken out, so that a stage
    // of an earlier pass does not stay behind.
    RavEGroupNotPlaced(pass.rebuild, side.zoom);
    status = RavEPlaceStage(
        pass, side.pyramid, changed || pyramid != side.pyramidFactor,
        [&](RavEISFilterPyramid& stage) {
          const int16_t s = stage.SetReduction(pyramid);
          return s != 0 ? s : stage.SetRegionFactor(1);
        },
        [&] {
          side.scale = scale;
          side.pyramidFactor = pyramid;
        });
  } else {
    RavEGroupNotPlaced(pass.rebuild, side.pyramid);
    status = RavEPlaceStage(
        pass, side.zoom, changed, [&](RavEISFilterFZoom& stage) { return stage.SetScale(scale); },
        [&] { side.scale = scale; });
  }
  return status == 0 ? 0 : RavEGroupFailed(status, side.pyramid, side.zoom);
}

// 14. Scaling by the record's scale when no reduction was placed.
int16_t RavEDevelopISManager::GroupScaling(RavEDevelopPass& pass) {
  RavEDevelopOutputSide& side = m_outputSide;
  const double scale = pass.param->GetScale();
  // This group runs when no reduction was placed, so a pyramid left by an earlier reduced pass has
  // to go even if the scale is 1.
  RavEGroupNotPlaced(pass.rebuild, side.pyramid);
  if (OutputSameRel(scale, 1.0)) {
    RavEGroupNotPlaced(pass.rebuild, side.zoom);
    return 0;
  }
  const int16_t status = RavEPlaceStage(
      pass, side.zoom, !OutputSameRel(scale, side.scale), [&](RavEISFilterFZoom& stage) { return stage.SetScale(scale); },
      [&] { side.scale = scale; });
  return status == 0 ? 0 : RavEGroupFailed(status, side.zoom);
}

// 12. Distortion and rotation, with the fill of the area without source
// data.
int16_t RavEDevelopISManager::GroupDistortion(RavEDevelopPass& pass) {
  RavEDevelopOutputSide& side = m_outputSide;
  const RavBRawReadParam& param = *pass.param;
  double factor = 1.0, further = 0.5, fifth = 0.0, cx = 0.5, cy = 0.5;
  int32_t codes[2] = {0, 1};
  RavZCurve curve;
  int32_t method = param.GetDist(&factor, &curve, &codes[0], &codes[1], &further, &fifth, &cx, &cy);
  double rotation[4] = {0.0, 0.0, 0.0, 0.0};
  const int32_t rotMethod = param.GetRotAffine(&rotation[0], &rotation[1], &rotation[2], &rotation[3]);
  // The camera's distortion curve, with its diagonal for the reduced image.
  bool useCamera = true;
  param.GetDistUseCamera(&useCamera);
  RavZCurve camera;
  double radius = 0.0;
  if (useCamera && pass.raw->m_distortion.m_valid) {
    camera = pass.raw->m_distortion.m_curve;
    // The radius is given for the full image: 3000 at a reduction of 2 becomes 1500. Without a
    // valid camera curve, or with its use switched off, the curve stays empty and the radius 0.
    radius = pass.raw->m_distortion.m_scale / pass.reduction;
  }
  {
    double x = 0.5, y = 0.5;
    if (RavERawCentre(pass.raw, &x, &y)) {
      // A centre in the raw description takes precedence over the one in the record.
      cx = x;
      cy = y;
    }
  }
  // Method adjustment.
  const bool rotating =
      rotMethod != 0 && (rotation[0] != 0.0 || rotation[1] != 0.0 || rotation[2] != 0.0 || rotation[3] != 0.0);
  if (method == 10) {
    // The camera's two curves blended point by point with the extra factor.
    const double f = param.GetDistExtraFactor();
    const RavZBuffer<RavERawInfoDistortionMustBe>& list = pass.raw->m_distortionList;
    // The blend pairs points by index, so it needs two curves of equal length with at least two
    // points.
    if (list.GetCount() >= 2 && list[0].m_curve.GetCount() >= 2 &&
        list[0].m_curve.GetCount() == list[1].m_curve.GetCount()) {
      const int32_t n = list[0].m_curve.GetCount();
      RavZBuffer<_RAVZVECTOR2> points;
      if (!points.Alloc(n, true)) return RavEGroupFailed(-1, side.distortion, side.fill);
      for (int32_t i = 0; i < n; ++i) {
        const _RAVZVECTOR2& a = list[0].m_curve.GetPoints()[i];
        const _RAVZVECTOR2& b = list[1].m_curve.GetPoints()[i];
        // The x values are those of the first curve. With f = 0.25, y values of 1.0 and 1.2 give
        // 0.75 + 0.3 = 1.05.
        points[i] = _RAVZVECTOR2{a.x, a.y * (1.0 - f) + b.y * f};
      }
      curve.SetPoints(points.GetData(), n, false);
    } else {
      // With an empty curve method 2 cannot take the curve variant below; it falls to the
      // parametric model if the factor is positive or the image is rotated.
      curve.Clear();
    }
    method = 2;
  } else if (method == 0 && camera.GetCount() >= 2) {
    // No distortion was asked for, but the camera brings a curve: it is applied through the
    // combined model with the factor read above.
    method = 3;
    curve = camera;
  } else if (method == 0 && rotating) {
    method = 3;
    // Rotation alone: the factor of 0 takes the distortion out of the model, and the stage is
    // still placed because the parametric test also accepts a rotation.
    factor = 0.0;
  } else if (method == 1) {
    // The input's own distortion curve is the camera's.
    curve = camera;
  }
  codes[0] = DistortionInterpolation(codes[0]);
  if (pass.reduction >= 4) codes[1] = 2;
  // Method 3 does not get here even with a curve; it uses the combined model. The difference
  // matters below, as the fill stage belongs to the combined model.
  const bool curveVariant = (method == 1 || method == 2) && curve.GetCount() >= 2 && factor > 0.0;
  const bool parametric = !curveVariant && (method == 1 || method == 2 || method == 3) && (factor > 0.0 || rotating);
  if (!curveVariant && !parametric) {
    RavEGroupNotPlaced(pass.rebuild, side.distortion, side.fill);
    return 0;
  }
  // The method is stored in front of the four values, so that a change of method counts as a
  // change even if the values are equal.
  const double rot[5] = {static_cast<double>(rotMethod), rotation[0], rotation[1], rotation[2], rotation[3]};
  const double values[3] = {factor, further, fifth};
  // The codes are compared after their mapping. Record codes 2 and 3, for instance, both mean
  // bilinear, and switching between them does not set the stage anew.
  bool changed = method != side.distMethod || codes[0] != side.distCodes[0] || codes[1] != side.distCodes[1] ||
                 !curve.Equals(side.distCurve) || cx != side.distCentre[0] || cy != side.distCentre[1] ||
                 radius != side.distRadius;
  for (int32_t i = 0; i < 3; ++i) changed = changed || values[i] != side.distValues[i];
  for (int32_t i = 0; i < 5; ++i) changed = changed || rot[i] != side.distRotation[i];
  // SetCombinedModel receives this region inside the configuring lambda. If the stage is kept and
  // the lambda does not run, nothing is written here, so the kept fill stage is looked at before
  // the region is tested for emptiness.
  RavERegion fill;
  const int16_t status = RavEPlaceLinkedStage(
      pass, side.distortion, changed,
      [&](RavEISFilterDistortion& stage) {
        RavESetStageThreads(stage, m_threadMode[kEntryDistortion], m_threadCount[kEntryDistortion]);
        int16_t s = stage.SetInterpolation(codes[0]);
        if (s == 0) s = stage.SetFitMode(codes[1]);
        if (s == 0) s = stage.SetRotation(rotMethod != 0 ? rotation[0] : 0.0);
        if (s == 0 && rotMethod != 0) s = stage.SetPerspective(rotation[1], rotation[2], RAVE_DISTORTION_DEFAULT_VIEW);
        if (s == 0) s = stage.SetCenter(cx, cy);
        if (s != 0) return s;
        if (curveVariant) return stage.SetDistortionCurve(factor, &curve, radius, nullptr);
        return stage.SetCombinedModel(factor, further, fifth, curve.GetCount() >= 2 ? &curve : nullptr, radius,
                                      &fill, 0.0, false, false);
      },
      [&] {
        side.distMethod = method;
        std::copy(codes, codes + 2, side.distCodes);
        side.distCurve = curve;
        side.distCentre[0] = cx;
        side.distCentre[1] = cy;
        side.distRadius = radius;
        std::copy(values, values + 3, side.distValues);
        std::copy(rot, rot + 5, side.distRotation);
      });
  if (status != 0) return RavEGroupFailed(status, side.distortion, side.fill);
  // The fill follows a parametric stage whose region of valid output is not
  // empty; a kept stage keeps its fill.
  if (curveVariant) {
    RavEGroupNotPlaced(pass.rebuild, side.fill);
    return 0;
  }
  if (side.fill && !pass.rebuild) {
    pass.source = side.fill.GetObject();
    return 0;
  }
  if (fill.IsEmpty()) {
    RavEGroupNotPlaced(pass.rebuild, side.fill);
    return 0;
  }
  const int16_t st = RavEPlaceStage(
      pass, side.fill, true, [&](RavEISFilterFillRegion& stage) { return stage.SetRegion(&fill, true); }, [] {});
  return st == 0 ? 0 : RavEGroupFailed(st, side.distortion, side.fill);
}

// 16-22. Colour matrix and tone, 3-D colour map, noise reduction after it,
// saturation, detail in UCS space, output matrix and the back end.
int16_t RavEDevelopISManager::GroupColour(RavEDevelopPass& pass) {
  RavEDevelopOutputSide& side = m_outputSide;
  const RavBRawReadParam& param = *pass.param;
  auto fail = [&] {
    // Whichever step fails, the stages of the whole colour group are given up together and the
    // status is -1, so no half-built colour path is left in place.
    return RavEGroupFailed(-1, side.map3D, side.ucsTo, side.usmGauss.pass[0], side.usmGauss.pass[1], side.usm,
                           side.lab, side.ucsTone, side.ucsFrom, side.backEnd);
  };
  // 16. Matrix, gamma, colour space; the 3-D mapping ids; the tone.
  RavZMatrix3 matrix;
  double gamma = 1.0;
  int32_t space = -1;
  if (RavECalcColorMatrix(&matrix, &gamma, &space, param, pass.raw) != 0) return fail();
  int32_t list[RavBRawReadParam::k3DTableListSize];
  param.Get3DTableList(list);
  int32_t mappingId = 0;
  int32_t listCount = 0;
  if (RavEMappingIdOf(param.Get3DTableCode(), list, &mappingId, &listCount) != 0) return fail();
  ToneShape tone;
  // Needs the gamma and the colour space from the matrix calculation above, so the order of the
  // two calls matters.
  if (MakeToneShape(&tone, param, pass.raw, gamma, space, pass.exposure2) != 0) return fail();
  bool newToneMode = false;
  param.GetTone(nullptr, nullptr, &newToneMode, nullptr);
  // The new tone mode counts only if there is something to apply. The tone then moves from the
  // back end into the UCS stages.
  const bool toneActive = newToneMode && (tone.curve.GetCount() >= 2 || std::fabs(tone.gamma - 1.0) > kRavEDevelopISManagerOutputSideTolerance ||
                                          tone.contrast);

  // 17. 3-D colour map: the colour matrix is applied here, in the output
  // space's primaries, and the back end then only encodes.
  const bool mapPlaced =
      mappingId != 0 || pass.fineColor || pass.usm || toneActive || (pass.daLowPass > 0 && !pass.nrPlaced);
  RavZObjContainer<RavZColor3DMapping> mapping;
  if (mapPlaced) {
    const RavZMatrix3 conversion = Reversed(matrix);
    if (mappingId != 0) {
      // One entry longer than the list and zeroed, so that the copied ids are followed by a 0 even
      // when the list is full.
      int32_t ids[RavBRawReadParam::k3DTableListSize + 1] = {};
      std::copy(list, list + listCount, ids);
      if (listCount < 2) {
        RavELookup3DMapping(&mapping, mappingId);
      } else {
        RavE::Search3DMapping(&mapping, ids);
      }
    }
    // One and a half times the level of channel 0, held within 16 bits: 16383 gives 24574, while
    // 60000 gives 90000 and is cut to 65535.
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(pass.levels.ch[0] * int64_t{3} / 2, 65535));
    const bool changed = mappingId != side.map3DId || conversion.NotNearlyEquals(side.map3DMatrix);
    const int16_t status = RavEPlaceLinkedStage(
        pass, side.map3D, changed,
        [&](RavEISFilter3DCM& stage) {
          stage.SetMatrix(conversion);
          stage.SetColor3DMapping(mapping);
          return stage.SetLimit(limit);
        },
        [&] {
          side.map3DId = mappingId;
          side.map3DMatrix = conversion;
        });
    if (status != 0) return fail();
    // The map stage has applied the colour matrix. Without the reset the back end would apply it
    // again; saturation and output matrix below now start from the identity.
    matrix.SetIdentity();
  } else {
    RavEGroupNotPlaced(pass.rebuild, side.map3D);
  }
  // An id of 0 or a lookup without a result leaves the mapping empty, and the slot is then
  // switched off although the map stage is there.
  if (PlaceThreadSlot(pass, 14, mapPlaced && static_cast<bool>(mapping)) != 0) return fail();

  // 18. Noise reduction after colour mapping.
  if (pass.fullDevelopment && !pass.nrPlaced) {
    if (BuildNRStage(&pass.source, &pass.rebuild, 0, pass.daLowPass, -1.0, -1) != 0) return fail();
    // Either of the builder's two noise-reduction stages counts as placed.
    pass.nrPlaced = m_builderStages.nr || m_builderStages.nr2;
  }

  // 19. Saturation.
  {
    int32_t level = 100;
    RavZMatrix3 given;
    given.SetIdentity();
    const int32_t method = param.GetSat(&level, &given, nullptr);
    RavZMatrix3 saturation;
    saturation.SetIdentity();
    switch (method) {
      case 0:
        break;
      case 2:
        // The level is a percentage: 100 gives a factor of 1.0, 150 gives 1.5.
        RavZMat3SetSaturation(&saturation, level / 100.0);
        break;
      case 3:
        saturation = given;
        break;
      case 30:
      case 31:
      case 32: {
        const RavERawInfoMatrix& camera = pass.raw->m_matrices19[method - 30];
        // Methods 30 to 32 pick the camera matrix 0 to 2. One that is not valid leaves the
        // identity, so the saturation stays unchanged and the pass goes on.
        if (camera.m_valid) saturation = camera.m_matrix;
        break;
      }
      default:
        return fail();
    }
    matrix = saturation.Multiply(matrix);
  }

  // 20. Detail in UCS space.
  if (pass.fineColor || pass.usm || toneActive) {
    // The working primaries are the output space's; its RGB-to-XYZ
    // metrics are those of the standard space.
    RavZMatrix3 metrics;
    {
      RavZVector2 primaries[3];
      RavZVector2 white;
      if (RavZColorCIE::GetSRGBPrimaries(primaries, &white) != 0 ||
          RavZColorCIE::MakeRGBToXYZMatrix(&metrics, primaries, white, true) != 0)
        return fail();
    }
    const RavZChannelInfo levels = pass.levels;
    int16_t status = RavEPlaceLinkedStage(
        pass, side.ucsTo, false,
        [&](RavEISFilterUCS& stage) {
          const uint16_t maxima[4] = {levels.ch[0], levels.ch[1], levels.ch[2], levels.ch[3]};
          const int16_t s = stage.SetSourceMaxValues(maxima);
          return s != 0 ? s : stage.SetRGBMerticsReversed(metrics);
        },
        [] {});
    if (status != 0 || PlaceThreadSlot(pass, 15) != 0) return fail();
    if (pass.usm) {
      double radius = 1.0, threshold = 0.0;
      int32_t amount = 0;
      param.GetUSM(&amount, &radius, &threshold);
      pass.rebuild = true;  // the unsharp mask is made anew in every pass that places it
      // Turns the strength in 1/25600 back into a percentage: an amount of 150 was stored as
      // 38400, and 38400 x 100 / 25600 is 150 again.
      if (BuildGaussianStage(&pass.source, &pass.rebuild, radius, pass.usmStrength * 100 / 25600, -1, 0,
                             RavZRound(threshold)) != 0)
        return fail();
    } else {
      RavEGroupNotPlaced(pass.rebuild, side.usmGauss.pass[0], side.usmGauss.pass[1], side.usm);
    }
    if (pass.fineColor) {
      RavZBufferRAVZVECTOR3 from;
      RavZBufferRAVZVECTOR3 to;
      param.GetFineColorControl(&from, &to);
      status = RavEPlaceLinkedStage(
          pass, side.lab, false,
          [&](RavEISFilterLABTransform& stage) {
            return stage.SetPoints(from.GetData(), to.GetData(), std::min(from.GetValidCount(), to.GetValidCount()));
          },
          [] {});
      if (status != 0) return fail();
    } else {
      RavEGroupNotPlaced(pass.rebuild, side.lab);
    }
    if (toneActive) {
      RavZCurve lightness;
      RavZObjContainer<RavZColorUCS> ucs;
      // The lightness curve is computed with the colour object that the first UCS stage holds, so
      // its x axis fits the lightness of the pixels arriving here. The green level serves as
      // white.
      if (side.ucsTo->GetHeldObject(&ucs) != 0 ||
          GreyLightness(*ucs.GetObject(), levels.ch[1], ToneOf, tone, &lightness) != 0)
        return fail();
      status = RavEPlaceStage(
          pass, side.ucsTone, !lightness.Equals(side.ucsToneCurve),
          [&](RavEISDevelopNonlinear& stage) {
            const int16_t s = stage.SetInputScale(2.0);
            return s != 0 ? s : stage.SetLightnessCurve(&lightness);
          },
          [&] { side.ucsToneCurve = lightness; });
      if (status != 0) return fail();
    } else {
      RavEGroupNotPlaced(pass.rebuild, side.ucsTone);
    }
    // The way back uses the same levels and the same metrics as the stage that led into UCS space;
    // if they differed, the round trip itself would shift colours.
    status = RavEPlaceLinkedStage(
        pass, side.ucsFrom, false,
        [&](RavEISFilterUCS& stage) {
          const int16_t s = stage.SetMaxValues(levels.ch[0], levels.ch[1], levels.ch[2], levels.ch[3]);
          return s != 0 ? s : stage.SetRGBMerticsReversed(metrics);
        },
        [] {});
    if (status != 0 || PlaceThreadSlot(pass, 16) != 0) return fail();
  } else {
    RavEGroupNotPlaced(pass.rebuild, side.ucsTo, side.usmGauss.pass[0], side.usmGauss.pass[1], side.usm, side.lab,
                       side.ucsTone, side.ucsFrom, m_threadStage[15], m_threadStage[16]);
  }

  // 21. Output matrix.
  {
    RavZMatrix3 output;
    if (param.GetOF(&output) == 2 && !output.IsIdentity()) matrix = output.Multiply(matrix);
  }

  // 22. Back end with the colour conversion.
  RavZColorMatch match;
  // If the UCS stage has applied the tone, the back end gets no curve and a gamma of 1.0;
  // otherwise the tone would act twice. The linear curves below are left out for the same reason.
  RavZCurve toneCurve = toneActive ? RavZCurve() : tone.curve;
  const double toneGamma = toneActive ? 1.0 : tone.gamma;
  match.SetToneParams(toneGamma, 4095.0, toneCurve.GetCount() >= 2 ? &toneCurve : nullptr, 100.0, 1.0, 1.0, 1.0);
  if (!toneActive && tone.linearCurves.IsActive()) match.SetLinearCurves(&tone.linearCurves);
  // Reversed after the last product, because the matrices above are multiplied in R, G, B order.
  // The exposure factor scales the whole matrix and can therefore follow.
  RavZMatrix3 output = Reversed(matrix);
  if (std::fabs(tone.exposureCorrection - 1.0) > kRavEDevelopISManagerOutputSideTolerance) output = RavZMat3Scale(output, tone.exposureCorrection);
  match.SetOutputMatrix(&output);
  RavZCurveRGB curves;
  {
    int16_t level = 0;
    RavZCurve c[4];
    int32_t types[4] = {1, 1, 1, 1};
    if (param.GetUserTone(&level, &c[0], &types[0], &c[1], &types[1], &c[2], &types[2], &c[3], &types[3]) == 1) {
      RavZCurve out[3];
      MakeUpRGBCurves(&out[0], &out[1], &out[2], c[1], types[1] != 0, c[2], types[2] != 0, c[3], types[3] != 0, c[0],
                      types[0] != 0);
      // The curves stay empty unless the user tone's method is 1. As they take part in the change
      // test below, switching the user tone off also counts as a change.
      curves.Set(&out[0], &out[1], &out[2]);
      match.SetToneCurves(&curves);
    }
  }
  const int32_t format = m_outputFormat == -2 ? RAVE_PIXEL_RGBA32 : m_outputFormat;
  // The two formats with 16 bits per channel have their white at 65535; the others are given 255.
  const uint16_t top = format == RAVE_PIXEL_RGB48 || format == RAVE_PIXEL_RGBA64 ? 65535 : 255;
  const bool changed = match != side.match || format != side.backEndFormat || !curves.Equals(side.backEndCurves);
  const RavZChannelInfo levels = pass.levels;
  const int16_t status = RavEPlaceLinkedStage(
      pass, side.backEnd, changed,
      [&](RavEImageServerFilterBackEnd& stage) {
        int16_t s = stage.SetOutputDepth(format);
        if (s == 0) s = stage.SetChannelBits(top, top, top, top);
        if (s == 0) s = stage.SetSourceWhite(&levels);
        if (s == 0) s = stage.SetColorMatch(&match);
        return s;
      },
      [&] {
        side.match = match;
        side.backEndFormat = format;
        side.backEndCurves = curves;
      });
  if (status != 0) return fail();
  // Written in every pass that gets here, whether or not the stage was set anew, so the image
  // information follows the current colour space. A space outside 0 to 2, such as -1, has no
  // profile.
  if (RavEImageInfo* info = side.backEnd->GetImageInfo()) {
    info->SetColorSpace(space);
    info->SetColorMatch(&match);
    info->SetIccProfile(space >= 0 && space <= 2 ? RavEGetICCProfileSlot(space) : nullptr);
  }
  return 0;
}

// 23. Rotation by the composed orientation.
int16_t RavEDevelopISManager::GroupRotation(RavEDevelopPass& pass) {
  RavEDevelopOutputSide& side = m_outputSide;
  // 1 is the TIFF code for an upright image; it holds if the file's orientation is not to be
  // applied or the input has no image information.
  int32_t file = 1;
  if (m_applyFileOrientation != 0) {
    if (RavEImageInfo* info = pass.input->GetImageInfo()) file = info->GetOrientation();
  }
  const int32_t orientation = RavZTiffExifBasicFunctions::ComposeOrientation(file, m_orientation);
  // The test is on the composed code, so a file orientation and a manager orientation that cancel
  // each other need no stage.
  if (orientation == 1) {
    RavEGroupNotPlaced(pass.rebuild, side.rotate);
    return 0;
  }
  const int16_t status = RavEPlaceLinkedStage(
      pass, side.rotate, orientation != side.orientation,
      [&](RavEImageServerFilterRotateMirror& stage) { return stage.SetOrientationCode(orientation); },
      [&] { side.orientation = orientation; });
  return status == 0 ? 0 : RavEGroupFailed(status, side.rotate);
}

// 25-29. JPEG re-compression, exposure warnings, colour management, full
// size and the final stage.
int16_t RavEDevelopISManager::GroupFinalStages(RavEDevelopPass& pass) {
  RavEDevelopOutputSide& side = m_outputSide;
  const RavEDevelopOutputSettings& out = m_outputSettings;
  // 25.
  const int32_t jpegMode = out.jpegMode;
  // The stage works on a full development in 8-bit RGBA; with another format, or a mode outside 28
  // to 30, it is taken out without an error.
  if (pass.fullDevelopment && pass.source->GetPixelFormat() == RAVE_PIXEL_RGBA32 && jpegMode >= 28 &&
      jpegMode <= 30) {
    const int32_t values[3] = {jpegMode, out.jpegQuality[0], out.jpegQuality[1]};
    const RavZRect rect = out.jpegRect;
    const int16_t status = RavEPlaceLinkedStage(
        pass, side.jpeg, !std::equal(values, values + 3, side.jpegValues) || !(rect == side.jpegRect),
        [&](RavEISFilterJPEG& stage) {
          const int16_t s = stage.SetParams(values[0], values[1], values[2]);
          return s != 0 ? s : stage.SetOrigin(RavZPoint(rect.left, rect.top));
        },
        [&] {
          std::copy(values, values + 3, side.jpegValues);
          side.jpegRect = rect;
        });
    if (status != 0) return RavEGroupFailed(status, side.jpeg);
  } else {
    RavEGroupNotPlaced(pass.rebuild, side.jpeg);
  }
  // 26. Built anew in every pass that places it.  The manager keeps the
  // levels as (high, low, third); the stage takes (under, over,
  // zero-channel).
  if (m_warning[0] != -1.0 || m_warning[1] != -1.0 || m_warning[2] != -1.0) {
    const int16_t status = RavEPlaceStage(
        pass, side.warning, true,
        [&](RavEISFilterWarning& stage) { return stage.SetWarningLevel(m_warning[1], m_warning[0], m_warning[2]); },
        [] {});
    if (status != 0) return RavEGroupFailed(status, side.warning);
  } else {
    RavEGroupNotPlaced(pass.rebuild, side.warning);
  }
  // 27. Colour management through the held transform, built anew in every
  // pass that places it; the development's output format (32 when unset;
  // the stage refuses formats other than 32 and 64, which fails the pass).
  if (out.colorTransform) {
    const int32_t format = m_outputFormat == -2 ? RAVE_PIXEL_RGBA32 : m_outputFormat;
    const int16_t status = RavEPlaceStage(
        pass, side.cms, true,
        [&](RavEISFilterCmsTransform& stage) {
          const int16_t st = stage.SetTransform(out.colorTransform);
          return st != 0 ? st : stage.SetOutputFormat(format);
        },
        [] {});
    if (status != 0) return RavEGroupFailed(status, side.cms);
  } else {
    RavEGroupNotPlaced(pass.rebuild, side.cms);
  }
  // 28.
  if (pass.fullSize != 0) {
    const int16_t status =
        RavEPlaceStage(pass, side.fullSize, false, [](RavEISFilterFullSize&) { return int16_t{0}; }, [] {});
    if (status != 0) return RavEGroupFailed(status, side.fullSize);
  } else {
    RavEGroupNotPlaced(pass.rebuild, side.fullSize);
  }
  // 29. Always placed.
  const uint8_t grey = out.greyFill;
  // Because this stage is placed in every normal pass, it becomes pass.source last and is what
  // Modify stores as the manager's result.
  const int16_t status = RavEPlaceLinkedStage(
      pass, side.final, grey != side.greyFill,
      [&](RavEISFilterNop& stage) {
        if (grey == 0) return int16_t{0};
        // Eight bytes hold the largest pixel, four channels of 16 bits. The format is asked of the
        // stage itself, so the fill matches what the chain delivers here; a format without a grey
        // pixel fails the group.
        uint8_t pixel[8];
        int32_t size = 0;
        if (RavEGreyFillPixel(stage.GetPixelFormat(), pixel, &size) != 0) return int16_t{-1};
        return stage.SetFillPixel(pixel);
      },
      [&] { side.greyFill = grey; });
  return status == 0 ? 0 : RavEGroupFailed(status, side.final);
}

// --- Output settings --------------------------------------------------------------------------

void RavEDevelopISManager::SetJpegRecompression(int32_t mode, int32_t quality, int32_t chromaMethod,
                                                const RavZRect& rect) {
  m_outputSettings.jpegMode = mode;
  m_outputSettings.jpegQuality[0] = quality;
  m_outputSettings.jpegQuality[1] = chromaMethod;
  m_outputSettings.jpegRect = rect;
  // Without the mark Modify would take its early return and hand out the chain with the old
  // settings; the other setters below set it for the same reason.
  m_dirty = 1;
}

void RavEDevelopISManager::SetGreyFill(bool on) {
  // Stored as 0 or 1, which GroupFinalStages compares with the remembered value to see whether the
  // final stage needs its fill set again.
  m_outputSettings.greyFill = on ? 1 : 0;
  m_dirty = 1;
}

// An empty container switches colour management off: GroupFinalStages then takes the transform
// stage out in the next pass.
void RavEDevelopISManager::SetColorTransform(const RavZObjContainer<RavZcmsTransform>& transform) {
  m_outputSettings.colorTransform = transform;
  m_dirty = 1;
}
