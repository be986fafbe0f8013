/*
 * Stores a region as heap-allocated rectangle elements and builds the region operations from two
 * basics: cutting one rectangle out of another, and moving results from the head of the list to
 * its tail. Include, coverage tests and normalisation are expressed through exclusion. Merging
 * then joins fragments that exclusion leaves behind. Loops that consume the list fix the count
 * beforehand, so that they stop before the results they append.
 */
#include "RavZ/foundation/RavZRectList.h"

#include <new>

#include "RavZ/foundation/RavZBuffer.h"

namespace {

int64_t Area(const RavZRect& r) {
  // Widened before subtracting, because the distance between two 32-bit edges can itself exceed 32
  // bits.
  return (static_cast<int64_t>(r.right) - r.left) * (static_cast<int64_t>(r.bottom) - r.top);
}

}  // namespace

RavZRectList::RavZRectList(const RavZRect& rect) {
  if (!rect.IsEmpty()) AddTail(rect);
}

RavZRectList::RavZRectList(const RavZRectList& other) : RavZListMT() {
  // The reading methods are not const, hence the cast; normalising only reads the source's
  // rectangles.
  RavZRectListNormalize(this, const_cast<RavZRectList&>(other));
}

RavZRectList::RavZRectList(const RavZRectList& other, RavZRectListKeepOrder) : RavZListMT() {
  Assign(const_cast<RavZRectList&>(other));
}

RavZRectList::RavZRectList(const RavZRectList& other, const RavZRect& clip) : RavZListMT() {
  RavZRectList& source = const_cast<RavZRectList&>(other);
  const int32_t n = source.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavZRect r = source.GetAt(i) & clip;
    if (r.right > r.left && r.bottom > r.top) AddTail(r);
  }
}

RavZRectList::~RavZRectList() { RemoveAll(); }

void RavZRectList::AddTail(const RavZRect& rect) {
  RavZRectListElement* e = new (std::nothrow) RavZRectListElement(rect);
  if (e) RavZListMT::AddTail(e);
}

void RavZRectList::AddRectHead(const RavZRect& rect) {
  RavZRectListElement* e = new (std::nothrow) RavZRectListElement(rect);
  if (e) RavZListMT::AddHead(e);
}

RavZRect RavZRectList::RemoveHead() {
  RavZListElement* e = RavZListMT::RemoveHead();
  if (!e) return RavZRect();
  const RavZRect r = static_cast<RavZRectListElement*>(e)->m_rect;
  delete e;
  return r;
}

void RavZRectList::RemoveAll() {
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) RemoveHead();
}

void RavZRectList::TakeAll(RavZRectList& other) {
  const int32_t n = other.GetCount();
  // The count was read before the loop, so a list given to itself rotates once and keeps its
  // order.
  for (int32_t i = 0; i < n; ++i) AddTail(other.RemoveHead());
}

RavZRect RavZRectList::GetAt(int32_t index) {
  RavZListElement* e = RavZListMT::GetAt(index);
  return e ? static_cast<RavZRectListElement*>(e)->m_rect : RavZRect();
}

RavZRect RavZRectList::GetHead() {
  RavZListElement* e = RavZListMT::GetHead();
  return e ? static_cast<RavZRectListElement*>(e)->m_rect : RavZRect();
}

int16_t RavZRectList::InsertAt(const RavZRect& rect, int32_t index) {
  RavZRectListElement* e = new (std::nothrow) RavZRectListElement(rect);
  if (!e) return -1;
  const int16_t status = RavZListMT::InsertAt(e, index);
  // The element was not linked, so it still belongs to this method.
  if (status != 0) delete e;
  return status;
}

RavZRect RavZRectList::RemoveAt(int32_t index) {
  RavZListElement* e = RavZListMT::RemoveAt(index);
  if (!e) return RavZRect();
  const RavZRect r = static_cast<RavZRectListElement*>(e)->m_rect;
  delete e;
  return r;
}

void RavZRectList::Assign(RavZRectList& other) {
  if (&other == this) return;
  RemoveAll();
  const int32_t n = other.GetCount();
  for (int32_t i = 0; i < n; ++i) AddTail(other.GetAt(i));
}

void RavZRectList::ClipTo(const RavZRect& rect) {
  // Clipped rectangles go to the tail, beyond the first n, and are not clipped again.
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavZRect r = RemoveHead() & rect;
    if (r.right > r.left && r.bottom > r.top) AddTail(r);
  }
}

void RavZRectList::Exclude(const RavZRect& rect) {
  if (rect.IsEmpty()) return;
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    RavZRect pieces[4];
    // The pieces lie outside rect already, so they need no second visit when appended.
    const int32_t k = RavZRectSubtract(pieces, RemoveHead(), rect);
    for (int32_t j = 0; j < k; ++j) AddTail(pieces[j]);
  }
}

void RavZRectList::ExcludeList(RavZRectList& other) {
  // Handled apart because the loop below would otherwise read the list while cutting it up.
  if (&other == this) {
    RemoveAll();
    return;
  }
  const int32_t n = other.GetCount();
  for (int32_t i = 0; i < n; ++i) Exclude(other.GetAt(i));
}

void RavZRectList::Include(const RavZRect& rect) {
  if (rect.IsEmpty()) return;
  // Removes what the region already covers before appending, which keeps the rectangles disjoint.
  // With (0,0,10,10) present, including (5,0,15,10) appends just (10,0,15,10).
  RavZRectList added(rect);
  added.ExcludeList(*this);
  TakeAll(added);
}

void RavZRectList::IncludeList(RavZRectList& other) {
  if (&other == this) return;
  const int32_t n = other.GetCount();
  for (int32_t i = 0; i < n; ++i) Include(other.GetAt(i));
}

