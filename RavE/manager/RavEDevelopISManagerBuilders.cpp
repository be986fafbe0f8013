// The stage-group builders of the development manager: layout and pipeline
// stages, optical black and noise reduction, the two tone stages, shading
// and spatial gain.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RavE/manager/RavEDevelopBuilders.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZMath.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// Decides for each raw-side stage of a development pass whether it is placed, reused or dropped.
// Two free functions, RavERawToneGains and RavEChooseShading, work out gains and shading without
// touching a stage. The Build methods take the running source and the rebuild flag by pointer,
// compare their inputs with the values remembered in m_rawSide or m_builderStages, and leave their
// stage as the new source. Because the source and the flag pass from one builder to the next, the
// builders have to be called in the order the pixels travel. The gains remembered by
// BuildNonlinearStage are read again on the demosaic side, which applies what they left over.
constexpr double kRavEDevelopISManagerBuildersTolerance = 1e-10;
// The largest value a raw tone gain may lift a channel level to.
constexpr double kGainLimit = 16383.0;

// The comparison is relative, so it suits gains and factors; values that are tested against zero
// use fabs with the same tolerance instead.
bool SameRel(double a, double b) { return RavZEqualRel(a, b, kRavEDevelopISManagerBuildersTolerance); }

// 2 to the power of log2(v) rounded to steps of 0.3.
bool Quantise(double v, double* out) {
  // Zero, negative, infinite and NaN gains have no usable logarithm and are refused, leaving *out
  // untouched. For 2.0 the logarithm is 1, 1 / 0.3 rounds to 3, and the result is 2 to the power
  // 0.9, about 1.866.
  if (!std::isfinite(v) || !(v > 0.0)) return false;
  *out = std::pow(2.0, RavZRound(std::log2(v) / 0.3) * 0.3);
  return true;
}

// A curve with a single point counts as absent, just like an empty one.
bool HasPoints(const RavZCurve& c) { return c.GetCount() >= 2; }

// The test is exact: one tiny non-zero element makes the matrix count as present.
// BuildNonlinearMatrixStage uses it to turn an all-zero matrix into a null pointer.
bool AllZero(const RavZMatrix3& m) {
  for (const auto& row : m.m)
    for (double v : row)
      if (v != 0.0) return false;
  return true;
}

}  // namespace

// --- Pure decisions ---------------------------------------------------------------------

int16_t RavERawToneGains(const RavERawToneGainInput& in, double gains[3]) {
  // Index 0 and 1 are the two white-balance gains and index 2 is the exposure, which multiplies
  // all three channels. Whatever is not set below stays 1, which leaves that gain entirely to the
  // gain-and-matrix stage after demosaicing.
  double g[3] = {1.0, 1.0, 1.0};
  // At a reduction, or with the gains off or suppressed, the unit gains are returned as they are
  // and neither the floor nor the caps apply.
  if (!in.gainsOff && in.reduction == 1 && !in.suppressed) {
    if (in.wbMode == 0) {
      g[0] = in.wbGain1;
      g[1] = in.wbGain2;
    } else if (in.wbMode == 2) {
      // Mode 2 rounds the white balance to steps, so small changes of it give the same gains here.
      // The exact remainder is made up later, when PlaceGainAndMatrix divides the wanted gain by
      // the one applied.
      if (!Quantise(in.wbGain1, &g[0]) || !Quantise(in.wbGain2, &g[1])) return -1;
    }
    if (in.exposureMode == 0) {
      g[2] = in.exposureGain;
    } else if (in.exposureMode == 2) {
      g[2] = in.exposureValue;
      // The given exposure value is moved by one factor of two only when the reference lies
      // outside 0.49 to 4.01 and the gain does too. With reference 8, gain 5 and value 3 the
      // result is 6; with reference 2 the value stays 3 whatever the gain.
      if (in.exposureReference < 0.49 || in.exposureReference > 4.01) {
        if (in.exposureGain > 4.01) {
          g[2] *= 2.0;
        } else if (in.exposureGain < 0.49) {
          g[2] *= 0.5;
        }
      }
    }
    // The exposure never maps a sample step onto less than one level here
    // (the normalising stretch 1 / (1 - black) counts toward it): a lower
    // one would merge the samples' levels before the demosaic and quantise
    // them once more after it, losing a dark colour whole at the lowest
    // exposures.  The gain-and-matrix stage applies what is left, on the
    // demosaiced pixels, as it applies the whole exposure at a reduction.
    const double least = 1.0 - std::clamp(in.black, 0.0, 1.0);
    // With black 0.0625 the floor is 0.9375, so an exposure of 0.25 becomes 0.9375 here and the
    // later stage applies 0.25 / 0.9375, about 0.267. A value within tolerance of the floor is
    // kept unchanged.
    if (g[2] < least && !SameRel(g[2], least)) g[2] = least;
    double limit[3] = {1.0, 1.0, 1.0};
    // For dual-pixel sources the limits stay at 1, so no channel is lifted at all: a white-balance
    // gain of 2 holds the exposure to 0.5.
    if (!in.dualPixel) {
      for (int32_t i = 0; i < 3; ++i) {
        // The white levels are stored in the opposite order to the gains, so limit 0 belongs to
        // the first white-balance gain, limit 1 to the exposure alone and limit 2 to the second
        // gain. A zero level would divide by zero and fails the call.
        const uint16_t level = in.white.ch[2 - i];  // third, second, first
        if (level == 0) return -1;
        limit[i] = kGainLimit / level;
      }
    }
    // Only the exposure is lowered, which keeps the ratio between the channels. With a white level
    // of 4095 the limit is about 4.0007, so a white-balance gain of 2 and an exposure of 3 bring
    // the exposure down to about 2.0004. Each check starts from the result of the one before and
    // can only lower it, so all three limits hold at the end. The caps come after the floor and
    // win where the two conflict.
    if (g[2] * g[0] > limit[0]) g[2] = limit[0] / g[0];
    if (g[2] > limit[1]) g[2] = limit[1];
    if (g[2] * g[1] > limit[2]) g[2] = limit[2] / g[1];
  }
  for (int32_t i = 0; i < 3; ++i) {
    // The elements are checked and copied one at a time, so after -1 the output may be partly
    // filled and must not be used.
    if (!std::isfinite(g[i])) return -1;
    gains[i] = g[i];
  }
  return 0;
}

