// A list of colours for RavZcmsTransform::TranslateColors: the platform's
// COLOR records with their colour type.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "platform/rav_icm.h"

class RavZcmsColorArray {
 public:
  explicit RavZcmsColorArray(COLORTYPE type = COLOR_RGB, uint32_t count = 0) : m_type(type) { Resize(count); }

  uint32_t GetCount() const { return static_cast<uint32_t>(m_records.size()); }
  COLOR* GetRecords() { return m_records.empty() ? nullptr : m_records.data(); }
  const COLOR* GetRecords() const { return m_records.empty() ? nullptr : m_records.data(); }
  COLORTYPE GetType() const { return m_type; }
  void SetType(COLORTYPE type) { m_type = type; }
  // count zero-filled records (kept ones keep their values); false when
  // they cannot be allocated.
  bool Resize(uint32_t count) {
    try {
      m_records.resize(count, COLOR{});
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  std::vector<COLOR> m_records;
  COLORTYPE m_type;
};
