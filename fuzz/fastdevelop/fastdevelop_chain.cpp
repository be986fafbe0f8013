// Fuzz target: the fast development chain built from a hostile parameter
// block over hostile samples, and the calibration-block defect stage.
//
// First byte even: the chain.  The head bytes choose a stream of up to
// 48 x 48 output pixels, the reduction factor L (1-3), the demosaic
// selector, the refine count, the stage flags, the output mode and the
// counts (out-of-range values too), then black, white and saturation
// levels, level points, colour and selection matrices (raw double bits, so
// not-a-number and infinities too), gammas, the linearisation curve and
// gains, RS, ST and TMC values, sharpening, noise and lightness values,
// highlight values and a small defect list.  The rest are the raw samples
// (L x width by L x height), cycled.  Every line is pulled through GetLine
// and then through GetLine16, each twice into lines pre-filled with 0x00
// and 0xFF: statuses and bytes must agree, and the chain may never read
// the source past its last line.  A flag runs the scale estimate first.
//
// First byte odd: the defect stage on one static calibration block, zeroed
// where a run can reach it; the block's limits, switches, gains, dark and
// seam values and listed defects come from the input, then one calibration
// (modes 0-12) runs and the stage develops the samples before and after.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fastdevelop/RavFDevelop.h"

namespace {

struct FcBytes {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t U8() { return pos < size ? data[pos++] : 0; }
  void Fill(void* dst, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = U8();
  }
  int32_t I32() {
    int32_t v;
    Fill(&v, sizeof v);
    return v;
  }
  int16_t I16() {
    int16_t v;
    Fill(&v, sizeof v);
    return v;
  }
  double F64() {
    double v;
    Fill(&v, sizeof v);
    return v;
  }
};

// The raw samples: a w x h image of 48-bit pixels from the remaining bytes,
// cycled; reading past the last line aborts.
struct FcSource {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint16_t> px;
  int32_t next = 0;
  void Make(FcBytes& in, int32_t w, int32_t h) {
    width = w;
    height = h;
    px.assign(static_cast<size_t>(w) * h * 3, 0);
    const size_t start = std::min(in.pos, in.size);
    const size_t pairs = (in.size - start) / 2;
    if (pairs == 0) return;
    for (size_t i = 0; i < px.size(); ++i) {
      const size_t o = start + 2 * (i % pairs);
      px[i] = static_cast<uint16_t>(in.data[o] | (in.data[o + 1] << 8));
    }
  }
  static int16_t Read(void* ctx, void* line) {
    auto* s = static_cast<FcSource*>(ctx);
    if (s->next >= s->height) abort();
    std::memcpy(line, s->px.data() + static_cast<size_t>(s->next) * s->width * 3,
                static_cast<size_t>(s->width) * 6);
    ++s->next;
    return 0;
  }
};

void FcMatrix(FcBytes& in, RavZMatrix3& m) {
  for (auto& row : m.m)
    for (double& v : row) v = in.F64();
}

// Pulls every line through GetLine (sixteen = false) or GetLine16 into lines
// pre-filled with fill; the statuses and bytes go to out.
std::vector<uint8_t> FcPull(RavFDevelop& chain, const RavFDevelopParam& p, const _RAVFIMAGEINFO& info,
                            FcSource& src, bool sixteen, uint8_t fill, int16_t* status) {
  src.next = 0;
  *status = chain.OpenEx(&info, nullptr, &FcSource::Read, &p, nullptr, nullptr);
  std::vector<uint8_t> out;
  if (*status != 0) return out;
  const size_t bytes = static_cast<size_t>(info.width) * (sixteen ? 8 : 4);
  std::vector<uint8_t> line(bytes);
  for (int32_t y = 0; y < info.height; ++y) {
    std::memset(line.data(), fill, bytes);
    const int16_t st = sixteen ? chain.GetLine16(&src, line.data()) : chain.GetLine(&src, line.data());
    out.push_back(static_cast<uint8_t>(st & 0xFF));
    out.push_back(static_cast<uint8_t>((st >> 8) & 0xFF));
    if (st == 0) out.insert(out.end(), line.begin(), line.end());
  }
  chain.Close();
  return out;
}

void FcChain(FcBytes& in) {
  const int32_t w = 1 + in.U8() % 48, h = 1 + in.U8() % 48, l = 1 + in.U8() % 3;
  auto p = std::make_unique<RavFDevelopParam>();
  p->demosaicMethod = in.U8() % 8;
  p->demosaicParam[kRavFDemosaicRefineCount] = in.U8() % 8;
  const uint8_t flags = in.U8(), flags2 = in.U8();
  p->demosaicParam[kRavFDemosaicOLNoiseCut] = flags & 1;
  p->ccFlag = (flags & 2) != 0;
  p->dgcFlag = (flags & 4) != 0;
  p->toneTableValid = (flags & 8) != 0;
  p->highlightCompress = (flags & 16) != 0;
  p->optionFlag = (flags & 32) != 0;
  p->detailParam[kRavFDetailLuminance] = (flags >> 6) & 1;
  p->demosaicParam[kRavFDemosaicRDFlag] = flags >> 7;
  p->qualityMode = in.U8() % 8;
  p->levelPointCount = static_cast<int8_t>(in.U8()) % 40;
  p->colorMatrixCount = static_cast<int8_t>(in.U8()) % 20;
  for (int c = 0; c < 3; ++c) {
    p->blackLevel[c] = in.I32();
    p->whiteLevel[c] = in.I32();
    p->clipLevel[c] = in.I32();
  }
  for (int32_t i = 0; i < std::clamp(p->levelPointCount, 0, 4); ++i)
    for (int c = 0; c < 3; ++c) {
      p->levelPoints[c][2 * i] = in.I32();
      p->levelPoints[c][2 * i + 1] = in.I32();
    }
  for (int32_t k = 0; k < std::clamp(p->colorMatrixCount, 0, 2); ++k) {
    FcMatrix(in, p->colorMatrix[k]);
    FcMatrix(in, p->colorMatrix2[k]);
  }
  for (double& g : p->gamma) g = in.F64();
  p->preDemosaicGamma = in.F64();
  p->colorGamma = in.F64();
  const int32_t curvePoints = in.U8() % 4;
  if (curvePoints >= 2) {
    _RAVZVECTOR2 pts[3];
    for (int32_t i = 0; i < curvePoints; ++i) pts[i] = {in.F64(), in.F64()};
    p->inputCurve.GetCurve(in.U8() % 3).SetPoints(pts, curvePoints, in.U8() & 1);
    p->wbGainR = in.F64();
    p->wbGainB = in.F64();
    p->exposureGain = in.F64();
    p->clipLevel[0] = in.I32();
  }
  if (flags2 & 1) {
    p->scanResult1 = in.F64();
    p->scanResult2 = in.F64();
  }
  if (flags2 & 2) {
    p->shading.centreX = in.F64();
    p->shading.centreY = in.F64();
    for (int c = 0; c < 3; ++c) {
      p->shading.count[c] = static_cast<int8_t>(in.U8()) % 70;
      for (int32_t i = 0; i < std::clamp(p->shading.count[c], 0, 3); ++i)
        p->shading.points[c][i] = {in.F64(), in.F64()};
    }
  }
  if (flags2 & 4) {
    p->tmc.mode = in.U8() % 7;
    p->tmc.strength = in.U8();
    p->tmc.blueCoef = in.I32();
    p->tmc.redCoef = in.I32();
  }
  p->preSharpLevel = static_cast<int8_t>(in.U8());
  if (flags2 & 8)
    for (int32_t i = 0; i < 9; ++i) p->detailParam[i] = in.I32();
  else
    p->detailParam[kRavFDetailSharpAmount] = static_cast<int8_t>(in.U8());
  for (int32_t i = 0; i < 5; ++i) p->detailParam[kRavFDetailNoiseCut + i] = static_cast<int8_t>(in.U8());
  p->demosaicParam[kRavFDemosaicNRMethod] = in.U8() % 6;
  p->demosaicParam[kRavFDemosaicThreshold] = in.I16();
  p->demosaicParam[kRavFDemosaicKX0DirThreshold] = in.I16();
  p->demosaicParam[kRavFDemosaicKX0Prefilter] = in.I16();
  p->dgcStrength = in.I16();
  p->optionValue1 = in.I16();
  p->optionValue2 = in.I16();
  if (p->toneTableValid)
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < RavFDevelopParam::kToneEntries; ++i)
        p->toneTable[c][i] = static_cast<uint16_t>(i * (c + 3) + flags);
  const int32_t defects = in.U8() % 9;
  if (defects > 0 && p->defects.Init(255, 255, defects) == 0) {
    for (int32_t i = 0; i < defects; ++i) {
      const int32_t x = in.U8(), y = in.U8();
      p->defects.Add(x, y);
    }
    p->defects.Sort();
  }
  p->shrink = l;
  if (flags2 & 16) p->shrink = static_cast<int8_t>(in.U8()) % 5;  // 0 and below too
  const int32_t outer = std::max(p->shrink, 1);

