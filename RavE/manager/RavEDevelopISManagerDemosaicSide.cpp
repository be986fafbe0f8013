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
  if (pass.layout45) {
    if (const int16_t st = BuildS452SStage(&pass.source, &pass.rebuild, nullptr, -1); st != 0) return st;
    pass.layout45 = false;
  }
  m_refDemosaic = pass.source;
  return 0;
}

void RavEDevelopISManager::ClearDemosaicStages(RavEDevelopPass& pass, bool keepHalf, bool keepBL) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  if (!keepBL) RavEGroupNotPlaced(pass.rebuild, d.bl);
  RavEGroupNotPlaced(pass.rebuild, d.demosaic0, d.nn, d.kx10.pre, d.kx10.main, d.kx15.pre, d.kx15.main,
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
// A dual-pixel source's Bayer plane stands for a picture of twice its size
// (the full development doubles it), so it is reduced by half the factor,
// and every reduction gives the full picture divided by the factor: an even
// half by the half-size demosaic, a half of 1 by the bilinear demosaic at
// the plane's size, and an odd half above 1 by that demosaic summed down.
int16_t RavEDevelopISManager::DemosaicReduced(RavEDevelopPass& pass) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  const int32_t scale = pass.planeScale > 1 && pass.reduction % pass.planeScale == 0 ? pass.planeScale : 1;
  const int32_t reduction = pass.reduction / scale;
  const bool half = scale == 1 || reduction % 2 == 0;
  RavEGroupNotPlaced(pass.rebuild, d.rgbZoom, d.cromaPre, d.cromaH, d.cromaV, d.croma2Pre, d.croma2H, d.croma2V,
                     m_threadStage[7], m_threadStage[8]);
  if (half || reduction == 1) RavEGroupNotPlaced(pass.rebuild, d.rgbPyramid);
  if (!half) RavEGroupNotPlaced(pass.rebuild, d.halfBL);
  ClearDemosaicStages(pass, true, !half);
  int16_t status = 0;
  if (half) {
    status = RavEPlaceLinkedStage(
        pass, d.halfBL, reduction != d.halfReduction,
        [&](RavEISDevelopDemosaicHalfBL& stage) { return stage.SetReduction(reduction); },
        [&] { d.halfReduction = reduction; });
    if (status != 0) return RavEGroupFailed(status, d.halfBL);
  } else {
    status = RavEPlaceStage(
        pass, d.bl, d.lastReduction != pass.reduction, [](RavEISDevelopDemosaicBL&) { return int16_t{0}; }, [] {});
    if (status == 0 && reduction > 1)
      status = RavEPlaceLinkedStage(
          pass, d.rgbPyramid, reduction != d.rgbReduction,
          [&](RavEISFilterPyramid& stage) { return stage.SetReduction(reduction); },
          [&] { d.rgbReduction = reduction; });
    if (status != 0) return RavEGroupFailed(status, d.bl, d.rgbPyramid);
  }
  d.lastReduction = pass.reduction;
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
  RavZObjContainer<RavZKX2> module;
  if (family == RavEDemosaicFamily::kKX20) {
    // The family works through the engine's demosaic support module.
    if (RavEGetKX2(&module) != 0 || !module) {
      ClearDemosaicStages(pass, false);
      return -1;
    }
  }

  const bool reducedLast = d.lastReduction != 1;
  int16_t status = 0;
  switch (family) {
    case RavEDemosaicFamily::kKX16:
    case RavEDemosaicFamily::kKX17:
    case RavEDemosaicFamily::kKX18: {
      RavEGroupNotPlaced(pass.rebuild, d.bl, d.demosaic0, d.nn, d.kx10.pre, d.kx10.main, d.kx15.pre, d.kx15.main,
                         d.kx20);
      if (family != RavEDemosaicFamily::kKX16) RavEGroupNotPlaced(pass.rebuild, d.kx16.pre, d.kx16.main);
      if (family != RavEDemosaicFamily::kKX17) RavEGroupNotPlaced(pass.rebuild, d.kx17.pre, d.kx17.main);
      if (family != RavEDemosaicFamily::kKX18)
        RavEGroupNotPlaced(pass.rebuild, d.kx18.pre, d.kx18.main, d.kx18SR.pre, d.kx18SR.main);
      status = DemosaicKX16Family(pass, reducedLast, family);
      if (status != 0) {
        ClearDemosaicStages(pass, false);
        return status;
      }
      d.lastReduction = 1;
      return DemosaicDCSection(pass);
    }
    case RavEDemosaicFamily::kKX10:
    case RavEDemosaicFamily::kKX15: {
      // Neither family takes the noise reduction; both leave the DC level
      // at 0.
      RavEGroupNotPlaced(pass.rebuild, d.bl, d.demosaic0, d.nn, d.kx16.pre, d.kx16.main, d.kx17.pre, d.kx17.main,
                         d.kx18.pre, d.kx18.main, d.kx18SR.pre, d.kx18SR.main, d.kx20, m_builderStages.nr,
                         m_builderStages.nr2, m_threadStage[2]);
      if (family == RavEDemosaicFamily::kKX10) {
        RavEGroupNotPlaced(pass.rebuild, d.kx15.pre, d.kx15.main);
        status = DemosaicKX10(pass, reducedLast);
      } else {
        RavEGroupNotPlaced(pass.rebuild, d.kx10.pre, d.kx10.main);
        status = DemosaicKX15(pass, reducedLast);
      }
      if (status != 0) {
        ClearDemosaicStages(pass, false);
        return status;
      }
      d.lastReduction = 1;
      pass.dcLevel = 0;
      return DemosaicDCSection(pass);
    }
    default:
      break;
  }

  // The single-stage families deliver 48-bit pixels and take neither noise
  // reduction nor pre-pass.
  RavEGroupNotPlaced(pass.rebuild, m_builderStages.nr, m_builderStages.nr2, m_threadStage[2], m_threadStage[3]);
  auto single = [&](auto& container) {
    return RavEPlaceStage(
        pass, container, reducedLast, [](auto&) { return int16_t{0}; }, [] {});
  };
  switch (family) {
    case RavEDemosaicFamily::kDemosaic0:
      RavEGroupNotPlaced(pass.rebuild, d.bl, d.nn, d.kx20);
      status = single(d.demosaic0);
      break;
    case RavEDemosaicFamily::kNN:
      RavEGroupNotPlaced(pass.rebuild, d.bl, d.demosaic0, d.kx20);
      status = single(d.nn);
      break;
    case RavEDemosaicFamily::kKX20:
      RavEGroupNotPlaced(pass.rebuild, d.bl, d.demosaic0, d.nn);
      // Rebuilt when the engine's module is another one than the stage's.
      status = RavEPlaceStage(
          pass, d.kx20, reducedLast || module.GetObject() != d.kx20Module,
          [&](RavEISDevelopDemosaicKX20& stage) {
            RavESetStageThreads(stage, m_threadMode[kEntryDemosaicMain], m_threadCount[kEntryDemosaicMain]);
            return stage.SetKX2(module);
          },
          [&] { d.kx20Module = module.GetObject(); });
      break;
    default:
      RavEGroupNotPlaced(pass.rebuild, d.demosaic0, d.nn, d.kx20);
      status = single(d.bl);
      break;
  }
  // Every other family is emptied.
  RavEGroupNotPlaced(pass.rebuild, d.kx10.pre, d.kx10.main, d.kx15.pre, d.kx15.main, d.kx16.pre, d.kx16.main,
                     d.kx17.pre, d.kx17.main, d.kx18.pre, d.kx18.main, d.kx18SR.pre, d.kx18SR.main);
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

// The KX16 family and its relatives: noise reduction, slot 2, then the
// family's pair.  Dual-pixel lines take the KX18SR pair in place of KX18's.
int16_t RavEDevelopISManager::DemosaicKX16Family(RavEDevelopPass& pass, bool reducedLast,
                                                 RavEDemosaicFamily family) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  const bool kx18 = family == RavEDemosaicFamily::kKX18;
  const int32_t length = RavEDemosaicNoiseLength(pass.daNoiseLength, m_rawSide.nlGains[2], kx18, pass.levels.ch[1]);
  if (const int16_t status = DemosaicNoiseReduction(pass, length); status != 0) return status;
  if (family == RavEDemosaicFamily::kKX16) return PlaceKX16Pair(pass, reducedLast, d.kx16, length);
  if (family == RavEDemosaicFamily::kKX17) return PlaceKX16Pair(pass, reducedLast, d.kx17, length);
  if (pass.source->GetPixelFormat() == RAVE_PIXEL_BAYER_SR) {
    RavEGroupNotPlaced(pass.rebuild, d.kx18.pre, d.kx18.main);
    return PlaceKX16Pair(pass, reducedLast, d.kx18SR, length);
  }
  RavEGroupNotPlaced(pass.rebuild, d.kx18SR.pre, d.kx18SR.main);
  return PlaceKX16Pair(pass, reducedLast, d.kx18, length);
}

