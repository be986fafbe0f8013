// Applying another parameter (pasting under a copy-option record, importing
// by preset category bits) and adapting a parameter to an image (camera,
// sensor, focal length, ISO speed).  Each set's own part of the work is the
// set's; this file decides which of them run, in which order, and what the
// parameter does around them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

constexpr double kRavGApplyPi = 3.14159265358979323846;
// Degrees to radians: the view angles further down are computed and stored in radians.
constexpr double kRavGApplyDegree = kRavGApplyPi / 180.0;

// The camera name trimmed of blanks and tabs at both ends.
std::string RavGApplyTrimmedName(const RavGDevelopParamAppendix& a) {
  const char* t = a.CameraName();
  std::string s(t ? t : "");
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Upper and lower case are ignored, so " Cam A" and "cam a" match. The size test is needed because
// the comparison runs over the length of x and would accept a longer y. Two nameless parameters
// count as the same camera, a nameless and a named one do not.
bool RavGApplySameCamera(const RavGDevelopParamAppendix& a, const RavGDevelopParamAppendix& b) {
  const std::string x = RavGApplyTrimmedName(a), y = RavGApplyTrimmedName(b);
  if (x.empty() || y.empty()) return x.empty() && y.empty();
  return x.size() == y.size() && strncasecmp(x.c_str(), y.c_str(), x.size()) == 0;
}

RavGDevelopParamCopyOptions RavGApplyOptions(std::initializer_list<int32_t> on) {
  RavGDevelopParamCopyOptions o;
  o.ClearAll();
  for (const int32_t i : on) o.Set(i, true);
  return o;
}

// The sets whose current method 0 means "off" take their kept records back.
template <class Set>
void RavGApplyKeepWhenOff(Set& set, const Set& kept) {
  // The assignment brings back the method of the kept set too, so method 0 is set again
  // afterwards: the set stays off, but its records survive for when it is switched on.
  if (set.GetMethod() == 0) {
    set = kept;
    set.SetMethod(0);
  }
}

}  // namespace

// --- Paste ------------------------------------------------------------------------

