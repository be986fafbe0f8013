// Bitmap surfaces: the abstract base of every surface that can be stacked in
// a layer, and the rendering result that a stack of surfaces produces.
//
// A surface sits in one RavZBSList (list order is stacking order, index 0 at
// the bottom) and holds what every surface has: serial number, name, zoom
// mapping to layer coordinates, visibility, transparency, interpolation
// types, blend setting, editing sizes and factors, the storage description of
// its image, an optional appendix and the layer's shared image set.  The base
// draws nothing: rendering and hit testing fall through to the surface below,
// and a surface with nothing below produces one empty result element.
//
// Rendering turns a stack into a RavZBSRenderingResult: a list of target
// rectangles, each with up to 64 images to composite from bottom to top.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/tccb/RavZZoomMapping.h"

class RavZTccb;
class RavZFileFormat;
class RavZProgress;
class RavZDupPointerMap;
class RavZImageFileIOLayerInfo;
class RavZRectList;
class RavZBSList;
class RavZBSAppendix;
struct RavZBSSharedImageSet;

// Class ids answered by GetClassID.
inline constexpr int32_t RAVZ_BS_CLASS_BASE = 0;
inline constexpr int32_t RAVZ_BS_CLASS_BITMAP = 1;
inline constexpr int32_t RAVZ_BS_CLASS_PREVIEW = 100;
inline constexpr int32_t RAVZ_BS_CLASS_PIPELINE_PREVIEW = 110;

// Interpolation argument meaning "the surface's own choice".
inline constexpr int32_t RAVZ_BS_INTERPOLATION_OWN = 1000;
// Bytes of the stored surface record.
inline constexpr int32_t RAVZ_BS_RECORD_SIZE = 816;
// Longest stored name (the record holds it with its terminator).
inline constexpr int32_t RAVZ_BS_NAME_MAX = 511;

inline constexpr int16_t RAVZ_BS_ERR_NULL = RAVZ_ST_POSITION;
inline constexpr int16_t RAVZ_BS_ERR_RANGE = RAVZ_ST_BAD_MODE;

// One target rectangle and the stack of images drawn into it.
class RavZBSRenderingResultElement : public RavZListElement {
 public:
  static constexpr int32_t kMaxEntries = 64;
  RavZBSRenderingResultElement(const RavZRect& rect, const RavZZoomMapping& zoom, RavZTccb* image,
                               int32_t interpolation, int32_t classId, RavZBlendSetting* blend);
  ~RavZBSRenderingResultElement() override = default;

  const RavZRect& GetRect() const { return m_rect; }
  // Appends an entry on top; ignored when 64 entries are present.
  void AddEntry(const RavZZoomMapping& zoom, RavZTccb* image, int32_t interpolation, int32_t classId,
                RavZBlendSetting* blend);

  RavZRect m_rect;
  int32_t m_count = 1;
  RavZZoomMapping m_zooms[kMaxEntries];
  RavZTccb* m_images[kMaxEntries] = {};
  int32_t m_interpolations[kMaxEntries] = {};
  int32_t m_classIds[kMaxEntries] = {};
  RavZBlendSetting* m_blends[kMaxEntries] = {};
};

// The owning list of result elements.
class RavZBSRenderingResult : public RavZList {
 public:
  RavZBSRenderingResult() = default;
  ~RavZBSRenderingResult() override;
  // Appends a new element with one entry; null when memory runs out.
  RavZBSRenderingResultElement* AddElement(const RavZRect& rect, const RavZZoomMapping& zoom, RavZTccb* image,
                                           int32_t interpolation, int32_t classId, RavZBlendSetting* blend);
  // Moves every element of other, in order, to the end of this list.
  void TakeAll(RavZBSRenderingResult& other);
  RavZBSRenderingResultElement* GetElement(int32_t index) const {
    return static_cast<RavZBSRenderingResultElement*>(GetAt(index));
  }
  void DeleteAll();
};

class RavZBSBase : public RavZListElement, public RavZObjContents {
 public:
  RavZBSBase();
  RavZBSBase(const RavZBSBase& other);
  RavZBSBase& operator=(const RavZBSBase&) = delete;

