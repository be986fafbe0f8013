// The chain builder's pass: the entry (GetLastServer), the early return,
// the start values and the order of the stage groups, the success and the
// failure of a pass; cache adoption from another manager.
#include <algorithm>
#include <cmath>

#include "RavE/manager/RavEDevelopCalc.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEDevelopISManagerModifyLockFile = kRavEDevelopISManagerLockFile;
constexpr int32_t kLineAdoptCachedResults = 1785;
constexpr int32_t kLineModify = 5512;
constexpr int32_t kLineGetLastServer = 10355;

// The level to which the channel levels of a sensor grid that is not
// rectangular are normalised.
constexpr double kGridLevel = 8190.0;

RavYPerformanceProfiler& PassProfiler() {
  static RavYPerformanceProfiler profiler("RavEDevelopISManager::Modify() : かかる時間");
  return profiler;
}

// Holds the manager's block semaphore for a pass.
class BlockLock {
 public:
  explicit BlockLock(RavEDevelopISManager::RavEDevelopISManagerBlockSemaphore* block) : m_block(block) {
    if (m_block) m_block->Lock(kLineModify, kRavEDevelopISManagerModifyLockFile);
  }
  ~BlockLock() {
    if (m_block) m_block->Unlock();
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;

 private:
  RavEDevelopISManager::RavEDevelopISManagerBlockSemaphore* m_block;
};

bool FineColorActive(const RavBRawReadParam& param) {
  RavZBufferRAVZVECTOR3 source;
  RavZBufferRAVZVECTOR3 target;
  param.GetFineColorControl(&source, &target);
  const int32_t n = std::min(source.GetValidCount(), target.GetValidCount());
  for (int32_t i = 0; i < n; ++i) {
    if (RavZVector3(source[i]).NotNearlyEquals(RavZVector3(target[i]))) return true;
  }
  return false;
}

}  // namespace

RavYPerformanceProfiler& RavEModifyShortcutProfiler() {
  static RavYPerformanceProfiler profiler("RavEDevelopISManager::Modify() : 端折れた回数");
  return profiler;
}

int16_t RavEDevelopISManager::GetLastServer(RavEImageHolder* out, int32_t fullSize, uint8_t retouch) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetLastServer, kRavEDevelopISManagerModifyLockFile);
  if (retouch != m_lastServerOption) {
    m_lastServerOption = retouch;
    m_dirty = 1;
  }
  const RavBRawReadParam param(m_developParam);
  int16_t status = Modify(param, fullSize != 0 ? 1 : 0, 0);
  if (status == 0 && out) {
    *out = m_result;
    if (!m_result) status = -1;
  }
  return status;
}

int16_t RavEDevelopISManager::Modify(RavBRawReadParam param, uint8_t fullSize, int32_t gainMapPass) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineModify, kRavEDevelopISManagerModifyLockFile);
  const BlockLock block(m_blockSemaphore.GetObject());

  // Nothing changed since the last successful pass.
  if (m_dirty == 0 && gainMapPass == 0 && fullSize == m_lastFullSize) {
    if (RavYIsProfilingOn()) RavEModifyShortcutProfiler().Add(0);
    return 0;
  }

  RavERawInfo* raw = GetInputRawInfo();
  if (!raw) return -1;
  double factor = 1.0;
  double cameraFactor = 1.0;
  if (RavECalcBrightnessFactors(&factor, nullptr, &cameraFactor, param, raw) != 0) return -1;
  // The gain-map preparation, only with the process-wide gain-map switch
  // (off in the engine): the dodging amount and the reduction of the gain
  // map; without a gain map yet, the gain-map pass runs first.
  double dodgingAmount = 0.0;
  int32_t mapReduction = 1;
  if (RavEChainSwitches::gainMap != 0 && m_openPage == 0 && m_input) {
    if (RavEGetPIPEC(0) == 0) {
      param.GetBrightness(nullptr, &dodgingAmount, nullptr);
      RavZRect image;
      m_input->GetImageRect(&image);
      mapReduction = RavEGainMapReduction(image.Width(), image.Height());
    }
    if (dodgingAmount != 0.0 && gainMapPass == 0 && !m_outputSide.gainMap) {
      RavBRawReadParam mapParam(param);
      if (m_gainMapParamSet != 0) {
        mapParam = m_gainMapParam;
      } else {
        RavZDebugAssert(0, kRavEDevelopISManagerModifyLockFile, 5610,
                        "RavEDevelopISManager::Modify() : 自動覆い焼き検出のためのパラメータが設定されていません。", 0);
      }
      mapParam.SetShrink(mapReduction);
      if (RavERawDodging(raw)) {
        const double capped = std::min(cameraFactor, 2.0);
        const double inverse = capped != 0.0 ? 1.0 / capped : 1.0;
        mapParam.SetBrightness(3, &inverse, nullptr, 0);
      } else {
        mapParam.SetBrightness(0, nullptr, nullptr, 0);
      }
      if (const int16_t status = Modify(mapParam, fullSize, 1); status != 0) return status;
    }
  }

  RavYPerformanceScope scope;
  scope.Begin(&PassProfiler());
  const RavYPerformanceScopeGuard stopScope(scope);
  RavEImageServerInput* input = m_input.GetObject();
  if (!input) return -1;

  RavEDevelopPass pass;
  pass.param = &param;
  pass.fullSize = fullSize;
  pass.gainMapPass = gainMapPass;
  pass.dodgingAmount = dodgingAmount;
  pass.input = input;
  pass.raw = raw;
  pass.source = input;
  pass.rebuild = m_rebuildAll != 0;
  int16_t status = ComputeStartValues(pass);
  if (status == 0) {
    pass.source = input;
    m_refInput = input;
    status = RunGroups(pass);
  }
  if (status != 0) {
    if (RavEImageServer* current = pass.source.GetObject()) current->Dump(nullptr);
    RavZDebugTrace("↑ IS Chain Dump -- RavEDevelopISManager::Modify() returned Error.\n");
    return -1;
  }
  // The gain-map pass leaves the manager's last stage as it was.
  if (gainMapPass != 0) return 0;
  // The stages above the fan-out are this pass's now (with the gain-map
  // switch off the fan-out is not passed and they stay as they were).
  if (RavEChainSwitches::gainMap != 0) m_rawSide.mapChainAboveFanOut = false;
  m_result = pass.source;
  m_dirty = 0;
  m_lastFullSize = fullSize;
  m_rebuildAll = 0;
  return 0;
}

