// The application object's life and the free functions around it: its
// environment and folders, the parameter and index files that belong to an
// image, the reading of an image's parameter, and the display transform.
//
// Parameter files are only read here, never executed or written; the paths
// come from the image's own path and the host's folders.
#include <atomic>
#include <string>

#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "host/RavXcmsTransform.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

std::atomic<RavGEnvironmentReleaser> g_ravGEnvironmentReleaser{nullptr};

// The internal folder text of a directory without its closing separator.
std::string RavGAppFolderText(const RavYPathSpecDirA& dir) {
  std::string text(dir.GetInternalPath() ? dir.GetInternalPath() : "");
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// folder/name as a path; -1 when the text does not make one.
int16_t RavGAppJoin(RavYPathSpecA* out, const std::string& folder, const std::string& name) {
  if (!out || folder.empty() || name.empty()) return -1;
  return out->SetFileName((folder + "/" + name).c_str());
}

// The development type of a path: its classified type when it has one,
// else the kind of its extension.
int32_t RavGAppDevelopType(const RavYPathSpecA& path) {
  const int32_t code = path.GetKindCode();
  return code >= 0 ? code : path.GetFileKind().GetKind();
}

// A parameter file is read only while the reading switch allows it.
bool RavGAppRead(RavGDevelopParam* param, const RavYPathSpecA& path, bool flag) {
  return RavGGetSwitch(RavGSwitch::ParamFileReading) && path.IsValid() && param->ReadFile(path, flag) == 0;
}

// The automatic records of a set, for the release of automatic records.
template <class Set, class Pred>
void RavGAppReleaseAuto(Set* set, const Set* defaults, Pred isAuto) {
  Set copy(*set);
  const int32_t current = copy.GetMethod();
  if (isAuto(current) && defaults) {
    const auto* theirs = defaults->GetRecord(static_cast<uint32_t>(current));
    if (!theirs || !theirs->bSet) copy.SetMethod(static_cast<uint32_t>(defaults->GetMethod()));
  }
  for (int32_t i = 0; i < Set::kCount; ++i) {
    if (!isAuto(i)) continue;
    typename Set::Record record(*copy.GetRecord(static_cast<uint32_t>(i)));
    record.bSet = false;
    copy.SetRecord(static_cast<uint32_t>(i), &record, false);
  }
  *set = copy;
}

// Automatic records of a parameter read from a file are made again from the
// image: they are kept as values but no longer present.
void RavGAppReleaseAutoRecords(RavGDevelopParam* X, const RavGDevelopParam* D) {
  RavGAppReleaseAuto(&X->Sharp, D ? &D->Sharp : nullptr,
                     [](int32_t m) { return m == RavGDPTypeDefine::SHARP_CAMERA; });
  RavGAppReleaseAuto(&X->Sat, D ? &D->Sat : nullptr, [](int32_t m) { return m == RavGDPTypeDefine::SAT_CAMERA; });
  RavGAppReleaseAuto(&X->Tone, D ? &D->Tone : nullptr, [](int32_t m) {
    return m == RavGDPTypeDefine::TONE_CAMERA ||
           (m >= RavGDPTypeDefine::TONE_CAMERA_PRESET_LOWLOW && m <= RavGDPTypeDefine::TONE_CAMERA_PRESET_HIGHKEY);
  });
}

// Tone records of older parameter versions: the two key presets go back to
// the defaults, and base curve 2 becomes curve 3 with its gamma scaled.
void RavGAppConvertOldToneRecords(RavGDevelopParam* X, const RavGDevelopParam* D) {
  const int32_t t = D ? D->Tone.GetMethod() : RavGDPTypeDefine::TONE_PRESET_MID;
  RavGDPSetTone copy(X->Tone);
  bool changed = false;
  for (const int32_t m : {RavGDPTypeDefine::TONE_PRESET_LOWKEY, RavGDPTypeDefine::TONE_PRESET_HIGHKEY}) {
    const RavGDPTone* r = copy.GetRecord(static_cast<uint32_t>(m));
    if (!r->bSet) continue;
    RavGDPTone record(*r);
    record.SetCleared();
    record.bSet = false;
    copy.SetRecord(static_cast<uint32_t>(m), &record, false);
    if (copy.GetMethod() == m && t <= 21) copy.SetMethod(static_cast<uint32_t>(t));
    changed = true;
  }
  auto convert = [&](uint32_t m) {
    const RavGDPTone* r = copy.GetRecord(m);
    if (!r->bSet || r->BaseCurve != 2) return;
    RavGDPTone record(*r);
    const double gamma = record.ContrastGamma * 0.8518518518518517;
    if (gamma >= 0.2 && gamma <= 5.0) record.ContrastGamma = gamma;
    record.BaseCurve = 3;
    copy.SetRecord(m, &record, false);
    changed = true;
  };
  for (uint32_t m = RavGDPTypeDefine::TONE_PRESET_LOWLOW; m <= RavGDPTypeDefine::TONE_PRESET_STANDARD; ++m) convert(m);
  convert(RavGDPTypeDefine::TONE_SET);
  if (changed) X->SetToneSet(&copy);
}

// The lookup of an image's parameter with the object or without (version 0,
// no defaults).
int16_t RavGAppReadDevelopParam(RavG* app, RavGDevelopParam* X, const RavYPathSpecA& P,
                                const RavGDevelopParamAppendix* A, const RavERawInfo* R, uint8_t* U, bool f) {
  if (!X) return -1;
  // 1. The default for the given appendix.
  RavGDevelopParam D;
  int16_t defaultStatus = -1;
  if (A && app) defaultStatus = app->GetDefaultDevelopParam(&D, A, R, 0);

  // 2, 3. The parameter files, the versioned ones first.
  bool read = false;
  if (P.GetFileKind().GetKind() == 500) {
    read = RavGAppRead(X, P, true);
  } else {
    const int32_t v = app ? app->GetVersion() / 10 : 0;
    for (int32_t n = v; n >= 4 && !read; --n) {
      RavYPathSpecA versioned;
      read = RavGGetVersionedParamFilePath(&versioned, P, nullptr, n) == 0 && RavGAppRead(X, versioned, f);
    }
    if (!read && v > 2) {
      RavYPathSpecA versioned;
      read = RavGGetVersionedParamFilePath(&versioned, P, nullptr, 3) == 0 && RavGAppRead(X, versioned, true);
    }
    if (!read) {
      RavYPathSpecA plain;
      read = RavGGetParamFilePath(&plain, P) == 0 && RavGAppRead(X, plain, true);
      if (read) {
        const int32_t type = RavGAppDevelopType(P);
        if (!RavEIsJpeg4DevelopEnabled(type) && !RavEIsTiff4DevelopEnabled(type)) {
          X->REPLACEDEFAULT = false;
        } else if (v < 3) {
          X->REPLACEDEFAULT = false;
        } else {
          X->REPLACEDEFAULT = true;
          if (RavGHasAppendix(*X)) {
            RavGDevelopParamAppendix appendix(X->Appendix);
            appendix.SetTiffJpegDevelop(true);
            X->SetAppendix(&appendix);
          }
        }
      }
    }
  }

  if (!read) {
    // 4. The defaults.
    if (defaultStatus == 0) {
      *X = D;
    } else {
      X->Reset();
      X->REPLACEDEFAULT = true;
    }
    if (U) *U = 1;
  } else {
    // 5. A file was read: completion from the defaults.
    int16_t status = 0;
    bool complete = false;
    if (!A && RavGHasAppendix(*X)) {
      if (app) {
        const RavGDevelopParamAppendix own(X->Appendix);
        status = app->GetDefaultDevelopParam(&D, &own, R, 0);
        complete = status == 0;
      }
    } else if (A && defaultStatus == 0) {
      complete = true;
    }
    if (complete) {
      if (X->REPLACEDEFAULT && RavGIsVersion3OrLater()) {
        RavGDevelopParam Y(D);
        Y.UpdateFromCameraInfo(X);
        RavZString comment;
        const int32_t mode = X->GetUserComment(&comment);
        Y.SetUserComment(mode, comment);
        Y.SetUserOrientation(X->USER_ORIENTATION);
        Y.LOCK = X->LOCK;
        Y.USER_MARK = X->USER_MARK;
        int32_t size[2] = {0, 0};
        X->GetOutputSize(&size[0], &size[1]);
        Y.SetOutputSize(size);
        *X = Y;
        X->CompleteFrom(&D);
      } else {
        if (RavGIsVersion2OrLater()) RavGAppReleaseAutoRecords(X, &D);
        if (RavGIsVersion3OrLater()) RavGAppConvertOldToneRecords(X, &D);
        X->CompleteFrom(&D);
      }
    }
    if (U) *U = 0;
    if (status != 0) return status;
  }
  // 6. Adapted to the image.
  return R ? X->AdaptToRawInfo(R, false, nullptr) : int16_t{0};
}

}  // namespace

