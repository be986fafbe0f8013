// The translation of a raw-read parameter into the fast development chain's
// parameter block, for the quick raw readers.  The block already holds the
// chain's defaults and the reader family's settings; each group of the
// record that asks for something overlays them, a group whose method the
// fast chain does not know leaves them.
//
// Every value may come from parameter text or metadata: divisors that are
// not finite and positive skip their step, list lengths are held to the
// block's lists and table lookups to their tables, so no value reaches the
// chain as NaN or an index outside 0..4087.
#include <algorithm>
#include <cmath>

#include "RavZ/foundation/RavZMath.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

constexpr int32_t kRavBFastToneMax = RavBRawReadParam::kToneTableMax;  // 4087
constexpr int32_t kRavBFastShadingPoints = 64;

bool RavBFastIsDivisor(double x) { return std::isfinite(x) && x > 0.0; }

uint16_t RavBFastToneEntry(double x) {
  return static_cast<uint16_t>(std::clamp(RavZRound(x), 0, kRavBFastToneMax));
}

// A shading curve into one channel of the block: (x, 1 / y), at most 64
// points (a longer curve is taken at 64 evenly spaced indexes, first and
// last kept).  A y of 0 or one that is not finite stores 1.0.
void RavBFastCopyShading(const RavZCurve& curve, _RavFDevelopSTParam* st, int32_t channel) {
  const int32_t n = curve.GetCount();
  const _RAVZVECTOR2* points = curve.GetPoints();
  const int32_t count = n <= 0 || !points ? 0 : std::min(n, kRavBFastShadingPoints);
  st->count[channel] = count;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t source =
        n <= kRavBFastShadingPoints ? i : static_cast<int64_t>(i) * (n - 1) / (kRavBFastShadingPoints - 1);
    const _RAVZVECTOR2& p = points[source];
    const double inverse = 1.0 / p.y;
    st->points[channel][i].rho = p.x;
    st->points[channel][i].gain = std::isfinite(inverse) ? inverse : 1.0;
  }
}

// The white level of channel c of the point form under a gain: the black
// stays and the range above it shrinks by the gain.
double RavBFastGainedWhite(const RavFDevelopParam& f, int32_t c, double gain) {
  const double black = f.blackLevel[c];
  return black + (f.whiteLevel[c] - black) / gain;
}

// The matrix count of the block held to 0..16 for walking its lists.
int32_t RavBFastMatrixCount(const RavFDevelopParam& f) {
  return std::clamp(f.colorMatrixCount, 0, RavFDevelopParam::kMaxMatrices);
}

}  // namespace

