// Decompression through the system libjpeg for the JPEG reader: opens the
// stream of a callback object, describes the output as a bitmap header with
// its colour table, and delivers rows top to bottom in blue-green-red order
// (colour), one byte per pixel (grey) or the four stored bytes (CMYK).
//
// Untrusted input: the object runs with the glue's limits (1 GiB of working
// memory, at most 1000 scans), refuses frames whose components are not 1, 3
// or 4, and, when the source knows its size, frames that claim more blocks
// than its bytes can carry.  A fatal libjpeg error destroys the libjpeg
// object and the operation answers -1 (null for ReadRow); warnings pass
// unless strictWarnings is set.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavB_JpegFIO.h"

class RavB_JpegDecompress {
 public:
  // fio is not owned.
  explicit RavB_JpegDecompress(RavB_JpegFIO* fio);
  ~RavB_JpegDecompress();
  RavB_JpegDecompress(const RavB_JpegDecompress&) = delete;
  RavB_JpegDecompress& operator=(const RavB_JpegDecompress&) = delete;

  // Reads the header and starts the decompression: 0, the callback
  // object's failing Open status, or -1.
  int32_t Open();
  uint8_t IsProgressive() const;
  // Bytes of the bitmap header (40 bytes and the colour table).
  int32_t GetInfoSize();
  // The header block, also copied into target when given; null when no
  // image is open.
  const void* CopyInfo(void* target);
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // Bytes per decoded row rounded up to a multiple of 4.
  int32_t GetRowBytes() const;
  // Bytes per pixel of the rows (1, 3 or 4).
  int32_t GetComponents() const;
  int32_t GetXPelsPerMeter();
  int32_t GetYPelsPerMeter();
  int32_t PrepareRows();
  // Decodes the next row into target; target, or null.
  void* ReadRow(void* target);
  // 0 without finishing while rows are left.
  int32_t Finish();
  int32_t Close();

  void SetStrictWarnings(uint8_t on) { m_strictWarnings = on; }
  uint8_t GetStrictWarnings() const { return m_strictWarnings; }
  // libjpeg's code of the last message (error or warning).
  int32_t GetMessageCode() const { return m_error.pub.msg_code; }
  int32_t GetWarningCount() const { return static_cast<int32_t>(m_error.pub.num_warnings); }
  int32_t GetRowsRead() const { return m_rowsRead; }

 private:
  // The steps that call libjpeg, each behind its own jump point.
  int32_t OpenSteps(int64_t sourceBytes);
  int32_t ReadSteps(void* target);
  int32_t FinishSteps();
  void Destroy();
  bool Warned() const { return m_strictWarnings != 0 && m_error.pub.num_warnings > 0; }
  void BuildInfo();

  RavB_JpegFIO* m_fio;
  jpeg_decompress_struct m_cinfo{};
  RavB_JpegErrorMgr m_error{};
  RavB_JpegIORecord m_record{};
  RavB_JpegLimits m_limits{};
  bool m_created = false;
  bool m_started = false;
  bool m_rowsPrepared = false;
  std::vector<uint8_t> m_info;
  int32_t m_rowsRead = 0;
  uint8_t m_opened = 0;
  uint32_t m_compression = 0;
  uint8_t m_strictWarnings = 0;
};
