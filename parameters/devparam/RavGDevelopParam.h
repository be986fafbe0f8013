// The development parameter of one image: a header (raw flag, lock,
// orientation, user mark, title, user comment, preset category), the camera
// appendix, the 21 parameter sets in their fixed order, the output geometry,
// source and destination paths, the description of a headerless raw file,
// sensor size and analog gains, the EXIF edit items, the retouch
// (pixel-copy) data and an automatic white-balance estimate.
//
// The sets, the appendix and the geometry take part in text, comparison and
// conversion only while RAW is set.  Copies share the record arrays of their
// sets (copy on write, RavGDPSetTemplate.h) and the objects held by
// PixelCopy and AWBEstimate, so copying a parameter copies no records.
//
// Its text form (".kxd" and its relatives) is RavGDevelopParamText.cpp, the
// preprocessor of parameter files RavGDevelopParamPreprocess.cpp, the
// conversion into the raw-read parameter RavGDevelopParamConvert.cpp and the
// operations that apply another parameter RavGDevelopParamApply.cpp.
//
// A parameter is used by one thread at a time.
#pragma once

#include <cstdint>

#include "RavY/RavYDateTime.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZString.h"
#include "awb/RavKAWBEstimate.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSetSharp.h"
#include "parameters/devparam/RavGDPSetWB.h"
#include "parameters/devparam/RavGDPSets.h"
#include "parameters/devparam/RavGDPSmallOps.h"
#include "parameters/devparam/RavGDevelopParamAppendix.h"

class RavBRawReadParam;
class RavERawInfo;
class RavZPixelCopyParam;
class RavZStorage;
class RavZStringList;
class RavZStringReplace;
class RavGDevelopParamCacheKey;

// The light-source estimate of the automatic white balance that a parameter
// text may carry (its estimate sections).
using RavGAWBEstimate = RavKAWBEstimate;

// The description of a headerless raw file, handed unchanged and in this
// order to the raw-read parameter.
struct RavGGenericRawDesc {
  int32_t Format = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Encoding = 4096;
  int32_t FormatValue = 0;
  int16_t Pattern[4] = {0, 0, 0, 0};
  int32_t WhiteLevel = 0;
  RavZRect Active;
  int32_t BytesPerLine = -1;
  double Values[3] = {0.0, 0.0, 0.0};

  // Integers, pattern and rectangle exactly, doubles within relative 1e-10.
  bool IsEqual(const RavGGenericRawDesc& other) const;
};

