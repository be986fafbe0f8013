// The development parameter of a document: reading it once (with the camera
// check and the trimming follow-up), the quick read of its header values,
// handing it out, changing, resetting and importing it, writing its file,
// the user's mark, orientation, trimming, lock and update time, and the
// exchanges with another document of the same image.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "RavY/RavYDebugLog.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYPathSpecUtil.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDevelopParamUI.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGFileData.h"
#include "parameters/document/RavGEnvironment.h"

namespace {

// The import mask of a plain import and of a merge: every set but the
// header, the lens-dependent records and the retouch.
constexpr int32_t kRavGFileDataImportMask = 0x1883FFE;
// The trimming bit of an import mask.
constexpr int32_t kRavGFileDataTrimBit = 0x2000;
// A mask that takes the whole source for this camera.
constexpr int32_t kRavGFileDataWholeSource = static_cast<int32_t>(0x80000000u);

// The parameter-generation code of the running parameter version; -1
// when the version names none (no application object, or an unknown one).
int32_t RavGFileDataParamIdOfVersion() {
  // SetDevelopParam stamps the result into PARAM_ID and leaves the field alone on -1. The three
  // exact versions are tested before the major version.
  const RavG* app = RavGGetApplication();
  const int32_t v = app ? app->GetVersion() : 0;
  if (v == 10) return 0;
  if (v == 15) return 1;
  if (v == 30) return 2;
  if (RavGGetVersionMajor() == 4) return 3;
  return -1;
}

RavZString RavGFileDataTrimmed(const RavZString& text) {
  RavZString copy(text);
  copy.Trim();
  return copy;
}

int32_t RavGFileDataSat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The rectangle moved by (dx, dy), saturating at the 32-bit limits.
RavZRect RavGFileDataMoved(const RavZRect& r, int64_t dx, int64_t dy) {
  // The offsets are 64-bit, so each sum is formed without overflow and then clamped. A left edge
  // of 2,147,483,000 moved by 1,000 stops at 2,147,483,647.
  return RavZRect(RavGFileDataSat32(r.left + dx), RavGFileDataSat32(r.top + dy), RavGFileDataSat32(r.right + dx),
                  RavGFileDataSat32(r.bottom + dy));
}

// The parameter's folder is made when it is missing (versioned files lie in
// a sub-folder of the image's folder).
void RavGFileDataMakeFolderOf(RavYPathSpecA& path) {
  RavYPathSpecDirA dir = path.GetDir();
  if (dir.IsValid()) dir.CreateDirectoryTree();
}

}  // namespace

// --- Reading --------------------------------------------------------------------------------

int16_t RavGFileData::ReadDevelopParamOnce() {
  GenerationCheck check(this);
  RavGDevelopParam* fresh = new (std::nothrow) RavGDevelopParam;
  if (!fresh) return -1;
  // The holder takes the new parameter at once, so it is freed on the paths that do not install
  // it.
  ParamHolder P(fresh);
  RavYPathSpecA main;
  GetMainPathA(main);
  if (IsMainDevelopable()) {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::GetDevelopParam() : パラメータのリードにかかる時間(Raw)");
    RavGDevelopParamAppendix* appendix = GetDevelopParamAppendix(false);
    RavERawInfo* raw = GetMainRawInfo(false);
    // Starts at 1, so the camera check below runs only if the reader clears it, that is, when
    // stored values were used.
    uint8_t usedDefaults = 1;
    if (RavGReadDevelopParam(fresh, main, appendix, raw, &usedDefaults, true) == 0) {
      const int32_t type = GetMainDevelopType();
      if (usedDefaults == 0 && !IsDngType(type) && !IsImageDevelopType(type) && !m_bCameraDiffers &&
          appendix) {
        const RavZString fileName = RavGFileDataTrimmed(appendix->CameraName());
        const RavZString paramName = RavGFileDataTrimmed(fresh->Appendix.CameraName());
        // A named camera in the file against an unnamed one in the parameter counts as different.
        // When the file itself gives no name, nothing is concluded.
        if (!fileName.IsEmpty() && paramName.IsEmpty()) {
          m_bCameraDiffers = true;
        } else if (!fileName.IsEmpty() && !paramName.IsEmpty()) {
          // Case and outer blanks do not count: "ABC " and "abc" are the same camera.
          m_bCameraDiffers = strcasecmp(static_cast<const char*>(fileName), static_cast<const char*>(paramName)) != 0;
        }
      }
      // The trimming is adjusted before the parameter is installed. While m_DevelopParam is still
      // empty, GetISMan has no document parameter to apply between the measurements.
      FollowUpTrimming(fresh);
      m_DevelopParam = P;
    }
  } else {
    // The status is not examined here: for files outside the development path the parameter is
    // installed even if nothing could be read into it.
    RavGReadDevelopParam(fresh, main, nullptr, nullptr, nullptr, true);
    m_DevelopParam = P;
  }
  if (m_DevelopParam) {
    // This must follow the installation. SetUserMark then finds a loaded parameter, stores the
    // mark in it, raises the change flag if it differs and clears the pending state.
    if (m_bPendingUserMark) SetUserMark(m_PendingUserMark);
    if (m_ParamSummary.valid) m_DevelopParam->DocumentTag = m_ParamSummary.value;
  }
  return m_DevelopParam ? 0 : -1;
}

