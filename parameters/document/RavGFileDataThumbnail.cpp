// The developed thumbnail of a document: a JPEG of the image as last
// developed (4:4:4, quality 95) followed by the 64-byte tag that binds it to
// the raw file's time and the development parameter (RavGThumbnailTag.h).
// A thumbnail whose tag does not fit is deleted so that it is made again.
#include <new>

#include "RavBH/RavBHJpegTools.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYPathSpecUtil.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGFileData.h"
#include "parameters/document/RavGThumbnailTag.h"

namespace {

// A copy of image turned by the orientation code (through a tiled-image
// stage), or null.
RavZTccb* RavGFileDataTurnedImage(RavZTccb* image, int32_t orientation, RavZProgress* progress) {
  if (!image) return nullptr;
  RavEImageServerTccb source;
  if (source.SetTccb(image, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return nullptr;
  RavEImageServerTccb turned;
  if (turned.RenderFrom(&source, nullptr, true, progress, false, orientation, true) != 0) return nullptr;
  RavZTccb* result = turned.GetTccb();
  return result ? result->Clone(-1, 0, nullptr) : nullptr;
}

}  // namespace

int16_t RavGFileData::AppendThumbnailTag(RavZStorage* storage, const RavZCacheManKey* key) {
  if (!storage) return -1;
  const RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!current) return -1;
  int32_t time = -1;
  GetMainFileTime(&time, false);
  RavGThumbnailTag tag;
  const int16_t st = RavGMakeThumbnailTag(&tag, current->PARAM_ID, time, key);
  if (st != 0) return st;
  // From the start: storages differ in what an offset from the end means.
  const int16_t seek = storage->Seek(storage->GetSize(), RAVZ_SEEK_SET);
  if (seek != 0) return seek;
  LONG count = static_cast<LONG>(sizeof(tag));
  if (storage->Write(&tag, count) != 0 || count != static_cast<LONG>(sizeof(tag))) return -1;
  return 0;
}

int16_t RavGFileData::TestThumbnailTag(RavZStorage* storage, const RavZCacheManKey* key) {
  int32_t time = -1;
  GetMainFileTime(&time, false);
  return RavGCheckThumbnailTag(storage, time, key);
}

int16_t RavGFileData::WriteDevelopedThumbnail(bool develop, bool overwrite, RavZProgress* progress) {
  // 1. A settled copy, and a parameter of a generation this engine does not
  // accept, write nothing.  Without a parameter there is no generation.
  const RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!current) return -1;
  if (m_bParamSettled || !RavGIsThumbnailGenerationAccepted(current->PARAM_ID)) return 3;
  // 2.-3.
  const int32_t T = RavGGetVersionMajor();
  RavYPathSpecA path;
  GetThumbnailFilePath(&path, T >= 4 ? T : (T == 3 ? 3 : 1));
  if (!path.IsValid()) return -1;
  if (T >= 3) {
    RavYPathSpecDirA dir = path.GetDir();
    if (dir.IsValid()) dir.CreateDirectoryTree();
  }
  if (!overwrite && RavYPathSpecUtil::FileExists(path)) return 2;
  // 4.
  GenerationCheck check(this);
  // 5.-6.
  int16_t s = develop ? 0 : 1;
  if (develop && !m_DevelopedImage) {
    // The development writes the thumbnail itself when the parameter is
    // unchanged.
    s = GetDisplayBS(nullptr, 3, nullptr, false, 100, 0, progress, nullptr, true, 0);
    if (RavYPathSpecUtil::FileExists(path)) return s;
  }
  if (!m_DevelopedImage) return s;
  // 7.
  RavZObjContainer<RavZTccb> image = m_DevelopedImage;
  const int32_t o = GetUserOrientation();
  if (o != 1) {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::WriteDevelopedThumbnail() : RavZTccbPixelsIO::TransferImage() にかかる時間");
    RavZTccb* turned = RavGFileDataTurnedImage(image.Get(), o, progress);
    if (!turned) return -1;
    image.SetObject(turned);
  }
  // 8.
  int16_t st = -1;
  {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::WriteDevelopedThumbnail() : RavBHJpegTools::StoreJpeg() にかかる時間");
    RavZStorageFile* file = path.CreateStorageFile();
    if (!file) return -1;
    RavZObjContainer<RavZStorage> holder(file);
    if (file->OpenAlways(3) != 0) return -1;
    st = RavBHJpegTools::StoreJpeg(image.Get(), file, 95, 2, nullptr, nullptr, 1, 0, nullptr, true);
    if (st == 0) {
      RavZCacheManKey combined;
      bool withKey = false;
      if (RavGIsVersion2OrLater()) {
        RavZObjContainer<RavGDevelopParamCacheKey> key;
        if (GetDevelopParamCacheKey(&key, false) == 0 && key) {
          combined = key->GetKey(true);
          withKey = true;
        }
      }
      st = AppendThumbnailTag(file, withKey ? &combined : nullptr);
    }
    const int16_t closed = file->RavZFile4html::Close();
    if (st == 0 && closed != 0) st = closed;
  }
  // A JPEG without its tag (or a truncated one) is of no use to a reader:
  // the file goes rather than waiting for a read to refuse it.
  if (st != 0) RavYPathSpecUtil::DeleteFile(path);
  // 9.
  if (st >= 0) m_DevelopedImage = static_cast<RavZTccb*>(nullptr);
  return st;
}

