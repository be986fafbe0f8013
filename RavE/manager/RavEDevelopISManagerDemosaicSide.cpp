// The demosaic side of a pass: demosaicing with the noise-reduction and
// colour-noise stages around it, the DC pair, the layout conversions, the
// gain-and-matrix stage, and the reference point after demosaicing.
//
// One of four paths runs, chosen by the source: a 48-bit RGB input (no
// demosaicing), a page other than the raw image (nothing), a reduced
// development (the half-size demosaic stage) or the full-size demosaic
// families.  Every path empties the containers of the stages it does not
// place, so that no stage of an earlier pass stays linked to a stale source.
#include <algorithm>
#include <cmath>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/manager/RavEEngine.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Thread-table entries.
constexpr int32_t kEntryDemosaicMain = 2;
constexpr int32_t kEntryDCPre = 3;
constexpr int32_t kEntryDC = 4;
constexpr int32_t kEntryCroma = 8;  // 8, 9, 10: pre-pass, horizontal, vertical

// Pixel formats of the demosaic working records.
constexpr int32_t kKX1xFormat = 4010;
constexpr int32_t kKX1xSRFormat = 4011;

// The reduction of a 48-bit RGB input: the kept stage class K, the other
// one emptied.
template <class K, class O>
int16_t PlaceRgbReduction(RavEDevelopPass& pass, RavZObjContainer<K>& kept, RavZObjContainer<O>& other,
                          int32_t& remembered) {
  const bool otherHeld = RavEEmptyStage(other);
  if (otherHeld) pass.rebuild = true;
  const int32_t reduction = pass.reduction;
  const bool changed = otherHeld || reduction != remembered;
  const int16_t status = RavEPlaceLinkedStage(
      pass, kept, changed, [&](K& stage) { return stage.SetReduction(reduction); }, [&] { remembered = reduction; });
  return status == 0 ? 0 : RavEGroupFailed(status, kept);
}

// --- Stand-ins for groups whose stage classes are not in the tree yet -------------------------

// A demosaic family whose classes have not landed (KX10, KX15, KX17, KX18,
// KX18SR, KX20) develops with the bilinear stage, and the DC section is
// skipped as after it.
bool DemosaicFamilyLanded_stub(RavEDemosaicFamily family) {
  switch (family) {
    case RavEDemosaicFamily::kBL:
    case RavEDemosaicFamily::kDemosaic0:
    case RavEDemosaicFamily::kNN:
    case RavEDemosaicFamily::kKX16:
      return true;
    default:
      return false;
  }
}

// The DC pair of dual-pixel working records (format 4011) is not placed:
// no stage delivers such records yet.
void DCSRPair_stub(RavEDevelopPass& pass, RavEDevelopDemosaicSide& d) {
  RavEGroupNotPlaced(pass.rebuild, d.dcSR.pre, d.dcSR.main);
}

// The second colour-noise family and the layout conversions of 45-degree
// and dual-pixel sources: the grid conversions that lead here are not placed
// (their builders are stand-ins too), so this path is never reached.
void SecondFamilyAndLayout_stub(RavEDevelopPass& pass, RavEDevelopDemosaicSide& d) {
  RavEGroupNotPlaced(pass.rebuild, d.croma2Pre, d.croma2H, d.croma2V, d.s452s, d.s452sSecond, d.s452sBackEnd,
                     d.s2s, d.s2sBackEnd, d.dc2.pre, d.dc2.main);
  pass.layout45 = false;
}

}  // namespace

int16_t RavEDevelopISManager::RunDemosaicSide(RavEDevelopPass& pass) {
  // The DC level: -1 takes the camera's (0 without one).
  pass.dcLevel = pass.daDCLevel;
  if (pass.dcLevel == -1) {
    int32_t camera = 0;
    pass.dcLevel = RavERawDCLevel(pass.raw, &camera) ? camera : 0;
  }
  int16_t status = 0;
  if (pass.rgbInput) {
    status = DemosaicRgbInput(pass);
  } else if (pass.page != 0) {
    status = DemosaicOtherPage(pass);
  } else if (pass.reduction != 1) {
    status = DemosaicReduced(pass);
  } else {
    status = DemosaicFullSize(pass);
  }
  if (status != 0) return status;
  // A 45-degree conversion still pending is placed now.
  if (pass.layout45) SecondFamilyAndLayout_stub(pass, m_demosaicSide);
  m_refDemosaic = pass.source;
  return 0;
}

