// FlashPix decoder core (code 10): FlashPix files through the FlashPix
// toolkit, opened by path, with a pyramid of resolutions, delivered as
// 32-bit lines.  With this system's toolkit stub every open fails (-1) and
// Probe answers 0; a working toolkit behind RavBFpxToolkit makes it read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavBG3/RavBFpxToolkit.h"
#include "RavBG3/RavBGCodecBase.h"

// Process-wide toolkit set-up: 0 when already done, 1012 when the toolkit
// refuses, 1001 for an exception.
int32_t RavBGFlashPixInit(int32_t memoryBytes);
// Ends the toolkit when it was set up; 0.
int32_t RavBGFlashPixTerm();

class RavBGDfpx : public RavBGDecodeBase {
 public:
  explicit RavBGDfpx(const char* path);
  ~RavBGDfpx() override;

  int32_t Open() override;
  uint8_t Probe() override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override;
  void Reset() override;
  void ReleaseBuffers() override;
  int32_t GetResolutionCount(int32_t image) override;
  uint8_t UsesFileIO() override { return 0; }

 private:
  // The resolution a selector names (-3 largest width, -2 smallest, -1 the
  // default, 0 and up that one); -1 for a bad selector.
  int32_t Resolve(int32_t selector) const;

  std::string m_path;
  RavBFpxHandle m_image = 0;
  RavBFpxHandle m_storage = 0;
  int32_t m_fullWidth = 0;
  int32_t m_fullHeight = 0;
  std::vector<int32_t> m_widths;
  std::vector<int32_t> m_heights;
  int32_t m_defaultPosition = 0;
  int32_t m_readWidth = 0;
  int32_t m_readHeight = 0;
  std::vector<uint8_t> m_whole;
  uint8_t m_direct = 0;
};
