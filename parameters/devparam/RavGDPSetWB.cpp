/*
 * Keeps white balance consistent as records move between parameter text, raw files and the
 * raw-read parameter. Gains hold only for one colour-mode set, so a transfer turns them into
 * temperature and tint under the source set and back into gains under the destination set.
 * Adjustments travel as the u'v' colour that D65 white takes, found by one installed hook and
 * solved back into multipliers by the other. Gains therefore have to be settled before an
 * adjustment is carried, because the solution depends on them. MakeUpRawReadParam is the end of
 * the path: it multiplies gains and adjustment of the current record and feeds what it passes on
 * to the cache key.
 */
#include "parameters/devparam/RavGDPSetWB.h"

#include <atomic>

#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSetText.h"
#include "parameters/devparam/RavGDPSmallOps.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// Shared by all sets in the process and null until installed, so carrying an adjustment as colour
// fails until then. The release stores pair with the acquire loads in the two callers, which lets
// a thread that sees a hook also see what was written before it was installed.
std::atomic<RavGCalcTargetColorHook> g_ravGTargetColorHook{nullptr};
std::atomic<RavGCalcTargetWBHook> g_ravGTargetWBHook{nullptr};

// Gains of a colour temperature through a colour-mode set; -1 without one.
int16_t RavGDPWBTempTintToGain(const RavGDPSetCM* cm, double kelvin, double tint, double* red, double* blue) {
  // The member takes the gain outputs first, the wrapper takes them last.
  return cm ? cm->TempTintToGain(red, blue, kelvin, tint) : -1;
}

int16_t RavGDPWBGainToTempTint(const RavGDPSetCM* cm, double red, double blue, double* kelvin, double* tint) {
  return cm ? cm->GainToTempTint(red, blue, kelvin, tint) : -1;
}

// The as-shot gains through the colour-mode set when the camera gave only
// a colour temperature: both as-shot gains 0, a temperature other than 0 and
// a colour-mode set.  A tint of -10 (none) becomes the daylight locus's
// tint at that temperature (0 below 3000 K).  True with *red, *blue set.
bool RavGDPWBGainsFromAsShotTemperature(const RavERawInfoWB& asShot, const RavGDPSetCM* cm, double* red,
                                        double* blue) {
  // Kelvin exactly 0 marks a missing temperature. Real as-shot gains, even just one of the two,
  // also end here, so false does not mean that the camera gave nothing.
  if (!cm || !RavZIsZero(asShot.m_redGain, -1) || !RavZIsZero(asShot.m_blueGain, -1) || asShot.m_kelvin == 0.0)
    return false;
  double tint = asShot.m_tint;
  if (tint == RavERawInfoWB::kNoTint && RavZColorCIE::GetDaylightTint(&tint, asShot.m_kelvin) != 0) tint = 0.0;
  // Converted into locals so that a failed conversion leaves the caller's values as they were;
  // MakeUpRawReadParam and SetFromRawInfo both pass variables they have already filled.
  double r = 1.0;
  double b = 1.0;
  if (RavGDPWBTempTintToGain(cm, asShot.m_kelvin, tint, &r, &b) != 0) return false;
  *red = r;
  *blue = b;
  return true;
}

// With both multipliers near 1 the adjustment moves no colour, so callers can skip the hooks, and
// this case works even when none are installed.
bool RavGDPWBIsUnitAdjust(const RavGDPWB& r) {
  return RavGDPBasicFunctions::Near(r.WBRAdjust, 1.0) && RavGDPBasicFunctions::Near(r.WBBAdjust, 1.0);
}

}  // namespace

void RavGSetTargetColorHooks(RavGCalcTargetColorHook color, RavGCalcTargetWBHook wb) {
  g_ravGTargetColorHook.store(color, std::memory_order_release);
  g_ravGTargetWBHook.store(wb, std::memory_order_release);
}

