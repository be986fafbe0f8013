// The 128-byte ICC profile header as it stands in the file (all fields
// big-endian), with the setters the engine's profile builders use.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZcmsValue.h"

class RavZcmsProfileHeader {
 public:
  static constexpr int kSize = 128;

  // With bytes, a copy of the first 128 of them; with null, as Init.
  explicit RavZcmsProfileHeader(const uint8_t* bytes = nullptr);
  RavZcmsProfileHeader(const RavZcmsProfileHeader&) = default;
  RavZcmsProfileHeader& operator=(const RavZcmsProfileHeader&) = default;

  // All zero, size 128, "acsp" at offset 36.
  void Init();

  void SetSize(uint32_t v) { Put(0, v); }
  void SetVersion(uint32_t v) { Put(8, v); }
  void SetDeviceClass(uint32_t v) { Put(12, v); }
  void SetColorSpace(uint32_t v) { Put(16, v); }
  void SetPCS(uint32_t v) { Put(20, v); }
  void SetPlatform(uint32_t v) { Put(40, v); }
  void SetManufacturer(uint32_t v) { Put(48, v); }
  void SetModel(uint32_t v) { Put(52, v); }
  void SetRenderingIntent(uint32_t v) { Put(64, v); }
  void SetCreator(uint32_t v) { Put(80, v); }
  void SetIlluminant(const RavZcmsXYZNumber& xyz);
  void SetDateTimeNow();

  uint32_t GetSize() const { return Get(0); }
  uint32_t GetVersion() const { return Get(8); }
  uint32_t GetDeviceClass() const { return Get(12); }
  uint32_t GetColorSpace() const { return Get(16); }
  uint32_t GetPCS() const { return Get(20); }
  uint32_t GetRenderingIntent() const { return Get(64); }

  // Onto an Init header: version 2.1, "mntr", "RGB ", "XYZ ", now, "MSFT",
  // maker "RAV ", intent 0, the illuminant (D50 without one), creator
  // "RAV ".
  void SetDisplayDefaults(const RavZcmsXYZNumber* illuminant = nullptr);

  const uint8_t* GetBytes() const { return m_bytes; }

 private:
  void Put(int offset, uint32_t v) { RavZWriteU32BE(m_bytes + offset, v); }
  uint32_t Get(int offset) const { return RavZReadU32BE(m_bytes + offset); }

  uint8_t m_bytes[kSize];
};
static_assert(sizeof(RavZcmsProfileHeader) == 128);

// D50, the PCS illuminant: 0.9642, 1.0, 0.8249 as raw s15Fixed16.
inline RavZcmsXYZNumber RavZcmsD50() {
  RavZcmsXYZNumber n;
  n.Set(63190, 65536, 54061);
  return n;
}