int16_t RavGDevelopParam::PasteFrom(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                                    const RavGDevelopParamCopyOptions* options) {
  // Both parameters need their RAW part. What follows depends on the camera names: for the same
  // camera the steps run in order and stop at the first non-zero status, leaving the earlier steps
  // applied; for different cameras every selected step runs whatever the others return.
  if (!src || !RAW || !src->RAW) return -1;
  RavGDevelopParamCopyOptions all;
  all.SetAll(false);
  const RavGDevelopParamCopyOptions& o = options ? *options : all;
  auto on = [&o](int32_t i) { return o.Get(i); };
  const RavGDevelopParam& S = *src;

  // The underwater step, shared by both modes.
  auto marineStep = [&]() -> int16_t {
    // The target's own four values are read before TakeFrom, which may overwrite them.
    const double wd = Marine.GetWD(), gf = Marine.GetGF(), uw = Marine.GetFactUWCorrect(),
                 pure = Marine.GetFactPureCorrect();
    int16_t st = Marine.TakeFrom(&S.Marine, on(9), on(34), on(34));
    if (st != 0) return st;
    // Switch 9 decides where WD and GF come from, switch 34 where the two correction factors come
    // from. With 9 on and 34 off, the source's WD and GF are combined with the factors the target
    // had before the step. When both methods are 0 there is nothing to recompute.
    if (Marine.GetMethod() != 0 || S.Marine.GetMethod() != 0) {
      const double nwd = on(9) ? S.Marine.GetWD() : wd;
      const double ngf = on(9) ? S.Marine.GetGF() : gf;
      const double nuw = on(34) ? S.Marine.GetFactUWCorrect() : uw;
      const double npure = on(34) ? S.Marine.GetFactPureCorrect() : pure;
      st = SetMarineValues(&nwd, &ngf, &nuw, &npure, 1);
      if (st != 0) return st;
    }
    // Under automatic marine white balance the values of record 2 take over from those just set.
    // They are copied to locals first because r2 points into Marine, which SetMarineValues works
    // on.
    if (on(9) && WB.GetMethod() == WB_MARINE_AUTO) {
      const RavGDPMarine* r2 = Marine.GetRecord(2);
      if (r2 && r2->bSet) {
        const double w2 = r2->WD, g2 = r2->GF;
        st = SetMarineValues(&w2, &g2, nullptr, nullptr, 1);
      }
    }
    return st;
  };
  auto geometryAndShrink = [&]() {
    if (on(36)) {
      OUTPUTRECT = S.OUTPUTRECT;
      FULLSIZEMODE = S.FULLSIZEMODE;
      DocRect1 = S.DocRect1;
      DocRect2 = S.DocRect2;
      IncidentalOutputSize[0] = S.IncidentalOutputSize[0];
      IncidentalOutputSize[1] = S.IncidentalOutputSize[1];
    }
    // Shrink is copied whether or not switch 36 is on.
    Shrink = S.Shrink;
  };

  if (RavGApplySameCamera(Appendix, S.Appendix)) {
    int16_t st = 0;
    // Runs one step; the first non-zero status ends the paste.
#define RAVG_PASTE_STEP(expr) \
  do {                        \
    st = (expr);              \
    if (st != 0) return st;   \
  } while (0)
    if (on(0)) RAVG_PASTE_STEP(Tmc.CopyValuesFrom(&S.Tmc));
    RAVG_PASTE_STEP(DA.Import(&S.DA, true, on(1), on(2), on(3), on(4), on(5), on(37)));
    if (on(6)) RAVG_PASTE_STEP(DC.CopyValuesFrom(&S.DC));
    // NL has no switch of its own and is copied on every paste between parameters of the same
    // camera.
    RAVG_PASTE_STEP(NL.CopyValuesFrom(&S.NL));
    RAVG_PASTE_STEP(Brightness.Import(&S.Brightness, on(7), on(8), true, true));
    // WB runs before the CM step, so it sees the target's CM as it was and not yet the source's
    // records. Swapping the two would change its input.
    RAVG_PASTE_STEP(WB.Import(&S.WB, &CM, &S.CM, on(9), on(10), true, on(11)));
    RAVG_PASTE_STEP(Sharp.AssignMasked(&S.Sharp, on(12), on(13), on(14), on(15), on(16)));
    RAVG_PASTE_STEP(Tone.Import(&S.Tone, on(17), on(18), on(19), on(20)));
    RAVG_PASTE_STEP(CM.TakeRecords(&S.CM, rawInfo, on(21), on(22)));
    if (on(23)) RAVG_PASTE_STEP(Sat.CopyValuesFrom(&S.Sat));
    if (on(24)) RAVG_PASTE_STEP(Shad.Import(&S.Shad));
    if (on(25)) RAVG_PASTE_STEP(Dist.CopyValuesFrom(&S.Dist));
    RAVG_PASTE_STEP(UserTone.Import(&S.UserTone, on(26), on(27)));
    RAVG_PASTE_STEP(CL.Import(&S.CL, on(28), on(28), on(28), on(28)));
    if (on(29)) RAVG_PASTE_STEP(RB.CopyValuesFrom(&S.RB));
    if (on(30)) RAVG_PASTE_STEP(HotPixel.Import(&S.HotPixel, true, true, true));
    if (on(31)) RAVG_PASTE_STEP(RotAffine.Import(&S.RotAffine));
    if (on(32)) RAVG_PASTE_STEP(FCC.CopyValuesFrom(&S.FCC));
    if (on(33)) RAVG_PASTE_STEP(USM.Import(&S.USM, true, true, true));
    // Must come after the WB step, because marineStep tests the white balance method that the
    // paste has left in place.
    if (on(34) || on(9)) RAVG_PASTE_STEP(marineStep());
    if (on(35)) RAVG_PASTE_STEP(OF.CopyValuesFrom(&S.OF));
#undef RAVG_PASTE_STEP
    geometryAndShrink();
    return 0;
  }

  // Different cameras: every step runs; the mask records the steps that
  // succeeded or were not selected.
  uint32_t mask = 0;
  // A step that is recorded as not selected sets its bit like a successful one. Steps wrapped in
  // their own if leave their bit clear when they are off.
  auto record = [&mask](bool selected, int16_t status, uint32_t bit) {
    if (!selected || status == 0) mask |= bit;
  };
  // In this mode Tmc and NL are not copied, DA and WB get false where the same-camera branch
  // passes true, and CM goes through TakeMethod instead of TakeRecords.
  record(true, DA.Import(&S.DA, false, on(1), on(2), on(3), on(4), on(5), on(37)), 0x2);
  record(on(6), on(6) ? DC.CopyValuesFrom(&S.DC) : int16_t{0}, 0x4);
  record(true, Brightness.Import(&S.Brightness, on(7), on(8), true, true), 0x8);
  record(true, WB.Import(&S.WB, &CM, &S.CM, on(9), on(10), false, true), 0x10);
  record(true, Sharp.AssignMasked(&S.Sharp, on(12), on(13), on(14), on(15), on(16)), 0x20);
  record(true, Tone.Import(&S.Tone, on(17), on(18), on(19), on(20)), 0x40);
  record(true, CM.TakeMethod(&S.CM, on(21), on(22)), 0x80);
  if (on(23)) record(true, Sat.CopyValuesFrom(&S.Sat), 0x100);
  if (on(24)) record(true, Shad.Import(&S.Shad), 0x200);
  if (on(25)) record(true, Dist.CopyValuesFrom(&S.Dist), 0x400);
  record(true, UserTone.Import(&S.UserTone, on(26), on(27)), 0x800);
  record(true, CL.Import(&S.CL, true, true, true, true), 0x1000);
  if (on(29)) record(true, RB.CopyValuesFrom(&S.RB), 0x2000);
  if (on(30)) record(true, HotPixel.Import(&S.HotPixel, true, true, true), 0x4000);
  if (on(31)) record(true, RotAffine.Import(&S.RotAffine), 0x8000);
  if (on(32)) record(true, FCC.CopyValuesFrom(&S.FCC), 0x10000);
  if (on(33)) record(true, USM.Import(&S.USM, true, true, true), 0x20000);
  const bool marine = on(34) || on(9);
  record(marine, marine ? marineStep() : int16_t{0}, 0x40000);
  if (on(35)) record(true, OF.CopyValuesFrom(&S.OF), 0x80000);
  geometryAndShrink();
  // The result is -1 when no bit at all was set. With switch 6 off, DC sets 0x4 unconditionally,
  // so the paste reports 0 whatever the other steps returned.
  return mask == 0 ? int16_t{-1} : int16_t{0};
}

