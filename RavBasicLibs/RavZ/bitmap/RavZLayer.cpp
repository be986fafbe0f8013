/*
 * Keeps a layer's surfaces in a list that records itself as their owner, and puts the layer's
 * editing operations on top of it. Most layer operations first turn an index code into a position
 * through Resolve, then work on the list. Insertion and removal share AddVisibleArea, which needs
 * the surface linked at its index, so one calls it after linking and the other before unlinking.
 * Surfaces, auxiliary object and mask belong to the layer and go with it, while the shared image
 * set is reference counted. Copying can fail halfway, so a flag records it and Clone checks that
 * flag.
 */
#include "RavZ/bitmap/RavZLayer.h"

#include <cstring>
#include <new>

#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZTccb.h"

// --- surface list -------------------------------------------------------------------

RavZBSList::~RavZBSList() {
  // The layer removes and deletes its surfaces; a list destroyed on its own
  // only unlinks what is left.
  while (RavZListElement* e = RavZList::RemoveHead()) static_cast<RavZBSBase*>(e)->SetOwnerList(nullptr);
}

RavZBSBase* RavZBSList::GetAt(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  RavZListElement* e = RavZList::GetAt(index);
  return e ? static_cast<RavZBSBase*>(e) : nullptr;
}

// An index equal to the count appends. The owner is set only after linking succeeded, so a refused
// surface keeps its previous owner and stays with the caller.
int16_t RavZBSList::InsertAt(RavZBSBase* surface, int32_t index) {
  if (surface == nullptr) return -1;
  if (index < 0 || index > GetCount()) return RAVZLIST_E_INSERT_RANGE;
  const int16_t st = RavZList::InsertAt(surface, index);
  if (st == 0) surface->SetOwnerList(this);
  return st;
}

// Only unlinks: the caller receives the surface and has to delete it or insert it elsewhere.
RavZBSBase* RavZBSList::RemoveAt(int32_t index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  RavZListElement* e = RavZList::RemoveAt(index);
  if (e == nullptr) return nullptr;
  auto* s = static_cast<RavZBSBase*>(e);
  s->SetOwnerList(nullptr);
  return s;
}

int32_t RavZBSList::IndexOf(const RavZBSBase* surface) const {
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    if (GetAt(i) == surface) return i;
  }
  return -1;
}

void RavZBSList::GetRectOf(RavZRect* out, int32_t index, const RavZZoomMapping* zoom) const {
  if (out == nullptr) return;
  out->SetEmpty();
  if (RavZBSBase* s = GetAt(index)) s->GetRect(out, zoom);
}

// Stops at the first surface that refuses the set; those before it already hold the new one, those
// after it still the old one.
int16_t RavZBSList::SetSharedImageSetAll(RavZBSSharedImageSet* set) {
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const int16_t st = GetAt(i)->SetSharedImageSet(set);
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavZBSList::Render(RavZBSRenderingResult* result, const RavZRect& rect, const RavZZoomMapping* zoom,
                           int32_t interpolation) {
  if (result == nullptr) return -1;
  const int32_t n = GetCount();
  // Only the top surface is called from here, so whatever lies below can reach the result only
  // through that call.
  if (n > 0) return GetAt(n - 1)->Render(result, rect, zoom, interpolation);
  return result->AddElement(rect, RavZZoomMapping(), nullptr, 0, 0, nullptr) ? 0 : -1;
}

int16_t RavZBSList::RenderRectList(RavZBSRenderingResult* result, RavZRectList& rects, const RavZZoomMapping* zoom,
                                   int32_t interpolation) {
  const int32_t n = rects.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const int16_t st = Render(result, rects.GetAt(i), zoom, interpolation);
    if (st != 0) return st;
  }
  return 0;
}

// --- layer ------------------------------------------------------------------------------

RavZLayer::RavZLayer() = default;

