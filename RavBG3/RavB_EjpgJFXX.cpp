/*
 * Writes a JPEG that carries a small JPEG thumbnail in a JFXX extension. The main picture is
 * compressed into memory while the same rows feed a scaler; only Close puts the result into the
 * destination, since the thumbnail is complete only after the last row. The order is Open,
 * SetImage and the other settings, WriteHeader, WriteLine per row, Finish, Close. Calls out of
 * order answer -1 where the state flags are checked.
 */
#include "RavBG3/RavB_EjpgJFXX.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavBG3/RavBGCodecBase.h"
#include "RavBG3/RavB_JpegTranscode.h"

// Storages.

int16_t RavBGEjpgJFXXStorage::Write(const void* src, LONG& count) {
  if (m_fio == nullptr || count < 0) return RAVZ_STG_FAIL;
  const uint32_t written = m_fio->Write(src, static_cast<uint32_t>(count));
  // Nothing written for a nonempty request is a failure, whereas a partial write succeeds and
  // reports the smaller number through count.
  if (written == 0 && count > 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  count = static_cast<LONG>(written);
  // The sum is made in 64 bits and clamped, so the position can't overflow; the size follows only
  // when the position passes it.
  m_position = RavZStorageClamp(int64_t{m_position} + written, 0, RAVZ_STG_MAX);
  if (m_position > m_size) m_size = m_position;
  return RAVZ_STG_OK;
}

int32_t RavB_JpegFIOZStorage::Read(void* buffer, int32_t count) {
  if (m_storage == nullptr || count <= 0) return 0;
  LONG n = count;
  const int16_t status = m_storage->Read(buffer, n);
  // End of data is accepted too, because a read that hits the end may still have delivered bytes.
  return status == RAVZ_STG_OK || status == RAVZ_STG_END_OF_DATA ? static_cast<int32_t>(n) : 0;
}

int32_t RavB_JpegFIOZStorage::Write(const void* buffer, int32_t count) {
  if (m_storage == nullptr || count < 0) return 0;
  LONG n = count;
  return m_storage->Write(buffer, n) == RAVZ_STG_OK ? static_cast<int32_t>(n) : 0;
}

// Writer.

void RavB_EjpgJFXX::ResetSettings() {
  m_writing = 0;
  m_finished = false;
  m_width = m_height = m_bits = m_pixelFormat = 0;
  m_linesWritten = m_lineBytes = 0;
  m_quality = 75;
  m_thumbnail.reset();
  m_boxWidth = m_boxHeight = 160;
  m_frameWidth = m_frameHeight = 160;
  m_scaledWidth = m_scaledHeight = 160;
  m_thumbnailQuality = 75;
  m_fitWithBackground = 0;
  m_backgroundRed = m_backgroundGreen = m_backgroundBlue = 0;
  m_fitToImage = 1;
  m_densityX = m_densityY = m_densityUnit = 0;
}

// Also serves a failed Open, where some of the objects may be null; resetting an empty pointer
// does nothing.
void RavB_EjpgJFXX::DropWorkingObjects() {
  // The compressor writes through the adaptor into the storage.
  m_compressor.reset();
  m_memoryAdaptor.reset();
  m_memoryStorage.reset();
  m_thumbnail.reset();
}

int32_t RavB_EjpgJFXX::Open() {
  if (m_open != 0) return -1;
  m_memoryStorage.reset(new (std::nothrow) RavZStorageMemoryWrite);
  m_memoryAdaptor.reset(new (std::nothrow) RavB_JpegFIOZStorage(m_memoryStorage.get()));
  m_compressor.reset(new (std::nothrow) RavB_JpegCompress(m_memoryAdaptor.get()));
  // One test covers all three allocations, so a half-built set is dropped as a whole.
  if (m_memoryStorage == nullptr || m_memoryAdaptor == nullptr || m_compressor == nullptr) {
    DropWorkingObjects();
    return -5;
  }
  const int32_t status = m_compressor->Open();
  if (status != 0) {
    DropWorkingObjects();
    return status;
  }
  // Settings return to their defaults here, so values given to the setters before Open are lost.
  ResetSettings();
  m_open = 1;
  return 0;
}

int32_t RavB_EjpgJFXX::SetImage(int32_t width, int32_t height, int32_t bits, int32_t pixelFormat) {
  if (m_open == 0) return -1;
  const int32_t status = m_compressor->SetImage(width, height, bits);
  m_width = width;
  m_height = height;
  m_bits = bits;
  m_pixelFormat = pixelFormat;
  // Three bytes per pixel, rounded up to a multiple of 4: width 5 gives 15, then 16.
  m_lineBytes = static_cast<int32_t>((3 * int64_t{width} + 3) & ~int64_t{3});
  // The values are kept even when refused, and -2 takes precedence over the compressor's own
  // status.
  if (bits != 24 || pixelFormat != 0) return -2;
  return status;
}

int32_t RavB_EjpgJFXX::GetImageInfo(int32_t* width, int32_t* height, int32_t* lineBytes, int32_t* bits,
                                    int32_t* pixelFormat) {
  return RavBGPutImageInfo(width, height, lineBytes, bits, pixelFormat, m_width, m_height, m_lineBytes, m_bits,
                           m_pixelFormat);
}

int32_t RavB_EjpgJFXX::SetQuality(int32_t quality) {
  // Only stored; the compressor receives it in WriteHeader, so a change after that doesn't reach
  // the main picture.
  m_quality = quality;
  return 0;
}

int32_t RavB_EjpgJFXX::SetThumbnailBox(int32_t width, int32_t height) {
  m_boxWidth = width;
  m_boxHeight = height;
  return 0;
}

int32_t RavB_EjpgJFXX::SetThumbnailQuality(int32_t quality) {
  // A negative value makes Assemble start from the main picture's quality.
  m_thumbnailQuality = quality;
  return 0;
}

int32_t RavB_EjpgJFXX::SetThumbnailBackground(uint8_t fit, uint8_t red, uint8_t green, uint8_t blue) {
  m_fitWithBackground = fit;
  m_backgroundRed = red;
  m_backgroundGreen = green;
  m_backgroundBlue = blue;
  return 0;
}

int32_t RavB_EjpgJFXX::SetFitToImage(uint8_t fit) {
  m_fitToImage = fit;
  return 0;
}

int32_t RavB_EjpgJFXX::SetDensity(int32_t x, int32_t y, int32_t unit) {
  m_densityX = x;
  m_densityY = y;
  m_densityUnit = unit == 1 || unit == 2 ? unit : 0;
  return 0;
}

void RavB_EjpgJFXX::ComputeGeometry() {
  // Zero sizes tell WriteHeader to make no thumbnail, which is the outcome for a box side below 1.
  m_scaledWidth = m_scaledHeight = 0;
  if (m_boxWidth < 1 || m_boxHeight < 1) return;
  m_frameWidth = m_boxWidth;
  m_frameHeight = m_boxHeight;
  // Never enlarged.
  const double rx = std::max(static_cast<double>(m_width) / m_boxWidth, 1.0);
  const double ry = std::max(static_cast<double>(m_height) / m_boxHeight, 1.0);
  const bool widthFitsByHeight = static_cast<int64_t>(m_width / ry) <= m_boxWidth;
  // Fit: the whole image inside the box.  Cover: the box inside the image.
  const bool fit = m_fitWithBackground != 0 || m_fitToImage != 0;
  // For 640 x 480 in a 160 x 160 box, rx is 4 and ry is 3, and 640 / 3 = 213 is too wide. Fit then
  // divides by 4 and gives 160 x 120; cover divides by 3 and gives 213 x 160, to be cropped.
  const double r = fit ? (widthFitsByHeight ? ry : rx) : (widthFitsByHeight ? rx : ry);
  m_scaledWidth = static_cast<int32_t>(m_width / r);
  // Truncation can reach 0: 10000 x 10 in that box is divided by 62.5, leaving a height of 0 and
  // hence no thumbnail.
  m_scaledHeight = static_cast<int32_t>(m_height / r);
  // The frame shrinks to the picture, so no background shows. With only the background flag set,
  // it keeps the box size.
  if (fit && m_fitToImage != 0) {
    m_frameWidth = m_scaledWidth;
    m_frameHeight = m_scaledHeight;
  }
}

int32_t RavB_EjpgJFXX::WriteHeader() {
  if (m_open == 0 || m_writing != 0) return -1;
  m_compressor->SetQuality(m_quality);
  if (m_densityUnit == 1 || m_densityUnit == 2) {
    m_compressor->SetDensity(m_densityX, m_densityY, m_densityUnit);
  } else {
    m_compressor->SetDensity(0, 0, 0);
  }
  const int32_t status = m_compressor->Start();
  if (status != 0) return status;
  m_linesWritten = 0;
  m_finished = false;
  m_thumbnail.reset();
  ComputeGeometry();
  if (m_scaledWidth >= 1 && m_scaledHeight >= 1) {
    m_thumbnail.reset(new (std::nothrow) RavB_Thumbnail);
    if (m_thumbnail == nullptr) return -5;
    if (m_thumbnail->Begin(m_width, m_height, m_scaledWidth, m_scaledHeight) < 1) return -3;
  }
  // Set last, so that after any failure above WriteLine and Finish still refuse to run.
  m_writing = 1;
  return 0;
}

int32_t RavB_EjpgJFXX::WriteLine(const void* row) {
  if (m_open == 0 || m_writing == 0 || row == nullptr) return -1;
  int32_t status = m_compressor->WriteRow(row);
  if (m_thumbnail != nullptr) {
    // The scaler gets the row even if the compressor failed, which keeps its line count in step;
    // the first error is the one returned.
    const int32_t scaled = m_thumbnail->PutLine(static_cast<const uint8_t*>(row));
    if (status == 0) status = scaled;
  }
  ++m_linesWritten;
  return status;
}

int32_t RavB_EjpgJFXX::Finish() {
  if (m_open == 0 || m_writing == 0) return -1;
  // Cleared before the attempt, so a failed Finish can't be repeated, and Close then answers -1
  // because m_finished stays false.
  m_writing = 0;
  if (m_compressor->Finish() != 0) return -1;
  m_finished = true;
  return 0;
}

int32_t RavB_EjpgJFXX::Close() {
  if (m_open == 0) return -1;
  // The compressor is closed before Assemble reads back the memory it wrote to.
  int32_t status = m_compressor->Close();
  if (status == 0) {
    try {
      // An unfinished stream is no file.
      status = m_finished ? Assemble() : -1;
    } catch (const std::bad_alloc&) {
      status = -5;
    }
  }
  // The writer ends up closed whatever the status, so a second Close answers -1.
  m_open = 0;
  m_writing = 0;
  m_finished = false;
  DropWorkingObjects();
  return status;
}

int32_t RavB_EjpgJFXX::CompressFrame(const uint8_t* picture, int32_t quality, RavZStorage* storage) {
  const int64_t frameStride = (3 * int64_t{m_frameWidth} + 3) / 4 * 4;
  const int64_t pictureStride = (3 * int64_t{m_scaledWidth} + 3) / 4 * 4;
  std::vector<uint8_t> frame;
  try {
    frame.assign(static_cast<size_t>(frameStride * m_frameHeight), 0);
  } catch (const std::bad_alloc&) {
    return -5;
  }
  // The scaled picture centred on the frame, the background around it.
  const int32_t dx = (m_scaledWidth - m_frameWidth) / 2;
  const int32_t dy = (m_scaledHeight - m_frameHeight) / 2;
  for (int32_t y = 0; y < m_frameHeight; ++y) {
    uint8_t* out = frame.data() + y * frameStride;
    const int32_t sy = y + dy;
    for (int32_t x = 0; x < m_frameWidth; ++x) {
      const int32_t sx = x + dx;
      uint8_t* p = out + 3 * x;
      if (sx >= 0 && sx < m_scaledWidth && sy >= 0 && sy < m_scaledHeight) {
        std::memcpy(p, picture + sy * pictureStride + 3 * sx, 3);
      } else {
        // Pixels are laid out blue, green, red.
        p[0] = m_backgroundBlue;
        p[1] = m_backgroundGreen;
        p[2] = m_backgroundRed;
      }
    }
  }
  RavB_JpegFIOZStorage fio(storage);
  RavB_JpegCompress compress(&fio);
  int32_t status = compress.Open();
  if (status == 0) status = compress.SetImage(m_frameWidth, m_frameHeight, 24);
  compress.SetQuality(quality);
  compress.SetDensity(0, 0, 0);
  if (status == 0) status = compress.Start();
  for (int32_t y = 0; y < m_frameHeight && status == 0; ++y) status = compress.WriteRow(frame.data() + y * frameStride);
  if (status == 0) status = compress.Finish();
  // Close runs after a failure as well, but its status counts only if everything before it
  // succeeded.
  const int32_t closed = compress.Close();
  return status != 0 ? status : closed;
}

int32_t RavB_EjpgJFXX::Assemble() {
  m_memoryStorage->Flush();
  m_memoryStorage->Seek(0, RAVZ_SEEK_SET);
  m_qualitiesTried.clear();
  // Without a thumbnail the compressed stream is copied to the destination unchanged.
  if (m_thumbnail == nullptr) {
    const LONG size = m_memoryStorage->GetSize();
    if (size <= 0) return -1;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (bytes == nullptr) return -5;
    if (RavZStorage::ReadData(m_memoryStorage.get(), bytes.get(), size) != 0) return -1;
    return RavZStorage::WriteData(m_destination, bytes.get(), size) == 0 ? 0 : -1;
  }
  int32_t quality = m_thumbnailQuality < 0 ? m_quality : m_thumbnailQuality;
  const std::unique_ptr<uint8_t[]> picture = m_thumbnail->GetResult();
  if (picture == nullptr) return -1;
  RavZStorageMemoryWrite scratch;
  for (;;) {
    // Emptied for each try, since a smaller result would otherwise keep the tail of the larger one
    // before it and measure too big.
    scratch.SetSize(0);
    scratch.Seek(0, RAVZ_SEEK_SET);
    m_qualitiesTried.push_back(quality);
    const int32_t status = CompressFrame(picture.get(), quality, &scratch);
    if (status != 0) return status;
    if (scratch.GetSize() <= kMaxThumbnailBytes || quality <= 0) break;
    // Starting at 75, the tries run 75, 55, 35, 15 and 0; the clamp makes 0 the last one.
    quality = std::max(quality - 20, 0);
  }
  const LONG thumbnailBytes = scratch.GetSize();
  // Even the lowest quality was too large. Nothing has gone to the destination yet at this point.
  if (thumbnailBytes > kMaxThumbnailBytes) return -4;
  // "JFXX", 0, extension code 0x10 (thumbnail coded using JPEG), the stream.
  std::vector<uint8_t> payload = {'J', 'F', 'X', 'X', 0, 0x10};
  payload.resize(payload.size() + static_cast<size_t>(thumbnailBytes));
  scratch.Seek(0, RAVZ_SEEK_SET);
  // The stream goes in behind the 6 prefix bytes.
  if (RavZStorage::ReadData(&scratch, payload.data() + 6, thumbnailBytes) != 0) return -1;
  RavB_JpegFIOZStorage input(m_memoryStorage.get());
  RavB_JpegFIOZStorage output(m_destination);
  // The rewrite takes the main picture from memory, the payload as the extension, and the
  // destination as its output.
  RavB_JpegTranscode transcode(&output, &input, payload.data(), static_cast<int32_t>(payload.size()));
  return transcode.Rewrite();
}
