// The raw side of a pass: the stage groups that work on the input's sensor
// data before demosaicing, from the input to the lateral chromatic
// aberration.  Each group follows the frame of RavEDevelopChain.h.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaic43A.h"
#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"
#include "RavE/makerinputs/RavEISInputBayerPanaRAW.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// The camera whose band noise the one-camera band stages remove.
constexpr const char kBandCameraModel[] = "NIKON D200";

bool SameDefects(const RavZPixelDefects& a, const RavZPixelDefects& b) {
  if (a.GetCount() != b.GetCount()) return false;
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const auto* p = a.GetPoint(i);
    const auto* q = b.GetPoint(i);
    if (!p || !q || p->x != q->x || p->y != q->y) return false;
  }
  return true;
}

// The detection level of a hot-pixel level code 1 .. 5; 0 otherwise.
int32_t HotPixelLevel(int32_t code) {
  static constexpr int32_t kLevels[5] = {11, 12, 22, 23, 33};
  return code >= 1 && code <= 5 ? kLevels[code - 1] : 0;
}

// A Panasonic input of a known model asks for the zero-sample repair.
bool WantsBlackRemoval(RavEImageServerInput* input) {
  const RavEISInputBayerPanaRAW* pana = RavEISInputBayerPanaRAW::FromServer(input);
  return pana && pana->IsKnownModel();
}

// The colour-space index the JPEG and TIFF development inputs take as their
// tone mode: -1 (the file's), 0, 1, 2 and 100 pass, any other becomes -1.
int32_t InterGradIndexOf(int32_t index) {
  switch (index) {
    case -1:
    case 0:
    case 1:
    case 2:
    case 100:
      return index;
    default:
      return -1;
  }
}

// Reader format codes of pictures whose development smooths them first.
bool InterGradSmoothedKind(int32_t code) {
  return code == 24 || code == 25 || code == 28 || code == 29 || code == 30;
}

}  // namespace

int16_t RavEDevelopISManager::RunRawSide(RavEDevelopPass& pass) {
  using Group = int16_t (RavEDevelopISManager::*)(RavEDevelopPass&);
  static constexpr Group kBeforeSlot0[] = {
      &RavEDevelopISManager::GroupInterGrad,   &RavEDevelopISManager::GroupCrop,
      &RavEDevelopISManager::GroupRemoveBlack, &RavEDevelopISManager::GroupLayoutConversion,
      &RavEDevelopISManager::GroupH2S45,       &RavEDevelopISManager::GroupGainMapFanOut,
  };
  for (Group g : kBeforeSlot0) {
    if (const int16_t status = (this->*g)(pass); status != 0) return status;
  }
  if (PlaceThreadSlot(pass, 0) != 0) return -1;
  if (const int16_t status = GroupDefects(pass); status != 0) return status;
  if (const int16_t status = GroupTMC(pass); status != 0) return status;
  if (PlaceThreadSlot(pass, 1, pass.defectsPlaced || pass.tmcPlaced) != 0) return -1;
  static constexpr Group kAfterSlot1[] = {
      &RavEDevelopISManager::GroupCaching1, &RavEDevelopISManager::GroupDualPixel, &RavEDevelopISManager::GroupBandD200,
      &RavEDevelopISManager::GroupOB,       &RavEDevelopISManager::GroupLowPass,   &RavEDevelopISManager::GroupGrayAxis,
      &RavEDevelopISManager::GroupRawTone,  &RavEDevelopISManager::GroupShading,   &RavEDevelopISManager::GroupRB,
  };
  for (Group g : kAfterSlot1) {
    if (const int16_t status = (this->*g)(pass); status != 0) return status;
  }
  return 0;
}