  FcSource src;
  src.Make(in, w * outer, h * outer);
  _RAVFIMAGEINFO info{};
  info.width = info.refWidth = w;
  info.height = info.refHeight = h;
  info.pixelFormat = 48;
  auto chain = std::make_unique<RavFDevelop>();
  chain->Init(nullptr);
  if (flags2 & 32) {
    _RAVFIMAGEINFO full = info;
    full.width = src.width;
    full.height = src.height;
    src.next = 0;
    chain->Analyze(&full, &FcSource::Read, &src, p.get(), 0);
  }
  for (bool sixteen : {false, true}) {
    int16_t s0 = 0, s1 = 0;
    const std::vector<uint8_t> a = FcPull(*chain, *p, info, src, sixteen, 0x00, &s0);
    const std::vector<uint8_t> b = FcPull(*chain, *p, info, src, sixteen, 0xFF, &s1);
    if (s0 != s1 || a != b) abort();
  }
}

// The static calibration block: 88 MB once, of which a run reaches the
// header and the per-pixel rows of a stream of at most 48 lines.
_RAVFDEFECTPARAM* FcBlock() {
  static _RAVFDEFECTPARAM* block = static_cast<_RAVFDEFECTPARAM*>(std::calloc(1, sizeof(_RAVFDEFECTPARAM)));
  if (block) std::memset(block, 0, kRavFDefectPixels + 14 * size_t{kRavFDefectMaxColumns} * 48);
  return block;
}

