#include "RavZ/bitmap/RavZBSBase.h"

#include <cmath>
#include <cstring>
#include <new>

#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"

namespace {

// The process-wide serial counter; like the rest of a layer it is used by
// one thread at a time.
int32_t g_serial = 0;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutDouble(uint8_t* p, double d) {
  uint64_t u = 0;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

bool FactorInRange(double v) { return v >= 0.1 && v <= 16.0; }

}  // namespace

int32_t RavZBSNextSerial() { return g_serial++; }

// --- rendering result ---------------------------------------------------------------

RavZBSRenderingResultElement::RavZBSRenderingResultElement(const RavZRect& rect, const RavZZoomMapping& zoom,
                                                           RavZTccb* image, int32_t interpolation,
                                                           int32_t classId, RavZBlendSetting* blend)
    : m_rect(rect) {
  m_zooms[0] = zoom;
  m_images[0] = image;
  m_interpolations[0] = interpolation;
  m_classIds[0] = classId;
  m_blends[0] = blend;
}

void RavZBSRenderingResultElement::AddEntry(const RavZZoomMapping& zoom, RavZTccb* image, int32_t interpolation,
                                            int32_t classId, RavZBlendSetting* blend) {
  if (m_count >= kMaxEntries) return;
  m_zooms[m_count] = zoom;
  m_images[m_count] = image;
  m_interpolations[m_count] = interpolation;
  m_classIds[m_count] = classId;
  m_blends[m_count] = blend;
  ++m_count;
}

RavZBSRenderingResult::~RavZBSRenderingResult() { DeleteAll(); }

void RavZBSRenderingResult::DeleteAll() {
  while (RavZListElement* e = RemoveHead()) delete e;
}

RavZBSRenderingResultElement* RavZBSRenderingResult::AddElement(const RavZRect& rect, const RavZZoomMapping& zoom,
                                                                RavZTccb* image, int32_t interpolation,
                                                                int32_t classId, RavZBlendSetting* blend) {
  auto* e = new (std::nothrow) RavZBSRenderingResultElement(rect, zoom, image, interpolation, classId, blend);
  if (e) AddTail(e);
  return e;
}

void RavZBSRenderingResult::TakeAll(RavZBSRenderingResult& other) {
  while (RavZListElement* e = other.RemoveHead()) AddTail(e);
}

// --- construction ----------------------------------------------------------------------

RavZBSBase::RavZBSBase() : m_serial(RavZBSNextSerial()) {
  m_layerInfo = new (std::nothrow) RavZImageFileIOLayerInfo();
}

RavZBSBase::RavZBSBase(const RavZBSBase& other)
    : RavZListElement(), RavZObjContents(), m_serial(RavZBSNextSerial()) {
  m_serial = other.m_serial;
  m_tag = other.m_tag;
  SetName(other.m_name);
  m_zoom = other.m_zoom;
  m_visible = other.m_visible;
  m_transparent = other.m_transparent;
  m_cacheEnabled = other.m_cacheEnabled;
  m_blend.CopyFrom(other.m_blend);
  m_interpolation = other.m_interpolation;
  m_draftInterpolation = other.m_draftInterpolation;
  m_factorA = other.m_factorA;
  m_factorB = other.m_factorB;
  m_sizeA = other.m_sizeA;
  m_sizeB = other.m_sizeB;
  m_sizeC = other.m_sizeC;
  m_sizeD = other.m_sizeD;
  m_appendix = other.m_appendix ? other.m_appendix->Clone() : nullptr;
  m_storageKind = other.m_storageKind;
  m_layerInfo = other.m_layerInfo ? other.m_layerInfo->Clone() : nullptr;
  m_shared = other.m_shared ? other.m_shared->Retain() : nullptr;
}

RavZBSBase::~RavZBSBase() {
  delete[] m_name;
  delete m_appendix;
  delete m_layerInfo;
  if (m_shared) m_shared->Release();
}

// --- list position -------------------------------------------------------------------------

RavZBSBase* RavZBSBase::GetNext() {
  if (m_owner == nullptr) return nullptr;
  const int32_t i = m_owner->IndexOf(this);
  if (i < 0) return nullptr;
  return m_owner->GetAt(i + 1);
}

RavZBSBase* RavZBSBase::GetPrevious() {
  if (m_owner == nullptr) return nullptr;
  const int32_t i = m_owner->IndexOf(this);
  return i > 0 ? m_owner->GetAt(i - 1) : nullptr;
}

int32_t RavZBSBase::GetIndex() { return m_owner ? m_owner->IndexOf(this) : 0; }

void RavZBSBase::GetMaxSize(RavZSize* out) {
  if (out) *out = RavZSize(30000, 30000);
}

void RavZBSBase::GetMinSize(RavZSize* out) {
  if (out) *out = RavZSize(0, 0);
}

int32_t RavZBSBase::GetClassID() { return RAVZ_BS_CLASS_BASE; }
bool RavZBSBase::ReservedPredicate1() { return false; }
const char* RavZBSBase::GetName() { return m_name; }

int16_t RavZBSBase::SetName(const char* text) {
  delete[] m_name;
  m_name = nullptr;
  if (text == nullptr || text[0] == '\0') return 0;
  const size_t n = std::strlen(text);
  m_name = new (std::nothrow) char[n + 100];
  if (m_name == nullptr) return -1;
  std::memcpy(m_name, text, n + 1);
  return 0;
}

RavZBSBase* RavZBSBase::Clone() { return new (std::nothrow) RavZBSBase(*this); }
RavZBSBase* RavZBSBase::Duplicate() { return Clone(); }

// --- zoom and rectangles ----------------------------------------------------------------------

int16_t RavZBSBase::SetZoom(const RavZZoomMapping& mapping, const RavZZoomMapping* reference) {
  if (reference == nullptr) {
    m_zoom = mapping;
    return 0;
  }
  const double rs = reference->GetScale();
  const RavZVector2 o = (mapping.GetOffset() - reference->GetOffset()) * (1.0 / rs);
  m_zoom = RavZZoomMapping(mapping.GetScale() / rs, o);
  return 0;
}

void RavZBSBase::GetZoom(RavZZoomMapping* out, const RavZZoomMapping* reference) {
  if (out == nullptr) return;
  if (reference) {
    m_zoom.Compose(out, *reference);
  } else {
    *out = m_zoom;
  }
}

RavZZoomMapping RavZBSBase::ComposedZoom(const RavZZoomMapping* zoom) const {
  RavZZoomMapping z = m_zoom;
  if (zoom) m_zoom.Compose(&z, *zoom);
  return z;
}

void RavZBSBase::GetImageRect(RavZRect* out) {
  if (out) out->SetEmpty();
}

void RavZBSBase::GetRect(RavZRect* out, const RavZZoomMapping*) {
  if (out) out->SetEmpty();
}

void RavZBSBase::GetRectW(RavZRectW* out) {
  if (out == nullptr) return;
  RavZRect r;
  GetImageRect(&r);
  *out = RavZRectW(r);
}

void RavZBSBase::GetRectWZoomed(RavZRectW* out, const RavZZoomMapping* zoom) {
  if (out == nullptr) return;
  RavZRectW w;
  GetRectW(&w);
  RavZZoomMapping z;
  GetZoom(&z, zoom);
  *out = z.MapRectW(w);
}

RavZRect* RavZBSBase::GetImageRectTo(RavZRect* out) {
  GetImageRect(out);
  return out;
}

RavZRect* RavZBSBase::GetRectTo(RavZRect* out, const RavZZoomMapping* zoom) {
  GetRect(out, zoom);
  return out;
}

// --- flags ----------------------------------------------------------------------------------------

int16_t RavZBSBase::SetTransparent(uint8_t flag) {
  m_transparent = flag;
  return 0;
}
uint8_t RavZBSBase::IsTransparent() { return m_transparent; }
int16_t RavZBSBase::SetVisible(uint8_t flag) {
  m_visible = flag;
  return 0;
}
uint8_t RavZBSBase::IsVisible() { return m_visible; }
int16_t RavZBSBase::SetInterpolation(int32_t type) {
  m_interpolation = type;
  return 0;
}
int32_t RavZBSBase::GetInterpolation() { return m_interpolation; }
int16_t RavZBSBase::SetDraftInterpolation(int32_t type) {
  m_draftInterpolation = type;
  return 0;
}
int32_t RavZBSBase::GetDraftInterpolation() { return m_draftInterpolation; }

int16_t RavZBSBase::EnableCache() {
  m_cacheEnabled = 1;
  return 0;
}

int16_t RavZBSBase::DisableCache() {
  const int16_t st = FreeCache();
  m_cacheEnabled = 0;
  return st;
}

int16_t RavZBSBase::FreeCache() { return 1; }
RavZBlendSetting* RavZBSBase::GetBlendSetting() { return &m_blend; }

// --- stored record ---------------------------------------------------------------------------------

int32_t RavZBSBase::GetLayerInfoQuality() const { return RavZLayerInfoQuality(m_layerInfo); }

int16_t RavZBSBase::Save(RavZFileFormat* file, int32_t kind, RavZProgress*, RavZImageFileIOLayerInfo*,
                         RavZDupPointerMap*, uint8_t serialValid) {
  (void)kind;  // the record stores the surface's own storage kind
  if (file == nullptr) return -1;
  int64_t p = 0;
  int16_t st = file->Tell(&p);
  if (st != 0) return st;
  uint8_t r[RAVZ_BS_RECORD_SIZE] = {};
  Put32(r, 2);
  Put32(r + 4, RAVZ_BS_RECORD_SIZE);
  if (m_name) {
    const size_t n = std::strlen(m_name);
    std::memcpy(r + 8, m_name, n < RAVZ_BS_NAME_MAX ? n : RAVZ_BS_NAME_MAX);
  }
  PutDouble(r + 520, m_zoom.GetOffset().x);
  PutDouble(r + 528, m_zoom.GetOffset().y);
  PutDouble(r + 536, m_zoom.GetScale());
  Put32(r + 544, static_cast<uint32_t>(m_interpolation));
  r[548] = m_visible;
  r[549] = m_transparent;
  Put32(r + 552, static_cast<uint32_t>(m_tag));
  PutDouble(r + 560, m_factorA);
  PutDouble(r + 568, m_factorB);
  Put32(r + 576, static_cast<uint32_t>(m_draftInterpolation));
  Put32(r + 580, static_cast<uint32_t>(m_sizeA.cx));
  Put32(r + 584, static_cast<uint32_t>(m_sizeA.cy));
  Put32(r + 588, static_cast<uint32_t>(m_sizeB.cx));
  Put32(r + 592, static_cast<uint32_t>(m_sizeB.cy));
  Put32(r + 596, static_cast<uint32_t>(m_storageKind));
  Put32(r + 600, 75);
  if (m_layerInfo) Put32(r + 600, static_cast<uint32_t>(RavZLayerInfoQuality(m_layerInfo)));
  r[604] = serialValid;
  Put32(r + 608, static_cast<uint32_t>(m_serial));
  Put32(r + 612, static_cast<uint32_t>(m_sizeC.cx));
  Put32(r + 616, static_cast<uint32_t>(m_sizeC.cy));
  Put32(r + 620, static_cast<uint32_t>(m_sizeD.cx));
  Put32(r + 624, static_cast<uint32_t>(m_sizeD.cy));
  st = file->WriteData(r, sizeof r);
  if (st == 0) st = m_blend.Write(file);
  if (st != 0) return st;
  if (m_appendix) {
    int64_t q = 0;
    st = file->Tell(&q);
    if (st != 0) return st;
    if (q - p > INT32_MAX) return -1;
    Put32(r + 556, static_cast<uint32_t>(q - p));
    st = m_appendix->Save(file);
    if (st != 0) return st;
  }
  int64_t e = 0;
  st = file->Tell(&e);
  if (st == 0) st = file->Seek(p);
  if (st == 0) st = file->WriteData(r, sizeof r);
  if (st == 0) st = file->Seek(e);
  return st;
}

int16_t RavZBSBase::Load(RavZFileFormat* file, RavZProgress*, RavZDupPointerMap*, uint8_t restoreSerial) {
  if (file == nullptr) return -1;
  int64_t p = 0;
  int16_t st = file->Tell(&p);
  if (st != 0) return st;
  const int64_t end = p + file->GetBytesLeft();
  if (end - p < RAVZ_BS_RECORD_SIZE) return -1;
  uint8_t raw[RAVZ_BS_RECORD_SIZE];
  st = file->ReadData(raw, sizeof raw);
  if (st != 0) return st;
  RavZByteReader rd(raw, sizeof raw, file->IsByteSwapped() ? RavZByteOrder::Big : RavZByteOrder::Little);
  auto i32 = [&rd](uint64_t at) {
    rd.seek(at);
    return rd.i32();
  };
  auto f64 = [&rd](uint64_t at) {
    rd.seek(at);
    return rd.f64();
  };
  const int32_t version = i32(0);
  if (version != 1 && version != 2) return RAVZ_FF_ERR_VERSION;
  const int32_t recordSize = i32(4);
  // The record cannot be shorter than its fields, nor reach past the data.
  if (recordSize < RAVZ_BS_RECORD_SIZE || recordSize > end - p) return -1;
  const double x = f64(520), y = f64(528), scale = f64(536);
  if (!(std::isfinite(scale) && scale > 0) || !std::isfinite(x) || !std::isfinite(y)) return -1;
  const int32_t appendixOffset = i32(556);
  int64_t appendixEnd = 0;
  if (appendixOffset != 0) {
    auto* a = new (std::nothrow) RavZBSAppendix();
    bool ok = a != nullptr && appendixOffset > 0 && appendixOffset < end - p && file->Seek(p + appendixOffset) == 0 &&
              a->Load(file) == 0;
    if (ok) {
      file->Tell(&appendixEnd);
      SetAppendix(a);
    } else {
      delete a;
    }
  }
  st = file->Seek(p + recordSize);
  if (st == 0) st = m_blend.Read(file);
  if (st != 0) return st;
  // The appendix lies behind the blend-setting record: a reader of the
  // next record starts after it.
  int64_t here = 0;
  if (appendixEnd > 0 && file->Tell(&here) == 0 && appendixEnd > here) {
    st = file->Seek(appendixEnd);
    if (st != 0) return st;
  }
  // The stored name is used up to its first zero byte, at most 511 bytes.
  char name[RAVZ_BS_NAME_MAX + 1];
  std::memcpy(name, raw + 8, RAVZ_BS_NAME_MAX);
  name[RAVZ_BS_NAME_MAX] = '\0';
  SetName(name);
  m_zoom = RavZZoomMapping(scale, RavZVector2(x, y));
  m_interpolation = i32(544);
  m_tag = i32(552);
  m_visible = raw[548];
  m_transparent = raw[549];
  if (version == 2) {
    const double fa = f64(560), fb = f64(568);
    if (std::isfinite(fa)) m_factorA = fa;
    if (std::isfinite(fb)) m_factorB = fb;
    m_draftInterpolation = i32(576);
    m_sizeA = RavZSize(i32(580), i32(584));
    m_sizeB = RavZSize(i32(588), i32(592));
    m_sizeC = RavZSize(i32(612), i32(616));
    m_sizeD = RavZSize(i32(620), i32(624));
    m_storageKind = i32(596);
    if (m_layerInfo == nullptr) m_layerInfo = new (std::nothrow) RavZImageFileIOLayerInfo();
    if (m_layerInfo) RavZLayerInfoSetQuality(m_layerInfo, i32(600));
    if (raw[604] && restoreSerial) m_serial = i32(608);
  }
  return 0;
}

int32_t RavZBSBase::GetImageWeight() { return 0; }
int16_t RavZBSBase::ShareImages(RavZBSBase*, int32_t, RavZDupPointerMap*) { return 0; }
int16_t RavZBSBase::ProcessImageTiles(void*) { return 0; }

// --- position and scale ------------------------------------------------------------------------------

int16_t RavZBSBase::GetPosition(double* x, double* y) {
  const RavZVector2 o = m_zoom.GetOffset();
  if (x) *x = o.x;
  if (y) *y = o.y;
  return 0;
}

int16_t RavZBSBase::SetPosition(double x, double y) {
  if (!(m_zoom.GetScale() > 0)) return RAVZ_BS_ERR_RANGE;
  return m_zoom.Set(m_zoom.GetScale(), RavZVector2(x, y));
}

double RavZBSBase::GetScale() { return m_zoom.GetScale(); }

int16_t RavZBSBase::SetScale(double scale) {
  if (!(scale > 0)) return RAVZ_BS_ERR_RANGE;
  return m_zoom.Set(scale, m_zoom.GetOffset());
}

RavZBSAppendix* RavZBSBase::GetAppendix() { return m_appendix; }

int16_t RavZBSBase::SetAppendix(RavZBSAppendix* appendix) {
  if (appendix != m_appendix) delete m_appendix;
  m_appendix = appendix;
  return 0;
}

// --- factors and sizes ----------------------------------------------------------------------------------

double RavZBSBase::GetFactorA() { return m_factorA; }

int16_t RavZBSBase::SetFactorA(double value) {
  if (!FactorInRange(value)) return RAVZ_BS_ERR_RANGE;
  m_factorA = value;
  return 0;
}

int16_t RavZBSBase::GetSizeA(RavZSize* out) {
  if (out == nullptr) return RAVZ_BS_ERR_NULL;
  *out = m_sizeA;
  return 0;
}

int16_t RavZBSBase::SetSizeA(int32_t width, int32_t height) {
  if (width < 128 || height < 128) return RAVZ_BS_ERR_RANGE;
  m_sizeA = RavZSize(width, height);
  return 0;
}

int16_t RavZBSBase::GetSizeC(RavZSize* out) {
  if (out == nullptr) return RAVZ_BS_ERR_NULL;
  *out = m_sizeC;
  return 0;
}

int16_t RavZBSBase::SetSizeC(int32_t width, int32_t height) {
  m_sizeC = RavZSize(width, height);
  return 0;
}

double RavZBSBase::GetFactorB() { return m_factorB; }

int16_t RavZBSBase::SetFactorB(double value) {
  if (!FactorInRange(value)) return RAVZ_BS_ERR_RANGE;
  m_factorB = value;
  return 0;
}

int16_t RavZBSBase::GetSizeB(RavZSize* out) {
  if (out == nullptr) return RAVZ_BS_ERR_NULL;
  *out = m_sizeB;
  return 0;
}

int16_t RavZBSBase::SetSizeB(int32_t width, int32_t height) {
  if (width < 128 || height < 128) return RAVZ_BS_ERR_RANGE;
  m_sizeB = RavZSize(width, height);
  return 0;
}

int16_t RavZBSBase::GetSizeD(RavZSize* out) {
  if (out == nullptr) return RAVZ_BS_ERR_NULL;
  *out = m_sizeD;
  return 0;
}

int16_t RavZBSBase::SetSizeD(int32_t width, int32_t height) {
  m_sizeD = RavZSize(width, height);
  return 0;
}

int16_t RavZBSBase::SetStorageKind(int32_t kind, RavZImageFileIOLayerInfo* info) {
  if (kind == 2 && info) {
    RavZImageFileIOLayerInfo* copy = info->Clone();
    if (copy) {
      delete m_layerInfo;
      m_layerInfo = copy;
    }
  }
  m_storageKind = kind;
  return 0;
}

int32_t RavZBSBase::GetStorageKind(RavZImageFileIOLayerInfo** out) {
  if (out) *out = m_layerInfo ? m_layerInfo->Clone() : nullptr;
  return m_storageKind;
}

bool RavZBSBase::ReservedPredicate2() { return false; }
int16_t RavZBSBase::ReloadImages(int32_t) { return 0; }
void RavZBSBase::ReleaseImageData() {}

int32_t RavZBSBase::NewSerial() {
  m_serial = RavZBSNextSerial();
  return m_serial;
}

// --- rendering and interaction ------------------------------------------------------------------------------

int32_t RavZBSBase::ResolveInterpolation(int32_t interpolation) const {
  if (interpolation != RAVZ_BS_INTERPOLATION_OWN) return interpolation;
  return (m_finalQuality || m_interactionCode == 0) ? m_interpolation : m_draftInterpolation;
}

int16_t RavZBSBase::RenderEmpty(RavZBSRenderingResult* result, const RavZRect& rect, int32_t interpolation) {
  if (result == nullptr) return -1;
  m_rendered = 1;
  if (!result->AddElement(rect, RavZZoomMapping(), nullptr, ResolveInterpolation(interpolation), GetClassID(),
                          GetBlendSetting())) {
    return -1;
  }
  return 0;
}

int16_t RavZBSBase::RenderBelow(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                                int32_t interpolation) {
  if (RavZBSBase* below = GetPrevious()) return below->Render(result, rect, zoom, interpolation);
  return RenderEmpty(result, rect, interpolation);
}

int16_t RavZBSBase::Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                           int32_t interpolation) {
  return RenderBelow(result, rect, zoom, interpolation);
}

