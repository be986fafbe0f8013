/*
 * Moves the application's environment settings between memory and ini sections, and copies them
 * between environment objects. Each group of settings has a reader and a writer, built on small
 * helpers that turn a key into a member and back; writers leave out many values that equal a fixed
 * default, and readers mostly keep the current member when a key is absent. The group copies are
 * combined into scene, batch and full copies. Lists in shared containers are copied by content, so
 * two environments do not end up editing one list.
 */
#include "parameters/document/RavGEnvironment.h"

#include <algorithm>
#include <mutex>

#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGMiscPreset.h"

// These strings are the names as stored in settings files, so odd spellings such as "EnbeddingICC"
// or "Template_PixComment" must stay for existing files to be read. The first group has to keep
// the order of RavGEnvironmentKey; a name inserted in its middle would shift the ones after it.
// The closing null marks the end.
const char* const RavGEnvironmentKeyNames[] = {
    // The keys of the group operations, in RavGEnvironmentKey order.
    "FileType", "JpegFileType", "TiffFileType", "SaveFileType", "EXIFIFD4TIFF", "EXIFIFD4JFIF", "JpegQuality",
    "bTiffTypeCustom", "nJpegType", "bNoTelmoranInfo", "bSaveNoThumbnail", "strBaseFmt", "EnbeddingICC", "ExifDpi",
    "CustomRendered", "SaveColorSpace", "ICCFile4Output", "UseDateTimeOriginal", "RotateOnDevelop", "WriteOrientation",
    "ExtensionUpper", "SaveFolderType", "bSaveRawFolder", "SaveRelativeFolder", "SaveAbsoluteFolder", "SaveWidthLimit",
    "SaveHeightLimit", "ZoomSave", "AdjustFrameOrientation", "DevelopResizeKind", "SaveWidthLimitScene",
    "SaveHeightLimitScene", "ZoomSaveScene", "AdjustFrameOrientationScene", "DevelopResizeKindScene",
    "ResultFolderType", "ResultRelativeFolder", "ResultAbsoluteFolder", "ResultAutoRename", "EraseReserveMark",
    "Template_MMUse", "Template_MMType", "Template_MMUniqueID", "Template_MMComment", "Template_PixlUse",
    "Template_PixlType", "Template_PixlUniqueID", "Template_PixComment",
    // Further settings of the application.
    "BASENAME", "DISPENABLE", "ENVIRONMENT", "ICCFile4sRGB", "RotationType", "OneClickWBType", "OneClickEV",
    "OneClickBlack", "HilightWarningLevel", "ShadowWarningLevel", "ColorOBWarningLevel", "AWBCalcType", "DisplayType",
    "MultiPreview", "DblClkMode", "ViewMode", "SaveDafulatKxd", "DclckSlct", "AutoExpAWB", "EnablePreviewCache",
    "PreviewCacheLevel", "EnableContinuousSpuit", "StripMakeTag", "LightRendering", "HiQualityPreview", "SmoothScroll",
    "DefaultKxdFolder", "DefaultSettingSaveLoadFolder", "TempFolder", "bEnTempFolder", "bDispScreennail", "bRawOnly",
    "bLowPrioriy", "bSlowDevelopment", "CPULoadOnSlow", "GridPos", "GridStepCoef", "bAutoGridDisplay",
    "bDispGridDialog", "bConfirm4Delete", "nSubFolderMode", "ICCFileDefaultAdobeRGB", "ICCFileDefaultOthers",
    "ICCFile4Printer", "EnICCFile", "EnableColorManagement", "bPrintCMS", "uColorIntent4Print", "PrintColorSpace",
    "PrintWorkingColorSpace", "PrinterID", "PaperID", "PaperOrientation", "AutoPreview", "FileAccessMethod",
    "FileAccessRestrict", "GlobalCachePos", "GlobalCacheMax", "GlobalCacheIO", "GlobalCacheIODirectory",
    "GlobalCacheLimitMBytes", "UseMultiThread", "EnableTIFFDevelop", "EnableJPEGDevelop", "TiffJpegDevelopUI",
    "SaveSizeList", "SavePreviousFolder", "PixelSizeType", "FrameSizeList", "FrameTitle:%d", "DebugModeTCCBSTATUS",
    "DebugModePERFORMANCE", "DebugModeEXCEPTIONVIEW", "DebugModeFLUSHDISKCACHE", "uDebugFlag", "nCustomID",
    "TrimTypeIndex", "TrimStockIndex", "TrimRateX", "TrimRateY", "TrimRotate", "TrimOutputSize", "FileDlgPos",
    "FileDlgListType", "strAreaA", "nIndexAreaB", "nDigitAreaC", "nStartNumAreaC", "nExtensionMode", "nAction4SameName",
    "KeyAssign", "KeyAssignDel", "RectMainFrame", "RectMainDialog", "MainFrameMax", "RectCombinationDialog",
    "HorzSplitBarThumbnailLine", "RectHistgramDialog", "HistogramMode", "HistogramSliderPos", "HistogramShow",
    "ModeExifInfoDialog", "ColumnExifInfoDialog", "DialogRect%d", "DialogTag%d", "DialogTabHeightDelta%d", "AreaCIndex",
    "nSortKey", "nThumbKomaCount", "nThumbPixelWidth", "nThumbLineCount", "nThumbDispType", "nThumbScrollDir",
    "SortKeyList", "TRIMMING_ASPECTS", "SelectedSkinFile", "DisableLiveResizing", "TransparentFloatingWindow",
    "DisplayProfileType", "SelectedDisplayProfileSystem", "SelectedDisplayProfileFile", "USM_FOR_PRINTING",
    "USM_FOR_BATCH_DEVELOPING", "NetworkDevelopSetting", "EnableBatchDevelop", "NoDispDlgRunningDevMgr",
    "SkipBatchErrMsg", "ToolTipType", "ExpandExifInfo", "ExpandDefaultExifInfo", "PresetUnSharpMaskMakerEnableNum",
    "PresetUnSharpMaskMakerEnableFmt", "PresetDevelopSettingMakerEnableNum", "PresetDevelopSettingMakerEnableFmt",
    nullptr};