void RavEDevelopISManager::ClearDemosaicStages(RavEDevelopPass& pass, bool keepHalf) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  RavEGroupNotPlaced(pass.rebuild, d.bl, d.demosaic0, d.nn, d.kx10.pre, d.kx10.main, d.kx15.pre, d.kx15.main,
                     d.kx16.pre, d.kx16.main, d.kx17.pre, d.kx17.main, d.kx18.pre, d.kx18.main, d.kx18SR.pre,
                     d.kx18SR.main, d.kx20, d.dc.pre, d.dc.main, d.dcSR.pre, d.dcSR.main, d.dc2.pre, d.dc2.main,
                     d.s452s, d.s452sSecond, d.s452sBackEnd, d.s2s, d.s2sBackEnd, d.backEnd);
  if (!keepHalf) RavEGroupNotPlaced(pass.rebuild, d.halfBL);
  for (int32_t slot : {2, 3, 5, 6, 9}) RavEGroupNotPlaced(pass.rebuild, m_threadStage[slot]);
  if (!keepHalf) RavEGroupNotPlaced(pass.rebuild, m_threadStage[4]);
}

// 1. A 48-bit RGB input: a reduction, or the noise reduction and the first
// colour-noise family; no demosaic stage.
int16_t RavEDevelopISManager::DemosaicRgbInput(RavEDevelopPass& pass) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  int16_t status = 0;
  bool croma = false;
  if (pass.reduction != 1) {
    status = pass.dodging ? PlaceRgbReduction(pass, d.rgbZoom, d.rgbPyramid, d.rgbReduction)
                          : PlaceRgbReduction(pass, d.rgbPyramid, d.rgbZoom, d.rgbReduction);
  } else {
    RavEGroupNotPlaced(pass.rebuild, d.rgbZoom, d.rgbPyramid);
    if (!pass.dodging) status = DemosaicNoiseReduction(pass, 0);
    const int32_t code = pass.daMethod;
    croma = ((code >= 202 && code <= 207) || code == 1000) && pass.dcLevel >= 1;
    if (status == 0 && croma) status = PlaceCromaFamily(pass, pass.dcLevel, false);
  }
  if (!croma) {
    pass.dcLevel = 0;
    RavEGroupNotPlaced(pass.rebuild, d.cromaPre, d.cromaH, d.cromaV, d.croma2Pre, d.croma2H, d.croma2V,
                       m_threadStage[7], m_threadStage[8]);
  }
  ClearDemosaicStages(pass, false);
  return status;
}

// 2. Another page than the raw image: no demosaicing.
int16_t RavEDevelopISManager::DemosaicOtherPage(RavEDevelopPass& pass) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  RavEGroupNotPlaced(pass.rebuild, d.rgbZoom, d.rgbPyramid, d.cromaPre, d.cromaH, d.cromaV, d.croma2Pre, d.croma2H,
                     d.croma2V, m_threadStage[7], m_threadStage[8]);
  ClearDemosaicStages(pass, false);
  return 0;
}

// 3. A reduced development: half-size demosaicing at the reduction factor.
int16_t RavEDevelopISManager::DemosaicReduced(RavEDevelopPass& pass) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  RavEGroupNotPlaced(pass.rebuild, d.rgbZoom, d.rgbPyramid, d.cromaPre, d.cromaH, d.cromaV, d.croma2Pre, d.croma2H,
                     d.croma2V, m_threadStage[7], m_threadStage[8]);
  ClearDemosaicStages(pass, true);
  const int32_t reduction = pass.reduction;
  int16_t status = RavEPlaceLinkedStage(
      pass, d.halfBL, reduction != d.halfReduction,
      [&](RavEISDevelopDemosaicHalfBL& stage) { return stage.SetReduction(reduction); },
      [&] { d.halfReduction = reduction; });
  if (status != 0) return RavEGroupFailed(status, d.halfBL);
  d.lastReduction = reduction;
  return PlaceThreadSlot(pass, 4);
}

// The noise reduction before demosaicing (also on 48-bit RGB), with slot 2.
int16_t RavEDevelopISManager::DemosaicNoiseReduction(RavEDevelopPass& pass, int32_t length) {
  RavEDevelopBuilderStages& s = m_builderStages;
  const int16_t status = BuildNRStage(&pass.source, &pass.rebuild, length, pass.daLowPass, -1.0, -1);
  if (status != 0) return status;
  pass.nrPlaced = s.nr || s.nr2;
  return pass.rgbInput ? 0 : PlaceThreadSlot(pass, 2, static_cast<bool>(s.nr));
}

