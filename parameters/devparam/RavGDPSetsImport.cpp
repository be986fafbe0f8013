// Taking values from another set of the same kind (the masked imports a
// paste uses, the completion steps of a copy) and following the camera
// that took the image (the camera updates).
//
// The imports share one form: nothing happens while no field flag is set;
// the other's current method must be in range and present here, else -1
// with nothing changed; then the other's method is taken and every record
// present on both sides takes the other's title and flagged values.  The
// values go through the record's setter, which stores all of them or none,
// so a record never holds a combination its checks refuse.
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

// Steps 2 to 4 of the import form: the other's method checked against this
// set and taken (with takeMethod).  -1 when it cannot be.
template <class Set>
int16_t RavGDPImportMethod(Set* set, const Set* other, bool takeMethod) {
  if (!other) return -1;
  const int32_t m = other->GetMethod();
  if (m < 0 || m >= Set::kCount) return -1;
  if (!set->GetRecord(static_cast<uint32_t>(m))->bSet) return -1;
  if (takeMethod) set->SetMethod(static_cast<uint32_t>(m));
  return 0;
}

// Step 5: for every index present on both sides (and not excluded), a copy
// of this record takes the other's title and is passed to take(copy,
// theirs), which sets the flagged values through the record's setter (a
// refused combination leaves the values, the title is still taken).
template <class Set, class Skip, class Take>
int16_t RavGDPImportRecords(Set* set, const Set* other, Skip skip, Take take) {
  for (int32_t i = 0; i < Set::kCount; ++i) {
    const auto index = static_cast<uint32_t>(i);
    if (skip(i)) continue;
    const typename Set::Record& mine = *set->GetRecord(index);
    const typename Set::Record& theirs = *other->GetRecord(index);
    if (!mine.bSet || !theirs.bSet) continue;
    typename Set::Record copy(mine);
    copy.SetTitle(theirs.GetTitle());
    take(copy, theirs);
    const int16_t st = set->SetRecord(index, &copy, false);
    if (st != 0) return st;
  }
  return 0;
}

constexpr auto kRavGDPImportAll = [](int32_t) { return false; };

}  // namespace

// --- Demosaic ----------------------------------------------------------------------

int16_t RavGDPSetDA::Import(const RavGDPSetDA* other, bool takeMethod, bool f1, bool f2, bool f3, bool f4, bool f5,
                            bool f6) {
  if (!f1 && !f2 && !f3 && !f4 && !f5 && !f6) return 0;
  if (RavGDPImportMethod(this, other, takeMethod) != 0) return -1;
  return RavGDPImportRecords(this, other, kRavGDPImportAll, [&](RavGDPDA& r, const RavGDPDA& o) {
    const bool rate = f6 && r.RapplicateRate != -1 && o.RapplicateRate != -1;
    return r.Set(f1 ? o.DemosaicPrecision : r.DemosaicPrecision, f2 ? o.RawNRLevel : r.RawNRLevel,
                 f3 ? o.LowpassLevel : r.LowpassLevel, f4 ? o.LPFLevel : r.LPFLevel,
                 f5 ? o.BandNRLevel : r.BandNRLevel, rate ? o.RapplicateRate : r.RapplicateRate,
                 f4 ? o.CromaNRVTMode : r.CromaNRVTMode, f2 ? o.NR2Mode : r.NR2Mode,
                 f2 ? o.CromaNRVer5Mode : r.CromaNRVer5Mode);
  });
}

int16_t RavGDPSetDA::ApplyCameraInfo(const RavERawInfo* rawInfo) {
  if (!rawInfo) return -1;
  if (RavERawReplicateRateFlag(rawInfo)) return 0;
  for (int32_t i = 0; i < kCount; ++i) {
    RavGDPDA* record = GetRecordForWrite(static_cast<uint32_t>(i));
    if (!record) return RAVZ_ST_ALLOC;
    record->RapplicateRate = -1;
  }
  return 0;
}

// --- Brightness ----------------------------------------------------------------------

