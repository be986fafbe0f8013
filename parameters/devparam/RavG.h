// The application object: what the host program keeps for the parameter
// layer.  This library never creates one; a host builds it, fills the members
// below, installs it with RavGSetApplication (RavGSettings.h) and may hand
// over its ownership.  It carries the parameter version and conversion flag
// (read by the version tests and the conversion into the raw-read
// parameter), the default parameter database with its stored readers and
// templates (RavGDefaultDatabase.h), the host's folders, the index cache
// folder, the display profile and the host's environment.
//
// The environment belongs to a layer above this one: the object holds only
// its pointer and, when it is destroyed, hands it to the releaser that
// layer installs (RavGSetEnvironmentReleaser).
//
// Lock: m_Lock guards the default parameter database (m_DefaultDP and its
// count); nothing else here is locked.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/devparam/RavGDefaultDatabase.h"
#include "parameters/devparam/RavGDevelopParam.h"

class RavERawInfo;
class RavGEnvironment;
class RavXcmsTransform;

// Releases (deletes) an environment; installed by the environment's layer.
using RavGEnvironmentReleaser = void (*)(RavGEnvironment* environment);
void RavGSetEnvironmentReleaser(RavGEnvironmentReleaser releaser);

// The product subfolder of versioned parameter files and index files.
inline constexpr const char* RAVG_PRODUCT_SUBFOLDER = "TELMORAN_QV";

class RavG {
 public:
  // A named development parameter of the host's preset lists.
  struct RavGDevelopParamPreset {
    RavZString Title;
    RavGDevelopParam Param;
  };

  // The folder types RavGGetFolder answers.
  static constexpr int32_t kFolderTypes[3] = {0, 1, 10};
  // The templates: first and second, for raw files and for TIFF/JPEG files.
  static constexpr int32_t kTemplateFirstRaw = 0;
  static constexpr int32_t kTemplateSecondRaw = 1;
  static constexpr int32_t kTemplateFirstTiffJpeg = 2;
  static constexpr int32_t kTemplateSecondTiffJpeg = 3;

  RavG();
  RavG(const RavG&) = delete;
  RavG& operator=(const RavG&) = delete;
  // Releases every member; the environment through the installed releaser.
  virtual ~RavG();

  // The parameter version: 10, 15, 30, 40 ... (0: none).
  int32_t GetVersion() const { return m_Version; }
  void SetVersion(int32_t version) { m_Version = version; }
  // The conversion flag of the conversion into the raw-read parameter.
  bool GetConversionFlag() const { return m_ConversionFlag; }
  void SetConversionFlag(bool flag) { m_ConversionFlag = flag; }

  // --- Parameter of an image ---------------------------------------------------
  // Reads the parameter of an image from its parameter files (versioned
  // ones first), completing it from the defaults, or builds it from the
  // defaults when none reads; usedDefaults (may be null) tells which.
  int16_t ReadDevelopParam(RavGDevelopParam* param, const RavYPathSpecA& imagePath,
                           const RavGDevelopParamAppendix* appendix, const RavERawInfo* rawInfo, uint8_t* usedDefaults,
                           bool readFlag);
  // -1 for a null output or an index cache folder that is not valid.
  int16_t GetIndexCacheFolder(RavYPathSpecDirA* out) const;
  // A transform from a profile (given as its bytes) to the display profile
  // into container: emptied and 0 without a valid display profile path; the
  // profile-file cache's status when the profile cannot be put in a file;
  // emptied when the transform cannot be made.
  int16_t MakeDisplayTransform(RavZObjContainer<RavXcmsTransform>* container, const void* profile, int32_t size);

  // --- Default parameter database ----------------------------------------------
  // Loads the stored default that best fits the appendix into m_DefaultDP.
  int16_t _ReadDefaultDevelopParam2DefaultDP(const RavGDevelopParamAppendix* appendix);
  // The default parameter of an image (see RavGDefaultDatabase.cpp).
  int16_t GetDefaultDevelopParam(RavGDevelopParam* out, const RavGDevelopParamAppendix* appendix,
                                 const RavERawInfo* rawInfo, int32_t flag);
  // The first or second template for raw (tiffJpeg false) or TIFF/JPEG
  // files, with REPLACEDEFAULT set; -1 without one or without an output.
  int16_t GetDefaultTemplate1(RavGDevelopParam* out, bool tiffJpeg) const;
  int16_t GetDefaultTemplate2(RavGDevelopParam* out, bool tiffJpeg) const;
  // The title of a white-balance method's record among the loaded defaults.
  int16_t GetWBPresetTitle(RavZString* out, int32_t method);