void RavGSetEnvironmentReleaser(RavGEnvironmentReleaser releaser) {
  g_ravGEnvironmentReleaser.store(releaser, std::memory_order_release);
}

RavG::RavG() = default;

RavG::~RavG() {
  if (m_Environment) {
    const RavGEnvironmentReleaser releaser = g_ravGEnvironmentReleaser.load(std::memory_order_acquire);
    // Without a releaser nobody above this layer made the environment; it is
    // let go unreleased rather than deleted as an incomplete type.
    if (releaser) releaser(m_Environment);
    m_Environment = nullptr;
  }
}

int16_t RavG::ReadDevelopParam(RavGDevelopParam* param, const RavYPathSpecA& imagePath,
                               const RavGDevelopParamAppendix* appendix, const RavERawInfo* rawInfo,
                               uint8_t* usedDefaults, bool readFlag) {
  return RavGAppReadDevelopParam(this, param, imagePath, appendix, rawInfo, usedDefaults, readFlag);
}

int16_t RavG::GetIndexCacheFolder(RavYPathSpecDirA* out) const {
  if (!out || !m_IndexCacheFolder.IsValid()) return -1;
  *out = m_IndexCacheFolder;
  return 0;
}

int16_t RavG::MakeDisplayTransform(RavZObjContainer<RavXcmsTransform>* container, const void* profile,
                                   int32_t size) {
  if (!container) return -1;
  if (!m_DisplayProfilePath.IsValid()) {
    container->SetObject(nullptr);
    return 0;
  }
  RavYPathSpecA cached;
  int16_t st = RavEMakeUpICCProfileFile(profile, size, &cached);
  if (st != 0) return st;
  // Rendering value 4: the perceptual intent.
  st = RavXcmsCreateTransform(&cached, &m_DisplayProfilePath, container, 4);
  if (st != 0) container->SetObject(nullptr);
  return st;
}