int16_t RavGDPSetBrightness::Import(const RavGDPSetBrightness* other, bool bias, bool adjust, bool factPIPEC,
                                    bool methodPIPEC) {
  if (!bias && !adjust) return 0;
  if (!other) return -1;
  const int32_t m = other->GetMethod();
  if (m < 0 || m >= kCount) return -1;
  if (!GetRecord(static_cast<uint32_t>(m))->bSet && !IsSpecialMethod(static_cast<uint32_t>(m))) return -1;
  SetMethod(static_cast<uint32_t>(m));
  return RavGDPImportRecords(
      this, other, [this](int32_t i) { return IsSpecialMethod(static_cast<uint32_t>(i)); },
      [&](RavGDPBrightness& r, const RavGDPBrightness& o) {
        return r.Set(bias ? o.BiasEV : r.BiasEV, adjust ? o.BiasEVAdjust : r.BiasEVAdjust,
                     factPIPEC ? o.FactPIPEC : r.FactPIPEC, methodPIPEC ? o.MethodPIPEC : r.MethodPIPEC);
      });
}

int16_t RavGDPSetBrightness::UpdateFromCamera(const RavGDPSetBrightness* other) {
  if (!other) return -1;
  const RavGDPBrightness& theirs = *other->GetRecord(BRIGHTNESS_RELATIVE_CAMERA_AUTO);
  if (!theirs.bSet) return 1;
  RavGDPBrightness copy(*GetRecord(BRIGHTNESS_RELATIVE_CAMERA_AUTO));
  if (copy.Set(theirs.BiasEV, copy.BiasEVAdjust, theirs.FactPIPEC, theirs.MethodPIPEC) != 0) return 1;
  copy.SetTitle(theirs.GetTitle());
  copy.bSet = true;
  const int16_t st = SetRecord(BRIGHTNESS_RELATIVE_CAMERA_AUTO, &copy, false);
  return st != 0 ? st : int16_t{0};
}

// --- Tone ------------------------------------------------------------------------------

namespace {

bool RavGDPIsCameraTone(int32_t i) {
  return i == RavGDPTypeDefine::TONE_CAMERA ||
         (i >= RavGDPTypeDefine::TONE_CAMERA_PRESET_LOWLOW && i <= RavGDPTypeDefine::TONE_CAMERA_PRESET_HIGHKEY);
}

}  // namespace

int16_t RavGDPSetTone::Import(const RavGDPSetTone* other, bool contrast, bool centre, bool gamma, bool baseCurve) {
  if (!contrast && !centre && !gamma && !baseCurve) return 0;
  if (RavGDPImportMethod(this, other, true) != 0) return -1;
  return RavGDPImportRecords(this, other, RavGDPIsCameraTone, [&](RavGDPTone& r, const RavGDPTone& o) {
    return r.Set(contrast ? o.Contrast : r.Contrast, centre ? o.ContrastCenter : r.ContrastCenter,
                 gamma ? o.ContrastGamma : r.ContrastGamma, baseCurve ? o.BaseCurve : r.BaseCurve, r.bNewToneMode,
                 o.bUseCameraTone);
  });
}

int16_t RavGDPSetTone::ApplyCameraInfo(const RavERawInfo* rawInfo) {
  int32_t setting = -1;
  if (!RavERawContrastSetting(rawInfo, &setting)) {
    for (int32_t i = 0; i < kCount; ++i) {
      if (!RavGDPIsCameraTone(i) || !GetRecord(static_cast<uint32_t>(i))->bSet) continue;
      RavGDPTone* record = GetRecordForWrite(static_cast<uint32_t>(i));
      if (!record) return RAVZ_ST_ALLOC;
      record->bSet = false;
    }
  }
  const int32_t m = GetMethod();
  if (RavGDPIsCameraTone(m) && !GetRecord(static_cast<uint32_t>(m))->bSet)
    SetMethod(GetRecord(TONE_PRESET_MID)->bSet ? TONE_PRESET_MID : TONE_NONE);
  return 0;
}

// --- Saturation ------------------------------------------------------------------------

int16_t RavGDPSetSat::ApplyCameraInfo(const RavERawInfo* rawInfo) {
  int32_t setting = -1;
  if (GetRecord(SAT_CAMERA)->bSet && RavERawSaturationSetting(rawInfo, &setting)) return 0;
  if (GetRecord(SAT_CAMERA)->bSet) {
    RavGDPSat* record = GetRecordForWrite(SAT_CAMERA);
    if (!record) return RAVZ_ST_ALLOC;
    record->bSet = false;
  }
  if (GetMethod() == SAT_CAMERA) SetMethod(GetRecord(SAT_PRESET_MID)->bSet ? SAT_PRESET_MID : SAT_NONE);
  return 0;
}

// --- Lens sets ---------------------------------------------------------------------------

