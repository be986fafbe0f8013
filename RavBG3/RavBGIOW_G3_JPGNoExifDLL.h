// The JPEG writer: drives the JPEG encoder core directly, on a path through
// a file object of its own or over a device byte writer (the writer of the
// JPEG-only registry, used for memory and stream targets).  Modes 0 to 3
// name "jpg", "jpeg", "jfif" and "jpe".
#pragma once

#include <memory>

#include "RavBG3/RavBGEncodeBase.h"
#include "RavBG3/RavBGIOWCodecWriter.h"
#include "RavBG3/RavBReadBGFio.h"

// Stream adaptor of the JPEG writer: reads hand out the device's own block,
// an unknown origin moves nothing, and the device's seek status is passed
// on as it is.
class RavBGIOW_G3_JPGNoExifDLL_FIO : public RavBWriteBGFio {
 public:
  explicit RavBGIOW_G3_JPGNoExifDLL_FIO(RavBMWrite* writer) : RavBWriteBGFio(writer) {}

  uint32_t Read(void* dst, uint32_t n, const void** out) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  bool IsMapped() override { return true; }
};

class RavBGIOW_G3_JPGNoExifDLL : public RavBGIOWCodecWriter {
 public:
  explicit RavBGIOW_G3_JPGNoExifDLL(int32_t mode);
  ~RavBGIOW_G3_JPGNoExifDLL() override;

  int16_t OpenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2) override;
  int16_t OpenDevice(RavBMWrite* writer) override;
  int16_t CloseFile() override;

 protected:
  int32_t CodecSetBitmapInfo(const void* info, int32_t size) override;
  int32_t CodecWriteLine(const void* row) override;
  int32_t CodecWriteHeader() override;
  int32_t CodecFinish() override;
  int32_t CodecGetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes) override;
  void CodecSetJpegOptions(bool progressive, int32_t quality) override;

 private:
  void Release();
  // Opens the new core; -1 (and nothing kept) when it refuses.
  int16_t StartCore();

  std::unique_ptr<RavBGEncodeBase> m_core;
  std::unique_ptr<RavZBGFio> m_file;
  std::unique_ptr<RavBGIOW_G3_JPGNoExifDLL_FIO> m_adaptor;
  RavBFilePath m_ownPath;
};