// The count leaves out the closing null entry, hence the subtraction of 1.
int32_t RavGEnvironmentKeyNameCount() {
  return static_cast<int32_t>(sizeof(RavGEnvironmentKeyNames) / sizeof(RavGEnvironmentKeyNames[0])) - 1;
}

namespace {

using K = RavGEnvironmentKey;

const char* RavGEnvKey(K key) { return RavGEnvKeyName(key); }

// --- Reading --------------------------------------------------------------------

// A keyword key into a 32-bit member; false (member unchanged) when it is
// missing or its word has no entry.
bool RavGEnvReadKeyword(const RavZIniFileIOSection* s, K key, const RavZKeywordTable* table, int32_t* member) {
  // The call asks for one value and compares the answer with 1, the number of values stored. The
  // bool and integer readers below work the same way.
  return s->GetKeyword(RavGEnvKey(key), member, table, 1) == 1;
}

bool RavGEnvReadBool(const RavZIniFileIOSection* s, K key, uint8_t* member) {
  return s->GetBool(RavGEnvKey(key), member, 1) == 1;
}

// An integer key (atol rules: a non-number reads 0); false when missing.
bool RavGEnvReadInt(const RavZIniFileIOSection* s, K key, int32_t* member) {
  return s->GetInt(RavGEnvKey(key), member, 1) == 1;
}

bool RavGEnvReadText(const RavZIniFileIOSection* s, K key, RavZString* out) {
  // Unlike the getters above, GetString is checked for status 0 rather than for a count of 1;
  // mixing up the two tests would invert the result.
  return s->GetString(RavGEnvKey(key), out) == 0;
}

void RavGEnvReadRelativeFolder(const RavZIniFileIOSection* s, K key, RavYPathSpecDirR* folder) {
  RavZString text;
  // The folder is set only after a successful read, so a missing key keeps the folder the object
  // already has. The absolute variant does the same through SetPath.
  if (RavGEnvReadText(s, key, &text)) folder->SetText(static_cast<const char*>(text));
}

void RavGEnvReadAbsoluteFolder(const RavZIniFileIOSection* s, K key, RavYPathSpecDirA* folder) {
  RavZString text;
  if (RavGEnvReadText(s, key, &text)) folder->SetPath(static_cast<const char*>(text));
}

// --- Writing --------------------------------------------------------------------
// Each writer is skipped once a setter failed (status not 0).

void RavGEnvWriteKeyword(int16_t& st, RavZIniFileIOSection* s, K key, int32_t value, const RavZKeywordTable* table) {
  // The status is passed by reference and carried from call to call. The first failure therefore
  // stops all later writes of the group and is what the group writer finally returns, while keys
  // written before it remain in the section.
  if (st == 0) st = s->SetKeyword(RavGEnvKey(key), &value, 1, table);
}

void RavGEnvWriteBool(int16_t& st, RavZIniFileIOSection* s, K key, uint8_t value) {
  if (st == 0) st = s->SetBool(RavGEnvKey(key), value ? 1 : 0);
}

void RavGEnvWriteInt(int16_t& st, RavZIniFileIOSection* s, K key, int32_t value) {
  if (st == 0) st = s->SetInt(RavGEnvKey(key), value);
}

void RavGEnvWriteText(int16_t& st, RavZIniFileIOSection* s, K key, const char* text) {
  // A null text is written as an empty string, so the key still appears in the section.
  if (st == 0) st = s->SetString(RavGEnvKey(key), text ? text : "");
}

void RavGEnvWriteRelativeFolder(int16_t& st, RavZIniFileIOSection* s, K key, const RavYPathSpecDirR& folder) {
  const RavZString text = folder.GetRawText();
  // An empty folder writes no key at all. On reading, that counts as missing and keeps the
  // reader's current folder instead of clearing it.
  if (!text.IsEmpty()) RavGEnvWriteText(st, s, key, text);
}

void RavGEnvWriteAbsoluteFolder(int16_t& st, RavZIniFileIOSection* s, K key, const RavYPathSpecDirA& folder) {
  // Only a valid path is written; an invalid one leaves the key out, with the same effect on
  // reading as an empty relative folder.
  if (folder.IsValid()) RavGEnvWriteText(st, s, key, folder.GetPath());
}

// --- Copying ----------------------------------------------------------------------

// Gives the holder a new empty list when it holds none; the list held, or
// null when one cannot be made.
template <class L>
L* RavGEnvEnsureList(RavZObjContainer<L>& holder) {
  // The list is made on first need. Exceptions from the allocation or the list's constructor end
  // here as null, so callers have to test the result.
  if (!holder.GetObject()) {
    L* list = nullptr;
    try {
      list = new L;
    } catch (...) {
      return nullptr;
    }
    holder.SetObject(list);
  }
  return holder.GetObject();
}

// The target's list becomes a deep copy of the source's (empty when the
// source holds none).
template <class L>
void RavGEnvCopyList(RavZObjContainer<L>& target, const RavZObjContainer<L>& source) {
  const L* from = source.GetObject();
  L* to = RavGEnvEnsureList(target);
  // Two holders may refer to the same list object. It then already has the right content, and
  // assigning it to itself or emptying it is avoided. The early return also covers a list that
  // could not be made.
  if (!to || to == from) return;
  // The target keeps its own list object and only the content changes, so later edits in one
  // environment do not show in the other. A source without a list empties the target's list rather
  // than removing it.
  if (from)
    to->Assign(*from);
  else
    to->RemoveAll();
}

// A plain function around delete, so that it can be registered as the releaser in InstallReleaser.
void RavGEnvReleaseEnvironment(RavGEnvironment* environment) { delete environment; }

}  // namespace

