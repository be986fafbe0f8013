// The open form of a pixel-copy retouch: one element per destination pixel
// with its weighted sources (weights in units of 1/4096), and the shareable
// list of elements that the text reader collects and the packed form is
// built from.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContents.h"

// One source of a destination pixel.
struct _RAVZPIXELCOPY_SOURCE {
  int32_t x;
  int32_t y;
  int32_t weight;  // 16-bit value held in a 32-bit slot
};

class RavZPixelCopyElm {
 public:
  using _RAVZPIXELCOPY_SOURCE = ::_RAVZPIXELCOPY_SOURCE;

  // The sources of one element, in order; reads take the list's lock.
  class RavZPixelCopySource : public RavZListTemplate<_RAVZPIXELCOPY_SOURCE> {
   public:
    // Appends one source; false when it cannot be stored.
    bool Add(int32_t x, int32_t y, int32_t weight) {
      return AddTail(_RAVZPIXELCOPY_SOURCE{x, y, weight}) != nullptr;
    }
  };

  RavZPixelCopyElm() = default;
  RavZPixelCopyElm(int32_t x, int32_t y) : m_x(x), m_y(y) {}
  // Copies the position and every source.
  RavZPixelCopyElm(const RavZPixelCopyElm& other) : m_x(other.m_x), m_y(other.m_y), m_sources(other.m_sources) {}
  RavZPixelCopyElm& operator=(const RavZPixelCopyElm& other) {
    if (this != &other) {
      m_x = other.m_x;
      m_y = other.m_y;
      m_sources.Copy(other.m_sources);
    }
    return *this;
  }
  virtual ~RavZPixelCopyElm() = default;

  void GetPosition(int32_t* x, int32_t* y) const {
    if (x) *x = m_x;
    if (y) *y = m_y;
  }

  int32_t m_x = 0;
  int32_t m_y = 0;
  RavZPixelCopySource m_sources;
};

// The elements of a retouch, each list element holding its own copy.
class RavZPixelCopyElmList : public RavZObjContents, public RavZListTemplate<RavZPixelCopyElm> {
 public:
  RavZPixelCopyElmList() = default;
  ~RavZPixelCopyElmList() override = default;
  bool CanDelete() override { return true; }

  // The new list element holding a copy of element; null when it cannot be
  // made.
  Element* Append(const RavZPixelCopyElm& element) { return AddTail(element); }
};