int16_t RavGCalcTargetColor(RavZVector2* outUV, const RavZVector2& whiteUV, double adjR, double adjB, double gainR,
                            double gainB, const RavGDPSetCM* cm) {
  // Loaded once into a local, so the null test and the call use the same pointer even if the hook
  // is removed in between.
  const RavGCalcTargetColorHook hook = g_ravGTargetColorHook.load(std::memory_order_acquire);
  return hook && outUV ? hook(outUV, whiteUV, adjR, adjB, gainR, gainB, cm) : -1;
}

int16_t RavGCalcTargetWB(double* outAdjR, double* outAdjB, const RavZVector2& whiteUV, const RavZVector2& targetUV,
                         double gainR, double gainB, const RavGDPSetCM* cm) {
  const RavGCalcTargetWBHook hook = g_ravGTargetWBHook.load(std::memory_order_acquire);
  return hook && outAdjR && outAdjB ? hook(outAdjR, outAdjB, whiteUV, targetUV, gainR, gainB, cm) : -1;
}

RavZVector2 RavGD65WhiteUV() {
  RavZVector2 primaries[3];
  RavZVector2 white;
  RavZVector2 uv;
  // The sRGB white point is D65, so it is taken from there; the three primaries are only a
  // by-product of the call.
  RavZColorCIE::GetSRGBPrimaries(primaries, &white);
  RavZColorCIE::XYToUV(&uv, white);
  return uv;
}

bool RavGDPSetWB::IsSpecialMethod(uint32_t index) const {
  // The answer for MARINE_AUTO follows a switch that can differ between calls. It decides whether
  // Import leaves the record's gains alone, whether TakeAutoFrom fills it and which branch
  // MakeUpRawReadParam takes.
  return index == WB_AUTO || (index == WB_MARINE_AUTO && RavGGetSwitch(RavGSwitch::MarineVersion));
}

int32_t RavGDPSetWB::CameraPresetCode(int32_t method) {
  // Indexed by method - WB_C_FINE, so the order must follow the enumeration. Method 5 gives 11,
  // method 9 gives 21, method 10 gives 19 and method 13 gives 5: the codes do not rise with the
  // method and cannot be computed from it.
  static const int32_t kCodes[11] = {11, 13, 15, 17, 21, 19, 23, 25, 5, 27, 29};
  return method >= WB_C_FINE && method <= WB_C_ABSOLUTE ? kCodes[method - WB_C_FINE] : -1;
}

int32_t RavGDPSetWB::CameraPresetIndex(int32_t method) {
  // Methods 9 and 10 trade places here too: 9 reads preset 5 and 10 reads preset 4. The other
  // methods map to method - 5.
  static const int32_t kIndexes[11] = {0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10};
  return method >= WB_C_FINE && method <= WB_C_ABSOLUTE ? kIndexes[method - WB_C_FINE] : -1;
}

// --- Text -------------------------------------------------------------------

int16_t RavGDPSetWB::Read(RavZIniFileIO* ini) {
  int32_t method = WB_NONE;
  const int16_t status = RavGDPReadMethod(ini, "WB", "METHOD", RavGKeywordWBMethod, kCount, &method);
  // Set before the records are prepared, so the method has changed even when the next step answers
  // RAVZ_ST_ALLOC.
  SetMethod(static_cast<uint32_t>(status == 0 ? method : WB_NONE));
  if (PrepareWrite() != 0) return RAVZ_ST_ALLOC;
  RavZString name;
  for (int32_t i = 0; i < kCount; ++i) {
    if (!RavGDPRecordSectionName(&name, "WB", RavGKeywordWBMethod, i)) continue;
    if (RavGDPWB* record = GetRecordForWrite(static_cast<uint32_t>(i))) record->ReadRecord(ini, name);
  }
  // Whatever gains the text gave NONE are overruled; its adjustment and OB shift stay as read.
  if (RavGDPWB* none = GetRecordForWrite(WB_NONE)) none->SetGains(1.0, 1.0);
  // Both automatic records are checked whatever the marine switch says, unlike in IsSpecialMethod.
  // Without gains they have nothing to apply, and an absent record makes MakeUpRawReadParam pass
  // the adjustment alone.
  for (uint32_t i : {static_cast<uint32_t>(WB_AUTO), static_cast<uint32_t>(WB_MARINE_AUTO)}) {
    RavGDPWB* record = GetRecordForWrite(i);
    if (record && !record->bGainSet) record->bSet = false;
  }
  RavGDPWB* none = GetRecordForWrite(WB_NONE);
  if (none && !none->bSet) {
    none->Set(1, 1, 1, 1, 0, 0);
    none->bSet = true;
  }
  // A status other than 0 here concerns the method alone; the records have been read all the same.
  return status;
}

