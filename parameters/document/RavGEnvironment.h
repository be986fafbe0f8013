// The settings object of an editing application built on the engine: how
// developed images are saved, where results go, output limits of batch and
// scene development, two output templates, two unsharp-mask records, the
// five preset lists, the key assignment, window layouts, lens sets and
// string history, and further settings of the application.
//
// The engine reads and writes the settings only in groups, each on an ini
// section the caller hands in (the sections of the presets that derive
// from this class, RavGMiscPreset.h).  Keys are written in a fixed order,
// most only when their value differs from the default; a key missing on
// read leaves its member unchanged unless noted.
//
// The application object RavG owns the host's environment through a
// forward-declared pointer; constructing an environment installs the
// releaser that deletes it.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpec.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/devparam/RavGDPRecordsColor.h"
#include "parameters/document/RavGKeyAssign.h"
#include "parameters/document/RavGStringTable.h"

class RavGMiscPresetUnSharpMaskList;
class RavGMiscPresetDevelopSettingList;
class RavGMiscPresetSceneDevelopList;
class RavGMiscPresetBatchDevelopList;
class RavGMiscPresetExifEditInfoList;

// The key names of the environment, one process-wide table.  The first
// entries are the keys the group operations read and write (indexed by
// RavGEnvironmentKey); the rest name further settings of the application
// that the engine neither reads nor writes.  The names are stored as they
// are spelt in existing settings files, misspellings included.
enum class RavGEnvironmentKey : int32_t {
  FileType = 0,
  JpegFileType,
  TiffFileType,
  SaveFileType,
  EXIFIFD4TIFF,
  EXIFIFD4JFIF,
  JpegQuality,
  bTiffTypeCustom,
  nJpegType,
  bNoTelmoranInfo,
  bSaveNoThumbnail,
  strBaseFmt,
  EnbeddingICC,
  ExifDpi,
  CustomRendered,
  SaveColorSpace,
  ICCFile4Output,
  UseDateTimeOriginal,
  RotateOnDevelop,
  WriteOrientation,
  ExtensionUpper,
  SaveFolderType,
  bSaveRawFolder,
  SaveRelativeFolder,
  SaveAbsoluteFolder,
  SaveWidthLimit,
  SaveHeightLimit,
  ZoomSave,
  AdjustFrameOrientation,
  DevelopResizeKind,
  SaveWidthLimitScene,
  SaveHeightLimitScene,
  ZoomSaveScene,
  AdjustFrameOrientationScene,
  DevelopResizeKindScene,
  ResultFolderType,
  ResultRelativeFolder,
  ResultAbsoluteFolder,
  ResultAutoRename,
  EraseReserveMark,
  Template_MMUse,
  Template_MMType,
  Template_MMUniqueID,
  Template_MMComment,
  Template_PixlUse,
  Template_PixlType,
  Template_PixlUniqueID,
  Template_PixComment,
  GroupKeyCount
};
// The whole table, ended by a null entry.
extern const char* const RavGEnvironmentKeyNames[];
int32_t RavGEnvironmentKeyNameCount();
inline const char* RavGEnvKeyName(RavGEnvironmentKey key) { return RavGEnvironmentKeyNames[static_cast<int32_t>(key)]; }

// Values of the keyword keys.
inline constexpr int32_t RAVG_ENV_EXIF_TIFFRGB = 0;
inline constexpr int32_t RAVG_ENV_EXIF_JPEG422 = 3;
inline constexpr int32_t RAVG_ENV_TYPE_JPEG = 4096;
inline constexpr int32_t RAVG_ENV_FOLDER_SAME = 0;
inline constexpr int32_t RAVG_ENV_FOLDER_RELATIVE = 1;
inline constexpr int32_t RAVG_ENV_FOLDER_ABSOLUTE = 2;
inline constexpr int32_t RAVG_ENV_FOLDER_PREVIOUS = 3;
inline constexpr int32_t RAVG_ENV_RENAME_AUTO_EXPAND = 0;
inline constexpr int32_t RAVG_ENV_COLORSPACE_PARAM = 0;