int16_t RavGDevelopParam::PasteFromKeepingLensRecords(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                                                      const RavGDevelopParamCopyOptions* options) {
  if (!src) return -1;
  // These five sets are copied before the paste because it may overwrite all their records,
  // including those the user would want back after switching a correction on again.
  const RavGDPSetShad shad(Shad);
  const RavGDPSetDist dist(Dist);
  const RavGDPSetRB rb(RB);
  const RavGDPSetRotAffine rot(RotAffine);
  const RavGDPSetFineColorControl fcc(FCC);
  const int16_t st = PasteFrom(src, rawInfo, options);
  if (st != 0) return st;
  RavGApplyKeepWhenOff(Shad, shad);
  RavGApplyKeepWhenOff(Dist, dist);
  RavGApplyKeepWhenOff(RB, rb);
  RavGApplyKeepWhenOff(FCC, fcc);
  // Rotation is merged field by field when the pasted method is on: a part whose flag is off in
  // the pasted record gets its numbers from the kept record of the same index. If bAffine is off
  // and bRotateAng on, the new angle stays and the four affine and shift values are the former
  // ones.
  const int32_t d = RotAffine.GetMethod();
  if (d == 0) {
    RavGApplyKeepWhenOff(RotAffine, rot);
  } else if (const RavGDPRotAffine* pasted = RotAffine.GetRecord(static_cast<uint32_t>(d))) {
    const RavGDPRotAffine* kept = rot.GetRecord(static_cast<uint32_t>(d));
    RavGDPRotAffine r(*pasted);
    if (!r.bRotateAng) r.RotateAng = kept->RotateAng;
    if (!r.bAffine) {
      r.VirticalAffineFactor = kept->VirticalAffineFactor;
      r.HorizontalAffineFactor = kept->HorizontalAffineFactor;
      r.ShiftAng = kept->ShiftAng;
      r.ShiftAngDef = kept->ShiftAngDef;
    }
    RotAffine.SetRecord(static_cast<uint32_t>(d), &r, true);
  }
  return st;
}

// --- Import by category -----------------------------------------------------------------

