/*
 * Creates and copies image documents, picks the main path out of a document's file set, and
 * derives facts from that path, such as companion file names, modification time and size. Path
 * queries go through GetMainPathA, which runs DetectMainPath as long as no valid main path is
 * held, so the file set has to be in place before the first query. Time and size are then cached
 * in the document, with -1 meaning not known. The process-wide generation and its switch come into
 * play when a GenerationCheck goes out of scope and decides whether to release managers.
 */
#include "parameters/document/RavGFileData.h"

#include <strings.h>

#include <atomic>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavY/RavYPathSpecUtil.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// Starts at the same -1 as m_Generation, so a document left at its default generation counts as
// current until another value is stored here.
std::atomic<int32_t> gRavGFileDataGeneration{-1};
std::atomic<bool> gRavGFileDataGenerationCheck{true};

// A TIFF or JPEG developed as image data, with that development enabled.
bool RavGFileDataIsImageInput(int32_t type) { return RavEIsTiff4DevelopEnabled(type) || RavEIsJpeg4DevelopEnabled(type); }

}  // namespace

int32_t RavGGetFileDataGeneration() { return gRavGFileDataGeneration.load(); }
void RavGSetFileDataGeneration(int32_t generation) { gRavGFileDataGeneration.store(generation); }
bool RavGIsFileDataGenerationCheckEnabled() { return gRavGFileDataGenerationCheck.load(); }
void RavGEnableFileDataGenerationCheck(bool enabled) { gRavGFileDataGenerationCheck.store(enabled); }

// The constructor it uses is protected, so outside callers get their first document here. A count
// of 0 succeeds and gives a document without a main path; a negative count, or a positive count
// with null files, gives null.
RavGFileData* RavGFileData::Create(const RavYPathSpecA* files, int32_t count, bool acceptAnyKind,
                                   int32_t generation, bool takeChanged, int32_t changeCount) {
  RavGFileData* document = nullptr;
  try {
    // A failure to allocate or construct becomes a null result, so callers test one value for this
    // and for a rejected file set.
    document = new RavGFileData;
  } catch (...) {
    return nullptr;
  }
  if (document->SetFileSet(files, count) != 0) {
    delete document;
    return nullptr;
  }
  document->m_bAcceptAnyKind = acceptAnyKind;
  document->m_Generation = generation;
  document->m_bTakeChanged = takeChanged;
  document->m_ChangeCount = changeCount;
  return document;
}

// Replaces the whole set. Invalid arguments are rejected before the old set is touched, and the
// valid count is raised only once each element has been assigned. A main path detected earlier
// stays as it is.
int16_t RavGFileData::SetFileSet(const RavYPathSpecA* files, int32_t count) {
  if (count < 0 || (count > 0 && !files)) return -1;
  if (count == 0) {
    m_FileSet.Free();
    return 0;
  }
  if (!m_FileSet.Alloc(count, true)) return -1;
  for (int32_t i = 0; i < count; ++i) m_FileSet.GetData()[i] = files[i];
  m_FileSet.SetValidCount(count);
  return 0;
}