// A trimming stored for another placement of the image rectangle follows
// the rectangle: a trimming of a turned image written without its reference
// rectangle, and one whose reference rectangle has the size but not the
// place of the current image rectangle.
void RavGFileData::FollowUpTrimming(RavGDevelopParam* param) {
  const RavZRect T = param->GetRect();
  const RavZRect R = param->GetRect2();
  if (T.IsEmpty()) return;
  if (R.IsEmpty()) {
    if (param->USER_ORIENTATION == 1) return;
    // The shift is the difference between the image origins in the turned and the upright
    // position. With A at (8, 4) and B at (4, 8), a trimming starting at (100, 200) moves to (104,
    // 196). A duplicate is turned upright so that the parameter being read keeps its orientation.
    const RavZRect A = GetImageRectForParam(param);
    RavGDevelopParam* upright = param->Dup();
    if (!upright) return;
    ParamHolder hold(upright);
    upright->SetUserOrientation(1);
    const RavZRect B = GetImageRectForParam(upright);
    if (A.left != B.left || A.top != B.top) {
      const RavZRect moved = RavGFileDataMoved(T, int64_t{A.left} - B.left, int64_t{A.top} - B.top);
      param->SetRect(&moved);
      m_bParamChanged = true;
    }
    return;
  }
  const RavZRect C = GetImageRectForParam(param);
  // Equal size with another origin means that the same image has merely been placed elsewhere.
  // With R starting at (0, 0) and C at (12, 8), a trimming corner at (100, 100) moves to (112,
  // 108). If the sizes differ, the trimming is left as it is.
  if (C != R && C.Width() == R.Width() && C.Height() == R.Height()) {
    const RavZRect moved = RavGFileDataMoved(T, int64_t{C.left} - R.left, int64_t{C.top} - R.top);
    param->SetRect(&moved);
    // The reference is updated together with the trimming. Otherwise the next reading of the saved
    // parameter would find the same difference and move the trimming again.
    param->SetRect2(&C);
    m_bParamChanged = true;
  }
}

int16_t RavGFileData::GetDevelopParam(ParamHolder* out, bool cameraDefault) {
  if (!m_DevelopParam) ReadDevelopParamOnce();
  if (!m_DevelopParam) return -1;
  // The quick read is superseded once the full parameter is there. Pointers obtained earlier from
  // GetDevelopParamFastRead must not be used after this.
  m_FastParam = static_cast<RavGDevelopParam*>(nullptr);
  if (!cameraDefault) {
    if (out) *out = m_DevelopParam;
    return 0;
  }
  if (!IsMainDevelopable()) return -1;
  RavGDevelopParam* made = new (std::nothrow) RavGDevelopParam;
  if (!made) return -1;
  ParamHolder D(made);
  const int16_t st = RavGGetDefaultDevelopParam(made, GetDevelopParamAppendix(false), GetMainRawInfo(false), 0);
  if (st != 0) return st;
  RavGDevelopParam* dup = made->Dup();
  if (!dup) return -1;
  ParamHolder updated(dup);
  // The caller first gets the loaded parameter, and the camera default replaces it only if the
  // update succeeds. The return value is 0 in both cases, and the document's own parameter is not
  // changed.
  if (out) *out = m_DevelopParam;
  if (dup->UpdateFromCameraInfo(m_DevelopParam.Get()) == 0 && out) *out = updated;
  return 0;
}

RavGDevelopParam* RavGFileData::GetCurrentDevelopParam() {
  ParamHolder got;
  if (GetDevelopParam(&got, false) != 0 || !got) {
    m_ParamHistory[0] = static_cast<RavGDevelopParam*>(nullptr);
    return nullptr;
  }
  // The history keeps earlier parameter objects alive, since callers hold plain pointers while
  // SetDevelopParam replaces the loaded one. After A, B, C and D have been handed out, the slots
  // hold D, C, B and A, and a fifth object pushes A out. Asking again for the same object shifts
  // nothing.
  if (got.Get() != m_ParamHistory[0].Get()) {
    m_ParamHistory[3] = m_ParamHistory[2];
    m_ParamHistory[2] = m_ParamHistory[1];
    m_ParamHistory[1] = m_ParamHistory[0];
  }
  m_ParamHistory[0] = got;
  return got.Get();
}

RavGDevelopParam* RavGFileData::GetDevelopParamFastRead() {
  if (!m_FastParam) {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::GetDevelopParamFastRead() : パラメータ取得時間");
    RavGDevelopParam* read = new (std::nothrow) RavGDevelopParam;
    if (!read) return nullptr;
    ParamHolder P(read);
    RavYPathSpecA main;
    GetMainPathA(main);
    if (RavGReadDevelopParam(read, main, nullptr, nullptr, nullptr, true) != 0) {
      // A failed read yields a parameter with reset values, not null, and it is cached like a good
      // one. The file is therefore not tried again until the quick parameter is dropped.
      read->Reset();
    } else if (m_ParamSummary.valid) {
      read->DocumentTag = m_ParamSummary.value;
    }
    m_FastParam = P;
  }
  return m_FastParam.Get();
}

// Reads nothing from the file and may return null, which lets ReleaseCaches use it while it is
// taking the document's state apart.
const RavGDevelopParam* RavGFileData::LoadedOrFastParam() const {
  if (m_DevelopParam) return m_DevelopParam.Get();
  return m_FastParam.Get();
}

int16_t RavGFileData::GetDevelopParamCacheKey(RavZObjContainer<RavGDevelopParamCacheKey>* out, bool /*force*/) {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::GetDevelopParamCacheKey()");
  RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!current) return -1;
  RavGDevelopParamCacheKey* key = new (std::nothrow) RavGDevelopParamCacheKey;
  if (!key) return -1;
  RavZObjContainer<RavGDevelopParamCacheKey> held(key);
  // The record argument is null because only the key is wanted. The key is handed out even when
  // this status is not 0, so callers must check the status before using it.
  const int16_t st = current->MakeUpRawReadParam(nullptr, GetMainRawInfo(false), key);
  if (out) *out = held;
  return st;
}

