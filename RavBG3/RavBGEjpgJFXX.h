// Encoder core of JPEG files with a JFXX thumbnail (code 13): a thin
// adapter from the encoder interface to RavB_EjpgJFXX, whose destination
// writes into the core's file object.  Five slots after the interface set
// the thumbnail's box, quality, background, fit and the density.
#pragma once

#include <cstdint>
#include <memory>

#include "RavBG3/RavBGEncodeBase.h"
#include "RavBG3/RavB_EjpgJFXX.h"

class RavBGEjpgJFXX : public RavBGEncodeBase {
 public:
  // fio is not owned.
  explicit RavBGEjpgJFXX(RavZBGFioBase* fio);
  ~RavBGEjpgJFXX() override;

  int32_t Open(int32_t mode) override;
  int32_t Close() override { return RavBGGuard(-1, [&] { return m_writer->Close(); }); }
  uint8_t IsOpen() override { return m_writer->IsOpen(); }
  int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t selector) override;
  int32_t SetProperty(int32_t, const void*, int32_t, int32_t, int32_t) override { return -1; }
  int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) override;
  int32_t WriteLine(const void* row) override { return m_writer->WriteLine(row); }
  int32_t GetLineBytes() override { return m_writer->GetLineBytes(); }
  int32_t WriteHeader(int32_t image) override;
  int32_t Finish() override { return m_writer->Finish(); }
  uint8_t IsWriting() override { return m_writer->IsWriting(); }
  int32_t GetLinesWritten() override { return m_writer->GetLinesWritten(); }
  int32_t SetQuality(int32_t quality) override { return m_writer->SetQuality(quality); }
  uint8_t UsesFileIO() override { return 1; }
  uint8_t SelectableByExtension() override { return 0; }

  virtual int32_t SetThumbnailBox(int32_t width, int32_t height) { return m_writer->SetThumbnailBox(width, height); }
  virtual int32_t SetThumbnailQuality(int32_t quality) { return m_writer->SetThumbnailQuality(quality); }
  virtual int32_t SetThumbnailBackground(uint8_t fit, uint8_t red, uint8_t green, uint8_t blue) {
    return m_writer->SetThumbnailBackground(fit, red, green, blue);
  }
  virtual int32_t SetFitToImage(uint8_t fit) { return m_writer->SetFitToImage(fit); }
  virtual int32_t SetDensity(int32_t x, int32_t y, int32_t unit) { return m_writer->SetDensity(x, y, unit); }

  RavB_EjpgJFXX* GetWriter() const { return m_writer.get(); }

 private:
  std::unique_ptr<RavBGEjpgJFXXStorage> m_destination;
  std::unique_ptr<RavB_EjpgJFXX> m_writer;
};