// --- RavGEnvironmentWndPosSaved ------------------------------------------------------

RavGEnvironment::RavGEnvironmentWndPosSaved::RavGEnvironmentWndPosSaved(const RavGEnvironmentWndPos& layout,
                                                                        const char* name)
    : RavGEnvironmentWndPos(uint8_t{0}), m_Name(name) {
  // The base starts from its plain constructor and then takes over the layout's values; the name
  // is kept beside them as the label of this saved position.
  Assign(layout);
}

RavGEnvironment::RavGEnvironmentWndPosSaved::RavGEnvironmentWndPosSaved(const RavGEnvironmentWndPosSaved& other)
    : RavGEnvironmentWndPos(uint8_t{0}), m_Name(other.m_Name) {
  Assign(other);
  // Assign takes over the layout part only, so the saved values, like the name, need a copy of
  // their own. A field added to this class has to be added here and in operator= as well.
  std::copy_n(other.m_SavedValues, kValueCount, m_SavedValues);
}

RavGEnvironment::RavGEnvironmentWndPosSaved& RavGEnvironment::RavGEnvironmentWndPosSaved::operator=(
    const RavGEnvironmentWndPosSaved& other) {
  if (&other != this) {
    Assign(other);
    m_Name = other.m_Name;
    std::copy_n(other.m_SavedValues, kValueCount, m_SavedValues);
  }
  return *this;
}

// --- Construction ------------------------------------------------------------------------

void RavGEnvironment::InstallReleaser() {
  // Both constructors call this, so the releaser is registered before the first environment is
  // finished. The once flag makes later or simultaneous constructions skip the registration.
  static std::once_flag once;
  std::call_once(once, [] { RavGSetEnvironmentReleaser(RavGEnvReleaseEnvironment); });
}

RavGEnvironment::RavGEnvironment() : RavGEnvironmentWndPos(uint8_t{0}) { InstallReleaser(); }

RavGEnvironment::RavGEnvironment(const RavGEnvironment& other)
    : RavGStringTable(other), RavZObjContents(), RavGEnvironmentBase(other), RavGEnvironmentWndPos(uint8_t{0}) {
  InstallReleaser();
  // The copy constructor hands only the string table and the base values to their own copy
  // constructors. The window positions start plain and, like the remaining members, are filled by
  // Copy, so a new member must be added to Copy or one of its group copies to survive duplication.
  Copy(other);
}

RavGEnvironment::~RavGEnvironment() = default;

// Turns an exception thrown during the copy into a null result, so callers check the pointer
// instead of catching.
RavGEnvironment* RavGEnvironment::Dup() const {
  try {
    return new RavGEnvironment(*this);
  } catch (...) {
    return nullptr;
  }
}

// --- Save options ---------------------------------------------------------------------------

