// The develop layer: a layer of the layered bitmaps through which a per-file
// document shows its developed bitmap, with two levels, two flags, a colour
// with alpha and four further values that the document sets.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZObjContainer.h"

// The class id of the bitmap a develop layer replaces.
inline constexpr int32_t RAVG_LAYER_BITMAP_CLASS = 110;
// What a develop layer answers to the kind query (a plain layer: 0).
inline constexpr int32_t RAVG_LAYER_KIND = 100;

class RavGLayer : public RavZLayer {
 public:
  RavGLayer() = default;
  RavGLayer(const RavGLayer& other);
  // From a layer known to be a develop layer.
  explicit RavGLayer(const RavZLayer& other);
  ~RavGLayer() override = default;

  // A new copy (null when a surface cannot be copied); timed as
  // "RavGLayer::Dup()".
  RavGLayer* Dup();
  RavZLayer* Clone() override { return Dup(); }
  int32_t GetClassID() override { return RAVG_LAYER_KIND; }
  // The base layer's values, then every value of this class.
  virtual void CopyFrom(const RavGLayer& other);

  // Puts the container's bitmap in place of the first bitmap of class 110:
  // that one is removed, the new one inserted at position 0.  On success the
  // layer owns the bitmap (it deletes its surfaces itself) and the source
  // container is emptied without deleting it; a bitmap that other
  // containers share must not be handed over.  Answers the insertion's
  // status (-1 for an empty container).
  int16_t ReplaceBitmap(RavZObjContainer<RavZBSBase>& source);
  // Removes the first bitmap whose class id is id: 0, or -1 when none
  // matched (or the removal's status).
  int16_t RemoveBitmapByClass(int32_t id);
  // Every bitmap of class 110 goes; a copy of the object (its Clone, which
  // the layer owns) is inserted at position 0.  The object itself stays
  // its holder's.  -1 for null or a copy that cannot be made, else the
  // insertion's status.
  int16_t SetBitmap(RavZBSBase* object);
  // The two levels (m_Level1, m_Level2).
  void SetLevels(uint8_t level1, uint8_t level2) {
    m_Level1 = level1;
    m_Level2 = level2;
  }

  // Set by the document from two percentages b and c as b * 255 / 100 and
  // c * 255 / 100.
  int32_t m_Level1 = 265;
  int32_t m_Level2 = -10;
  bool m_Flag1 = false;
  bool m_Flag2 = true;
  uint8_t m_Color[3] = {128, 128, 128};
  uint8_t m_Alpha = 255;
  int32_t m_Values[4] = {0, 0, 0, 0};

 private:
  void CopyOwnValues(const RavGLayer& other);
};
