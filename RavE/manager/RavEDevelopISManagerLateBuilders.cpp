// The stage-group builders the demosaic and output sides call: the first
// colour-noise family, band noise, pixel exposure of the automatic dodging,
// the Gaussian groups, layer compositing and the output curves.
//
// Each follows the builder contract of the chain: it takes the running
// source and the pass's rebuild flag, keeps its stages while nothing they
// depend on changed and the flag is clear, else builds them anew and sets
// the flag, and makes its last stage the running source.  A builder that
// fails empties the containers of its group (the stages made so far would
// otherwise stay configured halfway or linked to a stale source).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr double kRavEDevelopISManagerLateBuildersTolerance = 1e-10;
// Thread-table entries of the stages built here.
constexpr int32_t kBandEntries[2][3] = {{12, 13, 14}, {15, 16, 17}};
constexpr int32_t kGaussianPassEntry = 18;
constexpr int32_t kGaussianEntry = 19;
// The band stages' half width and the first group's margin.
constexpr int32_t kBandWidth = 32;
// The Gaussian kernels' cut-off and base.
constexpr double kCutoff = 0.005;
constexpr double kE = 2.718281828459045;

// Evaluates a curve the way the output curves are made: a spline unless it
// has exactly two points or the spline flag is clear, clamped.
double Evaluate(RavZCurve& curve, bool spline, double x) {
  if (spline && curve.GetCount() != 2) return curve.EvaluateSpline(x, 0, 0, true);
  return curve.EvaluateLinear(x, true);
}

}  // namespace

// --- DC pair --------------------------------------------------------------------------------------

int16_t RavEDevelopISManager::BuildDCStage(RavZObjContainer<RavEISDevelopDCPreprocess>* preContainer,
                                           RavEImageHolder* source, RavZObjContainer<RavEISDevelopDC>* mainContainer,
                                           const bool* force, bool rebuildAll, bool option1, bool* remembered1,
                                           bool option2, bool* remembered2, int32_t preCount, int32_t preMode,
                                           int32_t mainCount, int32_t mainMode) {
  return RavEBuildDCPair(preContainer, source, mainContainer, force, rebuildAll, option1, remembered1, option2,
                         remembered2, preCount, preMode, mainCount, mainMode);
}

int16_t RavEDevelopISManager::BuildDCSRStage(RavZObjContainer<RavEISDevelopDCSRPreprocess>* preContainer,
                                             RavEImageHolder* source,
                                             RavZObjContainer<RavEISDevelopDCSR>* mainContainer, const bool* force,
                                             bool rebuildAll, bool option1, bool* remembered1, bool option2,
                                             bool* remembered2, int32_t preCount, int32_t preMode, int32_t mainCount,
                                             int32_t mainMode) {
  return RavEBuildDCPair(preContainer, source, mainContainer, force, rebuildAll, option1, remembered1, option2,
                         remembered2, preCount, preMode, mainCount, mainMode);
}

int16_t RavEDevelopISManager::BuildS452SStage(RavEImageHolder* source, bool* rebuild, int32_t* remembered,
                                              int32_t level) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  return RavEBuildS452S(source, rebuild, &d.s452s, &d.s452sSecond, &d.s452sBackEnd, remembered, level,
                        kRavEPixelFormatKX1xSR);
}

int16_t RavEDevelopISManager::BuildS2SStage(RavEImageHolder* source, bool* rebuild, int32_t* remembered, int32_t level) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  return RavEBuildS2S(source, rebuild, &d.s2s, &d.s2sBackEnd, remembered, level);
}

// --- Colour-noise passes ------------------------------------------------------------------------

int16_t RavEDevelopISManager::BuildCromaNRPreprocessStage(bool* rebuild, RavEImageHolder* source,
                                                          RavZObjContainer<RavEISFilterCromaNRPreprocess>* container,
                                                          bool force, int32_t level, double ratio1, double ratio2,
                                                          RavECromaMemory* memory, int32_t count, int32_t mode,
                                                          const bool flags[5]) {
  return RavEBuildCromaPass(rebuild, source, container, force, level, ratio1, ratio2, memory, count, mode, flags);
}