RavGEnvironment* RavGGetEnvironment() {
  RavG* app = RavGGetApplication();
  return app ? app->m_Environment : nullptr;
}

RavYPathSpecA* RavGGetFolder(int32_t type) {
  RavG* app = RavGGetApplication();
  if (!app) return nullptr;
  for (int32_t i = 0; i < 3; ++i)
    if (RavG::kFolderTypes[i] == type) return &app->m_Folders[i];
  return nullptr;
}

int16_t RavGGetParamFilePath(RavYPathSpecA* out, const RavYPathSpecA& imagePath) {
  if (!out) return -1;
  *out = imagePath;
  const int32_t kind = imagePath.GetFileKind().GetKind();
  if (kind == 500 || kind == 501 || kind == 502) return 0;
  const int32_t type = RavGAppDevelopType(imagePath);
  const char* extension = ".kxo";
  if (RavEIsDevelopTypeEnabled(type)) {
    if (RavEIsJpeg4DevelopEnabled(type)) {
      extension = ".kxj";
    } else if (RavEIsTiff4DevelopEnabled(type)) {
      extension = ".kxt";
    } else {
      extension = ".kxd";
    }
  } else if (RavEIsFileKind101(type)) {
    extension = ".kxj";
  } else if (RavEIsFileKind100(type)) {
    extension = ".kxt";
  }
  return out->SetExtension(extension);
}

