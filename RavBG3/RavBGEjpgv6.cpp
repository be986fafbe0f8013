#include "RavBG3/RavBGEjpgv6.h"

#include <cstring>

namespace {

int32_t WriteToFio(const void* buffer, int32_t count, RavB_JpegIORecord* record) {
  try {
    if (count < 0) return -1;
    return static_cast<int32_t>(
        static_cast<RavZBGFioBase*>(record->object)->Write(buffer, static_cast<uint32_t>(count)));
  } catch (...) {
    return -1;
  }
}

}  // namespace

RavBGEjpgv6::RavBGEjpgv6(RavZBGFioBase* fio) : m_fio(fio) {}

RavBGEjpgv6::~RavBGEjpgv6() { Destroy(); }

void RavBGEjpgv6::Destroy() {
  if (m_created) jpeg_destroy_compress(&m_cinfo);
  m_created = false;
  m_writing = 0;
}

int32_t RavBGEjpgv6::OpenSteps() {
  m_cinfo.err = RavB_JpegInitError(&m_error, true);
  if (setjmp(m_error.jump) != 0) return -1;
  jpeg_create_compress(&m_cinfo);
  m_created = true;
  RavB_JpegSetDestination(&m_cinfo, m_record);
  return 0;
}

int32_t RavBGEjpgv6::Open(int32_t mode) {
  if (mode != 1 || m_fio == nullptr) return -1;
  Destroy();
  m_record = {nullptr, WriteToFio, m_fio};
  if (OpenSteps() != 0) {
    Destroy();
    return -1;
  }
  m_open = 1;
  m_writing = 0;
  return 0;
}

int32_t RavBGEjpgv6::Close() {
  Destroy();
  m_open = 0;
  return m_fio == nullptr ? -1 : 0;
}

int32_t RavBGEjpgv6::SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) {
  if (image != 0) return -1;
  m_width = width;
  m_height = height;
  m_bits = bits;
  if (bits == 24) {
    m_lineBytes = static_cast<int32_t>((3 * int64_t{width} + 3) & ~int64_t{3});
  } else if (bits == 32) {
    m_lineBytes = static_cast<int32_t>(4 * int64_t{width});
  } else {
    return -1;
  }
  return 0;
}

int32_t RavBGEjpgv6::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                  int32_t* format, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return -1;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_lineBytes, m_bits, 0);
}

int32_t RavBGEjpgv6::SetProperty(int32_t type, const void* record, int32_t value, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return -1;
  switch (type) {
    case 5:
      if (record == nullptr) return -1;
      std::memcpy(&m_resolution, record, sizeof m_resolution);
      return 0;
    case 11: m_progressive = value != 0 ? 1 : 0; return 0;
    case 21: m_cameraStyle = value != 0 ? 1 : 0; return 0;
    default: return 0;
  }
}

int32_t RavBGEjpgAnswerNames(int32_t type, void* out, int32_t which) {
  static const char* const kExtensions[] = {"jpg", "jpeg"};
  static const char* const kFilters[] = {"JPEG [*.jpg]", "JPEG [*.jpeg]"};
  // Every failure of these cores is -1.
  return RavBGAnswerNames(type, out, which, kExtensions, kFilters, 2) == 0 ? 0 : -1;
}

int32_t RavBGEjpgv6::GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t) {
  if (image != 0) return -1;
  if (type != 5) return RavBGEjpgAnswerNames(type, out, which);
  if (out == nullptr) return -1;
  std::memcpy(out, &m_resolution, sizeof m_resolution);
  return 0;
}

int32_t RavBGEjpgv6::SetQuality(int32_t quality) {
  m_quality = quality <= 0 ? 1 : quality > 100 ? 100 : quality;
  return 0;
}

int32_t RavBGEjpgv6::HeaderSteps() {
  if (setjmp(m_error.jump) != 0) return -1;
  m_cinfo.image_width = static_cast<JDIMENSION>(m_width);
  m_cinfo.image_height = static_cast<JDIMENSION>(m_height);
  // Bitmap order goes in directly; a 32-bit pixel's fourth byte is skipped.
  m_cinfo.input_components = m_bits == 32 ? 4 : 3;
  m_cinfo.in_color_space = m_bits == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&m_cinfo);
  if (m_resolution.unit == 1 || m_resolution.unit == 2) {
    const int32_t x = RavBGConvertResolution(m_resolution.unit, m_resolution.x, 1);
    const int32_t y = RavBGConvertResolution(m_resolution.unit, m_resolution.y, 1);
    // An unknown resolution (0) keeps the library's 1 x 1 without unit.
    if (x > 0 && y > 0) {
      m_cinfo.density_unit = 1;
      m_cinfo.X_density = static_cast<UINT16>(x);
      m_cinfo.Y_density = static_cast<UINT16>(y);
    }
  }
  jpeg_set_quality(&m_cinfo, m_quality, TRUE);
  if (m_progressive != 0) jpeg_simple_progression(&m_cinfo);
  if (m_cameraStyle != 0) {
    m_cinfo.write_JFIF_header = FALSE;
    RavB_JpegSetCameraLayout(&m_cinfo, true);
  } else {
    RavB_JpegSetCameraLayout(&m_cinfo, false);
  }
  jpeg_start_compress(&m_cinfo, TRUE);
  return 0;
}

int32_t RavBGEjpgv6::WriteHeader(int32_t image) {
  if (image != 0 || m_open == 0 || !m_created) return -1;
  if (m_width < 1 || m_height < 1 || (m_bits != 24 && m_bits != 32)) return -1;
  // The camera layout has one scan header; a progressive stream has many.
  if (m_cameraStyle != 0 && m_progressive != 0) return -1;
  if (HeaderSteps() != 0) {
    Destroy();
    return -1;
  }
  m_writing = 1;
  m_linesWritten = 0;
  return 0;
}

int32_t RavBGEjpgv6::WriteSteps(const void* row) {
  if (setjmp(m_error.jump) != 0) return -1;
  // libjpeg only reads the row.
  JSAMPROW line = const_cast<JSAMPROW>(static_cast<const JSAMPLE*>(row));
  jpeg_write_scanlines(&m_cinfo, &line, 1);
  return 0;
}

int32_t RavBGEjpgv6::WriteLine(const void* row) {
  if (!m_created || m_writing == 0 || row == nullptr) return -1;
  if (WriteSteps(row) != 0) {
    Destroy();
    return -1;
  }
  ++m_linesWritten;
  return 0;
}

int32_t RavBGEjpgv6::FinishSteps() {
  if (setjmp(m_error.jump) != 0) return -1;
  jpeg_finish_compress(&m_cinfo);
  return 0;
}

int32_t RavBGEjpgv6::Finish() {
  if (!m_created || m_writing == 0) return -1;
  m_writing = 0;
  if (FinishSteps() != 0) {
    Destroy();
    return -1;
  }
  return 0;
}
