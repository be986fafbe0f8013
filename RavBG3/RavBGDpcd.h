// PhotoCD decoder core (code 15): PhotoCD images through the PhotoCD
// library's decoder binding, opened by path, at the resolutions the image
// carries, as 24-bit lines read one row block at a time.  Without the
// library (always, in this system) Open answers 1003.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"
#include "RavBG3/RavBPcdLibrary.h"

// The seven sizes a PhotoCD image may carry, by code.
struct RavBPcdSize {
  int32_t code;
  int32_t width;
  int32_t height;
};
constexpr int32_t kRavBPcdSizeRows = 7;
extern const RavBPcdSize kRavBPcdSizes[kRavBPcdSizeRows];

class RavBGDpcd : public RavBGDecodeBase {
 public:
  explicit RavBGDpcd(const char* path);
  ~RavBGDpcd() override;

  int32_t Open() override;
  int32_t Close() override;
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

  int32_t GetDefaultPosition() const { return m_defaultPosition; }

 private:
  int32_t Resolve(int32_t selector) const;

  std::string m_path;
  std::unique_ptr<RavBPcdHandle> m_handle;
  std::vector<int32_t> m_widths;
  std::vector<int32_t> m_heights;
  int32_t m_defaultPosition = 0;
  int32_t m_rotation = 0;
  std::vector<uint8_t> m_info;
  int32_t m_readWidth = 0;
  int32_t m_readHeight = 0;
};