int16_t RavGDPSetShad::Import(const RavGDPSetShad* other) {
  if (RavGDPImportMethod(this, other, true) != 0) return -1;
  return RavGDPImportRecords(this, other, kRavGDPImportAll, [](RavGDPShad& r, const RavGDPShad& o) {
    const double keep = r.ShadAngDef;
    r = o;
    r.ShadAngDef = keep;
    return int16_t{0};
  });
}

int16_t RavGDPSetShad::ApplyCameraInfo(const RavERawInfo* /*rawInfo*/, bool /*replaceDefault*/) { return 0; }

int16_t RavGDPSetDist::ApplyCameraInfo(const RavERawInfo* /*rawInfo*/, bool /*replaceDefault*/) { return 0; }

int16_t RavGDPSetRotAffine::Import(const RavGDPSetRotAffine* other) {
  if (RavGDPImportMethod(this, other, true) != 0) return -1;
  return RavGDPImportRecords(this, other, kRavGDPImportAll, [](RavGDPRotAffine& r, const RavGDPRotAffine& o) {
    const double keep = r.ShiftAngDef;
    r = o;
    r.ShiftAngDef = keep;
    return int16_t{0};
  });
}

int16_t RavGDPSetRotAffine::CopyFrom(const RavGDPSetRotAffine* other) {
  const int16_t st = MergeFrom(other);
  if (st != 0 || !other) return st;
  return SetRecord(ROTAFFINE_NONE, other->GetRecord(ROTAFFINE_NONE), false);
}

// --- User tone, colour limit, hot pixels, unsharp mask ----------------------------------------

int16_t RavGDPSetUserTone::Import(const RavGDPSetUserTone* other, bool curves, bool level) {
  if (!curves && !level) return 0;
  if (RavGDPImportMethod(this, other, true) != 0) return -1;
  return RavGDPImportRecords(this, other, kRavGDPImportAll, [&](RavGDPUserTone& r, const RavGDPUserTone& o) {
    if (level) r.BkMode = o.BkMode;
    const int32_t bk = level ? o.BkLevel : r.BkLevel;
    if (!curves) return r.SetBkLevel(bk);
    const int16_t st = r.Set(bk, &o.CNVPOLY_RGB, o.CNVPOLYTYPE_RGB, &o.CNVPOLY_B, o.CNVPOLYTYPE_B, &o.CNVPOLY_G,
                             o.CNVPOLYTYPE_G, &o.CNVPOLY_R, o.CNVPOLYTYPE_R);
    if (st == 0) r.CurveExtra = o.CurveExtra;
    return st;
  });
}

int16_t RavGDPSetCL::Import(const RavGDPSetCL* other, bool luminance, bool hue, bool highest, bool expansion) {
  if (!luminance && !hue && !highest && !expansion) return 0;
  if (RavGDPImportMethod(this, other, true) != 0) return -1;
  return RavGDPImportRecords(this, other, kRavGDPImportAll, [&](RavGDPCL& r, const RavGDPCL& o) {
    const bool takeExpansion = expansion && !RavGDPBasicFunctions::Near(o.ExpandDynamicRange, -1.0);
    return r.Set(luminance ? o.LuminanceFact : r.LuminanceFact, hue ? o.HueFact : r.HueFact,
                 highest ? o.HighestFact : r.HighestFact,
                 takeExpansion ? o.ExpandDynamicRange : r.ExpandDynamicRange, o.bHilightColorRecover);
  });
}

int16_t RavGDPSetHotPixel::Import(const RavGDPSetHotPixel* other, bool white, bool black, bool allowance) {
  if (!white && !black && !allowance) return 0;
  if (RavGDPImportMethod(this, other, true) != 0) return -1;
  return RavGDPImportRecords(this, other, kRavGDPImportAll, [&](RavGDPHotPixel& r, const RavGDPHotPixel& o) {
    return r.Set(white ? o.WhiteTh : r.WhiteTh, black ? o.BlackTh : r.BlackTh,
                 allowance ? o.AllowanceFact : r.AllowanceFact);
  });
}

int16_t RavGDPSetUSM::Import(const RavGDPSetUSM* other, bool amount, bool radius, bool threshold) {
  if (!amount && !radius && !threshold) return 0;
  if (RavGDPImportMethod(this, other, true) != 0) return -1;
  return RavGDPImportRecords(this, other, kRavGDPImportAll, [&](RavGDPUSM& r, const RavGDPUSM& o) {
    return r.Set(amount ? o.FACTOR : r.FACTOR, radius ? o.RADIUS : r.RADIUS, threshold ? o.THRESHOLD : r.THRESHOLD);
  });
}
