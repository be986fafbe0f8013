// A file path together with its parts: drive, directory, file name, base name
// and extension.  Both '\' and '/' separate folders; ':' ends the drive.  Texts
// are in the engine's ANSI code page: separator searches step over
// double-byte characters, so a trail byte is never taken for a separator.
#pragma once

#include <cstdint>
#include <string>

class RavBFilePath {
 public:
  RavBFilePath() = default;
  explicit RavBFilePath(const char* text) { SetFullPath(text); }

  // Sets and splits the full path (null counts as empty).
  void SetFullPath(const char* text);
  // Copies the text into buffer (when given) and returns it; null buffer:
  // the stored text.  The caller's buffer must hold the text and terminator.
  const char* GetFullPath(char* buffer = nullptr) const { return CopyOut(m_full, buffer); }
  const char* GetFileName(char* buffer = nullptr) const { return CopyOut(m_fileName, buffer); }
  const char* GetExtension(char* buffer = nullptr) const { return CopyOut(m_extension, buffer); }
  const std::string& Drive() const { return m_drive; }
  const std::string& Directory() const { return m_directory; }
  const std::string& BaseName() const { return m_baseName; }
  // Replaces the file name and rebuilds the full path.
  void SetFileName(const char* text);
  // Replaces the extension: file name = base name + "." + extension.
  void SetExtension(const char* text);
  void Assign(const RavBFilePath& other) { SetFullPath(other.m_full.c_str()); }
  // 0 when both extensions are equal without regard to ASCII case.
  int32_t SameExtension(const RavBFilePath& other) const;

  // Lower-cases the ASCII letters of text, passing over double-byte
  // characters unchanged.
  static std::string LowerAscii(const std::string& text);

 private:
  static const char* CopyOut(const std::string& text, char* buffer);
  void Rebuild();

  std::string m_full;
  std::string m_drive;
  std::string m_directory;
  std::string m_fileName;
  std::string m_baseName;
  std::string m_extension;
};

// A tagged value: a 32-bit format code with an owned block of bytes.
class RavBFormatValue {
 public:
  RavBFormatValue() = default;
  RavBFormatValue(const RavBFormatValue&) = delete;
  RavBFormatValue& operator=(const RavBFormatValue&) = delete;
  ~RavBFormatValue() { delete[] m_data; }

  // count < 0: -15001, record unchanged; 0 frees the block.  -2 without memory.
  int16_t SetBytes(uint32_t code, int32_t count, const void* data);
  int16_t SetByte(uint8_t value, uint32_t code) { return SetBytes(code, 1, &value); }
  // -15001 unless the record holds one byte; -15000 without a block.
  int16_t GetByte(uint8_t* out) const;
  int16_t SetInt(int32_t value, uint32_t code);
  int16_t GetInt(int32_t* out) const;
  int16_t SetText(const char* text, uint32_t code);
  // Copies the whole block; -15000 without one.
  int16_t CopyOut(void* destination) const;
  uint32_t GetCode() const { return m_code; }
  int32_t GetCount() const { return m_count; }
  const uint8_t* GetData() const { return m_data; }

 private:
  uint32_t m_code = 0;
  int32_t m_count = 0;
  uint8_t* m_data = nullptr;
};