int16_t RavGGetIndexFilePathOf(RavYPathSpecA* out, const RavYPathSpecA& imagePath) {
  if (!out) return -1;
  *out = imagePath;
  return out->SetExtension(".kxi");
}

namespace {

// <base>/TELMORAN_QV/<P's file name><suffix>.
int16_t RavGAppVersionedPath(RavYPathSpecA* out, const RavYPathSpecA& imagePath, const RavYPathSpecDirA* folder,
                             int32_t version, const char* extension) {
  if (!out) return -1;
  std::string name;
  if (version == 3) {
    name = std::string(static_cast<const char*>(imagePath.GetFileName())) + extension;
  } else if (version > 3) {
    name = std::string(static_cast<const char*>(imagePath.GetFileName())) + "." + std::to_string(version) + extension;
  }
  const std::string base = RavGAppFolderText(folder ? *folder : imagePath.Dir());
  return RavGAppJoin(out, base + "/" + RAVG_PRODUCT_SUBFOLDER, name);
}

}  // namespace

int16_t RavGGetVersionedParamFilePath(RavYPathSpecA* out, const RavYPathSpecA& imagePath,
                                      const RavYPathSpecDirA* folder, int32_t version) {
  return RavGAppVersionedPath(out, imagePath, folder, version, ".kxd");
}

int16_t RavGGetIndexFilePath(RavYPathSpecA* out, const RavYPathSpecA& imagePath, const RavYPathSpecDirA* folder,
                             int32_t version) {
  if (!out) return -1;
  RavG* app = RavGGetApplication();
  RavYPathSpecDirA cache;
  if (RavGGetSwitch(RavGSwitch::IndexCache) && app && app->GetIndexCacheFolder(&cache) == 0) {
    RavYPathSpecA keyed(imagePath);
    if (folder) {
      const std::string name(static_cast<const char*>(imagePath.GetFileName()));
      if (RavGAppJoin(&keyed, RavGAppFolderText(*folder), name) != 0) return -1;
    }
    const std::string key(static_cast<const char*>(keyed.GetCacheManKey().GetString()));
    if (key.empty()) return -1;
    return RavGAppJoin(out, RavGAppFolderText(cache) + "/" + key.substr(key.size() - 1), key + ".kxi");
  }
  return RavGAppVersionedPath(out, imagePath, folder, version, ".kxi");
}

int16_t RavGReadDevelopParam(RavGDevelopParam* param, const RavYPathSpecA& imagePath,
                             const RavGDevelopParamAppendix* appendix, const RavERawInfo* rawInfo,
                             uint8_t* usedDefaults, bool readFlag) {
  // Without an application object the lookup runs as for version 0 and
  // without defaults.
  return RavGAppReadDevelopParam(RavGGetApplication(), param, imagePath, appendix, rawInfo, usedDefaults,
                                 readFlag);
}

int16_t RavGMakeDisplayTransform(RavZObjContainer<RavXcmsTransform>* container, const void* profile, int32_t size) {
  RavG* app = RavGGetApplication();
  return app ? app->MakeDisplayTransform(container, profile, size) : int16_t{-1};
}

int16_t RavGGetDisplayConversion(RavZObjContainer<RavXcmsTransform>* out, int32_t which) {
  if (!out) return -1;
  *out = RavGDisplayConversionSlot(which == 1 ? 1 : 0);
  return 0;
}