int16_t RavGDevelopParam::Import(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                                 const int32_t* categoryBits, RavZStringList* exifKeys) {
  if (!src || !categoryBits) return -1;
  const int32_t B = *categoryBits;
  // -1 has all bits set and would otherwise select every category, so it is refused first.
  if (B == -1) return -1;
  // The top bit means a full assignment only when it stands alone. Combined with others it has no
  // effect: 0x80000002 is handled like 0x2.
  if (static_cast<uint32_t>(B) == 0x80000000u) {
    Assign(*src, false);
    return 0;
  }
  const RavGDevelopParam& S = *src;
  auto has = [B](uint32_t bit) { return (static_cast<uint32_t>(B) & bit) != 0; };
  int16_t last = 0;
  bool failed = false;
  // A paste with the listed switches; a negative status ends the category
  // handling.
  auto paste = [&](std::initializer_list<int32_t> on) {
    // A positive status does not stop the import. last holds the status of the latest paste, so a
    // later paste replaces what an earlier one reported.
    const RavGDevelopParamCopyOptions o = RavGApplyOptions(on);
    last = PasteFrom(src, rawInfo, &o);
    if (last < 0) failed = true;
    return !failed;
  };

  // The loop body runs once; it exists so that a failed paste can break out of the remaining
  // categories and still reach the lines after it.
  do {
    if (has(0x1000000)) {
      const int32_t sm = S.Brightness.GetMethod();
      const RavGDPBrightness* mine = Brightness.GetCurrentRecord();
      // The source's method becomes the current one, for methods 0 and 1 only. For method 1 the
      // record stays the target's, with its current BiasEVAdjust carried in, so switching does not
      // lose it; for method 0 the source's record is taken over too. The work is done on a copy
      // because mine points into Brightness.
      if ((sm == 0 || sm == 1) && mine) {
        RavGDPSetBrightness copy(Brightness);
        copy.SetMethod(static_cast<uint32_t>(sm));
        RavGDPBrightness r(*copy.GetRecord(static_cast<uint32_t>(sm)));
        r.SetBiasEVAdjust(mine->BiasEVAdjust);
        const RavGDPBrightness* theirs = S.Brightness.GetCurrentRecord();
        if (sm == 0 && theirs) {
          r.AssignKeepTitle(*theirs);
          r.Set(theirs->BiasEV, r.BiasEVAdjust, r.FactPIPEC, theirs->MethodPIPEC);
        }
        copy.SetRecord(static_cast<uint32_t>(sm), &r, true);
        Brightness = copy;
      }
    }
    if (has(0x800000)) {
      RavGDPSetBrightness copy(Brightness);
      const RavGDPBrightness* s0 = S.Brightness.GetRecord(0);
      // Both records get the FactPIPEC of the source's record 0, so the factor is the same
      // whichever method is used later. Records that are not set are left alone.
      for (uint32_t i = 0; i < 2; ++i) {
        const RavGDPBrightness* r = copy.GetRecord(i);
        if (!r->bSet) continue;
        RavGDPBrightness n(*r);
        n.Set(n.BiasEV, n.BiasEVAdjust, s0->FactPIPEC, 0);
        copy.SetRecord(i, &n, true);
      }
      Brightness = copy;
    }
    if (has(0x2)) {
      // The whole parameter is kept because the step below needs WB and CM together as they were
      // before the paste.
      const RavGDevelopParam kept(*this);
      if (!paste({9, 11})) break;
      RavGDPSetWB wb(WB);
      // The flags have the order used in PasteFrom, switch 9 first and switch 10 second. So the
      // part that switch 10 stands for comes back from before the paste, and the rest stays as
      // pasted.
      wb.Import(&kept.WB, &CM, &kept.CM, false, true, false, false);
      SetWBSet(&wb);
      const RavGDPWB* s = S.WB.GetCurrentRecord();
      const RavGDPWB* mine = WB.GetCurrentRecord();
      // The black body offset is carried over separately, and only from a set source record with
      // gains and a non-zero offset; otherwise the target's own offset stays.
      if (s && mine && s->bSet && s->bGainSet && s->DeltaBlackBody != 0) {
        RavGDPWB r(*mine);
        r.DeltaBlackBody = s->DeltaBlackBody;
        WB.SetRecord(static_cast<uint32_t>(WB.GetMethod()), &r, false);
      }
    }
    if (has(0x4)) {
      if (!paste({17, 18, 19, 20})) break;
      const RavGDPTone* st = S.Tone.GetCurrentRecord();
      const RavGDPTone* mt = Tone.GetCurrentRecord();
      // If the tone mode still differs after the paste, it is written into record 2 and method 2
      // is selected, so that the changed record is the one in use.
      if (st && mt && st->bNewToneMode != mt->bNewToneMode) {
        RavGDPTone r(*mt);
        r.bNewToneMode = st->bNewToneMode;
        Tone.SetRecord(2, &r, true);
        Tone.SetMethod(2);
      }
      const RavGDPUserTone* su = S.UserTone.GetCurrentRecord();
      const RavGDPUserTone* mu = UserTone.GetCurrentRecord();
      // The black level and its mode belong to this category, although they are stored with the
      // user tone. They go into record 1, which then becomes current.
      if (su && mu && (su->BkLevel != mu->BkLevel || su->BkMode != mu->BkMode)) {
        RavGDPUserTone r(*mu);
        r.BkLevel = su->BkLevel;
        r.BkMode = su->BkMode;
        UserTone.SetRecord(1, &r, false);
        UserTone.SetMethod(1);
      }
    }
    if (has(0x400)) {
      const int32_t sm = S.UserTone.GetMethod();
      const RavGDPUserTone* su = S.UserTone.GetCurrentRecord();
      const RavGDPUserTone* mu = UserTone.GetCurrentRecord();
      if ((sm == 0 || sm == 1) && su && mu) {
        // The counterpart of the step above: the source's user tone without its black level and
        // mode. If 0x4 is set as well, that block has run before, so mu already has the source's
        // black values and both parts arrive.
        RavGDPUserTone r(*su);
        r.BkLevel = mu->BkLevel;
        r.BkMode = mu->BkMode;
        if (!r.IsEqual(*mu)) {
          UserTone.SetRecord(1, &r, true);
          UserTone.SetMethod(1);
        }
      }
    }
    if (has(0x10)) {
      if (!paste({12, 13, 14, 15, 16})) break;
      const RavGDPDA* sd = S.DA.GetCurrentRecord();
      const RavGDPDA* md = DA.GetCurrentRecord();
      if (sd && md) {
        RavGDPDA r(*md);
        // Values above the limits are not taken and the target keeps its own: an LPFLevel of 300
        // is ignored, one of 256 is copied. CromaNRVTMode has no such limit.
        if (sd->LPFLevel <= 256) r.LPFLevel = sd->LPFLevel;
        if (sd->RawNRLevel <= 200) r.RawNRLevel = sd->RawNRLevel;
        if (sd->BandNRLevel <= 100) r.BandNRLevel = sd->BandNRLevel;
        r.CromaNRVTMode = sd->CromaNRVTMode;
        DA.SetRecord(static_cast<uint32_t>(DA.GetMethod()), &r, false);
      }
    }
    if (has(0x800)) {
      const int32_t sm = S.Brightness.GetMethod(), mm = Brightness.GetMethod();
      const RavGDPBrightness* sb = S.Brightness.GetCurrentRecord();
      const RavGDPBrightness* mb = Brightness.GetCurrentRecord();
      // Takes the adjustment and the PIPEC values but keeps the target's BiasEV. Both sides must
      // use method 0 or 1, otherwise nothing changes.
      if ((sm == 0 || sm == 1) && (mm == 0 || mm == 1) && sb && mb) {
        RavGDPBrightness r(*mb);
        r.Set(mb->BiasEV, sb->BiasEVAdjust, sb->FactPIPEC, sb->MethodPIPEC);
        Brightness.SetRecord(static_cast<uint32_t>(mm), &r, false);
      }
    }
    if (has(0x1000)) {
      if (!paste({10})) break;
      // For a special white balance method CarryAdjust brings the adjustment to another method,
      // chosen by whether this parameter was made for a TIFF or JPEG image.
      if (WB.IsSpecialMethod(static_cast<uint32_t>(WB.GetMethod()))) {
        RavGDPSetWB copy(WB);
        copy.CarryAdjust(WB.GetMethod(), Appendix.GetTiffJpegDevelop() ? WB_JPEG_SET : WB_K_FINE, &CM);
        SetWBSet(&copy);
      }
    }
    if (has(0x8) && !paste({22, 23})) break;
    if (has(0x100) && !paste({28})) break;
    if (has(0x200)) {
      // The paste replaces the whole set. If the source has it off, the earlier records are put
      // back so that they are not lost.
      const RavGDPSetFineColorControl kept(FCC);
      if (!paste({32})) break;
      RavGApplyKeepWhenOff(FCC, kept);
    }
    if (has(0x40)) {
      const RavGDPSetShad shad(Shad);
      const RavGDPSetDist dist(Dist);
      const RavGDPSetRB rb(RB);
      if (!paste({24, 25, 29})) break;
      RavGApplyKeepWhenOff(Shad, shad);
      RavGApplyKeepWhenOff(Dist, dist);
      RavGApplyKeepWhenOff(RB, rb);
    }
    if (has(0x80)) {
      // Rotation is merged by hand instead of pasted, because the result depends on the methods of
      // both sides. If both are off, nothing is done.
      const int32_t sm = S.RotAffine.GetMethod(), mm = RotAffine.GetMethod();
      const RavGDPRotAffine* mine = RotAffine.GetCurrentRecord();
      if (sm == mm && sm == ROTAFFINE_MANUAL && mine) {
        const RavGDPRotAffine* s = S.RotAffine.GetCurrentRecord();
        RavGDPSetRotAffine copy(S.RotAffine);
        RavGDPRotAffine r(*mine);
        if (s->bRotateAng) r.RotateAng = s->RotateAng;
        if (s->bAffine) {
          r.VirticalAffineFactor = s->VirticalAffineFactor;
          r.HorizontalAffineFactor = s->HorizontalAffineFactor;
          r.ShiftAng = s->ShiftAng;
        }
        // ShiftAngDef stays the target's own in all three cases: AdaptToRawInfo derives it from
        // the sensor and lens of the image, so the source's value would describe another picture.
        r.ShiftAngDef = mine->ShiftAngDef;
        copy.SetRecord(1, &r, false);
        RotAffine = copy;
      } else if (sm == ROTAFFINE_MANUAL && mm == ROTAFFINE_NONE) {
        RavGDPSetRotAffine copy(S.RotAffine);
        RavGDPRotAffine r(*S.RotAffine.GetRecord(1));
        r.ShiftAngDef = RotAffine.GetRecord(1)->ShiftAngDef;
        copy.SetRecord(1, &r, true);
        copy.SetMethod(1);
        RotAffine = copy;
      } else if (sm == ROTAFFINE_NONE && mm == ROTAFFINE_MANUAL) {
        // The source has no rotation, so both flags are cleared in record 1. The method stays
        // manual; the flags are what turns the effect off.
        RavGDPRotAffine r(*S.RotAffine.GetRecord(0));
        r.bRotateAng = false;
        r.bAffine = false;
        r.ShiftAngDef = RotAffine.GetRecord(1)->ShiftAngDef;
        RotAffine.SetRecord(1, &r, false);
      }
    }
    if (has(0x2000) && !paste({36})) break;
    if (has(0x20)) {
      if (!paste({21})) break;
      const RavGDPDA* sd = S.DA.GetCurrentRecord();
      const RavGDPDA* md = DA.GetCurrentRecord();
      if (sd && md) {
        RavGDPDA r(*md);
        // 999 is the highest precision and -1 the one rate that is not copied; in those cases the
        // target's value stays.
        if (sd->DemosaicPrecision <= 999) r.DemosaicPrecision = sd->DemosaicPrecision;
        if (sd->RapplicateRate != -1) r.RapplicateRate = sd->RapplicateRate;
        DA.SetRecord(static_cast<uint32_t>(DA.GetMethod()), &r, false);
      }
    }
    if (has(0x80000) && !paste({34})) break;
    if (has(0x4000)) SetTitle(S.Title);
    if (has(0x8000)) PresetCategory = S.PresetCategory;
    if (has(0x10000)) PresetCategoryMask = S.PresetCategoryMask;
    if (has(0x40000)) SetUserComment(S.UserCommentMode, S.UserComment);
    if (has(0x100000) && PixelCopy.IsNotEqual(S.PixelCopy)) PixelCopy = S.PixelCopy;
    if (has(0x200000)) {
      if (exifKeys) {
        MergeExifEditInfo(src, exifKeys);
      } else {
        // A copy is passed because ImportIniSection without keys empties ExifEditInfo before
        // reading. If src were this same parameter, the edits would be gone.
        const RavGTiffExifEditInfo copy(S.ExifEditInfo);
        ImportIniSection(&copy, nullptr);
      }
    }
  } while (false);
  // Reached after a failed category too, so the flag always follows the source from here on.
  MARINETASTEFLAG = S.MARINETASTEFLAG;
  // Comes last and is skipped after a failure. Its status also ends up in last and so becomes the
  // result.
  if (!failed && RavGGetSwitch(RavGSwitch::ColorEffect) && (has(0x400000) || has(0x8))) paste({35});
  return last;
}