int16_t RavEChooseShading(RavEShadingChoice* out, const RavBRawReadParam& param, const RavERawInfo* raw,
                          RavEImageInfo* info) {
  // The choice is collected in a local and copied to *out at the very end, so a failed call leaves
  // the caller's value as it was.
  RavEShadingChoice c;
  // 1. Lens curves of the raw description; the record's group; the centre.
  bool lensData = false;
  if (const RavERawInfoShad* lens = RavERawLensShading(raw)) {
    // When the second and third curves have no points, the first one serves all channels and only
    // it is copied. The count drops back to 0 below if none of the copied curves is usable, so
    // lensData and a non-zero count go together.
    const bool single = !HasPoints(lens->m_curves[1]) && !HasPoints(lens->m_curves[2]);
    c.lensCurveCount = single ? 1 : 3;
    for (int32_t i = 0; i < c.lensCurveCount; ++i) c.lensCurves[i] = lens->m_curves[i];
    for (int32_t i = 0; i < c.lensCurveCount; ++i) lensData = lensData || HasPoints(c.lensCurves[i]);
    if (!lensData) c.lensCurveCount = 0;
  }
  // The curves are passed last to first, because the choice keeps them red, green, blue. Factor,
  // angle and centre are read here as well and may be replaced by the steps that follow.
  int32_t method =
      param.GetShad(&c.factor, &c.curves[2], &c.curves[1], &c.curves[0], &c.angle, &c.centre[0], &c.centre[1]);
  double x = 0.5;
  double y = 0.5;
  // A centre from the raw description takes precedence over the one from the parameters, which is
  // why it is read second.
  if (RavERawCentre(raw, &x, &y)) {
    c.centre[0] = x;
    c.centre[1] = y;
  }
  // Taken from the parameters' factor before the switch; case 0 sets the factor to 1 itself and
  // does not consult this flag.
  const bool zeroFactor = std::fabs(c.factor) <= kRavEDevelopISManagerBuildersTolerance;

  // 2. The effective method.
  switch (method) {
    case 0:
      // No shading was asked for, but the raw description has lens curves: they are applied at
      // full strength through the cosine-fourth method, marked by byLensData.
      if (lensData) {
        method = 4;
        c.factor = 1.0;
        c.byLensData = true;
      }
      break;
    case 1: {
      // Method 1 needs the curves of the image information, so without it, or with nothing to
      // correct, shading is switched off and not reported as an error.
      if (zeroFactor || !info) {
        method = 0;
        break;
      }
      const RavZCurve* camera[3] = {info->GetCurveC(), info->GetCurveD(), info->GetCurveE()};
      const bool has[3] = {HasPoints(*camera[0]), HasPoints(*camera[1]), HasPoints(*camera[2])};
      if (!has[0] && !has[1] && !has[2]) {
        method = 0;
        break;
      }
      // The first curve must be settled before the other two, since each of them falls back to it
      // when the camera gives no curve of its own. If the camera has no first curve, the one read
      // by GetShad stays in place.
      if (has[0]) c.curves[0] = *camera[0];
      c.curves[1] = has[1] ? *camera[1] : c.curves[0];
      c.curves[2] = has[2] ? *camera[2] : c.curves[0];
      break;
    }
    case 2:
      // Method 2 uses the curves read by GetShad as they are, so the factor is the only thing to
      // check.
      if (zeroFactor) method = 0;
      break;
    case 3:
      if (zeroFactor || !info) {
        method = 0;
        break;
      }
      c.lensValues[0] = info->GetValue1();
      c.lensValues[1] = info->GetValue2();
      c.lensValues[2] = info->GetValue3();
      // Written as a negated test so that a NaN also switches the method off, as zero and negative
      // values do.
      if (!(c.lensValues[0] > 0.0 && c.lensValues[1] > 0.0 && c.lensValues[2] > 0.0)) method = 0;
      break;
    case 4:
      if (zeroFactor || std::fabs(c.angle) <= kRavEDevelopISManagerBuildersTolerance) method = 0;
      break;
    case 10:
      // Method 10 is resolved to method 2 with the curves of the raw description.
      // BuildShadingStage therefore never sees a 10, and without such curves there is no shading.
      if (const RavERawInfoShad* camera = RavERawCameraShading(raw)) {
        method = 2;
        for (int32_t i = 0; i < 3; ++i) c.curves[i] = camera->m_curves[i];
      } else {
        method = 0;
      }
      break;
    default: return -1;
  }
  // The cosine-fourth stage takes the centre only inside the image.
  if (method == 4 && !(c.centre[0] >= 0.0 && c.centre[0] <= 1.0 && c.centre[1] >= 0.0 && c.centre[1] <= 1.0)) return -1;
  // The method stored is the effective one, 0 to 4, and may differ from the one the parameters
  // asked for.
  c.method = method;
  *out = c;
  return 0;
}