int32_t RavEGainMapReduction(int32_t width, int32_t height) {
  const int32_t w = width;
  const int32_t h = height;
  constexpr int32_t W = kRavEGainMapWorkWidth;
  constexpr int32_t H = kRavEGainMapWorkHeight;
  if (w < W || h < H) return 1;
  if (W >= w / 2 || H >= h / 2 || (w < 769 && h < 769)) return 1;
  if (W >= w / 4 || H >= h / 4 || (w / 2 < 769 && h / 2 < 769)) return 2;
  return 4;
}

int16_t RavEDevelopISManager::ComputeStartValues(RavEDevelopPass& pass) {
  RavEImageServerInput* input = pass.input;
  RavBRawReadParam& param = *pass.param;
  const RavERawInfo* raw = pass.raw;

  // 1-2. Channel levels; the input fills the record's defaults.
  input->GetChannelInfo(&pass.levels);
  if (input->MakeUpRawReadParam(&param) != 0) return -1;

  // 3-6. Exposure factors and white-balance gains.
  pass.dodging = RavERawDodging(raw);
  if (RavECalcBrightnessFactors(&pass.exposure, &pass.noCameraFactor, &pass.cameraFactor, param, raw) != 0)
    return -1;
  pass.cappedCamera = pass.dodging ? std::min(pass.cameraFactor, 2.0) : pass.cameraFactor;
  if (pass.gainMapPass == 0) pass.exposure *= 1.0 - (1.0 - pass.cappedCamera * 0.5) * pass.dodgingAmount;
  if (RavECalcWBGains(&pass.redGain, &pass.blueGain, param, raw) != 0) return -1;
  pass.exposure2 = pass.dodging ? pass.exposure / pass.cameraFactor : pass.exposure;

  // 7. A sensor grid that is not rectangular: levels normalised to 8190.
  pass.inputLayout = input->GetCfaLayout();
  if (pass.inputLayout != 1) {
    const double blue = pass.levels.ch[0];
    const double green = pass.levels.ch[1];
    const double red = pass.levels.ch[2];
    if (blue <= 0 || green <= 0 || red <= 0) return -1;  // the levels are divisors
    const double g = kGridLevel / green;
    for (int32_t c = 0; c < 3; ++c) pass.levels.ch[c] = static_cast<uint16_t>(kGridLevel);
    pass.exposure *= g;
    pass.cameraFactor *= g;
    pass.redGain *= (kGridLevel / red) / g;
    pass.blueGain *= (kGridLevel / blue) / g;
  }

  // 8. Colour limit.
  pass.clMethod = param.GetCL(&pass.clValues[0], &pass.clValues[1], &pass.clValues[2], &pass.clExpand,
                              &pass.clByte);
  if (pass.clMethod != 2) {
    pass.clValues[0] = pass.clValues[1] = pass.clValues[2] = -1;
    pass.clExpand = 0.0;
  }

  // 9. The demosaic group, by position.
  pass.daMethod = param.GetDA(&pass.daStrength, &pass.daByte, &pass.daPrePass, &pass.daNoiseLength, &pass.daDCLevel,
                              &pass.daBandLevel, &pass.daLayout, &pass.daBandSwitch, &pass.daLowPass,
                              &pass.daColorMatrix);

  // 10. Colour factors of the colour-noise stages.
  pass.colorFactorsPresent =
      RavERawColorFactors(raw, &pass.colorFactor[0], &pass.colorFactor[1], &pass.layoutDivisor);

  // 11. Second colour matrix, fine colour, unsharp mask.
  if (param.GetCMMatrix(&pass.cmMatrix2) != 0) pass.cmMatrix2.SetIdentity();
  pass.fineColor = FineColorActive(param);
  int32_t usmAmount = 0;
  pass.usm = param.GetUSM(&usmAmount, nullptr, nullptr) == 1 && usmAmount != 0;
  // The amount is a percentage: the strength is the factor (amount / 100)
  // in 1/25600.
  pass.usmStrength = pass.usm ? RavZFloorSat32(usmAmount / 100.0 * 25600.0) : 0;

  // 12. The white-balance matrix of the gain-and-matrix stage.  No matrix
  // lock and no conversion into working primaries exist in this engine, so
  // with the dodging flag the conversion is the identity.
  pass.wbMatrix.SetIdentity();
  if (pass.dodging || pass.daLowPass >= 100) pass.cmMatrix2.Reverse(&pass.wbMatrix);

  // 13. Colour ratios of the colour-noise groups.
  pass.colorRatio = pass.daColorMatrix || pass.dodging;

  // 15. Reduction (a shrink below 1 develops at full size) and page.
  pass.reduction = std::max(1, param.GetShrink());
  pass.page = m_openPage;
  pass.fullDevelopment = pass.page == 0 && pass.reduction == 1;
  pass.rgbInput = input->GetPixelFormat() == RAVE_PIXEL_RGB48;
  pass.spatialGainDone = !RavERawGrayAxis(raw);
  return 0;
}

