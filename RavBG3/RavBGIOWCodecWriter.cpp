/*
 * Feeds a caller's header and rows to an encoder core through the Codec hooks that a derived class
 * supplies, while the mode table provides the format texts and the depth mask. Options are only
 * stored when set; Prepare passes the JPEG ones on, has the core write its header and reads back
 * the row size. WriteLines steps through the caller's buffer by that size, so Prepare has to come
 * before it, and Finish ends the image.
 */
#include "RavBG3/RavBGIOWCodecWriter.h"

#include <cstdio>

#include "RavBG3/RavBGIOFormatCodes.h"

using namespace RavBGIOFormatCode;

RavBGIOWCodecWriter::RavBGIOWCodecWriter(const RavBGIOWCodecMode* modes, int32_t modeCount, int32_t mode)
    : m_modes(modes), m_modeCount(modeCount), m_mode(mode) {}

// A mode outside the table gives null, which GetClassTag turns into an empty text and
// GetFormatString into -1.
const RavBGIOWCodecMode* RavBGIOWCodecWriter::Mode() const {
  return m_mode >= 0 && m_mode < m_modeCount ? &m_modes[m_mode] : nullptr;
}

int16_t RavBGIOWCodecWriter::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  const RavBGIOWCodecMode* mode = Mode();
  // The caller's buffer must have room for 260 bytes; a longer filter text is cut and still
  // terminated.
  std::snprintf(text, 260, "%s", mode != nullptr ? mode->filter : "");
  return 0;
}

int16_t RavBGIOWCodecWriter::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kExtension, kFilter, kBitDepthMask};
  if (index < 0 || index > 2) return -1;
  return GetFormatString(codes[index], value);
}

int16_t RavBGIOWCodecWriter::GetFormatString(uint32_t code, RavBFormatValue* value) {
  // Tested before the null checks, so this code succeeds even without a value or a known mode.
  if (code == kKeyColour) return 0;  // accepted, nothing to tell
  const RavBGIOWCodecMode* mode = Mode();
  if (value == nullptr || mode == nullptr) return -1;
  switch (code) {
    case kExtension: return value->SetText(mode->extension, code) == 0 ? 0 : -1;
    case kFilter: return value->SetText(mode->filter, code) == 0 ? 0 : -1;
    case kBitDepthMask: return value->SetInt(mode->mask, code) == 0 ? 0 : -1;
    default: return -1;
  }
}

int16_t RavBGIOWCodecWriter::SetHeader(const RavBBitmapInfoHeader* header, int32_t size) {
  if (!CheckBitmapInfo(header)) return -1;
  return CodecSetBitmapInfo(header, size) == 0 ? 0 : -1;
}

// Row i starts at i * m_rowBytes. If a row fails, *written is left as it was, so the count means
// something only when 0 is returned.
int16_t RavBGIOWCodecWriter::WriteLines(int32_t count, int32_t* written, const void* rows) {
  const auto* bytes = static_cast<const uint8_t*>(rows);
  if (bytes == nullptr && count > 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (CodecWriteLine(bytes + int64_t{i} * m_rowBytes) != 0) return -1;
  }
  if (written != nullptr) *written = count;
  return 0;
}

int16_t RavBGIOWCodecWriter::SetFormatStringAt(int32_t index, RavBFormatValue* value) {
  static const uint32_t codes[] = {kQuality, kSwitch, kKeyColour};
  if (index < 0 || index > 2) return 0;
  return SetFormatString(codes[index], value);
}

int16_t RavBGIOWCodecWriter::SetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr || value->GetCode() != code) return -1;
  switch (code) {
    case kQuality: {
      int32_t quality = 0;
      if (value->GetInt(&quality) != 0) return -1;
      m_quality = static_cast<int16_t>(quality);
      return 0;
    }
    case kSwitch: {
      uint8_t flag = 0;
      if (value->GetByte(&flag) != 0) return -1;
      (m_mode < 2 ? m_jpegSwitch : m_otherSwitch) = flag;
      return 0;
    }
    case kKeyColour: return 0;
    default: return -1;
  }
}

int16_t RavBGIOWCodecWriter::Prepare() {
  if (m_mode == 0 || m_mode == 1) CodecSetJpegOptions(m_jpegSwitch != 0, m_quality);
  if (CodecWriteHeader() != 0) return -1;
  // Cleared first so that sizes of an earlier image cannot remain if the core fills in nothing.
  m_width = m_height = m_rowBytes = 0;
  CodecGetImageInfo(&m_width, &m_height, &m_rowBytes);
  return 0;
}

int16_t RavBGIOWCodecWriter::Finish() { return CodecFinish() == 0 ? 0 : -1; }