// --- Layout and pipeline builders -------------------------------------------------------------

int16_t RavEDevelopISManager::BuildThreadStage(RavEImageHolder* source, bool* rebuild,
                                               RavZObjContainer<RavEISThread>* container, bool enable,
                                               int32_t priorityClass) {
  if (!source || !rebuild || !container) return -1;
  // A slot that is switched off has its container emptied, so that no thread stage of an earlier
  // pass stays in the chain.
  if (!enable) {
    RavEGroupNotPlaced(*rebuild, *container);
    return 0;
  }
  return RavEPlaceStage(
      *source, *rebuild, *container, false,
      [&](RavEISThread& stage) {
        // A slot parameter outside 10..16 keeps the stage's own class.
        if (priorityClass >= 10 && priorityClass <= 16) stage.SetPriorityClass(priorityClass);
        return int16_t{0};
      },
      [] {});
}

// The two flags give three outcomes. With neither, the master is dropped; with keep alone, the
// chain continues from the master already held; with branch, the chain continues from a clone
// while the master stays held for a later call.
int16_t RavEDevelopISManager::BuildMultiplexerStage(RavEImageHolder* source, bool* rebuild, bool keep, bool branch) {
  if (!source || !rebuild) return -1;
  RavZObjContainer<RavEISFilterMultiplexer>& master = m_rawSide.multiplexer;
  if (!keep && !branch) {
    RavEGroupNotPlaced(*rebuild, master);
    return 0;
  }
  if (!branch) {
    // Having no master to return to is not an error: the source then stays as it is.
    if (master) *source = master.GetObject();
    return 0;
  }
  // The master is made anew when something before it changed, since it would otherwise still read
  // the old source. Later branches of an unchanged chain share the one master.
  if (*rebuild || !master) {
    master = RavENewStage<RavEISFilterMultiplexer>();
    if (!master || master->SetSource(*source) != 0) return RavEGroupFailed(-1, master);
  }
  // The source is replaced only once the clone exists, so a failure leaves the caller's source as
  // it was.
  RavEImageHolder clone;
  if (master->CreateClone(&clone) != 0 || !clone) return RavEGroupFailed(-1, master);
  *source = clone;
  return 0;
}

int16_t RavEDevelopISManager::BuildH2S45Stage(RavEImageHolder* source, bool* rebuild, bool* inserted) {
  if (!source || !*source || !rebuild || !inserted) return -1;
  *inserted = false;
  // Layout 1 needs no conversion. The caller learns from *inserted, already false here, that the
  // pixel layout is unchanged.
  if ((*source)->GetCfaLayout() == 1) {
    RavEGroupNotPlaced(*rebuild, m_rawSide.h2s45);
    return 0;
  }
  // Has to be read before the container is filled below, because it decides whether the stages
  // after this one must be told.
  const bool wasEmpty = !m_rawSide.h2s45;
  if (wasEmpty || *rebuild) {
    m_rawSide.h2s45 = RavENewStage<RavEISFilterH2S45>();
    if (!m_rawSide.h2s45 || m_rawSide.h2s45->SetSource(*source) != 0) return RavEGroupFailed(-1, m_rawSide.h2s45);
  }
  *source = m_rawSide.h2s45.GetObject();
  *inserted = true;
  // A stage that appears for the first time changes the input of everything after it, so the flag
  // is raised even though nothing before it changed.
  if (wasEmpty) *rebuild = true;
  return 0;
}

