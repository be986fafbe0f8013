/*
 * Decodes a JPEG stream from a callback object into bitmap rows and builds a matching bitmap
 * header. Open reads the header and starts the decompression; PrepareRows must then come before
 * ReadRow, and Finish and Close end the work. The getters read the live libjpeg object and answer
 * 0 once m_started is cleared. A fatal libjpeg error jumps back into the Steps function that armed
 * the jump, and its caller destroys the object.
 */
#include "RavBG3/RavB_JpegDecompress.h"

#include <cstring>

namespace {

constexpr int32_t kJpegDibHeaderBytes = 40;

void PutJpegDib16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutJpegDib32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsColourOut(J_COLOR_SPACE space) { return space == JCS_EXT_BGR || space == JCS_RGB; }

// Unit 1 is dots per inch, unit 2 dots per centimetre: 72 per inch gives 2834 (the fraction is
// cut), 118 per centimetre gives 11800.
int32_t PelsPerMeter(int unit, unsigned density) {
  if (unit == 1) return static_cast<int32_t>(density / 0.0254);
  if (unit == 2) return static_cast<int32_t>(density * 100);
  return 0;
}

}  // namespace

RavB_JpegDecompress::RavB_JpegDecompress(RavB_JpegFIO* fio) : m_fio(fio) {}

RavB_JpegDecompress::~RavB_JpegDecompress() {
  if (m_opened != 0 && m_fio != nullptr) {
    m_opened = 0;
    try {
      m_fio->Close();
    } catch (...) {
    }
  }
  Destroy();
}

void RavB_JpegDecompress::Destroy() {
  if (m_created) jpeg_destroy_decompress(&m_cinfo);
  m_created = false;
  m_started = false;
  m_rowsPrepared = false;
}

int32_t RavB_JpegDecompress::OpenSteps(int64_t sourceBytes) {
  m_cinfo.err = RavB_JpegInitError(&m_error);
  if (setjmp(m_error.jump) != 0) return -1;
  jpeg_create_decompress(&m_cinfo);
  m_created = true;
  // Limits and source need the memory manager that the create call sets up, and both must be in
  // place before the header is read.
  RavB_JpegSetLimits(&m_cinfo, &m_limits);
  RavB_JpegSetSource(&m_cinfo, m_record);
  jpeg_read_header(&m_cinfo, TRUE);
  // Checked before jpeg_start_decompress, which allocates the working arrays and, for a multi-scan
  // file, already reads all its scans.
  if (!RavB_JpegFrameAcceptable(&m_cinfo, sourceBytes)) return -1;
  // Colour comes out in bitmap order directly.
  if (m_cinfo.out_color_space == JCS_RGB) m_cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&m_cinfo);
  const int n = m_cinfo.output_components;
  if (n != 1 && n != 3 && n != 4) return -1;
  m_started = true;
  return 0;
}

int32_t RavB_JpegDecompress::Open() {
  if (m_fio == nullptr) return -1;
  Destroy();
  m_info.clear();
  m_rowsRead = 0;
  int32_t status = -1;
  int64_t sourceBytes = -1;
  try {
    status = m_fio->Open();
    sourceBytes = m_fio->GetSourceSize();
  } catch (...) {
    status = -1;
  }
  if (status != 0) return status;
  m_record = RavB_JpegReadRecord(m_fio);
  m_opened = 1;
  if (OpenSteps(sourceBytes) != 0) {
    Destroy();
    return -1;
  }
  m_compression = m_cinfo.out_color_space == JCS_CMYK ? 4 : 0;
  // With strict warnings this answers -1 but keeps the libjpeg object, so the getters still work
  // until Close.
  return Warned() ? -1 : 0;
}

uint8_t RavB_JpegDecompress::IsProgressive() const {
  return m_started && m_cinfo.progressive_mode ? 1 : 0;
}

int32_t RavB_JpegDecompress::GetWidth() const { return m_started ? static_cast<int32_t>(m_cinfo.output_width) : 0; }

int32_t RavB_JpegDecompress::GetHeight() const {
  return m_started ? static_cast<int32_t>(m_cinfo.output_height) : 0;
}

int32_t RavB_JpegDecompress::GetComponents() const { return m_started ? m_cinfo.output_components : 0; }

