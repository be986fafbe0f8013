// The document of one image in an editing application: the paths of the
// files that make up the image, the main path chosen among them, and what
// the application keeps about the image on that path (parameters, the
// TIFF/EXIF object, image information, development managers, display
// objects).  Everything is produced on first use and kept until released.
#pragma once

#include <cstdint>

#include "RavE/manager/RavEBSPreview.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavY/RavYDateTime.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/bitmap/RavZBSBitmap.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZThreadServiceSlots.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGDevelopParamAppendix.h"
#include "parameters/devparam/RavGLayer.h"
#include "parameters/document/RavGStringTable.h"

class RavZcmsProfile;
class RavZProgress;

// The process-wide generation: documents of another generation release the
// managers that a query made for them.  Initially -1, check enabled.
int32_t RavGGetFileDataGeneration();
void RavGSetFileDataGeneration(int32_t generation);
bool RavGIsFileDataGenerationCheckEnabled();
void RavGEnableFileDataGenerationCheck(bool enabled);

// What is kept of an unchanged parameter when the document releases it.
struct RavGFileDataParamSummary {
  bool valid = false;
  int32_t value = -1;
  bool replaceDefault = false;
  bool lock = false;
  RavZRect trimRect;
  RavYDateTime updateTime;
};

class RavGFileData : public RavGDPTypeDefine, public RavGDPStringTable, public RavGStringTable, public RavGTypeDefine {
 public:
  using ParamHolder = RavZObjContainer<RavGDevelopParam>;
  using ManagerHolder = RavZObjContainer<RavEDevelopISManager>;

  // The first document of an image (the owner's choices); null when it
  // cannot be made.  Every further document is a copy.
  static RavGFileData* Create(const RavYPathSpecA* files, int32_t count, bool acceptAnyKind, int32_t generation,
                              bool takeChanged, int32_t changeCount);

  RavGFileData(const RavGFileData& other);
  RavGFileData& operator=(const RavGFileData&) = delete;
  // Virtual, so that deleting through this type is sound for any subclass
  // (the document has virtual operations).
  virtual ~RavGFileData();

  // --- Virtual operations, in table order ---------------------------------------------
  // CopyState, then the parameter counts as unchanged and settled.  0.
  virtual int16_t CopyFrom(const RavGFileData& other);
  virtual int16_t Assign(const RavGFileData& other);
  // Takes over another document of the same generation: its TIFF/EXIF
  // object, appendix and image information where this has none, and its
  // state when both parameters agree (see the source).  With write the
  // parameter file is written.  -1 for another generation.
  virtual int16_t MergeFrom(RavGFileData& other, bool write);
  // Takes the other's parameter adjusted to this camera, keeping this
  // document's lens-dependent records.  0, -1 or the first failing status.
  virtual int16_t UpdateFrom(RavGFileData& other);
  // Takes the other's resolved automatic settings: 1 when this parameter
  // has none unresolved, else the status of making the result current.
  virtual int16_t TakeAutoResultFrom(RavGFileData& other);
  // Shares the other's developed result when it was developed with this
  // document's parameter: 0, else -1.
  virtual int16_t TakeDevelopedResultFrom(RavGFileData& other);
  virtual int16_t RestoreFrom(const RavGFileData& other);
  // Reads the parameter once (see the source) and shares it into out; with
  // cameraDefault out gets the camera default updated from it instead.
  // 0, or -1 when no parameter could be made.
  virtual int16_t GetDevelopParam(ParamHolder* out, bool cameraDefault);
  // The current parameter (kept alive until three further distinct ones
  // have been handed out), or null.
  virtual RavGDevelopParam* GetCurrentDevelopParam();
  // A duplicate of param (null: none) becomes current; what depends on the
  // old one is dropped.  1 when param equals the current one, else 0.
  virtual int16_t SetDevelopParam(const RavGDevelopParam* param, bool keepDisplay);
  // The parameter anew: the parameter files of this version are deleted and
  // the camera default (or what the older files give) becomes current,
  // keeping mark, orientation, trimming, full-size mode, comment and EXIF
  // edits.  The status of the last step that set it.
  virtual int16_t ResetDevelopParam(ParamHolder* out);
  // Imports source into a duplicate of the current parameter by mask (null:
  // the standard mask; 0x80000000: the whole source for this camera), with
  // the trimming carried over relative to the image's centre; -25004 unless
  // both are raw-development parameters.
  virtual int16_t CopyParamWithMask(const RavGDevelopParam* source, bool doNotSet, ParamHolder* out,
                                    const int32_t* mask, bool clearReplaceDefault, bool setReplaceDefault);
  // Writes the parameter file when the parameter changed: 1 when nothing
  // was to be written, else the write status.
  virtual int16_t WriteDevelopParam();
  // The file's TIFF/EXIF object (a maker-note parser), or null.
  virtual RavZTiffExif* GetTiffExif(bool reload, bool cachedOnly);
  // The storage format of the file as lines separated by "\r": 0, or -1
  // with the outputs untouched when no line was made.
  virtual int16_t GetFormatText(RavZString* out, int32_t* lineCount);
  virtual RavEImageInfo* GetMainImageInfo(bool reload);
  virtual RavERawInfo* GetMainRawInfo(bool reload);
  // Releases display objects, managers, TIFF/EXIF object, appendix and
  // image information; an unchanged parameter is dropped too and its
  // summary kept.  0.
  virtual int16_t ReleaseCaches();
  virtual int32_t GetUserMark();
  virtual int16_t SetUserMark(int32_t mark);
  virtual int16_t SetTrimRect(const RavZRect* rect);
  virtual int16_t SetUpdateTime(const RavYDateTime* time);
  virtual int16_t SetLock(uint8_t lock);