RavGDevelopParamAppendix* RavGFileData::GetDevelopParamAppendix(bool rebuild) {
  if (!IsMainDevelopable()) return nullptr;
  if (!rebuild && m_Appendix) return m_Appendix.Get();
  RavGDevelopParamAppendix* appendix = new (std::nothrow) RavGDevelopParamAppendix;
  if (!appendix) return nullptr;
  RavZObjContainer<RavGDevelopParamAppendix> held(appendix);
  // A rebuild also reloads the TIFF/EXIF object. If there is none, the appendix is still made and
  // cached, without camera name or exposure values.
  if (RavZTiffExif* exif = GetTiffExif(rebuild, false)) {
    const RavERawInfo* raw = GetMainRawInfo(false);
    // The model text from the raw information takes precedence over the EXIF model.
    if (raw && !raw->m_modelText.IsEmpty()) {
      appendix->SetCameraName(raw->m_modelText);
    } else {
      RavZString model;
      appendix->SetCameraName(exif->GetModel(model, 0) == 0 ? static_cast<const char*>(model) : nullptr);
    }
    // Each value is stored only when positive (the setters store 0 for an
    // absent or non-positive one).
    const int32_t iso = exif->GetISOSpeedRatings();
    appendix->SetISO(iso >= 1 ? static_cast<double>(iso) : 0.0);
    appendix->SetExposureTime(exif->GetEffectiveExposureTime());
    double f = exif->GetFNumber();
    // The negated range test also catches a value that is not a number. An f-number of 0 or 200
    // falls outside the range and is replaced by one derived from the aperture value.
    if (!(f >= 0.1 && f <= 100.0)) f = RavZTiffExifBasicFunctions::RoundApexThirds(exif->GetApertureValue());
    appendix->SetFNumber(f);
    appendix->SetFocalLength(exif->GetFocalLength());
  }
  appendix->SetTiffJpegDevelop(IsImageFileDevelop());
  m_Appendix = held;
  return appendix;
}

// --- Changing -------------------------------------------------------------------------------

void RavGFileData::ReleaseAllDisplayObjects() {
  // Unlike the clearing in SetDevelopParam, this also drops the DCF bitmap. It is used where the
  // image itself, and not just its parameter, may have changed.
  m_FullPreview.SetObject(nullptr);
  m_FullPreviewLayer.SetObject(nullptr);
  m_Preview.SetObject(nullptr);
  m_ThumbnailBitmap.SetObject(nullptr);
  m_DevelopedImage = static_cast<RavZTccb*>(nullptr);
  m_DcfBitmap.SetObject(nullptr);
}

int16_t RavGFileData::SetDevelopParam(const RavGDevelopParam* param, bool keepDisplay) {
  // All bits set means that everything counts as changed. This holds when there is no earlier
  // parameter to compare with and when the parameter is being removed.
  uint32_t mask = 0xFFFFFFFFu;
  int16_t result = 0;
  if (param) {
    RavGDevelopParam* dup = param->Dup();
    if (!dup) return -1;
    ParamHolder made(dup);
    // The comparison has to come before the replacement, which ends the old value. The document
    // stores its own duplicate, so the caller's object stays independent.
    if (m_DevelopParam) mask = m_DevelopParam->Compare(*param);
    m_DevelopParam = made;
    m_ParamSummary.valid = false;
    if (mask == 0) {
      result = 1;
    } else {
      const int32_t id = RavGFileDataParamIdOfVersion();
      // The duplicate is now the loaded parameter, so this changes the document's value and not
      // the caller's.
      if (id >= 0) dup->PARAM_ID = id;
      m_bParamChanged = true;
      // The cached rectangles were measured with the previous parameter, so they are asked for
      // again when next needed.
      m_ImageRect = RavZRect();
      m_ValidRect = RavZRect();
      for (int i = 0; i < 2; ++i) {
        m_ExtraManagers[i] = static_cast<RavEDevelopISManager*>(nullptr);
        m_ExtraImages[i] = static_cast<RavZTccb*>(nullptr);
      }
    }
  } else {
    // Removing the parameter makes the next getter read it from the file again. The change flag is
    // raised and a waiting user mark is discarded.
    m_DevelopParam = static_cast<RavGDevelopParam*>(nullptr);
    m_ParamSummary.valid = false;
    m_ImageRect = RavZRect();
    m_ValidRect = RavZRect();
    m_bParamChanged = true;
    m_bPendingUserMark = false;
  }
  // The flag decides whether bit 0x2000000 counts. If that is the only difference, the thumbnail
  // file and previews go with keepDisplay false and all stay with it true.
  const uint32_t X = keepDisplay ? 0u : 0x2000000u;
  if (IsMainDevelopable() && (mask & (0x11FFFFF8u | X)) != 0) DeleteThumbnailFile();
  // The two masks differ on purpose-relevant bits: 0x1 clears the previews but keeps the thumbnail
  // file. 0x10000000 deletes the file and, in the branch below, clears just the thumbnail bitmap
  // and the developed image.
  if ((mask & (0x41FFFFF9u | X)) != 0) {
    m_FullPreview.SetObject(nullptr);
    m_FullPreviewLayer.SetObject(nullptr);
    m_Preview.SetObject(nullptr);
    m_ThumbnailBitmap.SetObject(nullptr);
    m_DevelopedImage = static_cast<RavZTccb*>(nullptr);
  } else if ((mask & 0x10000000u) != 0) {
    m_ThumbnailBitmap.SetObject(nullptr);
    m_DevelopedImage = static_cast<RavZTccb*>(nullptr);
  }
  return result;
}

