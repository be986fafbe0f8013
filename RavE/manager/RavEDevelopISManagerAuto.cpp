// The manager's automatic settings: the histogram scan of its chain, the
// white-balance and exposure calculators over it, and the path through the
// light-source estimator that the process-wide white-balance method 3
// selects.  Each result is kept until the automatic results are cleared.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "RavE/awb/RavEAWBRawItems.h"
#include "RavE/awb/RavEAutoExposureCalc0.h"
#include "RavE/awb/RavEAutoWBCalc.h"
#include "RavE/awb/RavEISFilterScanMax.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/filters/RavEISFilterSpatialGain.h"
#include "RavE/makerinputs/RavEISInputBayerTELMORANRAW.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavE/preprocess/RavEISDevelopNonlinear.h"
#include "RavE/preprocess/RavEISDevelopSR2Bayer.h"
#include "RavE/preprocess/RavEISFilterInterGrad.h"
#include "RavE/preprocess/RavEISFilterS452S.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "awb/RavKAWBFactTbl.h"

namespace {

constexpr int32_t kLineScanAutoResult = 12020;
constexpr int32_t kLinePrepareAWBScan = 12410;

RavYPerformanceProfiler& ProfilerScanAuto() {
  static RavYPerformanceProfiler p("RavEDevelopISManager::GetISScanAutoResult() : スキャンにかかる時間");
  return p;
}


// A new stage over source, made the running source; false when it cannot
// be made.
template <class T>
T* PutOver(RavEImageHolder* source) {
  T* stage = new (std::nothrow) T;
  if (!stage) return nullptr;
  RavZObjContainer<T> held(stage);
  if (stage->SetSource(*source) != 0) return nullptr;
  source->Assign(held);
  return stage;
}

uint16_t Clamp16(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0)); }

}  // namespace

int32_t RavEDevelopISManager::s_wbMethod = 0;

void RavEDevelopISManager::SetAWBEstimate(const RavZObjContainer<RavKAWBEstimate>& estimate) {
  m_awbEstimate = estimate;
}

// --- The histogram scan ---------------------------------------------------------------