// --- Adapting to an image ----------------------------------------------------------------

int16_t RavGDevelopParam::UpdateFromCameraInfo(const RavGDevelopParam* camera) {
  if (!camera) return -1;
  // Record 0 is refreshed from the camera first, because the PIPEC factor copied into record 1
  // below is read from it.
  int16_t st = Brightness.UpdateFromCamera(&camera->Brightness);
  const RavGDPBrightness* r1 = Brightness.GetRecord(1);
  if (RavGGetVersionMajor() > 3 && r1->bSet) {
    RavGDPBrightness r(*r1);
    r.Set(r1->BiasEV, r1->BiasEVAdjust, Brightness.GetRecord(0)->FactPIPEC, 0);
    Brightness.SetRecord(1, &r, true);
  }
  if (st < 0) return st;
  st = WB.TakeAutoFrom(&camera->WB, &camera->CM);
  if (st < 0) return st;
  st = Marine.UpdateWBAutoFrom(&camera->Marine);
  // Only the automatic marine method needs its values applied again; for other methods the update
  // ends here with the status so far.
  if (st < 0 || WB.GetMethod() != WB_MARINE_AUTO) return st;
  const RavGDPMarine* m2 = Marine.GetRecord(2);
  if (!m2) return -1;
  const double wd = m2->WD, gf = m2->GF;
  return SetMarineValues(&wd, &gf, nullptr, nullptr, 1);
}