void FcDefect(FcBytes& in) {
  _RAVFDEFECTPARAM* block = FcBlock();
  if (!block) return;
  const int32_t w = 1 + in.U8() % 48, h = 1 + in.U8() % 48;
  const uint8_t flags = in.U8();
  void* b = block;
  // Limits: usually inside the stream, sometimes anything.
  const bool wild = (flags & 1) != 0;
  const int32_t b1 = wild ? in.I32() : in.U8() % (w + 1);
  const int32_t b2 = wild ? in.I32() : b1 + in.U8() % (w + 1 - b1);
  RavFDefectPut<int32_t>(b, kRavFDefectB1, b1);
  RavFDefectPut<int32_t>(b, kRavFDefectB2, b2);
  for (size_t off : {kRavFDefectAreaX0, kRavFDefectAreaY0, kRavFDefectAreaX1, kRavFDefectAreaY1})
    RavFDefectPut<int32_t>(b, off, static_cast<int8_t>(in.U8()));
  for (int32_t k = 0; k < 12; ++k) RavFDefectPut<int32_t>(b, kRavFDefectRects + 4 * size_t(k), static_cast<int8_t>(in.U8()));
  for (size_t off : {kRavFDefectThreshold, kRavFDefectL2, kRavFDefectL3, kRavFDefectT1, kRavFDefectT2})
    RavFDefectPut<int32_t>(b, off, in.I16());
  RavFDefectPut<int32_t>(b, kRavFDefectGain1, (flags & 2) ? in.I32() : 4096);
  RavFDefectPut<int32_t>(b, kRavFDefectGain2, (flags & 2) ? in.I32() : 4096);
  for (size_t off : {kRavFDefectDarkSwitchA, kRavFDefectSeamSwitchA, kRavFDefectCorrectionSwitch,
                     kRavFDefectDarkSwitchB, kRavFDefectSeamSwitchB, kRavFDefectSeamLevels})
    RavFDefectPut<uint8_t>(b, off, in.U8());
  for (int32_t k = 0; k < 6; ++k) RavFDefectPut<double>(b, kRavFDefectDarkLevelValue + 16 * size_t(k), in.F64());
  for (int32_t k = 0; k < 36; ++k) RavFDefectPut<int32_t>(b, kRavFDefectSeamParams + 4 * size_t(k), in.I16());
  for (int32_t k = 0; k < 4; ++k) RavFDefectPut<int32_t>(b, kRavFDefectTargets + 4 * size_t(k), in.I16());
  // A few per-pixel and seam records.
  for (int32_t k = in.U8() % 8; k > 0; --k) {
    const size_t rec = kRavFDefectPixels + 14 * (size_t{kRavFDefectMaxColumns} * (in.U8() % 48) + in.U8() % 48);
    for (int32_t j = 0; j < 7; ++j) RavFDefectPut<uint16_t>(b, rec + 2 * size_t(j), static_cast<uint16_t>(in.I16()));
  }
  for (int32_t k = in.U8() % 8; k > 0; --k) {
    const size_t rec = kRavFDefectSeamCurves + 12 * (7 * size_t(in.U8() % 48) + in.U8() % 7);
    for (int32_t j = 0; j < 6; ++j) RavFDefectPut<uint16_t>(b, rec + 2 * size_t(j), static_cast<uint16_t>(in.I16()));
  }
  const int32_t listed = in.U8() % 17;
  for (int32_t k = 0; k < listed; ++k) {
    const size_t e = kRavFDefectList + 12 * size_t(k);
    RavFDefectPut<int32_t>(b, e, static_cast<int8_t>(in.U8()));
    RavFDefectPut<int32_t>(b, e + 4, in.U8() % 50);
    RavFDefectPut<int32_t>(b, e + 8, in.I16());
  }
  RavFDefectPut<int32_t>(b, kRavFDefectCount, (flags & 4) ? in.I32() : listed);
  _RAVFDEFECTEXTRA extra{};
  in.Fill(extra.bytes + kRavFDefectExtraLevelIndex, 1);
  in.Fill(extra.bytes + kRavFDefectExtraLevelValue, 8);
  const int32_t mode = in.U8() % 13;

  FcSource src;
  src.Make(in, w, h);
  _RAVFIMAGEINFO info{};
  info.width = info.refWidth = w;
  info.height = info.refHeight = h;
  info.pixelFormat = 48;
  auto develop = [&](uint8_t fill) {
    std::vector<uint8_t> out;
    RavFDevelopDefect stage;
    stage.Init(nullptr);
    src.next = 0;
    const int16_t st = stage.OpenEx(&info, nullptr, &FcSource::Read, block, (flags & 8) ? &extra : nullptr);
    out.push_back(static_cast<uint8_t>(st));
    if (st != 0) return out;
    std::vector<uint8_t> line(static_cast<size_t>(w) * 6);
    for (int32_t y = 0; y < h; ++y) {
      std::memset(line.data(), fill, line.size());
      out.push_back(static_cast<uint8_t>(stage.GetLine(&src, line.data())));
      out.insert(out.end(), line.begin(), line.end());
    }
    stage.Close();
    return out;
  };
  if (develop(0x00) != develop(0xFF)) abort();
  RavFDevelopDefect stage;
  stage.Init(nullptr);
  src.next = 0;
  stage.Calibrate(&info, &FcSource::Read, &src, block, mode, (flags & 16) ? &extra : nullptr);
  if (develop(0x00) != develop(0xFF)) abort();
  // The chain with the block, through the defect stage's own view.
  auto p = std::make_unique<RavFDevelopParam>();
  p->qualityMode = 6;
  auto chain = std::make_unique<RavFDevelop>();
  chain->Init(nullptr);
  src.next = 0;
  if (chain->OpenEx(&info, nullptr, &FcSource::Read, p.get(), block, &extra) == 0) {
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
    for (int32_t y = 0; y < h; ++y) chain->GetLine(&src, line.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FcBytes in{data, size};
  if (in.U8() & 1)
    FcDefect(in);
  else
    FcChain(in);
  return 0;
}