int16_t RavEDevelopISManager::GetISScanAutoResult(RavZObjContainer<RavEISScanAutoResult>* container,
                                                  const RavBRawReadParam* param, RavZProgress* progress) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineScanAutoResult, kRavEDevelopISManagerLockFile);
  if (!container) return -1;
  // 1. Made once per development.
  if (m_scanResult) {
    *container = m_scanResult;
    return 0;
  }
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerScanAuto());
  RavYPerformanceScopeGuard timing(scope);
  // 2. The chain for the parameter.
  const RavBRawReadParam copy(param ? *param : m_developParam);
  int16_t status = Modify(copy, m_lastFullSize, 0);
  if (status != 0) return status;
  RavEImageServerInput* input = m_input.GetObject();
  if (!input) return -1;
  // 3. The stage the scan reads.
  const bool jpegOrTiff = IsJpegOrTiffInput();
  RavEImageHolder source;
  if (jpegOrTiff) {
    source = input;
  } else if ((status = GetScanSource(&source)) != 0) {
    return status;
  }
  // 4. Maximum levels from the input, lowered for a level ratio and for the
  // development's kind.
  RavZChannelInfo inputLevels{};
  input->GetChannelInfo(&inputLevels);
  double levels[3] = {static_cast<double>(inputLevels.ch[0]), static_cast<double>(inputLevels.ch[1]),
                      static_cast<double>(inputLevels.ch[2])};
  const RavERawInfo* raw = GetInputRawInfo();
  double ratio = 0;
  if (RavEAWBLevelRatio(raw, &ratio) && ratio > 1) {
    const double f = std::min(0.9 * ratio, 4.0);
    if (f > 1)
      for (double& l : levels) l = std::floor(l * f / ratio);
  }
  const bool mode = RavEAWBModeFlag(raw);
  if (mode) {
    for (double& l : levels) l = std::floor(l * 0.8);
  } else if (jpegOrTiff) {
    for (double& l : levels) l = std::floor(l * 0.9);
  }
  const uint16_t maxLevel[3] = {Clamp16(levels[0]), Clamp16(levels[1]), Clamp16(levels[2])};

  // 5. The reduced chain in front of the scan.
  const int32_t sourceFormat = source->GetPixelFormat();
  RavZChannelInfo sourceLevels{};
  source->GetChannelInfo(&sourceLevels);
  const _RAVZPIXEL48 saturated = {{sourceLevels.ch[0], sourceLevels.ch[1], sourceLevels.ch[2]}};
  if (input->GetCfaLayout() != 1) {
    // A staggered sensor: its dual-pixel samples as one Bayer plane at unit
    // gains, the bilinear demosaic on the 45-degree grid, and back to the
    // sensor's axes.
    if (sourceFormat == RAVE_PIXEL_BAYER_SR) {
      RavEISDevelopSR2Bayer* sr = new (std::nothrow) RavEISDevelopSR2Bayer;
      if (!sr) return -1;
      RavZObjContainer<RavEISDevelopSR2Bayer> held(sr);
      if (sr->SetOutputFormat(RAVE_PIXEL_BAYER) != 0 || sr->SetGains(1, 1, 1) != 0 || sr->SetSource(source) != 0)
        return -1;
      source.Assign(held);
    }
    RavEISDevelopDemosaicBL* bl = PutOver<RavEISDevelopDemosaicBL>(&source);
    if (!bl) return -1;
    bl->SetSaturatedColor(&saturated, 0.999);
    if (!PutOver<RavEISFilterS452S>(&source)) return -1;
  } else if (sourceFormat == RAVE_PIXEL_BAYER) {
    RavEISDevelopDemosaicBL* bl = PutOver<RavEISDevelopDemosaicBL>(&source);
    if (!bl) return -1;
    bl->SetSaturatedColor(&saturated, 0.999);
  } else if (jpegOrTiff) {
    // The input's options for the scan: no smoothing, the chain builder's
    // option byte as 16-bit decoding, the file's tone.
    RavEISFilterInterGrad* grad = new (std::nothrow) RavEISFilterInterGrad;
    if (!grad) return -1;
    RavZObjContainer<RavEISFilterInterGrad> held(grad);
    grad->SetFirstFlag(false);
    grad->SetSecondFlag(RavEGetChainBuilderOption() != 0);
    grad->SetOption(-1);
    if (grad->SetSource(source) != 0) return -1;
    source.Assign(held);
  } else if (const RavERawInfoSpatialGain* grids = mode ? RavERawSpatialGain(raw) : nullptr) {
    // The colour-shading grids of the shot, the first and last sets
    // blended equally.
    RavEISFilterSpatialGain* gain = PutOver<RavEISFilterSpatialGain>(&source);
    if (!gain || gain->SetGainGrid(grids->m_maps) != 0 || gain->SetGridWeights(1, 0, 0, 1) != 0) return -1;
  }

  // 6. Luminance weights through the reference's white at 6500 K.
  RavEISScanAuto* scanner = new (std::nothrow) RavEISScanAuto;
  if (!scanner) return -1;
  RavZObjContainer<RavEISScanAuto> held(scanner);
  scanner->SetMaxLevel(maxLevel);
  double gR = 0, gB = 0;
  if (m_wbReference.calc && m_wbReference.calc->TempTintToGain(&gR, &gB, 6500, 0.003) == 0) {
    if (mode) {
      scanner->SetWeights(1 / gB, 1, 1 / gR);
    } else {
      const RavZMatrix3& M = m_wbReference.matrix;
      const double* v = m_wbReference.weights;
      double mv[3];
      for (int i = 0; i < 3; ++i) mv[i] = M.m[i][0] * v[0] + M.m[i][1] * v[1] + M.m[i][2] * v[2];
      scanner->SetWeights(mv[0] * gB, mv[1], mv[2] * gR);
    }
  }
  // 7. One pass over the source's valid rectangle.
  if (scanner->SetSource(source) != 0) return -1;
  status = scanner->Scan(nullptr, progress);
  if (status != 0) return status;
  RavZObjContainer<RavEISScanAutoResult> result;
  status = scanner->GetResult(&result, m_wbReference.values[0], m_wbReference.values[1]);
  if (status != 0 || !result) return -1;
  // 8. Kept for every later calculator.
  m_scanResult = result;
  *container = result;
  return 0;
}

// --- White balance -------------------------------------------------------------------------

