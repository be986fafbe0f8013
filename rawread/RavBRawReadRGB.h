// The two small readers of the quick path: the plain RGB reader (code 1000),
// which reads a headerless file of 24-bit triplets as single-channel samples
// through a gamma table, and the preview reader, which delivers the JPEG
// preview embedded in a file of the maker's raw format in place of
// developing its raw data.
#pragma once

#include <cstdint>
#include <memory>

#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPixel32.h"
#include "fastdevelop/RavFGammaLUT.h"
#include "rawread/RavBRawReadBase.h"

class RavBRawReadRGB : public RavBRawReadBase {
 public:
  RavBRawReadRGB();
  ~RavBRawReadRGB() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  // Per pixel the gamma table's entry of the first of its three bytes.
  uint16_t* ReadLine() override;
  int16_t GetSize(int32_t* width, int32_t* height) override;
  int32_t GetReaderCode() override { return kRavBRawReadRGBCode; }

  // Both keep their values across opens.
  int16_t SetGamma(double gamma) {
    m_gamma = gamma;
    return 0;
  }
  int16_t SetFrameSize(int32_t width, int32_t height) {
    m_frameWidth = width;
    m_frameHeight = height;
    return 0;
  }

 private:
  RavZBufferINT16U m_line;
  RavZBufferINT8U m_raw;
  int32_t m_frameWidth = 0;
  int32_t m_frameHeight = 0;
  double m_gamma = 1.0;
  int32_t m_lines = 0;
  bool m_open = false;
  RavFGammaLUT m_gammaTable{};
};

// The JPEG preview of IFD 2 of a file of the maker's raw format, as lines of
// blue, green, red and 255.
class RavBRawReadScreenNail {
 public:
  RavBRawReadScreenNail() = default;
  RavBRawReadScreenNail(const RavBRawReadScreenNail&) = delete;
  RavBRawReadScreenNail& operator=(const RavBRawReadScreenNail&) = delete;
  virtual ~RavBRawReadScreenNail();

  // Finds the preview and opens a decoder on it.  0 only when this call
  // opened it; a reader already open keeps its decoder and answers -1.
  virtual int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height);
  // 0 when it was open, else -1; everything is released in both cases.
  virtual int16_t Close();
  // The next preview line of width pixels of four bytes, or null.
  virtual uint8_t* ReadLine();

  bool IsOpen() const { return m_open; }

 private:
  void ReleaseAll();

  std::unique_ptr<RavBHJpegReadStorage> m_jpeg;
  std::unique_ptr<RavBHJFrameHeader> m_header;
  std::unique_ptr<RavBHJDIBWriter> m_writer;
  RavZBufferINT8U m_line24;
  RavZBufferINT8U m_line32;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_open = false;
};