  // Takes every member of another document except the parameter history
  // and m_bTakeChanged.
  void CopyState(const RavGFileData& other);

  // --- Main path ------------------------------------------------------------------------
  // Detects the main path once, then copies it into out; returns out.
  RavYPathSpecA& GetMainPathA(RavYPathSpecA& out);
  // The develop type cached in the main path (-1 without one).
  int32_t GetMainDevelopType();
  bool IsMainDevelopable();
  // The main file is a TIFF or JPEG developed as image data.
  bool IsImageFileDevelop() { return IsImageDevelopType(GetMainDevelopType()); }
  // The develop types of a DNG, and of a TIFF or JPEG developed as image
  // data (whether or not that development is enabled).
  static bool IsDngType(int32_t type) { return type == RAVE_DEVELOP_DNG_CFA || type == RAVE_DEVELOP_DNG_LINEAR; }
  static bool IsImageDevelopType(int32_t type) {
    return type == RAVE_DEVELOP_TIFF4DEVELOP || type == RAVE_DEVELOP_JPEG4DEVELOP;
  }

  // --- Derived paths and file facts --------------------------------------------------------
  // The parameter file: beside the image for versions 2 and lower, in the
  // image folder's sub-folder above.  The status of the path builder.
  int16_t GetParamFilePath(RavYPathSpecA* out, int32_t version);
  int16_t GetParamFilePathV3(RavYPathSpecA* out) { return GetParamFilePath(out, 3); }
  // The developed-thumbnail file: version 1 beside the image, 2 (and other
  // versions below 3) empty, 3 and above in the sub-folder.
  int16_t GetThumbnailFilePath(RavYPathSpecA* out, int32_t version);
  int16_t GetThumbnailFilePathV3(RavYPathSpecA* out) { return GetThumbnailFilePath(out, 3); }
  // Deletes the thumbnail file of the current parameter version.
  int16_t DeleteThumbnailFile();
  // Low 32 bits of the main file's last-write time (-1 when unreadable),
  // cached until refresh is asked.
  void GetMainFileTime(int32_t* out, bool refresh);
  // The main file's size, -1 when unreadable or 2 GiB or more.
  int32_t GetMainFileSize(bool refresh);

  // --- Parameters --------------------------------------------------------------------------
  // The quickly read parameter (header values without the camera check);
  // a default one when the files give none.
  RavGDevelopParam* GetDevelopParamFastRead();
  // A new cache key of the current parameter: -1 without one, else the
  // status of filling it.
  int16_t GetDevelopParamCacheKey(RavZObjContainer<RavGDevelopParamCacheKey>* out, bool force);
  // The camera appendix made from the file (null unless developable).
  RavGDevelopParamAppendix* GetDevelopParamAppendix(bool rebuild);
  int32_t GetUserOrientation();
  // Orientation 1..8 (-1 otherwise); with write the orientation goes into
  // the file itself (DNG, TIFF and JPEG developed as images only).
  int16_t SetUserOrientation(int32_t orientation, bool write, bool turnTrimming);
  RavZRect GetTrimRect();
  // The colour-space code of the current colour mode (0 sRGB, 1 Adobe
  // RGB), -1 when there is none.
  int32_t GetColorModeValue();
  // 0 sRGB, 1 Adobe RGB, -1 undecided; the path receives the application
  // object's profile of that space, the profile an embedded one.
  int32_t GetColorSpace(RavYPathSpecA* path, RavZcmsProfile* profile);

