/*
 * Computes row strides, fills raster descriptors and manages a raster whose descriptor points into
 * its own byte vector. Setup has to succeed before SetRow accepts rows, and each new Setup may
 * move the pixels, so earlier pixel pointers must not be kept.
 */
#include "RavZ/foundation/RavBImageDesc.h"

#include <cstring>
#include <exception>
#include <new>

int32_t RavBImageDescStride(int32_t format, int32_t width)
{
  // The low 8 bits of the format are ignored. Format 3072 means 12 bits, so a width of 5 gives (60
  // + 7) / 8 = 8 bytes.
  const int64_t bits = format < 0 ? -1 : (format >> 8);
  const int64_t s = (int64_t(width) * bits + 7) / 8;
  return (s < INT32_MIN || s > INT32_MAX) ? -1 : static_cast<int32_t>(s);
}

void RavBSetImageDesc(RavBImageDesc* desc, int32_t format, int32_t cfaPosition, int32_t width, int32_t height,
                      int32_t stride, int32_t level, int32_t limit, void* pixels, const uint16_t* levelTable)
{
  if (!desc)
    return;
  desc->format = format;
  desc->cfaPosition = cfaPosition;
  desc->width = width;
  desc->height = height;
  desc->stride = stride >= 0 ? stride : RavBImageDescStride(format, width);
  desc->level = level;
  desc->limit = limit;
  desc->pixels = pixels;
  desc->levelTable = levelTable;
}

RavKAWBScanImage::RavKAWBScanImage()
{
  RavBSetImageDesc(&m_desc, 0, -1, 0, 0, 0, 0, 0, nullptr, nullptr);
}

int16_t RavKAWBScanImage::Setup(int32_t format, int32_t cfaPosition, int32_t width, int32_t height, int32_t level,
                                int32_t limit)
{
  if (width < 1 || height < 1 || format < 0)
    return -1;
  const int32_t stride = RavBImageDescStride(format, width);
  // A format below 256 has 0 bits per pixel and ends here with stride 0.
  if (stride <= 0)
    return -1;
  try {
    m_bytes.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::exception&) {
    return -1;
  }
  // Done last, so a refused Setup leaves the descriptor as it was.
  RavBSetImageDesc(&m_desc, format, cfaPosition, width, height, stride, level, limit, m_bytes.data(), nullptr);
  return 0;
}

int16_t RavKAWBScanImage::SetRow(int32_t y, const void* src)
{
  if (!src || !m_desc.pixels || y < 0 || y >= m_desc.height)
    return -1;
  // The source must hold a full stride, including any padding bits at the row's end.
  std::memcpy(m_bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(m_desc.stride), src,
              static_cast<size_t>(m_desc.stride));
  return 0;
}