int16_t RavEDevelopISManager::MakeAutoWBCalc(RavZObjContainer<RavEAutoWBCalc0>* container, int32_t type) {
  if (!container || !m_wbReference.calc) return -1;
  RavEAutoWBCalc0* calc = nullptr;
  switch (type) {
    case 0: calc = new (std::nothrow) RavEAutoWBCalc0; break;
    case 1: calc = new (std::nothrow) RavEAutoWBCalc1; break;
    case 2: calc = new (std::nothrow) RavEAutoWBCalcK0; break;
    default: return -1;
  }
  return ConfigureAutoWBCalc(container, calc);
}

int16_t RavEDevelopISManager::MakeAutoWBCalcUW(RavZObjContainer<RavEAutoWBCalc0>* container) {
  if (!container || !m_wbReference.calc) return -1;
  return ConfigureAutoWBCalc(container, new (std::nothrow) RavEAutoWBCalcUW0);
}

int16_t RavEDevelopISManager::ConfigureAutoWBCalc(RavZObjContainer<RavEAutoWBCalc0>* container,
                                                  RavEAutoWBCalc0* calc) {
  if (!calc) return -1;
  RavZObjContainer<RavEAutoWBCalc0> held(calc);
  int16_t status = calc->SetCalcObject(m_wbReference.calc);
  if (status == 0) {
    status = m_asShotSelect == 1 ? calc->SetAsShotWB(m_asShotGains[0], m_asShotGains[1])
                                 : calc->SetAsShotWBSource(m_asShotSource[0], m_asShotSource[1]);
  }
  if (status == 0) *container = held;
  return status;
}

int16_t RavEDevelopISManager::RunAutoWBCalc(RavZObjContainer<RavEAutoWBCalc0>& calc, double* red, double* blue,
                                            double lower, double upper, const RavBRawReadParam* param) {
  RavZObjContainer<RavEISScanAutoResult> scan;
  int16_t status = GetISScanAutoResult(&scan, param, nullptr);
  if (status != 0) return status;
  return calc->CalcAWB(red, blue, scan.GetObject(), nullptr, lower, upper, nullptr);
}

int16_t RavEDevelopISManager::CalcAutoWB(double* red, double* blue, double lower, double upper, uint8_t underWater,
                                         const RavBRawReadParam* param) {
  auto answer = [&](const double gains[2]) {
    if (red) *red = gains[0];
    if (blue) *blue = gains[1];
    return int16_t{0};
  };
  double gains[2] = {0, 0};
  if (underWater) {
    if (m_underWaterWB[0] != -1.0 && m_underWaterWB[1] != -1.0) return answer(m_underWaterWB);
    RavZObjContainer<RavEAutoWBCalc0> calc;
    int16_t status = MakeAutoWBCalcUW(&calc);
    if (status == 0) status = RunAutoWBCalc(calc, &gains[0], &gains[1], lower, upper, param);
    if (status != 0) return status;
    m_underWaterWB[0] = gains[0];
    m_underWaterWB[1] = gains[1];
    return answer(gains);
  }
  if (m_autoWB[0] != -1.0 && m_autoWB[1] != -1.0) return answer(m_autoWB);
  int32_t method = s_wbMethod;
  if (method == 3) {
    if (CalcAWBByCore(&gains[0], &gains[1], lower, upper, 0, 1, param) == 0) {
      m_autoWB[0] = gains[0];
      m_autoWB[1] = gains[1];
      return answer(gains);
    }
    method = 0;
  }
  RavZObjContainer<RavEAutoWBCalc0> calc;
  int16_t status = MakeAutoWBCalc(&calc, method);
  if (status == 0) status = RunAutoWBCalc(calc, &gains[0], &gains[1], lower, upper, param);
  if (status != 0) return status;
  m_autoWB[0] = gains[0];
  m_autoWB[1] = gains[1];
  return answer(gains);
}

int16_t RavEDevelopISManager::GetAutoWB(double* red, double* blue, double lower, double upper, uint8_t underWater,
                                        const RavBRawReadParam* param) {
  return CalcAutoWB(red, blue, lower, upper, underWater, param);
}