int16_t RavBRawReadParam::MakeUpFastDevelopParam(RavFDevelopParam* block) const {
  if (!block) return 0;
  RavFDevelopParam& F = *block;

  // 1. Two-green balance.
  if (m_tmcMethod == 0) {
    F.tmc.mode = 2;
    F.tmc.strength = 0;
    F.tmc.blueCoef = 0;
    F.tmc.redCoef = 0;
  } else if (m_tmcMethod == 2) {
    F.tmc.mode = m_tmcMode;
    F.tmc.strength = m_tmcFactorGrB;
    F.tmc.blueCoef = m_tmcFactorGrB;
    F.tmc.redCoef = m_tmcFactorGbR;
  }

  // 2, 3. Shading: the curves (blue, green, red) as gain points, then the
  // strength.
  if (m_shadMethod == 1 || m_shadMethod == 2) {
    if (m_shadMethod == 2)
      for (int32_t c = 0; c < 3; ++c) RavBFastCopyShading(m_shadCurves[c], &F.shading, c);
    if (m_shadFactor != 1.0 && std::isfinite(m_shadFactor)) {
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t count = std::clamp(F.shading.count[c], 0, kRavBFastShadingPoints);
        for (int32_t i = 0; i < count; ++i) {
          double& y = F.shading.points[c][i].gain;
          y = (y - 1.0) * m_shadFactor + 1.0;
        }
      }
    }
  } else {
    F.shading.count[0] = F.shading.count[1] = F.shading.count[2] = 0;
  }

  // 4. Demosaic.
  if (m_daMethod >= 0 && m_daMethod <= 5) {
    F.demosaicMethod = 2;
    F.demosaicParam[kRavFDemosaicRefineCount] = m_daMethod;
  } else if (m_daMethod == 10) {
    F.demosaicMethod = 3;
  } else if (m_daMethod == 100 || m_daMethod == 101) {
    F.demosaicMethod = 0;
    F.demosaicParam[kRavFDemosaicRefineCount] = 0;
    if (m_daMethod == 101) {
      F.demosaicParam[kRavFDemosaicThreshold] = m_daLevel1;
      F.demosaicParam[kRavFDemosaicRDFlag] = m_daFlag101 ? 1 : 0;
    }
  } else if (m_daMethod == 200 || m_daMethod == 201) {
    F.demosaicMethod = 4;
    F.demosaicParam[kRavFDemosaicRefineCount] = 0;
    if (m_daMethod == 201) {
      F.demosaicParam[kRavFDemosaicThreshold] = m_daLevel1;
      F.demosaicParam[kRavFDemosaicKX0DirThreshold] = m_daLevel2;
      F.demosaicParam[kRavFDemosaicKX0Prefilter] = m_rawNRLevel;
    }
  }

  // 5. Direction correction (the noise-reduction stage's mode).
  if (m_dcMethod >= 0 && m_dcMethod <= 3) F.demosaicParam[kRavFDemosaicNRMethod] = m_dcMethod;

  // 6. White balance: the record's first gain belongs to the third channel
  // (red), its second to the first (blue).  A gain shortens the range from
  // the channel's black to its white, never the black itself, so that the
  // black still gives 0 and a grey the gains balance develops neutral.
  if (m_wbMethod == 2) F.wbGainR = F.wbGainB = 1.0;
  switch (m_wbMethod) {
    case 2: case 3: case 5: case 7: case 11: case 13: case 15: case 17: case 19: case 21: case 23: case 25:
      if (RavBFastIsDivisor(m_wbGain2)) {
        F.whiteLevel[0] = RavZRound(RavBFastGainedWhite(F, 0, m_wbGain2));
        F.wbGainB *= m_wbGain2;
      }
      if (RavBFastIsDivisor(m_wbGain1)) {
        F.whiteLevel[2] = RavZRound(RavBFastGainedWhite(F, 2, m_wbGain1));
        F.wbGainR *= m_wbGain1;
      }
      break;
    default:
      break;
  }

  // 7. Brightness, on the range above each black in the same way.
  if (m_brightMethod == 2) F.exposureGain = 1.0;
  if ((m_brightMethod == 2 || m_brightMethod == 3) && RavBFastIsDivisor(m_brightFactor)) {
    for (int32_t c = 0; c < 3; ++c) F.whiteLevel[c] = RavZClampU16(RavBFastGainedWhite(F, c, m_brightFactor));
    F.exposureGain *= m_brightFactor;
  }

  // 8. Saturation matrix S.
  RavZMatrix3 S;
  S.SetIdentity();
  if (m_satMethod == 2 && m_satLevel != 100) {
    const double v = (100.0 - m_satLevel) / 300.0;
    S = RavZMatrix3(RavZVector3(1 - 2 * v, v, v), RavZVector3(v, 1 - 2 * v, v), RavZVector3(v, v, 1 - 2 * v));
  } else if (m_satMethod == 3) {
    S = m_satMatrix;
  }

  // 9. Colour matrices.
  const int32_t count = RavBFastMatrixCount(F);
  if (m_cmMethod == 2 || (m_cmMethod >= 100 && m_cmMethod <= 199)) {
    const RavZMatrix3 SC = S.Multiply(m_cmMatrix);
    if (m_cmMethod != 2 && count > 0) {
      for (int32_t i = 0; i < count; ++i) F.colorMatrix[i] = SC.Multiply(F.colorMatrix[i]);
    } else {
      F.colorMatrixCount = 1;
      F.colorMatrix[0] = SC;
    }
    F.gamma[0] = F.gamma[1] = F.gamma[2] = m_cmGamma;
  } else if (m_cmMethod == 0) {
    RavZMatrix3 identity;
    identity.SetIdentity();
    bool isIdentity = true;
    for (int k = 0; k < 3; ++k) isIdentity = isIdentity && S.Row(k).NearlyEquals(identity.Row(k));
    F.colorMatrixCount = isIdentity ? 0 : 1;
    if (!isIdentity) F.colorMatrix[0] = S;
    F.gamma[0] = F.gamma[1] = F.gamma[2] = m_cmGamma;
  } else if (count == 0) {
    F.colorMatrixCount = 1;
    F.colorMatrix[0] = S;
  } else {
    for (int32_t i = 0; i < count; ++i) F.colorMatrix[i] = S.Multiply(F.colorMatrix[i]);
  }

  // 10. Sharpening (the second sharpening block and its luminance flag).
  int32_t* sharp = F.detailParam;
  if (m_sharpMethod == 0) {
    sharp[kRavFDetailSharpAmount] = 0;
  } else if (m_sharpMethod == 2 || m_sharpMethod == 3) {
    sharp[kRavFDetailSharpSelect] = -1;
    sharp[kRavFDetailSharpAmount] = m_sharpA;
    sharp[kRavFDetailSharpWindow] = m_sharpB;
    sharp[kRavFDetailLuminance] = m_sharpMethod == 2 ? 1 : 0;
  } else if (m_sharpMethod == 10 || m_sharpMethod == 11) {
    sharp[kRavFDetailSharpSelect] = RavZRound(m_sharpRadius);
    sharp[3] = m_sharpLevels[0];
    sharp[kRavFDetailSharpAmount] = m_sharpA;
    sharp[kRavFDetailSharpWindow] = m_sharpB;
    sharp[4] = m_sharpLevels[1];
    sharp[5] = m_sharpLevels[2];
    sharp[6] = m_sharpLevels[3];
    sharp[7] = m_sharpIndex;
    sharp[8] = m_sharpCurve;
    sharp[kRavFDetailLuminance] = m_sharpMethod == 10 ? 1 : 0;
  }

  // 11. Outline noise cut.
  F.demosaicParam[kRavFDemosaicOLNoiseCut] = m_olNoiseCut ? 1 : 0;

  // 12. Noise cut and gain control.
  int32_t* noise = F.detailParam + kRavFDetailNoiseCut;
  if (m_noiseCutMethod == 0) {
    noise[0] = 0;
  } else if (m_noiseCutMethod == 2) {
    std::copy(m_noiseCutValues, m_noiseCutValues + 3, noise);
  }
  if (m_noiseCutMethod2 == 0) {
    noise[3] = 0;
  } else if (m_noiseCutMethod2 == 2) {
    noise[3] = m_noiseCutValues2[0];
    noise[4] = m_noiseCutValues2[1];
  }
  if (m_gainControlMethod == 0) {
    F.dgcFlag = false;
  } else if (m_gainControlMethod == 2) {
    F.dgcStrength = m_gainControlValue;
    F.dgcFlag = m_gainControlValue != 0;
  }

  // 13. Source choice (the chain's output mode).
  F.qualityMode = m_sourceChoice >= 1 && m_sourceChoice <= 3 ? m_sourceChoice : 0;

  // 14. Tone tables.  The gamma forms apply the record's table in the
  // gamma-encoded domain; they are skipped while a channel gamma is not
  // finite and positive.
  const int32_t code = m_toneTableCode;
  const bool gammasValid =
      RavBFastIsDivisor(F.gamma[0]) && RavBFastIsDivisor(F.gamma[1]) && RavBFastIsDivisor(F.gamma[2]);
  auto copyTables = [&]() {
    F.toneTableValid = true;
    for (int32_t k = 0; k < 3; ++k)
      for (int32_t i = 0; i < kToneTableSize; ++i)
        F.toneTable[k][i] = static_cast<uint16_t>(std::min<int32_t>(m_toneTables[k][i], kRavBFastToneMax));
  };
  // R's table k at round(x^(1/g) x 4087), back to linear.
  auto throughGamma = [&](int32_t k, double x) {
    const double g = F.gamma[k];
    const int32_t i = std::clamp(RavZRound(std::pow(std::max(x, 0.0), 1.0 / g) * kRavBFastToneMax), 0,
                                 static_cast<int32_t>(kRavBFastToneMax));
    return RavBFastToneEntry(std::pow(m_toneTables[k][i] / double{kRavBFastToneMax}, g) * kRavBFastToneMax);
  };
  auto gammaTables = [&]() {
    F.toneTableValid = true;
    for (int32_t k = 0; k < 3; ++k)
      for (int32_t i = 0; i < kToneTableSize; ++i) F.toneTable[k][i] = throughGamma(k, i / double{kRavBFastToneMax});
  };
  if (code == 20001) {
    copyTables();
  } else if (code >= 10000 && code <= 10999) {
    if (F.toneTableValid) {
      for (int32_t k = 0; k < 3; ++k)
        for (uint16_t& e : F.toneTable[k])
          e = static_cast<uint16_t>(
              std::min<int32_t>(m_toneTables[k][std::clamp(e * 4087 / 4095, 0, 4087)], kRavBFastToneMax));
    } else {
      copyTables();
    }
  } else if (code >= 11000 && code <= 11999 && gammasValid) {
    if (F.toneTableValid) {
      for (int32_t k = 0; k < 3; ++k)
        for (uint16_t& e : F.toneTable[k]) e = throughGamma(k, e / 4095.0);
    } else {
      gammaTables();
    }
  } else if (code == 20002 && gammasValid) {
    gammaTables();
  } else if (code == 20000) {
    F.toneTableValid = false;
  }

  // 15. Fast mode (the chain's highlight-compression switch).
  if (m_fastMode == 1) F.highlightCompress = false;
  if (m_fastMode == 2) F.highlightCompress = true;

  // 16. Reduction factor.
  F.shrink = m_shrink;

  // 17. Non-linear curves replace the linearisation with the record's plain
  // gains.
  if (m_nonLinear.IsActive()) {
    F.inputCurve = m_nonLinear;
    F.wbGainR = m_wbGain1;
    F.wbGainB = m_wbGain2;
    F.exposureGain = m_brightFactor;
  }
  return 0;
}