  // --- Managers and geometry ------------------------------------------------------------------
  // Hands out the main manager, building or refreshing it first.  0, or
  // the opening status when no manager is held (-1 when none was tried).
  // The parameter's conversion for the manager has a single form, so the
  // camera form asks for nothing different.
  int16_t GetISMan(ManagerHolder* out, bool reopen, bool withParam, bool cameraForm);
  // The maker-note parser read from the main file opened for reading and
  // writing (the storage goes to storageOut), or null.
  RavZTiffExif* ReadTiffExif(RavZObjContainer<RavZStorage>* storageOut);
  RavZRect GetMainImageRect(bool reload);
  RavZRect GetMainImageValidRect(bool reload);
  RavZRect GetDefaultDevelopedImageRect(bool reload);
  int32_t GetDevelopOrientation();
  int32_t GetRecordedOrientation();
  RavZRect GetImageRectForParam(const RavGDevelopParam* param);
  int16_t GetDefaultRawReadParam(RavBRawReadParam* out);
  // Rewrites the file's orientation tag, composed with o: 0, or -25100.
  int16_t WriteOrientationToFile(int32_t orientation);
  // 1 when no main manager was held, else 0.
  int16_t ReleaseManagers();
  int16_t ReleaseSubManagers();
  bool ReleaseDisplayLayers();
  // RavEDevelopToTccb of the main path with the trailing four arguments
  // empty.
  int16_t DevelopPathToTccb(RavZObjContainer<RavEImageServerTccb>* result, const RavBRawReadParam* record,
                            int32_t flags, uint8_t applyFileOrientation, int32_t outputFormat, uint8_t renderMode,
                            RavZProgress* progress, const RavZRect* rect, int32_t orientation, int32_t reduction,
                            uint8_t useManager, int32_t imageIndex,
                            RavZObjContainer<RavEDevelopISManager>* managerContainer);

  // --- Automatic settings -------------------------------------------------------------------
  // Resolves the automatic brightness and white-balance records by a scan
  // on the scan manager: 1 when nothing was to be resolved, 0 when the
  // resolved parameter became current, else a negative status.  With the
  // generation flag clear the generation check is skipped.
  int16_t ResolveAutoDevelopParam(bool generationFlag, bool force, int32_t value1, int32_t value2,
                                  RavZProgress* progress);
  // -1 without a parameter; 1 when its current methods need no automatic
  // record; else ResolveAutoDevelopParam (no force, scan values 8 and 160).
  int16_t ResolveAutoDevelopParamIfNeeded(bool generationFlag, RavZProgress* progress);
  // The red and blue ratios that move the source colour (u'v') onto the
  // target colour under the base gains, through the colour mode's camera
  // matrix: 0, or -1 (a colour that maps to a non-positive camera value).
  static int16_t CalcTargetWB(double* outRed, double* outBlue, const RavZVector2& sourceUV,
                              const RavZVector2& targetUV, double baseRed, double baseBlue, const RavGDPSetCM* cm);
  // Where the source colour goes when the base gains take the ratios.
  static int16_t CalcTargetColor(RavZVector2* outUV, const RavZVector2& sourceUV, double redRatio, double blueRatio,
                                 double baseRed, double baseBlue, const RavGDPSetCM* cm);
  // Installs the two calculations as the parameter layer's target-colour
  // operations (once per process; every document does it when made).
  static void InstallTargetColorHooks();

  // --- Developed thumbnails --------------------------------------------------------------
  // Writes the developed image as the thumbnail file (see the source for
  // the statuses); with develop the image is developed first when the
  // document holds none.
  int16_t WriteDevelopedThumbnail(bool develop, bool overwrite, RavZProgress* progress);
  // Reads and checks the thumbnail file; on 0 out holds the decoded image.
  int16_t ReadDevelopedThumbnail(RavZObjContainer<RavZTccb>* out, RavZProgress* progress);
  // The 64-byte tag appended at the end of an open storage, and its check.
  int16_t AppendThumbnailTag(RavZStorage* storage, const RavZCacheManKey* key);
  int16_t TestThumbnailTag(RavZStorage* storage, const RavZCacheManKey* key);