int16_t RavGEnvironment::ReadSaveOptions(const RavZIniFileIOSection* s) {
  if (!s) return -1;
  // Six keys are required: FileType, both EXIF switches, JpegQuality, EnbeddingICC and
  // RotateOnDevelop. The first one missing ends the read at once. Members read before that point
  // keep their new values and later ones stay untouched: without JpegQuality, for example, the
  // file type has already changed but the folders have not.
  constexpr int16_t kMissing = RAVZ_ST_ENV_KEY_MISSING;
  if (!RavGEnvReadKeyword(s, K::FileType, RavGKeywordFileType, &m_FileType)) return kMissing;
  RavGEnvReadKeyword(s, K::JpegFileType, RavGKeywordFileType, &m_JpegFileType);
  RavGEnvReadKeyword(s, K::TiffFileType, RavGKeywordFileType, &m_TiffFileType);
  if (!RavGEnvReadBool(s, K::EXIFIFD4TIFF, &m_bEXIFIFD4TIFF)) return kMissing;
  if (!RavGEnvReadBool(s, K::EXIFIFD4JFIF, &m_bEXIFIFD4JFIF)) return kMissing;
  if (!RavGEnvReadInt(s, K::JpegQuality, &m_JpegQuality)) return kMissing;

  RavGEnvReadBool(s, K::bNoTelmoranInfo, &m_bNoTelmoranInfo);
  RavGEnvReadBool(s, K::bTiffTypeCustom, &m_bTiffTypeCustom);
  RavGEnvReadInt(s, K::nJpegType, &m_nJpegType);
  RavGEnvReadBool(s, K::bSaveNoThumbnail, &m_bSaveNoThumbnail);
  if (!RavGEnvReadBool(s, K::EnbeddingICC, &m_bEnbeddingICC)) return kMissing;
  RavGEnvReadInt(s, K::ExifDpi, &m_ExifDpi);
  RavGEnvReadBool(s, K::CustomRendered, &m_bCustomRendered);

  // Unlike the other optional keys, a missing one here sets the member to 1 whatever it held
  // before.
  if (!RavGEnvReadBool(s, K::WriteOrientation, &m_bWriteOrientation)) m_bWriteOrientation = 1;
  RavGEnvReadBool(s, K::ExtensionUpper, &m_bExtensionUpper);
  RavGEnvReadBool(s, K::UseDateTimeOriginal, &m_bUseDateTimeOriginal);

  // An older form of the folder kind: "bSaveRawFolder" decides alone when
  // it holds a boolean.
  uint8_t sameFolder = 0;
  // A true value selects the same-folder kind and a false one the previous-folder kind;
  // SaveFolderType is consulted only when this key cannot be read. A section holding
  // bSaveRawFolder true and another SaveFolderType therefore yields the same-folder kind.
  if (RavGEnvReadBool(s, K::bSaveRawFolder, &sameFolder))
    m_SaveFolderType = sameFolder ? RAVG_ENV_FOLDER_SAME : RAVG_ENV_FOLDER_PREVIOUS;
  else
    RavGEnvReadKeyword(s, K::SaveFolderType, RavGKeywordFolderType, &m_SaveFolderType);

  RavGEnvReadRelativeFolder(s, K::SaveRelativeFolder, &m_SaveRelativeFolder);
  RavGEnvReadAbsoluteFolder(s, K::SaveAbsoluteFolder, &m_SaveAbsoluteFolder);
  RavZString text;
  // The text is read into a temporary first, so the base format changes only when the key was
  // found. The same temporary then serves the profile file name below.
  if (RavGEnvReadText(s, K::strBaseFmt, &text)) m_strBaseFmt = text;
  RavGEnvReadKeyword(s, K::SaveColorSpace, RavGKeywordSaveColorSpace, &m_SaveColorSpace);
  if (RavGEnvReadText(s, K::ICCFile4Output, &text)) m_ICCFile4Output.SetFileName(static_cast<const char*>(text));
  if (!RavGEnvReadBool(s, K::RotateOnDevelop, &m_bRotateOnDevelop)) return kMissing;
  return 0;
}

int16_t RavGEnvironment::WriteSaveOptions(RavZIniFileIOSection* s) const {
  if (!s) return -1;
  int16_t st = 0;
  RavGEnvWriteKeyword(st, s, K::FileType, m_FileType, RavGKeywordFileType);
  // Values equal to the constant in the condition are left out to keep the section short. The
  // reader does not set the constant for a missing key, so the round trip relies on the reading
  // object already holding it. A changed default has to be changed wherever the member gets its
  // starting value too.
  if (m_JpegFileType != RAVG_ENV_EXIF_JPEG422)
    RavGEnvWriteKeyword(st, s, K::JpegFileType, m_JpegFileType, RavGKeywordFileType);
  if (m_TiffFileType != RAVG_ENV_EXIF_TIFFRGB)
    RavGEnvWriteKeyword(st, s, K::TiffFileType, m_TiffFileType, RavGKeywordFileType);
  RavGEnvWriteBool(st, s, K::EXIFIFD4TIFF, m_bEXIFIFD4TIFF);
  RavGEnvWriteBool(st, s, K::EXIFIFD4JFIF, m_bEXIFIFD4JFIF);
  RavGEnvWriteInt(st, s, K::JpegQuality, m_JpegQuality);
  if (m_SaveFolderType != RAVG_ENV_FOLDER_PREVIOUS) {
    RavGEnvWriteKeyword(st, s, K::SaveFolderType, m_SaveFolderType, RavGKeywordFolderType);
    // The same-folder kind is written in both forms, because the reader lets bSaveRawFolder decide
    // when it is present. The other kinds write no bSaveRawFolder, which lets SaveFolderType take
    // effect on reading.
    if (m_SaveFolderType == RAVG_ENV_FOLDER_SAME) RavGEnvWriteBool(st, s, K::bSaveRawFolder, 1);
  }
  RavGEnvWriteRelativeFolder(st, s, K::SaveRelativeFolder, m_SaveRelativeFolder);
  RavGEnvWriteAbsoluteFolder(st, s, K::SaveAbsoluteFolder, m_SaveAbsoluteFolder);
  if (m_bNoTelmoranInfo) RavGEnvWriteBool(st, s, K::bNoTelmoranInfo, 1);
  if (m_bTiffTypeCustom) RavGEnvWriteBool(st, s, K::bTiffTypeCustom, 1);
  if (m_nJpegType != 1) RavGEnvWriteInt(st, s, K::nJpegType, m_nJpegType);
  if (m_bSaveNoThumbnail) RavGEnvWriteBool(st, s, K::bSaveNoThumbnail, 1);
  RavGEnvWriteBool(st, s, K::EnbeddingICC, m_bEnbeddingICC);
  RavGEnvWriteBool(st, s, K::WriteOrientation, m_bWriteOrientation);
  if (m_ExifDpi != 300) RavGEnvWriteInt(st, s, K::ExifDpi, m_ExifDpi);
  // Here the default is on, so only the off state is written; the switches written with 1 above
  // have the opposite default.
  if (!m_bCustomRendered) RavGEnvWriteBool(st, s, K::CustomRendered, 0);
  if (m_bUseDateTimeOriginal) RavGEnvWriteBool(st, s, K::UseDateTimeOriginal, 1);
  if (m_strBaseFmt.Compare("%N") != 0) RavGEnvWriteText(st, s, K::strBaseFmt, m_strBaseFmt);
  if (m_SaveColorSpace != RAVG_ENV_COLORSPACE_PARAM)
    RavGEnvWriteKeyword(st, s, K::SaveColorSpace, m_SaveColorSpace, RavGKeywordSaveColorSpace);
  // Written even when empty, unlike the folders, so that reading the section back also replaces a
  // profile name the object held before.
  RavGEnvWriteText(st, s, K::ICCFile4Output, m_ICCFile4Output.GetPathA());
  RavGEnvWriteBool(st, s, K::RotateOnDevelop, m_bRotateOnDevelop);
  if (m_bExtensionUpper) RavGEnvWriteBool(st, s, K::ExtensionUpper, 1);
  return st;
}