int16_t RavGFileData::ResetDevelopParam(ParamHolder* out) {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::ResetDevelopParam() : パラメータのリセットにかかる時間");
  // 1. What the reset keeps.  Without a readable parameter the parameter's
  // own defaults are kept.
  const int32_t mark = GetUserMark();
  // The values to keep are collected before any file is deleted, because these getters may still
  // have to read the parameter from it.
  const int32_t orientation = GetUserOrientation();
  const RavZRect trim = GetTrimRect();
  const RavGDevelopParam defaults;
  bool fullSize = defaults.FULLSIZEMODE;
  RavZString comment;
  int32_t commentMode = defaults.GetUserComment(&comment);
  RavGTiffExifEditInfo exifEdits;
  bool haveExifEdits = false;
  if (const RavGDevelopParam* current = GetCurrentDevelopParam()) {
    fullSize = current->FULLSIZEMODE;
    commentMode = current->GetUserComment(&comment);
    exifEdits = current->ExifEditInfo;
    haveExifEdits = true;
  }
  const int32_t V = RavGGetVersionMajor();
  RavYPathSpecA P1;
  GetParamFilePath(&P1, 1);

  // 2. The files of this version go; an older file still present makes the
  // camera default the new parameter.
  int16_t result = -1;
  // The result stays -1 unless a deletion below succeeds, and -1 leads to the camera default. A
  // settled document therefore leaves the files alone and takes the default.
  if (!m_bParamSettled) {
    if (V == 3) {
      RavYPathSpecA P3;
      GetParamFilePathV3(&P3);
      if (RavYPathSpecUtil::FileExists(P3)) result = RavYPathSpecUtil::DeleteFile(P3);
      // With an older file still there, reading again would bring its settings back. The result is
      // set to -1 to use the camera default instead, and the change flag makes sure that a later
      // write stores it.
      if (RavYPathSpecUtil::FileExists(P1)) {
        m_bParamChanged = true;
        result = -1;
      }
    } else if (V < 3) {
      if (RavYPathSpecUtil::FileExists(P1)) result = RavYPathSpecUtil::DeleteFile(P1);
    } else {
      RavYPathSpecA PV;
      GetParamFilePath(&PV, V);
      if (RavYPathSpecUtil::FileExists(PV)) result = RavYPathSpecUtil::DeleteFile(PV);
      // Looks for files of earlier versions from newest to oldest; step 2 stands for version 1's
      // path. With V at 5, the paths tried are those of 4, 3 and 1, and the first one found ends
      // the search.
      for (int32_t n = V - 1; n >= 2; --n) {
        RavYPathSpecA older;
        GetParamFilePath(&older, n == 2 ? 1 : n);
        if (RavYPathSpecUtil::FileExists(older)) {
          m_bParamChanged = true;
          result = -1;
          break;
        }
      }
    }
  }

  // The EXIF edits go back only from version 4 on, and only if there was a parameter to take them
  // from. The other two values have defaults to fall back on.
  auto putKept = [&](RavGDevelopParam* p) {
    p->SetFullSizeMode(fullSize);
    if (V > 3 && haveExifEdits) p->ImportIniSection(&exifEdits, nullptr);
    p->SetUserComment(commentMode, comment);
  };
  bool reread = result == 0;
  if (!reread) {
    // 3. The camera default.
    if (IsMainDevelopable()) {
      RavGDevelopParam* made = new (std::nothrow) RavGDevelopParam;
      if (!made) return -1;
      ParamHolder D(made);
      result = RavGGetDefaultDevelopParam(made, GetDevelopParamAppendix(false), GetMainRawInfo(false), 0);
      if (result == 0) {
        // The kept values go in before SetDevelopParam, which stores a duplicate. Changes made to
        // this object afterwards would not reach the document.
        putKept(made);
        result = SetDevelopParam(made, false);
        // A result of 1 means that the new parameter equals the old one, which is a success for a
        // reset.
        if (result > 0) result = 0;
      }
    } else {
      // There is no camera default for a file outside the development path, so its parameter is
      // read again.
      reread = true;
    }
  }
  if (reread) {
    // 4. Read again from what the files now give.
    SetDevelopParam(nullptr, false);
    ParamHolder read;
    if (GetDevelopParam(&read, false) == 0 && read) {
      RavGDevelopParam* dup = read->Dup();
      if (!dup) return -1;
      ParamHolder D(dup);
      putKept(dup);
      result = SetDevelopParam(dup, false);
      if (result > 0) result = 0;
    } else {
      result = -1;
    }
  }

  // 5. The kept header values go back in.
  SetUserMark(mark);
  // No orientation is written into the image file here. If the value differs from the new
  // parameter's, SetUserOrientation does write the parameter file at once. The trimming follows
  // afterwards and raises the change flag again if it differs.
  SetUserOrientation(orientation, false, true);
  SetTrimRect(trim.IsEmpty() ? nullptr : &trim);
  if (out) *out = m_DevelopParam;
  return result;
}