int16_t RavGDevelopParam::AdaptToRawInfo(const RavERawInfo* I, bool full, const RavGDevelopParamAppendix* A) {
  // A full adaptation derives lens angles and defaults from the image and its shooting conditions.
  // Otherwise only the comment may be refreshed. In both cases the sets then update themselves
  // from the raw info.
  if (full && A) {
    double w = 0, h = 0;
    if (RavERawSensorSize(I, &w, &h)) {
      SensorWidth = w;
      SensorHeight = h;
    }
    double f = 0;
    // Tests the stored sensor size, so a size known from before still serves when the image gives
    // none.
    if (SensorWidth > 0 && SensorHeight > 0 && A->GetFocalLength(&f) == 0) {
      const double d = std::sqrt(SensorWidth * SensorWidth + SensorHeight * SensorHeight);
      // The diagonal angle of view; sensor size and focal length must be in the same unit. A 36 x
      // 24 sensor with focal length 50 has a diagonal of about 43.3 and an angle of about 46.8
      // degrees. At 200 it is about 12.3 degrees, which ShadAng keeps while ShiftAng is raised to
      // its lower limit of 20.
      const double angle = 2.0 * std::atan2(d / 2.0, f);
      RavGDPShad shad(*Shad.GetRecord(SHAD_COS4ANG));
      shad.ShadAng = shad.ShadAngDef = std::clamp(angle, 5 * kRavGApplyDegree, 125 * kRavGApplyDegree);
      Shad.SetRecord(SHAD_COS4ANG, &shad, true);
      RavGDPRotAffine rot(*RotAffine.GetRecord(ROTAFFINE_MANUAL));
      rot.ShiftAng = rot.ShiftAngDef = std::clamp(angle, 20 * kRavGApplyDegree, 125 * kRavGApplyDegree);
      RotAffine.SetRecord(ROTAFFINE_MANUAL, &rot, true);
    }
    if (I && RavGIsVersion3OrLater()) {
      int32_t space = -1;
      if (RavERawColorSpace(I, &space) && (space == 0 || space == 1)) CM.SetColorSpace(space);
      double hf = 0;
      if (RavERawHighlightFactor(I, &hf)) {
        // Turns a factor into whole percent above 1: a factor of 1.5 gives 50, a factor of 2 gives
        // 100.
        const double expand = std::floor((hf - 1.0) * 100.0);
        for (uint32_t i = 1; i <= 4; ++i) {
          RavGDPCL r(*CL.GetRecord(i));
          // A record is stored only if it accepts the value; if not, it keeps its former range.
          if (r.SetExpandDynamicRange(expand) == 0) CL.SetRecord(i, &r, true);
        }
      }
      int32_t v = 0;
      if (RavERawDemosaicValue(I, &v) && v <= 256) {
        // The level goes into all eleven records, so it holds whichever DA method is chosen later.
        for (uint32_t i = 0; i <= 10; ++i) {
          RavGDPDA r(*DA.GetRecord(i));
          r.LPFLevel = v;
          DA.SetRecord(i, &r, true);
        }
      }
      SetUserComment(1, RavERawUserComment(I));
    }
  } else if (!full && I) {
    const RavG* app = RavGGetApplication();
    const char* comment = RavERawUserComment(I);
    // Replaces the comment only in mode 1, the mode the full adaptation sets, so a comment kept
    // under another mode is not overwritten.
    if (app && app->GetVersion() / 10 > 2 && comment && UserCommentMode == 1) SetUserComment(1, comment);
  }
  if (!I) return 0;
  Sat.ApplyCameraInfo(I);
  Sharp.CheckCamera(I);
  Tone.ApplyCameraInfo(I);
  // CM is updated before WB, which receives it as an argument two steps below.
  CM.UpdateFromCameraInfo(I);
  DA.ApplyCameraInfo(I);
  // The status of WB is the one returned; the other sets do not report here.
  const int16_t st = WB.SetFromRawInfo(I, &CM);
  Dist.ApplyCameraInfo(I, REPLACEDEFAULT);
  Shad.ApplyCameraInfo(I, REPLACEDEFAULT);
  return st;
}