// 1. Interpolation gradient of JPEG and TIFF development inputs: the input
// takes the record's colour-space index as its tone mode now (under its
// option lock); the stage carries the smoothing flag (a full development of
// a picture of the listed reader formats), the 16-bit decoding flag (off)
// and the index into the chain's key and hands them to the input at every
// open.
int16_t RavEDevelopISManager::GroupInterGrad(RavEDevelopPass& pass) {
  RavEDevelopRawSide& side = m_rawSide;
  RavEISInputJpeg4Develop* jpeg = RavEAsJpeg4Develop(pass.input);
  RavEISInputTiff4Develop* tiff = jpeg ? nullptr : RavEAsTiff4Develop(pass.input);
  if (!jpeg && !tiff) {
    RavEGroupNotPlaced(pass.rebuild, side.interGrad);
    return 0;
  }
  int32_t index = -1;
  pass.param->GetCM(nullptr, nullptr, &index, nullptr, nullptr);
  index = InterGradIndexOf(index);
  int16_t status = 0;
  if (jpeg) {
    jpeg->LockOptions();
    status = jpeg->SetOption(index);
    jpeg->UnlockOptions();
  } else {
    tiff->LockOptions();
    status = tiff->SetOption(index);
    tiff->UnlockOptions();
  }
  if (status != 0) return RavEGroupFailed(status, side.interGrad);
  int32_t kind = 0;
  if (pass.page == 0 && pass.reduction == 1) {
    const RavEImageInfo* info = pass.input->GetImageInfo();
    if (info && InterGradSmoothedKind(info->GetSourceFormat())) kind = 1;
  }
  const uint8_t byte = 0;
  const bool changed = kind != side.interGradKind || byte != side.interGradByte || index != side.interGradIndex;
  return RavEPlaceStage(
      pass, side.interGrad, changed,
      [&](RavEISFilterInterGrad& stage) {
        stage.SetFirstFlag(kind != 0);
        stage.SetSecondFlag(byte != 0);
        return stage.SetOption(index);
      },
      [&] {
        side.interGradKind = kind;
        side.interGradByte = byte;
        side.interGradIndex = index;
      });
}

// 2. Crop of a sensor grid that is not rectangular, to the input's crop.
int16_t RavEDevelopISManager::GroupCrop(RavEDevelopPass& pass) {
  RavZRect crop;
  RavZRect image;
  pass.input->GetCropRect(&crop);
  pass.input->GetImageRect(&image);
  if (pass.inputLayout == 1 || crop == image) {
    RavEGroupNotPlaced(pass.rebuild, m_rawSide.crop);
    return 0;
  }
  return RavEPlaceStage(
      pass, m_rawSide.crop, false, [&](RavEISFilterImageRect& stage) { return stage.SetRect(&crop); }, [] {});
}

// 3. Black removal: two stages in series, the second kept.
int16_t RavEDevelopISManager::GroupRemoveBlack(RavEDevelopPass& pass) {
  RavZObjContainer<RavEISPanaRemoveBlack>& kept = m_rawSide.removeBlack;
  if (!WantsBlackRemoval(pass.input)) {
    RavEGroupNotPlaced(pass.rebuild, kept);
    return 0;
  }
  if (!kept || pass.rebuild) {
    RavZObjContainer<RavEISPanaRemoveBlack> first(RavENewStage<RavEISPanaRemoveBlack>());
    kept = RavENewStage<RavEISPanaRemoveBlack>();
    if (!first || !kept || first->SetSource(pass.source) != 0) return RavEGroupFailed(-1, kept);
    const RavEImageHolder firstHolder(first.GetObject());
    if (kept->SetSource(firstHolder) != 0) return RavEGroupFailed(-1, kept);
    pass.rebuild = true;
  }
  pass.source = kept.GetObject();
  return 0;
}

// 4. The two further 2x2 layouts become Bayer: a new stage in every pass.
int16_t RavEDevelopISManager::GroupLayoutConversion(RavEDevelopPass& pass) {
  const int32_t code = pass.source->GetBayerPattern();
  if (code < 4 || code > 11) return 0;
  const RavZObjContainer<RavEISDevelopDemosaic43A> stage(RavENewStage<RavEISDevelopDemosaic43A>());
  if (!stage || stage->SetSource(pass.source) != 0) return -1;
  pass.source = stage.GetObject();
  return 0;
}

// 5. The 45-degree grid, then the scan-max position (its switch is off).
int16_t RavEDevelopISManager::GroupH2S45(RavEDevelopPass& pass) {
  const int16_t status = BuildH2S45Stage(&pass.source, &pass.rebuild, &pass.layout45);
  if (status != 0) return status;
  // The scan-max position: its stage measures the channel maxima once per
  // cache key and clips to them.
  if (RavEChainSwitches::scanMax == 0) {
    RavEGroupNotPlaced(pass.rebuild, m_rawSide.scanMax);
    return 0;
  }
  return RavEPlaceStage(
      pass, m_rawSide.scanMax, false,
      [&](RavEISFilterScanMax& stage) {
        stage.SetGlobalCacheMan(&RavEGetGlobalTccbCache(RavETccbCacheId::kScanMax));
        return stage.SetCacheManager(&RavEGetGlobalScanMaxCache());
      },
      [] {});
}