// --- Batch and scene output -------------------------------------------------------------------

int16_t RavGEnvironment::ReadBatchOutput(const RavZIniFileIOSection* s) {
  if (!s) return -1;
  // No key of this group is required: apart from a null section, the result is 0 however few keys
  // are present.
  RavGEnvReadKeyword(s, K::ResultFolderType, RavGKeywordFolderType, &m_ResultFolderType);
  RavGEnvReadRelativeFolder(s, K::ResultRelativeFolder, &m_ResultRelativeFolder);
  RavGEnvReadAbsoluteFolder(s, K::ResultAbsoluteFolder, &m_ResultAbsoluteFolder);
  RavGEnvReadKeyword(s, K::ResultAutoRename, RavGKeywordAutoRename, &m_ResultAutoRename);
  RavGEnvReadInt(s, K::SaveWidthLimit, &m_SaveWidthLimit);
  RavGEnvReadInt(s, K::SaveHeightLimit, &m_SaveHeightLimit);
  RavGEnvReadBool(s, K::ZoomSave, &m_bZoomSave);
  RavGEnvReadBool(s, K::AdjustFrameOrientation, &m_bAdjustFrameOrientation);
  // A missing key resets the kind to 0, the very value WriteBatchOutput leaves out. An object that
  // held 2 thus reads back 0 from a section written with 0, whereas the width limit would keep its
  // former value.
  if (!RavGEnvReadInt(s, K::DevelopResizeKind, &m_DevelopResizeKind)) m_DevelopResizeKind = 0;
  RavGEnvReadBool(s, K::EraseReserveMark, &m_bEraseReserveMark);
  return 0;
}

int16_t RavGEnvironment::WriteBatchOutput(RavZIniFileIOSection* s) const {
  if (!s) return -1;
  int16_t st = 0;
  // The tests against fixed values here and below pair with ReadBatchOutput: a width limit of 640
  // writes nothing, one of 800 writes SaveWidthLimit.
  if (m_ResultAutoRename != RAVG_ENV_RENAME_AUTO_EXPAND)
    RavGEnvWriteKeyword(st, s, K::ResultAutoRename, m_ResultAutoRename, RavGKeywordAutoRename);
  if (m_ResultFolderType != RAVG_ENV_FOLDER_SAME)
    RavGEnvWriteKeyword(st, s, K::ResultFolderType, m_ResultFolderType, RavGKeywordFolderType);
  RavGEnvWriteRelativeFolder(st, s, K::ResultRelativeFolder, m_ResultRelativeFolder);
  RavGEnvWriteAbsoluteFolder(st, s, K::ResultAbsoluteFolder, m_ResultAbsoluteFolder);
  if (m_SaveWidthLimit != 640) RavGEnvWriteInt(st, s, K::SaveWidthLimit, m_SaveWidthLimit);
  if (m_SaveHeightLimit != 640) RavGEnvWriteInt(st, s, K::SaveHeightLimit, m_SaveHeightLimit);
  if (m_bZoomSave) RavGEnvWriteBool(st, s, K::ZoomSave, 1);
  if (m_bAdjustFrameOrientation) RavGEnvWriteBool(st, s, K::AdjustFrameOrientation, 1);
  if (m_DevelopResizeKind != 0) RavGEnvWriteInt(st, s, K::DevelopResizeKind, m_DevelopResizeKind);
  if (m_bEraseReserveMark) RavGEnvWriteBool(st, s, K::EraseReserveMark, 1);
  return st;
}

