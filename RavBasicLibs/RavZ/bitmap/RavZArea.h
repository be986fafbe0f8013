// Shapes that a tiled-image fill routine paints row by row: the abstract
// object and its rectangular kind, with a zoom from area to target
// coordinates and an optional parent mapping taken back first.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZZoomMapping_stub.h"
#include "RavZ/foundation/RavZRectW.h"

class RavZFileFormat;

class RavZObject {
 public:
  virtual ~RavZObject() = default;
  virtual uint32_t GetClassCode() const = 0;
  virtual uint32_t GetCategoryCode() const { return 0x5A4F424A; }  // 'ZOBJ'
  virtual int32_t ReservedValue() const { return 0; }
};

class RavZArea : public RavZObject {
 public:
  RavZArea() = default;
  RavZArea(const RavZArea& other) { *this = other; }
  ~RavZArea() override = default;

  uint32_t GetClassCode() const override { return 0x4152455A; }     // 'AREZ'
  uint32_t GetCategoryCode() const override { return 0x41524541; }  // 'AREA'
  virtual void SetRectW(const RavZRectW& rect) { m_rect = rect; }
  // Bounding rectangle in target coordinates.
  virtual void GetRectW(RavZRectW* out) const;
  // x values of the row at y: 2, 0 outside the rectangle, -1 for capacity < 2.
  virtual int32_t GetSpans(double y, double* out, int32_t capacity) const;
  virtual bool ReservedPredicate() const { return false; }
  virtual RavZArea* Clone() const;
  virtual RavZArea& operator=(const RavZArea& other);
  virtual bool IsEqual(const RavZArea& other) const;
  virtual bool IsDifferent(const RavZArea& other) const { return !IsEqual(other); }
  virtual bool ClearParentZoom(bool clear) {
    if (clear) m_parent = nullptr;
    return false;
  }
  virtual void ReservedHook() {}
  virtual int16_t Save(RavZFileFormat* file) const;
  virtual int16_t Load(RavZFileFormat* file);

  void GetZoom(RavZZoomMapping* out, RavZZoomMapping* second = nullptr) const;
  void SetZoom(const RavZZoomMapping& zoom) { m_zoom = zoom; }
  void SetParentZoom(const RavZZoomMapping* parent) { m_parent = parent; }
  const RavZRectW& GetStoredRect() const { return m_rect; }

  int32_t m_identifier = 0;
  int32_t m_value = 1;
  int32_t m_zoomRecordFlag = 0;

 private:
  RavZRectW m_rect;
  const RavZZoomMapping* m_parent = nullptr;
  RavZZoomMapping m_zoom;
};
