// The conversion of a development parameter into the engine's raw-read
// parameter: each set fills its group in a fixed order and, with a cache-key
// record, feeds the same values into its slot, so that a cached development
// result can be matched against the current parameter.
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// The function-local static is built on the first call, and later conversions report to that same
// object.
RavYPerformanceProfiler& RavGDPProfilerConvert() {
  static RavYPerformanceProfiler p("RavGDevelopParam::MakeUpRawReadParam() 時間");
  return p;
}

}  // namespace

// Returns -1 when there is neither a target nor a key, or when RAW is off. Past that test the
// result is 0, because the statuses of the individual sets are not looked at.
int16_t RavGDevelopParam::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo,
                                             RavGDevelopParamCacheKey* key) const {
  if ((!param && !key) || !RAW) return -1;
  RavYPerformanceScope scope;
  scope.Begin(&RavGDPProfilerConvert());
  RavYPerformanceScopeGuard guard(scope);
  // When only a key is wanted the sets still need something to fill, so they write into this
  // local, which is dropped on return.
  RavBRawReadParam local;
  RavBRawReadParam* P = param ? param : &local;

  // With the application object's conversion flag, exposure compensation
  // of the highlight kind and band noise reduction are left to the later
  // stages: the conversion uses neutral stand-ins of the two sets.  The
  // parameter itself stays as it is.
  const RavGDPSetBrightness* brightness = &Brightness;
  const RavGDPSetDA* da = &DA;
  const RavZObjContainer<RavZPixelCopyParam>* pixelCopy = &PixelCopy;
  // These three live at method scope because the pointers above may be redirected to them inside
  // the branch and are used long after it ends.
  RavGDPSetBrightness brightnessCopy;
  RavGDPSetDA daCopy;
  RavZObjContainer<RavZPixelCopyParam> noPixelCopy;
  const RavG* app = RavGGetApplication();
  if (app && app->GetConversionFlag()) {
    const int32_t bm = Brightness.GetMethod();
    const RavGDPBrightness* br = Brightness.GetCurrentRecord();
    // A copy is built only when there is a factor to take out. In the other cases the pointer
    // keeps naming the member set.
    if ((bm == 0 || bm == 1) && br && br->FactPIPEC != 0) {
      RavGDPBrightness rec;
      rec.AssignKeepTitle(*br);
      // Bias, adjustment and method are carried over. Only the factor comes from a freshly
      // constructed record, so the neutral value follows the record's own defaults.
      rec.Set(br->BiasEV, br->BiasEVAdjust, RavGDPBrightness().FactPIPEC, br->MethodPIPEC);
      brightnessCopy.SetRecord(0, &rec, false);
      brightness = &brightnessCopy;
    }
    const int32_t dm = DA.GetMethod();
    const RavGDPDA* dr = DA.GetCurrentRecord();
    if (dm >= 0 && dm <= 10 && dr && dr->CromaNRVTMode && dr->BandNRLevel != 0) {
      const RavGDPDA defaults;
      RavGDPDA rec;
      rec.AssignKeepTitle(*dr);
      rec.Set(dr->DemosaicPrecision, dr->RawNRLevel, dr->LowpassLevel, dr->LPFLevel, defaults.BandNRLevel, -1,
              dr->CromaNRVTMode, dr->NR2Mode, dr->CromaNRVer5Mode);
      // The changed record goes in under kDefaultMethod, whichever of the methods 0 to 10 was
      // current.
      daCopy.SetRecord(static_cast<uint32_t>(RavGDPSetDA::kDefaultMethod), &rec, false);
      da = &daCopy;
    }
    if (HasValidPixelCopy()) pixelCopy = &noPixelCopy;
  }

  // The slots are built up by adding values, so whatever an earlier conversion left in the record
  // has to go first.
  if (key) key->Reset();
  // Without a key each set receives a null slot, so one call sequence serves both uses.
  auto slot = [key](int32_t i) { return key ? &key->Slots[i] : nullptr; };
  Tmc.MakeUpRawReadParam(P, rawInfo, slot(0));
  da->MakeUpRawReadParam(P, rawInfo, slot(1));
  DC.MakeUpRawReadParam(P, rawInfo, slot(2));
  NL.MakeUpRawReadParam(P, rawInfo, slot(3));
  brightness->MakeUpRawReadParam(P, rawInfo, slot(4));
  // WB gets the CM set itself, since CM fills its own group of P only three calls later.
  WB.MakeUpRawReadParam(P, rawInfo, slot(5), &CM);
  Sharp.MakeUpRawReadParam(P, rawInfo, slot(6));
  Tone.MakeUpRawReadParam(P, rawInfo, slot(7));
  CM.MakeUpRawReadParam(P, &Marine, rawInfo, slot(8));
  Sat.MakeUpRawReadParam(P, rawInfo, slot(9));
  Shad.MakeUpRawReadParam(P, rawInfo, slot(10));
  Dist.MakeUpRawReadParam(P, rawInfo, slot(11));
  UserTone.MakeUpRawReadParam(P, &Marine, rawInfo, slot(12));
  CL.MakeUpRawReadParam(P, rawInfo, slot(13));
  RB.MakeUpRawReadParam(P, rawInfo, slot(14));
  HotPixel.MakeUpRawReadParam(P, rawInfo, slot(15));
  RotAffine.MakeUpRawReadParam(P, rawInfo, slot(16));
  FCC.MakeUpRawReadParam(P, rawInfo, slot(17));
  USM.MakeUpRawReadParam(P, rawInfo, slot(18));
  // The index jumps from 18 to 20: the set calls do not use slot 19. The numbers are positions in
  // the key, so a set keeps its number even if calls are added or removed.
  OF.MakeUpRawReadParam(P, rawInfo, slot(20));

  P->SetShrink(Shrink);
  P->GetPixelCopyContainer() = *pixelCopy;

  // The division makes this 30 and above: 29 / 10 is 2 and fails, 30 / 10 is 3 and passes. 15 is
  // let in by itself.
  if (app && (app->GetVersion() == 15 || app->GetVersion() / 10 > 2)) {
    P->SetVersionMode(1);
    // The mode changes the conversion, so it goes into the key as well. Otherwise results made
    // with and without it would look the same to the cache.
    if (key) key->Slots[RavGDevelopParamCacheKey::kVersionSlot].AddInt32(1);
  }
  if (key) {
    RavZCacheManKey& geometry = key->Slots[RavGDevelopParamCacheKey::kGeometrySlot];
    const int32_t rect[4] = {OUTPUTRECT.left, OUTPUTRECT.top, OUTPUTRECT.right, OUTPUTRECT.bottom};
    geometry.AddInt4(rect);
    geometry.AddFlag(FULLSIZEMODE);
    key->Slots[RavGDevelopParamCacheKey::kOutputSizeSlot].AddInt32(static_cast<uint32_t>(OUTPUTSIZE[0]));
    key->Slots[RavGDevelopParamCacheKey::kOutputSizeSlot].AddInt32(static_cast<uint32_t>(OUTPUTSIZE[1]));
    const int32_t image[4] = {IMAGERECT.left, IMAGERECT.top, IMAGERECT.right, IMAGERECT.bottom};
    key->Slots[RavGDevelopParamCacheKey::kImageRectSlot].AddInt4(image);
    const RavZCacheManKey pc = PixelCopy.GetCacheKey();
    key->PixelCopyKey[0] = pc.m_first.m_state;
    key->PixelCopyKey[1] = pc.m_second.m_state;
    key->Orientation = USER_ORIENTATION;
    key->UserMark = USER_MARK;
    key->Shrink = Shrink;
    // Set last, once the slots and the plain fields have been filled.
    key->Valid = true;
  }
  if (bGenericRaw) {
    const RavGGenericRawDesc& g = GenericRaw;
    const int16_t words[4] = {g.Pattern[0], g.Pattern[1], g.Pattern[2], g.Pattern[3]};
    P->SetGPRawFormat(g.Format, g.Width, g.Height, g.Encoding, g.FormatValue, words, g.WhiteLevel, &g.Active,
                      g.BytesPerLine, g.Values[0], g.Values[1], g.Values[2]);
  }
  return 0;
}