int16_t RavGEnvironment::ReadSceneOutput(const RavZIniFileIOSection* s) {
  if (!s) return -1;
  RavGEnvReadInt(s, K::SaveWidthLimitScene, &m_SaveWidthLimitScene);
  RavGEnvReadInt(s, K::SaveHeightLimitScene, &m_SaveHeightLimitScene);
  RavGEnvReadBool(s, K::ZoomSaveScene, &m_bZoomSaveScene);
  RavGEnvReadBool(s, K::AdjustFrameOrientationScene, &m_bAdjustFrameOrientationScene);
  // The scene group's default kind is 3, not the 0 of the batch group. WriteSceneOutput leaves out
  // exactly this value, so the two have to change together.
  if (!RavGEnvReadInt(s, K::DevelopResizeKindScene, &m_DevelopResizeKindScene)) m_DevelopResizeKindScene = 3;
  return 0;
}

int16_t RavGEnvironment::WriteSceneOutput(RavZIniFileIOSection* s) const {
  if (!s) return -1;
  int16_t st = 0;
  if (m_SaveWidthLimitScene != 640) RavGEnvWriteInt(st, s, K::SaveWidthLimitScene, m_SaveWidthLimitScene);
  if (m_SaveHeightLimitScene != 640) RavGEnvWriteInt(st, s, K::SaveHeightLimitScene, m_SaveHeightLimitScene);
  if (m_bZoomSaveScene) RavGEnvWriteBool(st, s, K::ZoomSaveScene, 1);
  if (m_bAdjustFrameOrientationScene) RavGEnvWriteBool(st, s, K::AdjustFrameOrientationScene, 1);
  if (m_DevelopResizeKindScene != 3) RavGEnvWriteInt(st, s, K::DevelopResizeKindScene, m_DevelopResizeKindScene);
  return st;
}

int16_t RavGEnvironment::ReadSaveFileType(const RavZIniFileIOSection* s) {
  if (!s) return -1;
  // The result is 0 even when the key is missing or its word is unknown; the member then keeps its
  // value.
  RavGEnvReadKeyword(s, K::SaveFileType, RavGKeywordFileType, &m_SaveFileType);
  return 0;
}

int16_t RavGEnvironment::WriteSaveFileType(RavZIniFileIOSection* s) const {
  if (!s) return -1;
  int16_t st = 0;
  // JPEG is the value left out, so a section without the key stands for it only if the reading
  // object already holds JPEG.
  if (m_SaveFileType != RAVG_ENV_TYPE_JPEG)
    RavGEnvWriteKeyword(st, s, K::SaveFileType, m_SaveFileType, RavGKeywordFileType);
  return st;
}

// --- Templates ---------------------------------------------------------------------------------

int16_t RavGEnvironment::ReadTemplate(bool mm, const RavZIniFileIOSection* s) {
  if (!s) return -1;
  // One routine serves both templates; mm selects the target record here and the matching key name
  // in each call below.
  TemplateInfo& t = mm ? m_TemplateMM : m_TemplatePixl;
  RavGEnvReadBool(s, mm ? K::Template_MMUse : K::Template_PixlUse, &t.Use);
  int32_t type = 0;
  RavGEnvReadInt(s, mm ? K::Template_MMType : K::Template_PixlType, &type);
  // Any non-zero number counts as 1, so a stored 5 becomes 1, and a missing key gives 0. Use, in
  // contrast, keeps its former value when its key is missing.
  t.Type = type != 0 ? 1 : 0;
  uint32_t words[2] = {0, 0};
  s->GetHex(RavGEnvKey(mm ? K::Template_MMUniqueID : K::Template_PixlUniqueID), words, 2);
  // The 64-bit identifier is stored as two 32-bit words, high word first: the words 1 and 2 give
  // 0x0000000100000002. Both start at 0, so a word that GetHex does not fill counts as 0.
  t.UniqueID = (uint64_t{words[0]} << 32) | words[1];
  // Cleared before reading, so a section without a comment does not leave the previous template's
  // comment behind.
  t.Comment.Empty();
  RavGEnvReadText(s, mm ? K::Template_MMComment : K::Template_PixComment, &t.Comment);
  return 0;
}

int16_t RavGEnvironment::WriteTemplate(bool mm, RavZIniFileIOSection* s) const {
  if (!s) return -1;
  const TemplateInfo& t = mm ? m_TemplateMM : m_TemplatePixl;
  int16_t st = 0;
  RavGEnvWriteBool(st, s, mm ? K::Template_MMUse : K::Template_PixlUse, t.Use);
  RavGEnvWriteInt(st, s, mm ? K::Template_MMType : K::Template_PixlType, t.Type);
  // Splits the identifier high word first, the order in which ReadTemplate joins it again. SetHex
  // is called directly, so the check that no earlier setter failed is repeated by hand on the next
  // line.
  const uint32_t words[2] = {static_cast<uint32_t>(t.UniqueID >> 32), static_cast<uint32_t>(t.UniqueID)};
  if (st == 0) st = s->SetHex(RavGEnvKey(mm ? K::Template_MMUniqueID : K::Template_PixlUniqueID), words, 2);
  RavGEnvWriteText(st, s, mm ? K::Template_MMComment : K::Template_PixComment, t.Comment);
  return st;
}

// --- Group copies ------------------------------------------------------------------------------