int16_t RavEDevelopISManager::BuildSR2BayerStage(RavEImageHolder* source, bool* rebuild, int32_t outputFormat,
                                                 const double* gain1, const double* gain2, const double* gain3,
                                                 bool exr, int32_t exrParam, RavEImageInfo* info) {
  if (!source || !*source || !rebuild || !gain1 || !gain2 || !gain3) return -1;
  RavEDevelopRawSide& side = m_rawSide;
  // An empty container counts as changed. The fields compared here are the ones the last lambda
  // stores, so a new input that matters to the stage belongs in both places.
  const bool unchanged = side.sr2Bayer && outputFormat == side.sr2Format && SameRel(*gain1, side.sr2Gains[0]) &&
                         SameRel(*gain2, side.sr2Gains[1]) && RavZEqualRel(*gain3, side.sr2Gains[2], -1.0) &&
                         static_cast<uint8_t>(exr) == side.sr2Exr && exrParam == side.sr2ExrParam;
  const RavERawInfo* raw = info ? info->GetRawInfo() : nullptr;
  return RavEPlaceStage(
      *source, *rebuild, side.sr2Bayer, !unchanged,
      [&](RavEISDevelopSR2Bayer& stage) {
        if (stage.SetOutputFormat(outputFormat) != 0 || stage.SetGains(*gain1, *gain2, *gain3) != 0) return int16_t{-1};
        stage.SetEXRMode(exr);
        stage.SetEXRWeight(exrParam);
        if (info) {
          // Values the raw description does not mark as valid are passed as -1.0, and without a
          // description the levels are null. With no image information the ratio setter is not
          // called at all.
          const RavERawInfoSR* sr = raw ? &raw->m_sr : nullptr;
          const bool factors = sr && sr->m_factorsValid;
          const bool ratio = sr && sr->m_ratioValid;
          return stage.SetSRRatio(factors ? sr->m_redFactor : -1.0, factors ? sr->m_blueFactor : -1.0,
                                  ratio ? sr->m_ratio : -1.0, sr ? sr->m_levels : nullptr);
        }
        return int16_t{0};
      },
      [&] {
        side.sr2Format = outputFormat;
        side.sr2Gains[0] = *gain1;
        side.sr2Gains[1] = *gain2;
        side.sr2Gains[2] = *gain3;
        side.sr2Exr = static_cast<uint8_t>(exr);
        side.sr2ExrParam = exrParam;
      });
}

int16_t RavEDevelopISManager::Build2xVStage(RavEImageHolder* source, bool* rebuild, int32_t mode) {
  if (!source || !*source || !rebuild) return -1;
  RavEDevelopBuilderStages& s = m_builderStages;
  // Only sensor arrangement 1 takes this stage; for others it is dropped and the source passes
  // through.
  if ((*source)->GetSensorArrangement() != 1) {
    RavEGroupNotPlaced(*rebuild, s.twoXV);
    return 0;
  }
  return RavEPlaceStage(
      *source, *rebuild, s.twoXV, mode != s.twoXVMode, [&](RavEISFilter2xV& stage) { return stage.SetMode(mode); },
      [&] { s.twoXVMode = mode; });
}

// --- Optical black and noise reduction -------------------------------------------------------

int16_t RavEDevelopISManager::BuildOBSubtracterStage(RavEImageHolder* source, bool* rebuild, bool* inserted,
                                                     const RavZChannelInfo* levels, const double* factor1,
                                                     const double* factor2, const double* factor3,
                                                     const double* factor4, const RavERawInfo* raw) {
  if (!source || !*source || !rebuild || !inserted || !levels || !factor1 || !factor2 || !factor3 || !factor4)
    return -1;
  RavEDevelopRawSide& side = m_rawSide;
  // The four levels are each a channel level times its own factor, rounded. The middle channel is
  // used twice, once per factor: with ch[1] at 512 and factors 0.125 and 0.25 the second and third
  // levels are 64 and 128.
  const int32_t ob[4] = {RavZRound(levels->ch[2] * *factor1), RavZRound(levels->ch[1] * *factor2),
                         RavZRound(levels->ch[1] * *factor3), RavZRound(levels->ch[0] * *factor4)};
  // All conditions must hold: the raw description asks for the subtraction, at least one level is
  // above zero, and the pixels are Bayer data in layout 1.
  const bool wanted = RavERawBlackSubtraction(raw) && (ob[0] > 0 || ob[1] > 0 || ob[2] > 0 || ob[3] > 0) &&
                      (*source)->GetPixelFormat() == RAVE_PIXEL_BAYER && GetInputCFALayout() == 1;
  *inserted = false;
  if (!wanted) {
    RavEGroupNotPlaced(*rebuild, side.ob);
    // The remembered levels are cleared together with the stage, so a later pass that needs the
    // subtraction again finds a difference and sets it up afresh.
    std::fill(side.obLevels, side.obLevels + 4, 0);
    side.obCount = 0;
    side.obDoubles[0] = side.obDoubles[1] = 0.0;
    return 0;
  }
  const bool changed = !std::equal(ob, ob + 4, side.obLevels) || !RavZEqualTol(side.obDoubles[0], 0.0, -1.0) ||
                       !RavZEqualTol(side.obDoubles[1], 0.0, -1.0);
  const int16_t status = RavEPlaceStage(
      *source, *rebuild, side.ob, changed,
      [&](RavEISDevelopOBSubtracter& stage) {
        const int16_t s = stage.SetLevels(ob[0], ob[1], ob[2], ob[3]);
        // The fixed parameters go in only after the levels were accepted. They match the 8 and the
        // two zeros remembered below.
        return s != 0 ? s : stage.SetParam(0.0, 0.0, 8);
      },
      [&] {
        std::copy(ob, ob + 4, side.obLevels);
        side.obCount = 8;
        side.obDoubles[0] = side.obDoubles[1] = 0.0;
      });
  // Reported only after the stage was really placed, so a failure never looks like a finished
  // subtraction.
  if (status == 0) *inserted = true;
  return status;
}