int16_t RavGDPSetWB::Write(RavZIniFileIO* ini) const {
  // A failure here also stops the loop below before its first record.
  int16_t st = RavGDPWriteMethod(ini, "WB", "METHOD", RavGKeywordWBMethod, GetMethod());
  RavZString name;
  for (int32_t k = 0; st == 0 && k < kCount; ++k) {
    // The fluorescent pairs swap places: 0-8, 10, 9, 11-19, 21, 20, 22-47.
    int32_t i = k;
    if (k == 9 || k == 20) i = k + 1;
    if (k == 10 || k == 21) i = k - 1;
    if (!RavGDPRecordSectionName(&name, "WB", RavGKeywordWBMethod, i)) continue;
    st = GetRecord(static_cast<uint32_t>(i))->WriteRecord(ini, name);
  }
  return st;
}

// --- Getters ----------------------------------------------------------------

double RavGDPSetWB::GetWBR() const {
  const RavGDPWB* r = GetCurrentRecord();
  // Present is not enough: a temperature preset that has not been converted yet has bSet without
  // bGainSet and answers 0.
  return r && r->bSet && r->bGainSet ? r->WBR : 0.0;
}

double RavGDPSetWB::GetWBB() const {
  const RavGDPWB* r = GetCurrentRecord();
  return r && r->bSet && r->bGainSet ? r->WBB : 0.0;
}

double RavGDPSetWB::GetWBRAdjust() const {
  const RavGDPWB* r = GetCurrentRecord();
  // The adjustment does not depend on the gains, so bGainSet is not asked for.
  return r && r->bSet ? r->WBRAdjust : 0.0;
}

double RavGDPSetWB::GetWBBAdjust() const {
  const RavGDPWB* r = GetCurrentRecord();
  return r && r->bSet ? r->WBBAdjust : 0.0;
}

// --- Transfers --------------------------------------------------------------