// Members are listed one by one, so a new member has to be added here and in CopyState; one left
// out silently takes its default initialiser. The main path is copied along with the file set,
// which spares the copy a second detection.
RavGFileData::RavGFileData(const RavGFileData& other)
    : RavGDPTypeDefine(other),
      RavGDPStringTable(other),
      RavGStringTable(other),
      RavGTypeDefine(other),
      m_FileSet(other.m_FileSet),
      m_bAcceptAnyKind(other.m_bAcceptAnyKind),
      m_bMainDevelopable(other.m_bMainDevelopable),
      m_DevelopType(other.m_DevelopType),
      m_MainPath(other.m_MainPath),
      m_bParamSettled(other.m_bParamSettled),
      m_bParamChanged(other.m_bParamChanged),
      m_DevelopParam(other.m_DevelopParam),
      m_FastParam(other.m_FastParam),
      m_PendingUserMark(other.m_PendingUserMark),
      m_bPendingUserMark(other.m_bPendingUserMark),
      m_bCameraDiffers(other.m_bCameraDiffers),
      m_MainFileTime(other.m_MainFileTime),
      m_MainFileSize(other.m_MainFileSize),
      m_TiffExif(other.m_TiffExif),
      m_Appendix(other.m_Appendix),
      m_ImageInfo(other.m_ImageInfo),
      m_bImageInfoFailed(other.m_bImageInfoFailed),
      m_DcfBitmap(other.m_DcfBitmap),
      m_ThumbnailBitmap(other.m_ThumbnailBitmap),
      m_DevelopedImage(other.m_DevelopedImage),
      m_Preview(other.m_Preview),
      m_FullPreview(other.m_FullPreview),
      m_PreviewCache(other.m_PreviewCache),
      m_ExtraPreview(other.m_ExtraPreview),
      m_ExtraLayer(other.m_ExtraLayer),
      m_FullPreviewLayer(other.m_FullPreviewLayer),
      m_MainManager(other.m_MainManager),
      m_HalfSizeManager(other.m_HalfSizeManager),
      m_QuarterSizeManager(other.m_QuarterSizeManager),
      m_ExtraManagers{other.m_ExtraManagers[0], other.m_ExtraManagers[1]},
      m_ExtraImages{other.m_ExtraImages[0], other.m_ExtraImages[1]},
      m_DisplayManager(other.m_DisplayManager),
      m_DisplayExtraManagers{other.m_DisplayExtraManagers[0], other.m_DisplayExtraManagers[1]},
      m_DevelopedResult(other.m_DevelopedResult),
      m_ResultParam(other.m_ResultParam),
      m_ResultState(other.m_ResultState),
      m_ResultFlag(other.m_ResultFlag),
      m_ImageRect(other.m_ImageRect),
      m_ValidRect(other.m_ValidRect),
      m_DefaultDevelopedRect(other.m_DefaultDevelopedRect),
      m_Generation(other.m_Generation),
      m_DefaultRawReadParam(other.m_DefaultRawReadParam),
      m_bDefaultRawReadParamValid(other.m_bDefaultRawReadParamValid),
      m_bTakeChanged(other.m_bTakeChanged),
      m_ChangeCount(other.m_ChangeCount) {
  // The scan manager, the parameter history and the parameter summary
  // start empty.
  InstallTargetColorHooks();
  InstallDisplayConverterSource();
}

RavGFileData::~RavGFileData() = default;

void RavGFileData::CopyState(const RavGFileData& other) {
  // Copying onto itself would make SetFileSet allocate the very buffer it is reading from.
  if (&other == this) return;
  const int32_t count = other.m_FileSet.GetValidCount();
  // An empty source is passed as null with count 0, which makes SetFileSet free the current set.
  SetFileSet(count > 0 ? other.m_FileSet.GetData() : nullptr, count);
  m_bAcceptAnyKind = other.m_bAcceptAnyKind;
  m_bMainDevelopable = other.m_bMainDevelopable;
  m_DevelopType = other.m_DevelopType;
  m_MainPath = other.m_MainPath;
  m_bParamSettled = other.m_bParamSettled;
  m_bParamChanged = other.m_bParamChanged;
  m_DevelopParam = other.m_DevelopParam;
  m_FastParam = other.m_FastParam;
  m_PendingUserMark = other.m_PendingUserMark;
  m_bPendingUserMark = other.m_bPendingUserMark;
  m_bCameraDiffers = other.m_bCameraDiffers;
  m_MainFileTime = other.m_MainFileTime;
  m_MainFileSize = other.m_MainFileSize;
  m_TiffExif = other.m_TiffExif;
  m_Appendix = other.m_Appendix;
  m_ImageInfo = other.m_ImageInfo;
  m_DcfBitmap = other.m_DcfBitmap;
  m_ThumbnailBitmap = other.m_ThumbnailBitmap;
  m_DevelopedImage = other.m_DevelopedImage;
  m_Preview = other.m_Preview;
  m_FullPreview = other.m_FullPreview;
  m_ExtraPreview = other.m_ExtraPreview;
  m_ExtraLayer = other.m_ExtraLayer;
  m_FullPreviewLayer = other.m_FullPreviewLayer;
  m_PreviewCache = other.m_PreviewCache;
  m_MainManager = other.m_MainManager;
  m_HalfSizeManager = other.m_HalfSizeManager;
  m_QuarterSizeManager = other.m_QuarterSizeManager;
  // Unlike the copy constructor, which leaves it empty, this takes over the scan manager too.
  m_ScanManager = other.m_ScanManager;
  for (int i = 0; i < 2; ++i) {
    m_ExtraManagers[i] = other.m_ExtraManagers[i];
    m_ExtraImages[i] = other.m_ExtraImages[i];
    m_DisplayExtraManagers[i] = other.m_DisplayExtraManagers[i];
  }
  m_DisplayManager = other.m_DisplayManager;
  m_DevelopedResult = other.m_DevelopedResult;
  m_ResultParam = other.m_ResultParam;
  // The summary's update time stays this document's.
  m_ParamSummary.valid = other.m_ParamSummary.valid;
  m_ParamSummary.value = other.m_ParamSummary.value;
  m_ParamSummary.replaceDefault = other.m_ParamSummary.replaceDefault;
  m_ParamSummary.lock = other.m_ParamSummary.lock;
  m_ParamSummary.trimRect = other.m_ParamSummary.trimRect;
  m_bImageInfoFailed = other.m_bImageInfoFailed;
  m_ImageRect = other.m_ImageRect;
  m_ValidRect = other.m_ValidRect;
  m_DefaultDevelopedRect = other.m_DefaultDevelopedRect;
  m_ResultState = other.m_ResultState;
  m_ResultFlag = other.m_ResultFlag;
  m_Generation = other.m_Generation;
  m_DefaultRawReadParam = other.m_DefaultRawReadParam;
  m_bDefaultRawReadParamValid = other.m_bDefaultRawReadParamValid;
  m_ChangeCount = other.m_ChangeCount;
}