int16_t RavGFileData::ReadDevelopedThumbnail(RavZObjContainer<RavZTccb>* out, RavZProgress* progress) {
  // 1.
  RavYPathSpecA main;
  GetMainPathA(main);
  if (!m_bMainDevelopable) return -1;
  // 2. The newest scheme whose parameter or thumbnail file exists.
  const int32_t T = RavGGetVersionMajor();
  int32_t scheme = 1;
  for (int32_t n = T; n >= 3; --n) {
    RavYPathSpecA param, thumb;
    GetParamFilePath(&param, n);
    GetThumbnailFilePath(&thumb, n);
    if (RavYPathSpecUtil::FileExists(param) || RavYPathSpecUtil::FileExists(thumb)) {
      scheme = n;
      break;
    }
  }
  RavYPathSpecA path;
  GetThumbnailFilePath(&path, scheme);
  // 3.-4.
  if (!path.IsValid()) return -1;
  RavZObjContainer<RavZStorage> holder;
  int16_t st = OpenFileStorage(&holder, path, 1);
  if (st != 0) return st;
  RavZStorage* file = holder.Get();
  // 5.
  RavZObjContainer<RavZTccb> image(RavEAllocTccb(4));
  if (!image) {
    st = -1;
  } else {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::ReadDevelopedThumbnail() : RavBHJpegTools::ReadJpeg() にかかる時間");
    st = RavBHJpegTools::ReadJpeg(file, &image, 0, 0, progress);
    if (st == 0 && image->GetValidRect().IsEmpty()) st = -1;
  }
  if (st == 0) {
    // 6. A key is required only for a thumbnail of a parameter that
    // replaced the default, untrimmed, while the generation knows keys.
    RavZCacheManKey required;
    bool keyRequired = false;
    RavYPathSpecA paramFile;
    GetParamFilePath(&paramFile, T >= 3 ? 3 : 1);
    if (RavGIsVersion2OrLater() && RavYPathSpecUtil::FileExists(paramFile) && GetTrimRect().IsEmpty()) {
      RavGDevelopParam stored;
      RavZObjContainer<RavGDevelopParamCacheKey> key;
      if (stored.ReadFile(paramFile, false) == 0 && stored.REPLACEDEFAULT && GetDevelopParamCacheKey(&key, false) == 0 &&
          key) {
        required = key->GetKey(true);
        keyRequired = required.IsSet();
      }
    }
    // 7.
    st = TestThumbnailTag(file, keyRequired ? &required : nullptr);
    if (st == 0 && out) *out = image;
  }
  // 8.
  CloseFileStorage(&holder);
  // 9.
  if (st != 0 && !(progress && progress->IsCanceled())) DeleteThumbnailFile();
  return st;
}