// 6. The gain-map fan-out, with the gain-map switch only.  Both passes
// keep their stages in the same containers, so every stage above the
// fan-out is built again in the gain-map pass (on the clone) and in the
// first ordinary pass after it (on the master): a kept stage would keep
// its link to the other chain, and the pixel exposure would then open the
// one chain twice, once for the picture and once for the gain map.
int16_t RavEDevelopISManager::GroupGainMapFanOut(RavEDevelopPass& pass) {
  if (RavEChainSwitches::gainMap == 0) return 0;
  const int16_t status =
      BuildMultiplexerStage(&pass.source, &pass.rebuild, pass.dodgingAmount != 0.0, pass.gainMapPass != 0);
  if (status != 0) return status;
  if (pass.gainMapPass != 0) m_rawSide.mapChainAboveFanOut = true;
  if (m_rawSide.mapChainAboveFanOut) pass.rebuild = true;
  return 0;
}

// 8. Defect correction: the file's defect list and the hot-pixel detection.
int16_t RavEDevelopISManager::GroupDefects(RavEDevelopPass& pass) {
  RavEDevelopRawSide& side = m_rawSide;
  double values[3] = {1.0, 0.0, 0.0};
  const int32_t method = pass.param->GetHotPixel(&values[0], &values[1], &values[2]);
  int32_t level = side.defectLevel;
  if (method == 0) {
    level = 0;
  } else if (method >= 1 && method <= 5) {
    level = HotPixelLevel(method);
  } else if (method == 10) {
    const RavERawInfoIntDoubles* camera = RavERawHotPixel(pass.raw);
    level = camera ? HotPixelLevel(camera->m_mode) : 0;
    if (camera) std::copy(camera->m_values, camera->m_values + 3, values);
  }
  const RavZPixelDefects* list = pass.raw->m_defects.m_valid ? &pass.raw->m_defects.m_defects : nullptr;
  const bool placed = pass.page == 0 && pass.reduction < 3 && !(list == nullptr && (level == 0 || pass.rgbInput));
  if (!placed) {
    RavEGroupNotPlaced(pass.rebuild, side.defects);
    return 0;
  }
  const RavZPixelDefects none;
  const RavZPixelDefects& current = list ? *list : none;
  const bool changed = !SameDefects(current, side.defectList) || level != side.defectLevel ||
                       values[0] != side.defectValues[0] || values[1] != side.defectValues[1] ||
                       values[2] != side.defectValues[2];
  const int16_t status = RavEPlaceStage(
      pass, side.defects, changed,
      [&](RavEISDevelopDefects& stage) {
        const int16_t s = stage.SetDefects(list);
        return s != 0 ? s : stage.SetDetection(level, values[0], values[1], values[2]);
      },
      [&] {
        side.defectList = current;
        side.defectLevel = level;
        std::copy(values, values + 3, side.defectValues);
      });
  if (status == 0) pass.defectsPlaced = true;
  return status;
}

// 9. Two-green balance, in a full development of sensor data.
int16_t RavEDevelopISManager::GroupTMC(RavEDevelopPass& pass) {
  RavEDevelopRawSide& side = m_rawSide;
  int32_t factors[2] = {0, 0};
  if (pass.fullDevelopment && !pass.rgbInput) {
    int32_t first = 0;
    int32_t given[2] = {0, 0};
    switch (pass.param->GetTmc(&first, &given[0], &given[1])) {
      case 0: break;
      case 1: RavERawTmcFactors(pass.raw, &factors[0], &factors[1]); break;
      case 2:
        if (first != 4) return RavEGroupFailed(-1, side.tmc);
        factors[0] = given[0];
        factors[1] = given[1];
        break;
      default: return RavEGroupFailed(-1, side.tmc);
    }
  }
  if (factors[0] == 0 && factors[1] == 0) {
    RavEGroupNotPlaced(pass.rebuild, side.tmc);
    return 0;
  }
  const bool changed = factors[0] != side.tmcFactors[0] || factors[1] != side.tmcFactors[1];
  const int16_t status = RavEPlaceStage(
      pass, side.tmc, changed, [&](RavEISDevelopTMC& stage) { return stage.SetWeights(factors[0], factors[1]); },
      [&] { std::copy(factors, factors + 2, side.tmcFactors); });
  if (status == 0) pass.tmcPlaced = true;
  return status;
}

