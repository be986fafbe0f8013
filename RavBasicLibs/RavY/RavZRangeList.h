// Half-open ranges [start, end) and a list of them that can cut a range out
// of everything it holds.  The file storage uses it to find which part of a
// wanted read its cached blocks do not cover yet.
#pragma once

#include <algorithm>
#include <new>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"

template <class T>
class RavZRange : public RavZListElement {
 public:
  RavZRange() noexcept = default;
  RavZRange(T start, T end) noexcept : m_start(start), m_end(end) {}
  // Copies carry the bounds only; the copy is a free element.
  RavZRange(const RavZRange& other) noexcept : RavZListElement(), m_start(other.m_start), m_end(other.m_end) {}
  RavZRange& operator=(const RavZRange& other) noexcept {
    m_start = other.m_start;
    m_end = other.m_end;
    return *this;
  }
  ~RavZRange() override = default;

  T m_start = 0;
  T m_end = 0;
};

// Owns its ranges.  The answers of GetHead, GetAt and PopHead are copies;
// (0, 0) stands for "no such range".
template <class T>
class RavZRangeList : public RavZListMT {
 public:
  RavZRangeList() noexcept { m_ownsElements = 1; }
  // The one range between a and b, whichever is larger; empty when a == b.
  RavZRangeList(T a, T b) noexcept : RavZRangeList() {
    if (a != b) AddTail(RavZRange<T>(std::min(a, b), std::max(a, b)));
  }
  ~RavZRangeList() override = default;
  RavZRangeList(const RavZRangeList&) = delete;
  RavZRangeList& operator=(const RavZRangeList&) = delete;

  // Appends a copy; false when no element could be made.
  bool AddTail(const RavZRange<T>& range) noexcept {
    auto* e = new (std::nothrow) RavZRange<T>(range);
    if (!e) return false;
    RavZListMT::AddTail(e);
    return true;
  }

  RavZRange<T> PopHead() noexcept {
    RavZRange<T>* e = static_cast<RavZRange<T>*>(RavZListMT::RemoveHead());
    if (!e) return RavZRange<T>();
    RavZRange<T> copy(*e);
    delete e;
    return copy;
  }

  RavZRange<T> GetHead() const noexcept { return GetAt(0); }

  RavZRange<T> GetAt(int32_t index) const noexcept {
    const auto* e = static_cast<const RavZRange<T>*>(RavZListMT::GetAt(index));
    return e ? RavZRange<T>(*e) : RavZRange<T>();
  }

  // Removes [s, e) from every range: a range that overlaps it keeps the
  // parts before s and after e.  Nothing happens when s >= e.  The ranges
  // keep their order, each range's leftovers taking its place at the tail.
  void Subtract(T s, T e) noexcept {
    if (s >= e) return;
    const int32_t n = RavZListMT::GetCount();
    for (int32_t i = 0; i < n; ++i) {
      auto* r = static_cast<RavZRange<T>*>(RavZListMT::RemoveHead());
      if (!r) break;
      if (!(r->m_start < e && s < r->m_end)) {
        RavZListMT::AddTail(r);
        continue;
      }
      const bool before = r->m_start < s;
      const bool after = e < r->m_end;
      if (before && after) {
        // The element is reused for the front part; the back part is new.
        const T end = r->m_end;
        r->m_end = s;
        RavZListMT::AddTail(r);
        AddTail(RavZRange<T>(e, end));
      } else if (before) {
        r->m_end = s;
        RavZListMT::AddTail(r);
      } else if (after) {
        r->m_start = e;
        RavZListMT::AddTail(r);
      } else {
        delete r;
      }
    }
  }

  // Smallest start and largest end of all ranges; (0, 0) when empty.
  void GetBounds(T* start, T* end) const noexcept {
    T lo = 0;
    T hi = 0;
    const int32_t n = RavZListMT::GetCount();
    for (int32_t i = 0; i < n; ++i) {
      const auto* r = static_cast<const RavZRange<T>*>(RavZListMT::GetAt(i));
      if (!r) break;
      if (i == 0 || r->m_start < lo) lo = r->m_start;
      if (i == 0 || r->m_end > hi) hi = r->m_end;
    }
    if (start) *start = lo;
    if (end) *end = hi;
  }
};
