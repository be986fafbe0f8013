/*
 * Delivers image lines from two kinds of source: headerless 24-bit triplets, and the JPEG preview
 * embedded in a TIFF-structured file. The triplet reader takes its geometry and gamma from its
 * setters, so these come before Open, which sizes the buffers and builds the table that ReadLine
 * looks samples up in. The preview reader instead finds its geometry in the JPEG header and pulls
 * rows from a decoder whose sink is a DIB writer. Both return a pointer into their own line
 * buffer, which the next ReadLine overwrites and Close frees.
 */
#include "rawread/RavBRawReadRGB.h"

#include "RavZ/makernote/RavZTiffExifKorvel.h"

// --- The RGB reader ------------------------------------------------------------------------

RavBRawReadRGB::RavBRawReadRGB() { m_gammaTable.SetDefault(); }

RavBRawReadRGB::~RavBRawReadRGB() { Close(); }

int16_t RavBRawReadRGB::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                             int32_t* originX, int32_t* originY) {
  // Refused before BeginOpen, so a call with a crop leaves an already open reader and the origin
  // outputs as they were.
  if (crop) return -1;
  BeginOpen(storage, originX, originY);
  // Formed in 64 bits because the width is not bounded yet; the narrowing cast below runs only
  // after the side checks pass.
  const int64_t rowBytes = int64_t{m_frameWidth} * 3;
  const bool ok = storage && m_frameWidth >= 1 && m_frameHeight >= 1 && m_frameWidth <= kRavBRawReadMaxSide &&
                  m_frameHeight <= kRavBRawReadMaxSide && m_line.AllocWithRetry(m_frameWidth, true, -1) &&
                  m_raw.AllocWithRetry(static_cast<int32_t>(rowBytes), true, -1);
  // The counter and the table are set whatever the result.
  m_lines = 0;
  // The table is built only here, so a gamma set later takes effect at the next Open.
  m_gammaTable.Set(m_gamma, m_gamma, m_gamma, 255, 255, 255);
  if (!ok) {
    Close();
    return -1;
  }
  m_open = true;
  return GetSize(width, height);
}

int16_t RavBRawReadRGB::Close() {
  m_line.Free();
  m_raw.Free();
  m_open = false;
  Release();
  return 0;
}

uint16_t* RavBRawReadRGB::ReadLine() {
  // The frame's lines only, however long the file.
  if (!m_open || m_lines >= m_frameHeight) return nullptr;
  // One read per stored line: width triplets.
  if (ReadFully(m_raw.GetData(), int64_t{m_frameWidth} * 3) != 0) return nullptr;
  const uint8_t* in = m_raw.GetData();
  uint16_t* out = m_line.GetData();
  const uint16_t* table = m_gammaTable.Channel(0);
  // Only the first byte of each triplet counts: x = 2 reads in[6] and skips in[7] and in[8].
  for (int32_t x = 0; x < m_frameWidth; ++x) out[x] = table[in[3 * x]];
  ++m_lines;
  return out;
}

int16_t RavBRawReadRGB::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_frameWidth;
  if (height) *height = m_frameHeight;
  return 0;
}

// --- The preview reader --------------------------------------------------------------------

RavBRawReadScreenNail::~RavBRawReadScreenNail() { ReleaseAll(); }

void RavBRawReadScreenNail::ReleaseAll() {
  m_writer.reset();
  m_jpeg.reset();
  m_header.reset();
  m_line24.Free();
  m_line32.Free();
}

int16_t RavBRawReadScreenNail::Open(RavZStorage* storage, int32_t* width, int32_t* height) {
  if (!storage) return -1;
  // An open decoder is kept, and the storage it reads from left alone.
  if (m_open) return -1;
  // The TIFF structure starts where the storage stands; the preview's
  // offset counts from there.
  const LONG base = storage->GetPosition();
  if (base < 0) return -1;
  RavZTiffExifKorvel exif;
  exif.SetThumbnailFlag(false);
  if (exif.Read(storage) != 0) return -1;
  const int32_t offset = exif.GetJPEGInterchangeFormat(2);
  if (offset < 0) return -1;
  const int64_t at = int64_t{base} + offset;
  // The sum is 64-bit so that a large offset is refused here instead of wrapping when narrowed to
  // LONG.
  if (at > RAVZ_STG_MAX || storage->Seek(static_cast<LONG>(at), RAVZ_SEEK_SET) != 0) return -1;

  bool ok = false;
  m_jpeg.reset(new (std::nothrow) RavBHJpegReadStorage);
  m_header.reset(new (std::nothrow) RavBHJFrameHeader);
  RavBHJImageInfo info;
  if (m_jpeg && m_header && m_jpeg->Open(storage, 1) && m_jpeg->ReadHeader(*m_header) && m_jpeg->ReadHeader(info) &&
      info.colourCode == 1) {
    m_width = RavBHJImageWriter::OutputWidth(*m_header);
    m_height = RavBHJImageWriter::OutputHeight(*m_header);
    m_writer.reset(new (std::nothrow) RavBHJDIBWriter(*m_header));
    // The order matters: the width is bounded before it is multiplied into buffer sizes, and the
    // writer is tested before it is attached.
    ok = m_width >= 1 && m_height >= 1 && m_width <= kRavBRawReadMaxSide && m_writer && !m_writer->Failed() &&
         m_jpeg->Rewind() && m_jpeg->AttachSink(m_writer.get()) && m_line24.AllocWithRetry(m_width * 3, true, -1) &&
         m_line32.AllocWithRetry(m_width * 4, true, -1);
  }
  if (!ok) {
    ReleaseAll();
    return -1;
  }
  m_open = true;
  if (width) *width = m_width;
  if (height) *height = m_height;
  return 0;
}

int16_t RavBRawReadScreenNail::Close() {
  const int16_t st = m_open ? int16_t{0} : int16_t{-1};
  m_open = false;
  ReleaseAll();
  return st;
}

uint8_t* RavBRawReadScreenNail::ReadLine() {
  if (!m_open || !m_jpeg->ReadNextRow(m_line24.GetData())) return nullptr;
  const uint8_t* in = m_line24.GetData();
  uint8_t* out = m_line32.GetData();
  // Widens three bytes to four in the same order: pixel 2 moves from bytes 6 to 8 into 8 to 10,
  // with 255 at 11.
  for (int32_t x = 0; x < m_width; ++x) {
    out[4 * x] = in[3 * x];
    out[4 * x + 1] = in[3 * x + 1];
    out[4 * x + 2] = in[3 * x + 2];
    out[4 * x + 3] = 255;
  }
  return out;
}