int16_t RavEDevelopISManager::CalcAWBByCore(double* red, double* blue, double /*lower*/, double /*upper*/,
                                            uint8_t refuse, uint8_t area, const RavBRawReadParam* param) {
  // 1. Refused, or nothing to estimate with.
  if (refuse || !m_awbEstimate) return -1;
  const RavZObjContainer<RavKAWBEstimate> estimateHeld(m_awbEstimate);
  const RavKAWBEstimate& estimate = *estimateHeld.GetObject();
  // 2. The converter, shared for the call.
  const RavZObjContainer<RavZWBCalc> converter(m_wbReference.calc);
  // 3. Scan and calculation parameters.
  int32_t kind = 0, division = 64, stepX = 1, stepY = 1, aPercent = 40, channel = 1;
  double linear = 0.86;
  RavZCurve curve;
  bool withCurve = false;
  if (estimate.m_CalcKind != -1) {
    kind = estimate.m_CalcKind;
    division = estimate.m_BlockDivNum;
    stepX = estimate.m_StepX;
    stepY = estimate.m_StepY;
    aPercent = estimate.m_APercent;
    channel = estimate.m_HistDivChannel;
    linear = estimate.m_LinearFact;
    if (estimate.m_CAA != RavKAWBTypeDefine::kCaaAbsolute) {
      const int16_t status = RavKAWB::MakeCaaCurve(&curve, estimate.m_CAA);
      if (status != 0) return status;
      withCurve = true;
    }
  }
  // 4. The scan image with the shot's values and the container's record.
  RavKAWBScanImage image;
  RavKAWBAsShotInfo asShot;
  RavEContainerDevelopRecord record;
  int16_t status = PrepareAWBScan(&image, &asShot, &record, linear, param, 0, nullptr);
  if (status != 0) return status;
  // 5. The record's inspected white balance, when it has one, scales the
  // data before and the answer after the estimation.
  double pair[2] = {record.m_doubles1[5], record.m_doubles1[6]};
  const double* premultipliers = pair[0] > 0 ? pair : nullptr;
  // 6. The fact table for the converter and the estimate.
  if (!converter) return -1;
  std::unique_ptr<RavKAWBFactTbl> fact(new (std::nothrow) RavKAWBFactTbl);
  if (!fact) return -1;
  status = fact->Make(converter.GetObject(), &estimate, withCurve ? &curve : nullptr, nullptr);
  if (status != 0) return status;
  // 7. Block statistics: from the record's grid or from the image.
  RAVKCAWB_DEBUG_INFO debug;
  RavKCAWB_InitDebug(&debug);
  RavKAWBScanInfo info;
  bool filled = false;
  if (aPercent == 102 || aPercent == 103) {
    status = info.SetFromBlocks(&record, 4095, nullptr);
    if (status != 0 && aPercent == 102) return status;
    filled = status == 0;
  }
  if (!filled) {
    status = info.Alloc(division, division, image.Desc().level, image.GetName());
    if (status != 0) return status;
    const int32_t scanned = RavKCAWB_Scan(&info, &image.Desc(), division, stepX, stepY, aPercent, channel, &asShot,
                                          &debug);
    if (scanned != 0) return static_cast<int16_t>(scanned);
  }
  // 8. Object areas of the record (faces).
  const int32_t rects = record.m_rects.GetValidCount();
  if (area && rects > 0 && record.m_rects.GetData()) {
    RAVKCAWB_MARK_REQUEST request;
    request.image = RavZRect(0, 0, image.Desc().width, image.Desc().height);
    request.count = rects;
    request.rects = record.m_rects.GetData();
    if (RavKCAWB_MarkAreas(&info, &request) != 0) return -1;
  }
  // 9. The estimation.
  double gains[2] = {1.0, 1.0};
  if (kind == 0) {
    status = RavKAWB::Calc0(gains, nullptr, &info, &asShot, premultipliers, nullptr, fact.get(), &debug);
  } else if (kind == 1) {
    status = RavKAWB::Calc1(gains, nullptr, &info, &asShot, premultipliers, nullptr, fact.get(), &debug);
  } else {
    return -1;
  }
  if (status != 0) return status;
  if (red) *red = gains[0];
  if (blue) *blue = gains[1];
  return 0;
}

