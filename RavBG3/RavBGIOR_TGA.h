// Reader of Targa files: the header gives the size; choosing that size
// decodes the whole image (TargaDecoder) into a bottom-up 24-bit bitmap (32
// bits with alpha when the file declares 8 alpha bits), whose rows are then
// served in the caller's row order.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGIOR.h"
#include "RavBG3/TargaDecoder.h"

// The decoder's byte source over a reader's byte reader.
class TDec : public TargaDecoder {
 public:
  explicit TDec(RavBMRead* reader) : m_reader(reader) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  bool Continue(int32_t /*percent*/) override { return true; }
  int64_t GetSourceSize() override { return m_reader != nullptr ? m_reader->GetSize() : -1; }

 private:
  RavBMRead* m_reader;
};

class RavBGIOR_TGA : public RavBGIOR {
 public:
  RavBGIOR_TGA() = default;
  ~RavBGIOR_TGA() override = default;

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override { return 40; }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override {
    SetCurrentLine(0);
    return 0;
  }
  int32_t GetFormatKind() override { return 2; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetHeight() override { return m_decoded ? m_info.biHeight : 0; }
  int32_t GetWidth() override { return m_decoded ? m_info.biWidth : 0; }
  int32_t GetRowBytes() override { return m_decoded ? RavBDibRowBytes(m_info.biWidth, m_info.biBitCount) : 0; }
  // Drops the decoded image with the choice, so that neither its rows nor
  // its description outlive it.
  int16_t Close() override;

 private:
  int16_t Fail(int32_t errorNo, int16_t status) {
    SetErrorNo(errorNo);
    return status;
  }
  // Reads the header's width and height; -1 (11001) when it is refused.
  int16_t ReadHeader(int32_t* width, int32_t* height);
  int16_t Decode();

  RavBBitmapInfoHeader m_info{};
  bool m_decoded = false;
  std::vector<uint8_t> m_pixels;
  std::vector<uint8_t> m_lineBuffer;
};
