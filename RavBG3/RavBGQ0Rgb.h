// Q0 and RGB raw 24-bit formats: each image is a pair of files with one base
// name, a pixel file of bare red-green-blue rows (".q0" or ".rgb") and a
// small text header with the size (".fal" or ".ipr").  Encoders RavBGEq0
// (code 10) and RavBGErgb (code 9), decoders RavBGDq0 (code 21) and
// RavBGDrgb (code 22); all four derive both names from one path and open
// both files themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"
#include "RavBG3/RavBGEncodeBase.h"
#include "RavZ/foundation/RavZBGFio.h"

// The two formats' names and texts.
struct RavBGRawPairFormat {
  bool q0;
  const char* extension;           // "q0" or "rgb"
  const char* encoderFilter;       // "Q0 [*.q0]"
  const char* decoderFilter;       // "Device Independent Bitmap[*.q0]"
};

// Pixel and header file names of a path: Q0 needs a two-character extension
// and more than four characters, RGB a three-character extension and more
// than five; otherwise both names are empty.
void RavBGRawPairNames(bool q0, const char* path, std::string& pixelPath, std::string& headerPath);

// The header text of a width × height image.
std::string RavBGRawPairHeader(bool q0, int32_t width, int32_t height);

class RavBGEncodeRawPair : public RavBGEncodeBase {
 public:
  RavBGEncodeRawPair(const RavBGRawPairFormat& format, const char* path);
  RavBGEncodeRawPair(const RavBGRawPairFormat& format, const char* pixelPath, const char* headerPath);
  ~RavBGEncodeRawPair() override;

  int32_t Open(int32_t mode) override;
  int32_t Close() override;
  uint8_t IsOpen() override { return m_open; }
  int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t selector) override;
  int32_t SetProperty(int32_t type, const void* record, int32_t value, int32_t image, int32_t selector) override;
  int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) override;
  int32_t WriteLine(const void* row) override;
  int32_t GetLineBytes() override { return m_lineBytes; }
  int32_t WriteHeader(int32_t image) override;
  int32_t Finish() override;
  uint8_t IsWriting() override { return m_writing; }
  int32_t GetLinesWritten() override { return m_linesWritten; }
  uint8_t UsesFileIO() override { return 0; }
  void Reset();
  void ReleaseBuffers();

  const std::string& GetPixelPath() const { return m_pixelPath; }
  const std::string& GetHeaderPath() const { return m_headerPath; }

 private:
  void CloseFiles();

  RavBGRawPairFormat m_format;
  std::string m_pixelPath;
  std::string m_headerPath;
  std::unique_ptr<RavZBGFio> m_pixelFio;
  std::unique_ptr<RavZBGFio> m_headerFio;
  uint8_t m_writing = 0;
  uint8_t m_open = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_lineBytes = 0;
  int32_t m_bits = 0;
  int32_t m_linesWritten = 0;
  std::vector<uint8_t> m_rowBuffer;
};

class RavBGDecodeRawPair : public RavBGDecodeBase {
 public:
  // Header files are read up to this many bytes.
  static constexpr uint32_t kMaxHeaderBytes = 65536;

  RavBGDecodeRawPair(const RavBGRawPairFormat& format, const char* path);
  ~RavBGDecodeRawPair() override;

  int32_t Open() override;
  int32_t Close() override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override;
  void Reset() override;
  void ReleaseBuffers() override;
  uint8_t UsesFileIO() override { return 0; }

 private:
  void CloseFiles();

  RavBGRawPairFormat m_format;
  std::string m_pixelPath;
  std::string m_headerPath;
  std::unique_ptr<RavZBGFioMemMap> m_pixelFio;
  std::unique_ptr<RavZBGFioMemMap> m_headerFio;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_extra[2] = {};
  std::vector<uint8_t> m_rowBuffer;
};

class RavBGEq0 : public RavBGEncodeRawPair {
 public:
  explicit RavBGEq0(const char* path);
  RavBGEq0(const char* pixelPath, const char* headerPath);
};

class RavBGErgb : public RavBGEncodeRawPair {
 public:
  explicit RavBGErgb(const char* path);
  RavBGErgb(const char* pixelPath, const char* headerPath);
};

class RavBGDq0 : public RavBGDecodeRawPair {
 public:
  explicit RavBGDq0(const char* path);
};

class RavBGDrgb : public RavBGDecodeRawPair {
 public:
  explicit RavBGDrgb(const char* path);
};