int16_t RavEDevelopISManager::BuildNRStage(RavEImageHolder* source, bool* rebuild, int32_t nrLevel, int32_t nr2Level,
                                           double nr2Strength, int32_t nr2Radius) {
  if (!source || !*source || !rebuild) return -1;
  RavEDevelopBuilderStages& s = m_builderStages;
  // Dual-pixel lines get the 3x3 filter only.
  if (nr2Level > 0 && (*source)->GetPixelFormat() == RAVE_PIXEL_BAYER_SR) {
    // The wish for the second filter is not lost but moved to the first at the stronger of the two
    // levels: 2 and 5 become 5 and 0.
    nrLevel = std::max(nrLevel, nr2Level);
    nr2Level = 0;
  }
  // The two filters are independent, each on from level 1. This one is placed first, so when both
  // are on the second works on its output.
  if (nrLevel < 1) {
    RavEGroupNotPlaced(*rebuild, s.nr);
  } else {
    const int16_t status = RavEPlaceStage(
        *source, *rebuild, s.nr, nrLevel != s.nrLevel,
        [&](RavEISDevelopNR& stage) { return stage.SetThreshold(nrLevel); }, [&] { s.nrLevel = nrLevel; });
    if (status != 0) return RavEGroupFailed(status, s.nr, s.nr2);
  }
  if (nr2Level < 1) {
    RavEGroupNotPlaced(*rebuild, s.nr2);
    return 0;
  }
  const bool changed =
      nr2Level != s.nr2Level || !RavZEqualTol(nr2Strength, s.nr2Strength, -1.0) || nr2Radius != s.nr2Radius;
  const int16_t status = RavEPlaceStage(
      *source, *rebuild, s.nr2, changed,
      [&](RavEISDevelopNR2& stage) {
        // Thread-table entry 0 is handed over during setup only, and is not part of the change
        // test above.
        stage.SetMode(m_threadMode[0]);
        stage.SetThreadCount(m_threadCount[0], nullptr);
        return stage.SetParam(nr2Level, nr2Strength, nr2Radius);
      },
      [&] {
        s.nr2Level = nr2Level;
        s.nr2Strength = nr2Strength;
        s.nr2Radius = nr2Radius;
      });
  return status == 0 ? 0 : RavEGroupFailed(status, s.nr, s.nr2);
}

// --- Tone stages -------------------------------------------------------------------------------