int16_t RavEDevelopISManager::BuildCromaNRHStage(bool* rebuild, RavEImageHolder* source,
                                                 RavZObjContainer<RavEISFilterCromaNRH>* container, bool force,
                                                 int32_t level, double ratio1, double ratio2, RavECromaMemory* memory,
                                                 int32_t count, int32_t mode, const bool flags[5]) {
  return RavEBuildCromaPass(rebuild, source, container, force, level, ratio1, ratio2, memory, count, mode, flags);
}

int16_t RavEDevelopISManager::BuildCromaNRVStage(bool* rebuild, RavEImageHolder* source,
                                                 RavZObjContainer<RavEISFilterCromaNRV>* container, bool force,
                                                 int32_t level, double ratio1, double ratio2, RavECromaMemory* memory,
                                                 int32_t count, int32_t mode, const bool flags[5]) {
  return RavEBuildCromaPass(rebuild, source, container, force, level, ratio1, ratio2, memory, count, mode, flags);
}

int16_t RavEDevelopISManager::BuildCromaNRPreprocess2Stage(
    bool* rebuild, RavEImageHolder* source, RavZObjContainer<RavEISFilterCromaNRPreprocess2>* container, bool force,
    int32_t level, double ratio1, double ratio2, RavECromaMemory* memory, int32_t count, int32_t mode,
    const bool flags[5]) {
  return RavEBuildCromaPass(rebuild, source, container, force, level, ratio1, ratio2, memory, count, mode, flags);
}

int16_t RavEDevelopISManager::BuildCromaNRH2Stage(bool* rebuild, RavEImageHolder* source,
                                                  RavZObjContainer<RavEISFilterCromaNRH2>* container, bool force,
                                                  int32_t level, double ratio1, double ratio2,
                                                  RavECromaMemory* memory, int32_t count, int32_t mode,
                                                  const bool flags[5]) {
  return RavEBuildCromaPass(rebuild, source, container, force, level, ratio1, ratio2, memory, count, mode, flags);
}

int16_t RavEDevelopISManager::BuildCromaNRV2Stage(bool* rebuild, RavEImageHolder* source,
                                                  RavZObjContainer<RavEISFilterCromaNRV2>* container, bool force,
                                                  int32_t level, double ratio1, double ratio2,
                                                  RavECromaMemory* memory, int32_t count, int32_t mode,
                                                  const bool flags[5]) {
  return RavEBuildCromaPass(rebuild, source, container, force, level, ratio1, ratio2, memory, count, mode, flags);
}

// --- Band noise -------------------------------------------------------------------------------------

namespace {

// One band-noise group: first, second and main stage with the thread
// entries of the group; the second stage's three flags and the main stage's
// pass flags differ between the two groups.
int16_t BuildBandGroup(RavEImageHolder* source, bool* rebuild, RavEBandNRGroup& group, int32_t level,
                       const int32_t entries[3], const int32_t* threadMode, const int32_t* threadCount,
                       bool firstGroup) {
  if (!source || !*source || !rebuild) return -1;
  if (level <= 0) {
    RavEGroupNotPlaced(*rebuild, group.first, group.second, group.main);
    group.level = 0;
    return 0;
  }
  const bool changed = !group.main || level != group.level;
  if (!changed && !*rebuild) {
    *source = group.main.GetObject();
    return 0;
  }
  auto fail = [&] { return RavEGroupFailed(-1, group.first, group.second, group.main); };
  RavEISFilterBandNRFirst* first = group.first = RavENewStage<RavEISFilterBandNRFirst>();
  if (!first) return fail();
  RavESetStageThreads(*first, threadMode[entries[0]], threadCount[entries[0]]);
  if (first->SetThreshold(level) != 0 || first->SetHalfWidth(kBandWidth) != 0 || first->SetSource(*source) != 0)
    return fail();
  RavEImageHolder current(first);

  RavEISFilterBandNRSecond* second = group.second = RavENewStage<RavEISFilterBandNRSecond>();
  if (!second) return fail();
  RavESetStageThreads(*second, threadMode[entries[1]], threadCount[entries[1]]);
  const int16_t flags = firstGroup ? second->SetFlags(true, true, false) : second->SetFlags(false, false, true);
  if (flags != 0 || second->SetThreshold(level) != 0 || second->SetHalfWidth(kBandWidth) != 0 ||
      second->SetSource(current) != 0)
    return fail();
  current = second;

  RavEISFilterBandNR* main = group.main = RavENewStage<RavEISFilterBandNR>();
  if (!main) return fail();
  RavESetStageThreads(*main, threadMode[entries[2]], threadCount[entries[2]]);
  int16_t status = firstGroup ? main->SetFlags(true, true, false) : main->SetFlags(false, false, true);
  if (status == 0 && firstGroup) status = main->SetRadius(kBandWidth);
  if (status != 0 || main->SetSource(current) != 0) return fail();

  group.level = level;
  *source = main;
  *rebuild = true;
  return 0;
}

}  // namespace

