// JPEG writer with a JPEG-coded thumbnail in a JFIF extension (JFXX) APP0
// segment.  The main image is compressed into memory while its rows
// arrive; each row also feeds the thumbnail scaler.  At Close the thumbnail
// is compressed (its quality lowered by 20 until it fits one segment) and
// the main stream is rewritten losslessly to the destination with the JFXX
// segment after its JFIF segment.  Nothing reaches the destination before
// Close.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBG3/RavB_JpegCompress.h"
#include "RavBG3/RavB_JpegFIO.h"
#include "RavBG3/RavB_Thumbnail.h"
#include "RavZ/foundation/RavZBGFio.h"
#include "RavZ/foundation/RavZStorage.h"

// The destination: a storage whose writes go to a codec file object.
class RavBGEjpgJFXXStorage : public RavZStorage {
 public:
  explicit RavBGEjpgJFXXStorage(RavZBGFioBase* fio) : m_fio(fio) {}
  // -1 when the file object wrote nothing; else the count written.
  int16_t Write(const void* src, LONG& count) override;

 private:
  RavZBGFioBase* m_fio;
};

// The glue's callback object over a storage (not owned).
class RavB_JpegFIOZStorage : public RavB_JpegFIO {
 public:
  explicit RavB_JpegFIOZStorage(RavZStorage* storage) : m_storage(storage) {}
  int32_t Open() override { return 0; }
  int32_t Close() override { return 0; }
  // Bytes delivered (the last read of a stream may be short), 0 on failure.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t OpenWrite() override { return 0; }
  int64_t GetSourceSize() override { return m_storage != nullptr ? m_storage->GetSize() : -1; }

 private:
  RavZStorage* m_storage;
};

class RavB_EjpgJFXX {
 public:
  static constexpr int32_t kMaxThumbnailBytes = 65525;

  // destination is not owned.
  explicit RavB_EjpgJFXX(RavZStorage* destination) : m_destination(destination) {}
  virtual ~RavB_EjpgJFXX() = default;
  RavB_EjpgJFXX(const RavB_EjpgJFXX&) = delete;
  RavB_EjpgJFXX& operator=(const RavB_EjpgJFXX&) = delete;

  // Codes: 0; -1 state or library errors; -2 bits other than 24 or a
  // pixel format; -3 the scaler cannot start; -4 the thumbnail does not fit
  // one segment even at quality 0; -5 no memory.
  virtual int32_t Open();
  // Writes the file when the stream was finished; without Finish it writes
  // nothing and answers -1.
  virtual int32_t Close();
  virtual uint8_t IsOpen() { return m_open; }
  virtual int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t pixelFormat);
  virtual int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* lineBytes, int32_t* bits,
                               int32_t* pixelFormat);
  virtual int32_t WriteLine(const void* row);
  virtual int32_t GetLineBytes() { return m_lineBytes; }
  virtual int32_t WriteHeader();
  virtual int32_t Finish();
  virtual uint8_t IsWriting() { return m_writing; }
  virtual int32_t GetLinesWritten() { return m_linesWritten; }
  virtual int32_t SetQuality(int32_t quality);
  virtual int32_t SetThumbnailBox(int32_t width, int32_t height);
  virtual int32_t SetThumbnailQuality(int32_t quality);
  virtual int32_t SetThumbnailBackground(uint8_t fit, uint8_t red, uint8_t green, uint8_t blue);
  virtual int32_t SetFitToImage(uint8_t fit);
  // Unit 1 dots per inch, 2 pixels per metre; any other unit is none.
  virtual int32_t SetDensity(int32_t x, int32_t y, int32_t unit);

  // The thumbnail geometry of the last WriteHeader.
  int32_t GetFrameWidth() const { return m_frameWidth; }
  int32_t GetFrameHeight() const { return m_frameHeight; }
  int32_t GetScaledWidth() const { return m_scaledWidth; }
  int32_t GetScaledHeight() const { return m_scaledHeight; }
  // Qualities the last Close compressed the thumbnail at.
  const std::vector<int32_t>& GetThumbnailQualities() const { return m_qualitiesTried; }

 private:
  void ResetSettings();
  void ComputeGeometry();
  void DropWorkingObjects();
  int32_t Assemble();
  // The thumbnail frame (scaled picture centred on the background) as a
  // JPEG stream in storage.
  int32_t CompressFrame(const uint8_t* picture, int32_t quality, RavZStorage* storage);

  RavZStorage* m_destination;
  std::unique_ptr<RavB_JpegFIOZStorage> m_memoryAdaptor;
  std::unique_ptr<RavB_JpegCompress> m_compressor;
  std::unique_ptr<RavZStorageMemoryWrite> m_memoryStorage;
  uint8_t m_writing = 0;
  uint8_t m_open = 0;
  bool m_finished = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bits = 0;
  int32_t m_pixelFormat = 0;
  int32_t m_linesWritten = 0;
  int32_t m_lineBytes = 0;
  int32_t m_quality = 75;
  std::unique_ptr<RavB_Thumbnail> m_thumbnail;
  int32_t m_boxWidth = 160;
  int32_t m_boxHeight = 160;
  int32_t m_frameWidth = 160;
  int32_t m_frameHeight = 160;
  int32_t m_scaledWidth = 160;
  int32_t m_scaledHeight = 160;
  int32_t m_thumbnailQuality = 75;
  uint8_t m_fitWithBackground = 0;
  uint8_t m_backgroundRed = 0;
  uint8_t m_backgroundGreen = 0;
  uint8_t m_backgroundBlue = 0;
  uint8_t m_fitToImage = 1;
  int32_t m_densityX = 0;
  int32_t m_densityY = 0;
  int32_t m_densityUnit = 0;
  std::vector<int32_t> m_qualitiesTried;
};