  // --- Display bitmap ------------------------------------------------------------------------
  // The layered-bitmap object of a kind (type 0 DCF thumbnail, 1 quarter-
  // size preview, 2 full-size preview, 3 developed thumbnail), made once
  // and kept; placed on target (null: at its own origin) and put into the
  // caller's layer (type 2: a copy of the document's layer with the levels
  // c * 255 / 100 and b * 255 / 100).  outType receives the kind handed out
  // (3 when type 0 gives the developed thumbnail); d goes to the DCF
  // opener, e to the full-size chain.  0; -1 for an invalid main path or an
  // object not made; a stage or manager status; 1 when the progress reports
  // cancellation.
  int16_t GetDisplayBS(RavZObjContainer<RavGLayer>* out, uint32_t type, const RavZRect* target, bool force, int32_t b,
                       int32_t c, RavZProgress* progress, uint32_t* outType, bool d, int32_t e);
  // The warning levels of the full-size preview: the environment's display
  // percentages / 100, -1.0 each without an environment.
  static void GetWarningLevels(double* low, double* high);
  // Gives the engine's display conversions the application object's
  // display converters (once per process; every document does it).
  static void InstallDisplayConverterSource();

  // --- Auxiliary managers ------------------------------------------------------------------
  // The scan manager, made when missing (or forced, and unless requireBuilt
  // finds no built chain to take over), locked into out with the parameter
  // applied.  0, or the opening status (-1 when nothing was tried).
  int16_t PrepareScanManager(RavZObjContainerLock* out, bool force, bool requireBuilt, bool withParam);
  // PrepareScanManager, then the scan's colour data and white reference.
  int16_t ScanAutoSettings(RavZObjContainerLock* out, bool force, int32_t value1, int32_t value2);
  // The display manager (a copy of the main manager) with the parameter
  // applied.  0, or the status of getting the main manager (-1).
  int16_t PrepareDisplayManager(ManagerHolder* out, bool force);

  // --- Owner-set values -------------------------------------------------------------------------
  int32_t GetGeneration() const { return m_Generation; }
  void SetGeneration(int32_t generation) { m_Generation = generation; }
  bool IsParamSettled() const { return m_bParamSettled; }
  bool IsParamChanged() const { return m_bParamChanged; }
  bool GetTakeChanged() const { return m_bTakeChanged; }
  int32_t GetChangeCount() const { return m_ChangeCount; }
  // The paths as given (the file set may change; a detected main path does
  // not follow it).
  int16_t SetFileSet(const RavYPathSpecA* files, int32_t count);
  int32_t GetFileCount() const { return m_FileSet.GetValidCount(); }
  bool HoldsAnyManager() const {
    return static_cast<bool>(m_MainManager) || static_cast<bool>(m_ScanManager) ||
           static_cast<bool>(m_DisplayManager);
  }

  // At the end of a query: releases the managers that the query made when
  // the document held none before, the check is enabled and the
  // document's generation differs from the process-wide one.
  class GenerationCheck {
   public:
    explicit GenerationCheck(RavGFileData* document, bool enabled = true)
        : m_document(enabled ? document : nullptr), m_heldBefore(document ? document->HoldsAnyManager() : true) {}
    ~GenerationCheck();
    GenerationCheck(const GenerationCheck&) = delete;
    GenerationCheck& operator=(const GenerationCheck&) = delete;

   private:
    RavGFileData* m_document;
    bool m_heldBefore;
  };

 protected:
  RavGFileData() {
    InstallTargetColorHooks();
    InstallDisplayConverterSource();
  }
  void DetectMainPath();
  // The file of path opened into holder for reading (mode 1, through the
  // engine's read-ahead storage) or for reading and writing (mode 2): 0,
  // or the status of making or opening it, the holder then empty.
  static int16_t OpenFileStorage(RavZObjContainer<RavZStorage>* holder, const RavYPathSpecA& path, int32_t mode);
  // Closes the file of a holder OpenFileStorage filled.
  static void CloseFileStorage(RavZObjContainer<RavZStorage>* holder);
  // Steps of the parameter operations (RavGFileDataParam.cpp).
  int16_t ReadDevelopParamOnce();
  void FollowUpTrimming(RavGDevelopParam* param);
  void ReleaseAllDisplayObjects();
  // The parameter loaded, else the quickly read one (null when neither).
  const RavGDevelopParam* LoadedOrFastParam() const;
  // Steps of the display bitmap (RavGFileDataDisplay.cpp).
  int16_t BuildDisplayBS(RavZObjContainer<RavGLayer>* out, uint32_t type, const RavZRect* target, bool force,
                         int32_t b, int32_t c, RavZProgress* progress, uint32_t* outType, bool d, int32_t e);
  int16_t DisplayTurnedImage(RavZObjContainer<RavZBSBitmap>* out, RavZTccb* image, RavZProgress* progress);
  void CropDcfBitmap(RavEImageServerTccb* opened, bool d, int32_t userOrientation);
  int16_t BuildFullPreview(int32_t e);
  int16_t DevelopThumbnail(RavZProgress* progress, int16_t status);
  // The raw-read parameter of param (with raw) for the manager, with the
  // parameter's orientation for the manager to apply.
  int16_t ApplyParamToManager(RavEDevelopISManager* manager, const RavGDevelopParam* param,
                              const RavERawInfo* raw);
  // Empties every manager holder but the main manager's, with the two
  // developed images the further managers made.
  void ReleaseAuxiliaryManagers();