int16_t RavEDevelopISManager::PrepareAWBScan(RavKAWBScanImage* holder, RavKAWBAsShotInfo* asShot,
                                             RavEContainerDevelopRecord* record, double linearFactor,
                                             const RavBRawReadParam* /*param*/, uint8_t labelFlag,
                                             const double* asShotGains) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLinePrepareAWBScan, kRavEDevelopISManagerLockFile);
  // 1. The input.
  if (!holder) return -1;
  RavZObjContainer<RavEImageServerInput> inputHeld;
  int16_t status = GetInput(&inputHeld);
  if (status != 0) return status;
  RavEImageServerInput* input = inputHeld.GetObject();
  // 2. The scan format of the input's pixels.
  const int32_t pixelFormat = input->GetPixelFormat();
  int32_t scanFormat = 0;
  switch (pixelFormat) {
    case RAVE_PIXEL_BAYER: scanFormat = kRavKCAWBFormat16; break;
    case RAVE_PIXEL_RGB24: scanFormat = 0x1800; break;
    case RAVE_PIXEL_RGB48: scanFormat = kRavKCAWBFormatRGB; break;
    default: return -1;
  }
  if (input->GetCfaLayout() != 1) return -1;
  // 3. The input is the scan source; the shot's values from its EXIF data.
  RavEImageHolder source(input);
  RavEImageInfo* info = input->GetImageInfo();
  if (!info) return -1;
  if (asShot && asShot->SetFromImage(info->GetTiffExif()) != 0) return -1;
  // 4. The development record travels only with the engine's own raw
  // container: its two exposure values, when set, replace the shot's time
  // and aperture values.  Any other input clears a given record.
  if (auto* container = input->GetClassID() == RAVE_CLASSID_INPUT_TELMORANRAW
                            ? dynamic_cast<RavEISInputBayerTELMORANRAW*>(input)
                            : nullptr) {
    const RavEContainerDevelopRecord copy = container->GetLog();
    if (copy.m_present && asShot) {
      if (copy.m_levels[0] != 100) asShot->tv = copy.m_levels[0];
      if (copy.m_levels[1] != 100) asShot->av = copy.m_levels[1];
    }
    if (record) *record = copy;
  } else if (record) {
    record->Reset();
  }
  // 5. A stage measuring the dual-pixel sensitivity difference, for inputs
  // that carry one.
  double srRatio = 1.0;
  bool scanMaxPlaced = false;
  if (input->GetSRSensitivityRatio(&srRatio)) {
    RavEISFilterScanMax* stage = PutOver<RavEISFilterScanMax>(&source);
    if (!stage) return -1;
    stage->SetCacheManager(&RavEGetGlobalScanMaxCache());
    scanMaxPlaced = true;
  }
  // 6. The level record's offsets through the tone stage, and a caching
  // stage when no scan-max stage caches.
  const RavERawInfo* raw = info->GetRawInfo();
  if (const uint16_t* l = RavEAWBLevelRecord(raw)) {
    RavEISDevelopNonlinear* tone = PutOver<RavEISDevelopNonlinear>(&source);
    if (!tone) return -1;
    status = tone->SetLevelsDeferred(l[0], (static_cast<double>(l[1]) + l[2]) / 2, l[3], 1, 1, 1, true, nullptr);
    if (status != 0) return status;
  }
  if (!scanMaxPlaced && !PutOver<RavEImageServerFilterCache>(&source)) return -1;
  // 7. Rectangles and the phase of the valid rectangle's first pixel.
  RavZRect imageRect, valid;
  source->GetImageRect(&imageRect);
  source->GetValidRect(&valid);
  if (valid.IsEmpty()) return -1;
  int32_t phase = -1;
  if (scanFormat != kRavKCAWBFormatRGB) {
    const int32_t code = source->GetBayerPattern();
    if (code < 0 || code > 11) return -1;
    const int32_t shift = (((valid.top - imageRect.top) & 1) << 1) | ((valid.left - imageRect.left) & 1);
    const int32_t moved = (code & ~3) | ((code & 3) ^ shift);
    if (moved > 3) return -1;
    phase = moved;
  }
  // 8. One pass over the valid rectangle.
  status = source->OpenSequentialRead(&valid, nullptr);
  if (status != 0) return status;
  struct Closer {
    RavEImageServer* s;
    ~Closer() { s->CloseSequentialRead(); }
  } closer{source.GetObject()};
  if (scanFormat == 0x1800) return -1;
  RavZChannelInfo channel{};
  source->GetChannelInfo(&channel);
  const double L = std::max({static_cast<double>(channel.ch[0]), static_cast<double>(channel.ch[1]),
                            static_cast<double>(channel.ch[2])});
  // 9. Gains in 1/32768 that bring the white level to 4095 (and apply the
  // as-shot pair).
  const double unit = L < 4096 ? 32768.0 : 134184960.0 / L;
  const double gain[3] = {asShotGains ? asShotGains[1] * unit : unit, unit, asShotGains ? asShotGains[0] * unit : unit};
  const int64_t g[3] = {static_cast<int64_t>(gain[0]), static_cast<int64_t>(gain[1]), static_cast<int64_t>(gain[2])};
  double white = 65535;
  for (int c = 0; c < 3; ++c) white = std::min(white, std::floor(channel.ch[c] * gain[c] / 32768));
  // 10. The scan image.
  RavYPathSpecA path;
  if (!labelFlag && input->GetPathSpec(&path) == 0) holder->SetName(path.GetPathA());
  const int32_t level = static_cast<int32_t>(white);
  status = holder->Setup(scanFormat, phase, valid.Width(), valid.Height(), level,
                         static_cast<int32_t>(std::floor(white * linearFactor)));
  if (status != 0) return status;
  // 11. The rows, scaled.
  const int32_t width = valid.Width();
  std::vector<uint16_t> line;
  std::vector<uint16_t> out;
  try {
    line.resize(static_cast<size_t>(width) * (scanFormat == kRavKCAWBFormatRGB ? 3 : 1));
    out.resize(line.size());
  } catch (...) {
    return -1;
  }
  const bool identity = g[0] == 32768 && g[1] == 32768 && g[2] == 32768;
  for (int32_t y = 0; y < valid.Height(); ++y) {
    if ((status = source->GetLine(line.data())) != 0) return status;
    if (scanFormat == kRavKCAWBFormat16) {
      for (int32_t x = 0; x < width; ++x) {
        // Colour of the sample: red at phase 0, blue at phase 3.
        const int32_t site = (((y & 1) << 1) | (x & 1)) ^ phase;
        const int64_t k = site == 0 ? g[2] : (site == 3 ? g[0] : g[1]);
        out[static_cast<size_t>(x)] =
            identity ? line[static_cast<size_t>(x)]
                     : static_cast<uint16_t>(std::min<int64_t>(65535, (int64_t{line[static_cast<size_t>(x)]} * k) >> 15));
      }
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const uint16_t* p = &line[static_cast<size_t>(x) * 3];
        uint16_t* q = &out[static_cast<size_t>(x) * 3];
        // Channels 0 blue, 1 green, 2 red in, red, green, blue out.
        for (int c = 0; c < 3; ++c) {
          const int64_t v = identity ? p[c] : (int64_t{p[c]} * g[c]) >> 15;
          q[2 - c] = static_cast<uint16_t>(std::min<int64_t>(65535, v));
        }
      }
    }
    if ((status = holder->SetRow(y, out.data())) != 0) return status;
  }
  // 12. Closed by the guard.
  return 0;
}