// Walks the set once, keeping the best developable file so far as candidate and remembering the
// fallback kinds separately. The order of preference is other developable types, then DNG, then
// TIFF or JPEG developed as image data. For example, a developable JPEG, a DNG and another raw
// type in that order move the candidate from the first to the second to the third; in reverse
// order the first file stays.
void RavGFileData::DetectMainPath() {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::GetMainPathA() : ファイル種別判定にかかる時間");
  const int32_t count = m_FileSet.GetValidCount();
  RavYPathSpecA* paths = m_FileSet.GetData();
  RavYPathSpecA* candidate = nullptr;
  RavYPathSpecA* tiffFallback = nullptr;
  RavYPathSpecA* jpegFallback = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    RavYPathSpecA* p = &paths[i];
    const int32_t e = RavEClassifyPath(p, false);
    m_DevelopType = e;
    if (RavEIsDevelopTypeEnabled(e)) {
      if (!candidate) {
        candidate = p;
        continue;
      }
      // The candidate's type is read back from its path, where the earlier pass left it, so it is
      // not classified again.
      const int32_t f = candidate->GetKindCode();
      if (RavGFileDataIsImageInput(f)) {
        candidate = p;
      } else if (RavGFileDataIsImageInput(e)) {
        // The candidate stays.
      } else if (IsDngType(f)) {
        candidate = p;
      } else if (IsDngType(e)) {
        // The candidate stays.
      } else {
        const RavZString pe = p->GetFileKind().GetName();
        const RavZString ce = candidate->GetFileKind().GetName();
        // Two developable files that are neither DNG nor image data are ranked by kind name,
        // ignoring case: the alphabetically smaller one wins, and on equal names the later file
        // does.
        if (strcasecmp(static_cast<const char*>(pe), static_cast<const char*>(ce)) <= 0) candidate = p;
      }
    } else if (RavEIsFileKind100(e)) {
      // Overwritten on each match, so the last file of this kind is the one kept.
      tiffFallback = p;
    } else if (RavEIsFileKind101(e)) {
      jpegFallback = p;
    } else if (m_bAcceptAnyKind) {
      candidate = p;
    }
  }
  if (candidate) {
    // Set for any candidate, including one admitted only through m_bAcceptAnyKind.
    m_bMainDevelopable = true;
    m_MainPath = *candidate;
  } else {
    m_bMainDevelopable = false;
    // The order here, not the file order, decides between the fallbacks: with files matching
    // jpegFallback, tiffFallback, jpegFallback, the middle one becomes the main path.
    if (tiffFallback) {
      m_MainPath = *tiffFallback;
    } else if (jpegFallback) {
      m_MainPath = *jpegFallback;
    } else {
      // An invalid main path also means undetected, so the next GetMainPathA on a non-empty set
      // scans again.
      m_MainPath.Clear();
    }
  }
}

RavYPathSpecA& RavGFileData::GetMainPathA(RavYPathSpecA& out) {
  if (!m_MainPath.IsValid() && m_FileSet.GetValidCount() > 0) DetectMainPath();
  out = m_MainPath;
  return out;
}