int16_t RavGDPSetWB::Import(const RavGDPSetWB* src, const RavGDPSetCM* dstCM, const RavGDPSetCM* srcCM, bool bWB,
                            bool bAdjust, bool bKeepOnFailure, bool bOBShift) {
  if (!src) return -1;
  int16_t result = 0;
  if (bWB) {
    RAVY_PERFORMANCE_SCOPE("RavGDPSetWB::Import() : WB Import にかかる時間");
    // The cast turns a negative method into a huge number, so the single comparison below rejects
    // both ends of the range.
    const auto m = static_cast<uint32_t>(src->GetMethod());
    // If the source's method is neither present here nor automatic, the whole gains phase is
    // skipped and the result stays 0.
    if (m < static_cast<uint32_t>(kCount) && (GetRecord(m)->bSet || IsSpecialMethod(m))) {
      SetMethod(m);
      for (int32_t n = WB_SET; n < kCount && result == 0; ++n) {
        // Camera presets get their gains from SetFromRawInfo and automatic records from
        // TakeAutoFrom, so neither is converted here.
        if ((n >= WB_C_FINE && n <= WB_C_ABSOLUTE) || IsSpecialMethod(static_cast<uint32_t>(n))) continue;
        const RavGDPWB& theirs = *src->GetRecord(static_cast<uint32_t>(n));
        if (!theirs.bSet || !GetRecord(static_cast<uint32_t>(n))->bSet) continue;
        RavGDPWB* mine = GetRecordForWrite(static_cast<uint32_t>(n));
        if (!mine) return RAVZ_ST_ALLOC;
        double red = 1.0;
        double blue = 1.0;
        if (theirs.bGainSet) {
          double kelvin = -1.0;
          double tint = 0.0;
          // The same gains mean another colour under another colour-mode set. Temperature and tint
          // are the common ground: out through the source's set, back in through the
          // destination's.
          int16_t st = RavGDPWBGainToTempTint(srcCM, theirs.WBR, theirs.WBB, &kelvin, &tint);
          if (st == 0) st = RavGDPWBTempTintToGain(dstCM, kelvin, tint, &red, &blue);
          if (st != 0) {
            // Without bKeepOnFailure the loop ends at this record, and those before it keep their
            // new gains. With it the source's gains are taken unconverted.
            if (!bKeepOnFailure) {
              result = st;
              break;
            }
            red = theirs.WBR;
            blue = theirs.WBB;
          }
        } else {
          // A Kelvin of -1 means no temperature. With no gains either there is nothing to fall
          // back on, so bKeepOnFailure has no say in this branch.
          if (theirs.Kelvin == -1.0) {
            result = -1;
            break;
          }
          const int16_t st = RavGDPWBTempTintToGain(dstCM, theirs.Kelvin, theirs.DeltaBlackBody, &red, &blue);
          if (st != 0) {
            result = st;
            break;
          }
        }
        result = mine->SetGains(red, blue);
      }
    }
  }
  if (bAdjust) {
    RAVY_PERFORMANCE_SCOPE("RavGDPSetWB::Import() : WB Adjust Import にかかる時間");
    // From version 2 on the adjustment is carried as colour; before that the multipliers are
    // copied as they are, record 0 included.
    if (RavGIsVersion2OrLater()) {
      const RavZVector2 white = RavGD65WhiteUV();
      for (int32_t i = WB_CAMERA; i < kCount; ++i) {
        const RavGDPWB& theirs = *src->GetRecord(static_cast<uint32_t>(i));
        if (!theirs.bSet || !GetRecord(static_cast<uint32_t>(i))->bSet) continue;
        RavGDPWB* mine = GetRecordForWrite(static_cast<uint32_t>(i));
        if (!mine) return RAVZ_ST_ALLOC;
        // A unit adjustment is the same under any gains and needs no hook.
        if (RavGDPWBIsUnitAdjust(theirs)) {
          mine->AssignAdjust(theirs);
          continue;
        }
        // Carried as colour: the colour the white takes under the source's
        // gains and adjustment, reached under this record's gains.
        RavZVector2 target;
        double adjR = 0.0;
        double adjB = 0.0;
        // Solved against mine->WBR and mine->WBB, which the gains phase may just have replaced, so
        // that phase must come first. On failure the record keeps its own adjustment and the
        // returned status does not show it.
        if (RavGCalcTargetColor(&target, white, theirs.WBRAdjust, theirs.WBBAdjust, theirs.WBR, theirs.WBB, srcCM) !=
                0 ||
            RavGCalcTargetWB(&adjR, &adjB, white, target, mine->WBR, mine->WBB, dstCM) != 0)
          continue;
        // Tried on a copy, so values that Set refuses never reach the record.
        RavGDPWB carried(theirs);
        if (carried.Set(mine->WBR, mine->WBB, adjR, adjB, mine->OBShift, mine->HueValue) == 0)
          mine->AssignAdjust(carried);
      }
      // The hue of the source's current record goes to every present record from WB_CAMERA on,
      // even to those whose adjustment was not carried. It runs after the loop above so that this
      // value is the one that stays.
      if (const RavGDPWB* current = src->GetCurrentRecord()) {
        for (int32_t i = WB_CAMERA; i < kCount; ++i) {
          if (!GetRecord(static_cast<uint32_t>(i))->bSet) continue;
          if (RavGDPWB* mine = GetRecordForWrite(static_cast<uint32_t>(i))) mine->HueValue = current->HueValue;
        }
      }
    } else {
      for (int32_t i = 0; i < kCount; ++i) {
        const RavGDPWB& theirs = *src->GetRecord(static_cast<uint32_t>(i));
        if (!theirs.bSet || !GetRecord(static_cast<uint32_t>(i))->bSet) continue;
        if (RavGDPWB* mine = GetRecordForWrite(static_cast<uint32_t>(i))) mine->AssignAdjust(theirs);
      }
    }
  }
  if (bOBShift) {
    for (int32_t i = 0; i < kCount; ++i) {
      const RavGDPWB& theirs = *src->GetRecord(static_cast<uint32_t>(i));
      if (!theirs.bSet || !GetRecord(static_cast<uint32_t>(i))->bSet) continue;
      RavGDPWB* mine = GetRecordForWrite(static_cast<uint32_t>(i));
      if (mine && mine->AssignKeepTitle(theirs) == 0) mine->SetOBShift(theirs.OBShift);
    }
  }
  return result;
}