RavZLayer::RavZLayer(const RavZLayer& other) : RavZListElement(), RavZObjContents() {
  // The set comes before the surfaces because InsertSurface hands m_shared to each copy it links.
  SetSharedImageSet(other.m_shared);
  const int32_t n = other.m_surfaces.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    RavZBSBase* copy = other.m_surfaces.GetAt(i)->Clone();
    if (copy == nullptr) {
      m_complete = 0;
      continue;
    }
    // With sharing on, each copy is offered the copies already inserted, not the originals. A copy
    // that cannot be inserted is still owned here and is deleted.
    if (InsertSurface(copy, m_surfaces.GetCount(), nullptr, nullptr, true, nullptr) != 0) {
      delete copy;
      m_complete = 0;
    }
  }
  m_current = other.m_current;
  m_auxiliary = other.m_auxiliary ? other.m_auxiliary->Clone() : nullptr;
  m_value2 = other.m_value2;
  SetName(other.m_name);
  m_value1 = other.m_value1;
  if (other.m_mask) {
    m_mask = other.m_mask->Clone(-1, other.m_mask->GetId(), other.m_mask->GetName());
    if (m_mask == nullptr) m_complete = 0;
  }
  m_value3 = other.m_value3;
  m_value4 = other.m_value4;
  m_value5 = other.m_value5;
  m_value6 = other.m_value6;
  m_value7 = other.m_value7;
  m_value8 = other.m_value8;
}

RavZLayer::~RavZLayer() {
  while (m_surfaces.GetCount() > 0) delete m_surfaces.RemoveAt(0);
  delete[] m_name;
  RavZReleaseTccb(m_mask);
  delete m_auxiliary;
  if (m_shared) m_shared->Release();
  m_shared = nullptr;
}

// The copy constructor cannot return a status, so a copy with a missing surface or mask is
// detected through IsComplete and dropped; callers get a whole layer or null.
RavZLayer* RavZLayer::Clone() {
  auto* copy = new (std::nothrow) RavZLayer(*this);
  if (copy && !copy->IsComplete()) {
    delete copy;
    return nullptr;
  }
  return copy;
}

int32_t RavZLayer::GetClassID() { return 0; }

// Interaction goes to the top surface only, whatever the current index is; an empty layer answers
// 0.
int16_t RavZLayer::BeginInteraction(uint8_t code) {
  const int32_t n = m_surfaces.GetCount();
  return n > 0 ? m_surfaces.GetAt(n - 1)->BeginInteraction(code) : 0;
}

int16_t RavZLayer::EndInteraction() {
  const int32_t n = m_surfaces.GetCount();
  return n > 0 ? m_surfaces.GetAt(n - 1)->EndInteraction() : 0;
}

// Stores a private copy. Null and empty text both leave m_name null, so GetName can return null.
int16_t RavZLayer::SetName(const char* text) {
  delete[] m_name;
  m_name = nullptr;
  if (text == nullptr || text[0] == '\0') return 0;
  const size_t n = std::strlen(text);
  m_name = new (std::nothrow) char[n + 1];
  if (m_name == nullptr) return -1;
  std::memcpy(m_name, text, n + 1);
  return 0;
}

// With three surfaces and current index 1, code -1 gives 1, -2 gives 2 (3 for insertion) and -3
// gives 2. Other negative codes fail the range check, as does -1 without a current surface. The
// output is written only on success.
int16_t RavZLayer::Resolve(int32_t code, bool insertion, int32_t* index) const {
  const int32_t n = m_surfaces.GetCount();
  int32_t i = code;
  if (code == RAVZ_LAYER_CURRENT) {
    i = m_current;
  } else if (code == RAVZ_LAYER_LAST) {
    i = insertion ? n : n - 1;
  } else if (code == RAVZ_LAYER_AFTER_CURRENT) {
    i = m_current < 0 ? 0 : m_current + 1;
  }
  if (i < 0 || i > n || (!insertion && i == n)) return RAVZ_LAYER_ERR_INDEX;
  *index = i;
  return 0;
}