bool RavZRectsOverlap(const RavZRect& a, const RavZRect& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.right > b.left && b.right > a.left && a.bottom > b.top &&
         b.bottom > a.top;
}

// Cutting (3,3,6,6) out of (0,0,10,10) gives (0,0,10,3), (0,3,3,6), (6,3,10,6) and (0,6,10,10):
// areas 30 + 9 + 12 + 40 = 91, which is 100 less the 9 removed.
int32_t RavZRectSubtract(RavZRect* pieces, const RavZRect& a, const RavZRect& b) {
  if (!RavZRectsOverlap(a, b)) {
    pieces[0] = a;
    return 1;
  }
  // The side pieces span just the rows shared with b; the top and bottom pieces take the full
  // width, so no two pieces overlap.
  const int32_t top = a.top > b.top ? a.top : b.top;
  const int32_t bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  int32_t n = 0;
  if (a.top < b.top && b.top < a.bottom) pieces[n++] = RavZRect(a.left, a.top, a.right, b.top);
  if (a.left < b.left && b.left < a.right) pieces[n++] = RavZRect(a.left, top, b.left, bottom);
  if (a.left < b.right && b.right < a.right) pieces[n++] = RavZRect(b.right, top, a.right, bottom);
  if (a.top < b.bottom && b.bottom < a.bottom) pieces[n++] = RavZRect(a.left, b.bottom, a.right, a.bottom);
  return n;
}

RavZRect RavZRectListGetBounds(RavZRectList& list) {
  const int32_t n = list.GetCount();
  if (n <= 0) return RavZRect();
  RavZRect bounds = list.GetHead();
  for (int32_t i = 1; i < n; ++i) bounds |= list.GetAt(i);
  return bounds;
}

bool RavZRectIsCovered(RavZRectList& list, const RavZRect& rect) {
  // Whatever is left of the rectangle after cutting the list out of it is uncovered.
  RavZRectList rest(rect);
  rest.ExcludeList(list);
  return rest.GetCount() == 0;
}

// Tries pairs i and c, and replaces the rectangles inside their bounding box by the box when their
// areas add up to it. (0,0,5,10) and (5,0,10,10) have a box of area 100; 100 - 50 - 50 = 0, so one
// rectangle remains. The area test relies on the source being disjoint and non-empty.
int16_t RavZRectListMerge(RavZRectList* destination, RavZRectList& source) {
  if (!destination) return -1;
  RavZRectList& d = *destination;
  d.Assign(source);
  const int32_t total = d.GetCount();
  if (total < 2) return 0;
  RavZBuffer<uint8_t> flagBuffer;
  // One flag per original rectangle is enough, since a merge removes at least two and inserts one.
  uint8_t* flags = flagBuffer.AllocWithRetry(total, true, -1);
  if (!flags) return 0;  // the plain copy is still the same region

  int32_t i = 0;
  while (i < d.GetCount() - 1) {
    int32_t count = d.GetCount();
    // Partners are sought at most nine places after i, and fillers within 20 places around the
    // pair, which bounds the work per step.
    int32_t end = count < i + 10 ? count : i + 10;
    int32_t c = i + 1;
    while (c < end) {
      const RavZRect a = d.GetAt(i);
      const RavZRect b = d.GetAt(c);
      RavZRect box = a;
      if (b.left < box.left) box.left = b.left;
      if (b.top < box.top) box.top = b.top;
      if (b.right > box.right) box.right = b.right;
      if (b.bottom > box.bottom) box.bottom = b.bottom;
      // Two sides of up to 2^32 - 1 multiply to more than 64 signed bits can hold.
      __int128 remaining = static_cast<__int128>(static_cast<int64_t>(box.right) - box.left) *
                           (static_cast<int64_t>(box.bottom) - box.top);
      const int32_t lo = i - 20 > 0 ? i - 20 : 0;
      const int32_t hi = count < c + 20 ? count : c + 20;
      int32_t inside = 0;
      for (int32_t f = lo; f < hi; ++f) flags[f] = 0;
      bool filled = false;
      for (int32_t f = lo; f < hi; ++f) {
        const RavZRect q = d.GetAt(f);
        if (q.left >= box.left && q.top >= box.top && q.right <= box.right && q.bottom <= box.bottom) {
          ++inside;
          flags[f] = 1;
          remaining -= Area(q);
          if (remaining == 0) {
            filled = true;
            break;
          }
        }
      }
      if (!filled) {
        ++c;
        continue;
      }
      // Removals before i shift later rectangles down, so i steps back by the number removed,
      // stopping at 0.
      i = i - inside > 0 ? i - inside : 0;
      // Going from high to low keeps the lower flagged indices valid while elements are removed;
      // the box takes c's place.
      for (int32_t g = hi - 1; g >= lo && inside > 0; --g) {
        if (!flags[g]) continue;
        --inside;
        d.RemoveAt(g);
        if (g == c) d.InsertAt(box, g);
      }
      count = d.GetCount();
      end = count < i + 10 ? count : i + 10;
      c = i + 1;
    }
    ++i;
  }
  return 0;
}

// Merges the complement within the bounds, then cuts it from the bounds again, so the result is
// split along the edges of the merged gaps. The source is last read before destination is written,
// so both may be the same list.
int16_t RavZRectListNormalize(RavZRectList* destination, RavZRectList& source) {
  if (!destination) return -1;
  const RavZRect bounds = RavZRectListGetBounds(source);
  RavZRectList complement(bounds);
  complement.ExcludeList(source);
  RavZRectList merged;
  int16_t status = RavZRectListMerge(&merged, complement);
  if (status == 0) {
    RavZRectList whole(bounds);
    complement.Assign(whole);
    complement.ExcludeList(merged);
    status = RavZRectListMerge(destination, complement);
  }
  return status;
}