int16_t RavGDPSetWB::TakeAutoFrom(const RavGDPSetWB* src, const RavGDPSetCM* srcCM) {
  if (!src) return 1;
  bool taken = false;
  const RavZVector2 white = RavGD65WhiteUV();
  for (int32_t i = 0; i < kCount; ++i) {
    if (!IsSpecialMethod(static_cast<uint32_t>(i))) continue;
    const RavGDPWB& theirs = *src->GetRecord(static_cast<uint32_t>(i));
    if (!theirs.bSet) continue;
    const RavGDPWB& current = *GetRecord(static_cast<uint32_t>(i));
    const bool unit = RavZIsZero(current.WBRAdjust - 1.0, -1) && Near(current.WBBAdjust, 1.0);
    bool haveAdjust = false;
    double adjR = 0.0;
    double adjB = 0.0;
    // With a unit adjustment or no colour-mode set, only the gains change and the multipliers stay
    // as they are.
    if (srcCM && !unit) {
      // The colour the white takes under this record's gains and adjustment
      // is kept under the new gains.
      RavZVector2 target;
      // Has to run before SetGains below, since it needs the old gains. On failure the record is
      // skipped whole, because new gains with the old multipliers would shift the colour the user
      // had chosen.
      if (RavGCalcTargetColor(&target, white, current.WBRAdjust, current.WBBAdjust, current.WBR, current.WBB,
                              srcCM) != 0 ||
          RavGCalcTargetWB(&adjR, &adjB, white, target, theirs.WBR, theirs.WBB, srcCM) != 0)
        continue;
      haveAdjust = true;
    }
    RavGDPWB* mine = GetRecordForWrite(static_cast<uint32_t>(i));
    if (!mine || mine->SetGains(theirs.WBR, theirs.WBB) != 0) continue;
    if (haveAdjust) mine->SetAdjust(adjR, adjB);
    // An automatic record that was absent so far becomes present with its first gains.
    mine->bSet = true;
    taken = true;
  }
  return taken ? 0 : 1;
}

