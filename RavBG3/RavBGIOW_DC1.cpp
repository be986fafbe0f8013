/*
 * Collects 24-bit rows in a tiled image held in memory and encodes them as a GIF only when
 * CloseFile runs. BeginPage creates the image, SetHeader gives it its size, and WriteLines fills
 * it from the top row down. EndPage leaves the image in place, since CloseFile still needs it.
 * Progress runs on a scale of 0 to 500, used by both the row collection and the encoder's
 * callback.
 */
#include "RavBG3/RavBGIOW_DC1.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGifEncoder.h"

using namespace RavBGIOFormatCode;

namespace {

constexpr const char* kFilterText = "Graphics Interchange Format[*.GIF]";
constexpr uint32_t kFormatCode0b = 0x7300000b;
constexpr uint32_t kFormatCode0c = 0x7300000c;

}  // namespace

int16_t RavBGIOW_DC1::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::memcpy(text, kFilterText, std::strlen(kFilterText) + 1);
  return 0;
}

int16_t RavBGIOW_DC1::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, kFilter, kBitDepthMask, kKeyColour};
  if (index < 0 || index > 3) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOW_DC1::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  switch (code) {
    case kExtension: return value->SetText("gif", code) == 0 ? 0 : -1;
    case kFilter: return value->SetText(kFilterText, code) == 0 ? 0 : -1;
    // The value 16 is bit 4 of the mask, the 24-bit entry in the series 1, 4, 8, 16, 24, 32, and
    // matches the one depth SetHeader accepts.
    case kBitDepthMask: return value->SetInt(16, code) == 0 ? 0 : -1;
    case kKeyColour: {
      const uint8_t bytes[4] = {m_transparentColour[0], m_transparentColour[1], m_transparentColour[2],
                                m_transparent};
      return value->SetBytes(code, 4, bytes) == 0 ? 0 : -1;
    }
    default: return -1;
  }
}

// Must precede SetHeader and WriteLines, which both fail without the image. A repeated call
// replaces the image and drops the rows collected so far.
int16_t RavBGIOW_DC1::BeginPage(int32_t page) {
  if (page != 0) return -1;
  m_image = std::unique_ptr<RavBTiledPlaneImage>(new (std::nothrow) RavBTiledPlaneImage);
  if (m_image == nullptr) return -1;
  m_pageOpen = 1;
  m_rowsWritten = 0;
  return 0;
}

int16_t RavBGIOW_DC1::SetDataSize(int32_t size) {
  if (size <= 0) return -1;
  m_dataSize = size;
  return 0;
}

int16_t RavBGIOW_DC1::IsPageOpen(int32_t* page) {
  if (page != nullptr) *page = 0;
  return m_pageOpen;
}

// An index outside the list counts as success and changes nothing, whereas the last two codes have
// no case in SetFormatString and return -1.
int16_t RavBGIOW_DC1::SetFormatStringAt(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kQuality, kSwitch, kKeyColour, kFormatCode0b, kFormatCode0c};
  if (index < 0 || index > 4) return 0;
  return SetFormatString(codes[index], value);
}

int16_t RavBGIOW_DC1::SetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr || value->GetCode() != code) return -1;
  switch (code) {
    case kQuality: {
      int32_t quality = 0;
      if (value->GetInt(&quality) != 0) return -1;
      m_quality = quality;
      return 0;
    }
    case kSwitch:
      // The interlace flag of GIF files, kept as the switch of other modes.
      if (value->GetByte(&m_interlaced) != 0) return -1;
      m_switch = m_interlaced;
      return 0;
    case kKeyColour: {
      uint8_t bytes[4] = {};
      // A value that is too short or cannot be read switches transparency off and still succeeds.
      // Otherwise the fourth byte is the on/off flag: 255, 0, 0, 1 makes pure blue transparent.
      if (value->GetCount() < 4 || value->CopyOut(bytes) != 0) {
        m_transparent = 0;
        return 0;
      }
      std::memcpy(m_transparentColour, bytes, 3);
      m_transparent = bytes[3];
      return 0;
    }
    default: return -1;
  }
}