int16_t RavGFileData::CopyParamWithMask(const RavGDevelopParam* source, bool doNotSet, ParamHolder* out,
                                        const int32_t* mask, bool clearReplaceDefault, bool setReplaceDefault) {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::CopyParamWithMask() : パラメータのインポートにかかる時間");
  RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!source || !current) return -1;
  if (!source->RAW || !current->RAW) return RAVZ_ST_DP_NOT_RAW;
  ParamHolder W;
  // There are two ways to build the result: a copy of the source fitted to this document's camera
  // information, or a copy of the current parameter that imports the masked sets. Both work on
  // copies, so neither input is changed.
  if (mask && *mask == kRavGFileDataWholeSource) {
    W = source->Dup();
    if (!W) return -1;
    const int16_t st = W->UpdateFromCameraInfo(current);
    if (st != 0) return st;
  } else {
    W = current->Dup();
    if (!W) return -1;
    RavERawInfo* raw = GetMainRawInfo(false);
    bool carryTrimming = false;
    int16_t st = 0;
    if (!mask) {
      st = W->Import(source, raw, &kRavGFileDataImportMask, nullptr);
    } else {
      int32_t m = *mask;
      // If the source has both rectangles, the trimming is taken out of the import and converted
      // below, because its plain coordinates suit the source image. Without them the bit stays in
      // and Import handles it.
      if ((m & kRavGFileDataTrimBit) != 0 && !source->DocRect1.IsEmpty() && !source->DocRect2.IsEmpty()) {
        m &= ~kRavGFileDataTrimBit;
        carryTrimming = true;
      }
      st = W->Import(source, raw, &m, nullptr);
    }
    if (st != 0) return st;
    if (carryTrimming) {
      // 4. The source's trimming relative to the centre of its reference,
      // turned when the two images stand differently, placed at the centre
      // of this image's valid rectangle.
      const RavZRect S = source->DocRect2;
      const RavZRect T = source->GetRect();
      const bool M = source->FULLSIZEMODE;
      if (!T.IsEmpty()) {
        const RavZRect I = GetMainImageRect(false);
        const RavZRect Vr = GetMainImageValidRect(false);
        RavZPoint sc, vc;
        S.GetCenter(&sc);
        Vr.GetCenter(&vc);
        // The corners become offsets from the centre of the source's reference. With a reference
        // of 6000 by 4000 at the origin, the centre is (3000, 2000), and a trimming of (1000,
        // 1000, 5000, 3000) becomes (-2000, -1000, 2000, 1000).
        int64_t l = int64_t{T.left} - sc.x, t = int64_t{T.top} - sc.y;
        int64_t r = int64_t{T.right} - sc.x, b = int64_t{T.bottom} - sc.y;
        const bool sWide = S.Width() > S.Height(), sTall = S.Width() < S.Height();
        const bool vWide = Vr.Width() > Vr.Height(), vTall = Vr.Width() < Vr.Height();
        // The axes are exchanged only if one image is wide and the other tall; a square one causes
        // no exchange. The offsets above become (-1000, -2000, 1000, 2000), which around a centre
        // of (2000, 3000) gives (1000, 1000, 3000, 5000).
        if ((sWide && vTall) || (sTall && vWide)) {
          std::swap(l, t);
          std::swap(r, b);
        }
        const RavZRect U(RavGFileDataSat32(l + vc.x), RavGFileDataSat32(t + vc.y), RavGFileDataSat32(r + vc.x),
                         RavGFileDataSat32(b + vc.y));
        // In full-size mode the trimming may reach to the edges of the whole image rectangle,
        // otherwise just to those of the valid rectangle.
        const RavZRect F = M ? I : Vr;
        // The union equals the frame exactly when the trimming lies inside it. A trimming that
        // would stick out is dropped without an error, and the copy keeps this document's own
        // trimming and mode.
        if ((F | U) == F) {
          W->SetRect(&U);
          W->SetFullSizeMode(M);
        }
      } else {
        // An empty trimming in the source is carried over as well, by clearing the one here.
        W->SetRect(nullptr);
        W->SetFullSizeMode(M);
      }
    }
  }
  // If both flags are given, clearing wins.
  if (clearReplaceDefault) {
    W->REPLACEDEFAULT = false;
  } else if (setReplaceDefault) {
    W->REPLACEDEFAULT = true;
  }
  if (!doNotSet) {
    // A result of 1, for an equal parameter, is accepted. The document stores a duplicate, so the
    // object handed out below is separate from the loaded one.
    const int16_t st = SetDevelopParam(W.Get(), false);
    if (st < 0) return st;
  }
  if (out) *out = W;
  return 0;
}

// Returns 0 after writing, 1 when there was nothing to write and a negative status on failure. The
// change flag stays raised on failure, so a later call tries again.
int16_t RavGFileData::WriteDevelopParam() {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::WriteDevelopParam() : パラメータのライトが必要かどうか判定後に書き込む時間");
  if (m_bParamSettled) return 1;
  if ((!m_DevelopParam || !m_bParamChanged) && !m_bPendingUserMark) return 1;
  // A user mark may be waiting without a loaded parameter. Reading the parameter here puts the
  // mark into it, through ReadDevelopParamOnce.
  if (!m_DevelopParam) GetCurrentDevelopParam();
  if (!m_DevelopParam) {
    // A change or a pending mark is recorded, yet no parameter can be had:
    // nothing is written, and the caller learns that it was not.
    RavYDebugLogGlobal().Trace("RavGFileData::WriteDevelopParam() 自己矛盾", "RavGFileData", __LINE__);
    return -1;
  }
  // A holder of its own keeps this parameter alive while the calls below fetch further information
  // for the document.
  const ParamHolder current = m_DevelopParam;
  const bool blockForm = (RavGGetParamWriteOption() & 1) != 0;
  RavYPathSpecA main;
  GetMainPathA(main);
  const int32_t V = RavGGetVersionMajor();
  int16_t status = 1;
  if (IsMainDevelopable()) {
    RavGDevelopParamAppendix* appendix = GetDevelopParamAppendix(false);
    RavGDevelopParam fresh;
    // The file is read back and compared, so a change that was undone in the meantime causes no
    // write. The status then stays at 1 and the change flag is still cleared at the end.
    const bool same = RavGReadDevelopParam(&fresh, main, appendix, GetMainRawInfo(false), nullptr, true) == 0 &&
                      current->IsAllEqual(fresh);
    if (!same) {
      RavGDevelopParam* copy = current->Dup();
      if (!copy) return -1;
      ParamHolder held(copy);
      // The appendix and the reference rectangle go into the copy that is written, not into the
      // loaded parameter. FollowUpTrimming compares this rectangle with the current one at the
      // next reading.
      if (appendix) copy->SetAppendix(appendix);
      const RavZRect image = GetMainImageRect(false);
      if (!image.IsEmpty()) copy->SetRect2(&image);
      RavYPathSpecA path;
      GetParamFilePath(&path, V >= 4 ? V : (RavGIsVersion3OrLater() ? 3 : 1));
      if (!path.IsValid()) return -1;
      RavGFileDataMakeFolderOf(path);
      RAVY_PERFORMANCE_SCOPE("RavGFileData::WriteDevelopParam() : RavGDevelopParam::WriteFile() にかかる時間");
      status = copy->WriteFile(path, blockForm);
      // The early return skips the thumbnail and keeps the change flag raised. When nothing had to
      // be written, the thumbnail step below still runs.
      if (status != 0) return status;
    }
    WriteDevelopedThumbnail(false, false, nullptr);
  } else {
    RavGDevelopParam fresh;
    const bool same = RavGReadDevelopParam(&fresh, main, nullptr, nullptr, nullptr, true) == 0 &&
                      current->Compare(fresh) == 0;
    if (!same) {
      RavYPathSpecA path;
      GetParamFilePath(&path, RavGIsVersion3OrLater() ? 3 : 1);
      if (!path.IsValid()) return -1;
      RavGFileDataMakeFolderOf(path);
      RAVY_PERFORMANCE_SCOPE("RavGFileData::WriteDevelopParam() : RavGDevelopParam::WriteFile() にかかる時間");
      status = current->WriteFile(path, blockForm);
    }
  }
  if (status >= 0) m_bParamChanged = false;
  return status;
}

