#include "RavBG3/RavBGIOR_TGA.h"

#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGImageLimits.h"

using namespace RavBGIOFormatCode;

int32_t TDec::Read(void* buffer, int32_t count) {
  if (m_reader == nullptr || count <= 0) return 0;
  int32_t got = 0;
  m_reader->Read(count, &got, buffer);
  return got;
}

int32_t TDec::Seek(int32_t offset, int32_t origin) {
  if (m_reader == nullptr) return -1;
  // The byte reader's origins: 0 current, 1 end, 2 start.
  const int32_t byteOrigin = origin == 1 ? 0 : origin == 2 ? 1 : 2;
  return m_reader->Seek(offset, byteOrigin);
}

int16_t RavBGIOR_TGA::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, "RavBGIOR_TGA");
  return 0;
}

int16_t RavBGIOR_TGA::ReadHeader(int32_t* width, int32_t* height) {
  TDec decoder(GetByteReader());
  TargaDecoder::Info info{};
  if (decoder.GetInfo(&info) != 0) return Fail(11001, -1);
  decoder.Seek(0, 0);
  *width = info.width;
  *height = info.height;
  return 0;
}

int16_t RavBGIOR_TGA::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  int32_t w = 0;
  int32_t h = 0;
  if (sizeIndex < -3 || sizeIndex > 0) {
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    return Fail(1004, -3);
  }
  const int16_t status = ReadHeader(&w, &h);
  if (status != 0) return status;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int16_t RavBGIOR_TGA::SelectSize(int32_t width, int32_t height) {
  int32_t w = 0;
  int32_t h = 0;
  const int16_t status = ReadHeader(&w, &h);
  if (status != 0) return status;
  if (width != w || height != h) return Fail(1004, -3);
  return Decode();
}

int16_t RavBGIOR_TGA::Decode() {
  TDec decoder(GetByteReader());
  m_decoded = false;
  m_pixels.clear();
  m_pixels.shrink_to_fit();
  TargaDecoder::Info header{};
  if (decoder.GetInfo(&header) != 0) return Fail(11001, -1);
  // The block is allocated only for images the cap allows and the file's
  // bytes can fill.
  // Images whose descriptor declares 8 alpha bits are delivered with their
  // alpha in 32-bit pixels; the others in 24-bit pixels.
  const int32_t bits = decoder.HasAlpha() ? 32 : 24;
  if (!RavBGImageAllowed(header.width, header.height, bits / 8) || !decoder.DataCanFit()) return Fail(11000, -1);
  const int64_t rowBytes = (int64_t{header.width} * (bits / 8) + 3) / 4 * 4;
  std::memset(&m_info, 0, sizeof(m_info));
  m_info.biSize = 40;
  m_info.biWidth = header.width;
  m_info.biHeight = header.height;
  m_info.biPlanes = 1;
  m_info.biBitCount = static_cast<uint16_t>(bits);
  m_info.biSizeImage = static_cast<uint32_t>(rowBytes * header.height);
  m_info.biXPelsPerMeter = 1000;
  m_info.biYPelsPerMeter = 1000;
  try {
    m_pixels.assign(static_cast<size_t>(rowBytes * header.height), 0);
  } catch (const std::bad_alloc&) {
    return Fail(1003, -1);
  }
  TargaDIBWriter writer(this, header.width, header.height, m_pixels.data(), bits);
  decoder.Seek(0, 0);
  if (decoder.Decode(&writer) != 0) {
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    return Fail(11000, -1);
  }
  m_decoded = true;
  SetCurrentLine(0);
  return Fail(0, 0);
}

int16_t RavBGIOR_TGA::GetImageInfo(RavBBitmapInfoHeader* info) {
  if (!m_decoded || info == nullptr) return Fail(1004, -1);
  *info = m_info;
  if (GetRowOrder() == 1) info->biHeight = -m_info.biHeight;
  return 0;
}

const uint8_t* RavBGIOR_TGA::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  const int32_t height = GetHeight();
  const int32_t line = GetCurrentLine();
  if (!m_decoded || line >= height || count < 1) {
    SetErrorNo(11002);
    return nullptr;
  }
  if (count > height - line) count = height - line;
  const int64_t rowBytes = GetRowBytes();
  uint8_t* out = RowDestination(buffer, m_lineBuffer, rowBytes * count);
  if (out == nullptr) {
    if (countOut != nullptr) *countOut = -2;
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int64_t y = GetRowOrder() == 2 ? line + i : height - line - i - 1;
    std::memcpy(out + rowBytes * i, m_pixels.data() + rowBytes * y, static_cast<size_t>(rowBytes));
  }
  if (countOut != nullptr) *countOut = count;
  SetCurrentLine(line + count);
  return out;
}

int16_t RavBGIOR_TGA::Close() {
  const int16_t status = RavBGIOR::Close();
  m_decoded = false;
  std::vector<uint8_t>().swap(m_pixels);
  std::vector<uint8_t>().swap(m_lineBuffer);
  return status;
}

int16_t RavBGIOR_TGA::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) return GetFormatString(kExtension, value);
  if (index == 1) return GetFormatString(kFilter, value);
  return 0;
}

int16_t RavBGIOR_TGA::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  if (code == kExtension) return value->SetText("tga", code) == 0 ? 0 : -1;
  if (code == kFilter) return value->SetText("Targa[*.tga]", code) == 0 ? 0 : -1;
  return -1;
}
