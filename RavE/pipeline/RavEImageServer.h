// The stage base of every development chain: inputs, filters, development
// stages, scans, generators and the stages that serve a finished tiled
// image.
//
// A stage delivers pixels by pull.  A pass is OpenSequentialRead (rectangle,
// progress), then exactly one GetLine per line of the rectangle from top to
// bottom (a null buffer skips a line), then CloseSequentialRead.  A null
// rectangle means the stage's valid rectangle.  Opening may allocate and
// fail; GetLine allocates nothing.  Derived stages hold their stage lock
// from a successful open to the close, so one pass at a time runs on a stage.
//
// Besides the pixel work (left to derived classes) a stage answers questions
// about its output (class id, rectangles, pixel format, bits and bytes per
// pixel, black and white levels, Bayer phase) and carries the shared
// services of the chain: image information and TIFF/EXIF object, progress
// with cancel, a reduction factor, a zoom mapping, a valid region, the cache
// key of its result, a result tiled image and a text dump of the chain.
//
// Statuses are 16-bit: 0 success, -1 failure; the progress steps and the
// line operations answer 1 when the user cancelled.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageBasicFunctions.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavERegion.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZChannelInfo.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavY/RavYActiveSleep.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZZoomMapping.h"

class RavEImageInfo;
class RavZBSBitmap;
class RavZTiffExif;

// An operation on a whole tiled image, run by MakeTccbImage on its copy.
class RavETccbProcessor {
 public:
  virtual ~RavETccbProcessor() = default;
  virtual int16_t Process(RavZTccb* tccb, RavZProgress* progress) = 0;
};