int16_t RavEDevelopISManager::BuildBandNRStage(RavEImageHolder* source, bool* rebuild, int32_t level) {
  return BuildBandGroup(source, rebuild, m_outputSide.band[0], level, kBandEntries[0], m_threadMode, m_threadCount,
                        true);
}

int16_t RavEDevelopISManager::BuildBandNRStage2(RavEImageHolder* source, bool* rebuild, int32_t level) {
  return BuildBandGroup(source, rebuild, m_outputSide.band[1], level, kBandEntries[1], m_threadMode, m_threadCount,
                        false);
}

// --- Pixel exposure ---------------------------------------------------------------------------------

int16_t RavEDevelopISManager::BuildPixelExposureStage(RavEImageHolder* source, bool* rebuild, double amount,
                                                      int32_t imageReduction, int32_t mapReduction) {
  if (!source || !rebuild) return -1;
  RavEDevelopOutputSide& side = m_outputSide;
  RavZObjContainer<RavEISFilterPixelExposure>& container = side.pixelExposure;
  // 1. No exposure: no stage.
  if (std::fabs(amount) <= kRavEDevelopISManagerLateBuildersTolerance) {
    RavEGroupNotPlaced(*rebuild, container);
    side.exposureAmount = amount;
    return 0;
  }
  // 2. Re-use.
  if (container && !*rebuild && RavZEqualRel(amount, side.exposureAmount, kRavEDevelopISManagerLateBuildersTolerance)) {
    *source = container.GetObject();
    return 0;
  }
  // 3. Nothing to read the gains from.
  RavEImageServer* gainMap = side.gainMap.GetObject();
  if (!gainMap) return -1;
  if (imageReduction < 1 || mapReduction < 1) return -1;
  // 4. A new stage and its map source at the image's resolution.
  auto fail = [&] { return RavEGroupFailed(-1, container); };
  RavEISFilterPixelExposure* stage = container = RavENewStage<RavEISFilterPixelExposure>();
  if (!stage) return fail();
  RavEImageHolder map(gainMap);
  int32_t pairs = 0;
  if (imageReduction == mapReduction) {
    pairs = 0;
  } else if (imageReduction == mapReduction / 2) {
    pairs = 1;
  } else if (imageReduction == mapReduction / 4) {
    pairs = 2;
  } else if (imageReduction == mapReduction / 8) {
    pairs = 3;
  } else if (imageReduction > mapReduction) {
    const double ratio = static_cast<double>(imageReduction) / mapReduction;
    const int32_t n = RavZRound(ratio);
    if (!RavZEqualRel(ratio, static_cast<double>(n), kRavEDevelopISManagerLateBuildersTolerance)) {
      char message[256];
      std::snprintf(message, sizeof message,
                    "ゲインマップの解像度が整数倍ではありません。「自動覆い焼き」補正は使用できません。(%d/%d)",
                    imageReduction, mapReduction);
      RavZDebugAssert(0, "RavEDevelopISManager", __LINE__, message, 0);
      return fail();
    }
    RavZObjContainer<RavEISFilterPyramid> pyramid(RavENewStage<RavEISFilterPyramid>());
    if (!pyramid || pyramid->SetSource(map) != 0 || pyramid->SetReduction(n) != 0) return fail();
    map = pyramid.GetObject();
  } else {
    return fail();
  }
  for (int32_t i = 0; i < pairs; ++i) {
    // Each pair doubles both dimensions; the statuses of the links inside
    // the map chain are not checked (a source the doubling cannot read
    // fails the map's format test below).
    RavZObjContainer<RavEISFilter2xH> h(RavENewStage<RavEISFilter2xH>());
    RavZObjContainer<RavEISFilter2xV> v(RavENewStage<RavEISFilter2xV>());
    if (!h || !v) return fail();
    h->SetSource(map);
    const RavEImageHolder wide(h.GetObject());
    v->SetSource(wide);
    map = v.GetObject();
  }
  // 5. Map source, amount (the blend between no change and the map's
  // gain), source.
  if (stage->SetMapSource(map) != 0 || stage->SetBlend(amount) != 0 || stage->SetSource(*source) != 0)
    return fail();
  // 6.
  side.exposureAmount = amount;
  *rebuild = true;
  *source = stage;
  return 0;
}

