// The document of one image in an editing application: the paths of the
// files that make up the image, the main path chosen among them, and what
// the application keeps about the image on that path (parameters, the
// TIFF/EXIF object, image information, development managers, display
// objects).  Everything is produced on first use and kept until released.
#pragma once

#include <cstdint>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGDevelopParamAppendix.h"
#include "parameters/document/RavGStringTable.h"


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
  int64_t updateTime = 0;
};

class RavGFileData : public RavGDPTypeDefine, public RavGDPStringTable, public RavGStringTable, public RavGTypeDefine {
 public:
  // The first document of an image (the owner's choices); null when it
  // cannot be made.  Every further document is a copy.
  static RavGFileData* Create(const RavYPathSpecA* files, int32_t count, bool acceptAnyKind, int32_t generation,
                              bool takeChanged, int32_t changeCount);

  RavGFileData(const RavGFileData& other);
  RavGFileData& operator=(const RavGFileData&) = delete;
  // Virtual, so that deleting through this type is sound for any subclass
  // (the document has virtual operations).
  virtual ~RavGFileData();

  // --- Copying (virtual slots in table order) ---------------------------------------
  // CopyState, then the parameter counts as unchanged and settled.  0.
  virtual int16_t CopyFrom(const RavGFileData& other);
  virtual int16_t Assign(const RavGFileData& other);
  virtual int16_t RestoreFrom(const RavGFileData& other);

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
  bool IsImageFileDevelop();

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
  // Releases the managers, the developed tiled images and the preview
  // cache (the managers' half; the rest comes with the geometry).
  void ReleaseManagers();

  // At the end of a query: releases the managers that the query made when
  // the document held none before, the check is enabled and the
  // document's generation differs from the process-wide one.
  class GenerationCheck {
   public:
    explicit GenerationCheck(RavGFileData* document)
        : m_document(document), m_heldBefore(document ? document->HoldsAnyManager() : true) {}
    ~GenerationCheck();
    GenerationCheck(const GenerationCheck&) = delete;
    GenerationCheck& operator=(const GenerationCheck&) = delete;

   private:
    RavGFileData* m_document;
    bool m_heldBefore;
  };

 protected:
  RavGFileData() = default;
  void DetectMainPath();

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
  RavZObjContainer<RavGDevelopParam> m_DevelopParam;
  RavZObjContainer<RavGDevelopParam> m_FastParam;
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
  // 17. Display objects; the previews are held as contents until the
  // preview class exists in the manager layer.
  RavZObjContainer<RavZObjContents> m_DcfBitmap;
  RavZObjContainer<RavZObjContents> m_ThumbnailBitmap;
  RavZObjContainer<RavZTccb> m_DevelopedImage;
  RavZObjContainer<RavZObjContents> m_Preview;
  RavZObjContainer<RavZObjContents> m_FullPreview;
  // 18. (the preview cache joins with the preview class)
  // 19.
  RavZObjContainer<RavZObjContents> m_ExtraPreview;
  RavZObjContainer<RavZObjContents> m_ExtraLayer;
  RavZObjContainer<RavZObjContents> m_FullPreviewLayer;
  // 20.-23.
  RavZObjContainer<RavEDevelopISManager> m_MainManager;
  RavZObjContainer<RavEDevelopISManager> m_HalfSizeManager;
  RavZObjContainer<RavEDevelopISManager> m_QuarterSizeManager;
  RavZObjContainer<RavEDevelopISManager> m_ScanManager;
  RavZObjContainer<RavEDevelopISManager> m_ExtraManagers[2];
  RavZObjContainer<RavZTccb> m_ExtraImages[2];
  RavZObjContainer<RavEDevelopISManager> m_DisplayManager;
  RavZObjContainer<RavEDevelopISManager> m_DisplayExtraManagers[2];
  // 24.
  RavZObjContainer<RavZTccb> m_DevelopedResult;
  RavZObjContainer<RavGDevelopParam> m_ResultParam;
  int32_t m_ResultState = 0;
  uint8_t m_ResultFlag = 0;
  // 25.
  RavZRect m_ImageRect;
  RavZRect m_ValidRect;
  RavZRect m_DefaultDevelopedRect;
  // 26.
  RavZObjContainer<RavGDevelopParam> m_ParamHistory[4];
  // 27.
  int32_t m_Generation = -1;
  // 28.
  RavBRawReadParam m_DefaultRawReadParam;
  bool m_bDefaultRawReadParamValid = false;
  // 29.
  bool m_bTakeChanged = false;
  int32_t m_ChangeCount = 0;
};