class RavGDevelopParam : public RavZObjContents,
                         public RavGDPBasicFunctions,
                         public RavGDPTypeDefine,
                         public RavGDPStringTable,
                         public RavZStorageTools {
 public:
  using RavGTiffExifEditInfo = ::RavGTiffExifEditInfo;

  // Comparison bits (Compare).
  static constexpr uint32_t kDiffOrientation = 0x1;
  static constexpr uint32_t kDiffUserMark = 0x2;
  static constexpr uint32_t kDiffAppendix = 0x4;
  static constexpr uint32_t kDiffOnlyAuto = 0x2000000;
  static constexpr uint32_t kDiffPixelCopy = 0x1000000;
  static constexpr uint32_t kDiffShrink = 0x8000000;
  static constexpr uint32_t kDiffRect = 0x10000000;
  static constexpr uint32_t kDiffSize = 0x20000000;
  static constexpr uint32_t kDiffFullSize = 0x40000000;
  static constexpr uint32_t kDiffHeader = 0x80000000;

  RavGDevelopParam();
  RavGDevelopParam(const RavGDevelopParam& other);
  ~RavGDevelopParam() override;
  RavGDevelopParam& operator=(const RavGDevelopParam& other) { return Assign(other, false); }
  // Copies every member; PixelCopy only when keepPixelCopy is false.
  RavGDevelopParam& Assign(const RavGDevelopParam& other, bool keepPixelCopy);
  // A new copy; the caller owns it (null when out of memory).
  RavGDevelopParam* Dup() const;
  // Assigns a default parameter (pixel-copy data dropped).
  void Reset();
  // Fills what this parameter lacks from the defaults: sensor size and
  // analog gains as groups, then each set's completion.  -1 for null.
  int16_t CompleteFrom(const RavGDevelopParam* defaults);

  // Slot 2: Import with the source and a copy of this PresetCategoryMask.
  virtual int16_t ImportDefault(const RavGDevelopParam* src, const RavERawInfo* rawInfo, RavZStringList* exifKeys);
  // Slot 3: applies another parameter by preset category bits.
  virtual int16_t Import(const RavGDevelopParam* src, const RavERawInfo* rawInfo, const int32_t* categoryBits,
                         RavZStringList* exifKeys);
  // Slot 4: the ExifEditInfo member.
  virtual RavZIniFileIOSection* GetIniSection() { return &ExifEditInfo; }
  // Slot 5: ExifEditInfo becomes the section (no key list), or the listed
  // items that are present and not marked.  0.
  virtual int16_t ImportIniSection(const RavZIniFileIOSection* section, RavZStringList* keys);
  // Slot 6: free items from the section, the eight fixed items as they are.
  virtual int16_t ImportTiffExifEditInfo(const RavZIniFileIOSection* section, RavZStringList* keys);
  // The listed items of the source's edits (markers kept) over this one's.
  int16_t MergeExifEditInfo(const RavGDevelopParam* src, RavZStringList* keys);

  // --- Comparison -------------------------------------------------------------
  // 0 when equal, else a mask of reasons (the kDiff bits and the set bits).
  uint32_t Compare(const RavGDevelopParam& other) const;
  bool operator==(const RavGDevelopParam& other) const { return Compare(other) == 0; }
  bool operator!=(const RavGDevelopParam& other) const { return Compare(other) != 0; }
  // Compare 0 and the lens sets, USM, Marine and IncidentalOutputSize equal
  // by their full equality.
  bool IsAllEqual(const RavGDevelopParam& other) const;

  // --- Members ----------------------------------------------------------------
  // 1..8, else -25001 and nothing changes.
  int16_t SetUserOrientation(int32_t orientation);
  int16_t SetTitle(const char* text);
  // The comment into out (when given); answers the mode.
  int32_t GetUserComment(RavZString* out) const;
  // Mode 0 "NONE", 1 "COPY", 2 "SET"; any other mode -25001, nothing
  // changed (the text can store no other).  Null text empties the comment.
  int16_t SetUserComment(int32_t mode, const char* text);
  RavGDevelopParamAppendix* GetAppendix() { return &Appendix; }
  const RavGDevelopParamAppendix* GetAppendix() const { return &Appendix; }
  int16_t SetAppendix(const RavGDevelopParamAppendix* appendix);
  bool GetTiffJpegDevelop() const { return Appendix.GetTiffJpegDevelop(); }
  // The path when it is valid, else null.
  const RavYPathSpecA* GetSrcPathSpec() const { return SrcPathSpecA.IsValid() ? &SrcPathSpecA : nullptr; }
  const RavYPathSpecA* GetDstPathSpec() const { return DstPathSpecA.IsValid() ? &DstPathSpecA : nullptr; }
  // A valid path is copied in; null or invalid clears the member.
  int16_t SetSrcPathSpec(const RavYPathSpecA* path);
  int16_t SetDstPathSpec(const RavYPathSpecA* path);
  const RavZRect& GetRect() const { return OUTPUTRECT; }
  int16_t SetRect(const RavZRect* rect);
  void GetOutputSize(int32_t* width, int32_t* height) const;
  int16_t SetOutputSize(const int32_t* size);
  int16_t SetFullSizeMode(bool b);
  const RavZRect& GetRect2() const { return IMAGERECT; }
  int16_t SetRect2(const RavZRect* rect);
  void GetIncidentalOutputSize(int32_t* width, int32_t* height) const;
  int16_t SetIncidentalOutputSize(const int32_t* size);
  int16_t SetCMSet(const RavGDPSetCM* set);
  // The set takes the other's current method and shares its records.
  int16_t SetWBSet(const RavGDPSetWB* set);
  int16_t SetToneSet(const RavGDPSetTone* set);
  // USM record 0 becomes the neutral record (factor 0, radius 0.6,
  // threshold 1/255), title kept; then method 0.
  int16_t ResetUSM();
  // Stores the given underwater values (each may be null) under method;
  // see the implementation for the rules.
  int16_t SetMarineValues(const double* wd, const double* gf, const double* factUWCorrect,
                          const double* factPureCorrect, int32_t method);
  bool HasMissingAutoRecords() const;
  bool CurrentMethodNeedsAutoRecord() const;
  // Sensor size and (when not empty) camera name of the other.
  void CopySensorAndCameraName(const RavGDevelopParam* other);
  // The underwater white balance of gains R, B.
  int16_t CalcMarineWB(double r, double b, double* outR, double* outB, double* outWD, double* outGF) const;

  // The pixel-copy container's object reads itself from the storage (one is
  // created when the container is empty).
  int16_t LoadPixelCopy(RavZStorage* storage);
  // A new estimate, put into AWBEstimate (replacing the former) and returned.
  RavGAWBEstimate* NewAWBEstimate();
  // Finds the chunk-file image of the key and decodes it into dst.
  static int16_t ReadPixelCopyChunk(RavZObjContainer<RavZPixelCopyParam>* dst, RavZStorage* storage, int32_t key,
                                    int32_t subKey, int32_t* byteOrder, int32_t* outSubKey, bool readHeader);
  bool HasValidPixelCopy() const;

  // --- Parameter text ---------------------------------------------------------
  int16_t ExportText(RavZIniFileIO* ini) const;
  // Text form, text with the pixel-copy trailer, or block form.
  int16_t Write(RavZStorage* storage, bool blockForm, bool withHeader) const;
  int16_t WriteFile(const RavYPathSpecA& path, bool blockForm) const;
  int16_t ReadFile(const RavYPathSpecA& path, bool withPixelCopy);
  int16_t ReadText(RavZStorage* storage, uint8_t* formOut, bool chunkHeader, bool withPixelCopy);
  int16_t ImportText(RavZIniFileIO* ini);
  static RavZString EscapeText(const char* text);
  static RavZString UnescapeText(const char* text);
  int16_t UpgradePresetCategoryMask(RavZIniFileIO* ini);

  // The form number a block is written under for the current version.
  static int32_t GetWriteFormNumber();
  // The defines of a parameter file (language, version, switches).
  static void BuildParamFileDefines(RavZStringReplace* defines);
  // Writes the preprocessed lines of the file (and of its includes) into
  // output; reads a block form's pixel-copy chunk into pixelCopy.
  static int16_t Preprocess(const RavYPathSpecA& path, RavZStorage* output, RavZStringReplace* defines,
                            RavZObjContainer<RavZPixelCopyParam>* pixelCopy);

  // --- Conversion -------------------------------------------------------------
  int16_t MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo,
                             RavGDevelopParamCacheKey* key) const;

  // --- Applying another parameter ---------------------------------------------
  int16_t PasteFrom(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                    const RavGDevelopParamCopyOptions* options);
  int16_t PasteFromKeepingLensRecords(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                                      const RavGDevelopParamCopyOptions* options);
  int16_t UpdateFromCameraInfo(const RavGDevelopParam* camera);
  int16_t AdaptToRawInfo(const RavERawInfo* rawInfo, bool full, const RavGDevelopParamAppendix* imageAppendix);
  int16_t AdaptNoiseToISO(const RavGDevelopParamAppendix* imageAppendix, const RavERawInfo* rawInfo);

  // --- Members (names are the text keys) ----------------------------------------
  bool RAW = false;
  bool bGenericRaw = false;
  bool REPLACEDEFAULT = false;
  bool LOCK = false;
  RavYDateTime UPDATETIME;
  int32_t USER_ORIENTATION = 1;
  int32_t USER_MARK = 0;
  RavZString Title;
  int32_t UserCommentMode = 1;
  RavZString UserComment;
  int32_t PresetCategory = -1;
  int32_t PresetCategoryMask = -1;
  RavGDevelopParamAppendix Appendix;
  RavGDPSetTmc Tmc;
  RavGDPSetDA DA;
  RavGDPSetDC DC;
  RavGDPSetNonLinear NL;
  RavGDPSetBrightness Brightness;
  RavGDPSetWB WB;
  RavGDPSetSharp Sharp;
  RavGDPSetTone Tone;
  RavGDPSetCM CM;
  RavGDPSetSat Sat;
  RavGDPSetShad Shad;
  RavGDPSetDist Dist;
  RavGDPSetUserTone UserTone;
  RavGDPSetCL CL;
  RavGDPSetRB RB;
  RavGDPSetHotPixel HotPixel;
  RavGDPSetRotAffine RotAffine;
  RavGDPSetFineColorControl FCC;
  RavGDPSetUSM USM;
  RavGDPSetMarine Marine;
  RavGDPSetOF OF;
  int32_t IncidentalOutputSize[2] = {0, 0};
  RavYPathSpecA SrcPathSpecA;
  RavYPathSpecA DstPathSpecA;
  RavGGenericRawDesc GenericRaw;
  RavZRect OUTPUTRECT;
  int32_t OUTPUTSIZE[2] = {0, 0};
  bool FULLSIZEMODE = false;
  // Kept for the per-file document: copied and compared, not stored.
  RavZRect DocRect1;
  RavZRect DocRect2;
  int32_t Shrink = 1;
  int32_t PARAM_ID = -1;
  double SensorWidth = -1.0;
  double SensorHeight = -1.0;
  double AnalogR = -1.0;
  double AnalogG = -1.0;
  double AnalogB = -1.0;
  RavZRect IMAGERECT;
  bool MARINETASTEFLAG = false;
  RavZObjContainer<RavZPixelCopyParam> PixelCopy;
  RavGTiffExifEditInfo ExifEditInfo;
  int32_t DocumentTag = -1;
  RavZObjContainer<RavGAWBEstimate> AWBEstimate;
};