void RavEDevelopISManager::SetGainMap(RavEImageServer* map, int32_t reduction) {
  m_outputSide.gainMap = map;
  m_outputSide.gainMapReduction = reduction;
}

// --- Gaussian groups ----------------------------------------------------------------------------------

namespace {

// The two pre-passes (direction 0, then 1) of a Gaussian group; `configure`
// (stage, direction) sets the kernel and the pass values.  A pass is built
// anew when it is missing, `changed` is set or the rebuild flag is.
template <class Configure>
int16_t BuildGaussianPair(RavEImageHolder* source, bool* rebuild, RavEGaussianPair& pair, bool changed,
                          const int32_t* threadMode, const int32_t* threadCount, Configure configure) {
  for (int32_t direction = 0; direction < 2; ++direction) {
    RavZObjContainer<RavEISFilterGaussianPreprocess>& container = pair.pass[direction];
    if (container && !changed && !*rebuild) {
      *source = container.GetObject();
      continue;
    }
    RavEISFilterGaussianPreprocess* stage = container = RavENewStage<RavEISFilterGaussianPreprocess>();
    if (!stage) return -1;
    RavESetStageThreads(*stage, threadMode[kGaussianPassEntry], threadCount[kGaussianPassEntry]);
    if (configure(*stage, direction) != 0 || stage->SetSource(*source) != 0) return -1;
    *source = stage;
    *rebuild = true;
  }
  return 0;
}

}  // namespace

int16_t RavEDevelopISManager::BuildGaussianPreprocessStage(RavEImageHolder* source, bool* rebuild, double radius,
                                                           int32_t value1, int32_t value2, uint8_t refine) {
  if (!source || !*source || !rebuild) return -1;
  RavEGaussianPair& pair = m_outputSide.sharpGauss;
  const bool changed = !pair.pass[0] || !RavZEqualRel(pair.radius, radius, kRavEDevelopISManagerLateBuildersTolerance) || value1 != pair.values[0] ||
                       value2 != pair.values[1] || refine != pair.refine;
  const int16_t status = BuildGaussianPair(
      source, rebuild, pair, changed, m_threadMode, m_threadCount,
      [&](RavEISFilterGaussianPreprocess& stage, int32_t direction) {
        const int16_t s = stage.SetKernel(radius, direction, -1, kCutoff, kE, refine != 0);
        return s != 0 ? s : stage.SetEdgeLimit(value1, value2);
      });
  if (status != 0) return RavEGroupFailed(status, pair.pass[0], pair.pass[1]);
  pair.radius = radius;
  pair.values[0] = value1;
  pair.values[1] = value2;
  pair.refine = refine;
  return 0;
}