// --- Exposure ----------------------------------------------------------------------------------

int16_t RavEDevelopISManager::MakeAutoExposureCalc(RavZObjContainer<RavEAutoExposureCalc0>* container,
                                                   const RavBRawReadParam* param) {
  if (!container) return -1;
  double red = 0, blue = 0;
  const int16_t status = CalcAutoWB(&red, &blue, 0.1, 9.9, 0, param);
  if (status != 0) return status;
  RavEAutoExposureCalc0* calc = new (std::nothrow) RavEAutoExposureCalc0;
  if (!calc) return -1;
  RavZObjContainer<RavEAutoExposureCalc0> held(calc);
  if (calc->SetParam(red, blue, &m_wbReference.matrix) != 0) return -1;
  *container = held;
  return 0;
}

int16_t RavEDevelopISManager::CalcAutoExposureByCalc(double* stops, double lower, double upper,
                                                     const RavBRawReadParam* param) {
  if (m_calcAutoExposure != 100.0) {
    if (stops) *stops = m_calcAutoExposure;
    return 0;
  }
  RavZObjContainer<RavEAutoExposureCalc0> calc;
  int16_t status = MakeAutoExposureCalc(&calc, param);
  RavZObjContainer<RavEISScanAutoResult> scan;
  if (status == 0) status = GetISScanAutoResult(&scan, param, nullptr);
  double result = 0;
  if (status == 0) status = calc->CalcAE(&result, scan.GetObject(), nullptr, lower, upper, nullptr);
  if (status != 0) return status;
  m_calcAutoExposure = result;
  if (stops) *stops = result;
  return 0;
}