// 11. Caching position 1 (after the defect and two-green stages).
int16_t RavEDevelopISManager::GroupCaching1(RavEDevelopPass& pass) {
  RavZObjContainer<RavEImageServerFilterCache>& cache = m_caching[0];
  bool placed = false;
  switch (m_stageSwitch[0]) {
    case 1: placed = true; break;
    case 2:
      placed = (pass.source->IsSequentialOnly() && (!pass.rgbInput || pass.reduction == 1)) || pass.defectsPlaced;
      break;
    default: break;
  }
  return PlaceCachingStage(pass, cache, placed);
}

// Places the caching stage of one caching position, or empties it when the
// position is not used.  The keep mask of the process-wide caches is always
// 0: no global cache.
int16_t RavEDevelopISManager::PlaceCachingStage(RavEDevelopPass& pass,
                                                RavZObjContainer<RavEImageServerFilterCache>& cache, bool placed) {
  if (!placed) {
    RavEGroupNotPlaced(pass.rebuild, cache);
    return 0;
  }
  return RavEPlaceStage(
      pass, cache, false,
      [&](RavEImageServerFilterCache& stage) {
        stage.SetGlobalCacheMan(nullptr);
        return stage.SetWholeImage(m_inputOption != 0);
      },
      [] {});
}

// 12. Dual-pixel data become one Bayer plane.
int16_t RavEDevelopISManager::GroupDualPixel(RavEDevelopPass& pass) {
  if (pass.source->GetPixelFormat() != RAVE_PIXEL_BAYER_SR) {
    RavEGroupNotPlaced(pass.rebuild, m_rawSide.sr2Bayer);
    return 0;
  }
  double g[3] = {1.0, 1.0, 1.0};
  RavEISDevelopSR2Bayer::CalcGains(pass.source.GetObject(), &g[0], &g[1], &g[2], pass.redGain * pass.exposure,
                                   pass.exposure, pass.blueGain * pass.exposure);
  const int32_t format =
      pass.rgbInput || pass.page != 0 || pass.reduction != 1 ? RAVE_PIXEL_BAYER : RAVE_PIXEL_BAYER_SR;
  const int16_t status = BuildSR2BayerStage(&pass.source, &pass.rebuild, format, &g[0], &g[1], &g[2],
                                            RavERawDualPixelOption(pass.raw) != 0, 128, pass.input->GetImageInfo());
  if (status != 0) return status;
  if (format == RAVE_PIXEL_BAYER && pass.inputLayout == 1) {
    pass.source->SetRegionInfo(RavZZoomMapping(2.0, 0, 0));
    pass.planeScale = 2;
  }
  // The stage's gains are taken out of the later multipliers, so that each
  // channel's product stays the same.
  pass.exposure /= g[1];
  pass.redGain = pass.redGain * g[1] / g[0];
  pass.blueGain = pass.blueGain * g[1] / g[2];
  return 0;
}

// 13. Band noise of one camera model.
int16_t RavEDevelopISManager::GroupBandD200(RavEDevelopPass& pass) {
  RavEDevelopRawSide& side = m_rawSide;
  const int32_t format = pass.source->GetPixelFormat();
  const int32_t level = pass.daBandLevel;
  bool placed = pass.fullDevelopment && (format == RAVE_PIXEL_BAYER || format == RAVE_PIXEL_RGB48) &&
                pass.daBandSwitch && level > 0;
  if (placed) {
    RavEImageInfo* info = pass.input->GetImageInfo();
    RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
    RavZString model;
    placed = exif && exif->GetModel(model, 0) == 0 && model.CompareNoCase(kBandCameraModel) == 0;
  }
  if (!placed) {
    RavEGroupNotPlaced(pass.rebuild, side.bandD200Pre, side.bandD200);
    return 0;
  }
  const bool changed = !side.bandD200Pre || !side.bandD200 || level != side.bandD200Level;
  const double factor = level * 0.00005;
  int16_t status = RavEPlaceStage(
      pass, side.bandD200Pre, changed,
      [&](RavEISFilterBandNRD200Preprocess& stage) { return stage.SetParam(factor, factor); }, [] {});
  if (status == 0) {
    status = RavEPlaceStage(
        pass, side.bandD200, changed, [](RavEISFilterBandNRD200&) { return int16_t{0}; },
        [&] { side.bandD200Level = level; });
  }
  return status == 0 ? 0 : RavEGroupFailed(status, side.bandD200Pre, side.bandD200);
}