// --- Header values ----------------------------------------------------------------------------

int32_t RavGFileData::GetUserMark() {
  // A loaded parameter comes first, then a mark waiting to be stored, and the quick read of the
  // file last.
  if (m_DevelopParam) return m_DevelopParam->USER_MARK;
  if (m_bPendingUserMark) return m_PendingUserMark;
  const RavGDevelopParam* fast = GetDevelopParamFastRead();
  return fast ? fast->USER_MARK : 0;
}

int16_t RavGFileData::SetUserMark(int32_t mark) {
  if (m_DevelopParam) {
    // The mark is changed in the loaded object itself, without SetDevelopParam, so no preview or
    // cached rectangle is dropped for it.
    if (m_DevelopParam->USER_MARK != mark) {
      m_DevelopParam->USER_MARK = mark;
      m_bParamChanged = true;
    }
    m_bPendingUserMark = false;
    return 0;
  }
  const RavGDevelopParam* fast = GetDevelopParamFastRead();
  // Without a loaded parameter, a mark that differs from the file's is set aside. It is stored
  // when the parameter is next read in full.
  if (!fast || fast->USER_MARK != mark) {
    m_PendingUserMark = mark;
    m_bPendingUserMark = true;
  }
  return 0;
}

int32_t RavGFileData::GetUserOrientation() {
  if (m_DevelopParam) return m_DevelopParam->USER_ORIENTATION;
  const RavGDevelopParam* fast = GetDevelopParamFastRead();
  return fast ? fast->USER_ORIENTATION : 1;
}

int16_t RavGFileData::SetUserOrientation(int32_t orientation, bool write, bool /*turnTrimming*/) {
  // 1. The orientation is never written into a raw file other than a DNG.
  const int32_t type = GetMainDevelopType();
  if (write && IsMainDevelopable() && !IsDngType(type) && !IsImageDevelopType(type)) write = false;
  // 2.
  if (!RavZTiffExifBasicFunctions::IsValidOrientation(orientation)) return -1;
  // 3. Into the file: the image itself now stands as asked.
  if (write) {
    const int16_t st = WriteOrientationToFile(orientation);
    if (st != 0) return st;
    // The turn is now part of the file, so the parameter must ask for none. For a request of 6,
    // the file takes up the turn and the parameter gets 1; keeping 6 would turn the image twice.
    orientation = 1;
  }
  // 4. The parameter.  The turn flag asks for a turned trimming rectangle;
  // callers set the trimming themselves afterwards, so nothing is computed.
  RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!current) return -1;
  // The parameter may already be right while the file has just been turned. The previews then
  // still show the old position and have to go.
  if (orientation == current->USER_ORIENTATION) {
    if (!write) return 0;
    ReleaseAllDisplayObjects();
  } else {
    // Two duplicates are needed: one to change and one to go back to if the parameter cannot be
    // written.
    RavGDevelopParam* oldCopy = current->Dup();
    RavGDevelopParam* newCopy = current->Dup();
    ParamHolder heldOld(oldCopy), heldNew(newCopy);
    if (!oldCopy || !newCopy) return -1;
    newCopy->SetUserOrientation(orientation);
    SetDevelopParam(newCopy, false);
    const int16_t st = WriteDevelopParam();
    if (st < 0) {
      if (write) {
        // The file already holds the orientation: going back to the old
        // parameter would turn the image twice.  The new parameter stays,
        // marked changed, so that a later write tries again.
        m_bParamChanged = true;
        ReleaseAllDisplayObjects();
      } else {
        // The file was not touched in this case, so the old parameter still matches it and can be
        // restored.
        SetDevelopParam(oldCopy, false);
      }
      return st;
    }
    ReleaseAllDisplayObjects();
    if (st != 0) return st;
  }
  // 5.
  if (write && IsDngType(type)) return DeleteThumbnailFile();
  return 0;
}

RavZRect RavGFileData::GetTrimRect() {
  if (!IsMainDevelopable()) return RavZRect();
  if (m_DevelopParam) return m_DevelopParam->GetRect();
  // The summary left by ReleaseCaches answers without opening the file, provided that no quick
  // parameter has been read since.
  if (!m_FastParam && m_ParamSummary.valid) return m_ParamSummary.trimRect;
  const RavGDevelopParam* fast = GetDevelopParamFastRead();
  return fast ? fast->GetRect() : RavZRect();
}

int16_t RavGFileData::SetTrimRect(const RavZRect* rect) {
  if (!IsMainDevelopable()) return -1;
  RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!current) return -1;
  // The change is made in a duplicate because SetDevelopParam compares old and new. With the
  // loaded object edited in place it would find no difference, and the cached rectangles and
  // previews would stay.
  RavGDevelopParam* copy = current->Dup();
  if (!copy) return -1;
  ParamHolder held(copy);
  const int16_t st = copy->SetRect(rect);
  if (st == 0) SetDevelopParam(copy, false);
  return st;
}

