/*
 * Compresses bitmap rows with libjpeg and passes the coded bytes to a callback object through the
 * write record. The calls run Open, SetImage, Start, WriteRow for the rows from top to bottom,
 * Finish and Close; quality and density must be set before Start, which copies them into the
 * libjpeg object. The libjpeg calls that can fail sit in the Steps functions, which arm the jump
 * buffer afresh because a jump into a function that has returned is undefined. Their callers
 * answer a jump by destroying the libjpeg object.
 */
#include "RavBG3/RavB_JpegCompress.h"

RavB_JpegCompress::RavB_JpegCompress(RavB_JpegFIO* fio) : m_fio(fio) {}

RavB_JpegCompress::~RavB_JpegCompress() {
  if (m_opened != 0 && m_fio != nullptr) {
    m_opened = 0;
    try {
      m_fio->Close();
    } catch (...) {
    }
  }
  Destroy();
}

// Leaves m_opened alone, so after a failed step Close or the destructor still closes the callback
// object.
void RavB_JpegCompress::Destroy() {
  if (m_created) jpeg_destroy_compress(&m_cinfo);
  m_created = false;
  m_started = false;
}

int32_t RavB_JpegCompress::OpenSteps() {
  // The error manager must be in place before the create call, which can itself report a fatal
  // error.
  m_cinfo.err = RavB_JpegInitError(&m_error);
  if (setjmp(m_error.jump) != 0) return -1;
  jpeg_create_compress(&m_cinfo);
  m_created = true;
  RavB_JpegSetDestination(&m_cinfo, m_record);
  return 0;
}

int32_t RavB_JpegCompress::Open() {
  if (m_fio == nullptr) return -1;
  Destroy();
  int32_t status = -1;
  try {
    status = m_fio->OpenWrite();
  } catch (...) {
    status = -1;
  }
  if (status != 0) return status;
  m_opened = 1;
  m_record = RavB_JpegWriteRecord(m_fio);
  if (OpenSteps() != 0) {
    Destroy();
    return -1;
  }
  m_width = m_height = m_bits = m_rowBytes = m_rowsWritten = 0;
  return 0;
}

int32_t RavB_JpegCompress::SetImage(int32_t width, int32_t height, int32_t bits) {
  m_width = width;
  m_height = height;
  m_bits = bits;
  if (bits == 24) {
    m_rowBytes = static_cast<int32_t>((3 * int64_t{width} + 3) & ~int64_t{3});
  } else if (bits == 32) {
    m_rowBytes = static_cast<int32_t>(4 * int64_t{width});
  } else {
    return -1;
  }
  return 0;
}

void RavB_JpegCompress::SetQuality(int32_t quality) { m_quality = quality <= 0 ? 1 : quality > 100 ? 100 : quality; }

void RavB_JpegCompress::SetDensity(int32_t horizontal, int32_t vertical, int32_t unit) {
  m_densityX = horizontal;
  m_densityY = vertical;
  m_densityUnit = unit;
}

int32_t RavB_JpegCompress::StartSteps() {
  if (setjmp(m_error.jump) != 0) return -1;
  m_cinfo.image_width = static_cast<JDIMENSION>(m_width);
  m_cinfo.image_height = static_cast<JDIMENSION>(m_height);
  // Bitmap order goes in directly; the fourth byte of 32-bit pixels is
  // skipped.
  m_cinfo.input_components = m_bits == 32 ? 4 : 3;
  m_cinfo.in_color_space = m_bits == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  // Reads in_color_space, so that is set above; it also resets density and quality, so those
  // follow.
  jpeg_set_defaults(&m_cinfo);
  if (m_densityUnit == 1) {
    m_cinfo.X_density = static_cast<UINT16>(m_densityX);
    m_cinfo.Y_density = static_cast<UINT16>(m_densityY);
    m_cinfo.density_unit = 1;
  } else if (m_densityUnit == 2) {
    // Integer division drops the remainder: 2835 pixels per metre become 28 dots per centimetre.
    m_cinfo.X_density = static_cast<UINT16>(m_densityX / 100);
    m_cinfo.Y_density = static_cast<UINT16>(m_densityY / 100);
    m_cinfo.density_unit = 2;
  } else {
    m_cinfo.X_density = 0;
    m_cinfo.Y_density = 0;
    m_cinfo.density_unit = 0;
  }
  jpeg_set_quality(&m_cinfo, m_quality, TRUE);
  jpeg_start_compress(&m_cinfo, TRUE);
  return 0;
}

int32_t RavB_JpegCompress::Start() {
  if (!m_created || m_width < 1 || m_height < 1 || (m_bits != 24 && m_bits != 32)) return -1;
  if (StartSteps() != 0) {
    Destroy();
    return -1;
  }
  m_started = true;
  m_rowsWritten = 0;
  return 0;
}

int32_t RavB_JpegCompress::WriteSteps(const void* pixels) {
  if (setjmp(m_error.jump) != 0) return -1;
  // libjpeg only reads the row.
  JSAMPROW row = const_cast<JSAMPROW>(static_cast<const JSAMPLE*>(pixels));
  jpeg_write_scanlines(&m_cinfo, &row, 1);
  return 0;
}

int32_t RavB_JpegCompress::WriteRow(const void* pixels) {
  if (!m_started || pixels == nullptr) return -1;
  if (WriteSteps(pixels) != 0) {
    Destroy();
    return -1;
  }
  ++m_rowsWritten;
  return 0;
}

int32_t RavB_JpegCompress::FinishSteps() {
  if (setjmp(m_error.jump) != 0) return -1;
  // Flushes the last partial buffer; libjpeg raises a fatal error here when fewer rows than
  // image_height were written, so Finish then answers -1.
  jpeg_finish_compress(&m_cinfo);
  return 0;
}

int32_t RavB_JpegCompress::Finish() {
  if (!m_started) return -1;
  if (FinishSteps() != 0) {
    Destroy();
    return -1;
  }
  m_started = false;
  return 0;
}

int32_t RavB_JpegCompress::Close() {
  Destroy();
  if (m_fio == nullptr) return -1;
  if (m_opened == 0) return 0;
  // Cleared before the call, so a throwing Close is not repeated by the destructor.
  m_opened = 0;
  try {
    return m_fio->Close();
  } catch (...) {
    return -1;
  }
}