int32_t RavGFileData::GetMainDevelopType() {
  RavYPathSpecA path;
  GetMainPathA(path);
  return path.IsValid() ? path.GetKindCode() : -1;
}

// The path itself is not needed; fetching it makes sure detection has run before the flag is read.
bool RavGFileData::IsMainDevelopable() {
  RavYPathSpecA path;
  GetMainPathA(path);
  return m_bMainDevelopable;
}

int16_t RavGFileData::OpenFileStorage(RavZObjContainer<RavZStorage>* holder, const RavYPathSpecA& path,
                                      int32_t mode) {
  holder->SetObject(nullptr);
  if (!path.IsValid()) return -1;
  RavZStorageFile* file = RavEOpenStorageForPath(path.GetPathA(), mode == 1 ? 1 : 0);
  if (!file) return -1;
  // The holder receives the storage before it is opened, so emptying the holder is all the
  // clean-up a failed Reopen needs.
  holder->SetObject(file);
  const int16_t st = file->Reopen(mode);
  if (st != 0) holder->SetObject(nullptr);
  return st;
}

void RavGFileData::CloseFileStorage(RavZObjContainer<RavZStorage>* holder) {
  // An empty holder, or one with another kind of storage, is left alone because the cast then
  // gives null. The object stays in the holder after closing.
  if (auto* file = dynamic_cast<RavZStorageFile*>(holder->GetObject())) file->RavZFile4html::Close();
}

int16_t RavGFileData::GetParamFilePath(RavYPathSpecA* out, int32_t version) {
  if (!out) return -1;
  RavYPathSpecA path;
  GetMainPathA(path);
  if (version <= 2) return RavGGetParamFilePath(out, path);
  return RavGGetVersionedParamFilePath(out, path, nullptr, version);
}

// Success does not imply a usable path: version 2 returns 0 with out cleared, so callers must also
// check IsValid.
int16_t RavGFileData::GetThumbnailFilePath(RavYPathSpecA* out, int32_t version) {
  if (!out) return -1;
  RavYPathSpecA path;
  GetMainPathA(path);
  if (version == 1) return RavGGetIndexFilePathOf(out, path);
  if (version < 3) {
    out->Clear();
    return 0;
  }
  return RavGGetIndexFilePath(out, path, nullptr, version);
}

int16_t RavGFileData::DeleteThumbnailFile() {
  const int32_t major = RavGGetVersionMajor();
  RavYPathSpecA file;
  int16_t status = 0;
  if (major >= 4) {
    status = GetThumbnailFilePath(&file, major);
  } else if (major == 3) {
    status = GetThumbnailFilePathV3(&file);
  } else {
    // Major versions below 3 ask for version 1, since asking for 2 would give an empty path and
    // nothing to delete.
    status = GetThumbnailFilePath(&file, 1);
  }
  if (status != 0 || !file.IsValid()) return -1;
  return RavYPathSpecUtil::DeleteFile(file);
}

void RavGFileData::GetMainFileTime(int32_t* out, bool refresh) {
  // Because -1 stands for both not yet read and unreadable, a failed read is tried again on the
  // next call, even without refresh.
  if (refresh || m_MainFileTime == -1) {
    RavYPathSpecA path;
    GetMainPathA(path);
    int32_t time = -1;
    if (!path.IsValid() || RavYPathSpecUtil::GetModifiedTime(&time, path) != 0) time = -1;
    m_MainFileTime = time;
  }
  // A null out is allowed and merely fills or refreshes the cache.
  if (out) *out = m_MainFileTime;
}

int32_t RavGFileData::GetMainFileSize(bool refresh) {
  if (refresh || m_MainFileSize == -1) {
    RavYPathSpecA path;
    GetMainPathA(path);
    m_MainFileSize = path.IsValid() ? RavYPathSpecUtil::GetFileSize(path) : -1;
  }
  return m_MainFileSize;
}

// Managers that existed when the check was constructed are kept, whatever the generation.
// Otherwise a document of generation 3 releases its managers when the process-wide value is 4, and
// keeps them when it is 3. Both values are read here, at the end of the scope, so a change during
// the query counts.
RavGFileData::GenerationCheck::~GenerationCheck() {
  if (!m_document || m_heldBefore || !RavGIsFileDataGenerationCheckEnabled()) return;
  if (m_document->m_Generation != RavGGetFileDataGeneration()) m_document->ReleaseManagers();
}
