// The default parameter database of the application object: the lazy
// reader of a stored default, the loading of the best stored default into
// the database, the default parameter of an image (chosen, adapted to the
// image and completed from the host's templates), and the white-balance
// preset titles of the loaded defaults.
#include "parameters/devparam/RavGDefaultDatabase.h"

#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"

int16_t RavGDevelopParamReader::Get(RavGDevelopParam* target) const {
  const RavYPathSpecA* path = m_Path.GetObject();
  const RavGDevelopParamAppendix* expected = m_Appendix.GetObject();
  if (!target || !path || !expected) return -1;
  int16_t st = 0;
  if (m_Offset != 0) {
    // One parameter among several in an index data file.
    RavZObjContainer<RavZStorage> storage;
    st = path->OpenStorage(storage);
    if (st != 0) return st;
    auto* file = dynamic_cast<RavZStorageFile*>(storage.GetObject());
    if (!file) return -1;
    st = file->Reopen(1);
    if (st != 0) return st;
    if (m_Offset > static_cast<uint32_t>(RAVZ_STG_MAX)) {
      st = -1;
    } else {
      st = file->Seek(static_cast<LONG>(m_Offset), RAVZ_SEEK_SET);
    }
    if (st == 0) st = target->ReadText(file, nullptr, true, m_ReadFlag != 0);
    file->Close();
  } else {
    st = target->ReadFile(*path, m_ReadFlag != 0);
  }
  if (st != 0) return st;
  if (!RavGHasAppendix(*target)) {
    RavZDebugAssert(0, "RavGDevelopParamReader", 152,
                    "RavGDevelopParamReader::Get() : 遅延読み込みされた現像パラメータに Appendix がありません。", 0);
    return -1;
  }
  if (!target->Appendix.IsEqual(*expected)) {
    RavZDebugAssert(0, "RavGDevelopParamReader", 147,
                    "RavGDevelopParamReader::Get() : 遅延読み込みされた現像パラメータと、 kxd "
                    "インデックスの Appendix が一致していません。",
                    0);
    return -1;
  }
  return 0;
}

int16_t RavG::_ReadDefaultDevelopParam2DefaultDP(const RavGDevelopParamAppendix* appendix) {
  const int32_t readers = m_Readers.GetValidCount();
  if (readers <= 0) return -1;
  RavGDevelopParamReader picked;
  if (RavGSelectDefault(&picked, m_Readers.m_data, readers, appendix, true) != 0) return -1;
  RavZSemaphoreXSpinCountedLock guard(&m_Lock, __LINE__, "RavG");
  const int32_t loaded = m_DefaultDPCount;
  if (loaded > 0 &&
      RavGSelectDefault<RavGDevelopParam>(nullptr, m_DefaultDP.m_data, loaded, picked.GetAppendix(), false) == 0)
    return 0;
  if (loaded >= m_DefaultDP.GetCount()) {
    RavZDebugAssert(0, "RavG", 1385,
                    "RavG::_ReadDefaultDevelopParam2DefaultDP() : 自己矛盾です：m_DefaultDP "
                    "のサイズが小さすぎてデフォルトパラメータを読み込めません。",
                    0);
    return -1;
  }
  RavGDevelopParam& entry = m_DefaultDP[loaded];
  const int16_t st = picked.Get(&entry);
  if (st == 0) {
    ++m_DefaultDPCount;
  } else {
    // A failed read may have left a half-read parameter in the free entry.
    entry.Reset();
  }
  return st;
}

int16_t RavG::GetDefaultTemplate1(RavGDevelopParam* out, bool tiffJpeg) const {
  const RavGDevelopParam* t = m_Templates[tiffJpeg ? kTemplateFirstTiffJpeg : kTemplateFirstRaw].GetObject();
  if (!out || !t) return -1;
  *out = *t;
  out->REPLACEDEFAULT = true;
  return 0;
}

int16_t RavG::GetDefaultTemplate2(RavGDevelopParam* out, bool tiffJpeg) const {
  const RavGDevelopParam* t = m_Templates[tiffJpeg ? kTemplateSecondTiffJpeg : kTemplateSecondRaw].GetObject();
  if (!out || !t) return -1;
  *out = *t;
  out->REPLACEDEFAULT = true;
  return 0;
}

int16_t RavG::GetWBPresetTitle(RavZString* out, int32_t method) {
  if (!out) return -1;
  RavZSemaphoreXSpinCountedLock guard(&m_Lock, __LINE__, "RavG");
  for (int32_t i = 0; i < m_DefaultDPCount && i < m_DefaultDP.GetCount(); ++i) {
    if (method < 0 || method > 47) break;
    const RavGDPWB* record = m_DefaultDP[i].WB.GetRecord(static_cast<uint32_t>(method));
    if (record && record->bSet && !record->Title.IsEmpty()) {
      *out = record->GetTitle();
      if (i > 0 && m_Readers.GetValidCount() > 0) RavZDebugAssert(0, "RavG", 1576, nullptr, 0);
      return 0;
    }
  }
  if (m_Readers.GetValidCount() > 0) RavZDebugAssert(0, "RavG", 1576, nullptr, 0);
  return -1;
}