  // Virtual operations in their slot order.
  ~RavZBSBase() override;
  virtual RavZBSBase* GetNext();
  virtual RavZBSBase* GetPrevious();
  virtual int32_t GetIndex();
  virtual void GetMaxSize(RavZSize* out);
  virtual void GetMinSize(RavZSize* out);
  virtual int32_t GetClassID();
  virtual bool ReservedPredicate1();
  virtual const char* GetName();
  virtual int16_t SetName(const char* text);
  virtual RavZBSBase* Clone();
  virtual RavZBSBase* Duplicate();
  virtual int16_t SetZoom(const RavZZoomMapping& mapping, const RavZZoomMapping* reference);
  virtual void GetZoom(RavZZoomMapping* out, const RavZZoomMapping* reference);
  virtual void GetImageRect(RavZRect* out);
  virtual void GetRect(RavZRect* out, const RavZZoomMapping* zoom);
  virtual void GetRectW(RavZRectW* out);
  virtual void GetRectWZoomed(RavZRectW* out, const RavZZoomMapping* zoom);
  virtual RavZRect* GetImageRectTo(RavZRect* out);
  virtual RavZRect* GetRectTo(RavZRect* out, const RavZZoomMapping* zoom);
  virtual int16_t SetTransparent(uint8_t flag);
  virtual uint8_t IsTransparent();
  virtual int16_t SetVisible(uint8_t flag);
  virtual uint8_t IsVisible();
  virtual int16_t SetInterpolation(int32_t type);
  virtual int32_t GetInterpolation();
  virtual int16_t SetDraftInterpolation(int32_t type);
  virtual int32_t GetDraftInterpolation();
  virtual int16_t EnableCache();
  virtual int16_t DisableCache();
  virtual int16_t FreeCache();
  virtual RavZBlendSetting* GetBlendSetting();
  virtual int16_t Load(RavZFileFormat* file, RavZProgress* progress, RavZDupPointerMap* map, uint8_t restoreSerial);
  virtual int16_t Save(RavZFileFormat* file, int32_t kind, RavZProgress* progress, RavZImageFileIOLayerInfo* info,
                       RavZDupPointerMap* map, uint8_t serialValid);
  virtual int32_t GetImageWeight();
  virtual int16_t ShareImages(RavZBSBase* other, int32_t flag, RavZDupPointerMap* map);
  virtual int16_t ProcessImageTiles(void* target);
  virtual int16_t GetPosition(double* x, double* y);
  virtual int16_t SetPosition(double x, double y);
  virtual double GetScale();
  virtual int16_t SetScale(double scale);
  virtual RavZBSAppendix* GetAppendix();
  virtual int16_t SetAppendix(RavZBSAppendix* appendix);
  virtual double GetFactorA();
  virtual int16_t SetFactorA(double value);
  virtual int16_t GetSizeA(RavZSize* out);
  virtual int16_t SetSizeA(int32_t width, int32_t height);
  virtual int16_t GetSizeC(RavZSize* out);
  virtual int16_t SetSizeC(int32_t width, int32_t height);
  virtual double GetFactorB();
  virtual int16_t SetFactorB(double value);
  virtual int16_t GetSizeB(RavZSize* out);
  virtual int16_t SetSizeB(int32_t width, int32_t height);
  virtual int16_t GetSizeD(RavZSize* out);
  virtual int16_t SetSizeD(int32_t width, int32_t height);
  virtual int16_t SetStorageKind(int32_t kind, RavZImageFileIOLayerInfo* info);
  virtual int32_t GetStorageKind(RavZImageFileIOLayerInfo** out);
  virtual bool ReservedPredicate2();
  virtual int16_t ReloadImages(int32_t unused);
  virtual void ReleaseImageData();
  virtual int32_t NewSerial();
  virtual int16_t Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                         int32_t interpolation);
  virtual int16_t BeginInteraction(uint8_t code);
  virtual int16_t EndInteraction();
  virtual int16_t SetFinalQuality();
  virtual int16_t ClearFinalQuality();
  virtual int16_t ExcludeCovering(RavZRectList* list, const RavZZoomMapping* zoom);
  virtual int16_t HitTest(int32_t* indices, int32_t* count, RavZRectList* list, uint8_t testPixels,
                          const RavZZoomMapping* zoom, const RavZRect* margin);
  virtual int16_t SetSaveOption(uint8_t flag);
  virtual int32_t GetReservedValue();
  virtual int16_t SetSerial(int32_t serial);
  virtual int16_t SetSharedImageSet(RavZBSSharedImageSet* set);
  virtual RavZBSSharedImageSet* GetSharedImageSet();

  // Non-virtual helpers.
  RavZBSList* GetOwnerList() const { return m_owner; }
  void SetOwnerList(RavZBSList* list) { m_owner = list; }
  int32_t GetSerial() const { return m_serial; }
  int32_t GetTag() const { return m_tag; }
  void SetTag(int32_t tag) { m_tag = tag; }
  bool IsCacheEnabled() const { return m_cacheEnabled != 0; }
  bool IsInteractionBegun() const { return m_interactionBegun != 0; }
  bool WasRendered() const { return m_rendered != 0; }
  uint8_t GetSaveOption() const { return m_saveOption; }
  // The interpolation a render call uses for the argument given.
  int32_t ResolveInterpolation(int32_t interpolation) const;
  // The base rendering: one element for the whole rectangle with no image.
  int16_t RenderEmpty(RavZBSRenderingResult* result, const RavZRect& rect, int32_t interpolation);
  // Forwards a render call down, or renders the empty element at the bottom.
  int16_t RenderBelow(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                      int32_t interpolation);
  // The layer description (may be null).
  RavZImageFileIOLayerInfo* GetLayerInfo() const { return m_layerInfo; }
  // The stored surface record's quality word: -1 counts as 75.
  int32_t GetLayerInfoQuality() const;

 protected:
  // The surface zoom composed with zoom (the surface zoom alone for null).
  RavZZoomMapping ComposedZoom(const RavZZoomMapping* zoom) const;
  // The base flags, read by derived classes that replace the accessors.
  uint8_t m_visible = 1;
  uint8_t m_transparent = 0;
  RavZZoomMapping m_zoom;
  RavZBlendSetting m_blend;
  int32_t m_storageKind = 1;
  RavZImageFileIOLayerInfo* m_layerInfo = nullptr;
  uint8_t m_cacheEnabled = 0;
  uint8_t m_saveOption = 0;
  uint8_t m_rendered = 0;

 private:
  RavZBSList* m_owner = nullptr;
  int32_t m_serial = 0;
  int32_t m_tag = -1;
  char* m_name = nullptr;
  RavZBSAppendix* m_appendix = nullptr;
  uint8_t m_finalQuality = 0;
  int32_t m_interpolation = 1;
  int32_t m_draftInterpolation = 1;
  double m_factorA = 1.0;
  double m_factorB = 1.0;
  RavZSize m_sizeA{30000, 30000};
  RavZSize m_sizeB{30000, 30000};
  RavZSize m_sizeC{64, 64};
  RavZSize m_sizeD{0, 0};
  uint8_t m_interactionCode = 0;
  uint8_t m_interactionBegun = 0;
  RavZBSSharedImageSet* m_shared = nullptr;
};

// Takes the next process-wide surface serial number.
int32_t RavZBSNextSerial();