int16_t RavGDPSetWB::SetFromRawInfo(const RavERawInfo* rawInfo, const RavGDPSetCM* cm) {
  // Keeps the current method from pointing at a camera record that is absent: it moves to
  // WB_K_FINE when that is present, otherwise to NONE.
  auto dropCameraMethod = [this]() {
    if (GetMethod() == WB_CAMERA) SetMethod(GetRecord(WB_K_FINE)->bSet ? WB_K_FINE : WB_NONE);
  };
  if (rawInfo) {
    if (!GetRecord(WB_CAMERA)->bSet) {
      if (const RavERawInfoWB* second = RavERawSecondWB(rawInfo)) {
        RavGDPWB record;
        record.bSet = true;
        RavZString title;
        if (RavGGetApplication() && RavGGetWBPresetTitle(&title, WB_CAMERA) == 0) record.SetTitle(title);
        record.SetGains(second->m_redGain, second->m_blueGain);
        SetRecord(WB_CAMERA, &record, false);
      } else {
        dropCameraMethod();
      }
    } else if (const RavERawInfoWB* asShot = RavERawWBRecord(rawInfo, 1)) {
      double red = asShot->m_redGain;
      double blue = asShot->m_blueGain;
      // Gains given by the camera are used directly; only two zero gains with a temperature go
      // through the colour-mode set.
      const bool byTemperature = RavZIsZero(red, -1) && RavZIsZero(blue, -1) && cm && asShot->m_kelvin != 0.0;
      // A temperature that cannot be converted leaves the record as it is.
      if (!byTemperature || RavGDPWBGainsFromAsShotTemperature(*asShot, cm, &red, &blue)) {
        // Changed on a copy of the present record, so its adjustment, OB shift and title survive
        // the new gains.
        RavGDPWB record(*GetRecord(WB_CAMERA));
        record.SetGains(red, blue);
        SetRecord(WB_CAMERA, &record, false);
      }
    } else {
      if (RavGDPWB* camera = GetRecordForWrite(WB_CAMERA)) camera->bSet = false;
      dropCameraMethod();
    }
    for (int32_t m = WB_C_FINE; m <= WB_C_ABSOLUTE; ++m) {
      if (!GetRecord(static_cast<uint32_t>(m))->bSet) continue;
      double red = 1.0;
      double blue = 1.0;
      // A preset that the file does not describe keeps the gains it had.
      if (!RavERawPresetGains(rawInfo, CameraPresetIndex(m), &red, &blue)) continue;
      RavGDPWB record(*GetRecord(static_cast<uint32_t>(m)));
      record.SetGains(red, blue);
      SetRecord(static_cast<uint32_t>(m), &record, false);
    }
  }
  // Without a colour-mode set the temperature presets cannot be converted, which is a failure only
  // if there was no raw description to use either.
  if (!cm) return rawInfo ? 0 : -1;
  for (int32_t m = WB_K_FINE_AFTERNOON; m <= WB_K_FLASH3; ++m) {
    const RavGDPWB& current = *GetRecord(static_cast<uint32_t>(m));
    // Records that already have gains are passed over, so a later call with another colour-mode
    // set does not convert them again.
    if (!current.bSet || current.bGainSet) continue;
    double red = 1.0;
    double blue = 1.0;
    // A temperature that cannot be converted keeps the record (and its
    // temperature) rather than taking made-up gains.
    if (RavGDPWBTempTintToGain(cm, current.Kelvin, current.DeltaBlackBody, &red, &blue) != 0) continue;
    RavGDPWB record(current);
    record.SetGains(red, blue);
    SetRecord(static_cast<uint32_t>(m), &record, false);
  }
  return 0;
}

int16_t RavGDPSetWB::CarryAdjust(int32_t dst, int32_t src, const RavGDPSetCM* cm) {
  if (dst < 0 || dst >= kCount || src < 0 || src >= kCount) return 0;
  const RavGDPWB& from = *GetRecord(static_cast<uint32_t>(src));
  const RavGDPWB& to = *GetRecord(static_cast<uint32_t>(dst));
  if (!from.bSet || !to.bSet) return 0;
  // These stand when the source has a unit adjustment: the target is then reset to 1, 1 without
  // any hook.
  double adjR = 1.0;
  double adjB = 1.0;
  if (!RavGDPWBIsUnitAdjust(from)) {
    const RavZVector2 white = RavGD65WhiteUV();
    RavZVector2 target;
    if (RavGCalcTargetColor(&target, white, from.WBRAdjust, from.WBBAdjust, from.WBR, from.WBB, cm) != 0 ||
        RavGCalcTargetWB(&adjR, &adjB, white, target, to.WBR, to.WBB, cm) != 0) {
      // Refused by SetAdjust below: the record keeps its own adjustment.
      adjR = 0.0;
      adjB = 0.0;
    }
  }
  RavGDPWB record(to);
  record.SetAdjust(adjR, adjB);
  // The status is that of storing the record; a colour that could not be carried is not reported
  // through it.
  return SetRecord(static_cast<uint32_t>(dst), &record, false);
}