void RavGEnvironment::CopySaveOptions(const RavGEnvironment& src, bool lists) {
  if (&src == this) return;
  m_FileType = src.m_FileType;
  m_JpegFileType = src.m_JpegFileType;
  m_TiffFileType = src.m_TiffFileType;
  m_bEXIFIFD4TIFF = src.m_bEXIFIFD4TIFF;
  m_bEXIFIFD4JFIF = src.m_bEXIFIFD4JFIF;
  m_JpegQuality = src.m_JpegQuality;
  m_bTiffTypeCustom = src.m_bTiffTypeCustom;
  m_nJpegType = src.m_nJpegType;
  m_bNoTelmoranInfo = src.m_bNoTelmoranInfo;
  m_bSaveNoThumbnail = src.m_bSaveNoThumbnail;
  m_strBaseFmt = src.m_strBaseFmt;
  m_bEnbeddingICC = src.m_bEnbeddingICC;
  m_ExifDpi = src.m_ExifDpi;
  m_bCustomRendered = src.m_bCustomRendered;
  m_SaveColorSpace = src.m_SaveColorSpace;
  m_ICCFile4Output.Assign(src.m_ICCFile4Output);
  m_bUseDateTimeOriginal = src.m_bUseDateTimeOriginal;
  m_bRotateOnDevelop = src.m_bRotateOnDevelop;
  m_bWriteOrientation = src.m_bWriteOrientation;
  m_bExtensionUpper = src.m_bExtensionUpper;
  m_SaveFolderType = src.m_SaveFolderType;
  m_SaveRelativeFolder = src.m_SaveRelativeFolder;
  m_SaveAbsoluteFolder = src.m_SaveAbsoluteFolder;
  // The preset list and its byte block belong together and are copied only on request. A caller
  // that wants just the option values passes false and keeps the target's own presets.
  if (lists) {
    RavGEnvCopyList(m_PresetDevelopSetting, src.m_PresetDevelopSetting);
    // Each group copy owns one slot of m_PresetBytes: 1 here, 2 for the scene output and 3 for the
    // batch output. Copy itself takes slots 0 and 4, so together the five are covered.
    m_PresetBytes[1].Assign(src.m_PresetBytes[1]);
  }
}

void RavGEnvironment::CopySceneOutput(const RavGEnvironment& src, bool lists) {
  if (&src == this) return;
  m_SaveWidthLimitScene = src.m_SaveWidthLimitScene;
  m_SaveHeightLimitScene = src.m_SaveHeightLimitScene;
  m_bZoomSaveScene = src.m_bZoomSaveScene;
  m_bAdjustFrameOrientationScene = src.m_bAdjustFrameOrientationScene;
  m_DevelopResizeKindScene = src.m_DevelopResizeKindScene;
  // Without lists only the size limits and switches change, and the target's scene presets stay as
  // they are.
  if (lists) {
    RavGEnvCopyList(m_PresetSceneDevelop, src.m_PresetSceneDevelop);
    m_PresetBytes[2].Assign(src.m_PresetBytes[2]);
  }
}

void RavGEnvironment::CopyBatchOutput(const RavGEnvironment& src, bool lists) {
  if (&src == this) return;
  m_SaveWidthLimit = src.m_SaveWidthLimit;
  m_SaveHeightLimit = src.m_SaveHeightLimit;
  m_bZoomSave = src.m_bZoomSave;
  m_bAdjustFrameOrientation = src.m_bAdjustFrameOrientation;
  m_DevelopResizeKind = src.m_DevelopResizeKind;
  m_ResultFolderType = src.m_ResultFolderType;
  m_ResultRelativeFolder = src.m_ResultRelativeFolder;
  m_ResultAbsoluteFolder = src.m_ResultAbsoluteFolder;
  m_ResultAutoRename = src.m_ResultAutoRename;
  m_bEraseReserveMark = src.m_bEraseReserveMark;
  // The same rule as in the other two groups: the batch preset list and slot 3 go together.
  if (lists) {
    RavGEnvCopyList(m_PresetBatchDevelop, src.m_PresetBatchDevelop);
    m_PresetBytes[3].Assign(src.m_PresetBytes[3]);
  }
}

void RavGEnvironment::CopyUSM(RavGDPUSM& target, const RavGDPUSM& source) {
  // The set mark and the title are taken over in any case, even when the numbers are then refused
  // by Set.
  target.bSet = source.bSet;
  target.Title = source.Title;
  // The record's setter keeps the target's values when the source's are
  // out of range.
  target.Set(source.FACTOR, source.RADIUS, source.THRESHOLD);
}

void RavGEnvironment::CopyPresetCommon(const RavGEnvironment& src) {
  if (&src == this) return;
  m_SaveFileType = src.m_SaveFileType;
  // Passes false so that the develop-setting presets are left alone here. The lists argument of
  // CopySceneSettings and CopyBatchSettings thus governs only their own output group, never the
  // save options' presets.
  CopySaveOptions(src, false);
  CopyUSM(m_USMForBatch, src.m_USMForBatch);
  m_TemplatePixl = src.m_TemplatePixl;
}

void RavGEnvironment::CopySceneSettings(const RavGEnvironment& src, bool lists) {
  // The common part goes first, then the scene output; the two set different members. Each has its
  // own test for copying onto itself, so none is needed here.
  CopyPresetCommon(src);
  CopySceneOutput(src, lists);
}

void RavGEnvironment::CopyBatchSettings(const RavGEnvironment& src, bool lists) {
  // Differs from the scene version only in the output group, so the target's scene limits are not
  // touched.
  CopyPresetCommon(src);
  CopyBatchOutput(src, lists);
}