int16_t RavBGIOW_DC1::SetHeader(const RavBBitmapInfoHeader* header, int32_t size) {
  try {
    if (header == nullptr || !CheckBitmapInfo(header) || m_image == nullptr || size < 40) return -1;
    m_header.assign(reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + size);
    if (header->biBitCount != 24) {
      // The copy was made before the depth test, so it is emptied again; WriteLines takes a filled
      // m_header to mean that a header was accepted.
      m_header.clear();
      return -1;
    }
    const int32_t width = header->biWidth;
    const int32_t height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (m_image->Setup(width, height, nullptr, 0, 4, 16, 16, 70) != 0) return -1;
    m_width = width;
    m_height = height;
    m_topRowFirst = header->biHeight < 0 ? 1 : 0;
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives (120 + 31) / 32 * 4 = 16, which
    // is 15 bytes of pixels and 1 of padding.
    m_sourceRowBytes = static_cast<int32_t>((int64_t{width} * 24 + 31) / 32 * 4);
    m_rowsWritten = 0;
    if (GetProgress() != nullptr) GetProgress()->SetRange(0, 500);
    return 0;
  } catch (...) {
    return -1;
  }
}

int16_t RavBGIOW_DC1::WriteLines(int32_t count, int32_t* written, const void* rows) {
  // Rows past the height are refused, and a call is cut to the rows left.
  if (rows == nullptr || m_header.empty() || m_image == nullptr || count <= 0 || m_rowsWritten >= m_height) {
    return -1;
  }
  const int32_t left = m_height - m_rowsWritten;
  const int32_t take = count < left ? count : left;
  const auto* bytes = static_cast<const uint8_t*>(rows);
  int32_t i = 0;
  for (; i < take; ++i) {
    // The position is the share of rows done on the 500 scale, so row 50 of 200 reports 125. A
    // nonzero answer ends the loop, but the call still returns 0 and *written tells how far it
    // got.
    if (GetProgress() != nullptr &&
        GetProgress()->SetPosition(static_cast<int32_t>(int64_t{i + m_rowsWritten} * 500 / m_height)) != 0) {
      break;
    }
    const uint8_t* row = bytes + static_cast<size_t>(i) * static_cast<size_t>(m_sourceRowBytes);
    if (m_image->WriteRow(0, m_rowsWritten + i, row, 3, m_width, 0) != 0) {
      if (written != nullptr) *written = i;
      // Rows stored before the failing one are counted, so the next call continues at the row that
      // failed.
      m_rowsWritten += i;
      return -1;
    }
  }
  if (written != nullptr) *written = i;
  m_rowsWritten += i;
  return 0;
}

// Static because the encoder takes a plain function; CloseFile passes the writer itself as user.
// Each kind starts at its own base and value is added at a quarter: kind 1 with value 200 reports
// 250. A nonzero answer from the sink is returned as -1.
int32_t RavBGIOW_DC1::OnProgress(void* user, int32_t kind, int32_t value) {
  auto* writer = static_cast<RavBGIOW_DC1*>(user);
  RavBProgress* progress = writer->GetProgress();
  if (progress == nullptr) return 0;
  const int32_t base = kind == 0 ? 100 : kind == 1 ? 200 : kind == 2 ? 300 : 400;
  return progress->SetPosition(base + value / 4) != 0 ? -1 : 0;
}

int16_t RavBGIOW_DC1::CloseFile() {
  try {
    if (m_image == nullptr) return -1;
    RavBFilePath path;
    const bool havePath = GetPath(&path) == 0;
    // Copied into a string of its own before the base class closes, and kept alive until the
    // encoder has finished, because the job holds just a pointer to it.
    const std::string target = havePath && path.GetFullPath() != nullptr ? path.GetFullPath() : "";
    RavBGIOW::CloseFile();
    int16_t status = 0;
    // An incomplete image is dropped without an error, so the status stays 0. The test for a
    // positive height keeps a writer that never got a header from counting as complete with 0 of 0
    // rows.
    if (m_rowsWritten == m_height && m_height > 0) {
      RavBGifEncodeJob job;
      job.path = target.c_str();
      job.image = m_image.get();
      job.interlaced = m_interlaced != 0;
      job.transparent = m_transparent != 0;
      std::memcpy(job.transparentColour, m_transparentColour, 3);
      job.progress = OnProgress;
      job.user = this;
      // A complete image without a usable path is an error, unlike an incomplete one.
      if (target.empty() || RavBGifEncodeFile(job) != 0) status = -1;
    }
    m_header.clear();
    if (GetProgress() != nullptr) GetProgress()->End();
    m_image.reset();
    m_pageOpen = 0;
    return status;
  } catch (...) {
    // An exception must not leave the method, so the image is released here too and the page
    // counts as closed.
    m_image.reset();
    m_pageOpen = 0;
    return -1;
  }
}