class RavEImageServer : public RavZObjContents,
                        public RavEImageBasicFunctions,
                        public RavEImageTypeDefine,
                        public RavZColor3DTypeDefine,
                        public RavZKX2BasicFunctions,
                        public RavZKX2TypeDefine,
                        public RavZStorageTools {
 public:
  RavEImageServer();
  RavEImageServer(const RavEImageServer&) = delete;
  RavEImageServer& operator=(const RavEImageServer&) = delete;

  // --- Virtual operations, in table order -----------------------------------
  // The object base's may-delete question: frees the result image, true.
  bool CanDelete() override { return FreeResultTccb(); }
  ~RavEImageServer() override;
  // Writes the clear colour (zero) into count pixels of the format; -1 for a
  // format without a pixel size.
  virtual int16_t FillOutOfAreaColor(void* line, int32_t format, int32_t count);
  // Writes one clear pixel for formats 17, 24, 32, 48 and 64; other formats
  // leave the pixel unchanged.  0.
  virtual int16_t ClearPixel(void* pixel, int32_t format);
  virtual RavZTiffExif* GetTiffExif();
  // Null replaces the EXIF object by a new duplicate of the engine's
  // prototype (-1 without one); the current object changes nothing; any
  // other object is duplicated (-1 when that fails, the current one stays).
  virtual int16_t SetTiffExif(const RavZTiffExif* exif);
  // Ends the child progress and drops the step throttle.
  virtual void ReleaseProgress();
  // Re-reports the child progress and polls cancel: 1 when cancelled.
  virtual int16_t IsAborted();
  // Child progress at step n: 1 when cancelled, else 0.
  virtual int16_t StepProgress(int32_t n);
  // Binds the outer progress for a pass of total lines (begun when given).
  virtual int16_t SetProgressDivide(RavZProgress* progress, int32_t total);
  // Outer progress at line: 1 when cancelled, else 0.
  virtual int16_t StepLineProgress(int32_t line);
  // Ends the outer progress (100 unless cancelled) and forgets it.
  virtual void ReleaseProgressDivide();
  // Child progress bound to parent with total steps; without a parent the
  // child is dropped.  -1 when it cannot be made.
  virtual int16_t CreateProgressDivide(RavZProgress* parent, int32_t total);
  virtual int32_t GetReduction() { return m_reduction; }
  // 1 while no reduction minimum is set, else the factor ChooseReduction
  // gives for size.
  virtual int32_t AdjustReduction(int32_t size);
  virtual int32_t GetClassID() = 0;
  // The registry name of the class id, or null.
  virtual const char* GetClassName();
  // Appends "ClassName:... ClassID:... this=..." to text, or sends it to the
  // debug trace when text is null.
  virtual void Dump(RavZString* text);
  virtual void GetImageRect(RavZRect* out) = 0;
  // The image rectangle.
  virtual void GetValidRect(RavZRect* out);
  virtual int32_t GetPixelFormat() = 0;
  virtual int32_t GetBitsPerPixel() = 0;
  virtual int32_t GetBytesPerPixel() = 0;
  virtual void GetChannelBlack(RavZChannelInfo* out) = 0;
  // White levels (blue, green, red, fourth).
  virtual void GetChannelInfo(RavZChannelInfo* out) = 0;
  virtual int32_t GetBayerPattern() { return 0; }
  // 1 rectangular; 2 to 5 the staggered layouts.
  virtual int32_t GetCfaLayout() { return 1; }
  // 0 square pixels; 1 pixels whose two default-scale factors differ by 2.
  virtual int32_t GetSensorArrangement() { return 0; }
  // With an argument the held information is replaced by its clone; null
  // resets the held information to its defaults.  0.
  virtual int16_t SetImageInfo(const RavEImageInfo* info);
  virtual RavEImageInfo* GetImageInfo();
  virtual int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress);
  virtual int16_t GetLine(void* line);
  virtual int16_t CloseSequentialRead();
  // Renders rect (null: the valid rectangle) into the result image.  With
  // outRect given, a failure after at least one written line counts as
  // success and outRect holds the lines written.
  virtual int16_t RenderToTccb(const RavZRect* rect, RavZProgress* parent, RavZRect* outRect);
  virtual RavZTccb* GetTccb() { return m_resultTccb; }
  virtual void ReleaseRenderedTccb();
  // Null or a region of two points or fewer clears the valid region;
  // otherwise a copy is stored (-1 when it cannot be made).
  virtual int16_t SetValidRegion(const RavERegion* region);
  // Zero-terminated list of factors the stage can reduce by ({1}).
  virtual const int32_t* GetReductionTable();
  // -1 (reduction kept) for a factor missing from the table.
  virtual int16_t SetReduction(int32_t factor);
  virtual int16_t SetReductionBase(int32_t minimum);
  virtual int32_t GetReductionBase() { return m_reductionMinimum; }
  // The mapping SetRegionInfo stored, else the current reduction as scale
  // with zero offsets.
  virtual void GetRegionInfo(RavZZoomMapping* out);
  virtual int16_t SetRegionInfo(const RavZZoomMapping& mapping);
  // Map a point into this stage's output (forward) or back towards the
  // input; with recursive the whole chain is walked.  The base copies it.
  virtual int16_t MapPointForward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool recursive);
  virtual int16_t MapPointBackward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool recursive);
  virtual bool IsSequentialOnly() { return false; }
  virtual bool IsRandomAccess() { return !IsSequentialOnly(); }
  // -1 in the base; the second argument is not used.
  virtual int16_t CompareSource(RavEImageServer* other, int32_t mode);
  // With ids set and key given: key takes the ids, key2 is zeroed, rect
  // cleared; 0.  Otherwise -1 (with a trace that names the chain for every
  // class but the tiled-image stage).
  virtual int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect);
  // A key with a non-zero accumulator gives the ids; anything else clears.
  virtual int16_t SetCacheKeyIds(const RavZCacheManKey* key);
  // A layered bitmap of the stage's output.  Not available yet: null.
  virtual RavZBSBitmap* MakeTccbImage(const RavZRect* rect, RavETccbProcessor* processor, RavZProgress* parent);
  virtual int16_t SetAuxiliaryImageRequest(bool request);
  // Shares the container's image; -1 for an empty container.
  virtual int16_t AttachTccb(const RavZObjContainer<RavZTccb>& container);
  virtual void DetachTccb();
  // ChooseReduction over the larger side of the valid rectangle.
  virtual int32_t ChooseReductionForRect(int32_t minimum, const int32_t* divisor);
  // The largest table factor c (multiple of the divisor when given, or 2)
  // with size / c at least minimum; 1 when none.
  virtual int32_t ChooseReduction(int32_t size, int32_t minimum, const int32_t* divisor);

  // --- Non-virtual services -------------------------------------------------
  // The free-result half of CanDelete.
  bool FreeResultTccb();
  // Null rect: the valid rectangle; with clip: rect & the image rectangle;
  // otherwise rect.  Returns out.
  RavZRect* ClipRequestRect(RavZRect* out, const RavZRect* rect, bool clip);
  // Lets the child progress container share the caller's progress.
  int16_t AttachProgressOwner(const RavZObjContainer<RavZProgressDivide>& container);
  // The child progress (null when none).
  RavZProgressDivide* GetChildProgress() const { return m_childProgress.GetObject(); }
  // The outer progress of the pass (null when none).
  RavZProgress* GetOuterProgress() const { return m_outerProgress; }
  // A copy of the valid region into out (emptied when none).  0, or -1
  // without out.
  int16_t GetValidRegionCopy(RavERegion* out);
  // The valid region (null when none).
  RavERegion* GetValidRegion() const { return m_validRegion.GetObject(); }
  bool HasValidRegion() const { return m_validRegion.GetObject() != nullptr; }
  bool IsAuxiliaryImageRequested() const { return m_auxiliaryRequest != 0; }
  // The shared tiled image (null when none).
  RavZTccb* GetAttachedTccb() const { return m_sharedTccb.GetObject(); }
  const RavZCacheManKey& GetCacheKeyIds() const { return m_cacheKey; }
  bool HasRegionInfo() const { return m_zoomMappingSet != 0; }

 protected:
  // Frees the result image (hands it back to its section).
  void FreeResult();
  // The pixel size RenderToTccb gives a depth: 2 for 16, 4 for 32, 8 for 48
  // and 64, GetBytesPerPixel otherwise.
  int32_t ResultPixelSize(int32_t bits);
  // The registry text for Dump: the class name or "Unknown".
  void AppendDumpLine(RavZString& text);

  RavZTccb* m_resultTccb = nullptr;
  RavEImageInfo* m_imageInfo = nullptr;
  RavZCacheManKey m_cacheKey;
  RavZTiffExif* m_tiffExif = nullptr;
  RavZProgress* m_outerProgress = nullptr;
  RavZObjContainer<RavYActiveSleep> m_lineThrottle;
  RavZObjContainer<RavZProgressDivide> m_childProgress;
  RavZObjContainer<RavYActiveSleep> m_stepThrottle;
  int32_t m_reduction = 1;
  int32_t m_reductionMinimum = -1;
  RavZZoomMapping m_zoomMapping;
  uint8_t m_zoomMappingSet = 0;
  RavZObjContainer<RavERegion> m_validRegion;
  uint8_t m_auxiliaryRequest = 0;
  RavZObjContainer<RavZTccb> m_sharedTccb;
};