// Unlike Resolve, the code for the surface after the current one yields null here when there is no
// current surface, not position 0. Bad positions become null in the list's GetAt.
RavZBSBase* RavZLayer::GetBSAt(int32_t code) const {
  int32_t i = code;
  if (code == RAVZ_LAYER_CURRENT) {
    i = m_current;
  } else if (code == RAVZ_LAYER_LAST) {
    i = m_surfaces.GetCount() - 1;
  } else if (code == RAVZ_LAYER_AFTER_CURRENT) {
    if (m_current < 0) return nullptr;
    i = m_current + 1;
  }
  return m_surfaces.GetAt(i);
}

// The error code travels in the same return value as the tag, so callers must tell -21000 from a
// real tag.
int32_t RavZLayer::GetSurfaceTag(int32_t index) {
  int32_t i = 0;
  if (Resolve(index, false, &i) != 0) return RAVZ_LAYER_ERR_INDEX;
  RavZBSBase* s = m_surfaces.GetAt(i);
  return s ? s->GetTag() : RAVZ_LAYER_ERR_INDEX;
}

int16_t RavZLayer::SetSurfaceTag(int32_t tag, int32_t index) {
  int32_t i = 0;
  if (Resolve(index, false, &i) != 0) return RAVZ_LAYER_ERR_INDEX;
  RavZBSBase* s = m_surfaces.GetAt(i);
  if (s == nullptr) return RAVZ_LAYER_ERR_INDEX;
  s->SetTag(tag);
  return 0;
}

void RavZLayer::GetSurfaceRect(RavZRect* out, const RavZZoomMapping* zoom, int32_t index) {
  if (out == nullptr) return;
  out->SetEmpty();
  int32_t i = 0;
  if (Resolve(index, false, &i) != 0) return;
  if (RavZBSBase* s = m_surfaces.GetAt(i)) s->GetRect(out, zoom);
}

// For the top surface there is nothing above, so the list stays unchanged and the answer is 0.
int16_t RavZLayer::ExcludeCoveringAbove(RavZRectList* list, int32_t index, const RavZZoomMapping* zoom) {
  int32_t i = 0;
  if (Resolve(index, false, &i) != 0) return RAVZ_LAYER_ERR_INDEX;
  RavZBSBase* above = m_surfaces.GetAt(i + 1);
  return above ? above->ExcludeCovering(list, zoom) : 0;
}

void RavZLayer::GetBoundingRect(RavZRect* out, const RavZZoomMapping* zoom) {
  if (out == nullptr) return;
  out->SetEmpty();
  bool any = false;
  const int32_t n = m_surfaces.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    RavZRect r;
    m_surfaces.GetAt(i)->GetRect(&r, zoom);
    if (r.IsEmpty()) continue;
    // The first non-empty rectangle is copied rather than united, which keeps the initial empty
    // rectangle out of the union.
    if (any) {
      out->UnionWith(r);
    } else {
      *out = r;
      any = true;
    }
  }
}

// Starts from the surface's whole rectangle and lets the next surface up cut away what is covered.
// The surface must be in the list at index, otherwise index + 1 would name the wrong neighbour.
void RavZLayer::AddVisibleArea(RavZBSBase* surface, int32_t index, RavZRectList* redraw,
                               const RavZZoomMapping* zoom) {
  RavZRect r;
  surface->GetRect(&r, zoom);
  RavZRectList area(r);
  if (RavZBSBase* above = m_surfaces.GetAt(index + 1)) above->ExcludeCovering(&area, zoom);
  redraw->TakeAll(area);
}