 public:
  // 1.
  RavZBuffer<RavYPathSpecA> m_FileSet;
  // 2.-4.
  bool m_bAcceptAnyKind = false;
  bool m_bMainDevelopable = false;
  int32_t m_DevelopType = -1;
  // 5.
  RavYPathSpecA m_MainPath;
  // 6.
  bool m_bParamSettled = false;
  bool m_bParamChanged = false;
  // 7.-8.
  ParamHolder m_DevelopParam;
  ParamHolder m_FastParam;
  // 9.-10.
  int32_t m_PendingUserMark = 0;
  bool m_bPendingUserMark = false;
  bool m_bCameraDiffers = false;
  // 11.
  int32_t m_MainFileTime = -1;
  int32_t m_MainFileSize = -1;
  // 12.-15.
  RavZObjContainer<RavZTiffExif> m_TiffExif;
  RavZObjContainer<RavGDevelopParamAppendix> m_Appendix;
  RavZObjContainer<RavEImageInfo> m_ImageInfo;
  bool m_bImageInfoFailed = false;
  // 16.
  RavGFileDataParamSummary m_ParamSummary;
  // 17. Display objects.
  RavZObjContainer<RavZBSBitmap> m_DcfBitmap;
  RavZObjContainer<RavZBSBitmap> m_ThumbnailBitmap;
  RavZObjContainer<RavZTccb> m_DevelopedImage;
  RavZObjContainer<RavEBSPreview> m_Preview;
  RavZObjContainer<RavEBSPreview> m_FullPreview;
  // 18.
  RavZCacheMan<RavEBSPreview> m_PreviewCache;
  // 19.
  RavZObjContainer<RavEBSPreview> m_ExtraPreview;
  RavZObjContainer<RavGLayer> m_ExtraLayer;
  RavZObjContainer<RavGLayer> m_FullPreviewLayer;
  // 20.-23.
  ManagerHolder m_MainManager;
  ManagerHolder m_HalfSizeManager;
  ManagerHolder m_QuarterSizeManager;
  ManagerHolder m_ScanManager;
  ManagerHolder m_ExtraManagers[2];
  RavZObjContainer<RavZTccb> m_ExtraImages[2];
  ManagerHolder m_DisplayManager;
  ManagerHolder m_DisplayExtraManagers[2];
  // 24.
  RavZObjContainer<RavZTccb> m_DevelopedResult;
  ParamHolder m_ResultParam;
  int32_t m_ResultState = 0;
  uint8_t m_ResultFlag = 0;
  // 25.
  RavZRect m_ImageRect;
  RavZRect m_ValidRect;
  RavZRect m_DefaultDevelopedRect;
  // 26.
  ParamHolder m_ParamHistory[4];
  // 27.
  int32_t m_Generation = -1;
  // 28.
  RavBRawReadParam m_DefaultRawReadParam;
  bool m_bDefaultRawReadParamValid = false;
  // 29.
  bool m_bTakeChanged = false;
  int32_t m_ChangeCount = 0;
  // The further parameter holder released with the caches.
  ParamHolder m_ExtraParam;
};

// The process-wide information-through-manager switch of the application
// object (clear without one): image information and rectangles of a
// developable file come from the document's main manager.
bool RavGIsInfoThroughManager();
// An exposure rounded to a multiple of 0.01 (floor of value / 0.01 + 0.5,
// saturated to the 32-bit range; 0 for NaN).
double RavGRoundTo001(double value);
// An automatic white-balance gain as stored: clamped into 0 .. the gain
// limit (9.9, or 99 with the underwater version).
double RavGClampAutoWBGain(double gain);
// The process-wide limiter of developed-thumbnail developments (at most 4
// at once, 2 for the heavy develop types 252, 332 and 370, 1 while the
// process holds 256 MiB or more of buffers and objects).
RavZThreadServiceSlots& RavGFileDataThumbnailSlots();
// The process-wide lock of the main manager's re-use; only ever tried.
RavZSemaphoreXSpin& RavGFileDataReuseLock();