int16_t RavEDevelopISManager::BuildGaussianStage(RavEImageHolder* source, bool* rebuild, double radius,
                                                 int32_t amount, int32_t value1, int32_t value2, int32_t mode) {
  if (!source || !*source || !rebuild) return -1;
  RavEDevelopOutputSide& side = m_outputSide;
  RavEGaussianPair& pair = side.usmGauss;
  const bool changed = !pair.pass[0] || !RavZEqualRel(pair.radius, radius, kRavEDevelopISManagerLateBuildersTolerance) || value1 != pair.values[0] ||
                       value2 != pair.values[1];
  auto fail = [&](int16_t status) { return RavEGroupFailed(status, pair.pass[0], pair.pass[1], side.usm); };
  int16_t status = BuildGaussianPair(source, rebuild, pair, changed, m_threadMode, m_threadCount,
                                     [&](RavEISFilterGaussianPreprocess& stage, int32_t direction) {
                                       const int16_t s = stage.SetKernelHalfStep(radius, direction, kCutoff);
                                       return s != 0 ? s : stage.SetEdgeLimit(value1, value2);
                                     });
  if (status != 0) return fail(status);
  const bool usmChanged = changed || amount != side.usmAmount || mode != side.usmMode;
  status = RavEPlaceStage(
      *source, *rebuild, side.usm, usmChanged,
      [&](RavEISFilterGaussian& stage) {
        RavESetStageThreads(stage, m_threadMode[kGaussianEntry], m_threadCount[kGaussianEntry]);
        return stage.SetAmount(amount, mode);
      },
      [] {});
  if (status != 0) return fail(status);
  pair.radius = radius;
  pair.values[0] = value1;
  pair.values[1] = value2;
  side.usmAmount = amount;
  side.usmMode = mode;
  return 0;
}

// --- Layer compositing ------------------------------------------------------------------------------

int16_t RavEDevelopISManager::BuildLayerCompositeStage(RavEImageHolder* source, bool* rebuild) {
  if (!source || !rebuild) return -1;
  RavEDevelopOutputSide& side = m_outputSide;
  RavEImageServer* current = source->GetObject();
  if (!current || current->GetPixelFormat() != RAVE_PIXEL_RGBA32 || !m_bsObject) {
    if (side.layerComposite) *rebuild = true;
    side.layerComposite = static_cast<RavEISFilterLayerComposite*>(nullptr);
    side.layerDocument = static_cast<RavZBSBase*>(nullptr);
    return 0;
  }
  // SetBSObject keeps a new duplicate for every other document, so the held
  // object is the one the stage was built with exactly when it is the same
  // object.
  const bool reuse = !*rebuild && side.layerComposite && side.layerDocument.GetObject() == m_bsObject.GetObject();
  if (!reuse) {
    RavZObjContainer<RavEISFilterLayerComposite> stage(RavENewStage<RavEISFilterLayerComposite>());
    if (!stage) return -1;
    // A document whose policy selects no tiled layer cannot be composited:
    // the pass fails rather than leave the layers out.
    if (stage->SetLayers(&m_bsObject) != 0 || stage->SetSource(*source) != 0) return -1;
    side.layerComposite = stage;
    side.layerDocument = m_bsObject;
    *rebuild = true;
  }
  *source = side.layerComposite.GetObject();
  return 0;
}

// --- Output curves ------------------------------------------------------------------------------------

int16_t RavEDevelopISManager::MakeUpRGBCurves(RavZCurve* first, RavZCurve* second, RavZCurve* third,
                                              const RavZCurve& channel1, bool spline1, const RavZCurve& channel2,
                                              bool spline2, const RavZCurve& channel3, bool spline3,
                                              const RavZCurve& master, bool masterSpline) {
  if (!first || !second || !third) return -1;
  constexpr int32_t kPoints = 256;
  _RAVZVECTOR2 table[kPoints];
  RavZCurve m(master);
  for (int32_t i = 0; i < kPoints; ++i) {
    table[i].x = i / 255.0;
    table[i].y = Evaluate(m, masterSpline, table[i].x);
  }
  for (RavZCurve* out : {first, second, third}) out->SetPoints(table, kPoints, false);
  // The master applied after each channel curve; channel 1 goes to the
  // third output, channel 3 to the first.
  const struct {
    const RavZCurve* curve;
    bool spline;
    RavZCurve* out;
  } channels[3] = {{&channel1, spline1, third}, {&channel2, spline2, second}, {&channel3, spline3, first}};
  for (const auto& c : channels) {
    if (c.curve->GetCount() < 1) continue;
    RavZCurve curve(*c.curve);
    _RAVZVECTOR2 points[kPoints];
    for (int32_t i = 0; i < kPoints; ++i) {
      points[i].x = i / 255.0;
      const int32_t index = std::clamp(RavZFloorSat32(255.0 * Evaluate(curve, c.spline, points[i].x) + 0.5), 0, 255);
      points[i].y = table[index].y;
    }
    c.out->SetPoints(points, kPoints, false);
  }
  return 0;
}