// 14. Optical black: offsets as fractions of the current source's levels.
int16_t RavEDevelopISManager::GroupOB(RavEDevelopPass& pass) {
  double d = 0.0;
  pass.param->GetWB(nullptr, nullptr, nullptr, nullptr, &d);
  RavZChannelInfo levels;
  pass.source->GetChannelInfo(&levels);
  const double blue = levels.ch[0];
  const double green = levels.ch[1];
  const double red = levels.ch[2];
  double* o = pass.obOffsets;
  if (const uint16_t* ob = RavERawOBLevels(pass.raw)) {
    if (blue <= 0 || green <= 0 || red <= 0) return RavEGroupFailed(-1, m_rawSide.ob);  // divisors
    o[0] = ob[0] / red - 1.5 * d;
    o[1] = (ob[1] + ob[2]) / green * 0.5 - d / 1.5;
    o[2] = ob[1] / green - d / 1.5;
    o[3] = ob[2] / green - d / 1.5;
    o[4] = ob[3] / blue - d;
  } else {
    o[0] = -1.5 * d;
    o[1] = o[2] = o[3] = -d / 1.5;
    o[4] = -d;
  }
  for (int32_t i = 0; i < 5; ++i) o[i] = std::max(0.0, o[i]);
  bool inserted = false;
  const int16_t status =
      BuildOBSubtracterStage(&pass.source, &pass.rebuild, &inserted, &levels, &o[0], &o[2], &o[3], &o[4], pass.raw);
  if (status != 0 || !inserted) return status;
  RavZChannelInfo after;
  pass.source->GetChannelInfo(&after);
  if (after.ch[1] == 0) return RavEGroupFailed(-1, m_rawSide.ob);
  const double ratio = green / after.ch[1];
  pass.exposure *= ratio;
  pass.cameraFactor *= ratio;
  return 0;
}

// 15. Low-pass pair, in a full development of Bayer data.
int16_t RavEDevelopISManager::GroupLowPass(RavEDevelopPass& pass) {
  RavEDevelopRawSide& side = m_rawSide;
  int32_t strength = 0;
  if (pass.fullDevelopment && pass.source->GetPixelFormat() == RAVE_PIXEL_BAYER) {
    const int32_t floor = RavERawLowPassFloor(pass.raw);
    strength = floor;
    if (pass.daLowPass >= 1) {
      const int64_t computed = (static_cast<int64_t>(pass.daLowPass) * 256 - 12800) / 50;
      if (computed >= floor) strength = static_cast<int32_t>(std::min<int64_t>(computed, 256));
    }
  }
  if (strength < 1) {
    RavEGroupNotPlaced(pass.rebuild, side.lpfH, side.lpfV);
    return 0;
  }
  const bool changed = !side.lpfH || !side.lpfV || strength != side.lpfStrength;
  int16_t status = RavEPlaceStage(
      pass, side.lpfH, changed, [](RavEISDevelopLPFH&) { return int16_t{0}; }, [] {});
  if (status == 0) {
    status = RavEPlaceStage(
        pass, side.lpfV, changed, [&](RavEISDevelopLPFV& stage) { return stage.SetStrength(strength); },
        [&] { side.lpfStrength = strength; });
  }
  return status == 0 ? 0 : RavEGroupFailed(status, side.lpfH, side.lpfV);
}

// 16. Gray axis, with the dodging flag outside the gain-map pass.
int16_t RavEDevelopISManager::GroupGrayAxis(RavEDevelopPass& pass) {
  // The stage corrects developed 48-bit pixels only: on another format
  // (sensor samples) it could only fail every open, so it is not placed.
  if (!pass.dodging || pass.gainMapPass != 0 || pass.source->GetPixelFormat() != RAVE_PIXEL_RGB48) {
    RavEGroupNotPlaced(pass.rebuild, m_rawSide.grayAxis);
    return 0;
  }
  // 3 % of each channel level; the gray-axis data are the first set of the
  // description's colour-shading grids.
  const uint16_t levels[3] = {static_cast<uint16_t>(pass.levels.ch[0] * 3 / 100),
                              static_cast<uint16_t>(pass.levels.ch[1] * 3 / 100),
                              static_cast<uint16_t>(pass.levels.ch[2] * 3 / 100)};
  const RavERawInfoSpatialGain* grids = RavERawGrayAxis(pass.raw) ? RavERawSpatialGain(pass.raw) : nullptr;
  const int16_t status = RavEPlaceStage(
      pass, m_rawSide.grayAxis, false,
      [&](RavEISFilterGrayAxis& stage) {
        const int16_t st = stage.SetMaxValue(levels[0], levels[1], levels[2]);
        return st != 0 || !grids ? st : stage.SetGainGrids(grids->m_maps[0]);
      },
      [] {});
  return status == 0 ? 0 : RavEGroupFailed(status, m_rawSide.grayAxis);
}