// On success the layer owns the surface; on any error it remains with the caller. m_current keeps
// its number, so after an insertion at or below it that number names a different surface.
int16_t RavZLayer::InsertSurface(RavZBSBase* surface, int32_t index, RavZRectList* redraw,
                                 const RavZZoomMapping* zoom, bool shareImages, RavZDupPointerMap* map) {
  if (surface == nullptr) return -1;
  int32_t i = 0;
  if (Resolve(index, true, &i) != 0) return RAVZ_LAYER_ERR_INDEX;
  // Runs before linking, so the loop meets only the other surfaces and never offers the surface to
  // itself.
  if (shareImages) {
    const int32_t n = m_surfaces.GetCount();
    for (int32_t k = 0; k < n; ++k) {
      const int16_t st = surface->ShareImages(m_surfaces.GetAt(k), 0, map);
      if (st != 0) return st;
    }
  }
  surface->SetSharedImageSet(m_shared);
  const int16_t st = m_surfaces.InsertAt(surface, i);
  if (st != 0) return st;
  if (redraw) AddVisibleArea(surface, i, redraw, zoom);
  return 0;
}

int16_t RavZLayer::RemoveSurface(int32_t index, RavZRectList* redraw, const RavZZoomMapping* zoom) {
  int32_t i = 0;
  if (Resolve(index, false, &i) != 0) return RAVZ_LAYER_ERR_INDEX;
  RavZBSBase* current = m_surfaces.GetAt(m_current);
  if (current && current->GetTag() >= 0) UnpairSurface(i);
  // The area has to be taken now, while the surface and its upper neighbour are still in place.
  if (redraw) {
    if (RavZBSBase* s = m_surfaces.GetAt(i)) AddVisibleArea(s, i, redraw, zoom);
  }
  RavZBSBase* removed = m_surfaces.RemoveAt(i);
  if (removed == nullptr) return RAVZ_LAYER_ERR_REMOVE;
  delete removed;
  const int32_t n = m_surfaces.GetCount();
  // Removing index 1 with current index 3 moves the current index to 2, so it names the same
  // surface. Removing the current surface leaves the number, which then names the one that was
  // above it, or the new top if it was last.
  if (i < m_current) {
    --m_current;
  } else if (m_current < 0) {
    m_current = 0;
  } else if (m_current > n - 1) {
    m_current = n - 1;
  }
  return 0;
}

int16_t RavZLayer::UnpairSurface(int32_t index) {
  int32_t i = 0;
  if (Resolve(index, false, &i) != 0) return RAVZ_LAYER_ERR_INDEX;
  RavZBSBase* s = m_surfaces.GetAt(i);
  const int32_t t = s->GetTag();
  if (t < 0) return 0;
  const int32_t n = m_surfaces.GetCount();
  int32_t same = 0;
  for (int32_t k = 0; k < n; ++k) same += m_surfaces.GetAt(k)->GetTag() == t ? 1 : 0;
  // A tag needs at least two holders. Tags 5, 5, 5 become -1, 5, 5 when the first is unpaired, but
  // 5, 5, 7 become -1, -1, 7, since a single 5 would have no partner.
  if (same > 2) {
    s->SetTag(-1);
  } else {
    for (int32_t k = 0; k < n; ++k) {
      if (m_surfaces.GetAt(k)->GetTag() == t) m_surfaces.GetAt(k)->SetTag(-1);
    }
  }
  return 0;
}

int16_t RavZLayer::SetSharedImageSet(RavZBSSharedImageSet* set) {
  // Setting the same set again leaves the reference count alone, so the layer holds one reference;
  // the surfaces are still given the set.
  if (set != m_shared) {
    if (set) set->Retain();
    if (m_shared) m_shared->Release();
    m_shared = set;
  }
  return m_surfaces.SetSharedImageSetAll(set);
}

// Takes ownership; passing the object already held does not delete it.
void RavZLayer::SetAuxiliary(RavZLayerAuxiliary* aux) {
  if (aux != m_auxiliary) delete m_auxiliary;
  m_auxiliary = aux;
}

// The layer takes over the caller's hold on the mask without retaining it, and releases it on
// replacement or destruction.
void RavZLayer::SetMask(RavZTccb* mask) {
  if (mask != m_mask) RavZReleaseTccb(m_mask);
  m_mask = mask;
}