// 4. Full-size demosaicing by the DA method code.
int16_t RavEDevelopISManager::DemosaicFullSize(RavEDevelopPass& pass) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  RavEGroupNotPlaced(pass.rebuild, d.rgbZoom, d.rgbPyramid, d.halfBL);
  const int32_t code = RavEEffectiveDemosaicCode(pass.daMethod, pass.inputLayout, pass.source->GetPixelFormat());
  RavEDemosaicFamily family = RavEDemosaicFamilyOf(code);
  if (family == RavEDemosaicFamily::kNone) {
    ClearDemosaicStages(pass, false);
    return -1;
  }
  if (family == RavEDemosaicFamily::kKX20) {
    // The family works through the engine's demosaic support module.
    RavZObjContainer<RavZKX2> module;
    if (RavEGetKX2(&module) != 0 || !module) {
      ClearDemosaicStages(pass, false);
      return -1;
    }
  }
  if (!DemosaicFamilyLanded_stub(family)) family = RavEDemosaicFamily::kBL;

  const bool reducedLast = d.lastReduction != 1;
  if (family == RavEDemosaicFamily::kKX16) {
    RavEGroupNotPlaced(pass.rebuild, d.bl, d.demosaic0, d.nn, d.kx10.pre, d.kx10.main, d.kx15.pre, d.kx15.main,
                       d.kx17.pre, d.kx17.main, d.kx18.pre, d.kx18.main, d.kx18SR.pre, d.kx18SR.main, d.kx20);
    if (const int16_t status = DemosaicKX16(pass, reducedLast); status != 0) {
      ClearDemosaicStages(pass, false);
      return status;
    }
    d.lastReduction = 1;
    return DemosaicDCSection(pass);
  }
  int16_t status = 0;
  // The single-stage families deliver 48-bit pixels and take neither noise
  // reduction nor pre-pass.
  RavEGroupNotPlaced(pass.rebuild, m_builderStages.nr, m_builderStages.nr2, m_threadStage[2], m_threadStage[3]);
  auto single = [&](auto& container) {
    return RavEPlaceStage(
        pass, container, reducedLast, [](auto&) { return int16_t{0}; }, [] {});
  };
  switch (family) {
    case RavEDemosaicFamily::kDemosaic0:
      RavEGroupNotPlaced(pass.rebuild, d.bl, d.nn);
      status = single(d.demosaic0);
      break;
    case RavEDemosaicFamily::kNN:
      RavEGroupNotPlaced(pass.rebuild, d.bl, d.demosaic0);
      status = single(d.nn);
      break;
    default:
      RavEGroupNotPlaced(pass.rebuild, d.demosaic0, d.nn);
      status = single(d.bl);
      break;
  }
  // Every other family is emptied.
  RavEGroupNotPlaced(pass.rebuild, d.kx10.pre, d.kx10.main, d.kx15.pre, d.kx15.main, d.kx16.pre, d.kx16.main,
                     d.kx17.pre, d.kx17.main, d.kx18.pre, d.kx18.main, d.kx18SR.pre, d.kx18SR.main, d.kx20);
  if (status != 0) {
    ClearDemosaicStages(pass, false);
    return status;
  }
  d.lastReduction = 1;
  if (PlaceThreadSlot(pass, 4) != 0) return -1;
  // After a family of 48-bit output the DC section is skipped.
  RavEGroupNotPlaced(pass.rebuild, d.dc.pre, d.dc.main, d.dcSR.pre, d.dcSR.main, d.dc2.pre, d.dc2.main, d.cromaPre,
                     d.cromaH, d.cromaV, d.croma2Pre, d.croma2H, d.croma2V, d.s452s, d.s452sSecond, d.s452sBackEnd,
                     d.s2s, d.s2sBackEnd, d.backEnd);
  for (int32_t slot : {5, 6, 7, 8, 9}) RavEGroupNotPlaced(pass.rebuild, m_threadStage[slot]);
  return 0;
}