int16_t RavEDevelopISManager::CalcAutoExposure(double* stops, double lower, double upper,
                                               const RavBRawReadParam* param) {
  // 1. Kept.
  if (m_autoExposure != 100.0) {
    if (stops) *stops = m_autoExposure;
    return 0;
  }
  // 2. The scan.
  RavZObjContainer<RavEISScanAutoResult> scan;
  const int16_t status = GetISScanAutoResult(&scan, param, nullptr);
  if (status != 0) return status;
  const RavEISScanAutoResult& r = *scan.GetObject();
  // 3. Channel totals (red, green, blue); a Bayer cell's green is both green
  // sites.
  RavZRect cells;
  r.GetCellRect(&cells);
  int64_t sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  const bool bayer = r.m_format == RAVE_PIXEL_BAYER;
  for (int32_t y = cells.top; y < cells.bottom; ++y) {
    for (int32_t x = cells.left; x < cells.right; ++x) {
      int64_t s[4];
      int32_t n[4];
      if (r.GetCellSums(x, y, s, n) != 0) continue;
      sum[0] += s[2];
      count[0] += n[2];
      sum[1] += s[1] + (bayer ? s[3] : 0);
      count[1] += int64_t{n[1]} + (bayer ? n[3] : 0);
      sum[2] += s[0];
      count[2] += n[0];
    }
  }
  // 4. A channel without samples: nothing to measure.
  if (count[0] == 0 || count[1] == 0 || count[2] == 0) return -1;
  // 5. Means and ranges above the black level.
  RavZPixel128 maxLevel, black;
  r.GetMaxLevel(&maxLevel);
  r.GetBlackLevel(&black);
  // Index 0 red, 1 green, 2 blue; the scan's channels are 0 blue, 2 red.
  const int kChannel[3] = {2, 1, 0};
  double mean[3], range[3];
  for (int i = 0; i < 3; ++i) {
    range[i] = static_cast<double>(maxLevel.ch[kChannel[i]]) - black.ch[kChannel[i]];
    mean[i] = static_cast<double>(sum[i]) / static_cast<double>(count[i]) - black.ch[kChannel[i]];
  }
  // 6. White and average luminance, through the reference when there is one.
  double white = range[1], average = mean[1];
  double g[2] = {0, 0};
  if (m_wbReference.calc && m_wbReference.calc->TempTintToGain(&g[0], &g[1], 5200, 0.003) == 0) {
    const double K = std::min({range[0], range[1], range[2]});
    // Components in the pipeline's channel order (blue, green, red), each
    // colour balanced by its own gain.
    const RavZVector3 w(std::min(K, range[2] * g[1]), std::min(K, range[1]), std::min(K, range[0] * g[0]));
    const RavZVector3 a(std::min(K, mean[2] * g[1]), std::min(K, mean[1]), std::min(K, mean[0] * g[0]));
    const RavZMatrix3& M = m_wbReference.matrix;
    const double* v = m_wbReference.weights;
    auto weighted = [&](const RavZVector3& t) {
      const double c[3] = {t.x, t.y, t.z};
      double total = 0;
      for (int i = 0; i < 3; ++i) total += v[i] * (M.m[i][0] * c[0] + M.m[i][1] * c[1] + M.m[i][2] * c[2]);
      return total;
    };
    white = weighted(w);
    average = weighted(a);
  }
  // 7. Stops that bring the average to 18 percent of white.
  double result = upper;
  if (average > 0) result = std::clamp(std::log2(white * 0.18 / average), lower, upper);
  // 8. Kept.
  m_autoExposure = result;
  if (stops) *stops = result;
  return 0;
}

int16_t RavEDevelopISManager::GetAutoExposure(double* stops, double lower, double upper, int32_t method,
                                              const RavBRawReadParam* param) {
  if (method == 0) return CalcAutoExposure(stops, lower, upper, param);
  if (method == 10) return CalcAutoExposureByCalc(stops, lower, upper, param);
  return -1;
}