// Pre-pass (the pre-pass level), slot 3, main stage (the main thread
// settings, then the strength and half of it), slot 4.
template <class Pre, class Main>
int16_t RavEDevelopISManager::PlaceKX16Pair(RavEDevelopPass& pass, bool reducedLast, RavEDemosaicPair<Pre, Main>& pair,
                                            int32_t length) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  const int32_t prePass = pass.daPrePass;
  int16_t status = RavEPlaceStage(
      pass, pair.pre, reducedLast || prePass != d.prePass, [&](Pre& stage) { return stage.SetLevel(prePass); },
      [&] { d.prePass = prePass; });
  if (status != 0 || PlaceThreadSlot(pass, 3) != 0) return status != 0 ? status : -1;
  const int32_t strength = pass.daStrength;
  status = RavEPlaceStage(
      pass, pair.main, strength != d.strength,
      [&](Main& stage) {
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

// KX10: pre-pass (no level), slot 3, main stage (strength and the DA
// byte), slot 4.  No thread settings.
int16_t RavEDevelopISManager::DemosaicKX10(RavEDevelopPass& pass, bool reducedLast) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  int16_t status = RavEPlaceStage(
      pass, d.kx10.pre, reducedLast, [](RavEISDevelopDemosaicKX10Preprocess&) { return int16_t{0}; }, [] {});
  if (status != 0 || PlaceThreadSlot(pass, 3) != 0) return status != 0 ? status : -1;
  const int32_t strength = pass.daStrength;
  const bool ratio = pass.daByte;
  status = RavEPlaceStage(
      pass, d.kx10.main, strength != d.strength || ratio != d.kx10Byte,
      [&](RavEISDevelopDemosaicKX10& stage) { return stage.SetLevel(strength, ratio); },
      [&] {
        d.strength = strength;
        d.kx10Byte = ratio;
      });
  if (status != 0) return status;
  return PlaceThreadSlot(pass, 4);
}

// KX15: pre-pass (the pre-pass level), slot 3, main stage (the main thread
// settings, then strength, 256 and the noise length), slot 4.
int16_t RavEDevelopISManager::DemosaicKX15(RavEDevelopPass& pass, bool reducedLast) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  const int32_t prePass = pass.daPrePass;
  int16_t status = RavEPlaceStage(
      pass, d.kx15.pre, reducedLast || prePass != d.prePass,
      [&](RavEISDevelopDemosaicKX15Preprocess& stage) { return stage.SetLevel(prePass); },
      [&] { d.prePass = prePass; });
  if (status != 0 || PlaceThreadSlot(pass, 3) != 0) return status != 0 ? status : -1;
  const int32_t strength = pass.daStrength;
  const int32_t length = RavEDemosaicNoiseLength(pass.daNoiseLength, m_rawSide.nlGains[2], false, pass.levels.ch[1]);
  status = RavEPlaceStage(
      pass, d.kx15.main, strength != d.strength || length != d.noiseLength,
      [&](RavEISDevelopDemosaicKX15& stage) {
        RavESetStageThreads(stage, m_threadMode[kEntryDemosaicMain], m_threadCount[kEntryDemosaicMain]);
        return stage.SetLevel(strength, 256, length);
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
    RavEISDevelopDCSRPreprocess* pre = d.dcSR.pre.GetObject();
    RavEISDevelopDCSR* main = d.dcSR.main.GetObject();
    const bool force = false;
    const int16_t status = BuildDCSRStage(&d.dcSR.pre, &pass.source, &d.dcSR.main, &force, pass.rebuild, method == 2,
                                          &d.dcSROptions[0], method == 3, &d.dcSROptions[1],
                                          m_threadCount[kEntryDCPre], m_threadMode[kEntryDCPre],
                                          m_threadCount[kEntryDC], m_threadMode[kEntryDC]);
    if (status != 0) return status;
    if (d.dcSR.pre.GetObject() != pre || d.dcSR.main.GetObject() != main) pass.rebuild = true;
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

  bool secondFamily = false;
  if (pass.layout45 || format == kKX1xSRFormat) {
    bool familyRebuild = false;
    if (pass.dcLevel >= 1) {
      if (const int16_t status = PlaceGainAndMatrix(pass); status != 0) return status;
      if (const int16_t status = PlaceCromaFamily2(pass, pass.dcLevel, &familyRebuild); status != 0) return status;
      pass.dcLevel = 0;
      secondFamily = true;
    } else {
      RavEGroupNotPlaced(pass.rebuild, d.croma2Pre, d.croma2H, d.croma2V);
    }
    if (const int16_t status = PlaceLayoutConversion(pass, familyRebuild); status != 0) return status;
  } else {
    RavEGroupNotPlaced(pass.rebuild, d.croma2Pre, d.croma2H, d.croma2V, d.s452s, d.s452sSecond, d.s452sBackEnd,
                       d.s2s, d.s2sBackEnd, d.dc2.pre, d.dc2.main);
  }

  if (pass.dcLevel < 1) {
    // Slot 8 stays when the second family placed it.
    RavEGroupNotPlaced(pass.rebuild, d.cromaPre, d.cromaH, d.cromaV, m_threadStage[7], m_threadStage[9]);
    if (!secondFamily) RavEGroupNotPlaced(pass.rebuild, m_threadStage[8]);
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
  // Neither family's pre-pass has a setter for the white point of
  // dual-pixel sources: each measures its noise level from its source's
  // levels.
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

// The layout conversion after the DC pair: the 45-degree grid back to the
// sensor's axes, or the doubled grid of square-grid dual-pixel records;
// then the second DC pair on the converted records (option 1 set, one
// thread each), built anew with the second colour-noise family.
int16_t RavEDevelopISManager::PlaceLayoutConversion(RavEDevelopPass& pass, bool familyRebuild) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  if (pass.layout45) {
    RavEGroupNotPlaced(pass.rebuild, d.s2s, d.s2sBackEnd);
    // Dual-pixel records take the layout parameter (over the layout
    // divisor of the camera's colour factors, when it has them).
    int32_t level = -1;
    int32_t* remembered = nullptr;
    if (pass.source->GetPixelFormat() == kKX1xSRFormat) {
      const double divided = pass.colorFactorsPresent && pass.layoutDivisor != 0.0
                                 ? std::floor(pass.daLayout / pass.layoutDivisor)
                                 : static_cast<double>(pass.daLayout);
      level = std::isfinite(divided) ? static_cast<int32_t>(std::clamp(divided, -1.0, 65536.0)) : -1;
      remembered = &d.s452sLevel;
    }
    if (const int16_t st = BuildS452SStage(&pass.source, &pass.rebuild, remembered, level); st != 0) return st;
  } else {
    RavEGroupNotPlaced(pass.rebuild, d.s452s, d.s452sSecond, d.s452sBackEnd);
    if (const int16_t st = BuildS2SStage(&pass.source, &pass.rebuild, &d.s2sLevel, pass.daLayout); st != 0) return st;
  }
  pass.layout45 = false;
  RavEISDevelopDCPreprocess* pre = d.dc2.pre.GetObject();
  RavEISDevelopDC* main = d.dc2.main.GetObject();
  const int16_t status = BuildDCStage(&d.dc2.pre, &pass.source, &d.dc2.main, &familyRebuild, pass.rebuild, true,
                                      nullptr, false, nullptr, 1, 2, 1, 2);
  if (status != 0) return status;
  if (d.dc2.pre.GetObject() != pre || d.dc2.main.GetObject() != main) pass.rebuild = true;
  return 0;
}

// The second colour-noise family on the demosaic records: pre-pass,
// horizontal pass, slot 8, vertical pass, with the first family's option
// bytes and ratios (its pair search takes the sampled byte).  The white
// point a dual-pixel source would give the pre-pass has no setter there;
// the pre-pass measures its noise level from its source's levels.
int16_t RavEDevelopISManager::PlaceCromaFamily2(RavEDevelopPass& pass, int32_t level, bool* familyRebuild) {
  RavEDevelopDemosaicSide& d = m_demosaicSide;
  const bool modes = pass.daColorMatrix || pass.dodging;
  const bool flags[5] = {pass.daByte, modes, pass.dodging, modes, modes};
  double ratios[2] = {-1.0, -1.0};
  if (pass.colorRatio) {
    ratios[0] = pass.colorFactor[0] * pass.redGain;
    ratios[1] = pass.colorFactor[1] * pass.blueGain;
  }
  *familyRebuild = false;
  bool rebuildSeen = false;
  auto fail = [&](int16_t status) {
    return RavEGroupFailed(status, d.croma2Pre, d.croma2H, d.croma2V, m_threadStage[8]);
  };
  auto one = [&](auto builder, auto& container, int32_t entry) {
    RavEImageServer* before = container.GetObject();
    const int16_t status = builder(familyRebuild, &pass.source, &container, pass.rebuild, level, ratios[0],
                                   ratios[1], &d.croma2, m_threadCount[entry], m_threadMode[entry], flags);
    if (container.GetObject() != before) pass.rebuild = true;
    rebuildSeen = rebuildSeen || *familyRebuild;
    return status;
  };
  if (const int16_t st = one(&BuildCromaNRPreprocess2Stage, d.croma2Pre, kEntryCroma); st != 0) return fail(st);
  if (const int16_t st = one(&BuildCromaNRH2Stage, d.croma2H, kEntryCroma + 1); st != 0) return fail(st);
  if (PlaceThreadSlot(pass, 8) != 0) return fail(-1);
  if (const int16_t st = one(&BuildCromaNRV2Stage, d.croma2V, kEntryCroma + 2); st != 0) return fail(st);
  *familyRebuild = rebuildSeen;
  return 0;
}