// --- Conversion -------------------------------------------------------------

int16_t RavGDPSetWB::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo, RavZCacheManKey* key,
                                        const RavGDPSetCM* cm) const {
  const int32_t m = GetMethod();
  if (m < 0 || m >= kCount || !param) return -1;
  const RavGDPWB& record = *GetRecord(static_cast<uint32_t>(m));
  const double aR = record.WBRAdjust;
  const double aB = record.WBBAdjust;
  // Code 2 goes with finished products, code 3 and the camera preset codes with the adjustment
  // alone. With WBR 2.0 and WBRAdjust 1.1, code 2 passes red 2.2 and code 3 passes 1.1.
  int32_t code = 0;
  double red = 1.0;
  double blue = 1.0;
  bool values = true;
  if (m == WB_NONE) {
    values = false;
  } else if (m == WB_CAMERA) {
    const RavERawInfoWB* asShot = RavERawWBRecord(rawInfo, 1);
    double gR = 1.0;
    double gB = 1.0;
    // True only when the file gives a temperature and no gains. A file with proper as-shot gains,
    // or none at all, takes the code 3 branch.
    if (asShot && RavGDPWBGainsFromAsShotTemperature(*asShot, cm, &gR, &gB)) {
      code = 2;
      red = gR * aR;
      blue = gB * aB;
    } else {
      code = 3;
      red = aR;
      blue = aB;
    }
  } else if (IsSpecialMethod(static_cast<uint32_t>(m))) {
    // The method goes into the key in addition to the values added further down. Otherwise AUTO
    // and SET with equal products, both under code 2, would yield the same key.
    RavGDPCacheKeyAddMethodAndTwoValues(key, m, aR, aB);
    if (record.bSet) {
      code = 2;
      red = record.WBR * aR;
      blue = record.WBB * aB;
    } else {
      code = 3;
      red = aR;
      blue = aB;
    }
  } else if (m >= WB_C_FINE && m <= WB_C_ABSOLUTE) {
    code = CameraPresetCode(m);
    red = aR;
    blue = aB;
  } else {
    // SET, JPEG_SET, the L and K presets (and MARINE_AUTO while it is not
    // automatic): the record's gains times the adjustment.
    code = 2;
    red = record.WBR * aR;
    blue = record.WBB * aB;
  }
  // NONE passes no values and adds no code to the key, just the OB shift below.
  if (values) {
    param->SetWB(code, &red, &blue, nullptr, nullptr);
    RavGDPCacheKeyAddMethodAndTwoValues(key, code, red, blue);
  } else {
    param->SetWB(0, nullptr, nullptr, nullptr, nullptr);
  }
  // Applies to every method, NONE included. It alters the parameter, so it must enter the key too,
  // or results with different shifts would share one cache entry.
  param->OBShift = record.OBShift;
  if (key) key->AddDouble(record.OBShift);
  return 0;
}

bool RavGDPSetWB::HasSeveralPresentRecords() const {
  int32_t present = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(kCount); ++i)
    if (GetRecord(i)->bSet && ++present > 1) return true;
  return false;
}

bool RavGDPSetWB::IsRecordPresent(int32_t method) const {
  // A negative method is turned away before the cast, which would make it a huge index.
  const RavGDPWB* record = method >= 0 ? GetRecord(static_cast<uint32_t>(method)) : nullptr;
  return record && record->bSet;
}