// 17. Raw tone: black offsets 1, 2 and 5 of the optical-black step, the
// white-balance and exposure gains and the record's curves.
int16_t RavEDevelopISManager::GroupRawTone(RavEDevelopPass& pass) {
  const RavZCurveRGB curves = pass.param->GetNonLinear();
  return BuildNonlinearStage(&pass.source, &pass.rebuild, curves, &pass.obOffsets[0], &pass.obOffsets[1],
                             &pass.obOffsets[4], pass.rgbInput, pass.reduction, false, &pass.redGain, &pass.blueGain,
                             &pass.exposure, &pass.exposure2, &pass.cameraFactor, &pass.levels, true);
}

// 18. Shading, early unless the process-wide switch asks for it late.
int16_t RavEDevelopISManager::GroupShading(RavEDevelopPass& pass) {
  if (RavEChainSwitches::lateShading != 0) return 0;
  return BuildShadingStage(&pass.source, pass.raw, &pass.rebuild);
}

// 19. Lateral chromatic aberration.
int16_t RavEDevelopISManager::GroupRB(RavEDevelopPass& pass) {
  RavEDevelopRawSide& side = m_rawSide;
  const RavBRawReadParam& param = *pass.param;
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  RavZCurve curves[2];
  int32_t method =
      param.GetRB(&values[0], &values[1], &curves[0], &curves[1], &values[2], &values[3], nullptr, nullptr);
  bool useCamera = true;
  param.GetRBUseCamera(&useCamera);
  const RavERawInfoCurvePair* correction = RavERawCorrectionCurves(pass.raw);
  const bool correctionCurves =
      useCamera && correction && (correction->m_first.GetCount() >= 2 || correction->m_second.GetCount() >= 2);
  if (method == 0 && correctionCurves) {
    method = 3;
    std::fill(values, values + 4, 0.0);
  }
  if (method == 10) {
    if (const RavERawInfoCurvePair* camera = RavERawRBCurves(pass.raw)) {
      curves[0] = camera->m_first;
      curves[1] = camera->m_second;
      method = 2;
    }
  }
  // Method 0 removes the group; every method that places nothing does the
  // same, so that later groups reused in this pass cannot stay linked to a
  // stage of an earlier pass.
  if (method != 2 && method != 3) {
    RavEGroupNotPlaced(pass.rebuild, side.rb);
    return 0;
  }
  const int32_t interpolation = pass.fullDevelopment ? 5 : 3;
  RavZCurve camera[2];
  if (correctionCurves) {
    camera[0] = correction->m_first;
    camera[1] = correction->m_second;
  }
  double centre[2];
  RavERawCentre(pass.raw, &centre[0], &centre[1]);
  bool changed = method != side.rbMethod || interpolation != side.rbInterpolation || centre[0] != side.rbCentre[0] ||
                 centre[1] != side.rbCentre[1];
  for (int32_t i = 0; i < 4; ++i) changed = changed || values[i] != side.rbValues[i];
  for (int32_t i = 0; i < 2; ++i) {
    changed = changed || !curves[i].Equals(side.rbCurves[i]) || !camera[i].Equals(side.rbCameraCurves[i]);
  }
  const RavZCurve* cameraRed = correctionCurves ? &camera[0] : nullptr;
  const RavZCurve* cameraBlue = correctionCurves ? &camera[1] : nullptr;
  return RavEPlaceLinkedStage(
      pass, side.rb, changed,
      [&](RavEISFilterRB& stage) {
        int16_t status = stage.SetInterpolation(interpolation);
        if (status == 0) {
          status = method == 2
                       ? stage.SetCurves(values[0], values[1], &curves[0], &curves[1], cameraRed, cameraBlue)
                       : stage.SetCoefficients(values[0], values[1], &values[2], &values[3], cameraRed, cameraBlue);
        }
        return status != 0 ? status : stage.SetCenter(centre[0], centre[1]);
      },
      [&] {
        side.rbMethod = method;
        side.rbInterpolation = interpolation;
        std::copy(values, values + 4, side.rbValues);
        std::copy(centre, centre + 2, side.rbCentre);
        for (int32_t i = 0; i < 2; ++i) {
          side.rbCurves[i] = curves[i];
          side.rbCameraCurves[i] = camera[i];
        }
      });
}
