// Regions as lists of integer rectangles.  The region operations (Include,
// Exclude, ExcludeList, ClipTo, the constructors and the merge) keep the
// rectangles non-empty and pairwise disjoint, so a region's area is the sum
// of its rectangles.  Each list operation is one or more queue operations of
// the thread-safe list; composite operations are not atomic, so owners that
// share a region between threads serialise them.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZRect.h"

class RavZRectListElement : public RavZListElement {
 public:
  explicit RavZRectListElement(const RavZRect& rect) : m_rect(rect) {}
  ~RavZRectListElement() override = default;

  RavZRect m_rect;
};

// Tag of the copy constructor that keeps the other list's rectangles and
// their order as they are (no normalisation).
struct RavZRectListKeepOrder {};

class RavZRectList : public RavZListMT {
 public:
  RavZRectList() = default;
  // Holds the rectangle when it is not empty.
  explicit RavZRectList(const RavZRect& rect);
  // A normalised copy: other's region re-partitioned into fewer rectangles.
  RavZRectList(const RavZRectList& other);
  // The same rectangles in the same order.
  RavZRectList(const RavZRectList& other, RavZRectListKeepOrder);
  // other's rectangles clipped to clip; empty results are dropped.
  RavZRectList(const RavZRectList& other, const RavZRect& clip);
  RavZRectList& operator=(const RavZRectList&) = delete;
  ~RavZRectList() override;

  // Plain list operations (no checks; an element that cannot be allocated
  // is not linked).
  void AddTail(const RavZRect& rect);
  void AddRectHead(const RavZRect& rect);
  // All zero when the list is empty.
  RavZRect RemoveHead();
  void RemoveAll();
  // Moves every rectangle of other to the end of this list.
  void TakeAll(RavZRectList& other);
  // A copy of rectangle index, all zero when there is none.
  RavZRect GetAt(int32_t index);
  RavZRect GetHead();
  // 0, or -10202 for an index outside 0..count (nothing is linked).
  int16_t InsertAt(const RavZRect& rect, int32_t index);
  // Unlinks rectangle index; all zero when there is none.
  RavZRect RemoveAt(int32_t index);
  // Empties the list and appends copies of other's rectangles in order.
  void Assign(RavZRectList& other);

  // Region operations.
  void ClipTo(const RavZRect& rect);
  void Exclude(const RavZRect& rect);
  void ExcludeList(RavZRectList& other);
  // Adds the parts of the rectangle the region does not cover yet.
  void Include(const RavZRect& rect);
  void IncludeList(RavZRectList& other);
};

// Both non-empty and overlapping.
bool RavZRectsOverlap(const RavZRect& a, const RavZRect& b);
// The parts of a outside b (top, left, right, bottom) into pieces[0..3];
// a itself when they do not overlap.  Returns the count, 0 to 4.
int32_t RavZRectSubtract(RavZRect* pieces, const RavZRect& a, const RavZRect& b);
// Bounding box of all rectangles, all zero for an empty list.
RavZRect RavZRectListGetBounds(RavZRectList& list);
// True when the list covers the rectangle (an empty rectangle is covered).
bool RavZRectIsCovered(RavZRectList& list, const RavZRect& rect);
// destination = a copy of source, then neighbours whose bounding box they
// fill exactly are merged.  -1 for a null destination, else 0.
int16_t RavZRectListMerge(RavZRectList* destination, RavZRectList& source);
// destination = source's region re-partitioned through its complement.
int16_t RavZRectListNormalize(RavZRectList* destination, RavZRectList& source);