int16_t RavEDevelopISManager::RunGroups(RavEDevelopPass& pass) {
  int16_t status = RunRawSide(pass);
  if (status == 0) status = RunDemosaicSide(pass);
  if (status == 0) status = RunOutputSide(pass);
  return status;
}

int16_t RavEDevelopISManager::PlaceThreadSlot(RavEDevelopPass& pass, int32_t slot, bool condition) {
  return BuildThreadStage(&pass.source, &pass.rebuild, &m_threadStage[slot],
                          m_threadEnabled[slot] != 0 && condition, m_threadParameter[slot]);
}

// --- Cache adoption ---------------------------------------------------------------------------

int16_t RavEDevelopISManager::AdoptCachedResults(RavEDevelopISManager* other, int32_t mode) {
  if (!other) return -1;
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineAdoptCachedResults, kRavEDevelopISManagerModifyLockFile);
  // 1. The other's parameter and settings (read without its lock: callers
  // do not develop the other manager meanwhile).
  if (other != this) {
    m_developParam = other->m_developParam;
    m_outputFormat = other->m_outputFormat;
    m_applyFileOrientation = other->m_applyFileOrientation;
    m_lastServerOption = other->m_lastServerOption;
    m_orientation = other->m_orientation;
    m_openPage = other->m_openPage;
    for (int32_t i = 0; i < 4; ++i) m_stageSwitch[i] = other->m_stageSwitch[i];
    m_inputOption = other->m_inputOption;
    for (int32_t i = 0; i < 2; ++i) m_toneSwitch[i] = other->m_toneSwitch[i];
  }
  // 2. The chain for it.
  const RavBRawReadParam param(m_developParam);
  const int16_t status = Modify(param, 0, 0);
  if (status != 0) return status;
  // 3. The cached results of the caching stages.
  for (int32_t i : {0, 2, 3, 1, 4, 5, 6, 7}) AdoptStageCache(m_caching[i], other->m_caching[i], mode);
  // 4. White-balance reference, as-shot values, scan result, automatic values.
  if (other != this) {
    m_wbReference = other->m_wbReference;
    for (int32_t i = 0; i < 2; ++i) {
      m_asShotGains[i] = other->m_asShotGains[i];
      m_asShotSource[i] = other->m_asShotSource[i];
      m_autoWB[i] = other->m_autoWB[i];
      m_underWaterWB[i] = other->m_underWaterWB[i];
    }
    m_asShotSelect = other->m_asShotSelect;
    m_awbEstimate = other->m_awbEstimate;
    m_scanResult = other->m_scanResult;
    m_autoExposure = other->m_autoExposure;
    m_calcAutoExposure = other->m_calcAutoExposure;
  }
  m_dirty = 1;
  return 0;
}

bool RavEDevelopISManager::IsJpegOrTiffInput() {
  RavEImageServerInput* input = m_input.GetObject();
  if (!input) return false;
  const int32_t id = input->GetClassID();
  return id == RAVE_CLASSID_INPUT_JPEG4DEVELOP || id == RAVE_CLASSID_INPUT_TIFF4DEVELOP;
}
