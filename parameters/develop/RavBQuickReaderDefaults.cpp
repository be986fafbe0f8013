/*
 * Writes the starting development settings of one camera family, picked by reader code, into a
 * fast-development parameter block. The entry function first checks the code, the gains and, for
 * code 61, the reader's levels, and writes nothing until they pass. It then sets the values common
 * to all families, and one switch case adds the family's own through small helpers that each fill
 * one group of fields. Fields a case does not touch keep what the block held, so the chain's
 * defaults must be in it beforehand. Most families put brightness and gains into the white levels;
 * codes 42 and 200 store them as gains beside black-level curves.
 */
#include "parameters/develop/RavBQuickReaderDefaults.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZRawValueBounds.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBQuickReaderCalibration_stub.h"

namespace {

// NaN and infinity fail isfinite; zero and negative values fail the comparison.
bool RavBQRIsDivisor(double x) { return std::isfinite(x) && x > 0.0; }

// A level truncated toward zero (held to the 32-bit range).
int32_t RavBQRLevel(double x) { return RavZSaturateToInt32(x); }

// The white levels from one reference value per channel.
void RavBQRWhite(RavFDevelopParam& F, const double K[3], double a, double b, double c) {
  F.whiteLevel[0] = RavBQRLevel(K[0] / a / c);
  F.whiteLevel[1] = RavBQRLevel(K[1] / a);
  F.whiteLevel[2] = RavBQRLevel(K[2] / a / b);
}

void RavBQRWhite(RavFDevelopParam& F, double K, double a, double b, double c) {
  const double k3[3] = {K, K, K};
  RavBQRWhite(F, k3, a, b, c);
}

// Per-channel reference values from the family's grey patches: (p / 255)^g
// x S / (q / 255)^g.
void RavBQRPatchWhite(RavFDevelopParam& F, double gamma, double S, double a, double b, double c) {
  const RavBQuickReaderPatch_stub& patch = kRavBQuickReaderPatch_stub;
  double K[3];
  // (p / q)^g x S: the same value, exact when the two patches are equal.
  for (int32_t k = 0; k < 3; ++k) K[k] = std::pow(static_cast<double>(patch.p[k]) / patch.q[k], gamma) * S;
  RavBQRWhite(F, K, a, b, c);
}

void RavBQRClip(RavFDevelopParam& F, int32_t clip) { F.clipLevel[0] = F.clipLevel[1] = F.clipLevel[2] = clip; }
void RavBQRBlack(RavFDevelopParam& F, int32_t b0, int32_t b1, int32_t b2) {
  F.blackLevel[0] = b0;
  F.blackLevel[1] = b1;
  F.blackLevel[2] = b2;
}
void RavBQRGamma(RavFDevelopParam& F, double g) { F.gamma[0] = F.gamma[1] = F.gamma[2] = g; }
void RavBQROneMatrix(RavFDevelopParam& F, const RavZMatrix3& m) {
  F.colorMatrixCount = 1;
  F.colorMatrix[0] = m;
}
// Sharpening: value A, value B, radius, levels 1 .. 4, as far as given.
void RavBQRSharp(RavFDevelopParam& F, std::initializer_list<int32_t> values) {
  int32_t i = 0;
  // The list order is the slot order, and the list must fit the array. A short list such as {128,
  // 3} leaves the later slots as the block had them.
  for (const int32_t v : values) F.detailParam[i++] = v;
}
// Noise-cut values 1 and 2, then 4 and 5.
void RavBQRNoise(RavFDevelopParam& F, int32_t v1, int32_t v2, int32_t v4, int32_t v5) {
  // Value 3, n[2], is skipped and keeps its earlier setting, whereas RavBQRNoiseOff clears all
  // five.
  int32_t* n = F.detailParam + kRavFDetailNoiseCut;
  n[0] = v1;
  n[1] = v2;
  n[3] = v4;
  n[4] = v5;
}
void RavBQRNoiseOff(RavFDevelopParam& F) { std::fill_n(F.detailParam + kRavFDetailNoiseCut, 5, 0); }
void RavBQRDC(RavFDevelopParam& F, int32_t mode) { F.demosaicParam[kRavFDemosaicNRMethod] = mode; }
void RavBQRDemosaic(RavFDevelopParam& F, int32_t level, int32_t flag) {
  F.demosaicParam[kRavFDemosaicThreshold] = level;
  F.demosaicParam[kRavFDemosaicRDFlag] = flag;
}
void RavBQRSpare(RavFDevelopParam& F) { F.preDemosaicGamma = F.colorGamma = 1.0; }

double RavBQRLinear(uint8_t v, double gamma) { return std::pow(v / 255.0, gamma); }

// N reference colours: each channel's (measured, target) pairs linearised
// with the gamma to the scale 0..4087.
void RavBQRReferenceColours(RavFDevelopParam& F, int32_t n, double gamma) {
  F.levelPointCount = n;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = 0; k < 3; ++k) {
      const uint8_t* pair = kRavBQuickReaderRefPairs_stub[i][k];
      // Measured values go to even places and targets to the odd ones after them. At gamma 2.2 a
      // stored 140 becomes 0.26736 x 4087, truncated to 1092. n may not exceed the number of rows
      // in the pair table.
      F.levelPoints[k][2 * i] = static_cast<int32_t>(RavBQRLinear(pair[0], gamma) * 4087.0);
      F.levelPoints[k][2 * i + 1] = static_cast<int32_t>(RavBQRLinear(pair[1], gamma) * 4087.0);
    }
  }
}