int16_t RavZBSBase::BeginInteraction(uint8_t code) {
  if (m_interactionBegun) return -1;
  m_interactionCode = code;
  m_interactionBegun = 1;
  if (RavZBSBase* below = GetPrevious()) return below->BeginInteraction(code);
  return 0;
}

int16_t RavZBSBase::EndInteraction() {
  m_rendered = 0;
  m_interactionCode = 0;
  m_interactionBegun = 0;
  if (RavZBSBase* below = GetPrevious()) return below->EndInteraction();
  return 0;
}

int16_t RavZBSBase::SetFinalQuality() {
  m_finalQuality = 1;
  return 0;
}

int16_t RavZBSBase::ClearFinalQuality() {
  m_finalQuality = 0;
  return 0;
}

int16_t RavZBSBase::ExcludeCovering(RavZRectList* list, const RavZZoomMapping* zoom) {
  if (RavZBSBase* above = GetNext()) return above->ExcludeCovering(list, zoom);
  return 0;
}

int16_t RavZBSBase::HitTest(int32_t* indices, int32_t* count, RavZRectList* list, uint8_t testPixels,
                            const RavZZoomMapping* zoom, const RavZRect* margin) {
  if (list == nullptr || list->GetCount() == 0) return 0;
  if (RavZBSBase* below = GetPrevious()) return below->HitTest(indices, count, list, testPixels, zoom, margin);
  return 0;
}

int16_t RavZBSBase::SetSaveOption(uint8_t flag) {
  m_saveOption = flag;
  return 0;
}

int32_t RavZBSBase::GetReservedValue() { return 0; }

int16_t RavZBSBase::SetSerial(int32_t serial) {
  m_serial = serial;
  return 0;
}

int16_t RavZBSBase::SetSharedImageSet(RavZBSSharedImageSet* set) {
  if (set == m_shared) return 0;
  if (set) set->Retain();
  if (m_shared) m_shared->Release();
  m_shared = set;
  return 0;
}

RavZBSSharedImageSet* RavZBSBase::GetSharedImageSet() { return m_shared; }