int16_t RavEDevelopISManager::BuildNonlinearStage(RavEImageHolder* source, bool* rebuild, const RavZCurveRGB& curves,
                                                  const double* offset1, const double* offset2, const double* offset3,
                                                  bool gainsOff, int32_t reduction, bool inputScale,
                                                  const double* wbGain1, const double* wbGain2,
                                                  const double* exposureGain, const double* exposureValue,
                                                  const double* exposureReference, const RavZChannelInfo* whiteLevels,
                                                  bool scaleCurves) {
  if (!source || !*source || !rebuild || !offset1 || !offset2 || !offset3 || !wbGain1 || !wbGain2 || !exposureGain ||
      !exposureValue || !exposureReference || !whiteLevels)
    return -1;
  RavEDevelopRawSide& side = m_rawSide;
  // 1. The two further 2x2 layouts take no raw tone stage.
  const int32_t code = (*source)->GetBayerPattern();
  // The remembered gains go back to 1 because PlaceGainAndMatrix divides by them: with no raw tone
  // stage the whole white balance and exposure must still be applied there.
  if (code >= 4 && code <= 11) {
    std::fill(side.nlOffsets, side.nlOffsets + 3, 0.0);
    std::fill(side.nlGains, side.nlGains + 3, 1.0);
    side.nlCurves.Clear();
    side.nlInputScale = 0;
    return 0;
  }
  // 2. The gains.
  RavZChannelInfo levels;
  (*source)->GetChannelInfo(&levels);
  RavERawToneGainInput in;
  in.gainsOff = gainsOff;
  in.reduction = reduction;
  in.suppressed = m_builderFlag2 != 0;
  in.wbMode = m_toneSwitch[0];
  in.exposureMode = m_toneSwitch[1];
  in.wbGain1 = *wbGain1;
  in.wbGain2 = *wbGain2;
  in.exposureGain = *exposureGain;
  in.exposureValue = *exposureValue;
  in.exposureReference = *exposureReference;
  in.white = *whiteLevels;
  in.dualPixel = (*source)->GetPixelFormat() == RAVE_PIXEL_BAYER_SR;
  // The largest offset gives the smallest 1 - black and so the lowest floor for the exposure:
  // offsets of 0.06, 0.05 and 0.04 give 0.94.
  in.black = std::max({*offset1, *offset2, *offset3});
  double gains[3];
  if (RavERawToneGains(in, gains) != 0) return RavEGroupFailed(-1, side.nonlinear);
  const double offsets[3] = {*offset1, *offset2, *offset3};
  const uint8_t scale = inputScale ? 1 : 0;
  // Stores what the next pass compares against. The gains are also read later in the same pass by
  // the demosaic side, so this must run on the path without a stage too.
  auto remember = [&] {
    std::copy(offsets, offsets + 3, side.nlOffsets);
    std::copy(gains, gains + 3, side.nlGains);
    side.nlCurves = curves;
    side.nlInputScale = scale;
  };
  // 3. Nothing to do: no offset, unit gains, no curve.
  bool needed = curves.IsActive();
  // One offset or gain that has an effect is enough to need the stage, even without a curve.
  for (int32_t i = 0; i < 3; ++i) {
    if (std::fabs(offsets[i]) > kRavEDevelopISManagerBuildersTolerance || !SameRel(gains[i], 1.0)) needed = true;
  }
  if (!needed) {
    RavEGroupNotPlaced(*rebuild, side.nonlinear);
    remember();
    return 0;
  }
  // 4. Changed?
  bool same = scale == side.nlInputScale && curves.Equals(side.nlCurves);
  for (int32_t i = 0; i < 3; ++i) {
    same = same && SameRel(offsets[i], side.nlOffsets[i]) && SameRel(gains[i], side.nlGains[i]);
  }
  // 5. Rebuild: the levels, then the same levels in source units for the
  // open, with curves scaled to the channel levels when asked.
  const int16_t status = RavEPlaceStage(
      *source, *rebuild, side.nonlinear, !same,
      [&](RavEISDevelopNonlinear& stage) {
        // Here the offsets are fractions of full scale and the curves are unscaled; the deferred
        // call below repeats the settings in source units.
        int16_t st = stage.SetLevels(offsets[0], offsets[1], offsets[2], gains[0], gains[1], gains[2], true, &curves);
        if (st != 0) return st;
        RavZCurveRGB scaled;
        const bool withCurves = scaleCurves && curves.IsActive();
        if (withCurves) {
          RavZCurve c[3];
          for (int32_t i = 0; i < 3; ++i) {
            // Each curve is scaled by the level of its own channel; the first failure ends the
            // setup.
            st = c[i].AssignScaled(curves.GetCurve(i), levels.ch[i], 1.0);
            if (st != 0) return st;
          }
          st = scaled.Set(&c[0], &c[1], &c[2]);
          if (st != 0) return st;
        }
        // The offsets become levels of the source, for example 0.0625 * 4096 = 256. The channel
        // levels run in the opposite order to the offsets, hence the indices 2, 1, 0. Without
        // scaled curves a null pointer is passed.
        st = stage.SetLevelsDeferred(offsets[0] * levels.ch[2], offsets[1] * levels.ch[1], offsets[2] * levels.ch[0],
                                     gains[0], gains[1], gains[2], true, withCurves ? &scaled : nullptr);
        if (st == 0 && inputScale) st = stage.SetInputScale(2.0);
        return st;
      },
      [] {});
  // Returning before remember() keeps the values of the last successful pass; the lambda passed
  // above is empty because storing happens here for both paths.
  if (status != 0) return status;
  // 6-7. The stage is the running source; the values are remembered.
  remember();
  return 0;
}