RavZMatrix3 RavBQRLinearMatrix(const RavBQuickReaderMatrix8_stub& m8, double gamma) {
  RavZMatrix3 m;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) m.m[i][j] = RavBQRLinear(m8.m[i][j], gamma);
  return m;
}

// N reference matrices: matrix j = B_j x inverse(A_j), the inverse kept in
// the parallel list.  A pair whose A has no inverse gives the identity.
void RavBQRReferenceMatrices(RavFDevelopParam& F, int32_t n) {
  F.colorMatrixCount = n;
  for (int32_t j = 0; j < n; ++j) {
    const RavZMatrix3 A = RavBQRLinearMatrix(kRavBQuickReaderIdentity8_stub, 2.2);
    const RavZMatrix3 B = RavBQRLinearMatrix(kRavBQuickReaderIdentity8_stub, 2.2);
    RavZMatrix3 inverse;
    // When the inversion fails the identity takes the inverse's place, so the product is B itself
    // and the parallel list still gets a defined matrix.
    if (A.Inverse(&inverse) != 0) inverse.SetIdentity();
    F.colorMatrix[j] = B.Multiply(inverse);
    F.colorMatrix2[j] = inverse;
  }
}

// The matrix of codes 61, 70 and 74 (each column sums to 256 / 255).
RavZMatrix3 RavBQRMatrix61() {
  return RavZMatrix3(RavZVector3(391, -78, 27), RavZVector3(-110, 368, -178), RavZVector3(-25, -34, 407)) *
         (1.0 / 255.0);
}

// A reader tone table (4088 of its 4096 entries) into all three channels.
void RavBQRReaderTone(RavFDevelopParam& F, const uint16_t* table) {
  for (auto& channel : F.toneTable) std::copy(table, table + RavFDevelopParam::kToneEntries, channel);
  F.toneTableValid = true;
}

// The reader's tone table number index, or null.
const uint16_t* RavBQRReaderTable(const RavBQuickReaderData* d, int32_t index) {
  // Null is no error: the callers then leave the block's tone table and its valid flag alone.
  if (!d || !d->toneValid || !d->toneTables || index < 0 || index >= d->toneTableCount) return nullptr;
  // The tables lie back to back, so table 2 starts at entry 8192. The product is formed in 64 bits
  // because an index of 524288 would already overflow 32.
  return d->toneTables + static_cast<int64_t>(index) * kRavBQuickReaderToneEntries;
}

// The curve set of the families that linearise through curves: each
// channel (0, 0), (black, 0), (top, top).
void RavBQRCurves(RavFDevelopParam& F, const RavBQuickReaderData* d, double top, double a, double b, double c) {
  int32_t black[3] = {0, 0, 0};
  // Without valid black levels the zeros stay, and each curve is a straight line from (0, 0) to
  // (top, top).
  if (d && d->blackValid) std::copy(std::begin(d->blackLevels), std::end(d->blackLevels), black);
  RavFDevelopSetBlackCurves(&F, black, top);
  // The gains are stored undivided, which is why codes 42 and 200 are exempt from the divisor
  // check.
  F.wbGainR = b;
  F.wbGainB = c;
  F.exposureGain = a;
}

}  // namespace