void RavGEnvironment::CopyGeneral(const RavGEnvironment& src) {
  if (&src == this) return;
  m_DisplayHighPercent = src.m_DisplayHighPercent;
  m_DisplayLowPercent = src.m_DisplayLowPercent;
  m_ParamWriteOption = src.m_ParamWriteOption;
  // The counts 2, 32 and 32 are written out here and have to match the arrays' declared sizes; an
  // array that grows is otherwise copied only in part.
  std::copy_n(src.m_bKeyAssignFlags, 2, m_bKeyAssignFlags);
  std::copy_n(src.m_FurtherValues, 32, m_FurtherValues);
  std::copy_n(src.m_FurtherFlags, 32, m_FurtherFlags);
}

void RavGEnvironment::CopyWindowSettings(const RavGEnvironment& src) {
  if (&src == this) return;
  // The old mode is kept because leaving mode 2 needs different flag work from a change between
  // two other modes, which leaves the flag word alone. An unchanged mode returns before the flags
  // are looked at.
  const int32_t before = m_DisplayMode;
  m_DisplayMode = src.m_DisplayMode;
  if (m_DisplayMode == before) return;
  // Window 20's flag word follows the display mode: bit 1 on and bit 2 off
  // in mode 2, both off when the mode leaves 2.
  int32_t* flags = m_WindowFlags.GetAtChecked(20);
  if (!flags) return;
  // Traced: a flag word of 0x5 becomes 0x3 on entering mode 2, and that 0x3 becomes 0x1 on leaving
  // it. Bits outside the mask 0x6 are never changed.
  if (m_DisplayMode == 2)
    *flags = (*flags | 0x2) & ~0x4;
  else if (before == 2)
    *flags &= ~0x6;
}

void RavGEnvironment::Copy(const RavGEnvironment& src) {
  if (&src == this) return;
  // The three option groups are copied with their lists, so this is a deep copy of the presets as
  // well. The call to CopyPresetCommon further down sets the save options a second time with the
  // same values, and adds the file type, the batch sharpening and the m_TemplatePixl record.
  CopySaveOptions(src, true);
  CopyWindowSettings(src);
  CopyGeneral(src);
  m_KeyAssign.Assign(src.m_KeyAssign);
  // The attached key assignment is not left to Assign but handed over separately, and only when
  // the source has one.
  if (const RavGKeyAssign* attached = src.m_KeyAssign.GetAttached()) m_KeyAssign.SetAttached(*attached);
  CopyPresetCommon(src);
  CopyBatchOutput(src, true);
  CopySceneOutput(src, true);

  // Every remaining member except the text list and the double.
  for (int32_t i = 0; i < 6; ++i) m_FurtherFiles[i].Assign(src.m_FurtherFiles[i]);
  for (int32_t i = 0; i < 4; ++i) m_FurtherFolders[i] = src.m_FurtherFolders[i];
  m_FurtherRelativeFolder = src.m_FurtherRelativeFolder;
  m_FurtherFile.Assign(src.m_FurtherFile);
  for (int32_t i = 0; i < 14; ++i) m_FurtherTexts[i] = src.m_FurtherTexts[i];
  for (int32_t i = 0; i < 2; ++i) m_SizeLists[i].Copy(src.m_SizeLists[i]);
  m_ValueList32.Copy(src.m_ValueList32);
  for (int32_t i = 0; i < 2; ++i) m_ByteLists[i].Copy(src.m_ByteLists[i]);
  m_IntBuffer = src.m_IntBuffer;
  // Named with its class so that the base's Assign is called for the window-position part alone,
  // taking over the positions as a whole after the display mode was handled above.
  RavGEnvironmentWndPos::Assign(src);
  CopyUSM(m_USMForPrinting, src.m_USMForPrinting);
  RavGEnvCopyList(m_PresetUSM, src.m_PresetUSM);
  RavGEnvCopyList(m_PresetExifEditInfo, src.m_PresetExifEditInfo);
  m_PresetBytes[0].Assign(src.m_PresetBytes[0]);
  m_PresetBytes[4].Assign(src.m_PresetBytes[4]);
  m_TemplateMM = src.m_TemplateMM;
  m_LensSets.Copy(src.m_LensSets);
  m_SavedWindowPositions.Copy(src.m_SavedWindowPositions);

  RavGStringHistory* theirs = src.m_StringHistory.GetObject();
  RavGStringHistory* mine = m_StringHistory.GetObject();
  // Three cases: a source without a history drops the target's, an existing target history is
  // overwritten in place, and otherwise a new one is made from the source. If making it fails, the
  // target is left without a history and the rest of the copy stands.
  if (!theirs) {
    m_StringHistory.SetObject(nullptr);
  } else if (mine) {
    mine->Assign(*theirs);
  } else {
    RavGStringHistory* copy = nullptr;
    try {
      copy = new RavGStringHistory(*theirs);
    } catch (...) {
      copy = nullptr;
    }
    m_StringHistory.SetObject(copy);
  }
}

int32_t RavGGetParamWriteOption() {
  const RavGEnvironment* environment = RavGGetEnvironment();
  // Without an installed environment the option reads as 0, so callers need no check of their own.
  return environment ? environment->m_ParamWriteOption : 0;
}
