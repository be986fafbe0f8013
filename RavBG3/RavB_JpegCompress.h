// Compression through the system libjpeg for the JPEG encoder with a
// thumbnail: takes 24-bit (blue, green, red) or 32-bit (blue, green, red,
// unused) rows and writes a baseline JFIF stream into its callback object.
// A fatal libjpeg error destroys the libjpeg object and the operation
// answers -1; only Close and destruction remain meaningful then.
#pragma once

#include <cstdint>

#include "RavBG3/RavB_JpegFIO.h"

class RavB_JpegCompress {
 public:
  // fio is not owned.
  explicit RavB_JpegCompress(RavB_JpegFIO* fio);
  ~RavB_JpegCompress();
  RavB_JpegCompress(const RavB_JpegCompress&) = delete;
  RavB_JpegCompress& operator=(const RavB_JpegCompress&) = delete;

  int32_t Open();
  // 24 or 32 bits; -1 otherwise.
  int32_t SetImage(int32_t width, int32_t height, int32_t bits);
  // Clamped to 1 .. 100.
  void SetQuality(int32_t quality);
  // Unit 1 dots per inch (values as they are), unit 2 pixels per metre
  // (written as dots per centimetre); any other unit writes none.
  void SetDensity(int32_t horizontal, int32_t vertical, int32_t unit);
  int32_t Start();
  int32_t WriteRow(const void* pixels);
  int32_t Finish();
  int32_t Close();

  int32_t GetQuality() const { return m_quality; }
  int32_t GetRowsWritten() const { return m_rowsWritten; }
  int32_t GetMessageCode() const { return m_error.pub.msg_code; }

 private:
  int32_t OpenSteps();
  int32_t StartSteps();
  int32_t WriteSteps(const void* pixels);
  int32_t FinishSteps();
  void Destroy();

  RavB_JpegFIO* m_fio;
  jpeg_compress_struct m_cinfo{};
  RavB_JpegErrorMgr m_error{};
  RavB_JpegIORecord m_record{};
  bool m_created = false;
  bool m_started = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bits = 0;
  int32_t m_rowBytes = 0;
  int32_t m_quality = 75;
  int32_t m_rowsWritten = 0;
  int32_t m_densityX = 0;
  int32_t m_densityY = 0;
  int32_t m_densityUnit = 0;
  uint8_t m_opened = 0;
};