  // --- Members ---------------------------------------------------------------------
  RavZSemaphoreXSpin m_Lock;
  // The loaded defaults: a buffer whose capacity the host chooses, of which
  // the first m_DefaultDPCount entries are valid.
  RavGDPBuffer<RavGDevelopParam> m_DefaultDP;
  int32_t m_DefaultDPCount = 0;
  // The stored defaults, loaded on demand.
  RavGDPBuffer<RavGDevelopParamReader> m_Readers;
  RavZObjContainer<RavGDevelopParam> m_Templates[4];
  // Owned; released through the environment releaser.
  RavGEnvironment* m_Environment = nullptr;
  // Folders of types 0, 1 and 10 (kFolderTypes order).
  RavYPathSpecA m_Folders[3];
  RavYPathSpecDirA m_IndexCacheFolder;
  RavYPathSpecA m_DisplayProfilePath;
  // The information-through-manager switch: a per-file document takes the
  // image information and rectangles of a developable file from its main
  // development manager instead of a one-off development.
  bool m_InfoThroughManager = false;

 private:
  int32_t m_Version = 0;
  bool m_ConversionFlag = false;
};

// --- Free functions (see RavGApplication.cpp) --------------------------------------
// The application object's environment; null without the object.
RavGEnvironment* RavGGetEnvironment();
// The folder of type 0, 1 or 10; null for another type or without the
// object.
RavYPathSpecA* RavGGetFolder(int32_t type);
// The parameter file of an image: a parameter file itself unchanged, else
// the image path with ".kxd" (a developable type), ".kxj" / ".kxt" (JPEG /
// TIFF developed as images, or of those families) or ".kxo".
int16_t RavGGetParamFilePath(RavYPathSpecA* out, const RavYPathSpecA& imagePath);
// The image path with ".kxi".
int16_t RavGGetIndexFilePathOf(RavYPathSpecA* out, const RavYPathSpecA& imagePath);
// <folder or the image's folder>/TELMORAN_QV/<file name with extension>
// followed by ".kxd" (version 3) or ".<version>.kxd" (above 3); below 3 the
// file name is empty.
int16_t RavGGetVersionedParamFilePath(RavYPathSpecA* out, const RavYPathSpecA& imagePath,
                                      const RavYPathSpecDirA* folder, int32_t version);
// The index file: in the index cache folder (while the index-cache switch
// is on and the folder is valid) under the path's cache key, else as the
// versioned path with ".kxi".
int16_t RavGGetIndexFilePath(RavYPathSpecA* out, const RavYPathSpecA& imagePath, const RavYPathSpecDirA* folder,
                             int32_t version);
// RavG::ReadDevelopParam on the object; -1 without it.
int16_t RavGReadDevelopParam(RavGDevelopParam* param, const RavYPathSpecA& imagePath,
                             const RavGDevelopParamAppendix* appendix, const RavERawInfo* rawInfo,
                             uint8_t* usedDefaults, bool readFlag);
// RavG::MakeDisplayTransform on the object; -1 without it.
int16_t RavGMakeDisplayTransform(RavZObjContainer<RavXcmsTransform>* container, const void* profile, int32_t size);
// Shares the process-wide display conversion (which 1: the second, else the
// first) into out.  0 (-1 for a null out).
int16_t RavGGetDisplayConversion(RavZObjContainer<RavXcmsTransform>* out, int32_t which);
// RavG::GetDefaultDevelopParam and RavG::GetWBPresetTitle on the object;
// -1 without it.
int16_t RavGGetDefaultDevelopParam(RavGDevelopParam* out, const RavGDevelopParamAppendix* appendix,
                                   const RavERawInfo* rawInfo, int32_t flag);
int16_t RavGGetWBPresetTitle(RavZString* out, int32_t method);

// The lists of the engine's file searches and of the host's presets; both
// delete their elements.
using RavGPathList = RavZListTemplate<RavYPathSpecA>;
using RavGDevelopParamPresetList =
    RavZListTemplateBase<RavG::RavGDevelopParamPreset, RavZListElementTemplate<RavG::RavGDevelopParamPreset>>;