int16_t RavEDevelopISManager::BuildNonlinearMatrixStage(RavEImageHolder* source, bool* rebuild, double a, double b,
                                                        double c, int32_t d, int32_t e, int32_t f, double g,
                                                        int32_t scaleCompanion, const RavZMatrix3& convertMatrix,
                                                        bool blend, double l, double m, const RavZVector3& vector,
                                                        const RavZMatrix3& optionalMatrix) {
  if (!source || !*source || !rebuild) return -1;
  RavEDevelopBuilderStages& s = m_builderStages;
  // 1. The change test only feeds the rebuild cascade.
  if (!*rebuild) {
    // An empty container counts as different, so the first pass raises the flag. When the flag is
    // already set the comparison is skipped, as it could change nothing.
    const bool same = s.nonlinearMatrix && SameRel(a, s.nmGains[0]) && SameRel(b, s.nmGains[1]) &&
                      SameRel(c, s.nmGains[2]) && SameRel(g, s.nmScale) && SameRel(l, s.nmVector[0]) &&
                      SameRel(m, s.nmVector[1]) && d == s.nmRange[0] && e == s.nmRange[1] && f == s.nmRange[2] &&
                      (blend ? 1 : 0) == s.nmBlend && vector.NearlyEquals(s.nmVectorValue) &&
                      !optionalMatrix.NotNearlyEquals(s.nmOptional);
    if (!same) *rebuild = true;
  }
  // 2. A new stage every time.
  RavEISDevelopNonlinear* stage = s.nonlinearMatrix = RavENewStage<RavEISDevelopNonlinear>();
  if (!stage) return RavEGroupFailed(-1, s.nonlinearMatrix);
  int16_t status = stage->SetLevels(0.0, 0.0, 0.0, a, b, c, true, nullptr);
  // The reconstruction is set up only with the blend on and both limits given; a negative d or e
  // leaves it out. For d = 128 and e = 0 the strength is the root of 0.5, about 0.707, and for
  // both at 0 it is 1.
  if (status == 0 && blend && d >= 0 && e >= 0) {
    status = stage->SetReconstructStrength(std::sqrt((1.0 - d / 256.0) * (1.0 - e / 256.0)));
    if (status == 0) status = stage->SetLuminanceMatrix(convertMatrix);
    if (status == 0) status = stage->SetInputScale(2.0);
  }
  if (status == 0) status = stage->SetHighlightClip(d, e, f);
  // The value g is a percentage on top of 1, so 50 becomes 1.5 and 0 becomes 1.
  if (status == 0) status = stage->SetRollOff(g / 100.0 + 1.0, scaleCompanion);
  if (status == 0) status = stage->SetHighlightDesaturation(l, m, &vector);
  // A matrix of zeros would turn every pixel black, so it is taken to mean that there is none.
  if (status == 0) status = stage->SetGamutMatrix(AllZero(optionalMatrix) ? nullptr : &optionalMatrix);
  // The source is linked last, after every setting was accepted. The status chain skips all later
  // calls once one has failed.
  if (status == 0) status = stage->SetSource(*source);
  if (status != 0) return RavEGroupFailed(status, s.nonlinearMatrix);
  // 3-4. Remember the inputs; the stage is the running source.
  s.nmGains[0] = a;
  // The inputs are stored only after success, so a failed pass cannot make the next comparison
  // match.
  s.nmGains[1] = b;
  s.nmGains[2] = c;
  s.nmRange[0] = d;
  s.nmRange[1] = e;
  s.nmRange[2] = f;
  s.nmScale = g;
  s.nmScaleCompanion = scaleCompanion;
  s.nmConvert = convertMatrix;
  s.nmBlend = blend ? 1 : 0;
  s.nmVector[0] = l;
  s.nmVector[1] = m;
  s.nmVectorValue = vector;
  s.nmOptional = optionalMatrix;
  *source = stage;
  return 0;
}

// --- Shading and spatial gain ------------------------------------------------------------------

