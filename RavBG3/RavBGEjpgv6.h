// Encoder core of JPEG files (code 5) through the system libjpeg: 24- or
// 32-bit bitmap rows go to the library one row at a time and the
// compressed bytes leave through the glue's destination manager into the
// core's file object.  Baseline or progressive; the camera layout writes no
// JFIF segment and one DQT and one DHT segment.  Every failure answers -1;
// after a library error the core must be closed and opened again.
#pragma once

#include <cstdint>

#include "RavBG3/RavBGEncodeBase.h"
#include "RavBG3/RavB_JpegFIO.h"
#include "RavZ/foundation/RavZBGFio.h"

// The name properties of the JPEG encoder cores: 2 the count of extensions
// (2), 3 and 4 the extension and filter text of item 0 ("jpg") or 1
// ("jpeg"); -1 for another property or item, and for a null output.
int32_t RavBGEjpgAnswerNames(int32_t type, void* out, int32_t which);

class RavBGEjpgv6 : public RavBGEncodeBase {
 public:
  // fio is not owned.
  explicit RavBGEjpgv6(RavZBGFioBase* fio);
  ~RavBGEjpgv6() override;

  int32_t Open(int32_t mode) override;
  int32_t Close() override;
  uint8_t IsOpen() override { return m_open; }
  int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t selector) override;
  // 5 resolution record, 11 progressive, 21 camera layout; other types are
  // accepted and ignored.
  int32_t SetProperty(int32_t type, const void* record, int32_t value, int32_t image, int32_t selector) override;
  int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) override;
  int32_t WriteLine(const void* row) override;
  int32_t GetLineBytes() override { return m_lineBytes; }
  int32_t WriteHeader(int32_t image) override;
  int32_t Finish() override;
  uint8_t IsWriting() override { return m_writing; }
  int32_t GetLinesWritten() override { return m_linesWritten; }
  int32_t SetQuality(int32_t quality) override;
  uint8_t UsesFileIO() override { return 1; }
  uint8_t SelectableByExtension() override { return 0; }

  int32_t GetQuality() const { return m_quality; }

 private:
  int32_t OpenSteps();
  int32_t HeaderSteps();
  int32_t WriteSteps(const void* row);
  int32_t FinishSteps();
  void Destroy();

  RavZBGFioBase* m_fio;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bits = 24;
  int32_t m_linesWritten = 0;
  int32_t m_lineBytes = 0;
  int32_t m_quality = 80;
  uint8_t m_open = 0;
  jpeg_compress_struct m_cinfo{};
  RavB_JpegErrorMgr m_error{};
  RavB_JpegIORecord m_record{};
  bool m_created = false;
  uint8_t m_progressive = 0;
  RavBGResolution m_resolution;
  uint8_t m_writing = 0;
  uint8_t m_cameraStyle = 0;
};