// Works on a loaded parameter and does not read one. The change flag is left alone, so a new time
// by itself causes no write.
int16_t RavGFileData::SetUpdateTime(const RavYDateTime* time) {
  if (!m_DevelopParam) return -1;
  const RavYDateTime t = time ? *time : RavYDateTime::NowLocal();
  if (!t.IsValid()) return -1;
  m_DevelopParam->UPDATETIME = t;
  return 0;
}

int16_t RavGFileData::SetLock(uint8_t lock) {
  RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!current) return -1;
  // Any value other than 0 counts as locked. The change flag is raised on a real difference only,
  // so repeating a call does not cause a write.
  if (current->LOCK != (lock != 0)) {
    current->LOCK = lock != 0;
    m_bParamChanged = true;
  }
  return 0;
}

int32_t RavGFileData::GetColorModeValue() {
  if (!IsMainDevelopable()) return -1;
  const RavGDevelopParam* current = GetCurrentDevelopParam();
  return current ? current->CM.GetCurrentCS() : -1;
}

// --- Exchanges ----------------------------------------------------------------------------------

int16_t RavGFileData::CopyFrom(const RavGFileData& other) {
  // The flags are set after the state is copied, since they must not come from the other document.
  // Being settled, the copy writes no parameter file, and a reset leaves the files in place.
  CopyState(other);
  m_bParamChanged = false;
  m_bParamSettled = true;
  return 0;
}

int16_t RavGFileData::Assign(const RavGFileData& other) { return CopyFrom(other); }
int16_t RavGFileData::RestoreFrom(const RavGFileData& other) { return CopyFrom(other); }

namespace {

// The brightness and white-balance values the user sees agree.
bool RavGFileDataUIAgree(const RavGDevelopParam& a, const RavGDevelopParam& b) {
  const RavGDevelopParamUI ua(a);
  const RavGDevelopParamUI ub(b);
  if (!RavZEqualRel(ua.GetBrightnessValue(), ub.GetBrightnessValue(), 1e-10)) return false;
  int32_t hueA = 0, hueB = 0;
  double strengthA = 0, strengthB = 0;
  const bool okA = ua.GetWBHueAngle(&hueA, &strengthA);
  const bool okB = ub.GetWBHueAngle(&hueB, &strengthB);
  if (okA && okB) return hueA == hueB && RavZEqualRel(strengthA, strengthB, 1e-10);
  // If either side yields no hue angle, there is nothing to compare, and the brightness test alone
  // decides.
  return true;
}

}  // namespace

int16_t RavGFileData::MergeFrom(RavGFileData& other, bool write) {
  if (other.m_Generation != m_Generation) return -1;
  // 1.
  if (!m_TiffExif) m_TiffExif = other.m_TiffExif;
  // The holders are filled only where they are empty, so information this document has already
  // read is kept.
  if (!m_Appendix) m_Appendix = other.m_Appendix;
  if (!m_ImageInfo) m_ImageInfo = other.m_ImageInfo;
  const int32_t major = RavGGetVersionMajor();
  // 2.
  const bool countsEqual = m_ChangeCount == other.m_ChangeCount;
  // Equal change counts are taken as agreement without comparing. Otherwise both parameters are
  // needed, and a missing one counts as a difference.
  bool equal = countsEqual;
  if (!equal) {
    const RavGDevelopParam* a = GetCurrentDevelopParam();
    const RavGDevelopParam* b = other.GetCurrentDevelopParam();
    if (a && b) {
      const uint32_t mask = a->Compare(*b);
      if (major < 3) {
        // Up to version 2 just bits 3 to 24 decide, so a mask of 0x2000000 passes as equal. From
        // version 3 on, that same mask passes only if the values shown to the user agree.
        equal = (mask & 0x1FFFFF8u) == 0;
      } else {
        equal = (mask & 0x11FFFFF8u) == 0 && ((mask & 0x2000000u) == 0 || RavGFileDataUIAgree(*a, *b));
      }
    }
  }
  int16_t result = 0;
  // Both flags are saved here because CopyState below brings in those of the other document.
  const bool settled = m_bParamSettled;
  const bool changed = m_bParamChanged;
  if (major < 3) {
    // 3.
    bool keptChanged = changed;
    if (equal) {
      if (other.m_bTakeChanged) {
        // The duty to store the change passes to this document: the other one's flag is cleared
        // and this one's is raised for the write that follows.
        other.m_bParamChanged = false;
        keptChanged = true;
      }
      CopyState(other);
      m_bParamSettled = settled;
      m_bParamChanged = keptChanged;
    } else {
      // The other document's version is given up, including its thumbnail file and its unsaved
      // change. This document's parameter is kept and written below.
      other.DeleteThumbnailFile();
      other.m_bParamChanged = false;
    }
    const int16_t st = WriteDevelopParam();
    result = st < 0 ? st : 0;
  } else if (equal) {
    // 4.
    bool C = changed;
    bool keptChanged = changed;
    ParamHolder imported;
    if (other.m_bTakeChanged) {
      other.m_bParamChanged = false;
      keptChanged = true;
      // C stays true only for an unsaved change of this document's own. In that case nothing is
      // written here and the change stays recorded for a later write.
      C = false;
      if (!countsEqual) {
        const RavGDevelopParam* mine = GetCurrentDevelopParam();
        const RavGDevelopParam* theirs = other.GetCurrentDevelopParam();
        if (mine && theirs) {
          // The import must be worked out before CopyState, which replaces this document's
          // parameter. It brings the other's development settings into a copy of the own one,
          // without the sets that the mask leaves out.
          imported = mine->Dup();
          if (imported) imported->Import(theirs, GetMainRawInfo(false), &kRavGFileDataImportMask, nullptr);
        }
      }
    }
    const int32_t mark = GetUserMark();
    const int32_t ownCount = m_ChangeCount;
    CopyState(other);
    m_bParamSettled = settled;
    m_bParamChanged = keptChanged;
    // The display is kept, so previews that came with the other document's state survive a
    // difference in bit 0x2000000. The own mark and change count are put back afterwards.
    if (imported) SetDevelopParam(imported.Get(), true);
    SetUserMark(mark);
    m_ChangeCount = ownCount;
    if (!C) {
      if (write) {
        const int16_t st = WriteDevelopParam();
        if (st < 0) result = st;
      }
      if (result == 0) WriteDevelopedThumbnail(false, false, nullptr);
    }
  } else {
    // 5.
    other.DeleteThumbnailFile();
    other.m_bParamChanged = false;
    // A result of 1 tells the caller that the parameters differed and were not merged. It is not a
    // failure.
    result = 1;
  }
  // 6.
  other.m_bParamSettled = true;
  return result;
}