int16_t RavBQuickReaderDefaults(RavFDevelopParam* block, int32_t code, double a, double b, double c,
                                const RavBQuickReaderData* data) {
  if (!block) return -1;
  // Unknown codes must be stopped here, since the default case of the second switch stands for 100
  // and 101. A new code needs an entry in both switches.
  switch (code) {
    case 21: case 30: case 40: case 41: case 42: case 50: case 51: case 52: case 53: case 60: case 61:
    case 70: case 72: case 73: case 74: case 80: case 100: case 101: case 200:
      break;
    default:
      return -1;
  }
  // Scaled before the divisor check, so a gain that the factor pushes to infinity is refused as
  // well. Gains b 1.0 and c 2.0 become 1.588 and 1.292.
  if (code == 60) {
    b *= 1.588;
    c *= 0.646;
  }
  if (code != 42 && code != 200 && (!RavBQRIsDivisor(a) || !RavBQRIsDivisor(b) || !RavBQRIsDivisor(c))) return -1;
  if (code == 61) {
    // Code 61 develops from the reader's levels: a white of 0 (the reader
    // gave none) or a black not a working range below it (the bound every
    // raw input shares) leaves no range to develop.
    if (!data || data->whiteLevel < 1) return -1;
    // With blackValid in the loop condition no channel is tested when the reader gave no black
    // levels; they then count as 0 below.
    for (int32_t k = 0; k < 3 && data->blackValid; ++k)
      if (!RavZRawBlackUsable(data->blackLevels[k], data->whiteLevel, data->whiteLevel)) return -1;
  }

  RavFDevelopParam& F = *block;
  // Every family: the RD demosaic without refine passes, no first
  // sharpening; all but the curve families start from black 0.
  F.demosaicMethod = 0;
  F.demosaicParam[kRavFDemosaicRefineCount] = 0;
  F.preSharpLevel = 0;
  if (code != 42 && code != 200) RavBQRBlack(F, 0, 0, 0);
  // When true, matrices[0] exists. A case that wants another entry must check matrixIndex itself.
  const bool cameraMatrix = data && data->matrixValid && data->matrices && data->matrixCount > 0;

  switch (code) {
    case 21:
      RavBQRWhite(F, 32767.0, a, b, c);
      RavBQRClip(F, 32767);
      RavBQROneMatrix(F, cameraMatrix ? data->matrices[0] : RavBQuickReaderBuiltInMatrix_stub(code));
      RavBQRGamma(F, 2.2);
      RavBQRDemosaic(F, 50, 0);
      RavBQRDC(F, 3);
      RavBQRSharp(F, {768, 3, 2, 4, 0, 64, 200});
      F.detailParam[kRavFDetailLuminance] = 0;
      RavBQRNoise(F, 0, 0, 0, 0);
      F.toneTableValid = false;
      F.highlightCompress = false;
      RavBQRSpare(F);
      break;
    case 60:
      RavBQRPatchWhite(F, 2.2, 16383.0, a, b, c);
      RavBQRReferenceColours(F, 7, 2.2);
      RavBQRReferenceMatrices(F, 7);
      RavBQRGamma(F, 2.2);
      RavBQRDC(F, 3);
      RavBQRSharp(F, {128, 3});
      RavBQRNoise(F, 100, 30, 128, 40);
      F.dgcStrength = 0;
      F.highlightCompress = false;
      RavBQRSpare(F);
      break;
    case 61: {
      // Levels from the reader's own black and white levels (judged above).
      const bool valid = data && data->blackValid;
      const double white = data ? data->whiteLevel : 0;
      // In channel order, with c for the first and b for the third, as in RavBQRWhite.
      const double gain[3] = {c, 1.0, b};
      for (int32_t k = 0; k < 3; ++k) {
        const double black = valid ? data->blackLevels[k] : 0.0;
        F.blackLevel[k] = static_cast<int32_t>(black);
        // Only the range above black is scaled, then black is added back, so the gain does not
        // move the zero point. White 1000, black 100, a 1.25 and gain 1.5 give 900 / 1.25 / 1.5 +
        // 100 = 580.
        F.whiteLevel[k] = RavBQRLevel((white - black) / a / gain[k] + black);
      }
      RavBQRClip(F, data ? data->whiteLevel : 0);
      RavBQROneMatrix(F, cameraMatrix ? data->matrices[0] : RavBQRMatrix61());
      RavBQRGamma(F, 2.2);
      RavBQRDemosaic(F, 300, 1);
      RavBQRDC(F, 3);
      RavBQRSharp(F, {346, 3, 32, 112, 0, 64, 200});
      RavBQRNoiseOff(F);
      const int32_t index = data ? data->toneIndex : 0;
      // An index outside the built-in tables leaves the block's tone table and its valid flag as
      // they were.
      if (index >= 0 && index < kRavBQuickReaderBuiltInToneCount_stub) {
        for (int32_t i = 0; i < RavFDevelopParam::kToneEntries; ++i) {
          // Stretches the 1024 entries over 4088 places, so about four neighbours share a value: i
          // 2000 reads entry 500, which holds 1997, and i 4087 reads the last entry, 1023.
          const uint16_t v = RavBQuickReaderBuiltInTone_stub(index, i * 1023 / 4087);
          F.toneTable[0][i] = F.toneTable[1][i] = F.toneTable[2][i] = v;
        }
        F.toneTableValid = true;
      }
      F.highlightCompress = false;
      RavBQRSpare(F);
      break;
    }
    case 40:
    case 41:
      RavBQRWhite(F, code == 40 ? 65535.0 : 4095.0, a, b, c);
      RavBQRClip(F, code == 40 ? 65535 : 3965);
      RavBQROneMatrix(F, RavBQuickReaderBuiltInMatrix_stub(code));
      RavBQRGamma(F, 2.2);
      RavBQRDC(F, 3);
      RavBQRSharp(F, {code == 40 ? 0 : 128, 3});
      RavBQRNoise(F, 0, 30, 128, 40);
      F.highlightCompress = false;
      break;
    case 42:
    case 200: {
      const bool kvr = code == 42;
      // The same top serves as the clip level and as the end point of the curves, so the two must
      // change together.
      const double top = kvr ? 4095.0 : 1023.0;
      RavBQRClip(F, kvr ? 4095 : 1023);
      RavBQROneMatrix(F, RavBQuickReaderBuiltInMatrix_stub(code));
      RavBQRGamma(F, kvr ? 1.0 : 2.2);
      RavBQRCurves(F, data, top, a, b, c);
      if (!kvr) F.demosaicParam[kRavFDemosaicRDFlag] = 1;
      RavBQRDC(F, 3);
      RavBQRSharp(F, {346, 3, 32, 112, kvr ? 128 : 0, 64, 200});
      RavBQRNoiseOff(F);
      // Code 42 takes table 0 whatever toneIndex says; code 200 leaves the tone table alone.
      if (kvr)
        if (const uint16_t* table = RavBQRReaderTable(data, 0)) RavBQRReaderTone(F, table);
      F.highlightCompress = true;
      break;
    }
    case 70:
    case 74: {
      RavBQRWhite(F, 4095.0, a, b, c);
      RavBQRClip(F, 4095);
      // An index outside the list falls back to the fixed matrix, not to the list's first: with 3
      // matrices, index 3 is already out. cameraMatrix comes first because data may be null.
      const bool chosen = cameraMatrix && data->matrixIndex >= 0 && data->matrixIndex < data->matrixCount;
      RavBQROneMatrix(F, chosen ? data->matrices[data->matrixIndex] : RavBQRMatrix61());
      RavBQRGamma(F, 2.2);
      RavBQRDC(F, 3);
      RavBQRSharp(F, {64, 3});
      RavBQRNoise(F, 100, 30, 128, 40);
      if (const uint16_t* table = RavBQRReaderTable(data, data ? data->toneIndex : 0)) RavBQRReaderTone(F, table);
      F.highlightCompress = false;
      break;
    }
    case 72:
    case 73:
      RavBQRWhite(F, 4096.0, a, b, c);
      // Set to 0 explicitly so that no matrix already counted in the block is applied.
      F.colorMatrixCount = 0;
      RavBQRGamma(F, 2.2);
      RavBQRDC(F, 3);
      RavBQRSharp(F, {75, 5});
      RavBQRNoise(F, 100, 30, 128, 40);
      F.highlightCompress = false;
      break;
    case 80:
      RavBQRPatchWhite(F, 2.2, 3967.0, a, b, c);
      RavBQRClip(F, 3711);
      RavBQRReferenceColours(F, 6, 2.2);
      RavBQRReferenceMatrices(F, 6);
      RavBQRGamma(F, 2.2);
      F.tmc.mode = 1;
      F.tmc.strength = 25;
      RavBQRDC(F, 3);
      RavBQRSharp(F, {128, 5});
      RavBQRNoise(F, 100, 30, 128, 40);
      F.highlightCompress = false;
      break;
    case 30: {
      RavBQRPatchWhite(F, 1.8, 65535.0, a, b, c);
      const RavZMatrix3 P1 = RavBQRLinearMatrix(kRavBQuickReaderIdentity8_stub, 1.8);
      const RavZMatrix3 P2 = RavBQRLinearMatrix(kRavBQuickReaderIdentity8_stub, 1.8);
      RavZMatrix3 inverse;
      if (P2.Inverse(&inverse) != 0) inverse.SetIdentity();
      // The factor scales the whole product. While P1 and P2 come from the same identity, the
      // result is about 0.887 on the diagonal and 0 elsewhere.
      RavBQROneMatrix(F, P1.Multiply(inverse) * 0.8873873873873874);
      RavBQRGamma(F, 1.8);
      RavBQRReferenceColours(F, 4, 1.8);
      RavBQRDC(F, 3);
      RavBQRSharp(F, {128, 7});
      RavBQRNoise(F, 150, 20, 128, 40);
      break;
    }
    case 50:
      RavBQRPatchWhite(F, 2.1, 65535.0, a, b, c);
      // Written into the first slot without a count: with the chain's
      // default count of 0 the family develops without a matrix.
      F.colorMatrix[0] =
          RavZMatrix3(RavZVector3(1.4, -0.2, -0.2), RavZVector3(-0.2, 1.4, -0.2), RavZVector3(-0.2, -0.2, 1.4));
      RavBQRGamma(F, 2.1);
      RavBQRDC(F, 2);
      break;
    case 51:
    case 52:
    case 53:
      RavBQRWhite(F, 4095.0, a, b, c);
      RavBQRClip(F, 4095);
      RavBQROneMatrix(F, RavBQuickReaderBuiltInMatrix_stub(code));
      RavBQRGamma(F, 2.2);
      if (code == 51) {
        RavBQRDemosaic(F, 300, 1);
      } else {
        // Replaces the method 0 set for every family above, so the common settings have to be
        // written before this switch.
        F.demosaicMethod = 4;
        RavBQRDemosaic(F, 200, 1);
        F.demosaicParam[kRavFDemosaicKX0DirThreshold] = 150;
        F.demosaicParam[kRavFDemosaicKX0Prefilter] = 0;
      }
      RavBQRDC(F, 3);
      RavBQRSharp(F, {0, 3});
      RavBQRNoise(F, 0, 30, 0, 40);
      F.highlightCompress = false;
      break;
    default: {  // 100, 101
      RavBQRPatchWhite(F, 2.2, 32767.0, a, b, c);
      F.colorMatrixCount = 0;
      RavBQRGamma(F, 2.2);
      RavBQRReferenceColours(F, 10, 2.2);
      // The built-in lists hold the third channel first.
      for (int32_t list = 0; list < 3; ++list) {
        const int32_t channel = 2 - list;
        // The count must match the number of points filled below. With 32 points at i / 31, rho
        // runs from 0.0 to exactly 1.0.
        F.shading.count[channel] = kRavBQuickReaderShadingPoints_stub;
        for (int32_t i = 0; i < kRavBQuickReaderShadingPoints_stub; ++i) {
          F.shading.points[channel][i].rho = RavBQuickReaderShadingRho_stub(list, i);
          F.shading.points[channel][i].gain = RavBQuickReaderShadingGain_stub(list, i);
        }
      }
      F.scanResult1 = 0.997;
      F.scanResult2 = 1.004;
      RavBQRDC(F, 3);
      RavBQRSharp(F, {0, 5});
      RavBQRNoise(F, 144, 30, 128, 50);
      break;
    }
  }
  return 0;
}