// The host's product texts written to the section "SOFTWARE" of every
// parameter text (version, product name, comment; null or empty: not
// written).  This library never sets them.
void RavGSetProductTexts(const char* version, const char* product, const char* comment);

// One development cache key per development step (slots 0..20 the sets in
// member order, 19 stays empty), geometry slots 21..23 and the version slot
// 24, with the pixel-copy key, orientation, user mark and reduction factor.
class RavGDevelopParamCacheKey : public RavZObjContents,
                                 public RavGDPTypeDefine,
                                 public RavGDPStringTable,
                                 public RavZStorageTools {
 public:
  static constexpr int32_t kSlotCount = 25;
  static constexpr int32_t kGeometrySlot = 21;
  static constexpr int32_t kOutputSizeSlot = 22;
  static constexpr int32_t kImageRectSlot = 23;
  static constexpr int32_t kVersionSlot = 24;

  // Empties the 25 slots and clears the valid flag.
  void Reset();
  // The development cache key: the slots of the steps that change the
  // developed look, the pixel-copy key and, withGeometry, slot 21.  Empty
  // while the record is not valid.
  RavZCacheManKey GetKey(bool withGeometry) const;

  RavZCacheManKey Slots[kSlotCount];
  uint32_t PixelCopyKey[2] = {0, 0};
  int32_t Orientation = 1;
  int32_t UserMark = 0;
  int32_t Shrink = 1;
  bool Valid = false;
};