// The KX16 family: noise reduction, slot 2, pre-pass, slot 3, main stage,
// slot 4.
int16_t RavEDevelopISManager::DemosaicKX16(RavEDevelopPass& pass, bool reducedLast) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  const int32_t length = RavEDemosaicNoiseLength(pass.daNoiseLength, m_rawSide.nlGains[2], false, pass.levels.ch[1]);
  if (const int16_t status = DemosaicNoiseReduction(pass, length); status != 0) return status;
  const int32_t prePass = pass.daPrePass;
  int16_t status = RavEPlaceStage(
      pass, d.kx16.pre, reducedLast || prePass != d.prePass,
      [&](RavEISDevelopDemosaicKX16Preprocess& stage) { return stage.SetLevel(prePass); },
      [&] { d.prePass = prePass; });
  if (status != 0 || PlaceThreadSlot(pass, 3) != 0) return status != 0 ? status : -1;
  const int32_t strength = pass.daStrength;
  status = RavEPlaceStage(
      pass, d.kx16.main, strength != d.strength,
      [&](RavEISDevelopDemosaicKX16& stage) {
        RavESetStageThreads(stage, m_threadMode[kEntryDemosaicMain], m_threadCount[kEntryDemosaicMain]);
        return stage.SetLevel(strength, static_cast<int32_t>(static_cast<int64_t>(strength) * 100 / 200));
      },
      [&] {
        d.strength = strength;
        d.noiseLength = length;
      });
  if (status != 0) return status;
  return PlaceThreadSlot(pass, 4);
}

// The DC section after a family that delivers working records.
int16_t RavEDevelopISManager::DemosaicDCSection(RavEDevelopPass& pass) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  int32_t method = pass.param->GetDC();
  if (method == 1000) method = 3;
  if (method < 0 || method > 3) return RavEGroupFailed(-1, d.dc.pre, d.dc.main);
  const int32_t format = pass.source->GetPixelFormat();
  if (method == 0 || format == kKX1xSRFormat) {
    RavEGroupNotPlaced(pass.rebuild, d.dc.pre, d.dc.main);
  }
  if (method == 0 || format != kKX1xSRFormat) {
    RavEGroupNotPlaced(pass.rebuild, d.dcSR.pre, d.dcSR.main);
  }
  if (method != 0 && format == kKX1xSRFormat) {
    DCSRPair_stub(pass, d);
  } else if (method != 0) {
    RavEISDevelopDCPreprocess* pre = d.dc.pre.GetObject();
    RavEISDevelopDC* main = d.dc.main.GetObject();
    const bool force = false;
    const int16_t status = BuildDCStage(&d.dc.pre, &pass.source, &d.dc.main, &force, pass.rebuild, method == 2,
                                        &d.dcOptions[0], method == 3, &d.dcOptions[1], m_threadCount[kEntryDCPre],
                                        m_threadMode[kEntryDCPre], m_threadCount[kEntryDC], m_threadMode[kEntryDC]);
    if (status != 0) return status;
    if (d.dc.pre.GetObject() != pre || d.dc.main.GetObject() != main) pass.rebuild = true;
  }
  if (PlaceThreadSlot(pass, 6, format == kKX1xFormat && static_cast<bool>(d.dc.main)) != 0) return -1;

  if (pass.layout45 || format == kKX1xSRFormat) {
    if (pass.dcLevel >= 1) {
      if (const int16_t status = PlaceGainAndMatrix(pass); status != 0) return status;
      pass.dcLevel = 0;
    }
    SecondFamilyAndLayout_stub(pass, d);
  } else {
    RavEGroupNotPlaced(pass.rebuild, d.croma2Pre, d.croma2H, d.croma2V, d.s452s, d.s452sSecond, d.s452sBackEnd,
                       d.s2s, d.s2sBackEnd, d.dc2.pre, d.dc2.main);
  }

  if (pass.dcLevel < 1) {
    RavEGroupNotPlaced(pass.rebuild, d.cromaPre, d.cromaH, d.cromaV, m_threadStage[7], m_threadStage[8],
                       m_threadStage[9]);
    const int16_t status =
        RavEPlaceStage(pass, d.backEnd, false, [](RavEISDevelopDemosaicKX1xBackEnd&) { return int16_t{0}; }, [] {});
    return status == 0 ? 0 : RavEGroupFailed(status, d.backEnd);
  }
  if (!pass.spatialGainDone) {
    if (BuildSpatialGainStage(&pass.source, pass.raw, &pass.rebuild, pass.redGain, pass.blueGain) != 0) return -1;
    pass.spatialGainDone = true;
  }
  if (const int16_t status = PlaceGainAndMatrix(pass); status != 0) return status;
  const bool whitePoint = pass.input->GetPixelFormat() == RAVE_PIXEL_BAYER_SR;
  if (const int16_t status = PlaceCromaFamily(pass, pass.dcLevel, whitePoint); status != 0) return status;
  RavEGroupNotPlaced(pass.rebuild, d.backEnd);
  return PlaceThreadSlot(pass, 9);
}