int16_t RavG::GetDefaultDevelopParam(RavGDevelopParam* P, const RavGDevelopParamAppendix* A, const RavERawInfo* R,
                                     int32_t flag) {
  if (!P) return -1;
  // 1. The fitting default, loading a stored one when none is loaded yet.
  {
    RavZSemaphoreXSpinCountedLock guard(&m_Lock, __LINE__, "RavG");
    int16_t st = RavGSelectDefault(P, m_DefaultDP.m_data, m_DefaultDPCount, A, false);
    if (st != 0) {
      if (m_Readers.GetValidCount() > 0) _ReadDefaultDevelopParam2DefaultDP(A);
      st = RavGSelectDefault(P, m_DefaultDP.m_data, m_DefaultDPCount, A, true);
    }
    if (st != 0) return st;
  }
  // 2, 3. The image's shooting conditions and the parameter version.
  P->AdaptNoiseToISO(A, R);
  switch (m_Version) {
    case 10:
      P->PARAM_ID = 0;
      break;
    case 15:
      P->PARAM_ID = 1;
      break;
    case 30:
      P->PARAM_ID = 2;
      break;
    default:
      if (RavGGetVersionMajor() == 4) P->PARAM_ID = 3;
      break;
  }
  P->REPLACEDEFAULT = true;

  // 4. A TIFF or JPEG image takes the sensor and camera name of the raw
  // default of its camera.
  if (A && A->GetTiffJpegDevelop()) {
    RavGDevelopParamAppendix raw(*A);
    raw.SetTiffJpegDevelop(false);
    RavGDevelopParam rawDefault;
    const int16_t st = GetDefaultDevelopParam(&rawDefault, &raw, nullptr, 0);
    if (st != 0) return st;
    P->CopySensorAndCameraName(&rawDefault);
  }

  // 5. Adapted to the image, then the host's templates.
  if (!R && !A) return 0;
  const int16_t S = P->AdaptToRawInfo(R, true, A);
  if (S != 0 || !R || flag != 0) return S;
  const bool tiffJpeg = A && A->GetTiffJpegDevelop();
  for (int32_t pass = 0; pass < 2; ++pass) {
    RavGDevelopParam T;
    if (pass == 0) {
      if (GetDefaultTemplate2(&T, tiffJpeg) != 0) continue;
      T.CM.SetColorSpace(P->CM.GetCurrentCS());
    } else if (GetDefaultTemplate1(&T, tiffJpeg) != 0) {
      continue;
    }
    T.CompleteFrom(P);
    // An automatic white balance of the template that the image lacks gets
    // the daylight gains of the image's colour modes for the time of the
    // import.
    const int32_t M = T.WB.GetMethod();
    bool madePresent = false;
    if (T.WB.HasSeveralPresentRecords() && T.WB.IsSpecialMethod(static_cast<uint32_t>(M)) &&
        !P->WB.IsRecordPresent(M)) {
      double r = 1, b = 1;
      if (P->CM.TempTintToGain(&r, &b, 6500.0, 0.003) == 0) {
        RavGDPSetWB wb(P->WB);
        RavGDPWB record(*wb.GetRecord(static_cast<uint32_t>(M)));
        record.SetGains(r, b);
        record.bSet = true;
        wb.SetRecord(static_cast<uint32_t>(M), &record, false);
        P->SetWBSet(&wb);
        madePresent = true;
      }
    }
    int32_t categories = T.PresetCategoryMask;
    P->Import(&T, R, &categories, nullptr);
    if (madePresent && P->WB.IsRecordPresent(M)) {
      RavGDPSetWB wb(P->WB);
      RavGDPWB record(*wb.GetRecord(static_cast<uint32_t>(M)));
      record.bSet = false;
      wb.SetRecord(static_cast<uint32_t>(M), &record, false);
      P->SetWBSet(&wb);
    }
  }
  return S;
}

int16_t RavGGetDefaultDevelopParam(RavGDevelopParam* out, const RavGDevelopParamAppendix* appendix,
                                   const RavERawInfo* rawInfo, int32_t flag) {
  RavG* app = RavGGetApplication();
  return app ? app->GetDefaultDevelopParam(out, appendix, rawInfo, flag) : int16_t{-1};
}

int16_t RavGGetWBPresetTitle(RavZString* out, int32_t method) {
  RavG* app = RavGGetApplication();
  return app ? app->GetWBPresetTitle(out, method) : int16_t{-1};
}
