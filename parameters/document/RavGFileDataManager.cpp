// The document's development managers: the main manager with its re-use
// of the auxiliary managers' built stages, the image information, TIFF/EXIF
// object and rectangles of the main file (through the main manager or a
// one-off development), the orientation written into the file, the scan
// and display managers, and the release of managers and caches.
#include <algorithm>
#include <climits>
#include <new>

#include "RavE/manager/RavEDevelopChain.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGFileData.h"

namespace {

// The argument is 64-bit so that callers can widen before they calculate. A result of
// 3,000,000,000 comes back as 2,147,483,647 instead of wrapping to a negative coordinate.
int32_t RavGFileDataManagerSat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Without an application object the answer is false, which sends the information getters down the
// one-off development path.
bool RavGIsInfoThroughManager() {
  const RavG* app = RavGGetApplication();
  return app && app->m_InfoThroughManager;
}

// The lock is a function-local static, so all documents share one lock and it is built at the
// first call. GetISMan takes it with TryLock.
RavZSemaphoreXSpin& RavGFileDataReuseLock() {
  static RavZSemaphoreXSpin lock;
  return lock;
}

// --- The main manager -----------------------------------------------------------------------

int16_t RavGFileData::ApplyParamToManager(RavEDevelopISManager* manager, const RavGDevelopParam* param,
                                          const RavERawInfo* raw) {
  // Returns 0 when the manager accepted the parameter, -1 for a missing manager or parameter, and
  // otherwise the status of the step that failed. The callers run GetLastServer on 0 alone, so a
  // refused parameter does not start a development.
  if (!manager || !param) return -1;
  RavBRawReadParam record;
  const int16_t st = param->MakeUpRawReadParam(&record, raw, nullptr);
  if (st != 0) return st;
  return manager->SetDevelopParam(&record, -2, 1, param->USER_ORIENTATION);
}

// A return of 0 means that the document holds a main manager. It does not promise that the
// parameter was applied, since that step's status is dropped. The open status comes back when
// there is no manager, and it starts at -1 so that a failed allocation also reports an error.
int16_t RavGFileData::GetISMan(ManagerHolder* out, bool reopen, bool withParam, bool /*cameraForm*/) {
  int16_t openStatus = -1;
  if (reopen || !m_MainManager) {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::GetISMan() : 取得時間");
    RavEDevelopISManager* made = new (std::nothrow) RavEDevelopISManager;
    ManagerHolder M(made);
    // The new manager replaces the old one before the source is opened, so a failed reopen leaves
    // the document with none. Storing it early also matters for GetDefaultRawReadParam below: that
    // call can come back into GetISMan through GetMainRawInfo, and it must find this manager
    // instead of opening another.
    m_MainManager = M;
    if (made) {
      // A headerless raw file needs its layout before the source opens.
      if (m_DevelopParam && m_DevelopParam->bGenericRaw) {
        // No raw information can be passed yet because the source is still closed. The last
        // argument is 1 here, where ApplyParamToManager passes the user's orientation.
        RavBRawReadParam record;
        if (m_DevelopParam->MakeUpRawReadParam(&record, nullptr, nullptr) == 0)
          made->SetDevelopParam(&record, -2, 1, 1);
      }
      RavYPathSpecA main;
      GetMainPathA(main);
      openStatus = main.IsValid() ? made->OpenDevelopSource(&main, nullptr, 0) : int16_t{-1};
    }
    if (!made || openStatus != 0) {
      m_MainManager = static_cast<RavEDevelopISManager*>(nullptr);
    } else {
      made->SetStageSwitches(2, 2, 2, 2, 0);
      RavBRawReadParam defaults;
      if (GetDefaultRawReadParam(&defaults) == 0) made->SetRawReadParam(defaults);
      made->MarkDirty();
      made->InvalidateAllStages();
      // Stages already built elsewhere are taken over to save developing them again, from the scan
      // manager first and from the display manager otherwise. This has to happen before the
      // display manager is released below.
      if (m_ScanManager && m_ScanManager->HasBuiltChain()) {
        made->AdoptCachedResults(m_ScanManager.Get(), 0);
      } else if (m_DisplayManager && m_DisplayManager->HasBuiltChain()) {
        made->AdoptCachedResults(m_DisplayManager.Get(), 0);
      }
      // These managers belong to the previous main manager. The display manager is made again on
      // demand as a duplicate of the new one, while the scan manager has its own opening of the
      // source and stays.
      m_HalfSizeManager = static_cast<RavEDevelopISManager*>(nullptr);
      m_QuarterSizeManager = static_cast<RavEDevelopISManager*>(nullptr);
      m_DisplayManager = static_cast<RavEDevelopISManager*>(nullptr);
    }
  } else {
    // Re-use: catching up with an auxiliary manager's built stages is only
    // tried, never waited for.
    RavZSemaphoreXSpin& lock = RavGFileDataReuseLock();
    // When the lock is taken, the main manager is handed out as it is. PrepareDisplayManager can
    // re-enter GetISMan through GetMainRawInfo while this thread holds the lock, so this line can
    // be reached a second time in one call.
    if (lock.TryLock(__LINE__, "RavGFileData")) {
      RavEDevelopISManager* main = m_MainManager.Get();
      if (!main->HasBuiltChain()) {
        bool adopted = false;
        if (m_ScanManager) {
          RavZObjContainerLock scanLock;
          // Without force or a parameter read, this brings the existing scan manager up to the
          // parameter the document already holds. Its status is ignored because the built chain is
          // tested directly afterwards.
          PrepareScanManager(&scanLock, false, false, false);
          if (m_ScanManager && m_ScanManager->HasBuiltChain()) {
            main->AdoptCachedResults(m_ScanManager.Get(), 0);
            adopted = true;
          }
        }
        if (!adopted && m_DisplayManager) {
          ManagerHolder display;
          PrepareDisplayManager(&display, false);
          if (m_DisplayManager && m_DisplayManager->HasBuiltChain()) main->AdoptCachedResults(m_DisplayManager.Get(), 0);
        }
      }
      lock.Unlock();
    }
  }
  if (out) *out = m_MainManager;
  // An open that failed ends here with its non-zero status, after the caller's holder has been set
  // to empty.
  if (!m_MainManager) return openStatus;
  // Reading comes before applying. FollowUpTrimming may measure rectangles through this same
  // manager with another parameter set in it, and the block below then puts the document's own
  // parameter in.
  if (withParam) GetDevelopParam(nullptr, false);
  if (m_DevelopParam) {
    RavEDevelopISManager* main = m_MainManager.Get();
    const RavEImageInfo* info = main->GetInputImageInfo();
    const RavERawInfo* raw = info ? info->GetRawInfo() : nullptr;
    if (raw && ApplyParamToManager(main, m_DevelopParam.Get(), raw) == 0) main->GetLastServer(nullptr, 0, 0);
  }
  return 0;
}

int16_t RavGFileData::DevelopPathToTccb(RavZObjContainer<RavEImageServerTccb>* result, const RavBRawReadParam* record,
                                        int32_t flags, uint8_t applyFileOrientation, int32_t outputFormat,
                                        uint8_t renderMode, RavZProgress* progress, const RavZRect* rect,
                                        int32_t orientation, int32_t reduction, uint8_t useManager,
                                        int32_t imageIndex, RavZObjContainer<RavEDevelopISManager>* managerContainer) {
  // An invalid path is refused before any development starts. The trailing null arguments leave
  // the optional outputs and inputs of the entry point unused.
  RavYPathSpecA path;
  GetMainPathA(path);
  if (!path.IsValid()) return -1;
  return RavEDevelopToTccb(result, &path, record, flags, applyFileOrientation, outputFormat, renderMode, progress,
                           rect, orientation, reduction, useManager, imageIndex, managerContainer, nullptr, nullptr,
                           nullptr, nullptr);
}

// --- TIFF/EXIF object and image information ---------------------------------------------------------

RavZTiffExif* RavGFileData::GetTiffExif(bool reload, bool cachedOnly) {
  // With cachedOnly set nothing is read, even if reload is set too, and the result may be null.
  if (cachedOnly || (!reload && m_TiffExif)) return m_TiffExif.Get();
  // When image information is already held, its TIFF/EXIF object is used and the file is not
  // parsed here. Information that is not held is not fetched for this purpose; the file is parsed
  // instead.
  if (m_ImageInfo && IsMainDevelopable()) {
    RavEImageInfo* info = GetMainImageInfo(reload);
    if (!info) return m_TiffExif.Get();
    const RavZTiffExif* exif = info->GetTiffExif();
    // The object inside the image information goes away with it, so the document keeps a duplicate
    // with a life of its own.
    m_TiffExif = exif ? exif->Dup() : nullptr;
    return m_TiffExif.Get();
  }
  RavZObjContainer<RavZTiffExif> parser;
  RavYPathSpecA main;
  GetMainPathA(main);
  RavZObjContainer<RavZStorage> storage;
  // The parser is tested first, so the storage is opened only when something can read it. A
  // failure here also drops the object held before, and a later call tries the file again.
  if (RavECreateMakerNoteParser(&parser, GetMainDevelopType()) != 0 || !parser ||
      OpenFileStorage(&storage, main, 1) != 0) {
    m_TiffExif = static_cast<RavZTiffExif*>(nullptr);
    return nullptr;
  }
  m_TiffExif = parser->Read(storage.Get()) == 0 ? parser.Get() : nullptr;
  CloseFileStorage(&storage);
  return m_TiffExif.Get();
}

// Parses the file afresh and, when storageOut is given, hands the storage back still open. The
// caller must then close it with CloseFileStorage. On failure the result is null and the cached
// TIFF/EXIF object stays as it was.
RavZTiffExif* RavGFileData::ReadTiffExif(RavZObjContainer<RavZStorage>* storageOut) {
  RavZObjContainer<RavZTiffExif> parser;
  RavYPathSpecA main;
  GetMainPathA(main);
  RavZObjContainer<RavZStorage> storage;
  if (RavECreateMakerNoteParser(&parser, GetMainDevelopType()) != 0 || !parser ||
      OpenFileStorage(&storage, main, 2) != 0)
    return nullptr;
  if (parser->Read(storage.Get()) != 0) {
    CloseFileStorage(&storage);
    return nullptr;
  }
  m_TiffExif = parser;
  if (storageOut) *storageOut = storage;
  // The image information must go as well. GetTiffExif would otherwise copy its object from it,
  // and WriteOrientationToFile relies on GetTiffExif parsing the file again to check what was
  // written.
  m_ImageInfo = static_cast<RavEImageInfo*>(nullptr);
  return m_TiffExif.Get();
}

// The pointer goes with the cached image information. Do not keep it across a reload or
// ReleaseCaches.
RavERawInfo* RavGFileData::GetMainRawInfo(bool reload) {
  RavEImageInfo* info = GetMainImageInfo(reload);
  return info ? info->GetRawInfo() : nullptr;
}

RavEImageInfo* RavGFileData::GetMainImageInfo(bool reload) {
  // A recorded failure holds for a reload too, so a file that cannot be developed is not opened
  // again on each request.
  if (m_bImageInfoFailed) return m_ImageInfo.Get();
  if (!reload && m_ImageInfo) return m_ImageInfo.Get();
  if (RavGIsInfoThroughManager() && IsMainDevelopable()) {
    RAVY_PERFORMANCE_SCOPE(
        "RavGFileData::GetMainImageInfo() : RavEDevelopISManager::GetImageInfo() で ImageInfo を取得する時間");
    GenerationCheck check(this);
    ManagerHolder manager;
    RavEImageInfo* copy = nullptr;
    // The parameter must not be requested here. ReadDevelopParamOnce itself asks for the raw
    // information, so reading it from this point would call back into this method before
    // m_ImageInfo is filled.
    if (GetISMan(&manager, reload, false, true) == 0 && manager) {
      // A clone is cached because the manager's own information ends with the manager, which may
      // be replaced or released at any later time.
      if (const RavEImageInfo* info = manager->GetInputImageInfo()) copy = info->Clone();
    }
    m_ImageInfo = copy;
  } else {
    RavZObjContainer<RavEImageServerTccb> stage;
    RavEImageInfo* copy = nullptr;
    if (DevelopPathToTccb(&stage, nullptr, 0, 1, -2, 0, nullptr, nullptr, GetUserOrientation(), 0,
                          RavGIsInfoThroughManager() ? 1 : 0, -1, nullptr) == 0 &&
        stage) {
      if (const RavEImageInfo* info = stage->GetImageInfo()) copy = info->Clone();
    }
    m_ImageInfo = copy;
  }
  if (!m_ImageInfo) m_bImageInfoFailed = true;
  return m_ImageInfo.Get();
}

// --- Rectangles and orientation ------------------------------------------------------------------

namespace {

// The image rectangle (valid false) or valid rectangle (valid true) of the
// main file, with the twin's cache filled from a one-off development.
RavZRect RavGFileDataMainRect(RavGFileData& doc, bool reload, bool valid) {
  RavZRect& cache = valid ? doc.m_ValidRect : doc.m_ImageRect;
  RavZRect& twin = valid ? doc.m_ImageRect : doc.m_ValidRect;
  if (doc.m_bImageInfoFailed) return RavZRect();
  // An empty rectangle counts as not cached, so the question is put again on the next call.
  if (!reload && !cache.IsEmpty()) return cache;
  RavZRect r;
  if (RavGIsInfoThroughManager() && doc.IsMainDevelopable()) {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::GetMainImageRect() : RavEDevelopISManager::GetImageRect() で ImageRect を取得する時間");
    RavGFileData::GenerationCheck check(&doc);
    RavGFileData::ManagerHolder manager;
    // Unlike the image information, a rectangle depends on the parameter, so GetISMan is asked to
    // read and apply it first.
    if (doc.GetISMan(&manager, reload, true, false) != 0 || !manager) {
      doc.m_bImageInfoFailed = true;
    } else if (valid) {
      manager->GetValidRect(&r);
    } else {
      manager->GetImageRect(&r);
    }
  } else {
    RavZObjContainer<RavEImageServerTccb> stage;
    if (doc.DevelopPathToTccb(&stage, nullptr, 0, 1, -2, 0, nullptr, nullptr, doc.GetUserOrientation(), 0,
                              RavGIsInfoThroughManager() ? 1 : 0, -1, nullptr) != 0 ||
        !stage) {
      doc.m_bImageInfoFailed = true;
    } else {
      // One development answers both questions, so the second rectangle is fetched along with the
      // first. The manager path above fills just the requested one, because asking an open manager
      // again is cheap.
      RavZRect other;
      if (valid) {
        stage->GetValidRect(&r);
        stage->GetImageRect(&other);
      } else {
        stage->GetImageRect(&r);
        stage->GetValidRect(&other);
      }
      if (twin.IsEmpty()) twin = other;
    }
  }
  if (doc.m_bImageInfoFailed) return RavZRect();
  cache = r;
  return r;
}

// Both edges are doubled, so the origin moves along with the size: rows 10 to 1010 become 20 to
// 2020. The multiplication is done in 64 bits and then clamped.
void RavGFileDataDoubleRows(RavZRect& r) {
  r.top = RavGFileDataManagerSat32(int64_t{r.top} * 2);
  r.bottom = RavGFileDataManagerSat32(int64_t{r.bottom} * 2);
}

void RavGFileDataDoubleColumns(RavZRect& r) {
  r.left = RavGFileDataManagerSat32(int64_t{r.left} * 2);
  r.right = RavGFileDataManagerSat32(int64_t{r.right} * 2);
}

}  // namespace

RavZRect RavGFileData::GetMainImageRect(bool reload) { return RavGFileDataMainRect(*this, reload, false); }

RavZRect RavGFileData::GetMainImageValidRect(bool reload) { return RavGFileDataMainRect(*this, reload, true); }

RavZRect RavGFileData::GetDefaultDevelopedImageRect(bool reload) {
  if (m_bImageInfoFailed || (!m_DefaultDevelopedRect.IsEmpty() && !reload)) return m_DefaultDevelopedRect;
  RavZRect D, F;
  if (RavGIsInfoThroughManager() && IsMainDevelopable()) {
    RAVY_PERFORMANCE_SCOPE(
        "RavGFileData::GetDefaultDevelopedImageRect() : RavEDevelopISManager::GetImageRect() で ImageRect を取得する時間");
    GenerationCheck check(this);
    ManagerHolder manager;
    RavZObjContainer<RavEImageServerInput> input;
    // The rectangles are taken from the input stage, so the parameter is not read for them. A
    // failure at any of these steps is recorded for the whole document and blocks the other
    // information getters as well.
    if (GetISMan(&manager, reload, false, true) != 0 || !manager || manager->GetInput(&input) != 0 || !input) {
      m_bImageInfoFailed = true;
    } else {
      input->GetValidRect(&D);
      input->GetImageRect(&F);
      // Stretched sensor layouts: the developed image doubles the stored
      // rows or columns.
      if (input->GetSensorArrangement() == 1) {
        RavGFileDataDoubleRows(D);
        RavGFileDataDoubleRows(F);
      }
      // This test is independent of the arrangement test above, so both can apply. With
      // arrangement 1 and layout 4, an area of 3000 columns by 1000 rows becomes 6000 by 2000.
      // Both rectangles are scaled alike because one is later turned inside the other.
      const int32_t layout = input->GetCfaLayout();
      if (layout == 4 || layout == 5) {
        RavGFileDataDoubleColumns(D);
        RavGFileDataDoubleColumns(F);
      } else if (layout == 2 || layout == 3) {
        RavGFileDataDoubleRows(D);
        RavGFileDataDoubleRows(F);
      }
    }
  } else {
    RavZObjContainer<RavEImageServerTccb> stage;
    // The file's orientation is not applied and the user's is passed as 1, because the turn is
    // made once, by the transformation below. Passing either of them here would turn the rectangle
    // twice.
    if (DevelopPathToTccb(&stage, nullptr, 0, 0, -2, 0, nullptr, nullptr, 1, 0, 0, -1, nullptr) != 0 || !stage) {
      m_bImageInfoFailed = true;
    } else {
      stage->GetImageRect(&D);
      F = D;
    }
  }
  if (m_bImageInfoFailed) return RavZRect();
  RavZRect result;
  RavZTiffExifBasicFunctions::TransformRectByOrientation(result, D, F, GetDevelopOrientation());
  m_DefaultDevelopedRect = result;
  return result;
}

// The fallback is 1, the upright orientation of TIFF and EXIF. A manager that cannot be had is not
// recorded as a failure here.
int32_t RavGFileData::GetDevelopOrientation() {
  if (m_bImageInfoFailed || !RavGIsInfoThroughManager()) return 1;
  GenerationCheck check(this);
  ManagerHolder manager;
  if (GetISMan(&manager, false, false, true) != 0 || !manager) return 1;
  return manager->GetInputOrientation();
}

int32_t RavGFileData::GetRecordedOrientation() {
  if (m_bImageInfoFailed || !RavGIsInfoThroughManager()) return 1;
  GenerationCheck check(this);
  ManagerHolder manager;
  if (GetISMan(&manager, false, false, true) != 0 || !manager) return 1;
  return manager->GetInputOrientation2();
}

// The given parameter is left set in the shared main manager; the next GetISMan call puts the
// document's own back when one is loaded. Without the manager path the parameter is ignored, so
// two parameters give the same rectangle and FollowUpTrimming sees no shift between them.
RavZRect RavGFileData::GetImageRectForParam(const RavGDevelopParam* param) {
  if (param && RavGIsInfoThroughManager() && IsMainDevelopable()) {
    GenerationCheck check(this);
    ManagerHolder manager;
    if (GetISMan(&manager, false, false, true) != 0 || !manager) return RavZRect();
    ApplyParamToManager(manager.Get(), param, GetMainRawInfo(false));
    RavZRect r;
    manager->GetImageRect(&r);
    return r;
  }
  return GetMainImageRect(false);
}

int16_t RavGFileData::GetDefaultRawReadParam(RavBRawReadParam* out) {
  // Only the gain-map pass uses it.
  if (RavEChainSwitches::gainMap == 0 || !out) return -1;
  if (!m_bDefaultRawReadParamValid) {
    RavGDevelopParam made;
    RavERawInfo* raw = GetMainRawInfo(false);
    // The result is kept once both steps succeed. A failure is not remembered, so a later call
    // tries again.
    if (RavGGetDefaultDevelopParam(&made, GetDevelopParamAppendix(false), raw, 1) == 0 &&
        made.MakeUpRawReadParam(&m_DefaultRawReadParam, raw, nullptr) == 0)
      m_bDefaultRawReadParamValid = true;
  }
  if (!m_bDefaultRawReadParamValid) return -1;
  *out = m_DefaultRawReadParam;
  return 0;
}

// The steps depend on their order: drop what was read from the old file, write, close, read back,
// and then refresh the values derived from the file. An orientation of 1 releases the caches and
// writes nothing.
int16_t RavGFileData::WriteOrientationToFile(int32_t orientation) {
  ReleaseCaches();
  if (orientation == 1) return 0;
  RavZObjContainer<RavZStorage> storage;
  RavZTiffExif* parser = ReadTiffExif(&storage);
  if (!parser || !storage) return RAVZ_ST_ORIENTATION_NOT_WRITTEN;
  int32_t written = 0;
  const int16_t st = parser->OverwriteOrientation(storage.Get(), orientation, true, &written);
  // Closed before the status is examined, so the storage is released on failure too and the file
  // can be opened again for the check.
  CloseFileStorage(&storage);
  if (st != 0) return RAVZ_ST_ORIENTATION_NOT_WRITTEN;
  RavZTiffExif* reloaded = GetTiffExif(true, false);
  // The comparison uses the value OverwriteOrientation reports as written, not the one that was
  // requested.
  if (!reloaded || reloaded->GetOrientation(0) != written) return RAVZ_ST_ORIENTATION_NOT_WRITTEN;
  int32_t time = 0;
  GetMainFileTime(&time, true);
  GetMainFileSize(true);
  // The rectangles of the turned image, both from one opening of the file:
  // with the caches emptied the image rectangle opens a new main manager
  // (or develops once and fills both), and the valid rectangle is then
  // answered by that manager (or from its cache).
  m_ImageRect = RavZRect();
  // ReleaseCaches does not touch the two rectangles. Left filled, they would be returned unchanged
  // by the calls below.
  m_ValidRect = RavZRect();
  GetMainImageRect(false);
  GetMainImageValidRect(false);
  return 0;
}

// --- Auxiliary managers ---------------------------------------------------------------------------

int16_t RavGFileData::PrepareScanManager(RavZObjContainerLock* out, bool force, bool requireBuilt, bool withParam) {
  // 1.
  const bool mainBuilt = m_MainManager && m_MainManager->HasBuiltChain();
  const bool displayBuilt = m_DisplayManager && m_DisplayManager->HasBuiltChain();
  const RavGDevelopParam* param = nullptr;
  const RavERawInfo* raw = nullptr;
  if (withParam) {
    param = GetCurrentDevelopParam();
    raw = GetMainRawInfo(false);
  }
  // 2.
  int16_t status = -1;
  // With requireBuilt a new manager is made only if another one has stages to hand over. A scan
  // manager that exists already is used either way.
  if ((!m_ScanManager || force) && (!requireBuilt || mainBuilt || displayBuilt)) {
    RavEDevelopISManager* made = new (std::nothrow) RavEDevelopISManager;
    ManagerHolder M(made);
    RavYPathSpecA main;
    GetMainPathA(main);
    status = made && main.IsValid() ? made->OpenDevelopSource(&main, nullptr, 0) : int16_t{-1};
    if (status != 0) {
      // A forced renewal that fails also gives up the earlier scan manager.
      m_ScanManager = static_cast<RavEDevelopISManager*>(nullptr);
    } else {
      made->SetStageSwitches(2, 2, 2, 2, 0);
      made->MarkDirty();
      made->InvalidateAllStages();
      m_ScanManager = M;
      RavBRawReadParam defaults;
      if (GetDefaultRawReadParam(&defaults) == 0) made->SetRawReadParam(defaults);
    }
  }
  // 3.
  if (!m_ScanManager) return status;
  // 4.
  if (out) out->Attach(&m_ScanManager, false, true, true);
  RavEDevelopISManager* scan = m_ScanManager.Get();
  // A scan manager that has built its own stages keeps them. Otherwise the main manager is
  // preferred as the source over the display manager.
  if (!scan->HasBuiltChain()) {
    if (mainBuilt) {
      scan->AdoptCachedResults(m_MainManager.Get(), 1);
    } else if (displayBuilt) {
      scan->AdoptCachedResults(m_DisplayManager.Get(), 1);
    }
  }
  // 5.
  if (!param) param = m_DevelopParam.Get();
  // When the caller did not ask for a parameter, the one already loaded is used and none is read.
  // The raw information then comes from the scan manager's own input, which avoids going back
  // through GetISMan.
  if (param) {
    if (!raw) {
      const RavEImageInfo* info = scan->GetInputImageInfo();
      raw = info ? info->GetRawInfo() : nullptr;
    }
    if (ApplyParamToManager(scan, param, raw) == 0) scan->GetLastServer(nullptr, 0, 0);
  }
  return 0;
}

int16_t RavGFileData::ScanAutoSettings(RavZObjContainerLock* out, bool force, int32_t value1, int32_t value2) {
  int16_t st = PrepareScanManager(out, force, false, true);
  if (st != 0) return st;
  const RavGDevelopParam* param = GetCurrentDevelopParam();
  RavEDevelopISManager* scan = m_ScanManager.Get();
  // PrepareScanManager can succeed without a parameter, so both pointers are tested again before
  // use.
  if (!param || !scan) return -1;
  // The scan's colour data: the white-balance calculator and matrix of the
  // current colour mode, with the caller's two values.
  RavEWBReference reference;
  st = param->CM.GetWBCalcAndMatrix(&reference.calc, &reference.matrix);
  if (st != 0) return st;
  reference.values[0] = value1;
  reference.values[1] = value2;
  scan->SetWBReference(reference);
  if (IsImageFileDevelop()) return scan->SetAsShotWB(1.0, 1.0);
  return scan->SetAsShotWBSource(5200.0, 0.003);
}

int16_t RavGFileData::PrepareDisplayManager(ManagerHolder* out, bool force) {
  int16_t status = -1;
  if (force || !m_DisplayManager) {
    ManagerHolder main;
    // The main manager is fetched without a parameter read. If this opens a new one, GetISMan
    // clears the old display manager, and the duplicate below takes its place.
    status = GetISMan(&main, false, false, true);
    if (status == 0 && main) {
      RavEDevelopISManager* copy = main->Duplicate();
      if (copy) {
        m_DisplayManager = copy;
      } else {
        // A failed duplication leaves an existing display manager in place. The method then goes
        // on with that one and returns 0; the error is returned when there is none.
        status = -1;
      }
    } else if (status == 0) {
      status = -1;
    }
  }
  if (out) *out = m_DisplayManager;
  if (!m_DisplayManager) return status;
  if (m_DevelopParam && ApplyParamToManager(m_DisplayManager.Get(), m_DevelopParam.Get(), GetMainRawInfo(false)) == 0)
    m_DisplayManager->GetLastServer(nullptr, 0, 0);
  return 0;
}

// --- Release ---------------------------------------------------------------------------------------

void RavGFileData::ReleaseAuxiliaryManagers() {
  m_HalfSizeManager = static_cast<RavEDevelopISManager*>(nullptr);
  m_QuarterSizeManager = static_cast<RavEDevelopISManager*>(nullptr);
  m_ScanManager = static_cast<RavEDevelopISManager*>(nullptr);
  for (int i = 0; i < 2; ++i) {
    m_ExtraManagers[i] = static_cast<RavEDevelopISManager*>(nullptr);
    m_ExtraImages[i] = static_cast<RavZTccb*>(nullptr);
  }
  m_DisplayManager = static_cast<RavEDevelopISManager*>(nullptr);
  for (auto& m : m_DisplayExtraManagers) m = static_cast<RavEDevelopISManager*>(nullptr);
}

int16_t RavGFileData::ReleaseManagers() {
  // The result tells whether there was a main manager to release: 0 if so, 1 if not. It is not an
  // error status.
  const bool held = static_cast<bool>(m_MainManager);
  m_MainManager = static_cast<RavEDevelopISManager*>(nullptr);
  ReleaseAuxiliaryManagers();
  // Entries are removed one at a time until the cache answers with something other than 0.
  while (m_PreviewCache.RemoveOldest(false) == 0) {
  }
  return held ? 0 : 1;
}

int16_t RavGFileData::ReleaseSubManagers() {
  // The main manager stays open and gives up just its stage caches, so a later use does not have
  // to open the source again.
  if (m_MainManager) m_MainManager->ReleaseStageCaches();
  ReleaseAuxiliaryManagers();
  return 0;
}

bool RavGFileData::ReleaseDisplayLayers() {
  // Taken before the objects are cleared: true means that there was nothing to release.
  const bool empty = !m_ExtraPreview && !m_ExtraLayer;
  m_ExtraPreview.SetObject(nullptr);
  m_ExtraLayer.SetObject(nullptr);
  return empty;
}

int16_t RavGFileData::ReleaseCaches() {
  // 1. ReleaseManagers empties every manager holder (and the preview cache).
  ReleaseAllDisplayObjects();
  ReleaseDisplayLayers();
  ReleaseManagers();
  m_DevelopedResult = static_cast<RavZTccb*>(nullptr);
  m_TiffExif = static_cast<RavZTiffExif*>(nullptr);
  m_Appendix = static_cast<RavGDevelopParamAppendix*>(nullptr);
  m_ImageInfo = static_cast<RavEImageInfo*>(nullptr);
  // 2. An unchanged parameter goes, its summary stays.
  if (!m_bParamChanged && !m_bPendingUserMark) {
    // This looks at parameters already in memory and reads no file; when there is none, the
    // earlier summary stays. It has to run before the two holders are emptied. The summary later
    // gives the tag back to a re-read parameter and lets GetTrimRect answer without the file.
    if (const RavGDevelopParam* p = LoadedOrFastParam()) {
      m_ParamSummary.valid = true;
      m_ParamSummary.value = p->DocumentTag;
      m_ParamSummary.replaceDefault = p->REPLACEDEFAULT;
      m_ParamSummary.lock = p->LOCK;
      m_ParamSummary.trimRect = p->GetRect();
      m_ParamSummary.updateTime = p->UPDATETIME;
    }
    m_DevelopParam = static_cast<RavGDevelopParam*>(nullptr);
  }
  // 3.
  m_FastParam = static_cast<RavGDevelopParam*>(nullptr);
  m_ResultParam = static_cast<RavGDevelopParam*>(nullptr);
  for (auto& h : m_ParamHistory) h = static_cast<RavGDevelopParam*>(nullptr);
  m_ExtraParam = static_cast<RavGDevelopParam*>(nullptr);
  return 0;
}