// The gain-and-matrix stage, at most once per pass: the white-balance and
// exposure gains the raw tone stage did not apply, the colour-limit values,
// the matrices and the dodging blend.
int16_t RavEDevelopISManager::PlaceGainAndMatrix(RavEDevelopPass& pass) {
  if (pass.gainMatrixPlaced) return 0;
  const double* applied = m_rawSide.nlGains;
  const double gains[3] = {pass.redGain / applied[0], pass.blueGain / applied[1], pass.exposure / applied[2]};
  for (double g : gains) {
    if (!std::isfinite(g)) return -1;
  }
  double blend[2] = {0.0, 0.8};
  if (pass.raw->m_pair32.m_valid) {
    blend[0] = pass.raw->m_pair32.m_a;
    blend[1] = pass.raw->m_pair32.m_b;
  }
  const RavZVector3 weights(0.0, 0.0, 0.0);
  const int16_t status = BuildNonlinearMatrixStage(
      &pass.source, &pass.rebuild, gains[0], gains[1], gains[2], pass.clValues[0], pass.clValues[1],
      pass.clValues[2], pass.clExpand, pass.levels.ch[1], pass.cmMatrix2, pass.clByte, blend[0], blend[1], weights,
      pass.wbMatrix);
  if (status != 0) return status;
  pass.gainMatrixPlaced = true;
  return 0;
}

// The first colour-noise family: pre-pass, slot 7, horizontal pass, slot 8,
// vertical pass.  The passes share one rebuild flag of their own; a pass
// that is built anew also sets the chain's flag at once, so that the thread
// slot and the passes after it are linked to it.
int16_t RavEDevelopISManager::PlaceCromaFamily(RavEDevelopPass& pass, int32_t level, bool whitePoint) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  // Option bytes: sampled mode from the DA byte; the colour-matrix switch
  // turns on the wide, two-dimensional and weighted modes, the dodging flag
  // those and the Foveon mode.
  const bool modes = pass.daColorMatrix || pass.dodging;
  const bool flags[5] = {pass.daByte, modes, pass.dodging, modes, modes};
  double ratios[2] = {-1.0, -1.0};
  if (pass.colorRatio) {
    // On a 48-bit RGB input the gains are those the raw tone stage applies.
    const double red = pass.rgbInput ? m_rawSide.nlGains[0] : pass.redGain;
    const double blue = pass.rgbInput ? m_rawSide.nlGains[1] : pass.blueGain;
    ratios[0] = pass.colorFactor[0] * red;
    ratios[1] = pass.colorFactor[1] * blue;
  }
  // The white point of dual-pixel sources goes to a pre-pass of the second
  // family only; the first family's pre-pass has no setter for it.
  (void)whitePoint;
  bool familyRebuild = false;
  auto fail = [&](int16_t status) {
    return RavEGroupFailed(status, d.cromaPre, d.cromaH, d.cromaV, m_threadStage[7], m_threadStage[8]);
  };
  auto pass1 = [&](auto builder, auto& container, int32_t entry) {
    RavEImageServer* before = container.GetObject();
    const int16_t status = builder(&familyRebuild, &pass.source, &container, pass.rebuild, level, ratios[0],
                                   ratios[1], &d.croma, m_threadCount[entry], m_threadMode[entry], flags);
    if (container.GetObject() != before) pass.rebuild = true;
    return status;
  };
  if (const int16_t st = pass1(&BuildCromaNRPreprocessStage, d.cromaPre, kEntryCroma); st != 0) return fail(st);
  if (PlaceThreadSlot(pass, 7) != 0) return fail(-1);
  if (const int16_t st = pass1(&BuildCromaNRHStage, d.cromaH, kEntryCroma + 1); st != 0) return fail(st);
  if (PlaceThreadSlot(pass, 8) != 0) return fail(-1);
  if (const int16_t st = pass1(&BuildCromaNRVStage, d.cromaV, kEntryCroma + 2); st != 0) return fail(st);
  return 0;
}
