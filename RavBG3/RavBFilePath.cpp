#include "RavBG3/RavBFilePath.h"

#include <cstring>
#include <new>

#include "RavZ/foundation/RavZStatus.h"
#include "platform/rav_codepage.h"

namespace {

bool IsFolderSeparator(char c) { return c == '\\' || c == '/'; }

// Position of the last character accepted by test, stepping over double-byte
// characters; npos when none.
template <typename Test>
size_t FindLast(const std::string& text, Test test) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<BYTE>(text[i]);
    if (IsDBCSLeadByte(byte) && i + 1 < text.size()) {
      ++i;
      continue;
    }
    if (test(text[i])) found = i;
  }
  return found;
}

size_t FindFirst(const std::string& text, char wanted) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<BYTE>(text[i]);
    if (IsDBCSLeadByte(byte) && i + 1 < text.size()) {
      ++i;
      continue;
    }
    if (text[i] == wanted) return i;
  }
  return std::string::npos;
}

}  // namespace

const char* RavBFilePath::CopyOut(const std::string& text, char* buffer) {
  if (buffer == nullptr) return text.c_str();
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

void RavBFilePath::SetFullPath(const char* text) {
  m_full = text != nullptr ? text : "";
  m_drive.clear();
  m_directory.clear();
  m_fileName.clear();
  m_baseName.clear();
  m_extension.clear();
  std::string remainder = m_full;
  const size_t colon = FindFirst(m_full, ':');
  if (colon != std::string::npos) {
    m_drive = m_full.substr(0, colon);
    remainder = m_full.substr(colon + 1);
  }
  if (remainder.empty()) return;
  size_t last = FindLast(m_full, IsFolderSeparator);
  if (last == std::string::npos) last = FindLast(m_full, [](char c) { return c == ':'; });
  m_fileName = last == std::string::npos ? m_full : m_full.substr(last + 1);
  const size_t lastInRemainder = FindLast(remainder, IsFolderSeparator);
  if (lastInRemainder != std::string::npos) m_directory = remainder.substr(0, lastInRemainder + 1);
  const size_t dot = FindLast(m_fileName, [](char c) { return c == '.'; });
  if (dot == std::string::npos) {
    m_baseName = m_fileName;
  } else {
    m_baseName = m_fileName.substr(0, dot);
    m_extension = m_fileName.substr(dot + 1);
  }
}

void RavBFilePath::Rebuild() {
  m_full = m_drive;
  if (!m_drive.empty()) m_full += ':';
  m_full += m_directory;
  m_full += m_fileName;
}

void RavBFilePath::SetFileName(const char* text) {
  m_fileName = text != nullptr ? text : "";
  const size_t dot = FindLast(m_fileName, [](char c) { return c == '.'; });
  if (dot == std::string::npos) {
    m_baseName = m_fileName;
    m_extension.clear();
  } else {
    m_baseName = m_fileName.substr(0, dot);
    m_extension = m_fileName.substr(dot + 1);
  }
  Rebuild();
}

void RavBFilePath::SetExtension(const char* text) {
  m_extension = text != nullptr ? text : "";
  m_fileName = m_baseName + "." + m_extension;
  Rebuild();
}

std::string RavBFilePath::LowerAscii(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<BYTE>(out[i]);
    if (IsDBCSLeadByte(byte) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (byte >= 'A' && byte <= 'Z') out[i] = static_cast<char>(byte - 'A' + 'a');
  }
  return out;
}

int32_t RavBFilePath::SameExtension(const RavBFilePath& other) const {
  return LowerAscii(m_extension) == LowerAscii(other.m_extension) ? 0 : 1;
}

int16_t RavBFormatValue::SetBytes(uint32_t code, int32_t count, const void* data) {
  if (count < 0) return RAVZ_ST_FP_COUNT;
  if (count == 0) {
    delete[] m_data;
    m_data = nullptr;
  } else if (count != m_count || m_data == nullptr) {
    auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(count)]();
    if (block == nullptr) return -2;
    delete[] m_data;
    m_data = block;
  }
  if (count > 0 && data != nullptr) std::memcpy(m_data, data, static_cast<size_t>(count));
  m_count = count;
  m_code = code;
  return 0;
}

int16_t RavBFormatValue::GetByte(uint8_t* out) const {
  if (m_count != 1) return RAVZ_ST_FP_COUNT;
  if (m_data == nullptr) return RAVZ_ST_FP_NO_BLOCK;
  if (out != nullptr) *out = m_data[0];
  return 0;
}

int16_t RavBFormatValue::SetInt(int32_t value, uint32_t code) {
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  return SetBytes(code, 4, bytes);
}

int16_t RavBFormatValue::GetInt(int32_t* out) const {
  if (m_count != 4) return RAVZ_ST_FP_COUNT;
  if (m_data == nullptr) return RAVZ_ST_FP_NO_BLOCK;
  if (out != nullptr) std::memcpy(out, m_data, 4);
  return 0;
}

int16_t RavBFormatValue::SetText(const char* text, uint32_t code) {
  const char* value = text != nullptr ? text : "";
  const size_t length = std::strlen(value) + 1;
  if (length > 0x7FFFFFFF) return RAVZ_ST_FP_COUNT;
  return SetBytes(code, static_cast<int32_t>(length), value);
}

int16_t RavBFormatValue::CopyOut(void* destination) const {
  if (m_data == nullptr) return RAVZ_ST_FP_NO_BLOCK;
  if (destination != nullptr) std::memcpy(destination, m_data, static_cast<size_t>(m_count));
  return 0;
}
