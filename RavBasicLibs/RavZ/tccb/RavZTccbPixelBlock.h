// The record of one locked tile: filled by RavZTccb::LockBlockRead or
// RavZTccb::LockBlockWrite and cleared by RavZTccb::UnlockBlock.
#pragma once

#include <cstdint>

class RavZTccbPixelBlock {
 public:
  RavZTccbPixelBlock() noexcept = default;

  bool IsLocked() const noexcept { return m_handle >= 0 && m_address != nullptr; }

  int32_t m_handle = -1;
  unsigned char* m_address = nullptr;
  int32_t m_tileX = 0;
  int32_t m_tileY = 0;
  bool m_written = false;
};
