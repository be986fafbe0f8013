// Encoder core of Photoshop documents (code 12): 8-bit RGB, version 1.  A
// 24-bit image becomes a flat three-channel file; a 32-bit image becomes a
// file with one normal layer "LAYER-1" carrying the transparency and a
// merged image composited over white.  The whole image is held in planes
// and written at Finish, into the file of the path given at construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBGEncodeBase.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGEpsd : public RavBGEncodeBase {
 public:
  // Largest row or column count of a version-1 document.
  static constexpr int32_t kMaxSide = 30000;

  explicit RavBGEpsd(const char* path) : m_path(path != nullptr ? path : "") {}
  ~RavBGEpsd() override;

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
  uint8_t SelectableByExtension() override { return 1; }
  // Slot 29: closed, size cleared, planes released.
  void Reset();
  // Slot 30: not writing, no lines written.
  void ReleaseBuffers();

 private:
  // Writes the document; false when a write failed.
  bool WriteFile();

  std::string m_path;
  std::unique_ptr<RavZBGFio> m_fio;
  uint8_t m_writing = 0;
  uint8_t m_open = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_lineBytes = 0;
  int32_t m_bits = 0;
  int32_t m_linesWritten = 0;
  // Red, green, blue and (32 bits) alpha planes, rows top first.
  std::vector<uint8_t> m_planes[4];
};