int16_t RavGDevelopParam::AdaptNoiseToISO(const RavGDevelopParamAppendix* A, const RavERawInfo* R) {
  if (!A) return 1;
  double iso = 0;
  if (A->GetISO(&iso) != 0) return -1;
  double mine = 0;
  // The noise settings are scaled from the ISO this parameter was made for, or from 100 if it has
  // none. An image at 1600 and a parameter made at 400 give a ratio of 4. GetISO hands out only
  // positive values, so the division cannot meet 0.
  const double ratio = iso / (Appendix.GetISO(&mine) == 0 ? mine : 100.0);
  double t = 0;
  if (A->GetExposureTime(&t) != 0) t = 0;
  double clFactor = 1.0;
  const bool adapt = RavERawNoiseAdaptation(R, &clFactor);
  if (!adapt) clFactor = 1.0;

  const int32_t dm = DA.GetMethod(), sm = Sharp.GetMethod(), cm = CL.GetMethod(), um = UserTone.GetMethod();
  // Guards the four records dereferenced next: each method must lie within the range of its set.
  if (dm < 0 || dm > 10 || sm < 0 || sm > 14 || cm < 0 || cm > 4 || um < 0 || um > 1) return -1;
  // The changes are made on copies and stored together at the end, so a return before that leaves
  // the parameter as it was.
  RavGDPDA da(*DA.GetCurrentRecord());
  RavGDPSharp sharp(*Sharp.GetCurrentRecord());
  RavGDPCL cl(*CL.GetCurrentRecord());
  RavGDPUserTone ut(*UserTone.GetCurrentRecord());
  if (!R) return 1;
  if (adapt) {
    // Exposures over half a second need more smoothing; the factor grows with the cube root, so 7
    // seconds give 2.
    const double e = t > 0.5 ? std::cbrt(t + 1.0) : 1.0;
    // The level grows with the square root of the ISO ratio and is rounded to the nearest whole
    // number. Level 20 with ratio 4 and 7 seconds gives 20 * 2 * 2 = 80; results over 256 are cut
    // to 256.
    const double lpf = std::floor(std::sqrt(ratio) * da.LPFLevel * e + 0.5);
    da.LPFLevel = static_cast<int32_t>(std::clamp(lpf, 0.0, 256.0));
    // Sharpening noise follows the ratio itself, not its root: 5 becomes 20 at ratio 4, and 50 is
    // the ceiling.
    sharp.NoiseLevel = std::clamp(sharp.NoiseLevel * ratio, 0.0, 50.0);
    if (cl.ExpandDynamicRange >= 0) {
      // The percentage is turned into a factor, multiplied and turned back: 100 with clFactor 2 is
      // (2 * 2 - 1) * 100 = 300. The ceiling of 6300 is a factor of 64. Negative values are not
      // scaled.
      const double x = ((cl.ExpandDynamicRange / 100.0 + 1.0) * clFactor - 1.0) * 100.0;
      cl.ExpandDynamicRange = std::clamp(x, 0.0, 6300.0);
    }
  }
  int32_t p = 0;
  if (RavERawDemosaicPrecision(R, &p) && p <= 999) da.DemosaicPrecision = p;
  int32_t b = 0;
  if (RavERawUserToneBlackLevel(R, &b)) ut.BkLevel = static_cast<uint16_t>(b);
  UserTone.SetRecord(static_cast<uint32_t>(um), &ut, false);
  DA.SetRecord(static_cast<uint32_t>(dm), &da, false);
  Sharp.SetRecord(static_cast<uint32_t>(sm), &sharp, false);
  CL.SetRecord(static_cast<uint32_t>(cm), &cl, false);
  // The records are already stored here. -1 says that the exposure time was missing, in which case
  // the long-exposure factor stayed at 1.
  return t > 0 ? int16_t{0} : int16_t{-1};
}