int16_t RavGFileData::UpdateFrom(RavGFileData& other) {
  if (other.m_Generation != m_Generation) return -1;
  const RavGDevelopParam* theirs = other.GetCurrentDevelopParam();
  if (!theirs) return -1;
  const RavGDevelopParam* mine = GetCurrentDevelopParam();
  if (!mine) return -1;
  ParamHolder D(theirs->Dup());
  ParamHolder E(mine->Dup());
  if (!D || !E) return -1;
  // The other parameter is first fitted to this document's camera information and then pasted into
  // a copy of the own one, which keeps its lens-dependent records. Both steps work on duplicates.
  int16_t first = D->UpdateFromCameraInfo(mine);
  int16_t st = E->PasteFromKeepingLensRecords(D.Get(), GetMainRawInfo(false), nullptr);
  // The earliest failure is kept and the remaining steps still run. If the first call gives -1 and
  // the paste 0, the final result is -1.
  if (first >= 0) first = st;
  st = SetDevelopParam(E.Get(), false);
  if (first >= 0 && st < 0) first = st;
  const bool settled = m_bParamSettled;
  // Saved after the first SetDevelopParam, so a change raised by it is included and survives
  // CopyState.
  const bool changed = m_bParamChanged;
  CopyState(other);
  m_bParamSettled = settled;
  m_bParamChanged = changed;
  // CopyState has brought in the other document's parameter, so the combined one is set a second
  // time.
  st = SetDevelopParam(E.Get(), false);
  if (first >= 0 && st < 0) first = st;
  return first < 0 ? first : int16_t{0};
}

int16_t RavGFileData::TakeAutoResultFrom(RavGFileData& other) {
  if (other.m_Generation != m_Generation) return -1;
  const RavGDevelopParam* mine = GetCurrentDevelopParam();
  const RavGDevelopParam* theirs = other.GetCurrentDevelopParam();
  if (!mine || !theirs) return -1;
  // A return of 1 means that nothing was missing and nothing was taken. If the other document
  // lacks automatic records too, it has nothing to give and the call fails.
  if (!mine->HasMissingAutoRecords()) return 1;
  if (theirs->HasMissingAutoRecords()) return -1;
  ParamHolder D(mine->Dup());
  if (!D) return -1;
  if (RavGGetVersionMajor() >= 3) {
    const int32_t m = D->WB.GetMethod();
    if (m >= 0 && D->WB.IsSpecialMethod(static_cast<uint32_t>(m))) {
      const int32_t from = D->GetTiffJpegDevelop() ? RavGDPTypeDefine::WB_JPEG_SET : RavGDPTypeDefine::WB_K_FINE;
      // The base record is copied before its set flag is cleared, so the record it came from stays
      // as it is. The copy goes into the slot of the special method in use.
      RavGDPWB record(*D->WB.GetRecord(static_cast<uint32_t>(from)));
      record.bSet = false;
      D->WB.SetRecord(static_cast<uint32_t>(m), &record, false);
    }
  }
  const int16_t st = D->UpdateFromCameraInfo(theirs);
  if (st != 0) return st;
  const bool settled = m_bParamSettled;
  CopyState(other);
  m_bParamSettled = settled;
  // Raised by hand because SetDevelopParam compares with the parameter that CopyState has just
  // brought in. If the two are equal it raises no flag, and the write below would be skipped.
  m_bParamChanged = true;
  const int16_t set = SetDevelopParam(D.Get(), true);
  WriteDevelopParam();
  // The status of setting the parameter is returned, where 1 means that it was equal. The outcome
  // of the write is not reported, and after a failed one the change flag is still raised.
  return set;
}

int16_t RavGFileData::TakeDevelopedResultFrom(RavGFileData& other) {
  if (other.m_Generation != m_Generation) return -1;
  if (!other.m_DevelopedResult || !other.m_ResultParam || other.m_ResultState != 1) return -1;
  const RavGDevelopParam* theirs = other.GetCurrentDevelopParam();
  // The developed image fits only the parameter it was made with. That parameter must still equal
  // the other document's current one and, below, this document's as well, or the image would show
  // different settings.
  if (!theirs || *other.m_ResultParam.Get() != *theirs) return -1;
  const RavGDevelopParam* mine = GetCurrentDevelopParam();
  if (!mine || *mine != *other.m_ResultParam.Get()) return -1;
  // The image and its parameter are taken together with the state and flag, so a later exchange
  // from this document can make the same checks.
  m_DevelopedResult = other.m_DevelopedResult;
  m_ResultParam = other.m_ResultParam;
  m_ResultState = other.m_ResultState;
  m_ResultFlag = other.m_ResultFlag;
  return 0;
}