int16_t RavEDevelopISManager::BuildShadingStage(RavEImageHolder* source, const RavERawInfo* raw, bool* rebuild) {
  if (!source || !rebuild) return -1;
  RavEDevelopRawSide& s = m_rawSide;
  // Without an input the image information is null, and methods 1 and 3 then resolve to no
  // shading.
  RavEImageServerInput* input = m_input.GetObject();
  RavEShadingChoice c;
  if (RavEChooseShading(&c, m_developParam, raw, input ? input->GetImageInfo() : nullptr) != 0)
    return RavEGroupFailed(-1, s.shading);
  // The choice holds its curves red, green, blue; the stage's channels are
  // the pixels' blue, green, red.
  const RavZCurve* bgr[3] = {&c.curves[2], &c.curves[1], &c.curves[0]};
  // Both arguments must point to arrays of three curves. Since unused entries are compared as
  // well, they have to hold a defined value.
  auto sameCurves = [](const RavZCurve* a, const RavZCurve* b) {
    return a[0].Equals(b[0]) && a[1].Equals(b[1]) && a[2].Equals(b[2]);
  };
  int16_t status = 0;
  switch (c.method) {
    case 1:
    case 2: {
      // Both gain-curve methods share this branch, as by now they differ only in where the curves
      // came from. The factor is compared exactly, so even a tiny change rebuilds the stage.
      const bool changed = c.factor != s.shadFactor || !sameCurves(c.curves, s.shadCurves);
      status = RavEPlaceStage(
          *source, *rebuild, s.shading, changed,
          [&](RavEISFilterShading& stage) { return stage.SetGainCurves(c.factor, bgr[0], bgr[1], bgr[2]); },
          [&] {
            s.shadFactor = c.factor;
            for (int32_t i = 0; i < 3; ++i) s.shadCurves[i] = c.curves[i];
          });
      break;
    }
    case 3: {
      // All three lens values count as a change, although the stage is given only the first two.
      const bool changed = c.factor != s.shadFactor || !std::equal(c.lensValues, c.lensValues + 3, s.shadLens);
      // The stage derives the angle of view 2 atan(first / second).
      status = RavEPlaceStage(
          *source, *rebuild, s.shading, changed,
          [&](RavEISFilterShading& stage) { return stage.SetCos4(c.factor, 2.0 * c.lensValues[0], c.lensValues[1]); },
          [&] {
            s.shadFactor = c.factor;
            std::copy(c.lensValues, c.lensValues + 3, s.shadLens);
          });
      break;
    }
    case 4: {
      const bool changed = c.factor != s.shadFactor || c.angle != s.shadAngle || c.centre[0] != s.shadCentre[0] ||
                           c.centre[1] != s.shadCentre[1] || !sameCurves(c.lensCurves, s.shadLensCurves);
      // Unused entries stay null. A single curve goes in as the first one; three are handed over
      // last to first, to match the channel order of the stage.
      const RavZCurve* lens[3] = {nullptr, nullptr, nullptr};
      if (c.lensCurveCount == 1) {
        lens[0] = &c.lensCurves[0];
      } else if (c.lensCurveCount == 3) {
        lens[0] = &c.lensCurves[2];
        lens[1] = &c.lensCurves[1];
        lens[2] = &c.lensCurves[0];
      }
      status = RavEPlaceStage(
          *source, *rebuild, s.shading, changed,
          [&](RavEISFilterShading& stage) {
            // The centre is set only once the model was accepted. RavEChooseShading has already
            // made sure that it lies between 0 and 1.
            const int16_t st = stage.SetCos4Model(c.factor, c.angle, c.byLensData, lens[0], lens[1], lens[2]);
            return st != 0 ? st : stage.SetCentre(c.centre[0], c.centre[1]);
          },
          [&] {
            s.shadFactor = c.factor;
            s.shadAngle = c.angle;
            s.shadCentre[0] = c.centre[0];
            s.shadCentre[1] = c.centre[1];
            for (int32_t i = 0; i < 3; ++i) s.shadLensCurves[i] = c.lensCurves[i];
          });
      break;
    }
    // Method 0, the result of every switched-off case, drops the stage and leaves the source
    // alone.
    default: RavEGroupNotPlaced(*rebuild, s.shading); return 0;
  }
  return status == 0 ? 0 : RavEGroupFailed(status, s.shading);
}

int16_t RavEDevelopISManager::BuildSpatialGainStage(RavEImageHolder* source, const RavERawInfo* raw, bool* rebuild,
                                                    double redGain, double blueGain) {
  if (!source || !rebuild) return -1;
  // Without the description's grids a stage of an earlier pass stays held
  // but is not placed.
  const RavERawInfoSpatialGain* grids = RavERawSpatialGain(raw);
  if (!grids) return 0;
  RavEDevelopBuilderStages& b = m_builderStages;
  // Kept while the white balance (the operating point) is unchanged.
  const bool changed = !SameRel(b.spatialGainPair[0], redGain) || !SameRel(b.spatialGainPair[1], blueGain);
  double weights[RavEISFilterSpatialGain::kSets];
  for (int32_t k = 0; k < RavEISFilterSpatialGain::kSets; ++k) {
    // Each grid was made for one pair of red and blue gains and counts by the inverse of its
    // distance to the pair in use. For a grid at 2.0 and 1.5 and gains of 2.3 and 1.9 the distance
    // is 0.5 and the weight 2. An exact match would divide by zero and gets 1e10 instead, which
    // outweighs grids at ordinary distances.
    const double d = std::hypot(grids->m_redGain[k] - redGain, grids->m_blueGain[k] - blueGain);
    weights[k] = d <= kRavEDevelopISManagerBuildersTolerance ? 1e10 : 1.0 / d;
  }
  const int16_t status = RavEPlaceStage(
      *source, *rebuild, b.spatialGain, changed,
      [&](RavEISFilterSpatialGain& stage) {
        const int16_t st = stage.SetGainGrid(grids->m_maps);
        // The four weights are in the order of the grids just set, so kSets must not be less than
        // 4.
        return st != 0 ? st : stage.SetGridWeights(weights[0], weights[1], weights[2], weights[3]);
      },
      [&] {
        b.spatialGainPair[0] = redGain;
        b.spatialGainPair[1] = blueGain;
      });
  return status == 0 ? 0 : RavEGroupFailed(status, b.spatialGain);
}
