// Descriptor of one raster in memory, as the automatic white-balance scan
// reads it, and the raster that owns the pixel memory it describes.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZString.h"

struct RavBImageDesc {
  int32_t format = 0;        // bits per pixel x 256
  int32_t cfaPosition = -1;  // 0..3, -1 when none
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t level = 0;
  int32_t limit = 0;
  void* pixels = nullptr;
  const uint16_t* levelTable = nullptr;  // 256 levels for 8-bit samples
};
using RAVKCAWB_SCAN_IMAGE = RavBImageDesc;

// Row stride for a format and width: (width x bits + 7) / 8 computed in 64
// bits; a result outside the 32-bit range gives -1.  Negative formats count
// -1 bits per pixel.
int32_t RavBImageDescStride(int32_t format, int32_t width);

// Stores the nine fields; a negative stride is computed from format and
// width.
void RavBSetImageDesc(RavBImageDesc* desc, int32_t format, int32_t cfaPosition, int32_t width, int32_t height,
                      int32_t stride, int32_t level, int32_t limit, void* pixels, const uint16_t* levelTable);

// The raster the white-balance scan runs on.
class RavKAWBScanImage {
 public:
  RavKAWBScanImage();
  // Allocates height rows of the computed stride and describes them.  -1 for
  // a width or height below 1, a negative format, a stride not above 0, or
  // memory that cannot be had.
  int16_t Setup(int32_t format, int32_t cfaPosition, int32_t width, int32_t height, int32_t level, int32_t limit);
  // Copies one row of stride bytes into row y; -1 outside the raster.
  int16_t SetRow(int32_t y, const void* src);
  const RavBImageDesc& Desc() const { return m_desc; }
  // The name the scan statistics take over (the image's file, or empty).
  void SetName(const char* name) { m_name = name ? name : ""; }
  const RavZString& GetName() const { return m_name; }

 private:
  RavBImageDesc m_desc;
  RavZString m_name;
  std::vector<uint8_t> m_bytes;
};