class RavGEnvironment : public RavGStringTable,
                        public RavZObjContents,
                        public RavGEnvironmentBase,
                        public RavGEnvironmentWndPos {
 public:
  // One output template.
  class TemplateInfo {
   public:
    uint8_t Use = 1;
    int32_t Type = 0;  // held as 0 or 1
    uint64_t UniqueID = 0;
    RavZString Comment;
  };

  // A named saved window layout with twenty-one values of the application:
  // two integers, two rectangles, one integer, one rectangle, six integers.
  class RavGEnvironmentWndPosSaved : public RavGEnvironmentWndPos {
   public:
    static constexpr int32_t kValueCount = 21;
    // A named copy of a layout, the values zero.
    RavGEnvironmentWndPosSaved(const RavGEnvironmentWndPos& layout, const char* name);
    // The layout part through Assign, then the name and the values.
    RavGEnvironmentWndPosSaved(const RavGEnvironmentWndPosSaved& other);
    RavGEnvironmentWndPosSaved& operator=(const RavGEnvironmentWndPosSaved& other);
    virtual ~RavGEnvironmentWndPosSaved() = default;

    RavZString m_Name;
    int32_t m_SavedValues[kValueCount] = {};
  };
  using RavGEnvironmentWndPosSaveList = RavZListTemplate<RavGEnvironmentWndPosSaved>;

  // A lens set: two texts.
  class RavGEnvLensSetInfo {
   public:
    RavZString m_Text1;
    RavZString m_Text2;
  };
  using RavGEnvLensSetInfoList = RavZListTemplate<RavGEnvLensSetInfo>;

  using RavGStringElmList = RavZListTemplate<RavGStringTable::RavGStringElm>;

  // Every setting at its default, all lists, holders and buffers empty.
  RavGEnvironment();
  // Every member empty (the double 0.0), then Copy from the other.
  RavGEnvironment(const RavGEnvironment& other);
  RavGEnvironment& operator=(const RavGEnvironment& other) {
    Copy(other);
    return *this;
  }
  ~RavGEnvironment() override;

  // A new environment copied from this one; null when it cannot be made.
  virtual RavGEnvironment* Dup() const;
  // Makes this environment equal to the source in every member except the
  // text list and the double, which keep their values.  Nothing happens
  // for the object itself.
  virtual void Copy(const RavGEnvironment& source);

  // --- Groups on an ini section ----------------------------------------------------
  // The save options; -25000 when a required key is missing or holds a word
  // outside its table (the keys read so far keep their new values).
  int16_t ReadSaveOptions(const RavZIniFileIOSection* section);
  int16_t WriteSaveOptions(RavZIniFileIOSection* section) const;
  // Batch and scene output; the reads always answer 0.
  int16_t ReadBatchOutput(const RavZIniFileIOSection* section);
  int16_t WriteBatchOutput(RavZIniFileIOSection* section) const;
  int16_t ReadSceneOutput(const RavZIniFileIOSection* section);
  int16_t WriteSceneOutput(RavZIniFileIOSection* section) const;
  // "SaveFileType" alone; the read always answers 0.
  int16_t ReadSaveFileType(const RavZIniFileIOSection* section);
  int16_t WriteSaveFileType(RavZIniFileIOSection* section) const;
  // The MM template (mm true) or the Pixl template; the read always
  // answers 0.
  int16_t ReadTemplate(bool mm, const RavZIniFileIOSection* section);
  int16_t WriteTemplate(bool mm, RavZIniFileIOSection* section) const;
  // Every write stops at the first setter that fails and answers its
  // status.  A null section answers -1.

  // --- Group copies ---------------------------------------------------------------
  // The save options except "SaveFileType" (with both save folders and the
  // output profile); with lists also the development-setting list (deep)
  // and its byte buffer.
  void CopySaveOptions(const RavGEnvironment& source, bool lists);
  void CopySceneOutput(const RavGEnvironment& source, bool lists);
  void CopyBatchOutput(const RavGEnvironment& source, bool lists);
  // "SaveFileType", the save options without lists, the second
  // unsharp-mask record and the Pixl template.
  void CopyPresetCommon(const RavGEnvironment& source);
  void CopySceneSettings(const RavGEnvironment& source, bool lists);
  void CopyBatchSettings(const RavGEnvironment& source, bool lists);
  // Further settings of the application; used by Copy.
  void CopyGeneral(const RavGEnvironment& source);
  // The window settings: the display mode, with its flag rule on window 20.
  void CopyWindowSettings(const RavGEnvironment& source);

  // --- Save options ---------------------------------------------------------------
  int32_t m_FileType = RAVG_ENV_EXIF_JPEG422;
  int32_t m_JpegFileType = RAVG_ENV_EXIF_JPEG422;
  int32_t m_TiffFileType = RAVG_ENV_EXIF_TIFFRGB;
  int32_t m_SaveFileType = RAVG_ENV_TYPE_JPEG;
  uint8_t m_bEXIFIFD4TIFF = 0;
  uint8_t m_bEXIFIFD4JFIF = 0;
  int32_t m_JpegQuality = 90;
  uint8_t m_bTiffTypeCustom = 0;
  int32_t m_nJpegType = 1;
  uint8_t m_bNoTelmoranInfo = 0;
  uint8_t m_bSaveNoThumbnail = 0;
  RavZString m_strBaseFmt{"%N"};
  uint8_t m_bEnbeddingICC = 0;
  int32_t m_ExifDpi = 300;
  uint8_t m_bCustomRendered = 1;
  int32_t m_SaveColorSpace = RAVG_ENV_COLORSPACE_PARAM;
  RavYPathSpecA m_ICCFile4Output;
  uint8_t m_bUseDateTimeOriginal = 0;
  uint8_t m_bRotateOnDevelop = 1;
  uint8_t m_bWriteOrientation = 1;
  uint8_t m_bExtensionUpper = 0;
  int32_t m_SaveFolderType = RAVG_ENV_FOLDER_PREVIOUS;
  RavYPathSpecDirR m_SaveRelativeFolder;
  RavYPathSpecDirA m_SaveAbsoluteFolder;

  // --- Batch output (scene output between the limits and the folders) ----------
  int32_t m_SaveWidthLimit = 640;
  int32_t m_SaveHeightLimit = 640;
  uint8_t m_bZoomSave = 0;
  uint8_t m_bAdjustFrameOrientation = 0;
  int32_t m_DevelopResizeKind = 0;
  int32_t m_SaveWidthLimitScene = 640;
  int32_t m_SaveHeightLimitScene = 640;
  uint8_t m_bZoomSaveScene = 0;
  uint8_t m_bAdjustFrameOrientationScene = 0;
  int32_t m_DevelopResizeKindScene = 3;
  int32_t m_ResultFolderType = RAVG_ENV_FOLDER_SAME;
  RavYPathSpecDirR m_ResultRelativeFolder;
  RavYPathSpecDirA m_ResultAbsoluteFolder;
  int32_t m_ResultAutoRename = RAVG_ENV_RENAME_AUTO_EXPAND;
  uint8_t m_bEraseReserveMark = 0;

  // --- Display and the key assignment ------------------------------------------------
  // Developing a file's display bitmap hands the development manager
  // m_DisplayLowPercent / 100, m_DisplayHighPercent / 100 and 0.33.
  int32_t m_DisplayHighPercent = 98;
  int32_t m_DisplayLowPercent = 5;
  RavGKeyAssign m_KeyAssign;
  uint8_t m_bKeyAssignFlags[2] = {0, 0};
  // The display mode of the window settings.
  int32_t m_DisplayMode = 0;

  // --- Templates, output sharpening -----------------------------------------------------
  TemplateInfo m_TemplateMM;
  TemplateInfo m_TemplatePixl;
  // Bit 0 set: the per-file document writes development parameters in the
  // non-text form; the file property text tests it for non-zero.
  int32_t m_ParamWriteOption = 0;
  // A setting of the application that no copy carries (Copy leaves it).
  double m_UnsharedDouble = 0.0;
  // The first record for printing, the second the output sharpening that
  // the scene and batch presets carry.
  RavGDPUSM m_USMForPrinting;
  RavGDPUSM m_USMForBatch;

  // --- Preset lists (each holder empty or holding one list) ---------------------------
  RavZObjContainer<RavGMiscPresetUnSharpMaskList> m_PresetUSM;
  RavZObjContainer<RavGMiscPresetDevelopSettingList> m_PresetDevelopSetting;
  RavZObjContainer<RavGMiscPresetSceneDevelopList> m_PresetSceneDevelop;
  RavZObjContainer<RavGMiscPresetBatchDevelopList> m_PresetBatchDevelop;
  RavZObjContainer<RavGMiscPresetExifEditInfoList> m_PresetExifEditInfo;
  // One byte buffer per list, in the same order, copied with its list.
  RavZBufferINT8U m_PresetBytes[5];

  // --- Further members -------------------------------------------------------------
  RavZObjContainer<RavGStringHistory> m_StringHistory;
  RavGEnvLensSetInfoList m_LensSets;
  RavGEnvironmentWndPosSaveList m_SavedWindowPositions;
  RavZListTemplate<RavZSize> m_SizeLists[2];
  // The one list Copy leaves alone.
  RavGStringElmList m_TextList;
  RavZListTemplate<uint32_t> m_ValueList32;
  RavZListTemplate<uint8_t> m_ByteLists[2];
  RavZBuffer<int32_t> m_IntBuffer;
  // Further paths and texts of the application (besides the output profile,
  // the four save and result folders, the base format and the template
  // comments).
  RavYPathSpecA m_FurtherFiles[6];
  RavYPathSpecDirA m_FurtherFolders[4];
  RavYPathSpecDirR m_FurtherRelativeFolder;
  RavYPathSpecFile m_FurtherFile;
  RavZString m_FurtherTexts[14];
  // Further scalar settings of the application (flags and values).
  int32_t m_FurtherValues[32] = {};
  uint8_t m_FurtherFlags[32] = {};

 private:
  static void InstallReleaser();
  void CopyUSM(RavGDPUSM& target, const RavGDPUSM& source);
};

// m_ParamWriteOption of the application object's environment; 0 without
// the object or without an environment.
int32_t RavGGetParamWriteOption();
