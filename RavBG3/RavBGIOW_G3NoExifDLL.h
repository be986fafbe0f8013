// The generic codec writer: writes JPEG, TIFF, PNG, Q0, RGB or PSD (mode 0
// to 6) through the encoding bridge, on a path with the core's own file
// access or over a device byte writer wrapped in a stream adaptor.
#pragma once

#include <memory>

#include "RavBG3/RavBGEncodeNoExifDLL.h"
#include "RavBG3/RavBGIOWCodecWriter.h"
#include "RavBG3/RavBReadBGFio.h"

class RavBGIOW_G3NoExifDLL : public RavBGIOWCodecWriter {
 public:
  explicit RavBGIOW_G3NoExifDLL(int32_t mode);
  ~RavBGIOW_G3NoExifDLL() override;

  int16_t OpenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2) override;
  int16_t OpenDevice(RavBMWrite* writer) override;
  int16_t CloseFile() override;

  RavBGEncodeNoExifDLL* GetBridge() const { return m_bridge.get(); }

 protected:
  int32_t CodecSetBitmapInfo(const void* info, int32_t size) override;
  int32_t CodecWriteLine(const void* row) override;
  int32_t CodecWriteHeader() override;
  int32_t CodecFinish() override;
  int32_t CodecGetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes) override;
  void CodecSetJpegOptions(bool progressive, int32_t quality) override;

 private:
  // A new bridge in place of the old one; false for a mode without a core.
  bool NewBridge();
  int16_t OpenOver(RavBMWrite* writer);

  std::unique_ptr<RavBGEncodeNoExifDLL> m_bridge;
  std::unique_ptr<RavBWriteBGFio> m_adaptor;
  RavBFilePath m_ownPath;
};