int32_t RavB_JpegDecompress::GetRowBytes() const {
  if (!m_started) return 0;
  // Computed in 64 bits and rounded up to 4: five colour pixels are 15 bytes, (15 + 3) & ~3 = 16.
  // A size beyond int32_t answers 0.
  const int64_t bytes = (int64_t{m_cinfo.output_components} * m_cinfo.output_width + 3) & ~int64_t{3};
  return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

int32_t RavB_JpegDecompress::GetXPelsPerMeter() {
  return m_started ? PelsPerMeter(m_cinfo.density_unit, m_cinfo.X_density) : 0;
}

int32_t RavB_JpegDecompress::GetYPelsPerMeter() {
  return m_started ? PelsPerMeter(m_cinfo.density_unit, m_cinfo.Y_density) : 0;
}

// Grey and colour-mapped output gets 8 bits and 256 four-byte entries, 40 + 1024 = 1064 bytes in
// all; 24-bit colour and CMYK get the 40 bytes alone. Needs a started decompression, which
// GetInfoSize checks.
void RavB_JpegDecompress::BuildInfo() {
  const int components = m_cinfo.output_components;
  int32_t bits = 8;
  int32_t entries = 256;
  if (m_cinfo.out_color_space == JCS_CMYK) {
    bits = 32;
    entries = 0;
  } else if (IsColourOut(m_cinfo.out_color_space) && !m_cinfo.quantize_colors) {
    bits = 24;
    entries = 0;
  }
  m_info.assign(static_cast<size_t>(kJpegDibHeaderBytes + 4 * entries), 0);
  uint8_t* h = m_info.data();
  const uint32_t width = m_cinfo.output_width;
  const uint32_t height = m_cinfo.output_height;
  const uint64_t imageBytes = (uint64_t{static_cast<uint32_t>(components)} * width + 3) / 4 * height * 4;
  PutJpegDib32(h, kJpegDibHeaderBytes);
  PutJpegDib32(h + 4, width);
  // A negative height marks a top-down bitmap, matching the order in which ReadRow delivers rows.
  PutJpegDib32(h + 8, static_cast<uint32_t>(-static_cast<int64_t>(height)));
  PutJpegDib16(h + 12, 1);
  PutJpegDib16(h + 14, static_cast<uint32_t>(bits));
  PutJpegDib32(h + 16, m_compression);
  // The size field has 32 bits; 0 stands in for a larger image.
  PutJpegDib32(h + 20, imageBytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(imageBytes));
  PutJpegDib32(h + 24, static_cast<uint32_t>(GetXPelsPerMeter()));
  PutJpegDib32(h + 28, static_cast<uint32_t>(GetYPelsPerMeter()));
  PutJpegDib32(h + 32, static_cast<uint32_t>(entries));
  // Without a colour map the table is the grey ramp.
  for (int32_t i = 0; i < entries; ++i) {
    uint8_t* e = h + kJpegDibHeaderBytes + 4 * i;
    e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
  }
}

int32_t RavB_JpegDecompress::GetInfoSize() {
  if (!m_started) return 0;
  // Built on first use and kept until the next Open clears it.
  if (m_info.empty()) BuildInfo();
  return static_cast<int32_t>(m_info.size());
}

// The returned pointer refers to m_info, so it must not be used after the next Open. A given
// target needs room for GetInfoSize bytes.
const void* RavB_JpegDecompress::CopyInfo(void* target) {
  if (GetInfoSize() < 1) return nullptr;
  if (target != nullptr) std::memcpy(target, m_info.data(), m_info.size());
  return m_info.data();
}

int32_t RavB_JpegDecompress::PrepareRows() {
  if (!m_started) return -1;
  m_rowsPrepared = true;
  // Resets the count but does not rewind libjpeg; reading goes on at output_scanline.
  m_rowsRead = 0;
  return Warned() ? -1 : 0;
}

int32_t RavB_JpegDecompress::ReadSteps(void* target) {
  if (setjmp(m_error.jump) != 0) return -1;
  JSAMPROW row = static_cast<JSAMPROW>(target);
  if (jpeg_read_scanlines(&m_cinfo, &row, 1) != 1) return -1;
  return 0;
}

void* RavB_JpegDecompress::ReadRow(void* target) {
  // Asking for a row past the last one answers null without destroying the object, so Finish can
  // still run.
  if (!m_started || !m_rowsPrepared || target == nullptr || m_cinfo.output_scanline >= m_cinfo.output_height) {
    return nullptr;
  }
  // Writes width times components bytes and leaves the padding that GetRowBytes counts untouched.
  if (ReadSteps(target) != 0) {
    Destroy();
    return nullptr;
  }
  ++m_rowsRead;
  return Warned() ? nullptr : target;
}

int32_t RavB_JpegDecompress::FinishSteps() {
  if (setjmp(m_error.jump) != 0) return -1;
  jpeg_finish_decompress(&m_cinfo);
  return 0;
}

int32_t RavB_JpegDecompress::Finish() {
  if (!m_started) return -1;
  // libjpeg treats finishing with rows left as a fatal error, so an early stop is accepted here
  // and Close frees the object.
  if (m_cinfo.output_scanline < m_cinfo.output_height) return 0;
  if (FinishSteps() != 0) {
    Destroy();
    return -1;
  }
  return Warned() ? -1 : 0;
}

int32_t RavB_JpegDecompress::Close() {
  Destroy();
  if (m_fio == nullptr) return -1;
  if (m_opened == 0) return 0;
  m_opened = 0;
  try {
    return m_fio->Close();
  } catch (...) {
    return -1;
  }
}
